// Unique-constraint history: constraints collected as the catalog parser
// meets them, applied forward and backward to a column structure, and their
// packed forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "HistoryTestUtil.h"
#include "history/Constraints.h"

using namespace historytest;
using icu::UnicodeString;

namespace {

using Columns = std::vector<SDB2LogRecordDataField>;

struct Key {
  const char* column;
  short seqNo;
};

// One catalog event as the parser collects it: an index row, its table,
// then its key columns.
Constraints Event(const char* name, EUniqColType type, bool drop, std::initializer_list<Key> keys) {
  Constraints c;
  c.addConstraint(UnicodeString(name), type, drop);
  c.linkToTable(UnicodeString(name), UnicodeString("S"), UnicodeString("T"));
  for (const Key& k : keys) c.addColumn(UnicodeString(name), UnicodeString(k.column), k.seqNo, eksdAscend);
  return c;
}

// The key columns in force, per column: "A[PK1/2P] B[...]"; each column's
// constraints sorted, since the order within a column carries no meaning.
std::string KeysOf(const Columns& columns) {
  std::string text;
  for (const SDB2LogRecordDataField& col : columns) {
    std::vector<std::string> keys;
    for (const SColConstraint& k : col.getColConstraints()) {
      std::string name;
      k.getName().toUTF8String(name);
      keys.push_back(name + "/" + std::to_string(k.getConstIdx()) + (k.getConstType() == ePKConstraint ? "P" : "U"));
    }
    std::sort(keys.begin(), keys.end());
    std::string colName;
    col.getName().toUTF8String(colName);
    text += (text.empty() ? "" : " ") + colName + "[";
    for (size_t i = 0; i < keys.size(); ++i) text += (i ? "," : "") + keys[i];
    text += "]";
  }
  return text;
}

}  // namespace

TEST(ConstraintsTest, ForwardAndBackwardOverIndexCreationsAndDrops) {
  const Constraints events[] = {
      Event("PK1", ePKConstraint, false, {{"B", 1}, {"A", 2}}),
      Event("U1", eUConstraint, false, {{"C", 1}}),
      Event("PK1", ePKConstraint, true, {{"B", 1}, {"A", 2}}),
      Event("U2", eUConstraint, false, {{"A", 1}, {"C", 2}}),
      Event("U1", eUConstraint, true, {{"C", 1}}),
  };
  const std::string states[] = {
      "A[] B[] C[] D[]",
      "A[PK1/2P] B[PK1/1P] C[] D[]",
      "A[PK1/2P] B[PK1/1P] C[U1/1U] D[]",
      "A[] B[] C[U1/1U] D[]",
      "A[U2/1U] B[] C[U1/1U,U2/2U] D[]",
      "A[U2/1U] B[] C[U2/2U] D[]",
  };
  Columns columns = Cols({"A", "B", "C", "D"});
  ASSERT_EQ(KeysOf(columns), states[0]);
  for (int i = 0; i < 5; ++i) {
    events[i].applicate(columns, false);
    EXPECT_EQ(KeysOf(columns), states[i + 1]) << "forward over event " << i;
  }
  for (int i = 4; i >= 0; --i) {
    events[i].applicate(columns, true);
    EXPECT_EQ(KeysOf(columns), states[i]) << "backward over event " << i;
  }
}

TEST(ConstraintsTest, CollectingByName) {
  Constraints c;
  c.addConstraint(UnicodeString("PK1"), ePKConstraint, false);
  ConstraintForTable* pk = c.getConstraintRef(UnicodeString("PK1"));
  ASSERT_NE(pk, nullptr);
  // A second add of the name keeps the first kind and flag.
  c.addConstraint(UnicodeString("PK1"), eUConstraint, true);
  c.addConstraint(UnicodeString("U1"), eUConstraint, false);
  EXPECT_EQ(c.getConstraintRef(UnicodeString("PK1")), pk);  // the pointer survives later adds
  EXPECT_EQ(pk->getType(), ePKConstraint);
  EXPECT_FALSE(pk->isDrop());
  EXPECT_EQ(c.getConstraints().size(), 2u);
  // Names are compared exactly; unknown names change nothing.
  EXPECT_EQ(c.getConstraintRef(UnicodeString("pk1")), nullptr);
  EXPECT_EQ(c.getConstraintRef(UnicodeString("PK1 ")), nullptr);
  c.addColumn(UnicodeString("NOPE"), UnicodeString("A"), 1, eksdAscend);
  c.linkToTable(UnicodeString("NOPE"), UnicodeString("S"), UnicodeString("T"));
  EXPECT_TRUE(pk->getCells().empty());
  EXPECT_TRUE(pk->getTableOwner().isBogus());
  c.addColumn(UnicodeString("PK1"), UnicodeString("A"), 1, eksdDescend);
  ASSERT_EQ(pk->getCells().size(), 1u);
  EXPECT_EQ(pk->getCells()[0].getDir(), eksdDescend);
  c.clear();
  EXPECT_TRUE(c.getConstraints().empty());
}

TEST(ConstraintsTest, ApplyingEdgeCases) {
  // A key column that names no column is skipped; a column that has the
  // constraint already gets a second one.
  Columns columns = Cols({"A", "B"});
  Event("PK1", ePKConstraint, false, {{"A", 1}, {"Z", 2}}).applicate(columns, false);
  Event("PK1", ePKConstraint, false, {{"A", 1}}).applicate(columns, false);
  EXPECT_EQ(KeysOf(columns), "A[PK1/1P,PK1/1P] B[]");

  // Neither table nor key columns: not applicable, nothing changes even
  // for a drop.
  ConstraintForTable bare(UnicodeString("PK1"), ePKConstraint, true);
  EXPECT_FALSE(bare.isApplicable());
  bare.applicate(columns, false);
  EXPECT_EQ(KeysOf(columns), "A[PK1/1P,PK1/1P] B[]");

  // A dropped constraint known only by its table still removes every
  // constraint of its name.
  Constraints drop;
  drop.addConstraint(UnicodeString("PK1"), ePKConstraint, true);
  drop.linkToTable(UnicodeString("PK1"), UnicodeString("S"), UnicodeString("T"));
  EXPECT_TRUE(drop.getConstraintRef(UnicodeString("PK1"))->isApplicable());
  drop.applicate(columns, false);
  EXPECT_EQ(KeysOf(columns), "A[] B[]");
}

TEST(ConstraintsTest, PackedForms) {
  EXPECT_EQ(BytesOf(Constraints().pack()), std::string(4, '\0'));

  const ConstraintForCell cell(UnicodeString("A"), 2, eksdDescend);
  const short two = 2;
  EXPECT_EQ(BytesOf(cell.pack()), Int4(1) + "A" + std::string(reinterpret_cast<const char*>(&two), 2) + Int4(1));

  ConstraintForTable pk(UnicodeString("PK1"), ePKConstraint, false);
  pk.add(UnicodeString("A"), 2, eksdDescend);
  const std::string cellBytes = BytesOf(cell.pack());
  EXPECT_EQ(BytesOf(pk.pack()), Int4(3) + "PK1" + Int4(0) + Int4(0) + Int4(ePKConstraint) + std::string(1, '\0') +
                                    Int4(1) + Int4(static_cast<int>(cellBytes.size())) + cellBytes);

  // Unset owner and table read back as empty, set texts: a constraint with
  // a key column stays applicable and applies as before.
  Constraints c;
  c.addConstraint(UnicodeString("U1"), eUConstraint, true);
  c.addColumn(UnicodeString("U1"), UnicodeString("B"), 1, eksdAscend);
  c.addConstraint(UnicodeString("PK1"), ePKConstraint, false);
  c.linkToTable(UnicodeString("PK1"), UnicodeString("S"), UnicodeString::fromUTF8("Tä"));
  c.addColumn(UnicodeString("PK1"), UnicodeString("A"), 1, eksdAscend);
  const std::string packed = BytesOf(c.pack());
  EXPECT_EQ(packed.substr(0, 4), Int4(2));

  Constraints back = Event("OLD", eUConstraint, false, {{"A", 1}});
  back.unpack(BlockOf(packed));
  EXPECT_EQ(BytesOf(back.pack()), packed);
  ASSERT_EQ(back.getConstraints().size(), 2u);
  EXPECT_EQ(back.getConstraintRef(UnicodeString("OLD")), nullptr);
  const ConstraintForTable* u1 = back.getConstraintRef(UnicodeString("U1"));
  ASSERT_NE(u1, nullptr);
  EXPECT_FALSE(u1->getTableOwner().isBogus());
  EXPECT_TRUE(u1->getTableOwner().isEmpty());
  EXPECT_TRUE(u1->isDrop());
  EXPECT_EQ(back.getConstraintRef(UnicodeString("PK1"))->getTableName(), UnicodeString::fromUTF8("Tä"));

  Columns before = Cols({"A", "B"}), after = Cols({"A", "B"});
  before[1].getColConstraints().emplace_back(eUConstraint, UnicodeString("U1"), 1);
  after[1].getColConstraints().emplace_back(eUConstraint, UnicodeString("U1"), 1);
  c.applicate(before, false);
  back.applicate(after, false);
  EXPECT_EQ(KeysOf(after), KeysOf(before));
  EXPECT_EQ(KeysOf(after), "A[PK1/1P] B[]");
}

TEST(ConstraintsTest, DamagedPackingsAreRefused) {
  const std::string packed =
      BytesOf(Event("PK1", ePKConstraint, false, {{"B", 1}, {"A", 2}}).pack());
  ExpectEveryCutRefused(
      packed, [](Block& b) { Constraints().unpack(b); }, {kShifterKey, "QEV0680E"});

  // Counts beyond what the bytes can hold fail before anything is read.
  const std::string pkBytes = BytesOf(Event("PK1", ePKConstraint, false, {{"B", 1}}).getConstraints().front().pack());
  std::string manyCells = pkBytes;
  const size_t cellCountAt = 4 + 3 + 4 + 1 + 4 + 1 + 4 + 1;  // three strings "PK1", "S", "T", kind, flag
  memcpy(&manyCells[cellCountAt], Int4(0x40000000).data(), 4);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"constraint count of -1", Int4(-1)},
      {"constraint count of 2 with one constraint", Int4(2) + Int4(static_cast<int>(pkBytes.size())) + pkBytes},
      {"key-column count of 2^30", Int4(1) + Int4(static_cast<int>(manyCells.size())) + manyCells},
  };
  for (const Case& c : cases) {
    Constraints target;
    EXPECT_EQ(KeyOf([&] { target.unpack(BlockOf(c.bytes)); }), "QEV0680E") << c.what;
  }
}
