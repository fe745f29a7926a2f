#ifndef QEV_TESTS_REPORTS_HISTORYTRACKER_H
#define QEV_TESTS_REPORTS_HISTORYTRACKER_H

// A catalog-history tracker that answers the reports' name lookups from a
// history the test prepares (which table a table-space id and table id
// named during which period), counting every lookup; and the factory that
// hands it to an engine object while it lives.
#include <unicode/unistr.h>

#include <climits>
#include <string>
#include <vector>

#include "foundation/SQLU_LSN.h"
#include "foundation/Storage.h"
#include "history/Archeologist.h"
#include "history/ArcheologistFactory.h"
#include "logs/DB2LogRecord.h"

namespace summary {

// One table of the history: its ids, names and the period [from, to] in
// which they held.
struct TableEra {
  int tablespaceId;
  int tableId;
  long from;
  long to;
  std::string nodegroup;
  std::string tablespace;
  std::string owner;
  std::string table;
};

class HistoryTracker : public Archeologist {
 public:
  HistoryTracker(DB2CLIConnection& conn, short node, const std::string& path, bool readOnly,
                 std::vector<TableEra> eras)
      : Archeologist(conn, node, path, readOnly), m_eras(std::move(eras)) {
    m_LastLSN = MaxLSN;
  }

  using Archeologist::GetCorrectNGTS;
  using Archeologist::GetCorrectTableName;

  // Answers from its script: no system storages to prepare or walk.
  void InitializeSysStorages(bool) override {}
  void CreateSysStorages(bool, bool) override {}
  // Its script knows the catalog; the transactions handed over are noted
  // by their first record's URID. Until a test sets how far the history has
  // walked, it has walked the whole log.
  void ParseTransaction(Storage* transaction) override {
    DB2LogRecord first;
    transaction->Read(0, &first, nullptr);
    parsed.push_back(first.GetURID());
  }
  void SetLastLSN(const SQLU_LSN& lsn) { m_LastLSN = lsn; }
  std::vector<std::string> parsed;

  ArcheoRet GetCorrectTableName(long t, int tid, int fid, icu::UnicodeString* owner,
                                icu::UnicodeString* name) override {
    ++nameLookups;
    const TableEra* era = Find(t, tid, fid);
    if (era == nullptr) return aret_NoDataFound;
    if (owner) *owner = icu::UnicodeString::fromUTF8(era->owner);
    if (name) *name = icu::UnicodeString::fromUTF8(era->table);
    return aret_Success;
  }
  ArcheoRet GetCorrectNGTS(long t, int tid, int fid, icu::UnicodeString* nodegroup, icu::UnicodeString* tablespace,
                           icu::UnicodeString*, icu::UnicodeString*) override {
    ++tablespaceLookups;
    const TableEra* era = Find(t, tid, fid);
    if (era == nullptr) return aret_NoDataFound;
    if (nodegroup) *nodegroup = icu::UnicodeString::fromUTF8(era->nodegroup);
    if (tablespace) *tablespace = icu::UnicodeString::fromUTF8(era->tablespace);
    return aret_Success;
  }

  // A change in its script: an era that begins or ends within the span.
  bool HasHistoryBetween(long from, long to) override {
    for (const TableEra& e : m_eras)
      if ((e.from > 0 && e.from >= from && e.from <= to) || (e.to < LONG_MAX && e.to + 1 >= from && e.to + 1 <= to))
        return true;
    return false;
  }

  int nameLookups = 0;
  int tablespaceLookups = 0;

 private:
  const TableEra* Find(long t, int tid, int fid) const {
    for (const TableEra& e : m_eras)
      if (e.tablespaceId == tid && e.tableId == fid && t >= e.from && t <= e.to) return &e;
    return nullptr;
  }
  std::vector<TableEra> m_eras;
};

class HistoryTrackerFactory : public ArcheologistFactory {
 public:
  explicit HistoryTrackerFactory(std::vector<TableEra> eras) : m_eras(std::move(eras)) {
    ArcheologistFactory::Replace(this);
  }
  ~HistoryTrackerFactory() override { ArcheologistFactory::Replace(nullptr); }
  HistoryTrackerFactory(const HistoryTrackerFactory&) = delete;
  HistoryTrackerFactory& operator=(const HistoryTrackerFactory&) = delete;

  Archeologist* Create(DB2CLIConnection& conn, short node, const std::string& path, bool readOnly) override {
    last = new HistoryTracker(conn, node, path, readOnly, m_eras);
    last->SetLastLSN(walkedTo);
    ++created;
    return last;
  }

  HistoryTracker* last = nullptr;  // the tracker made last (owned by its user)
  SQLU_LSN walkedTo = MaxLSN;      // how far the trackers' history has walked
  int created = 0;

 private:
  std::vector<TableEra> m_eras;
};

}  // namespace summary

#endif
