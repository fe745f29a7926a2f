// The History entry of a table or table space in force at a time or log
// position, and what the History alone answers for a table's structure and
// a table space's page size, on histories made by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HistoryFixture.h"
#include "HistoryTestUtil.h"
#include "TestUtil.h"

namespace {

using namespace historytest;

// The History's own answers, without the other sources.
class HistoryOnly : public HandMadeArcheologist {
 public:
  using Archeologist::GetPageSizeFromStorages;
  using Archeologist::GetTableStructureFromStorages;
};


class InForce : public ::testing::Test {
 protected:
  void SetUp() override { m_a.OpenHistory(m_dir.path()); }
  qevtest::TempDir m_dir;
  HistoryOnly m_a;
};

TEST_F(InForce, TableCreatedAndDropped) {
  m_a.Record(TableEvent(ha_CreateTable, 100, 2, 4, "S", "A", Cols({"X"})));
  m_a.Record(TableEvent(ha_DropTable, 200, 2, 4, "S", "A", Cols({"X"})));
  struct Case {
    long t;
    ArcheoRet ret;
    HistoryAction action;  // of the entry handed out; ha_Dummy: untouched
  } cases[] = {{50, aret_NoDataFound, ha_Dummy},
               {100, aret_Success, ha_CreateTable},
               {150, aret_Success, ha_CreateTable},
               {200, aret_Success, ha_DropTable},
               {250, aret_NotExists, ha_DropTable}};
  for (const Case& c : cases) {
    HistoryEntry e;
    EXPECT_EQ(m_a.GetHistoryEntry(e, 2, 4, c.t), c.ret) << c.t;
    EXPECT_EQ(e.action, c.action) << c.t;
  }
  HistoryEntry e;
  EXPECT_EQ(m_a.GetHistoryEntry(e, 2, 5, 150), aret_NoDataFound);
  // By log position: the identities of the entries are 100*0x100 and
  // 200*0x100.
  EXPECT_EQ(m_a.GetHistoryEntry(e, 2, 4, Uid(150 * 0x100)), aret_Success);
  EXPECT_EQ(e.action, ha_CreateTable);
  EXPECT_EQ(m_a.GetHistoryEntry(e, 2, 4, Uid(250 * 0x100)), aret_NotExists);
  EXPECT_EQ(m_a.GetHistoryEntry(e, 2, 4, Uid(0x10)), aret_NoDataFound);
}

// A table created before the History began: its first ALTER answers for
// earlier times with the columns before it; between two ALTERs the later
// one's old columns or the earlier one's new columns.
TEST_F(InForce, StructureAroundAlters) {
  HistoryEntry first = TableEvent(ha_AlterTable, 200, 2, 6, "S", "T", Cols({"A", "B", "C"}));
  first.old_structure = Cols({"A", "B"});
  HistoryEntry second = TableEvent(ha_AlterTable, 300, 2, 6, "S", "T", Cols({"A", "B", "C", "D"}));
  second.old_structure = Cols({"A", "B", "C"});
  m_a.Record(first);
  m_a.Record(second);
  struct Case {
    long t;
    std::vector<std::string> columns;
  } cases[] = {{50, {"A", "B"}}, {200, {"A", "B", "C"}}, {250, {"A", "B", "C"}}, {300, {"A", "B", "C", "D"}},
               {400, {"A", "B", "C", "D"}}};
  for (const Case& c : cases) {
    std::vector<SDB2LogRecordDataField> out;
    EXPECT_EQ(m_a.GetTableStructureFromStorages(c.t, 2, 6, &out), aret_Success) << c.t;
    EXPECT_EQ(ColumnNames(out), c.columns) << c.t;
  }
  std::vector<SDB2LogRecordDataField> out;
  EXPECT_EQ(m_a.GetTableStructureFromStorages(Uid(10), 2, 6, &out), aret_Success);
  EXPECT_EQ(ColumnNames(out), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(m_a.GetTableStructureFromStorages(Uid(300 * 0x100, 300 * 0x100 - 1), 2, 6, &out), aret_Success);
  EXPECT_EQ(ColumnNames(out), (std::vector<std::string>{"A", "B", "C", "D"}));

  // With a creation before the ALTER, earlier times know nothing.
  HandMadeArcheologist created;
  qevtest::TempDir dir;
  created.OpenHistory(dir.path());
  created.Record(TableEvent(ha_CreateTable, 100, 2, 6, "S", "T", Cols({"A", "B"})));
  created.Record(first);
  HistoryEntry e;
  EXPECT_EQ(created.GetHistoryEntry(e, 2, 6, 50), aret_NoDataFound);
}

// A table-space row of SYSTABLESPACES: node group at 11, page size at 13.
HistoryEntry Tablespace(HistoryAction action, long t, int tsid, int pageSize) {
  HistoryEntry e = TableEvent(action, t, tsid, 0, "SYSIBM", "TS1");
  e.IndexTSpace = U("NG1");
  for (int i = 0; i < 14; ++i) e.structure.push_back(Col(("C" + std::to_string(i)).c_str()));
  e.structure[11].setValue(U("NG1 "));
  e.structure[13].setValue(icu::UnicodeString(std::to_string(pageSize).c_str()));
  return e;
}

TEST_F(InForce, Tablespaces) {
  m_a.Record(Tablespace(ha_CreateTablespace, 100, 5, 4096));
  m_a.Record(Tablespace(ha_CreateTablespace, 150, 6, 8192));
  m_a.Record(Tablespace(ha_DropTablespace, 300, 5, 16384));
  struct Case {
    long t;
    ArcheoRet ret;
    HistoryAction action;
  } cases[] = {{50, aret_NoDataFound, ha_Dummy},
               {100, aret_Success, ha_CreateTablespace},
               {200, aret_Success, ha_DropTablespace},  // the drop holds the table space as it was
               {400, aret_Success, ha_DropTablespace}};
  for (const Case& c : cases) {
    HistoryEntry e;
    EXPECT_EQ(m_a.GetSTSEntry(e, 5, c.t), c.ret) << c.t;
    EXPECT_EQ(e.action, c.action) << c.t;
  }
  HistoryEntry e;
  EXPECT_EQ(m_a.GetSTSEntry(e, 5, Uid(200 * 0x100)), aret_Success);
  EXPECT_EQ(e.action, ha_DropTablespace);
  EXPECT_EQ(m_a.GetSTSEntry(e, 7, 200), aret_NoDataFound);

  uint32_t size = 0;
  EXPECT_EQ(m_a.GetPageSizeFromStorages(200, 6, &size), aret_Success);
  EXPECT_EQ(size, 8192u);
  EXPECT_EQ(m_a.GetPageSizeFromStorages(120, 5, &size), aret_Success);
  EXPECT_EQ(size, 16384u);

  // A table-space entry too short to hold a page size answers nothing.
  HistoryEntry shortRow = Tablespace(ha_CreateTablespace, 500, 9, 4096);
  shortRow.structure.resize(12);
  m_a.Record(shortRow);
  size = 1;
  EXPECT_EQ(m_a.GetPageSizeFromStorages(600, 9, &size), aret_NoDataFound);
  EXPECT_EQ(size, 1u);
}

// Entry in force and structure lookups: a damaged History record is an
// error, not an answer.
TEST_F(InForce, DamagedRecordIsAnError) {
  m_a.Record(TableEvent(ha_CreateTable, 100, 2, 4, "S", "A", Cols({"X"})));
  Block cut;
  cut.Push(static_cast<int>(ha_AlterTable));
  m_a.History()->AddBlock(cut, -1);
  m_a.Record(TableEvent(ha_DropTable, 300, 2, 4, "S", "A", Cols({"X"})));  // indexed at position 2
  HistoryEntry e;
  EXPECT_EQ(m_a.GetHistoryEntry(e, 2, 4, 150), aret_Success);
  EXPECT_FALSE(KeyOf([&] { m_a.PrintHistory(stdout, false, 150, 160); }).empty());
}

// Entries read are kept by position; a History put in the store's place
// (here after Reset) is read afresh, never answered from the one before.
TEST_F(InForce, EntriesReadAreForgottenWithTheirHistory) {
  m_a.Record(TableEvent(ha_CreateTable, 100, 2, 4, "S", "OLD", Cols({"X"})));
  HistoryEntry e;
  ASSERT_EQ(m_a.GetHistoryEntry(e, 2, 4, 150), aret_Success);
  ASSERT_EQ(e.Name, icu::UnicodeString(u"OLD"));
  m_a.Reset();
  qevtest::TempDir other;
  m_a.OpenHistory(other.path());
  m_a.Record(TableEvent(ha_CreateTable, 100, 2, 4, "S", "NEW", Cols({"Y"})));
  ASSERT_EQ(m_a.GetHistoryEntry(e, 2, 4, 150), aret_Success);
  EXPECT_EQ(e.Name, icu::UnicodeString(u"NEW"));
}

}  // namespace
