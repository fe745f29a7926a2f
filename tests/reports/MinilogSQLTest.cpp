// What a minilog set does with its minilogs: the merge of minilogs whose
// transactions interleave and whose ids are out of commit order, redo SQL
// per minilog and merged, operation counts, and the catalog report.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../testkit/WorkloadFixture.h"
#include "ExceptionKey.h"
#include "ReportRecorder.h"
#include "SampleEnv.h"
#include "SampleWorkload.h"
#include "TestUtil.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/FileStorage.h"
#include "foundation/LogUtils.h"
#include "logs/DB2LogRecord.h"
#include "reports/DB2LRStorage.h"
#include "reports/DB2MinilogSet.h"

namespace {

namespace fs = std::filesystem;
using testkit::CellRow;
using testkit::ExpectedTransaction;

const char* const kA = "APP.AUDIT";
const char* const kB = "APP.BIGPAGE";

CellRow AuditRow(int i) {
  return {testkit::Cell::Int(i), testkit::Cell::Text("event " + std::to_string(i)),
          testkit::Cell::Text("2004-03-10-08.10.00.000000")};
}
CellRow BigRow(int i) {
  return {testkit::Cell::Int(i), testkit::Cell::Text("value " + std::to_string(i)), testkit::Cell::Int(i * 100)};
}

// Two tables; transactions that interleave, commit in another order than
// they began (the later commits first holds the smaller id), and one that
// changes both tables.
testkit::Workload Interleaved() {
  testkit::Workload w;
  w.script = [](testkit::WorkloadWriter& w) {
    uint32_t now = 1078905600;
    w.CreateTablespace({"APPSMS", 4, false, 4096, 2, 2}, "DB2INST1", now);
    w.CreateTable(testkit::SampleWorkloadTable(kA), "DB2INST1", now += 10);
    w.CreateTable(testkit::SampleWorkloadTable(kB), "DB2INST1", now += 10);
    const size_t early = w.Begin("ALICE");  // the smaller id, commits last
    const size_t late = w.Begin("BOB");
    const uint32_t a1 = w.Insert(early, kA, AuditRow(1));
    w.Insert(late, kB, BigRow(1));
    w.Insert(late, kA, AuditRow(2));
    w.Insert(early, kB, BigRow(2));
    w.Commit(late, now += 10);
    const size_t third = w.Begin("CAROL");
    w.Insert(third, kA, AuditRow(3));
    w.Commit(third, now += 10);
    w.Update(early, kA, a1, AuditRow(11));
    w.Commit(early, now += 10);
    const size_t fourth = w.Begin("DAVE");
    w.Delete(fourth, kA, a1);
    w.Insert(fourth, kB, BigRow(4));
    w.Commit(fourth, now += 10);
  };
  return w;
}

class MinilogSQLTest : public workloadtest::WorkloadSuite<Interleaved> {
 protected:
  void SetUp() override {
    m_conn = std::make_unique<DB2CLIConnection>("SAMPLE", nullptr, nullptr);
    m_conn->Connect();
    DB2MinilogSet set;
    Configure(set);
    set.Open(false);
    set.Build();
    set.Close(true);
  }
  void TearDown() override { m_conn.reset(); }

  void Configure(DB2MinilogSet& set) {
    set.SetConnection(m_conn.get());
    set.SetSysStoragePath(m_dir / "sys");
    set.SetWorkPath(m_dir / "work");
    set.SetMinilogsPath(m_dir / "minilogs");
    set.SetSysIgnore(true);
    set.SetNeverAccessBackups(true);
    set.PreConfigure();
  }

  // The workload's operations on user tables in commit order, each
  // transaction closed by its commit ("C" and the URID).
  static std::vector<std::string> ExpectedStream() {
    std::vector<const ExpectedTransaction*> committed;
    for (const auto& tx : Truth().transactions)
      if (tx.end == ExpectedTransaction::End::kCommitted && !tx.ddl) committed.push_back(&tx);
    std::sort(committed.begin(), committed.end(),
              [](const ExpectedTransaction* a, const ExpectedTransaction* b) { return a->endLsn < b->endLsn; });
    std::vector<std::string> out;
    for (const ExpectedTransaction* tx : committed) {
      for (size_t i : tx->operations) {
        const auto& op = Truth().operations[i];
        if (op.compensated || Truth().tables[op.table].catalog) continue;
        out.push_back(std::string(1, op.action) + " " + Truth().tables[op.table].name + " " +
                      std::to_string(op.lsn));
      }
      out.push_back("C " + std::to_string(tx->urid));
    }
    return out;
  }

  std::unique_ptr<DB2CLIConnection> m_conn;
  qevtest::TempDir m_dir;
  qevtest::ScopedEnv m_tz{"TZ", "UTC"};
};

// The merged streams hold every transaction once, in commit order, with
// its operations in log order: also the transaction whose id is smaller
// than that of one committed before it, and the one in both minilogs.
TEST_F(MinilogSQLTest, MergeKeepsCommitOrderAndEveryOperationOnce) {
  DB2MinilogSet set;
  Configure(set);
  set.OpenCatalog(true);
  ASSERT_EQ(set.GetCatalog().size(), 2u);
  const std::string result = m_dir / "mrgres", names = m_dir / "mrgnam";
  set.MergeMinilogs(result, names);

  FileStorage records;
  records.Open(result.c_str(), somReadOnly);
  DB2LRStorage rows;
  rows.Open(names.c_str(), somReadOnly);
  ASSERT_EQ(records.GetNumRecords(), rows.GetNumRecords());
  std::vector<std::string> stream;
  DB2LogRecord record;
  std::vector<std::string> row;
  for (int i = 0; i < records.GetNumRecords(); ++i) {
    records.Read(i, &record, nullptr);
    rows.Read(i, row, nullptr);
    if (IsCommitType(record.GetType())) {
      ASSERT_EQ(row.size(), 5u);
      EXPECT_EQ(row[0], "M");
      EXPECT_EQ(row[1], record.GetURID());
      stream.push_back("C " + std::to_string(LSNToNumber(record.GetRawURID())));
    } else {
      ASSERT_EQ(row.size(), 6u);
      EXPECT_EQ(row[0], "N");
      stream.push_back(row[5] + " " + row[4] + " " + std::to_string(LSNToNumber(record.GetRawLSN())));
    }
  }
  EXPECT_EQ(stream, ExpectedStream());

  // The action filter leaves out what it does not select; commits stay.
  DB2MinilogSet inserts;
  Configure(inserts);
  inserts.SetAction("i");
  inserts.OpenCatalog(true);
  inserts.MergeMinilogs(result, names);
  records.Open(result.c_str(), somReadOnly);
  std::vector<std::string> expected;
  for (const std::string& s : ExpectedStream())
    if (s[0] == 'I' || s[0] == 'C') expected.push_back(s);
  std::vector<std::string> got;
  for (int i = 0; i < records.GetNumRecords(); ++i) {
    records.Read(i, &record, nullptr);
    got.push_back(IsCommitType(record.GetType()) ? "C " + std::to_string(LSNToNumber(record.GetRawURID()))
                                                 : "I " + std::string(record.GetTableId() == 6 ? "AUDIT" : "BIGPAGE") +
                                                       " " + std::to_string(LSNToNumber(record.GetRawLSN())));
  }
  EXPECT_EQ(got, expected);
}

// Redo SQL: one script beside each minilog, and one merged script that
// holds the statements of both, the transactions in commit order.
TEST_F(MinilogSQLTest, RedoScriptsPerMinilogAndMerged) {
  {
    DB2MinilogSet set;
    Configure(set);
    set.SetSQLGen("r");
    set.Open(true);
    set.GenerateSQL();
    set.Close(false);
  }
  const std::string dir = m_dir / "minilogs/SAMPLE/NODE0000/IBMDEFAULTGROUP/APPSMS";
  const std::string audit = qevtest::ReadFile(dir + "/APP.AUDIT(4.6).REDO.sql");
  const std::string big = qevtest::ReadFile(dir + "/APP.BIGPAGE(4.7).REDO.sql");
  auto count = [](const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(audit, "\nINSERT INTO"), 3u) << audit;
  EXPECT_EQ(count(audit, "\nUPDATE "), 1u) << audit;
  EXPECT_EQ(count(audit, "\nDELETE FROM"), 1u) << audit;
  EXPECT_EQ(count(big, "\nINSERT INTO"), 3u) << big;

  const std::string merged = m_dir / "merged.sql";
  {
    DB2MinilogSet set;
    Configure(set);
    set.SetSQLGen("r");
    set.SetSQLFileName(merged.c_str());
    set.Open(true);
    set.GenerateSQL();
    set.Close(false);
  }
  const std::string text = qevtest::ReadFile(merged);
  EXPECT_EQ(count(text, "\nINSERT INTO"), 6u) << text;
  // The transaction committed first (the later id) comes first.
  const size_t bob = text.find("'event 2'");
  const size_t alice = text.find("'event 11'");
  ASSERT_NE(bob, std::string::npos) << text;
  ASSERT_NE(alice, std::string::npos) << text;
  EXPECT_LT(bob, alice);
}

TEST_F(MinilogSQLTest, CoverageCheckOfPerMinilogScripts) {
  DB2MinilogSet set;
  Configure(set);
  set.SetSQLGen("u");
  set.SetEndDateTime(static_cast<time_t>(0x70000000));
  set.Open(true);
  EXPECT_EQ(qevtest::KeyOf([&] { set.GenerateSQL(); }), "QEV0157E");
  set.Close(false);
}

// Counts by commit time; a minilog whose files are gone counts nothing and
// is reported, and no file is made for it.
TEST_F(MinilogSQLTest, OperationCountsReadOnly) {
  std::map<uint32_t, int> byTime;
  for (const auto& tx : Truth().transactions)
    if (tx.end == ExpectedTransaction::End::kCommitted && !tx.ddl)
      for (size_t i : tx.operations) byTime[tx.commitTime] += !Truth().operations[i].compensated;
  const uint32_t first = byTime.begin()->first, last = byTime.rbegin()->first;
  int all = 0;
  for (const auto& [t, n] : byTime) all += n;

  DB2MinilogSet set;
  Configure(set);
  set.OpenCatalog(true);
  EXPECT_EQ(set.GetOpsCount(first, last), all);
  EXPECT_EQ(set.GetOpsCount(first, first), byTime[first]);
  EXPECT_EQ(set.GetOpsCount(last, first), 0);

  const std::string name = set.MinilogName(set.GetCatalog()[0]);
  fs::rename(name + ".mlg", name + ".moved");
  qevtest::ReportRecorder recorder;
  const int rest = set.GetOpsCount(first, last);
  EXPECT_LT(rest, all);
  EXPECT_FALSE(fs::exists(name + ".mlg"));
  ASSERT_FALSE(recorder.events.empty());
  EXPECT_EQ(recorder.events[0].key, "QEV0930W");
  fs::rename(name + ".moved", name + ".mlg");
}

TEST_F(MinilogSQLTest, CatalogReport) {
  qevtest::ReportRecorder recorder;
  DB2MinilogSet set;
  Configure(set);
  set.SetOwner("APP");
  set.OpenCatalog(true);
  set.PrintInfo();
  std::vector<std::string> keys;
  for (const auto& e : recorder.events) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"REP_HEAD_LINE", "MSET_HEAD_LINE1", "MSET_LOCATION", "REP_DATABASE",
                                            "REP_OWNER", "", "", "REP_FOOT_LINE"}));
  const std::string rows = recorder.events[5].text + recorder.events[6].text;
  EXPECT_NE(rows.find("AUDIT"), std::string::npos) << rows;
  EXPECT_NE(rows.find("BIGPAGE"), std::string::npos) << rows;
  EXPECT_NE(rows.find("Covered to"), std::string::npos) << rows;

  recorder.events.clear();
  set.SetVerbose(4);
  set.PrintInfo();
  EXPECT_TRUE(recorder.events.empty());
}

}  // namespace
