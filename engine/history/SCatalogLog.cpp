/*
 * Holds one log file's catalog entry and moves it between memory and three packed layouts. Inserts
 * keep the URID and table lists ascending and free of duplicates, so that they can be searched by
 * key. Pack and Unpack must agree on the item order, and both have to be given the same layout
 * because the block carries no layout mark.
 */
#include "history/SCatalogLog.h"

#include "foundation/Block.h"
#include "history/CatalogItems.h"
#include "history/CatalogSort.h"

namespace {

// URIDs checked at the end of a file's list before it is searched.
constexpr size_t kRecent = 8;

}  // namespace

SCatalogLog::SCatalogLog(uint32_t logFile, int32_t recCount, const std::vector<SQLU_LSN>& transactionIds,
                         const std::vector<TIDFID>& tableIds, int32_t modifyTime, bool reliable)
    : m_nLogFile(logFile),
      m_vTransactionIDs(transactionIds),
      m_nRangeLogFileFrom(NO_LOG),
      m_nRangeLogFileTo(NO_LOG),
      m_nRecCount(recCount),
      m_vTableIDs(tableIds),
      m_nModifyTime(modifyTime),
      m_bReliable(reliable),
      m_nRangeTimeFrom(0),
      m_nRangeTimeTo(0) {}

SCatalogLog::SCatalogLog(uint32_t logFile, int32_t recCount, int32_t modifyTime, bool reliable,
                         uint32_t rangeLogFrom, uint32_t rangeLogTo, int32_t rangeTimeFrom, int32_t rangeTimeTo)
    : m_nLogFile(logFile),
      m_nRangeLogFileFrom(rangeLogFrom),
      m_nRangeLogFileTo(rangeLogTo),
      m_nRecCount(recCount),
      m_nModifyTime(modifyTime),
      m_bReliable(reliable),
      m_nRangeTimeFrom(rangeTimeFrom),
      m_nRangeTimeTo(rangeTimeTo) {}

void SCatalogLog::erase() {
  // NO_LOG is the largest unsigned number, so an erased entry sorts after every numbered log and
  // compares equal to the active log's entry.
  m_nLogFile = NO_LOG;
  m_vTransactionIDs.clear();
  m_nRangeLogFileFrom = NO_LOG;
  m_nRangeLogFileTo = NO_LOG;
  m_nRecCount = 0;
  m_vTableIDs.clear();
  m_nModifyTime = 0;
  m_bReliable = false;
  m_nRangeTimeFrom = 0;
  m_nRangeTimeTo = 0;
}

int32_t SCatalogLog::InsertTransactionID(const SQLU_LSN& urid) {
  if (!m_vTransactionIDs.empty()) {
    const uint64_t last = CatalogKey(m_vTransactionIDs.back()), key = CatalogKey(urid);
    if (last == key) return 1;
    // URIDs grow: a transaction new to the file usually comes after them all.
    if (last < key) {
      // Appending keeps the list ascending without a search, provided it was ascending before;
      // SetTransactionIDs and the constructor store their list as given, without sorting.
      m_vTransactionIDs.push_back(urid);
      return static_cast<int32_t>(m_vTransactionIDs.size() - 1);
    }
    // Transactions running side by side are among the last few listed.
    const size_t size = m_vTransactionIDs.size();
    // The last entry was compared above, so this looks at up to eight before it. With 20 entries i
    // runs from 19 down to 12 and checks indexes 18 to 11; with 3 it checks 1 and 0.
    for (size_t i = size - 1; i > 0 && i + kRecent >= size; --i)
      if (CatalogKey(m_vTransactionIDs[i - 1]) == key) return -1;
  }
  return insert_unique_sort(m_vTransactionIDs, urid);
}

void SCatalogLog::InsertTableID(const TIDFID& id) { insert_unique_sort(m_vTableIDs, id); }

bool SCatalogLog::TransactionInLogFile(const SQLU_LSN& urid) const {
  return find_sort(m_vTransactionIDs, 0, static_cast<int32_t>(m_vTransactionIDs.size()), urid) != -1;
}

void SCatalogLog::Pack(Block& block, Layout layout) const {
  block.PushSize(m_nLogFile);
  block.Push(static_cast<int>(m_nRecCount));
  if (layout == lay_Lite) {
    block.Push(static_cast<int>(m_nModifyTime));
    block.PushSize(m_bReliable ? 1u : 0u);
  } else {
    block.PushSize(static_cast<unsigned int>(m_vTransactionIDs.size()));
    for (const SQLU_LSN& urid : m_vTransactionIDs) catalog_items::PushLSN(block, urid);
    catalog_items::PushTableIDs(block, m_vTableIDs);
    block.Push(static_cast<int>(m_nModifyTime));
    block.PushSize(m_bReliable ? 1u : 0u);
    // A full record ends here; a checkpoint entry goes on to the range fields, as a lite one does.
    if (layout == lay_Full) return;
  }
  block.PushSize(m_nRangeLogFileFrom);
  block.PushSize(m_nRangeLogFileTo);
  block.Push(static_cast<int>(m_nRangeTimeFrom));
  block.Push(static_cast<int>(m_nRangeTimeTo));
}

void SCatalogLog::Unpack(Block& block, Layout layout) {
  // Resets first because the URIDs are appended below and because lay_Full returns without
  // touching the range fields. When an item throws, the entry is left partly filled.
  erase();
  m_nLogFile = block.ShiftSize();
  m_nRecCount = block.ShiftInt();
  if (layout == lay_Lite) {
    m_nModifyTime = block.ShiftInt();
    m_bReliable = block.ShiftSize() != 0;
  } else {
    for (unsigned int u = block.ShiftSize(); u > 0; --u)
      m_vTransactionIDs.push_back(catalog_items::ShiftLSN(block));
    catalog_items::ShiftTableIDs(block, m_vTableIDs);
    m_nModifyTime = block.ShiftInt();
    m_bReliable = block.ShiftSize() != 0;
    if (layout == lay_Full) return;
  }
  m_nRangeLogFileFrom = block.ShiftSize();
  m_nRangeLogFileTo = block.ShiftSize();
  m_nRangeTimeFrom = block.ShiftInt();
  m_nRangeTimeTo = block.ShiftInt();
}
