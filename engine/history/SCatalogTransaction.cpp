/*
 * Holds one transaction's catalog entry and converts it to and from a fixed sequence of items.
 * Pack sets that sequence, while Unpack and PackedSpan both depend on it, so a change to the order
 * or type of the leading items has to be made in all three. Identity rests on the URID alone: two
 * entries with equal URIDs compare equal whatever else they hold.
 */
#include "history/SCatalogTransaction.h"

#include <cstring>
#include <string>

#include "foundation/Block.h"
#include "history/CatalogItems.h"
#include "history/CatalogSort.h"

SCatalogTransaction::SCatalogTransaction(const SQLU_LSN& urid, uint32_t startLog, uint32_t endLog,
                                         int32_t recCount, const STerminalRec& terminal,
                                         const std::vector<TIDFID>& tableIds)
    : m_TransactionID(urid),
      m_nStartLog(startLog),
      m_nEndLog(endLog),
      m_nRecCount(recCount),
      m_TerminalRec(terminal),
      m_vTableIDs(tableIds) {}

void SCatalogTransaction::erase() {
  m_TransactionID = ZeroLSN;
  m_nStartLog = NO_LOG;
  m_nEndLog = NO_LOG;
  m_nRecCount = 0;
  m_TerminalRec.erase();
  m_vTableIDs.clear();
}

void SCatalogTransaction::InsertTableID(const TIDFID& id) { insert_unique_sort(m_vTableIDs, id); }

// Both ends count. An open transaction has time 0, so a range of 0 to 100 includes it and one of 1
// to 100 does not.
bool SCatalogTransaction::HitInTimeRange(long from, long to) const {
  const long t = GetTime();
  return from <= t && t <= to;
}

bool SCatalogTransaction::TableInTransaction(const TIDFID& id) const {
  return find_sort(m_vTableIDs, 0, static_cast<int32_t>(m_vTableIDs.size()), id) != -1;
}

bool SCatalogTransaction::TableInTransaction(int tablespaceId, int tableId) const {
  return TableInTransaction(TIDFID(tablespaceId, tableId));
}

// Only the tablespace part of the ids matters here, so the list is scanned until one matches. An
// empty list gives false.
bool SCatalogTransaction::TablespaceInTransaction(int tablespaceId) const {
  for (const TIDFID& id : m_vTableIDs)
    if (id.TID == tablespaceId) return true;
  return false;
}

void SCatalogTransaction::Pack(Block& block) const {
  catalog_items::PushLSN(block, m_TransactionID);
  block.PushSize(m_nStartLog);
  block.PushSize(m_nEndLog);
  block.Push(static_cast<int>(m_nRecCount));
  block.Push(static_cast<int>(m_TerminalRec.GetRecTime()));
  std::string auth;
  m_TerminalRec.AuthID().toUTF8String(auth);
  block.Push(auth);
  block.Push(static_cast<int>(m_TerminalRec.GetType()));
  catalog_items::PushTableIDs(block, m_vTableIDs);
}

void SCatalogTransaction::Unpack(Block& block) {
  m_TransactionID = catalog_items::ShiftLSN(block);
  m_nStartLog = block.ShiftSize();
  m_nEndLog = block.ShiftSize();
  m_nRecCount = block.ShiftInt();
  // The three terminal fields go into locals first because C++ leaves the order of evaluating
  // constructor arguments open, and the shifts must follow the packed order.
  const int32_t time = block.ShiftInt();
  const std::string auth = block.ShiftString();
  const int type = block.ShiftInt();
  m_TerminalRec = STerminalRec(time, icu::UnicodeString::fromUTF8(auth), static_cast<int16_t>(type));
  catalog_items::ShiftTableIDs(block, m_vTableIDs);
}

int32_t SCatalogTransaction::PackedSpan(Block& block, uint32_t& startLog, uint32_t& endLog) {
  catalog_items::ShiftLSN(block);
  startLog = block.ShiftSize();
  endLog = block.ShiftSize();
  // The record count is read only to step over it, since the terminal time follows. The
  // authorization id, type and table ids stay unread in the block.
  block.ShiftInt();
  return block.ShiftInt();
}

bool operator<(const SCatalogTransaction& a, const SCatalogTransaction& b) {
  return a.GetTransactionID() < b.GetTransactionID();
}
bool operator>(const SCatalogTransaction& a, const SCatalogTransaction& b) {
  return a.GetTransactionID() > b.GetTransactionID();
}
bool operator==(const SCatalogTransaction& a, const SCatalogTransaction& b) {
  return a.GetTransactionID() == b.GetTransactionID();
}
bool operator!=(const SCatalogTransaction& a, const SCatalogTransaction& b) { return !(a == b); }
