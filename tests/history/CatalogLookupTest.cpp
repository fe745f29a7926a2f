// Lookups by table and time on the sample database: the order of the four
// sources (History, backups, alive-tables snapshot, live catalog), table
// space 0, amnesic mode, and a table dropped whose identifiers a later
// table reused.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HistoryFixture.h"
#include "HistoryTestUtil.h"
#include "SampleEnv.h"
#include "StandinCatalog.h"
#include "TestUtil.h"
#include "foundation/TimeStamps.h"
#include "history/CatalogQueries.h"

namespace {

using namespace historytest;

// The sample's user tables were created at this time.
const char kUserTime[] = "2004-03-02 09:30:00.000000";

struct Answer {
  ArcheoRet ret;
  std::string text;
  bool operator==(const Answer& o) const { return ret == o.ret && text == o.text; }
};

std::ostream& operator<<(std::ostream& os, const Answer& a) { return os << ToString(a.ret) << " '" << a.text << "'"; }


class Lookups : public SampleDatabaseTest {
 protected:
  void SetUp() override {
    SampleDatabaseTest::SetUp();
    m_k = CatalogTimestamp(kUserTime);
    m_a = std::make_unique<HandMadeArcheologist>(*m_connection, m_dir.path());
    m_a->OpenHistory(m_dir.path());
  }
  void TearDown() override {
    m_a.reset();
    SampleDatabaseTest::TearDown();
  }

  // A user table in the live catalog created at time t.
  void AddLiveTable(const char* name, int tid, int fid, long t, std::vector<const char*> columns) {
    testkit::CatalogTable table{"DB2INST1", name, "T", tid, fid, "USERSPACE1", "USERSPACE1", "USERSPACE1"};
    table.ctime = tstamp2str(t, 5);
    for (const char* c : columns) {
      testkit::CatalogColumn col;
      col.name = c;
      table.columns.push_back(col);
    }
    testkit::StandinCatalog(m_env.Layout().sample.CatalogFile()).AddTable(table);
  }

  // Owner and name as "owner.name"; outputs start as "-".
  Answer Name(long t, int tid, int fid) {
    icu::UnicodeString owner("-"), name("-");
    const ArcheoRet ret = m_a->GetCorrectTableName(t, tid, fid, &owner, &name);
    return {ret, Utf8(owner) + "." + Utf8(name)};
  }
  Answer Name(const SUniqueID& u, int tid, int fid) {
    icu::UnicodeString owner("-"), name("-");
    const ArcheoRet ret = m_a->GetCorrectTableName(u, tid, fid, &owner, &name);
    return {ret, Utf8(owner) + "." + Utf8(name)};
  }
  // Node group and the three table spaces joined by '/'; outputs start
  // empty, as the callers pass them.
  Answer NGTS(long t, int tid, int fid) {
    icu::UnicodeString ng, ts, its, lts;
    const ArcheoRet ret = m_a->GetCorrectNGTS(t, tid, fid, &ng, &ts, &its, &lts);
    return {ret, Utf8(ng) + "/" + Utf8(ts) + "/" + Utf8(its) + "/" + Utf8(lts)};
  }
  Answer PageSize(long t, int tid) {
    uint32_t size = 1;
    const ArcheoRet ret = m_a->GetCorrectPageSize(t, tid, &size);
    return {ret, std::to_string(size)};
  }

  long m_k = 0;
  qevtest::TempDir m_dir;
  std::unique_ptr<HandMadeArcheologist> m_a;
};

// The table dropped at k+200 and the later table that reused its
// identifiers, created at k+300: before the drop the old table, after the
// new one's creation the new table, in between "does not exist" with the
// old names; never the new table for a time before it existed.
TEST_F(Lookups, DroppedTableWhoseIdentifiersWereReused) {
  m_a->Record(TableEvent(ha_CreateTable, m_k + 100, 2, 7, "DB2INST1", "OLD_T", Cols({"A"})));
  m_a->Record(TableEvent(ha_DropTable, m_k + 200, 2, 7, "DB2INST1", "OLD_T", Cols({"A"})));
  AddLiveTable("NEW_T", 2, 7, m_k + 300, {"X", "Y"});
  m_a->TakeSnapshot();
  struct Case {
    long dt;
    Answer name;
    std::vector<std::string> columns;
  } cases[] = {
      {50, {aret_NoDataFound, "-.-"}, {"stale"}},
      {100, {aret_Success, "DB2INST1.OLD_T"}, {"A"}},
      {200, {aret_Success, "DB2INST1.OLD_T"}, {"A"}},
      {250, {aret_NotExists, "DB2INST1.OLD_T"}, {"A"}},
      {299, {aret_NotExists, "DB2INST1.OLD_T"}, {"A"}},
      {300, {aret_Success, "DB2INST1.NEW_T"}, {"X", "Y"}},
      {1000, {aret_Success, "DB2INST1.NEW_T"}, {"X", "Y"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Name(m_k + c.dt, 2, 7), c.name) << "k+" << c.dt;
    std::vector<SDB2LogRecordDataField> columns = {Col("stale")};
    EXPECT_EQ(m_a->GetCorrectTableStructure(m_k + c.dt, 2, 7, &columns), c.name.ret) << "k+" << c.dt;
    EXPECT_EQ(ColumnNames(columns), c.columns) << "k+" << c.dt;
  }
  // By log position: after the drop the old table does not exist; the live
  // table of the same identifiers was created after the drop and is
  // another table.
  const SUniqueID afterDrop = Uid((m_k + 250) * 0x100);
  EXPECT_EQ(Name(afterDrop, 2, 7), (Answer{aret_NotExists, "DB2INST1.OLD_T"}));
  std::vector<SDB2LogRecordDataField> columns;
  EXPECT_EQ(m_a->GetCorrectTableStructure(2, 7, afterDrop, &columns), aret_NotExists);
  EXPECT_EQ(ColumnNames(columns), std::vector<std::string>{"A"});
  EXPECT_EQ(Name(Uid((m_k + 150) * 0x100), 2, 7), (Answer{aret_Success, "DB2INST1.OLD_T"}));
  // Without History the position is open-ended: the live table answers.
  EXPECT_EQ(Name(Uid(0x10), 2, 7), (Answer{aret_Success, "DB2INST1.NEW_T"}));

  // The live catalog is held to the same rule when the snapshot does not
  // know the table.
  AddLiveTable("LATE_T", 2, 8, m_k + 300, {"Z"});
  EXPECT_EQ(Name(m_k + 250, 2, 8), (Answer{aret_NoDataFound, "-.-"}));
  EXPECT_EQ(Name(m_k + 300, 2, 8), (Answer{aret_Success, "DB2INST1.LATE_T"}));
}

// Which source answers, in the order History, backups, snapshot, live
// catalog; the History is never asked for table space 0.
TEST_F(Lookups, OrderOfTheSources) {
  m_a->Record(TableEvent(ha_CreateTable, m_k + 10, 0, 2, "FAKE", "CATALOG", Cols({"A"})));
  m_a->Record(TableEvent(ha_CreateTable, m_k + 10, 2, 20, "DB2INST1", "HIST_ONLY", Cols({"H"})));
  m_a->Record(TableEvent(ha_CreateTable, m_k + 10, 2, 5, "DB2INST1", "RENAMED", Cols({"R"})));
  AddLiveTable("MixedCase", 2, 31, m_k, {"M"});
  m_a->TakeSnapshot();
  AddLiveTable("LATE", 2, 30, m_k + 500, {"L1", "L2"});  // after the snapshot: only the catalog knows it
  const long t = m_k + 1000;
  struct Case {
    const char* what;
    int tid, fid;
    Answer answer;
    Answer amnesic;
  } cases[] = {
      {"table space 0", 0, 2, {aret_Success, "SYSIBM.SYSTABLES"}, {aret_Success, "SYSIBM.SYSTABLES"}},
      {"History only", 2, 20, {aret_Success, "DB2INST1.HIST_ONLY"}, {aret_NoDataFound, "-.-"}},
      {"History before snapshot", 2, 5, {aret_Success, "DB2INST1.RENAMED"}, {aret_Success, "DB2INST1.EMPLOYEE"}},
      {"snapshot", 2, 6, {aret_Success, "DB2INST1.STAFF"}, {aret_Success, "DB2INST1.STAFF"}},
      {"live catalog", 2, 30, {aret_Success, "DB2INST1.LATE"}, {aret_Success, "DB2INST1.LATE"}},
      {"mixed case", 2, 31, {aret_Success, "DB2INST1.\"MixedCase\""}, {aret_Success, "DB2INST1.MixedCase"}},
      {"nowhere", 9, 9, {aret_NoDataFound, "-.-"}, {aret_NoDataFound, "-.-"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Name(t, c.tid, c.fid), c.answer) << c.what;
  std::vector<SDB2LogRecordDataField> columns;
  EXPECT_EQ(m_a->GetCorrectTableStructure(t, 2, 30, &columns), aret_Success);
  EXPECT_EQ(ColumnNames(columns), (std::vector<std::string>{"L1", "L2"}));
  EXPECT_EQ(m_a->GetCorrectTableStructure(t, 2, 5, &columns), aret_Success);
  EXPECT_EQ(ColumnNames(columns), std::vector<std::string>{"R"});
  EXPECT_EQ(m_a->GetCorrectTableStructure(t, 0, 2, &columns), aret_Success);
  EXPECT_EQ(ColumnNames(columns)[0], "NAME");

  m_a->SetAmnesic(true);
  for (const Case& c : cases) EXPECT_EQ(Name(t, c.tid, c.fid), c.amnesic) << c.what << " (amnesic)";
  EXPECT_EQ(m_a->GetCorrectTableStructure(t, 2, 5, &columns), aret_Success);
  EXPECT_EQ(ColumnNames(columns).size(), 6u);  // EMPLOYEE's
}

TEST_F(Lookups, TablespacesAndPageSizes) {
  // Table space 5 is known to the History only: its SYSTABLESPACES row.
  HistoryEntry space = TableEvent(ha_CreateTablespace, m_k + 10, 5, 0, "SYSIBM", "TS5");
  space.IndexTSpace = U("NG5");
  for (int i = 0; i < 14; ++i) space.structure.push_back(Col(("C" + std::to_string(i)).c_str()));
  space.structure[11].setValue(U("NG5"));
  space.structure[13].setValue(U("8192"));
  m_a->Record(space);
  m_a->TakeSnapshot();
  AddLiveTable("LATE", 2, 30, m_k + 500, {"L"});
  const long t = m_k + 1000;

  // The History answers node group and data table space only.
  EXPECT_EQ(NGTS(t, 5, 4), (Answer{aret_Success, "NG5/TS5//"}));
  EXPECT_EQ(NGTS(t, 2, 5), (Answer{aret_Success, "IBMDEFAULTGROUP/USERSPACE1/USERSPACE1/USERSPACE1"}));
  EXPECT_EQ(NGTS(t, 2, 30), (Answer{aret_Success, "IBMDEFAULTGROUP/USERSPACE1//"}));
  EXPECT_EQ(NGTS(t, 9, 9), (Answer{aret_NoDataFound, "///"}));
  icu::UnicodeString ng, ts;
  EXPECT_EQ(m_a->GetCorrectNGTS(Uid((m_k + 20) * 0x100), 5, 4, &ng, &ts, nullptr, nullptr), aret_Success);
  EXPECT_EQ(Utf8(ng) + "/" + Utf8(ts), "NG5/TS5");

  EXPECT_EQ(PageSize(t, 5), (Answer{aret_Success, "8192"}));
  EXPECT_EQ(PageSize(t, 2), (Answer{aret_Success, "4096"}));
  EXPECT_EQ(PageSize(t, 9), (Answer{aret_NoDataFound, "1"}));
  m_a->SetAmnesic(true);
  EXPECT_EQ(PageSize(t, 5), (Answer{aret_NoDataFound, "1"}));
  EXPECT_EQ(PageSize(t, 3), (Answer{aret_Success, "4096"}));
  EXPECT_EQ(NGTS(t, 2, 30), (Answer{aret_Success, "IBMDEFAULTGROUP/USERSPACE1//"}));
}

TEST_F(Lookups, InformationAboutTable) {
  m_a->TakeSnapshot();
  const long t = m_k + 1000;
  icu::UnicodeString owner, name, ng, ts, its, lts;
  std::vector<SDB2LogRecordDataField> columns;
  EXPECT_EQ(m_a->GetInformationAboutTable(t, 3, 33, &owner, &name, &ng, &ts, &its, &lts, &columns), aret_Success);
  EXPECT_EQ(Utf8(owner) + "." + Utf8(name) + " " + Utf8(ng) + "/" + Utf8(ts) + "/" + Utf8(its) + "/" + Utf8(lts),
            "DB2INST1.ORDERLOG IBMDEFAULTGROUP/DMSSPACE1/DMSSPACE1/DMSSPACE1");
  EXPECT_EQ(ColumnNames(columns), (std::vector<std::string>{"LOGID", "CODE", "TEXT"}));

  // The first failure answers at once; the later outputs stay untouched.
  ng = "keep";
  columns.clear();
  EXPECT_EQ(m_a->GetInformationAboutTable(t, 9, 9, &owner, &name, &ng, &ts, &its, &lts, &columns), aret_NoDataFound);
  EXPECT_EQ(Utf8(ng), "keep");
  EXPECT_TRUE(columns.empty());
  // Groups whose outputs are not all given are not asked.
  EXPECT_EQ(m_a->GetInformationAboutTable(t, 9, 9, &owner, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            aret_Success);
}

TEST_F(Lookups, LiveCatalogNeedsConnection) {
  HandMadeArcheologist unconnected;
  unconnected.SetAmnesic(true);
  icu::UnicodeString owner, name;
  EXPECT_EQ(KeyOf([&] { unconnected.GetCorrectTableName(m_k, 2, 5, &owner, &name); }), "QEV0158E");
}

}  // namespace
