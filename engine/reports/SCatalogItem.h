#ifndef QEV_REPORTS_SCATALOGITEM_H
#define QEV_REPORTS_SCATALOGITEM_H

#include <unicode/unistr.h>

#include <string>

// One entry of a minilog catalog: the table a minilog belongs to, the period
// it covers and what it holds. Held by value in the catalog vector, which
// keeps the order entries were loaded in; the records define no order.
//
// The end of coverage says that every committed change of the table up to
// that time is in the minilog. Entries loaded from the store start
// uninitialized; a build marks those it creates, rewrites or appends to.
// An entry whose minilog files were not found when the catalog was loaded
// is kept (and saved again) with its files marked missing; a build that
// selects it rewrites it from the log (regenerate) or is refused.
struct SCatalogItem {
  SCatalogItem(const std::string& database, int nodeNumber, const icu::UnicodeString& nodegroup,
               const icu::UnicodeString& tablespace, const icu::UnicodeString& owner,
               const icu::UnicodeString& table, unsigned long tid, unsigned long fid, const std::string& firstURID,
               long firstTransactionTS, const std::string& lastURID, long lastTransactionTS,
               long beginOfCoverageTS, long endOfCoverageTS, int inserts, int deletes, int updates,
               int transactions, bool initialized)
      : m_strDataBase(database),
        m_nNodeNumber(nodeNumber),
        m_ustrNodeGroup(nodegroup),
        m_ustrTableSpace(tablespace),
        m_ustrTableOwner(owner),
        m_ustrTableName(table),
        m_nTID(tid),
        m_nFID(fid),
        m_strFirstURID(firstURID),
        m_nFirstTransactionTS(firstTransactionTS),
        m_strLastURID(lastURID),
        m_nLastTransactionTS(lastTransactionTS),
        m_nBeginOfCoverageTS(beginOfCoverageTS),
        m_nEndOfCoverageTS(endOfCoverageTS),
        m_nInserts(inserts),
        m_nDeletes(deletes),
        m_nUpdates(updates),
        m_nTransactions(transactions),
        m_bInitialized(initialized) {}

  void SetDataBase(const std::string& v) { m_strDataBase = v; }
  void SetNodeNumber(int v) { m_nNodeNumber = v; }
  void SetNodeGroup(const icu::UnicodeString& v) { m_ustrNodeGroup = v; }
  void SetTableSpace(const icu::UnicodeString& v) { m_ustrTableSpace = v; }
  void SetTableOwner(const icu::UnicodeString& v) { m_ustrTableOwner = v; }
  void SetTableName(const icu::UnicodeString& v) { m_ustrTableName = v; }
  void SetTID(unsigned long v) { m_nTID = v; }
  void SetFID(unsigned long v) { m_nFID = v; }
  void SetFirstURID(const std::string& v) { m_strFirstURID = v; }
  void SetFirstTransactionTS(long v) { m_nFirstTransactionTS = v; }
  void SetLastURID(const std::string& v) { m_strLastURID = v; }
  void SetLastTransactionTS(long v) { m_nLastTransactionTS = v; }
  void SetBeginOfCoverageTS(long v) { m_nBeginOfCoverageTS = v; }
  void SetEndOfCoverageTS(long v) { m_nEndOfCoverageTS = v; }
  void SetInserts(int v) { m_nInserts = v; }
  void SetDeletes(int v) { m_nDeletes = v; }
  void SetUpdates(int v) { m_nUpdates = v; }
  void SetTransactions(int v) { m_nTransactions = v; }

  const std::string& GetDataBase() const { return m_strDataBase; }
  int GetNodeNumber() const { return m_nNodeNumber; }
  const icu::UnicodeString& GetNodeGroup() const { return m_ustrNodeGroup; }
  const icu::UnicodeString& GetTableSpace() const { return m_ustrTableSpace; }
  const icu::UnicodeString& GetTableOwner() const { return m_ustrTableOwner; }
  const icu::UnicodeString& GetTableName() const { return m_ustrTableName; }
  unsigned long GetTID() const { return m_nTID; }
  unsigned long GetFID() const { return m_nFID; }
  const std::string& GetFirstURID() const { return m_strFirstURID; }
  long GetFirstTransactionTS() const { return m_nFirstTransactionTS; }
  const std::string& GetLastURID() const { return m_strLastURID; }
  long GetLastTransactionTS() const { return m_nLastTransactionTS; }
  long GetBeginOfCoverageTS() const { return m_nBeginOfCoverageTS; }
  long GetEndOfCoverageTS() const { return m_nEndOfCoverageTS; }
  int GetInserts() const { return m_nInserts; }
  int GetDeletes() const { return m_nDeletes; }
  int GetUpdates() const { return m_nUpdates; }
  int GetTransactions() const { return m_nTransactions; }
  bool IsInitialized() const { return m_bInitialized; }

  void ModifyInserts(int delta) { m_nInserts += delta; }
  void ModifyDeletes(int delta) { m_nDeletes += delta; }
  void ModifyUpdates(int delta) { m_nUpdates += delta; }
  void ModifyTransactions(int delta) { m_nTransactions += delta; }
  void Initialize(bool initialized) { m_bInitialized = initialized; }
  void ResetCounters() { m_nInserts = m_nDeletes = m_nUpdates = m_nTransactions = 0; }

  // The minilog files were not found when the catalog was loaded.
  bool IsMissing() const { return m_bMissing; }
  void SetMissing(bool missing) { m_bMissing = missing; }
  // The store name under which the minilog files were found when it is not
  // the one the names give today (files an earlier build named through
  // another code page); empty otherwise.
  const std::string& GetFoundName() const { return m_strFoundName; }
  void SetFoundName(const std::string& name) { m_strFoundName = name; }

  // Catalog entries define no order.
  bool operator<(const SCatalogItem&) const { return false; }
  bool operator>(const SCatalogItem&) const { return false; }
  bool operator==(const SCatalogItem&) const { return false; }
  bool operator!=(const SCatalogItem&) const { return true; }

  std::string m_strDataBase;
  int m_nNodeNumber;
  icu::UnicodeString m_ustrNodeGroup;
  icu::UnicodeString m_ustrTableSpace;
  icu::UnicodeString m_ustrTableOwner;
  icu::UnicodeString m_ustrTableName;
  unsigned long m_nTID;
  unsigned long m_nFID;
  std::string m_strFirstURID;
  long m_nFirstTransactionTS;
  std::string m_strLastURID;
  long m_nLastTransactionTS;
  long m_nBeginOfCoverageTS;
  long m_nEndOfCoverageTS;
  int m_nInserts;
  int m_nDeletes;
  int m_nUpdates;
  int m_nTransactions;
  bool m_bInitialized;
  bool m_bMissing = false;
  std::string m_strFoundName;
};

#endif
