/*
 * Stores history entries in a map ordered by RID and converts them to and from a counted run of
 * records. Only the entries are packed, not their map keys, so each entry's own RID field decides
 * where it lands after unpacking.
 */
#include "history/RIDMap.h"

#include "foundation/Block.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "history/PackedItems.h"

QEV_REVISION(RIDMap);

namespace {

// The bytes one History record takes at least: an entry with empty texts,
// no columns and no constraints.
unsigned int MinEntryBytes() {
  static const unsigned int n = PackedItems::SizeOf([](Block& b) { b << HistoryEntry(); });
  return n;
}

}  // namespace

HistoryEntry* RIDMap::GetPtr(uint32_t rid, bool create) {
  auto it = m_Map.find(rid);
  if (it != m_Map.end()) return &it->second;
  if (!create) return nullptr;
  // The new entry's RID field is not set from the key here; the caller must fill it before Pack,
  // or Unpack may file the entry under another RID.
  return &m_Map[rid];
}

void RIDMap::Pack(Block& block) const {
  block.PushSize(static_cast<unsigned int>(m_Map.size()));
  for (const auto& [rid, entry] : m_Map) block << entry;
}

void RIDMap::Unpack(Block& block) {
  m_Map.clear();
  const unsigned int n = block.ShiftSize();
  PackedItems::CheckCount(n, block.GetSize(), MinEntryBytes(), "history entries");
  HistoryEntry e;
  for (unsigned int i = 0; i < n; ++i) {
    block >> e;
    m_Map[e.RID] = e;
  }
}

void RIDMap::Dump(Registrator& reg) const {
  reg.Write("RIDMap with %d alive tables structures\n", GetSize());
  reg.NextLevel();
  for (const auto& [rid, entry] : m_Map) entry.Dump(reg);
  reg.PrevLevel();
}
