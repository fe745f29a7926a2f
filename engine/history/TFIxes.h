// The index elements of one table, kept in ascending order of the entries'
// identities (equal identities in the order added), with searches by time
// and by identity. Searches bisect the list and then scan forward a short
// way, so a lookup costs O(log n).
//
// Packed form: TID [4], FID [4], then the list as a vector of TIx.
#ifndef QEV_HISTORY_TFIXES_H
#define QEV_HISTORY_TFIXES_H

#include <vector>

#include "history/TIx.h"
#include "logs/TIDFID.h"

class Block;
class Registrator;

class TFIxes {
 public:
  TFIxes() = default;
  explicit TFIxes(const TIDFID& id) : m_TIDFID(id) {}
  TFIxes(const TFIxes& other) = default;
  TFIxes& operator=(const TFIxes& other) = default;
  TFIxes(TFIxes&& other) = default;
  TFIxes& operator=(TFIxes&& other) = default;

  // First position whose key is not below the argument; the list's length
  // when every key is below.
  int Get_GE_Pos(long t) const;
  int Get_GE_Pos(const SUniqueID& u) const;
  // A position from which a forward scan meets the last element whose key
  // is below the argument: that element's position or the one before it.
  // 0 when the list is empty or its first key is not below the argument.
  int Get_LE_Pos(long t) const;
  int Get_LE_Pos(const SUniqueID& u) const;
  // Record number of the entry in force at the argument: the first element
  // whose key equals it, else the last element below it, else the first
  // element after it when that is an ALTER TABLE, DROP CONSTRAINT or DROP
  // TABLE entry (which also holds the structure before it); else -1.
  int GetIndex(long t) const;
  int GetIndex(const SUniqueID& u) const;

  // Inserts the element after every element whose identity is not above
  // the new one.
  void Add(long tstamp, const SUniqueID& uid, int ix, HistoryAction action);

  void Clear() { m_List.clear(); }
  int GetSize() const { return static_cast<int>(m_List.size()); }
  const TIDFID& GetTIDFID() const { return m_TIDFID; }
  const std::vector<TIx>& GetList() const { return m_List; }

  void Pack(Block& block) const;
  // Replaces identity and list with the stored ones; a damaged packing
  // fails with the block's keys or "QEV0680E", leaving the list partly
  // filled.
  void Unpack(Block& block);
  void Dump(Registrator& reg) const;

 private:
  template <class Key>
  int GEPos(const Key& key) const;
  template <class Key>
  int LEPos(const Key& key) const;
  template <class Key>
  int Index(const Key& key) const;

  TIDFID m_TIDFID;
  std::vector<TIx> m_List;
};

#endif
