#include "reports/TableNameCache.h"

#include "foundation/Revisor.h"
#include "history/Archeologist.h"

QEV_REVISION(TableNameCache);

const TableNameCache::Names& TableNameCache::Get(Archeologist& tracker, long time, uint16_t tablespaceId,
                                                 uint16_t tableId) {
  const uint32_t key = static_cast<uint32_t>(tablespaceId) << 16 | tableId;
  auto [it, added] = m_names.try_emplace(key);
  if (added) {
    ++m_nLookups;
    Names& n = it->second;
    try {
      tracker.GetCorrectNGTS(time, tablespaceId, tableId, &n.nodegroup, &n.tablespace, nullptr, nullptr);
      tracker.GetCorrectTableName(time, tablespaceId, tableId, &n.owner, &n.table);
    } catch (...) {
      m_names.erase(it);
      throw;
    }
  }
  return it->second;
}
