// The tables alive during the log walk, by the record identifier (RID) of
// their catalog row, each with the latest history entry that describes it.
// The map owns its entries; a pointer handed out stays valid until that
// RID is removed or the map is cleared or unpacked.
//
// Packed form: the number of entries [4], then each entry's History record
// items in ascending RID order (no enclosing item).
#ifndef QEV_HISTORY_RIDMAP_H
#define QEV_HISTORY_RIDMAP_H

#include <cstdint>
#include <map>

#include "history/HistoryEntry.h"

class Block;
class Registrator;

class RIDMap {
 public:
  bool Exists(uint32_t rid) const { return m_Map.count(rid) != 0; }
  // The entry of that RID; when there is none, a new entry with reset
  // values stored under the RID if create is true, else null.
  HistoryEntry* GetPtr(uint32_t rid, bool create);
  // Deletes the entry; nothing when absent.
  void Remove(uint32_t rid) { m_Map.erase(rid); }
  void Clear() { m_Map.clear(); }
  int GetSize() const { return static_cast<int>(m_Map.size()); }
  const std::map<uint32_t, HistoryEntry>& GetMap() const { return m_Map; }

  void Pack(Block& block) const;
  // Replaces the entries with the stored ones, each under its own RID field
  // (a later entry of the same RID replaces an earlier one). An entry count
  // the remaining bytes cannot hold fails with "QEV0680E" before any entry
  // is read; other damage fails as the History record does.
  void Unpack(Block& block);
  void Dump(Registrator& reg) const;

 private:
  std::map<uint32_t, HistoryEntry> m_Map;
};

#endif
