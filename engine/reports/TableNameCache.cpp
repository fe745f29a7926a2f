/*
 * Answers table name requests that Get cannot serve from its recent entries: Find asks the tracker
 * only when the map lacks the key, then has Intern number the names.
 */
#include "reports/TableNameCache.h"

#include "foundation/Revisor.h"
#include "history/Archeologist.h"

QEV_REVISION(TableNameCache);

const TableNameCache::Names& TableNameCache::Find(Archeologist& tracker, long time, uint16_t tablespaceId,
                                                  uint16_t tableId) {
  const uint32_t key = static_cast<uint32_t>(tablespaceId) << 16 | tableId;
  auto [it, added] = m_names.try_emplace(key);
  if (added) {
    ++m_nLookups;
    Names& n = it->second;
    try {
      tracker.GetCorrectNGTS(time, tablespaceId, tableId, &n.nodegroup, &n.tablespace, nullptr, nullptr);
      tracker.GetCorrectTableName(time, tablespaceId, tableId, &n.owner, &n.table);
      Intern(n);
    } catch (...) {
      // An entry left here would pass for a valid empty answer on the next call.
      m_names.erase(it);
      throw;
    }
  }
  m_recent[Slot(key)] = Recent{key, m_nGeneration, &it->second};
  return it->second;
}

int TableNameCache::Intern(Names& names) {
  // The new number is the index the names are about to take in m_interned, so both containers must
  // grow together or not at all.
  auto [it, added] = m_ids.try_emplace({names.nodegroup, names.tablespace, names.owner, names.table},
                                       static_cast<int>(m_interned.size()));
  if (added) {
    try {
      m_interned.push_back(names);
    } catch (...) {
      m_ids.erase(it);
      throw;
    }
    m_interned.back().id = it->second;
  }
  names.id = it->second;
  return names.id;
}
