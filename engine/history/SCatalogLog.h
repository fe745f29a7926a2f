#ifndef QEV_HISTORY_SCATALOGLOG_H
#define QEV_HISTORY_SCATALOGLOG_H

#include <cstdint>
#include <vector>

#include "foundation/SQLU_LSN.h"
#include "history/CatalogSort.h"
#include "logs/TIDFID.h"

class Block;

// One entry of the log catalog: a log file, how many of its records were
// counted and when the file was last modified, whether every transaction
// with records in it is accounted for (reliable), and either the URIDs and
// tables met in it (full mode) or the span of log files and times of the
// transactions around it (lite mode). Entries are ordered by log file number
// as an unsigned value, so the active log (0xFFFFFFFF) sorts last.
class SCatalogLog {
 public:
  static constexpr uint32_t NO_LOG = 0xFFFFFFFFu;

  // The three packed forms: a "LogFiles" record of a full or of a lite
  // catalog, and the entry in progress as the checkpoint block holds it (the
  // full record followed by the four range fields).
  enum Layout { lay_Full, lay_Lite, lay_Checkpoint };

  SCatalogLog() { erase(); }
  // Full form: the range fields take their erased values.
  SCatalogLog(uint32_t logFile, int32_t recCount, const std::vector<SQLU_LSN>& transactionIds,
              const std::vector<TIDFID>& tableIds, int32_t modifyTime, bool reliable);
  // Lite form: both lists empty.
  SCatalogLog(uint32_t logFile, int32_t recCount, int32_t modifyTime, bool reliable, uint32_t rangeLogFrom,
              uint32_t rangeLogTo, int32_t rangeTimeFrom, int32_t rangeTimeTo);

  void erase();

  void SetLogFile(uint32_t n) { m_nLogFile = n; }
  void SetRecCount(int32_t n) { m_nRecCount = n; }
  void SetModifyTime(int32_t t) { m_nModifyTime = t; }
  void SetReliable(bool on) { m_bReliable = on; }
  void SetRangeLogFileFrom(uint32_t n) { m_nRangeLogFileFrom = n; }
  void SetRangeLogFileTo(uint32_t n) { m_nRangeLogFileTo = n; }
  void SetRangeTimeFrom(int32_t t) { m_nRangeTimeFrom = t; }
  void SetRangeTimeTo(int32_t t) { m_nRangeTimeTo = t; }
  void SetTransactionIDs(const std::vector<SQLU_LSN>& ids) { m_vTransactionIDs = ids; }
  void SetTableIDs(const std::vector<TIDFID>& ids) { m_vTableIDs = ids; }

  uint32_t GetLogFile() const { return m_nLogFile; }
  int32_t GetRecCount() const { return m_nRecCount; }
  int32_t GetModifyTime() const { return m_nModifyTime; }
  bool GetReliable() const { return m_bReliable; }
  uint32_t GetRangeLogFileFrom() const { return m_nRangeLogFileFrom; }
  uint32_t GetRangeLogFileTo() const { return m_nRangeLogFileTo; }
  int32_t GetRangeTimeFrom() const { return m_nRangeTimeFrom; }
  int32_t GetRangeTimeTo() const { return m_nRangeTimeTo; }
  void GetTransactionIDs(std::vector<SQLU_LSN>& out) const { out = m_vTransactionIDs; }
  void GetTableIDs(std::vector<TIDFID>& out) const { out = m_vTableIDs; }
  const std::vector<SQLU_LSN>& TransactionIDs() const { return m_vTransactionIDs; }
  const std::vector<TIDFID>& TableIDs() const { return m_vTableIDs; }

  void IncRecCount() { ++m_nRecCount; }
  // True without a search when the URID is the last one listed (consecutive
  // records of one transaction); otherwise inserts it unless listed and
  // returns the position, or -1 when it was listed.
  int32_t InsertTransactionID(const SQLU_LSN& urid);
  void InsertTableID(const TIDFID& id);
  bool TransactionInLogFile(const SQLU_LSN& urid) const;

  // Packing in one of the layouts; Unpack replaces every field (the fields a
  // layout does not hold take their erased values) and throws the block's
  // keys on an item of the wrong size or a block that ends early.
  void Pack(Block& block, Layout layout) const;
  void Unpack(Block& block, Layout layout);

 private:
  uint32_t m_nLogFile;
  std::vector<SQLU_LSN> m_vTransactionIDs;
  uint32_t m_nRangeLogFileFrom;
  uint32_t m_nRangeLogFileTo;
  int32_t m_nRecCount;
  std::vector<TIDFID> m_vTableIDs;
  int32_t m_nModifyTime;
  bool m_bReliable;
  int32_t m_nRangeTimeFrom;
  int32_t m_nRangeTimeTo;
};

// Order of log file numbers (unsigned); equality of the numbers.
inline bool operator<(const SCatalogLog& a, const SCatalogLog& b) { return a.GetLogFile() < b.GetLogFile(); }
inline bool operator>(const SCatalogLog& a, const SCatalogLog& b) { return a.GetLogFile() > b.GetLogFile(); }
inline bool operator==(const SCatalogLog& a, const SCatalogLog& b) { return a.GetLogFile() == b.GetLogFile(); }
inline bool operator!=(const SCatalogLog& a, const SCatalogLog& b) { return !(a == b); }
// The sort key of the catalog's searches: the log file number.
inline uint32_t CatalogKey(const SCatalogLog& e) { return e.GetLogFile(); }

#endif
