// Completing partial history: which entries form chains and which cork
// them, and the rebuilding of each corked chain backwards from its cork.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HistoryFixture.h"
#include "HistoryTestUtil.h"
#include "history/Completisator.h"

namespace {

using namespace historytest;


SDB2LogRecordDataField Unnamed() { return SDB2LogRecordDataField(); }

// An entry of S.T as the parser gives it without the table's row: TID -1.
HistoryEntry Incomplete(HistoryAction action, long t, std::vector<SDB2LogRecordDataField> structure,
                        const char* creator = "S", const char* name = "T") {
  HistoryEntry e = TableEvent(action, t, -1, -1, creator, name, std::move(structure));
  e.Tablespace.remove();
  return e;
}

HistoryEntry Cork(HistoryAction action, long t, std::vector<SDB2LogRecordDataField> structure,
                  const char* creator = "S", const char* name = "T") {
  HistoryEntry e = TableEvent(action, t, 3, 7, creator, name, std::move(structure));
  e.IndexTSpace = U("IDX");
  e.LongTSpace = U("LONGS");
  return e;
}

using Strings = std::vector<std::string>;

// Two ADD COLUMN entries of a table created before the walked log, corked
// by a later complete entry: walking back from (A, B, C, D), each entry
// gets its columns before and after the change and the table's identity.
TEST(Completisator, RebuildsAlterChainBackwards) {
  Completisator c;
  const HistoryEntry first = Incomplete(ha_AlterTable, 100, {Unnamed(), Unnamed(), Column("C", "INTEGER")});
  const HistoryEntry second =
      Incomplete(ha_AlterTable, 200, {Unnamed(), Unnamed(), Unnamed(), Column("D", "INTEGER")});
  c.ProcessEntry(first, 5);
  c.ProcessEntry(second, 8);
  EXPECT_TRUE(c.ReanimationRequired());
  EXPECT_TRUE(c.NeedMoreCorks());
  c.ProcessEntry(Cork(ha_ReorgTable, 300, Cols({"A", "B", "C", "D"})), 9);
  EXPECT_FALSE(c.NeedMoreCorks());
  c.Reanimate();

  HistoryEntry* e2 = c.GetHERef(8);
  ASSERT_NE(e2, nullptr);
  EXPECT_EQ(ColumnNames(e2->structure), (Strings{"A", "B", "C", "D"}));
  EXPECT_EQ(ColumnNames(e2->old_structure), (Strings{"A", "B", "C"}));
  HistoryEntry* e1 = c.GetHERef(5);
  ASSERT_NE(e1, nullptr);
  EXPECT_EQ(ColumnNames(e1->structure), (Strings{"A", "B", "C"}));
  EXPECT_EQ(ColumnNames(e1->old_structure), (Strings{"A", "B"}));
  for (HistoryEntry* e : {e1, e2}) {
    EXPECT_EQ(e->TID, 3);
    EXPECT_EQ(e->FID, 7);
    EXPECT_EQ(Utf8(e->Tablespace), "USERSPACE1");
    EXPECT_EQ(Utf8(e->IndexTSpace), "IDX");
    EXPECT_EQ(Utf8(e->LongTSpace), "LONGS");
    EXPECT_EQ(e->action, ha_AlterTable);  // what the event was stays
  }
  EXPECT_EQ(e1->tstamp, 100);
  EXPECT_EQ(e1->URID, first.URID);
  // Only incomplete entries are handed back.
  EXPECT_EQ(c.GetHERef(9), nullptr);
  EXPECT_EQ(c.GetHERef(-1), nullptr);
}

// Which entries join, start or cork chains.
TEST(Completisator, ChainsAndCorks) {
  Completisator c;
  // Creations and table-space events take no part, complete or not.
  c.ProcessEntry(Incomplete(ha_CreateTable, 10, Cols({"A"})), 0);
  HistoryEntry space = Incomplete(ha_CreateTablespace, 11, {});
  c.ProcessEntry(space, 1);
  space.action = ha_DropTablespace;
  c.ProcessEntry(space, 2);
  EXPECT_FALSE(c.ReanimationRequired());
  EXPECT_TRUE(c.GetLists().empty());
  // A complete entry without a chain corks nothing, now or later.
  c.ProcessEntry(Cork(ha_AlterTable, 20, Cols({"A", "B"})), 3);
  EXPECT_TRUE(c.GetLists().empty());

  // Two incomplete entries, a complete one, another incomplete one: a
  // corked chain of two, then a new uncorked chain.
  c.ProcessEntry(Incomplete(ha_AlterTable, 30, {Unnamed(), Column("C", "INTEGER")}), 4);
  c.ProcessEntry(Incomplete(ha_AlterTable, 40, {Unnamed(), Unnamed(), Column("D", "INTEGER")}), 5);
  c.ProcessEntry(Cork(ha_AlterTable, 50, Cols({"A", "C", "D"})), 6);
  c.ProcessEntry(Incomplete(ha_AlterTable, 60, {Unnamed(), Unnamed(), Unnamed(), Column("E", "INTEGER")}), 7);
  // The same name of another schema is another table.
  c.ProcessEntry(Incomplete(ha_AlterTable, 70, {Unnamed(), Column("F", "INTEGER")}, "S2"), 8);
  EXPECT_TRUE(c.ReanimationRequired());

  ASSERT_EQ(c.GetLists().size(), 3u);
  const EntryList& corked = c.GetLists().front();
  EXPECT_EQ(corked.entries.size(), 2u);
  ASSERT_NE(corked.cork_ref, nullptr);
  EXPECT_EQ(corked.cork_ref->tstamp, 50);
  EXPECT_EQ(c.GetListPtr(U("S"), U("T"), false), &corked);
  EntryList* open = c.GetListPtr(U("S"), U("T"), true);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->entries.front().pos, 7);
  EXPECT_EQ(open->cork_ref, nullptr);
  EXPECT_EQ(c.GetListPtr(U("S2"), U("T"), true)->entries.size(), 1u);
  EXPECT_EQ(c.GetListPtr(U("s"), U("T"), false), nullptr);
  EXPECT_TRUE(c.NeedMoreCorks());

  // Uncorked chains are written back as they came.
  c.Reanimate();
  EXPECT_EQ(c.GetHERef(7)->TID, -1);
  EXPECT_EQ(ColumnNames(c.GetHERef(7)->structure), (Strings{"-", "-", "-", "E"}));
  EXPECT_EQ(c.GetHERef(5)->TID, 3);
  EXPECT_EQ(ColumnNames(c.GetHERef(4)->old_structure), (Strings{"A"}));

  c.Clear();
  EXPECT_FALSE(c.ReanimationRequired());
  EXPECT_TRUE(c.GetLists().empty());
  EXPECT_EQ(c.GetHERef(4), nullptr);
}

// An ADD COLUMN entry whose columns all carry names (k = 0): nothing
// existed before it, so it and the entries before it get empty structures.
TEST(Completisator, AlterWithoutPlaceholders) {
  Completisator c;
  c.ProcessEntry(Incomplete(ha_AlterTable, 10, {Unnamed(), Column("B", "INTEGER")}), 0);
  c.ProcessEntry(Incomplete(ha_AlterTable, 20, Cols({"X", "Y"})), 1);
  c.ProcessEntry(Cork(ha_DropTable, 30, Cols({"X", "Y"})), 2);
  c.Reanimate();
  EXPECT_EQ(ColumnNames(c.GetHERef(1)->structure), (Strings{"X", "Y"}));
  EXPECT_TRUE(c.GetHERef(1)->old_structure.empty());
  EXPECT_TRUE(c.GetHERef(0)->structure.empty());
  EXPECT_TRUE(c.GetHERef(0)->old_structure.empty());
}

// Constraint events walk back through their constraints: a key the event
// added is gone before it, a key it dropped is back.
TEST(Completisator, ConstraintChain) {
  auto withKey = [](const char* constraint) {
    Constraints k;
    k.addConstraint(U(constraint), ePKConstraint, false);
    k.linkToTable(U(constraint), U("S"), U("T"));
    k.addColumn(U(constraint), U("A"), 1, eksdAscend);
    return k;
  };
  Completisator c;
  HistoryEntry add = Incomplete(ha_AddConstraint, 10, {});
  add.constraintName = U("PK1");
  add.constraints = withKey("PK1");
  HistoryEntry drop = Incomplete(ha_DropConstraint, 20, {});
  drop.constraintName = U("U1");
  Constraints dropped;
  dropped.addConstraint(U("U1"), eUConstraint, true);
  dropped.linkToTable(U("U1"), U("S"), U("T"));
  dropped.addColumn(U("U1"), U("B"), 1, eksdAscend);
  drop.constraints = dropped;
  c.ProcessEntry(add, 0);
  c.ProcessEntry(drop, 1);
  // Now: A is the primary key, B carries no unique key any more.
  std::vector<SDB2LogRecordDataField> now = Cols({"A", "B"});
  now[0].setColConstraints({SColConstraint(ePKConstraint, U("PK1"), 1)});
  c.ProcessEntry(Cork(ha_ReorgTable, 30, now), 2);
  c.Reanimate();

  auto keysOf = [](const SDB2LogRecordDataField& col) {
    std::string s;
    for (const SColConstraint& k : col.getColConstraints()) s += Utf8(k.getName()) + ";";
    return s;
  };
  const HistoryEntry* d = c.GetHERef(1);
  EXPECT_EQ(keysOf(d->structure[0]) + "|" + keysOf(d->structure[1]), "PK1;|");
  EXPECT_EQ(keysOf(d->old_structure[0]) + "|" + keysOf(d->old_structure[1]), "PK1;|U1;");
  const HistoryEntry* a = c.GetHERef(0);
  EXPECT_EQ(keysOf(a->structure[0]) + "|" + keysOf(a->structure[1]), "PK1;|U1;");
  EXPECT_EQ(keysOf(a->old_structure[0]) + "|" + keysOf(a->old_structure[1]), "|U1;");
  EXPECT_EQ(a->TID, 3);
}

}  // namespace
