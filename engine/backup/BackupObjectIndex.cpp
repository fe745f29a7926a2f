/*
 * Groups the objects of a backup image by table space, table and type, so that a page is found
 * without walking them all. Add must receive the entries in image order; it notes whether a
 * group's file offsets rise, and FindPage picks binary search or a plain scan by that. FindPage is
 * const yet rewrites the group's reach table when the page size changes, so concurrent calls need
 * a lock.
 */
#include "backup/BackupObjectIndex.h"

#include <algorithm>

#include "backup/BackupFormat.h"
#include "foundation/Revisor.h"

QEV_REVISION(BackupObjectIndex);

void BackupObjectIndex::Add(Entry entry) {
  const size_t i = m_entries.size();
  // The pages of a DMS table space carry no table id.
  const uint16_t fid = entry.type == bobj::kDmsPages ? 0 : entry.fid;
  Run& run = m_runs[Key(entry.tid, fid, entry.type)];
  // Equal offsets count as not rising too, and once cleared the flag stays so.
  if (!run.entries.empty() && m_entries[run.entries.back()].fileOffset >= entry.fileOffset) run.rising = false;
  run.entries.push_back(i);
  // Marks reach as out of date; 0 matches no request, since FindPage refuses that page size.
  run.pageSize = 0;
  // emplace leaves an existing key alone, so the table keeps its first object. The entry's own
  // table id is used here, not the zeroed one.
  m_firstOfTable.emplace(std::make_pair(entry.tid, entry.fid), i);
  m_entries.push_back(std::move(entry));
}

uint64_t BackupObjectIndex::End(const Entry& e, uint32_t pageSize) {
  // The division drops a partial last page: offset 10 with 10000 bytes of 4096-byte pages ends at
  // 12, so pages 10 and 11 are held. The 64-bit sum cannot wrap.
  return static_cast<uint64_t>(e.fileOffset) + e.dataSize / pageSize;
}

const BackupObjectIndex::Entry* BackupObjectIndex::FindPage(uint16_t tid, uint16_t fid, uint8_t type, uint32_t page,
                                                            uint32_t pageSize) const {
  if (pageSize == 0) return nullptr;
  auto it = m_runs.find(Key(tid, type == bobj::kDmsPages ? 0 : fid, type));
  if (it == m_runs.end()) return nullptr;
  const Run& run = it->second;
  if (!run.rising) {
    for (size_t i : run.entries) {
      const Entry& e = m_entries[i];
      if (e.fileOffset <= page && page < End(e, pageSize)) return &e;
    }
    return nullptr;
  }
  if (run.pageSize != pageSize) {
    run.reach.resize(run.entries.size());
    uint64_t reach = 0;
    for (size_t k = 0; k < run.entries.size(); ++k) {
      reach = std::max(reach, End(m_entries[run.entries[k]], pageSize));
      run.reach[k] = reach;
    }
    run.pageSize = pageSize;
  }
  // The objects that begin at or before the page; of them the first whose
  // pages reach past it holds it.
  auto last = std::upper_bound(run.entries.begin(), run.entries.end(), page,
                               [&](uint32_t p, size_t i) { return p < m_entries[i].fileOffset; });
  const size_t candidates = static_cast<size_t>(last - run.entries.begin());
  // reach never falls, so it can be searched. Objects at 0 and 8 of four pages each give reach 4
  // and 12: page 9 has two candidates and finds the second, page 5 has one, whose reach of 4 is
  // too short, and finds nothing.
  auto first = std::upper_bound(run.reach.begin(), run.reach.begin() + static_cast<std::ptrdiff_t>(candidates),
                                static_cast<uint64_t>(page));
  if (first == run.reach.begin() + static_cast<std::ptrdiff_t>(candidates)) return nullptr;
  return &m_entries[run.entries[static_cast<size_t>(first - run.reach.begin())]];
}

const BackupObjectIndex::Entry* BackupObjectIndex::FindTable(uint16_t tid, uint16_t fid) const {
  auto it = m_firstOfTable.find(std::make_pair(tid, fid));
  return it == m_firstOfTable.end() ? nullptr : &m_entries[it->second];
}
