// Lookups by table and time on the sample database: the order of the four
// sources (History, backups, alive-tables snapshot, live catalog), table
// space 0, amnesic mode, and a table dropped whose identifiers a later
// table reused.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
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

// The span a History structure answer tells holds exactly moments with the
// same answer: every moment of a sweep across creations, ALTERs (one before
// the table's first entry) and a drop, by time and by log position, is
// asked directly, and each answer's span is checked against all of them.
TEST_F(Lookups, HistoryStructureSpansHoldTheSameAnswer) {
  HistoryEntry alter1 = TableEvent(ha_AlterTable, m_k + 200, 2, 7, "DB2INST1", "T", Cols({"A", "B"}));
  alter1.old_structure = Cols({"A"});
  HistoryEntry early = TableEvent(ha_AlterTable, m_k + 200, 2, 8, "DB2INST1", "E", Cols({"X", "Y"}));
  early.old_structure = Cols({"X"});
  m_a->Record(TableEvent(ha_CreateTable, m_k + 100, 2, 7, "DB2INST1", "T", Cols({"A"})));
  m_a->Record(alter1);
  m_a->Record(early);
  m_a->Record(TableEvent(ha_DropTable, m_k + 400, 2, 7, "DB2INST1", "T", Cols({"A", "B"})));
  std::vector<long> times;
  std::vector<SUniqueID> ids;
  for (long dt = 0; dt <= 500; dt += 25) {
    times.push_back(m_k + dt);
    for (uint64_t step : {0, 1, 0x80})
      ids.push_back(Uid(static_cast<uint64_t>(m_k + dt) * 0x100 + step));
  }
  for (int fid : {7, 8}) {
    std::vector<uint64_t> timeKeys, idKeys;
    for (long t : times) {
      uint64_t key = 0;
      m_a->GetHistoryTableStructure(t, 2, fid, key);
      timeKeys.push_back(key);
    }
    for (const SUniqueID& u : ids) {
      uint64_t key = 0;
      m_a->GetHistoryTableStructure(2, fid, u, key);
      idKeys.push_back(key);
    }
    int heldByTime = 0, heldById = 0;
    for (size_t i = 0; i < times.size(); ++i) {
      uint64_t key = 0;
      Archeologist::HistorySpan<long> span;
      const auto* columns = m_a->GetHistoryTableStructure(times[i], 2, fid, key, span);
      EXPECT_EQ(key, timeKeys[i]) << "fid " << fid << " time " << times[i] - m_k;
      if (columns == nullptr) {
        EXPECT_FALSE(span.Holds(times[i]));
      }
      for (size_t j = 0; j < times.size(); ++j) {
        if (!span.Holds(times[j])) continue;
        ++heldByTime;
        EXPECT_EQ(timeKeys[j], key) << "fid " << fid << ": span of " << times[i] - m_k << " holds "
                                    << times[j] - m_k;
      }
    }
    for (size_t i = 0; i < ids.size(); ++i) {
      uint64_t key = 0;
      Archeologist::HistorySpan<SUniqueID> span;
      const auto* columns = m_a->GetHistoryTableStructure(2, fid, ids[i], key, span);
      EXPECT_EQ(key, idKeys[i]) << "fid " << fid << " position " << i;
      if (columns == nullptr) {
        EXPECT_FALSE(span.Holds(ids[i]));
      }
      for (size_t j = 0; j < ids.size(); ++j) {
        if (!span.Holds(ids[j])) continue;
        ++heldById;
        EXPECT_EQ(idKeys[j], key) << "fid " << fid << ": span of position " << i << " holds position " << j;
      }
    }
    // The spans do hold other moments between the entries.
    EXPECT_GT(heldByTime, static_cast<int>(times.size())) << "fid " << fid;
    EXPECT_GT(heldById, static_cast<int>(ids.size())) << "fid " << fid;
  }
}

// Which source answers, in the order History, backups, snapshot, live
// catalog; the History is never asked for table space 0.
// The History's structures without a copy, by moment and by log position:
// the columns GetCorrectTableStructure gives where the History answers,
// none where it does not; the key stays while the entry in force and its
// structure stay, and changes at every ALTER. A table whose History begins
// with an ALTER has the columns before it until then.
TEST_F(Lookups, HistoryStructuresByTheirEntry) {
  HistoryEntry alter1 = TableEvent(ha_AlterTable, m_k + 200, 2, 7, "DB2INST1", "T", Cols({"A", "B"}));
  alter1.old_structure = Cols({"A"});
  HistoryEntry alter2 = TableEvent(ha_AlterTable, m_k + 300, 2, 7, "DB2INST1", "T", Cols({"A", "B", "C"}));
  alter2.old_structure = Cols({"A", "B"});
  HistoryEntry early = TableEvent(ha_AlterTable, m_k + 200, 2, 8, "DB2INST1", "E", Cols({"X", "Y"}));
  early.old_structure = Cols({"X"});
  m_a->Record(TableEvent(ha_CreateTable, m_k + 100, 2, 7, "DB2INST1", "T", Cols({"A"})));
  m_a->Record(alter1);
  m_a->Record(early);
  m_a->Record(alter2);
  m_a->Record(TableEvent(ha_DropTable, m_k + 400, 2, 7, "DB2INST1", "T", Cols({"A", "B", "C"})));
  // Moments at an entry's own time are asked by time only: a log position
  // of that second lies before the entry's own.
  struct Case {
    int fid;
    long dt;
    std::vector<std::string> columns;  // empty: the History does not answer
    int interval;                      // equal for the moments of one key
    bool timeOnly;
  } cases[] = {
      {7, 50, {}, 0, false},          {7, 100, {"A"}, 1, true},          {7, 150, {"A"}, 1, false},
      {7, 199, {"A"}, 1, false},      {7, 200, {"A", "B"}, 2, true},     {7, 250, {"A", "B"}, 2, false},
      {7, 299, {"A", "B"}, 2, false}, {7, 300, {"A", "B", "C"}, 3, true}, {7, 350, {"A", "B", "C"}, 3, false},
      {7, 400, {"A", "B", "C"}, 4, true}, {7, 450, {}, 0, false},       {8, 150, {"X"}, 5, false},
      {8, 199, {"X"}, 5, false},      {8, 250, {"X", "Y"}, 6, false},    {8, 1000, {"X", "Y"}, 6, false},
  };
  std::map<int, uint64_t> keys;
  std::set<uint64_t> seen;
  for (const Case& c : cases) {
    for (bool byPosition : {false, true}) {
      if (byPosition && c.timeOnly) continue;
      const long t = m_k + c.dt;
      const SUniqueID u = Uid(static_cast<uint64_t>(t) * 0x100);
      uint64_t key = 99;
      const std::vector<SDB2LogRecordDataField>* shared =
          byPosition ? m_a->GetHistoryTableStructure(2, c.fid, u, key) : m_a->GetHistoryTableStructure(t, 2, c.fid, key);
      std::vector<SDB2LogRecordDataField> columns;
      const ArcheoRet ret = byPosition ? m_a->GetCorrectTableStructure(2, c.fid, u, &columns)
                                       : m_a->GetCorrectTableStructure(t, 2, c.fid, &columns);
      const std::string at = "fid " + std::to_string(c.fid) + " k+" + std::to_string(c.dt) +
                             (byPosition ? " by position" : " by time");
      if (c.columns.empty()) {
        EXPECT_EQ(shared, nullptr) << at;
        EXPECT_EQ(key, 0u) << at;
        continue;
      }
      ASSERT_NE(shared, nullptr) << at;
      EXPECT_EQ(ret, aret_Success) << at;
      EXPECT_EQ(ColumnNames(*shared), c.columns) << at;
      EXPECT_EQ(ColumnNames(columns), c.columns) << at;
      EXPECT_NE(key, 0u) << at;
      const auto known = keys.find(c.interval);
      if (known == keys.end()) {
        EXPECT_TRUE(seen.insert(key).second) << at << ": the key of another structure";
        keys[c.interval] = key;
      } else {
        EXPECT_EQ(key, known->second) << at;
      }
    }
  }
  // No answer in amnesic mode or for table space 0, whatever the History.
  uint64_t key = 99;
  m_a->SetAmnesic(true);
  EXPECT_EQ(m_a->GetHistoryTableStructure(m_k + 150, 2, 7, key), nullptr);
  EXPECT_EQ(key, 0u);
  m_a->SetAmnesic(false);
  EXPECT_EQ(m_a->GetHistoryTableStructure(m_k + 150, 0, 7, key), nullptr);
}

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
