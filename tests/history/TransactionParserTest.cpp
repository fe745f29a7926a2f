// The catalog-transaction parser over DDL written as DB2 logs it: which
// history entries each catalog transaction gives, the walk's callback, the
// parser's own catalog structures and damaged catalog records.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "LogRecordBuilder.h"
#include "ParserFixture.h"
#include "StandinState.h"
#include "SystemCatalog.h"
#include "history/AutomateState.h"
#include "history/MetaInformer.h"
#include "history/SysRecEnum.h"
#include "history/SysTables.h"
#include "logs/XAction.h"
#include "reports/DB2DetLogReport.h"

namespace historytest {
namespace {

using testkit::CatalogIndex;
using testkit::CatalogLogWriter;
using testkit::CatalogTablespace;
using testkit::DropOrder;

// The second field of a key column shows in the expected texts: with UQ_T1 in force T1 reads
// ID{PK_T1},CODE{UQ_T1},NOTE, so CODE, given with 'D', bears the key's mark and NOTE, given with
// 'I', does not.
const CatalogIndex kPrimary{"DB2INST1", "PK_T1", "DB2INST1", "T1", 'P', {{"ID", 'A'}}};
const CatalogIndex kUnique{"DB2INST1", "UQ_T1", "DB2INST1", "T1", 'U', {{"CODE", 'D'}, {"NOTE", 'I'}}};

// The expected texts below depend on these values: 3 and 20 are the identifiers shown as [3/20],
// and the columns come out in this order as ID,CODE,NOTE. Changing the table here means changing
// those texts too.
testkit::CatalogTable T1() {
  return Table("T1", 3, 20, {CatColumn("ID"), CatColumn("CODE"), CatColumn("NOTE", "VARCHAR", 20)});
}

// One row of the parser's table of cases. A case starts from an empty History, so whatever it
// needs to exist beforehand has to be created, or assumed, by its own earlier transactions.
struct ParseCase {
  const char* name;
  // Statements committed before the transaction under test (each vector
  // element one transaction), and the transaction under test.
  std::vector<std::function<void(CatalogLogWriter&)>> before;
  // Writes the statements only; the test ends the transaction itself, by rollback or commit, so a
  // case must not commit here.
  std::function<void(CatalogLogWriter&)> statements;
  bool rollback;
  // The whole History in order, including what the earlier transactions gave, not just the entries
  // of the transaction under test. In the texts "-" stands for a column number without a known
  // column, "was" introduces the columns before the change, and [-1/-1] marks a table whose
  // identifiers the parser could not find, as when columns are added to a table the History never
  // saw.
  std::vector<std::string> entries;  // the History afterwards
};

// Runs the cases through the walk's callback, so splitting, parsing and memorizing are tested
// together. The comparison covers the text and order of the entries but not their times, which the
// fixture's own tests check.
TEST_F(ParserTest, EachCatalogTransactionGivesItsHistoryEntries) {
  auto createT1 = [](CatalogLogWriter& w) { w.CreateTable(T1()); };
  const std::vector<ParseCase> cases = {
      {"create table", {}, createT1, false, {"ha_CreateTable DB2INST1.T1 [3/20] ID,CODE,NOTE"}},
      {"create table with gaps in the column numbers",
       {},
       [](CatalogLogWriter& w) {
         // The last argument is the column number. A takes 0 and C takes 2, so number 1 has no
         // column and the entry must keep a hole there, "A,-,C", instead of moving C up.
         w.CreateTable(Table("T2", 3, 21, {CatColumn("A", "INTEGER", 4, 0), CatColumn("C", "INTEGER", 4, 2)}));
       },
       false,
       {"ha_CreateTable DB2INST1.T2 [3/21] A,-,C"}},
      {"create table with a primary key and a unique constraint",
       {},
       [](CatalogLogWriter& w) {
         // One transaction gives three entries. The table is recorded first without keys, then one
         // entry per key, and the second key's "was" part already carries the first:
         // ID{PK_T1},CODE,NOTE. The entries thus form a chain in which each before-image is the
         // state the previous entry left.
         w.CreateTable(T1(), {kPrimary, kUnique});
       },
       false,
       {"ha_CreateTable DB2INST1.T1 [3/20] ID,CODE,NOTE",
        "ha_AddConstraint DB2INST1.T1 [3/20] ID{PK_T1},CODE,NOTE was ID,CODE,NOTE key PK_T1",
        "ha_AddConstraint DB2INST1.T1 [3/20] ID{PK_T1},CODE{UQ_T1},NOTE was ID{PK_T1},CODE,NOTE key UQ_T1"}},
      {"add columns to a table the History holds",
       {createT1},
       [](CatalogLogWriter& w) {
         // Two columns added in the same transaction make one ha_AlterTable entry, not two; its
         // "was" part is the table as it stood before both.
         w.AddColumns("DB2INST1", "T1", {CatColumn("X"), CatColumn("Y")});
       },
       false,
       {"ha_CreateTable DB2INST1.T1 [3/20] ID,CODE,NOTE",
        "ha_AlterTable DB2INST1.T1 [3/20] ID,CODE,NOTE,X,Y was ID,CODE,NOTE"}},
      {"add columns to a table the History never saw",
       {[](CatalogLogWriter& w) { w.Assume(T1()); }},
       [](CatalogLogWriter& w) { w.AddColumns("DB2INST1", "T1", {CatColumn("X")}); },
       false,
       {"ha_AlterTable DB2INST1.T1 [-1/-1] -,-,-,X"}},
      {"drop table, columns first",
       {createT1},
       [](CatalogLogWriter& w) { w.DropTable("DB2INST1", "T1", DropOrder::kColumnsFirst); },
       false,
       {"ha_CreateTable DB2INST1.T1 [3/20] ID,CODE,NOTE", "ha_DropTable DB2INST1.T1 [3/20] ID,CODE,NOTE"}},
      {"drop table, table row first",
       {createT1},
       [](CatalogLogWriter& w) { w.DropTable("DB2INST1", "T1", DropOrder::kTableFirst); },
       false,
       {"ha_CreateTable DB2INST1.T1 [3/20] ID,CODE,NOTE", "ha_DropTable DB2INST1.T1 [3/20] ID,CODE,NOTE"}},
      {"drop table with its keys, columns first",
       {[](CatalogLogWriter& w) { w.CreateTable(T1(), {kPrimary}); }},
       [](CatalogLogWriter& w) { w.DropTable("DB2INST1", "T1", DropOrder::kColumnsFirst); },
       false,
       {"ha_CreateTable DB2INST1.T1 [3/20] ID,CODE,NOTE",
        "ha_AddConstraint DB2INST1.T1 [3/20] ID{PK_T1},CODE,NOTE was ID,CODE,NOTE key PK_T1",
        "ha_DropConstraint DB2INST1.T1 [3/20] ID,CODE,NOTE was ID{PK_T1},CODE,NOTE key PK_T1",
        "ha_DropTable DB2INST1.T1 [3/20] ID,CODE,NOTE"}},
      {"drop table with its keys, table row first",
       {[](CatalogLogWriter& w) { w.CreateTable(T1(), {kPrimary}); }},
       [](CatalogLogWriter& w) { w.DropTable("DB2INST1", "T1", DropOrder::kTableFirst); },
       false,
       {"ha_CreateTable DB2INST1.T1 [3/20] ID,CODE,NOTE",
        "ha_AddConstraint DB2INST1.T1 [3/20] ID{PK_T1},CODE,NOTE was ID,CODE,NOTE key PK_T1",
        "ha_DropConstraint DB2INST1.T1 [3/20] ID,CODE,NOTE was ID{PK_T1},CODE,NOTE key PK_T1",
        "ha_DropTable DB2INST1.T1 [3/20] ID,CODE,NOTE"}},
      {"drop of a table the History never saw",
       {[](CatalogLogWriter& w) { w.Assume(T1()); }},
       [](CatalogLogWriter& w) { w.DropTable("DB2INST1", "T1"); },
       false,
       {"ha_DropTable DB2INST1.T1 [3/20] ID,CODE,NOTE"}},
      {"create and drop table space",
       {},
       [](CatalogLogWriter& w) {
         // Creation and drop share a transaction, so the drop has to find its values in what that
         // same transaction created. A table space has no table identifier and shows as [7/0].
         CatalogTablespace ts;
         ts.name = "NEWSPACE";
         ts.id = 7;
         ts.ngname = "IBMCATGROUP";
         ts.definer = "DB2INST1";
         w.CreateTablespace(ts);
         w.DropTablespace("NEWSPACE");
       },
       false,
       {"ha_CreateTablespace DB2INST1.NEWSPACE [7/0] group IBMCATGROUP, 15 values",
        "ha_DropTablespace DB2INST1.NEWSPACE [7/0] group IBMCATGROUP, 15 values"}},
      {"reorganisation of a table the History holds",
       {createT1},
       [](CatalogLogWriter& w) { w.Reorg(3, 20); },
       false,
       {"ha_CreateTable DB2INST1.T1 [3/20] ID,CODE,NOTE", "ha_ReorgTable DB2INST1.T1 [3/20] ID,CODE,NOTE"}},
      {"reorganisation of a table without History", {}, [](CatalogLogWriter& w) { w.Reorg(3, 99); }, false, {}},
      {"rolled-back DDL", {}, createT1, true, {}},
      {"two tables created and dropped in one transaction",
       {},
       [](CatalogLogWriter& w) {
         // Both tables are open in the parser at once. The entries must follow the order of the
         // statements, with the two drops after the two creations, and must not mix the columns of
         // T1 and T2.
         w.CreateTable(T1());
         w.CreateTable(Table("T2", 3, 21, {CatColumn("A")}));
         w.DropTable("DB2INST1", "T1");
         w.DropTable("DB2INST1", "T2");
       },
       false,
       {"ha_CreateTable DB2INST1.T1 [3/20] ID,CODE,NOTE", "ha_CreateTable DB2INST1.T2 [3/21] A",
        "ha_DropTable DB2INST1.T1 [3/20] ID,CODE,NOTE", "ha_DropTable DB2INST1.T2 [3/21] A"}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    // Commit times rise by 100 from here: a case with one earlier transaction commits that at 1100
    // and its own at 1200. A rollback takes no time and leaves t as it is.
    uint32_t t = 1000;
    for (const auto& statements : c.before) {
      statements(m_w);
      Commit(t += 100);
    }
    c.statements(m_w);
    // The flag tells that a transaction was handed to the parser, not that it gave entries: the
    // reorganisation of a table without History is committed, yields nothing and still has to
    // return true. Only the rolled-back case returns false.
    const bool flag = c.rollback ? m_walk->Feed(m_w.Rollback()) : Commit(t += 100);
    EXPECT_EQ(flag, !c.rollback);
    EXPECT_EQ(History(), c.entries);
    EXPECT_EQ(m_walk->Store().GetNumRecords(), 0) << "the store is emptied after each transaction";
  }
}

// The records of a committed transaction in a store of their own, each with
// the commit time, as the walk's splitter collects them.
void StoreOf(const std::vector<testkit::CatalogLogRecord>& records, uint32_t t, MemoryStorage& store) {
  // Adds to what the store already holds. A caller that uses one store for several transactions
  // has to clear it in between, or the next parse sees the earlier records again.
  for (const testkit::CatalogLogRecord& r : records) store.Add(RecordOf(r), t);
}

// Outside a walk the tracker itself remembers what it has recorded, so a repeated parse of the
// same records is harmless. With a log catalog attached that check is off, and the same store
// gives its entry a second time.
TEST_F(ParserTest, ATransactionParsedTwiceGivesItsEntriesOnce) {
  m_w.CreateTable(T1());
  MemoryStorage store;
  store.Open("T", somTemporary);
  StoreOf(m_w.Commit(1000), 1000, store);
  m_a->ParseTransaction(&store);
  m_a->ParseTransaction(&store);
  EXPECT_EQ(History(), std::vector<std::string>{"ha_CreateTable DB2INST1.T1 [3/20] ID,CODE,NOTE"});
  // The entry's time is the commit time given to the store, not a time taken from the individual
  // catalog records.
  EXPECT_EQ(m_a->Entries().at(0).tstamp, 1000);
  EXPECT_GT(m_a->LastLSN(), ZeroLSN);
  EXPECT_EQ(store.GetNumRecords(), 5) << "the store is only read";

  // During a walk the log catalog is attached and the walk keeps the set.
  MetaInformer catalog;
  // The third parse of an unchanged store now brings the count from one entry to two, which shows
  // that during a walk the caller must not hand over a transaction twice.
  m_a->Attach(&catalog);
  m_a->ParseTransaction(&store);
  // The catalog is local to this test while the tracker belongs to the fixture, so the tracker is
  // detached before the catalog goes out of scope.
  m_a->Attach(nullptr);
  EXPECT_EQ(m_a->Entries().size(), 2u);
}

// MemorizeAction keeps several structures in step: the History, the index by table identifiers,
// the map of living tables by RID and the index of table spaces. A refused entry must change none
// of them, and an entry without identifiers goes into the History alone.
TEST_F(ParserTest, MemorizeActionRefusesWhatIsNoHistoryAndKeepsTheIndexesInStep) {
  const std::vector<SDB2LogRecordDataField> cols = {historytest::Column("A", "INTEGER", 4)};
  HistoryEntry create = TableEvent(ha_CreateTable, 100, 3, 20, "S", "T", cols);
  // The RID ties later entries to this table. The refused cases below carry the same 77, so a
  // wrong update would show as a lost or replaced map entry.
  create.RID = 77;
  m_a->MemorizeAction(create);
  ASSERT_NE(m_a->Rids().GetPtr(77, false), nullptr);

  struct Case {
    const char* name;
    HistoryEntry entry;
    bool written;
  };
  // The first three start as copies of the accepted creation and differ from it only in what is
  // set below, so the refusal can come from nothing else. The ghost drop names the living table
  // but has no columns, unlike the drop at 200 further down, which is accepted.
  HistoryEntry dummy = create, ten = create, virtualObject = create,
               ghostDrop = TableEvent(ha_DropTable, 150, 3, 20, "S", "T");
  dummy.action = ha_Dummy;
  ten.action = static_cast<HistoryAction>(10);
  virtualObject.TID = virtualObject.FID = 0;
  ghostDrop.RID = 77;
  // An ALTER whose table is unknown: it is worth keeping for its columns, but -1/-1 is no key, so
  // neither the table index nor the RID map may take it.
  HistoryEntry incomplete = TableEvent(ha_AlterTable, 160, -1, -1, "S", "T", cols);
  incomplete.RID = 78;
  for (const Case& c : std::vector<Case>{{"ha_Dummy", dummy, false},
                                         {"action 10", ten, false},
                                         {"virtual object", virtualObject, false},
                                         {"ghost drop", ghostDrop, false},
                                         {"incomplete alter", incomplete, true}}) {
    SCOPED_TRACE(c.name);
    // Counted anew for each case, since the incomplete ALTER does add a record.
    const int before = m_a->History()->GetNumRecords();
    m_a->MemorizeAction(c.entry);
    EXPECT_EQ(m_a->History()->GetNumRecords(), before + (c.written ? 1 : 0));
  }
  EXPECT_EQ(m_a->TableIndex().GetList(3, 20)->size(), 1u) << "refused and incomplete entries are not indexed";
  EXPECT_EQ(m_a->TableIndex().GetList(-1, -1), nullptr);
  EXPECT_EQ(m_a->Rids().GetPtr(78, false), nullptr);
  ASSERT_NE(m_a->Rids().GetPtr(77, false), nullptr) << "a ghost drop leaves the table alive";

  HistoryEntry drop = TableEvent(ha_DropTable, 200, 3, 20, "S", "T", cols);
  drop.RID = 77;
  m_a->MemorizeAction(drop);
  // The index holds the creation and the drop, so a dropped table can still be looked up by its
  // identifiers, while the RID map forgets it at once.
  EXPECT_EQ(m_a->TableIndex().GetList(3, 20)->size(), 2u);
  EXPECT_EQ(m_a->Rids().GetPtr(77, false), nullptr);

  HistoryEntry space = TableEvent(ha_CreateTablespace, 300, 7, 0, "DB2INST1", "NEWSPACE", cols);
  m_a->MemorizeAction(space);
  space.action = ha_DropTablespace;
  space.tstamp = 400;
  m_a->MemorizeAction(space);
  const std::vector<TIx>& spaces = m_a->TablespaceIndex();
  ASSERT_EQ(spaces.size(), 2u);
  // The index stores positions in the History. The table's creation took 0, the incomplete ALTER 1
  // and the drop 2, so the table space's entries stand at 3 and 4; the four refused entries used
  // up no position.
  EXPECT_EQ(spaces[0].ix, 3);
  EXPECT_EQ(spaces[1].ix, 4);
  EXPECT_EQ(spaces[1].action, ha_DropTablespace);
}

// The filler stands between the splitter and the parser and decides which finished transactions
// are parsed. The four cases that are not parsed each differ from the last, parsed one in a single
// field, so each condition is shown to be enough by itself.
TEST_F(ParserTest, TheFillerParsesCommittedTransactionsSeenFromTheirStart) {
  m_w.CreateTable(T1());
  const std::vector<testkit::CatalogLogRecord> records = m_w.Commit(1000);
  MemoryStorage store;
  store.Open("T", somTemporary);
  struct Case {
    const char* name;
    // Without a tracker (the case of another partition) nothing can be parsed, yet the flag is
    // still raised for a committed transaction.
    bool tracker, committed, startedBefore, open;
    bool parsed, flag;
  };
  for (const Case& c : std::vector<Case>{{"rolled back", true, false, false, false, false, false},
                                         {"began before the reading", true, true, true, false, false, false},
                                         {"still open", true, true, false, true, false, false},
                                         {"other partition", false, true, false, false, false, true},
                                         {"committed", true, true, false, false, true, true}}) {
    SCOPED_TRACE(c.name);
    Fresh();
    // The records were taken before the loop and are held by value, so the fresh fixture of each
    // case does not affect them.
    StoreOf(records, 1000, store);
    bool flag = false;
    SysFiller filler(c.tracker ? m_a.get() : nullptr, &flag, &store);
    XAction x(ToLSN(0x10000));
    x.State.bStartedBefore = c.startedBefore;
    x.State.bOpen = c.open;
    // The filler returns true even for a transaction it passes over; what happened has to be read
    // from the flag and the entries.
    EXPECT_TRUE(filler(&x, c.committed));
    EXPECT_EQ(flag, c.flag);
    EXPECT_EQ(m_a->Entries().size(), c.parsed ? 1u : 0u);
    // Emptied here because the test calls the filler directly and the store outlives the case;
    // otherwise the next case would start with two copies of the transaction.
    store.Clear();
  }
}

// A history built by the parser: T1 (3/20) created at 1100, a column added
// at 1200, dropped at 1300; T9 created with the same identifiers at 1400;
// T2 (3/21) created at 1150.
class ActivityTest : public ParserTest {
 protected:
  // The tests below use the positions these commits give: 0 creates T1, 1 creates T2, 2 alters T1,
  // 3 drops T1 and 4 creates T9. T9 takes over 3/20, so a lookup by identifiers alone meets two
  // tables and must tell them apart by time. A failed count here keeps the test body from running.
  void SetUp() override {
    ParserTest::SetUp();
    m_w.CreateTable(T1());
    Commit(1100);
    m_w.CreateTable(Table("T2", 3, 21, {CatColumn("A")}));
    Commit(1150);
    m_w.AddColumns("DB2INST1", "T1", {CatColumn("X")});
    Commit(1200);
    m_w.DropTable("DB2INST1", "T1");
    Commit(1300);
    m_w.CreateTable(Table("T9", 3, 20, {CatColumn("B")}));
    Commit(1400);
    ASSERT_EQ(m_a->Entries().size(), 5u);
  }
  // When nothing is found the entry is not looked at and the text is empty. With aret_NotExists it
  // is described all the same, since the lookup then hands back the drop that ended the table.
  std::string At(long t, ArcheoRet* ret) {
    HistoryEntry e;
    *ret = m_a->GetHistoryEntry(e, 3, 20, t);
    return *ret == aret_NoDataFound ? "" : Describe(e);
  }
};

// An entry is in force from its own second until the next one: 1199 still gives the creation, and
// 1300 gives the drop with success. Only after that second is the table gone, so 1350 gives
// aret_NotExists, which differs from 1000, where the identifiers had not been used yet.
TEST_F(ActivityTest, ATablesEntryAtEachTimeOfItsLife) {
  struct Case {
    long t;
    ArcheoRet ret;
    std::string entry;
  };
  for (const Case& c : std::vector<Case>{
           {1000, aret_NoDataFound, ""},
           {1100, aret_Success, "ha_CreateTable DB2INST1.T1 [3/20] ID,CODE,NOTE"},
           {1199, aret_Success, "ha_CreateTable DB2INST1.T1 [3/20] ID,CODE,NOTE"},
           {1250, aret_Success, "ha_AlterTable DB2INST1.T1 [3/20] ID,CODE,NOTE,X was ID,CODE,NOTE"},
           {1300, aret_Success, "ha_DropTable DB2INST1.T1 [3/20] ID,CODE,NOTE,X"},
           {1350, aret_NotExists, "ha_DropTable DB2INST1.T1 [3/20] ID,CODE,NOTE,X"},
           {1500, aret_Success, "ha_CreateTable DB2INST1.T9 [3/20] B"},
       }) {
    SCOPED_TRACE(c.t);
    ArcheoRet ret;
    EXPECT_EQ(At(c.t, &ret), c.entry);
    EXPECT_EQ(ret, c.ret);
  }
}

// Both ends of a span belong to it: 1200..1200 finds the ALTER, and moving the end from 1399 to
// 1400 brings in the creation of T9. A span whose end lies before its start finds nothing.
TEST_F(ActivityTest, EventsOfASpan) {
  const std::set<HistoryAction> alter = {ha_AlterTable}, create = {ha_CreateTable}, key = {ha_AddConstraint};
  EXPECT_TRUE(m_a->CARD_HasElementOf(3, 20, 1200, 1200, alter));
  EXPECT_FALSE(m_a->CARD_HasElementOf(3, 20, 1201, 1399, create));
  EXPECT_TRUE(m_a->CARD_HasElementOf(3, 20, 1201, 1400, create));
  EXPECT_FALSE(m_a->CARD_HasElementOf(3, 20, 1000, 2000, key));
  EXPECT_FALSE(m_a->CARD_HasElementOf(3, 20, 1300, 1200, create));

  std::vector<HistoryEntry> out;
  // T2 was created at 1150, inside the span, but has the identifiers 3/21 and is left out.
  m_a->GetTimeframeActivity(1150, 1300, 3, 20, out);
  EXPECT_EQ(Describe(out), (std::vector<std::string>{"ha_AlterTable DB2INST1.T1 [3/20] ID,CODE,NOTE,X was ID,CODE,NOTE",
                                                     "ha_DropTable DB2INST1.T1 [3/20] ID,CODE,NOTE,X"}));
  out.clear();
  // With 0 and 0 the query covers all tables. The result is ordered by table first: the ALTER of
  // T1 at 1200 comes before the creation of T2 at 1150.
  m_a->GetTimeframeActivity(1100, 1200, 0, 0, out);
  EXPECT_EQ(Describe(out), (std::vector<std::string>{"ha_CreateTable DB2INST1.T1 [3/20] ID,CODE,NOTE",
                                                     "ha_AlterTable DB2INST1.T1 [3/20] ID,CODE,NOTE,X was ID,CODE,NOTE",
                                                     "ha_CreateTable DB2INST1.T2 [3/21] A"}))
      << "grouped by table";

  out.clear();
  // This collector takes -1 for "any" identifier and keeps the order of the History, so T2's
  // creation stands second here, between the creation and the ALTER of T1.
  m_a->AdvancedActivityCollector(out, 1100L, 1300L, -1, -1, U(""), U(""), U(""), U(""), nullptr);
  EXPECT_EQ(out.size(), 4u) << "History order";
  EXPECT_EQ(Describe(out[1]), "ha_CreateTable DB2INST1.T2 [3/21] A");
  out.clear();
  std::vector<icu::UnicodeString> only = {U("DB2INST1.T9")};
  m_a->AdvancedActivityCollector(out, 0L, 0x7fffffffL, -1, -1, U(""), U(""), U(""), U(""), &only);
  EXPECT_EQ(Describe(out), std::vector<std::string>{"ha_CreateTable DB2INST1.T9 [3/20] B"});
  out.clear();
  // Names in the list are compared exactly; a trailing blank is not trimmed and the table is no
  // longer found.
  only = {U("DB2INST1.T9 ")};
  m_a->AdvancedActivityCollector(out, 0L, 0x7fffffffL, -1, -1, U(""), U(""), U(""), U(""), &only);
  EXPECT_TRUE(out.empty());
  const std::vector<HistoryEntry> all = m_a->Entries();
  // The same query bounded by log positions instead of times, both ends included: it gives T2's
  // creation and T1's ALTER, as both tables share the 3 and the second identifier is left open.
  m_a->AdvancedActivityCollector(out, all[1].GetUniqueID(), all[2].GetUniqueID(), 3, -1, U(""), U(""), U("DB2INST1"),
                                 U(""), nullptr);
  EXPECT_EQ(out.size(), 2u) << "by log position";
}

// A span query starts behind the History entries that lie before it; with
// entries whose clock went back, and entries added after an earlier query,
// it finds what a scan of the whole History in log order finds (up to the
// first entry past the span).
TEST_F(ActivityTest, SpansFindWhatAWholeScanFindsWhenTheClockWentBackAndTheHistoryGrew) {
  // The reference stops at the first entry past the span instead of skipping it, and the query has
  // to do the same. With T3 at 1120 behind later times, 0..1120 gives only T1's creation: T2 at
  // 1150 ends the scan before T3 is reached, although T3's time lies in the span.
  auto scan = [&](long from, long to) {
    std::vector<std::string> n;
    for (const HistoryEntry& e : m_a->Entries()) {
      if (e.tstamp > to) break;
      if (e.tstamp >= from) n.push_back(Describe(e));
    }
    return n;
  };
  auto query = [&](long from, long to) {
    std::vector<HistoryEntry> out;
    m_a->AdvancedActivityCollector(out, from, to, -1, -1, U(""), U(""), U(""), U(""), nullptr);
    return Describe(out);
  };
  // Asked before the History grows, so that anything the tracker keeps from a first query has to
  // be brought up to date for the ones that follow.
  EXPECT_EQ(query(1250, 2000), scan(1250, 2000));
  m_w.CreateTable(Table("T3", 3, 22, {CatColumn("C")}));
  Commit(1120);  // the clock went back
  m_w.CreateTable(Table("T4", 3, 23, {CatColumn("D")}));
  Commit(1500);
  ASSERT_EQ(m_a->Entries().size(), 7u);
  // The entries at 1300, 1400 and 1500. T3 at 1120 lies between the last two in the log and must
  // be passed over without ending the search.
  EXPECT_EQ(query(1250, 2000).size(), 3u);
  // All but T1's creation at 1100; T3 counts here although it comes after entries with later
  // times.
  EXPECT_EQ(query(1110, 2000).size(), 6u);
  for (long from : {0L, 1100L, 1110L, 1120L, 1130L, 1300L, 1400L, 1450L, 1500L, 1600L})
    for (long to : {1120L, 1400L, 1500L, 2000L}) EXPECT_EQ(query(from, to), scan(from, to)) << from << ".." << to;
  const std::vector<HistoryEntry> all = m_a->Entries();
  std::vector<HistoryEntry> out;
  // Log positions are not touched by the clock: the span from T3 to T4 holds exactly these two,
  // even though their times are 1120 and 1500.
  m_a->AdvancedActivityCollector(out, all[5].GetUniqueID(), all[6].GetUniqueID(), -1, -1, U(""), U(""), U(""), U(""),
                                 nullptr);
  EXPECT_EQ(Describe(out), (std::vector<std::string>{Describe(all[5]), Describe(all[6])}));
}

// The sample's catalog with a type no row layout knows in the structure of
// SYSIBM.SYSTABLES.
void MakeSystablesUndecodable(qevtest::SampleEnv& env) {
  // Changes the catalog file itself, so it reaches whoever reads the structure afterwards. The
  // database object is a temporary and is gone when the statement ends.
  db2standin::Db(env.Layout().sample.CatalogFile(), db2standin::Db::Mode::ReadWrite)
      .Exec(
          "UPDATE SYSCOLUMNS SET TYPENAME = 'NOSUCHTYPE' WHERE TBCREATOR = 'SYSIBM' AND TBNAME = 'SYSTABLES' "
          "AND COLNO = 2");
}

// A record that does not decode may cost its own chain but not the transaction: the sound creation
// of T1 that follows in the same transaction must still be recorded, and the damaged record must
// leave no entry.
TEST_F(ParserTest, DamagedCatalogRecordsBreakTheirChainAndTheParseGoesOn) {
  // The targets take the real identifiers of the catalog tables, so the parser treats the damaged
  // rows as catalog rows and does not pass over them as user data.
  const testkit::RowTarget systables{0, static_cast<uint16_t>(testkit::SystemCatalog::Fid("SYSTABLES")), 5};
  const testkit::RowTarget syscolumns{0, static_cast<uint16_t>(testkit::SystemCatalog::Fid("SYSCOLUMNS")), 6};
  const testkit::Bytes tableImage = testkit::SystemCatalog::Image("SYSTABLES", testkit::SystemCatalog::TableRow(T1()));
  const testkit::Bytes cut(tableImage.begin(), tableImage.begin() + tableImage.size() / 2);
  // A SYSTABLES row decoded with the structure of SYSCOLUMNS, and the
  // other way round: more, or fewer, columns than the structure.
  const testkit::Bytes columnImage = testkit::SystemCatalog::Image(
      "SYSCOLUMNS", testkit::SystemCatalog::ColumnRow("DB2INST1", "T1", CatColumn("ID"), 0, 1208, nullptr));
  // A table whose second column has a number beyond any table's columns.
  testkit::CatalogTable wide = Table("T0", 3, 19, {CatColumn("A"), CatColumn("B", "INTEGER", 4, 5000)});
  struct Case {
    const char* name;
    std::function<void(CatalogLogWriter&)> damage;
    // Where this is false the trace is not checked at all, since a row read with another table's
    // layout may still give values.
    bool broken;  // the damaged record breaks a chain (else it decodes as some row)
  };
  for (const Case& c : std::vector<Case>{
           {"cut row image", [&](CatalogLogWriter& w) { w.Append(testkit::LogRecordBuilder::Insert(systables, cut)); },
            true},
           {"empty image", [&](CatalogLogWriter& w) { w.Append(testkit::LogRecordBuilder::Delete(systables, {})); },
            true},
           {"row of another layout",
            [&](CatalogLogWriter& w) { w.Append(testkit::LogRecordBuilder::Insert(systables, columnImage)); }, false},
           {"more columns than the structure",
            [&](CatalogLogWriter& w) { w.Append(testkit::LogRecordBuilder::Insert(syscolumns, tableImage)); }, false},
           {"column number beyond the table's columns", [&](CatalogLogWriter& w) { w.CreateTable(wide); }, true},
       }) {
    SCOPED_TRACE(c.name);
    Fresh();
    // Has to be in place before the commit, because the records are only parsed there.
    ScopedTrace trace;
    // Placed ahead of the sound table in the same transaction, so the parser has to get past the
    // damage to reach it.
    c.damage(m_w);
    m_w.CreateTable(T1());
    EXPECT_TRUE(Commit(1000));
    EXPECT_EQ(History(), std::vector<std::string>{"ha_CreateTable DB2INST1.T1 [3/20] ID,CODE,NOTE"});
    if (c.broken) {
      EXPECT_NE(trace.Text().find("chain broken at record"), std::string::npos);
    }
  }
}

TEST_F(ParserTest, EachTrackerDecodesWithTheStructuresOfItsOwnCatalog) {
  m_w.CreateTable(T1());
  const std::vector<testkit::CatalogLogRecord> records = m_w.Commit(1000);
  // The first tracker parses before the catalog changes, the second after.
  m_walk->Feed(records);
  // By now the fixture's tracker has parsed a SYSTABLES row, while the second tracker does not
  // exist yet. That order is what lets one catalog give the two trackers different structures.
  MakeSystablesUndecodable(m_env);
  qevtest::TempDir dir;
  HandMadeArcheologist other(*m_connection, dir.path());
  other.OpenHistory(dir.path());
  other.LoadPackage();
  MemoryStorage store;
  store.Open("T", somTemporary);
  StoreOf(records, 1000, store);
  {
    ScopedTrace trace;
    other.ParseTransaction(&store);
    // Record 0 is the SYSTABLES row of the creation. Without it the column rows that follow have
    // no table to belong to, hence no entry at all.
    EXPECT_NE(trace.Text().find("chain broken at record 0"), std::string::npos);
  }
  EXPECT_TRUE(other.Entries().empty()) << "a SYSTABLES row that does not decode records nothing";
  // The first tracker keeps its own structures.
  m_w.CreateTable(Table("T2", 3, 21, {CatColumn("A")}));
  // Another SYSTABLES row after the change: had the first tracker read the structure again, or
  // shared it with the second, T2 would be missing.
  m_walk->Feed(m_w.Commit(1100));
  EXPECT_EQ(History(), (std::vector<std::string>{"ha_CreateTable DB2INST1.T1 [3/20] ID,CODE,NOTE",
                                                 "ha_CreateTable DB2INST1.T2 [3/21] A"}));
}

// Whether the lookups by time may answer otherwise across a span: any entry
// of the History inside it, whichever table it concerns.
TEST_F(ActivityTest, HistoryBetweenTwoTimes) {
  struct Case {
    long from, to;
    bool changed;
  };
  // The ends count as inside: 1000..1099 is quiet and 1000..1100 is not. A reversed span answers
  // false even with events at both of its ends.
  for (const Case& c : std::vector<Case>{{1000, 1099, false},
                                         {1000, 1100, true},
                                         {1101, 1149, false},
                                         {1151, 1250, true},
                                         {1300, 1300, true},
                                         {1301, 1399, false},
                                         {1401, 9999, false},
                                         {1400, 1100, false}}) {
    SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
    EXPECT_EQ(m_a->HasHistoryBetween(c.from, c.to), c.changed);
  }
  // An amnesic tracker reports no change even over 1000..2000, which holds all five entries.
  m_a->SetAmnesic(true);
  EXPECT_FALSE(m_a->HasHistoryBetween(1000, 2000));
}

// The detailed report's DDL rows come from the tracker's activity queries,
// narrowed to the tables the report selects.
class DDLReport : public DB2DetLogReport {
 public:
  // The tracker is borrowed from the fixture. The destructor clears the pointer before the base
  // class's destructor runs, so the report cannot act on a tracker it does not own.
  explicit DDLReport(Archeologist* tracker) { m_pArch = tracker; }
  ~DDLReport() override { m_pArch = nullptr; }
  std::vector<std::string> Statements(long from, long to) {
    DDLSpan span;
    span.from = from;
    span.to = to;
    std::vector<DDLEntry> out;
    // Collects the span for all tables; the narrowing to the selected ones is a separate step
    // below, so both have to be applied to get the rows of the report.
    DB2DetLogReport::CollectDDLEntries(span, out);
    std::vector<std::string> texts;
    for (const DDLEntry& e : out)
      if (IsDDLEntrySelected(e.entry, {})) texts.push_back(Utf8(e.statement));
    return texts;
  }
};

TEST_F(ActivityTest, TheDetailedReportTakesItsDDLFromTheHistory) {
  DDLReport report(m_a.get());
  const std::vector<std::string> all = report.Statements(1100, 1300);
  // T1's creation, T2's creation, T1's ALTER and T1's drop. The count is asserted first because
  // the checks below index into the result.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_NE(all[0].find("CREATE TABLE"), std::string::npos) << all[0];
  EXPECT_NE(all[3].find("DROP TABLE"), std::string::npos) << all[3];
  report.SetTablename(U("T2"));
  // The span now reaches to 1400 and holds all five entries, but only T2's creation passes the
  // table name, although T1 and T9 lie in the same span and schema.
  const std::vector<std::string> t2 = report.Statements(1100, 1400);
  ASSERT_EQ(t2.size(), 1u);
  EXPECT_NE(t2[0].find("T2"), std::string::npos) << t2[0];
}

// The text of a value is its identifier in the source, checked for the record classes, the
// parser's states and the lookup results, including the special values sre_EOS and Error.
TEST(SysRecEnumNames, NamesOfClassesAndStates) {
  EXPECT_EQ(ToString(sre_SYSINDEXCOLUSE_DELETE), "sre_SYSINDEXCOLUSE_DELETE");
  EXPECT_EQ(ToString(sre_EOS), "sre_EOS");
  EXPECT_EQ(ToString(Collect_DROPCONST), "Collect_DROPCONST");
  EXPECT_EQ(ToString(Error), "Error");
  EXPECT_EQ(ToString(aret_NotExists), "aret_NotExists");
}

}  // namespace
}  // namespace historytest
