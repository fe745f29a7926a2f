// History entries: the History record item by item, its round trip, the
// refusal of damaged records, copies, names and the trace dump.
#include <gtest/gtest.h>

#include <set>

#include "HistoryTestUtil.h"
#include "TestUtil.h"
#include "TraceFile.h"
#include "history/EKeySortDirection.h"
#include "history/HistoryAction.h"
#include "history/HistoryEntry.h"
#include "logs/EUniqColType.h"

using namespace historytest;
using icu::UnicodeString;

namespace {

std::string Utf8(const UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// The target entry is taken by value and defaults to a fresh one, so a test can pass an entry that
// already holds data and see what the reading leaves of it.
HistoryEntry ReadBack(const Block& record, HistoryEntry into = HistoryEntry()) {
  // Reading uses up the block, as the size check below relies on, so it is done on a copy and the
  // caller's record stays const.
  Block b = record;
  b >> into;
  EXPECT_EQ(b.GetSize(), 0u) << "the record was not read to its end";
  return into;
}

// Every field compared; columns and constraints through their packed forms.
void ExpectSameEntry(const HistoryEntry& a, const HistoryEntry& b) {
  EXPECT_EQ(a.action, b.action);
  EXPECT_EQ(a.tstamp, b.tstamp);
  EXPECT_EQ(a.URID, b.URID);
  EXPECT_EQ(a.RID, b.RID);
  EXPECT_EQ(a.PLSN, b.PLSN);
  EXPECT_EQ(a.Creator, b.Creator);
  EXPECT_EQ(a.Name, b.Name);
  EXPECT_EQ(a.Tablespace, b.Tablespace);
  EXPECT_EQ(a.IndexTSpace, b.IndexTSpace);
  EXPECT_EQ(a.LongTSpace, b.LongTSpace);
  EXPECT_EQ(a.constraintName, b.constraintName);
  EXPECT_EQ(a.TID, b.TID);
  EXPECT_EQ(a.FID, b.FID);
  // The identity is the pair of URID and PLSN compared above; this checks the accessor that joins
  // them.
  EXPECT_EQ(a.GetUniqueID(), b.GetUniqueID());
  // The columns and constraints are compared here, as parts of the whole record; the field checks
  // above make a failure name the field that differs.
  EXPECT_EQ(BytesOf(RecordOf(a)), BytesOf(RecordOf(b)));
}

}  // namespace

TEST(HistoryEntryTest, FreshEntryWritesSixteenItemsAndReadsBackReset) {
  const Items items = ItemsOf(RecordOf(HistoryEntry()));
  // The count constructor is needed because a literal of zero bytes would end at its first one and
  // give an empty string.
  const std::string zeroLsn(6, '\0');
  // Action, time, URID, RID and PLSN come first, then six empty texts, TID and FID, the two column
  // counts, and the packed constraints, whose four zero bytes are their own count. That is 5 + 6 +
  // 2 + 2 + 1 = 16 items.
  const Items expected = {Int4(ha_Dummy), Int4(-1), zeroLsn, Int4(0), zeroLsn, "", "", "", "", "", "",
                          Int4(0),        Int4(0),  Int4(0), Int4(0), Int4(0)};
  EXPECT_EQ(items, expected);

  // Read into an entry that held columns and constraints: none are left.
  const HistoryEntry back = ReadBack(Join(items), FullEntry());
  ExpectSameEntry(back, HistoryEntry());
  EXPECT_EQ(back.tstamp, -1);
  EXPECT_EQ(back.URID, ZeroLSN);
  EXPECT_TRUE(back.old_structure.empty());
  EXPECT_TRUE(back.structure.empty());
  EXPECT_TRUE(back.constraints.getConstraints().empty());
  // ICU tells an unset (bogus) string from an empty one, so an empty item has to come back as a
  // set, empty text.
  EXPECT_FALSE(back.Name.isBogus());
}

TEST(HistoryEntryTest, FullEntryItemByItem) {
  const HistoryEntry e = FullEntry();
  const Items items = ItemsOf(RecordOf(e));
  // This is an ASSERT because positions up to 22 are indexed below; a shorter list has to stop the
  // test here.
  ASSERT_EQ(items.size(), 23u);  // 13 fixed, 1 + 3 old columns, 1 + 4 new columns, constraints
  // Texts are stored as UTF-8, so the Name item is 11 bytes long for 8 characters: two bytes for
  // the u-umlaut and three for the last character. The escapes state those bytes directly.
  const Items fixed = {Int4(ha_AlterTable), Int4(1100000000), LsnBytes(0xA1F0), Int4(0x12A05), LsnBytes(0xA1C2),
                       "DB2INST1", "Z\xC3\xBCrich_\xE8\xA1\xA8", "USERSPACE1", "IDXSPACE", "LONGSPACE", "PK1",
                       Int4(3), Int4(17)};
  for (size_t i = 0; i < fixed.size(); ++i) EXPECT_EQ(items[i], fixed[i]) << "item " << i + 1;
  // From here on positions depend on the counts: the old count at 13 puts its columns at 14 to 16,
  // the new count at 17 puts its columns at 18 to 21, and the constraints follow at 22.
  EXPECT_EQ(items[13], Int4(3));
  for (size_t c = 0; c < 3; ++c) EXPECT_EQ(items[14 + c], BytesOf(e.old_structure[c].pack())) << c;
  EXPECT_EQ(items[17], Int4(4));
  for (size_t c = 0; c < 4; ++c) EXPECT_EQ(items[18 + c], BytesOf(e.structure[c].pack())) << c;
  EXPECT_EQ(items[22], BytesOf(e.constraints.pack()));

  // Read back into an entry that held other columns and constraints.
  HistoryEntry other;
  // Had reading appended instead of replaced, back would hold 2 + 4 = 6 columns and two
  // constraints, and the size checks below would fail.
  other.structure = Cols({"X", "Y"});
  other.constraints.addConstraint(UnicodeString("OTHER"), eUConstraint, true);
  const HistoryEntry back = ReadBack(Join(items), other);
  ExpectSameEntry(back, e);
  EXPECT_EQ(Utf8(back.Name), "Zürich_表");
  ASSERT_EQ(back.structure.size(), 4u);
  EXPECT_EQ(back.structure[3].getName(), UnicodeString("D"));
  ASSERT_EQ(back.structure[0].getColConstraints().size(), 1u);
  EXPECT_EQ(back.structure[0].getColConstraints()[0], SColConstraint(ePKConstraint, UnicodeString("PK1"), 1));
  ASSERT_EQ(back.constraints.getConstraints().size(), 1u);
  EXPECT_EQ(back.constraints.getConstraints().front().getConstraintName(), UnicodeString("PK1"));
}

TEST(HistoryEntryTest, EveryTruncationIsRefused) {
  const std::string record = BytesOf(RecordOf(FullEntry()));
  ExpectEveryCutRefused(record, [](Block& b) {
    // A new entry for each call keeps whatever a refused reading left behind out of the next
    // attempt.
    HistoryEntry e;
    b >> e;
  });
}

TEST(HistoryEntryTest, DamagedItemsAreRefusedWithTheirKeys) {
  const Items good = ItemsOf(RecordOf(FullEntry()));
  // The 44 bytes cannot hold 1000 constraints, since the length in front of each one would alone
  // take 4000 bytes.
  const std::string constraintsOf1000 = Int4(1000) + std::string(40, '\0');
  // The key depends on the kind of damage: an item of the wrong size gives QEV0191E, an impossible
  // count QEV0680E, and a column or constraint packing that ends early kShifterKey. An old column
  // count of 2 is plausible in itself and fails later: items 14 and 15 are read as columns, then
  // item 16, the third column, is taken for the new column count and has the wrong size.
  struct Case {
    const char* what;
    size_t item;  // 0-based
    std::string bytes;
    const char* key;
  } cases[] = {
      {"action of 3 bytes", 0, "abc", "QEV0191E"},
      {"time of 2 bytes", 1, "ab", "QEV0191E"},
      {"URID of 5 bytes", 2, "abcde", "QEV0191E"},
      {"URID of 8 bytes", 2, "abcdefgh", "QEV0191E"},
      {"RID of 2 bytes", 3, "ab", "QEV0191E"},
      {"PLSN of 7 bytes", 4, "abcdefg", "QEV0191E"},
      {"TID of 8 bytes", 11, "abcdefgh", "QEV0191E"},
      {"empty FID", 12, "", "QEV0191E"},
      {"old column count of a million", 13, Int4(1000000), "QEV0680E"},
      {"old column count of -1", 13, Int4(-1), "QEV0680E"},
      {"new column count of 1000", 17, Int4(1000), "QEV0680E"},
      {"old column count of 2", 13, Int4(2), "QEV0191E"},
      {"column count of 2 bytes", 13, "ab", "QEV0191E"},
      {"column cut short", 15, good[15].substr(0, 20), kShifterKey},
      {"constraint count of 1000", 22, constraintsOf1000, "QEV0680E"},
      {"constraint count of -1", 22, Int4(-1), "QEV0680E"},
      {"constraints cut short", 22, good[22].substr(0, good[22].size() - 3), kShifterKey},
  };
  for (const Case& c : cases) {
    // Starting from the good items again leaves one damaged item per case, so the key can be put
    // down to it.
    Items items = good;
    items[c.item] = c.bytes;
    Block b = Join(items);
    HistoryEntry e;
    EXPECT_EQ(KeyOf([&] { b >> e; }), c.key) << c.what;
  }
}

TEST(HistoryEntryTest, CopyIsIndependentOfItsSource) {
  const HistoryEntry source = FullEntry();
  HistoryEntry copy(source);
  ExpectSameEntry(copy, source);
  // The copy is changed at several depths (a column's value, a column's constraint list, the
  // column vector, the constraints), so storage shared at one of them would show up in the source.
  copy.structure[0].setValue(UnicodeString("changed"));
  copy.structure[0].getColConstraints().clear();
  copy.old_structure.pop_back();
  copy.constraints.clear();
  EXPECT_TRUE(source.structure[0].getValue().isEmpty());
  EXPECT_EQ(source.structure[0].getColConstraints().size(), 1u);
  EXPECT_EQ(source.old_structure.size(), 3u);
  EXPECT_EQ(source.constraints.getConstraints().size(), 1u);

  HistoryEntry assigned;
  assigned = source;
  ExpectSameEntry(assigned, source);
  // An entry that was filled has to end up equal to a fresh one, columns and constraints included.
  assigned.Reset();
  ExpectSameEntry(assigned, HistoryEntry());
}

TEST(HistoryEntryTest, IdentityAsTwoSixByteItems) {
  Block b;
  b << Uid(0xA1F0, 0xA1C2);
  EXPECT_EQ(ItemsOf(b), (Items{LsnBytes(0xA1F0), LsnBytes(0xA1C2)}));
  SUniqueID back;
  b >> back;
  EXPECT_EQ(back, Uid(0xA1F0, 0xA1C2));
  // The URID is the first half and the PLSN the second, matching the third and fifth items of the
  // full entry's record.
  EXPECT_EQ(FullEntry().GetUniqueID(), Uid(0xA1F0, 0xA1C2));
}

TEST(HistoryEntryTest, NamesOfTheEnumerations) {
  // The position in this array is the enumerator's value, so a new action needs its name here, a
  // higher loop bound and another value for the unknown check below.
  const char* actions[] = {"ha_Dummy",      "ha_CreateTable",      "ha_AlterTable",      "ha_AddConstraint",
                           "ha_DropConstraint", "ha_DropTable",   "ha_ReorgTable",      "ha_CreateTablespace",
                           "ha_AlterTablespace", "ha_DropTablespace"};
  for (int v = 0; v < 10; ++v) EXPECT_EQ(ToString(static_cast<HistoryAction>(v)), actions[v]);
  EXPECT_EQ(ToString(static_cast<HistoryAction>(10)), "unknown#10");
  EXPECT_EQ(ToString(static_cast<HistoryAction>(-1)), "unknown#-1");
  EXPECT_EQ(ToString(ePKConstraint), "ePKConstraint");
  EXPECT_EQ(ToString(eUConstraint), "eUConstraint");
  EXPECT_EQ(ToString(static_cast<EUniqColType>(2)), "unknown#2");
  EXPECT_EQ(ToString(eksdAscend), "eksdAscend");
  EXPECT_EQ(ToString(eksdDescend), "eksdDescend");
  EXPECT_EQ(ToString(static_cast<EKeySortDirection>(7)), "unknown#7");
}

TEST(HistoryEntryTest, TraceDump) {
  // The dump prints the time in the local zone; with UTC set, 1100000000 reads 2004/11/09 11:33:20
  // on any machine.
  qevtest::ScopedZone utc("UTC");
  HistoryEntry e = FullEntry();
  e.Name = UnicodeString("T1");
  // The constraint keeps its own copy of the table's name, so renaming the entry does not reach it
  // and it is linked again to show T1.
  e.constraints.linkToTable(UnicodeString("PK1"), e.Creator, e.Name);
  e.old_structure.resize(1);
  e.structure.resize(2);
  // Column A already carries PK1; giving B a unique key puts both constraint kinds into the
  // expected text.
  e.structure[1].getColConstraints().push_back(SColConstraint(eUConstraint, UnicodeString("U1"), 2));
  qevtest::TraceFile trace;
  e.Dump(trace.reg());
  // The text is compared exactly, including the blank after "items" and the double blanks before
  // the owner and table names. The heading is creator, name and [TID/FID]; LSNs are printed as 12
  // hex digits, the RID as unpadded hex.
  EXPECT_EQ(trace.Text(),
            "DB2INST1.T1 [3/17]\n"
            "    action: ha_AlterTable\n"
            "    tstamp: 2004/11/09 11:33:20\n"
            "    URID: 00000000A1F0\n"
            "    RID: 0x12a05\n"
            "    PLSN: 00000000A1C2\n"
            "    Creator: \"DB2INST1\"\n"
            "    Name: \"T1\"\n"
            "    Tablespace: \"USERSPACE1\"\n"
            "    IndexTSpace: \"IDXSPACE\"\n"
            "    LongTSpace: \"LONGSPACE\"\n"
            "    constraintName: \"PK1\"\n"
            "    old_structure:\n"
            "        # 0: INTEGER A = ''\n"
            "    structure:\n"
            "        # 0: INTEGER A = ''\n"
            "            PK1 1 ePKConstraint\n"
            "        # 1: INTEGER B = ''\n"
            "            U1 2 eUConstraint\n"
            "    constraints:\n"
            "        {\n"
            "            m_constraints =\n"
            "            {// 1 items \n"
            "                {\n"
            "                    m_ustrConstraintName = PK1\n"
            "                    m_ustrTableOwner =  DB2INST1\n"
            "                    m_ustrTableName =  T1\n"
            "                    m_eType = ePKConstraint\n"
            "                    m_cells =\n"
            "                    {// 1 items \n"
            "                        {\n"
            "                            m_ustrName = \"A\"\n"
            "                            m_nSeqNo = 1\n"
            "                            m_eDir = eksdAscend\n"
            "                        }\n"
            "                    }\n"
            "                }\n"
            "            }\n"
            "        }\n");
}
