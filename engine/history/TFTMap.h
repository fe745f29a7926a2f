// The per-table index of the History store: one TFIxes group per table, in
// ascending TIDFID order, found by bisection.
//
// Packed form: the number of groups [4], then each group's packing in
// order.
#ifndef QEV_HISTORY_TFTMAP_H
#define QEV_HISTORY_TFTMAP_H

#include <vector>

#include "history/TFIxes.h"

class Block;
class Registrator;

class TFTMap {
 public:
  // Position of the table's group, or where it would be inserted; callers
  // check that the group there exists and has the identity asked for.
  int FindPos(const TIDFID& id) const;
  // Adds the element to the table's group, creating the group at its
  // sorted place when missing.
  void Add(int tid, int fid, long tstamp, const SUniqueID& uid, int ix, HistoryAction action);
  // -1 when the table has no group, else the group's GetIndex.
  int GetIndex(int tid, int fid, long t) const;
  int GetIndex(int tid, int fid, const SUniqueID& u) const;
  // The table's group or list; null when it has none. Valid until the map
  // changes.
  const TFIxes* GetListEnvelope(int tid, int fid) const;
  const std::vector<TIx>* GetList(int tid, int fid) const;

  const std::vector<TFIxes>& GetRootList() const { return m_Root; }
  // The elements of all groups together.
  int GetSize() const;
  void Clear() { m_Root.clear(); }

  void Pack(Block& block) const;
  // Replaces the groups with the stored ones, in stored order. A group
  // count the remaining bytes cannot hold fails with "QEV0680E" before any
  // group is read; other damage fails with the block's keys.
  void Unpack(Block& block);
  void Dump(Registrator& reg) const;

 private:
  std::vector<TFIxes> m_Root;
};

#endif
