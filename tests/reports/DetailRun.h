#ifndef QEV_TESTS_REPORTS_DETAILRUN_H
#define QEV_TESTS_REPORTS_DETAILRUN_H

// Runs of the detailed report over a scripted log: a tracker that knows the
// names and the column structures of the test's tables through time, the
// scripted log handed to the summary pass, and a fixture that runs both
// passes on one report the way logalyze does (summary pass, SoftClose,
// detailed SoftOpen and Print, Close) and reads back what they left.
#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "HistoryTracker.h"
#include "RowWriter.h"
#include "ScriptedLog.h"
#include "StandinState.h"
#include "SummaryFixture.h"
#include "SummaryScript.h"
#include "TestUtil.h"
#include "foundation/Block.h"
#include "foundation/FileStorage.h"
#include "history/HistoryEntry.h"
#include "logs/SDB2LogRecordDataField.h"
#include "reports/DB2DetLogReport.h"

namespace detail {

using summary::LogScript;
using summary::TableEra;
using Image = std::vector<SDB2LogRecordDataField>;

// The names in a directory, sorted; none when it does not exist.
inline std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A column of a table's structure as the catalog history gives it.
inline SDB2LogRecordDataField Field(const char* name, const char* type, int length = 0, bool nullable = false,
                                    const std::string& codepage = "") {
  SDB2LogRecordDataField c;
  c.m_usName = icu::UnicodeString::fromUTF8(name);
  c.m_usTypeName = icu::UnicodeString::fromUTF8(type);
  c.m_nTypeCode = SDB2LogRecordDataField::getTypeCodeByName(c.m_usTypeName);
  c.m_nLength = length;
  c.m_bNullable = nullable;
  c.m_strCodepage = codepage;
  return c;
}

// The columns of table tid/fid during [from, to].
struct StructureEra {
  int tablespaceId;
  int tableId;
  long from;
  long to;
  Image columns;
};

// The summary tests' tracker with column structures: the time form answers
// by the time, the log-position form by the commit time of the
// transaction the position belongs to.
class StructureTracker : public summary::HistoryTracker {
 public:
  StructureTracker(DB2CLIConnection& conn, short node, const std::string& path, bool readOnly,
                   std::vector<TableEra> eras, std::vector<StructureEra> structures,
                   std::map<uint64_t, long> commitTimes)
      : HistoryTracker(conn, node, path, readOnly, std::move(eras)),
        m_structures(std::move(structures)),
        m_commitTimes(std::move(commitTimes)) {}

  ArcheoRet GetCorrectTableStructure(long t, int tid, int fid, Image* out) override {
    ++timeLookups;
    return Structure(t, tid, fid, out);
  }
  ArcheoRet GetCorrectTableStructure(int tid, int fid, const SUniqueID& u, Image* out) override {
    ++positionLookups;
    const auto it = m_commitTimes.find(LSNToNumber(u.URID));
    return Structure(it == m_commitTimes.end() ? -1 : it->second, tid, fid, out);
  }

  int timeLookups = 0;
  int positionLookups = 0;

  // Writes the structures also as a History of their own in dir, as the
  // catalog walk would have: each table's first era created when the log
  // begins, each later one an ALTER TABLE just after the last commit before
  // it. Lookups the History answers then come from there.
  void RecordHistory(const std::string& dir) {
    m_pHistory = new FileStorage;
    m_pHistory->Open((dir + "/History").c_str(), somCreate);
    std::vector<const StructureEra*> eras;
    for (const StructureEra& e : m_structures) eras.push_back(&e);
    std::stable_sort(eras.begin(), eras.end(),
                     [](const StructureEra* a, const StructureEra* b) { return a->from < b->from; });
    std::map<std::pair<int, int>, const StructureEra*> last;
    for (const StructureEra* e : eras) {
      uint64_t urid = 1;
      for (const auto& [commitUrid, time] : m_commitTimes)
        if (time < e->from) urid = std::max<uint64_t>(urid, commitUrid + 8);
      const StructureEra* before = last[{e->tablespaceId, e->tableId}];
      HistoryEntry h;
      h.action = before == nullptr ? ha_CreateTable : ha_AlterTable;
      h.tstamp = e->from;
      h.TID = e->tablespaceId;
      h.FID = e->tableId;
      h.URID = ToLSN(urid);
      h.PLSN = ToLSN(urid - 1);
      h.structure = e->columns;
      if (before != nullptr) h.old_structure = before->columns;
      const int pos = m_pHistory->GetNumRecords();
      Block b;
      b << h;
      m_pHistory->AddBlock(b, -1);
      m_TFTMap.Add(h.TID, h.FID, h.tstamp, h.GetUniqueID(), pos, h.action);
      last[{e->tablespaceId, e->tableId}] = e;
    }
  }

 private:
  ArcheoRet Structure(long t, int tid, int fid, Image* out) const {
    for (const StructureEra& e : m_structures)
      if (e.tablespaceId == tid && e.tableId == fid && t >= e.from && t <= e.to) {
        *out = e.columns;
        return aret_Success;
      }
    return aret_NoDataFound;
  }
  std::vector<StructureEra> m_structures;
  std::map<uint64_t, long> m_commitTimes;
};

class StructureTrackerFactory : public ArcheologistFactory {
 public:
  StructureTrackerFactory(std::vector<TableEra> eras, std::vector<StructureEra> structures,
                          std::map<uint64_t, long> commitTimes)
      : m_eras(std::move(eras)), m_structures(std::move(structures)), m_commitTimes(std::move(commitTimes)) {
    ArcheologistFactory::Replace(this);
  }
  ~StructureTrackerFactory() override { ArcheologistFactory::Replace(nullptr); }
  StructureTrackerFactory(const StructureTrackerFactory&) = delete;
  StructureTrackerFactory& operator=(const StructureTrackerFactory&) = delete;

  Archeologist* Create(DB2CLIConnection& conn, short node, const std::string& path, bool readOnly) override {
    last = new StructureTracker(conn, node, path, readOnly, m_eras, m_structures, m_commitTimes);
    if (!historyDir.empty()) last->RecordHistory(historyDir);
    return last;
  }

  StructureTracker* last = nullptr;  // owned by the report that asked for it
  // Where the trackers write their structures as a History; none when empty.
  std::string historyDir;

 private:
  std::vector<TableEra> m_eras;
  std::vector<StructureEra> m_structures;
  std::map<uint64_t, long> m_commitTimes;
};

// The log of a script, as the summary pass reads it.
class ScriptLogs : public qevtest::ScriptedLogFactory {
 public:
  explicit ScriptLogs(const LogScript& script)
      : qevtest::ScriptedLogFactory([&script](qevtest::ScriptedLog& log) { script.AddTo(log); }) {}
};

// The detailed report with its stores open to the test.
class DetailReport : public DB2DetLogReport {
 public:
  bool LongStoresOpen() const { return m_bLongStoresOpen; }
  DataManager<LongDataKey>& LongFieldStore() { return m_lfDM; }
};

// One operation as csdetail holds it, in short:
// "<action> <owner>.<table> <LSN tail> old=<values>/<null flags> new=...".
struct DetailOperation {
  std::vector<std::string> operation, names, types, oldValues, newValues;
  std::string Short() const {
    auto join = [](const std::vector<std::string>& v) {
      std::string out;
      for (size_t i = 0; i + 1 < v.size(); ++i) out += (i ? "," : "") + v[i];
      return out + "/" + (v.empty() ? "" : v.back());
    };
    return operation.at(4) + " " + operation.at(2) + "." + operation.at(3) + " " + operation.at(8).substr(6) +
           " old=" + join(oldValues) + " new=" + join(newValues);
  }
};

class DetailRunTest : public summary::SampleConnection {
 protected:
  void SetUp() override {
    env.Client()->SetDbConfig("SAMPLE", 23, "u16", "1");  // LOGRETAIN: recoverable
    // The scripted log is the database's only past: its recovery history
    // lists no backup image to rebuild rows from.
    env.Client()->Db().Exec("DELETE FROM history");
    SampleConnection::SetUp();
  }

  // Both passes over the script on one report; setUp sets its options
  // before the summary pass, detailSetUp before the detailed one.
  void Run(const LogScript& script, const std::vector<TableEra>& names, const std::vector<StructureEra>& structures,
           const std::map<uint64_t, long>& commitTimes, const std::function<void(DetailReport&)>& setUp = {},
           const std::function<void(DetailReport&)>& detailSetUp = {}) {
    ScriptLogs logs(script);
    StructureTrackerFactory trackers(names, structures, commitTimes);
    if (structuresInHistory) trackers.historyDir = history.path();
    DetailReport report;
    report.SetConnection(connection.get());
    report.SetWorkPath(work.path());
    if (setUp) setUp(report);
    report.PreConfigure();
    report.Open();
    report.DB2LogReport::PrintBody();
    report.SoftClose();
    report.SetDetail(true);
    if (detailSetUp) detailSetUp(report);
    report.SoftOpen();
    recorder.events.clear();
    if (callback != nullptr)
      report.PrintBody(callbackUser, callback);
    else
      report.Print();
    timeLookups = trackers.last->timeLookups;
    positionLookups = trackers.last->positionLookups;
    leftOut = report.GetLeftOutCount();
    report.Close();
  }

  // The operations csdetail holds, seven rows each.
  std::vector<DetailOperation> Details() {
    DB2LRStorage store;
    store.Open((work / "csdetail").c_str(), somReadOnly);
    const int count = store.GetNumRecords();
    EXPECT_EQ(count % 7, 0);
    std::vector<DetailOperation> out;
    auto texts = [&store](int i) {
      std::vector<icu::UnicodeString> row;
      store.Read(i, row, nullptr);
      std::vector<std::string> t;
      for (const auto& s : row) {
        std::string u;
        t.push_back(s.toUTF8String(u));
      }
      return t;
    };
    for (int i = 0; i + 6 < count; i += 7)
      out.push_back({texts(i), texts(i + 1), texts(i + 2), texts(i + 5), texts(i + 6)});
    return out;
  }
  std::vector<std::string> ShortDetails() {
    std::vector<std::string> out;
    for (const DetailOperation& d : Details()) out.push_back(d.Short());
    return out;
  }
  // Warnings as "<key> <text>".
  std::vector<std::string> Warnings() const {
    std::vector<std::string> out;
    for (const auto& e : recorder.events)
      if (e.level == 1) out.push_back(e.key + " " + e.text);
    return out;
  }

  qevtest::ScopedZone utc{"UTC"};
  qevtest::TempDir work;
  // With structuresInHistory the tracker keeps its structures in a History
  // in this directory too.
  bool structuresInHistory = false;
  qevtest::TempDir history;
  // With a callback the detailed run is PrintBody's with it alone.
  DB2DetLogReport::OperationCallback callback = nullptr;
  void* callbackUser = nullptr;
  qevtest::ReportRecorder recorder;
  int timeLookups = 0;
  int positionLookups = 0;
  uint64_t leftOut = 0;  // operations the run left out
};

}  // namespace detail

#endif
