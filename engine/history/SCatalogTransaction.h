#ifndef QEV_HISTORY_SCATALOGTRANSACTION_H
#define QEV_HISTORY_SCATALOGTRANSACTION_H

#include <cstdint>
#include <vector>

#include "foundation/SQLU_LSN.h"
#include "history/CatalogSort.h"
#include "history/STerminalRec.h"
#include "logs/TIDFID.h"

class Block;

// One entry of the log catalog's transaction catalog: a transaction met in
// the log walk, the log files of its first and terminal records, how many of
// its records were counted, its terminal record and the tables its normal
// records named. Entries are ordered by transaction id (URID).
class SCatalogTransaction {
 public:
  static constexpr uint32_t NO_LOG = 0xFFFFFFFFu;

  SCatalogTransaction() { erase(); }
  SCatalogTransaction(const SQLU_LSN& urid, uint32_t startLog, uint32_t endLog, int32_t recCount,
                      const STerminalRec& terminal, const std::vector<TIDFID>& tableIds);

  void erase();

  void SetTransactionID(const SQLU_LSN& urid) { m_TransactionID = urid; }
  void SetStartLog(uint32_t n) { m_nStartLog = n; }
  void SetEndLog(uint32_t n) { m_nEndLog = n; }
  void SetRecCount(int32_t n) { m_nRecCount = n; }
  void SetTerminalRec(const STerminalRec& rec) { m_TerminalRec = rec; }
  void SetTableIDs(const std::vector<TIDFID>& ids) { m_vTableIDs = ids; }

  const SQLU_LSN& GetTransactionID() const { return m_TransactionID; }
  uint32_t GetStartLog() const { return m_nStartLog; }
  uint32_t GetEndLog() const { return m_nEndLog; }
  int32_t GetRecCount() const { return m_nRecCount; }
  void GetTerminalRec(STerminalRec& out) const { out = m_TerminalRec; }
  const STerminalRec& TerminalRec() const { return m_TerminalRec; }
  void GetTableIDs(std::vector<TIDFID>& out) const { out = m_vTableIDs; }
  const std::vector<TIDFID>& TableIDs() const { return m_vTableIDs; }
  // The terminal record's time; 0 while the transaction is open.
  int32_t GetTime() const { return m_TerminalRec.GetRecTime(); }

  void IncRecCount() { ++m_nRecCount; }
  // Adds a table id unless it is listed; the list stays ascending.
  void InsertTableID(const TIDFID& id);

  // from <= terminal time <= to.
  bool HitInTimeRange(long from, long to) const;
  bool TableInTransaction(const TIDFID& id) const;
  bool TableInTransaction(int tablespaceId, int tableId) const;
  bool TablespaceInTransaction(int tablespaceId) const;

  // The packed form, shared by the "Transactions" store and the checkpoint
  // block: URID (6 bytes), start log, end log, record count, terminal time,
  // authorization id (UTF-8), type widened with its sign, table-id count and
  // the table ids. Unpack replaces every field and throws the block's keys on
  // an item of the wrong size or a block that ends early.
  void Pack(Block& block) const;
  void Unpack(Block& block);
  // The terminal record's time of a packed entry, with its start and end
  // logs, read past the fields before them alone.
  static int32_t PackedSpan(Block& block, uint32_t& startLog, uint32_t& endLog);

 private:
  SQLU_LSN m_TransactionID;
  uint32_t m_nStartLog;
  uint32_t m_nEndLog;
  int32_t m_nRecCount;
  STerminalRec m_TerminalRec;
  std::vector<TIDFID> m_vTableIDs;
};

// Order and equality of transaction ids.
bool operator<(const SCatalogTransaction& a, const SCatalogTransaction& b);
bool operator>(const SCatalogTransaction& a, const SCatalogTransaction& b);
bool operator==(const SCatalogTransaction& a, const SCatalogTransaction& b);
bool operator!=(const SCatalogTransaction& a, const SCatalogTransaction& b);
// The sort key of the catalog's searches: the URID as a number.
inline uint64_t CatalogKey(const SCatalogTransaction& t) { return CatalogKey(t.GetTransactionID()); }

#endif
