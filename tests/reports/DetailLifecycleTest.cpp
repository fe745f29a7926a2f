// Opening and closing the detailed report: the long-data directory and
// stores in the work directory and their removal at the end, also after a
// failure; csdetail kept; the checks of the open step.
#include <gtest/gtest.h>

#include <ctime>

#include "DetailRun.h"
#include "ExceptionKey.h"
#include "LogRecordBuilder.h"
#include "TestUtil.h"
#include "foundation/FileHelpers.h"
#include "foundation/SigHandler.h"

namespace detail {
namespace {

using testkit::LogRecordBuilder;

constexpr uint32_t T0 = 1709288400;  // 2024-03-01 10:20:00 UTC
constexpr long kForever = 0x7fffffff;

// One insert into ORDERS, committed.
LogScript OneInsert() {
  LogScript s;
  s.Insert(0xA0, {2, 5, 0x101}).Commit(0xA0, T0 + 10, "ALICE");
  return s;
}

class DetailLifecycle : public DetailRunTest {
 protected:
  // A summary pass on its own report, leaving the work storages behind,
  // then a report set up for a detailed run on the same work directory.
  void SetUp() override {
    DetailRunTest::SetUp();
    ScriptLogs logs(script);
    DB2DetLogReport summary;
    summary.SetConnection(connection.get());
    summary.SetWorkPath(work.path());
    summary.PreConfigure();
    summary.Open();
    summary.DB2LogReport::PrintBody();
    summary.Close();
    report.SetConnection(connection.get());
    report.SetWorkPath(work.path());
    report.SetDetail(true);
  }
  // The files of the long-data stores in <work>/LONG/SAMPLE.
  std::vector<std::string> LongFiles() {
    std::vector<std::string> out;
    for (const std::string& name : Entries(work / "LONG/SAMPLE"))
      if (name != "writechk") out.push_back(name);
    return out;
  }

  LogScript script = OneInsert();
  std::vector<TableEra> names = {{2, 5, 0, kForever, "IBMDEFAULTGROUP", "USERSPACE1", "ADM", "ORDERS"}};
  StructureTrackerFactory trackers{names, {}, {}};
  DetailReport report;
};

TEST_F(DetailLifecycle, OpenMakesTheLongStoresAndCloseRemovesThemKeepingCsdetail) {
  report.Open();
  EXPECT_TRUE(report.LongStoresOpen());
  EXPECT_FALSE(LongFiles().empty());
  EXPECT_TRUE(FileExists((work / "LONG/SAMPLE/writechk").c_str()));
  EXPECT_EQ(report.GetLobBackupDir(), work / "LONG/SAMPLE/LOBBCKP");
  report.Print();
  report.Close();
  EXPECT_FALSE(report.LongStoresOpen());
  EXPECT_TRUE(LongFiles().empty());
  EXPECT_TRUE(FileExists((work / "LONG/SAMPLE/writechk").c_str()));
  DB2LRStorage csdetail;
  csdetail.Open((work / "csdetail").c_str(), somReadOnly);
  EXPECT_EQ(csdetail.GetNumRecords(), 7);  // one operation, seven rows
}

TEST_F(DetailLifecycle, AFailedPassStillLeavesNoLongStoresBehind) {
  report.SetBeginDateTime(std::time(nullptr) + 3600);
  report.Open();
  EXPECT_EQ(qevtest::KeyOf([&] { report.Print(); }), "QEV0120E");
  report.Close();
  EXPECT_TRUE(LongFiles().empty());

  // Without Close, the destructor removes them.
  {
    DetailReport other;
    other.SetConnection(connection.get());
    other.SetWorkPath(work.path());
    other.SetDetail(true);
    other.Open();
    EXPECT_FALSE(LongFiles().empty());
  }
  EXPECT_TRUE(LongFiles().empty());
}

TEST_F(DetailLifecycle, OpeningAgainRecreatesTheLongStoresEmpty) {
  report.Open();
  report.LongFieldStore().SetCurrentKey(LongDataKey(ToLSN(0xA0), ToLSN(0x10000), true, 0));
  report.LongFieldStore().AppendData("value", 5);
  report.Open();
  report.LongFieldStore().SetCurrentKey(LongDataKey(ToLSN(0xA0), ToLSN(0x10000), true, 0));
  EXPECT_EQ(report.LongFieldStore().GetDataSize(), 0u);
  report.Close();
}

TEST_F(DetailLifecycle, WithoutLongOutputNoLongDirectoryIsMade) {
  report.SetLongOutSize("0");
  report.Open();
  EXPECT_FALSE(report.LongStoresOpen());
  EXPECT_FALSE(DirectoryExists((work / "LONG").c_str()));
  report.Print();
  report.Close();
}

TEST_F(DetailLifecycle, ConstantNamesNeverOpenTheNamesStorage) {
  report.SetNamesStorage((work / "missing").c_str());
  EXPECT_NE(qevtest::KeyOf([&] { report.Open(); }), "");
  report.Close();
  report.SetConstantNames(icu::UnicodeString(u"NG"), icu::UnicodeString(u"TS"), icu::UnicodeString(u"OWN"),
                          icu::UnicodeString(u"TAB"));
  report.Open();
  report.Print();
  report.Close();
}

// The redo script is made when the detailed report starts printing and put
// in place when it ends: a target that cannot be created fails the run
// before the pass, and a pass that fails or is interrupted leaves an
// earlier script as it was, with nothing beside it.
TEST_F(DetailLifecycle, TheScriptIsMadeBeforeThePassAndPutInPlaceOnlyAtItsEnd) {
  const std::string dir = work / "out";
  const std::string sql = dir + "/redo.sql";
  auto setUp = [&](DetailReport& r) {
    r.SetConnection(connection.get());
    r.SetWorkPath(work.path());
    r.SetDetail(true);
    r.SetSQLGen("r");
    r.SetSQLFileName(sql.c_str());
  };
  ASSERT_TRUE(CreateDir(dir, nullptr));
  setUp(report);
  report.Open();
  std::filesystem::remove_all(dir);
  recorder.events.clear();
  EXPECT_EQ(qevtest::KeyOf([&] { report.Print(); }), "QEV0113E");
  EXPECT_TRUE(recorder.events.empty()) << "the report began before its script was made";
  report.Close();
  DB2LRStorage csdetail;
  csdetail.Open((work / "csdetail").c_str(), somReadOnly);
  EXPECT_EQ(csdetail.GetNumRecords(), 0) << "the pass ran";
  csdetail.Close();

  ASSERT_TRUE(CreateDir(dir, nullptr));
  const std::string earlier = "-- the script of an earlier run\n";
  qevtest::WriteFile(sql, earlier);
  {
    DetailReport interrupted;
    setUp(interrupted);
    interrupted.Open();
    g_bExitSignalReceived.store(true);
    interrupted.Print();
    g_bExitSignalReceived.store(false);
    EXPECT_EQ(qevtest::ReadFile(sql), earlier);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"redo.sql"});
    interrupted.Close();
  }
  {
    DetailReport failed;
    setUp(failed);
    failed.SetBeginDateTime(std::time(nullptr) + 3600);
    failed.Open();
    EXPECT_EQ(qevtest::KeyOf([&] { failed.Print(); }), "QEV0120E");
    EXPECT_EQ(qevtest::ReadFile(sql), earlier);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"redo.sql"});
    failed.Close();
  }
  DetailReport whole;
  setUp(whole);
  whole.Open();
  whole.Print();
  EXPECT_NE(qevtest::ReadFile(sql).find("INSERT INTO \"ADM\".\"ORDERS\""), std::string::npos);
  EXPECT_EQ(qevtest::ReadFile(sql).substr(qevtest::ReadFile(sql).size() - 8), "COMMIT;\n");
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"redo.sql"});
  whole.Close();
}

TEST_F(DetailLifecycle, ADatabaseWithoutArchiveLoggingIsRefused) {
  env.Client()->SetDbConfig("SAMPLE", 23, "u16", "0");
  EXPECT_EQ(qevtest::KeyOf([&] { report.Open(); }), "QEV0109E");
  report.Close();
}

}  // namespace
}  // namespace detail
