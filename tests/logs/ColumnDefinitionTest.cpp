// Column definitions, constraints and their packed forms.
#include <gtest/gtest.h>

#include <cstring>

#include "LogTestUtil.h"
#include "foundation/Block.h"
#include "logs/SColConstraint.h"
#include "logs/SColConstraintKey.h"
#include "logs/SDB2LogRecordDataField.h"

using namespace logtest;
using icu::UnicodeString;

namespace {

// The text keeps its %u placeholders, so the tests that expect this key compare the message
// template and not the two sizes of a particular failure.
const char kShifterKey[] = "requested data size is too big (%u > %u)";

Bytes BytesOf(const Block& b) { return Bytes(b.GetPtr(), b.GetPtr() + b.GetSize()); }

// Builds a column in which only name, type name and constraints vary. The value "Zürich " is 7
// characters but 8 bytes in UTF-8, and it ends in a blank, so a character count used as a byte
// length, or a trimmed blank, would show up in the packed bytes.
SDB2LogRecordDataField Column(const char* name, const char* type, std::vector<SColConstraint> constraints = {}) {
  return SDB2LogRecordDataField(UnicodeString::fromUTF8(name), UnicodeString(type), UnicodeString("a comment"),
                                true, 12, 2, constraints, 'D', UnicodeString::fromUTF8("Zürich "), false, "1208",
                                true, false);
}

// Compares through the getters with EXPECT, not ASSERT, so one run reports each field that differs
// instead of stopping at the first.
void ExpectSameColumn(const SDB2LogRecordDataField& a, const SDB2LogRecordDataField& b) {
  EXPECT_EQ(a.getName(), b.getName());
  EXPECT_EQ(a.getTypeName(), b.getTypeName());
  EXPECT_EQ(a.getTypeCode(), b.getTypeCode());
  EXPECT_EQ(a.getLength(), b.getLength());
  EXPECT_EQ(a.getScale(), b.getScale());
  EXPECT_EQ(a.getCodepage(), b.getCodepage());
  EXPECT_EQ(a.getComment(), b.getComment());
  EXPECT_EQ(a.getValue(), b.getValue());
  EXPECT_EQ(a.isNullable(), b.isNullable());
  EXPECT_EQ(a.isNull(), b.isNull());
  EXPECT_EQ(a.isIdentity(), b.isIdentity());
  EXPECT_EQ(a.isBinary(), b.isBinary());
  EXPECT_EQ(a.getGeneratedFlag(), b.getGeneratedFlag());
  EXPECT_EQ(a.getColConstraints(), b.getColConstraints());
}

}  // namespace

TEST(ColumnDefinitionTest, TypeCodesByName) {
  struct Case {
    const char* name;
    int code;
  } cases[] = {
      {"SMALLINT", 0},   {"INTEGER", 1},          {"BIGINT", 5},          {"REAL", 4},         {"DOUBLE", 3},
      {"DECIMAL", 2},    {"DATE", 261},           {"TIME", 262},          {"TIMESTAMP", 263},  {"CHAR", 256},
      {"CHARACTER", 256}, {"VARCHAR", 257},       {"GRAPHIC", 512},       {"VARGRAPHIC", 513}, {"LONG VARCHAR", 260},
      {"LONG VARGRAPHIC", 514}, {"DBCLOB", 515},  {"BLOB", 264},          {"CLOB", 265},       {"DATALINK", 270},
      {"", -1},          {"varchar", -1},         {"CHAR ", -1},          {"LONG", -1},        {"INT", -1},
  };
  // The lookup is exact: lower case, a trailing blank, a prefix such as "LONG" and the short form
  // "INT" all give -1, as does the empty name.
  for (const Case& c : cases) {
    EXPECT_EQ(SDB2LogRecordDataField::getTypeCodeByName(UnicodeString(c.name)), c.code) << c.name;
  }
  // The constructor takes no type code; it derives it from the type name.
  EXPECT_EQ(Column("C", "CLOB").getTypeCode(), 265);
}

TEST(ColumnDefinitionTest, DefaultColumnPacksTo41Bytes) {
  const SDB2LogRecordDataField d;
  EXPECT_TRUE(d.getName().isBogus());
  EXPECT_TRUE(d.getValue().isBogus());
  const Bytes b = BytesOf(d.pack());
  // Twelve zero bytes for length, scale and constraint count, then type code -1 as four 0xFF
  // bytes, then five flag bytes whose third is the blank generated flag. The resize adds 20 zero
  // bytes, the four-byte lengths of five empty strings: 12 + 4 + 5 + 20 = 41.
  Bytes expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x20, 0, 0};
  expected.resize(41, 0);
  EXPECT_EQ(b, expected);
  SDB2LogRecordDataField back;
  back.unpack(Block(static_cast<unsigned int>(b.size()), b.data()));
  // The packed form has no mark for a bogus string. It is written with length 0, so it comes back
  // as an empty string that is no longer bogus.
  EXPECT_FALSE(back.getName().isBogus());
  EXPECT_TRUE(back.getName().isEmpty());
  EXPECT_FALSE(back.getComment().isBogus());
  EXPECT_EQ(back.getTypeCode(), -1);
  EXPECT_EQ(back.getGeneratedFlag(), ' ');
}

TEST(ColumnDefinitionTest, PackedColumnLayout) {
  const SDB2LogRecordDataField c = Column("Na", "INTEGER", {SColConstraint(eUConstraint, UnicodeString("IX"), -2)});
  const Bytes b = BytesOf(c.pack());
  // length, scale, count, constraint (type, "IX", index), type code, five
  // flags, then the strings.
  Bytes expected;
  auto u32 = [&](uint32_t v) { testkit::AppendHost<uint32_t>(expected, v); };
  // A string is stored as a four-byte length followed by its UTF-8 bytes, without a terminator;
  // the length counts bytes.
  auto str = [&](const std::string& s) {
    u32(static_cast<uint32_t>(s.size()));
    expected.insert(expected.end(), s.begin(), s.end());
  };
  u32(12);
  u32(2);
  u32(1);
  u32(1);
  str("IX");
  u32(0xFFFFFFFE);  // the index sign-extended to four bytes
  u32(1);
  for (uint8_t flag : {uint8_t{1}, uint8_t{0}, uint8_t{'D'}, uint8_t{1}, uint8_t{0}}) expected.push_back(flag);
  // The order of the strings is part of the format: name, type name, value, comment, codepage. The
  // value comes before the comment, although the constructor takes them the other way round.
  str("Na");
  str("INTEGER");
  str("Z\xC3\xBCrich ");
  str("a comment");
  str("1208");
  EXPECT_EQ(b, expected);
}

TEST(ColumnDefinitionTest, RoundTripsKeepEveryField) {
  SDB2LogRecordDataField changed = Column("Größe", "DECIMAL");
  changed.m_nTypeCode = 999;  // kept as stored, not looked up again
  changed.setNull(true);
  changed.setGenerated('A');
  SDB2LogRecordDataField withConstraints =
      Column("ID", "INTEGER", {SColConstraint(ePKConstraint, UnicodeString("PK_T"), 1),
                               SColConstraint(eUConstraint, UnicodeString::fromUTF8("ÜX"), 32767)});
  for (const SDB2LogRecordDataField& c : {changed, withConstraints, SDB2LogRecordDataField()}) {
    SDB2LogRecordDataField back;
    // Gives the target an old value first, so that unpack must overwrite it even when the packed
    // value is empty, as in the default column.
    back.setValue(UnicodeString("stale"));
    back.unpack(c.pack());
    SDB2LogRecordDataField expected = c;
    // In ICU a bogus string equals only another bogus one, and remove() turns it into an ordinary
    // empty string. Without this step the default column would differ from its unpacked copy.
    for (UnicodeString* s : {&expected.m_usName, &expected.m_usTypeName, &expected.m_usValue, &expected.m_usComment}) {
      if (s->isBogus()) s->remove();
    }
    ExpectSameColumn(back, expected);
  }
}

TEST(ColumnDefinitionTest, ColumnVectorsAsBlockItems) {
  const std::vector<SDB2LogRecordDataField> columns = {Column("A", "INTEGER"), Column("B", "VARCHAR")};
  Block block;
  block << columns;
  // [count item][item 1][item 2]
  const Bytes b = BytesOf(block);
  ASSERT_GE(b.size(), 8u);
  EXPECT_EQ(testkit::GetU32(b, 0), 4u);
  EXPECT_EQ(testkit::GetU32(b, 4), 2u);
  // Each item is preceded by its four-byte size. The count item fills bytes 0 to 7, so the size of
  // the first column is at 8, its data at 12 and the size of the second column at 12 + first.
  const uint32_t first = testkit::GetU32(b, 8);
  EXPECT_EQ(first, columns[0].pack().GetSize());
  EXPECT_EQ(testkit::GetU32(b, 12 + first), columns[1].pack().GetSize());
  EXPECT_EQ(b.size(), 16 + first + columns[1].pack().GetSize());

  // The target starts with one element to show that reading replaces the content; appending would
  // give 3 elements.
  std::vector<SDB2LogRecordDataField> back = {SDB2LogRecordDataField()};
  block >> back;
  ASSERT_EQ(back.size(), 2u);
  ExpectSameColumn(back[1], columns[1]);
  // Reading consumes the items, so nothing is left in the block after the last one.
  EXPECT_EQ(block.GetSize(), 0u);

  Block empty;
  empty << std::vector<SDB2LogRecordDataField>();
  // An empty vector still writes its count item: size 4, then the value 0.
  EXPECT_EQ(BytesOf(empty), (Bytes{4, 0, 0, 0, 0, 0, 0, 0}));
  back.resize(3);
  empty >> back;
  EXPECT_TRUE(back.empty());
}

TEST(ColumnDefinitionTest, ConstraintPackedFormAndVectors) {
  const SColConstraint c(eUConstraint, UnicodeString::fromUTF8("IX_ä"), 3);
  const Bytes b = BytesOf(c.pack());
  // Type 1, name length 5 because "ä" takes two bytes, the name, then index 3, with the numbers in
  // little-endian order: 4 + 4 + 5 + 4 = 17 bytes.
  EXPECT_EQ(b, (Bytes{1, 0, 0, 0, 5, 0, 0, 0, 'I', 'X', '_', 0xC3, 0xA4, 3, 0, 0, 0}));
  SColConstraint back;
  back.unpack(c.pack());
  EXPECT_EQ(back, c);
  EXPECT_EQ(back.getName(), UnicodeString::fromUTF8("IX_ä"));

  const std::vector<SColConstraint> v = {c, SColConstraint(ePKConstraint, UnicodeString("PK"), -1)};
  Block block;
  block << v;
  std::vector<SColConstraint> read = {SColConstraint()};
  block >> read;
  EXPECT_EQ(read, v);
  EXPECT_EQ(read[1].getConstIdx(), -1);
  EXPECT_EQ(read[1].getConstType(), ePKConstraint);
}

TEST(ColumnDefinitionTest, DamagedPackedFormsFail) {
  // Every cut of a packed column and of a packed constraint fails with the
  // read cursor's key.
  for (const Block& whole : {Column("A", "INTEGER", {SColConstraint(eUConstraint, UnicodeString("IX"), 1)}).pack(),
                             SColConstraint(eUConstraint, UnicodeString("IX"), 1).pack()}) {
    const Bytes b = BytesOf(whole);
    // Starts at 0 and stops one byte short of the full size, so the empty block is tried and the
    // intact form is not.
    for (size_t n = 0; n < b.size(); ++n) {
      Block cut(static_cast<unsigned int>(n), b.data());
      // The size tells the two forms apart: the constraint takes 4 + 4 + 2 + 4 = 14 bytes, the
      // column far more. Changing the name "IX" to another length means changing this number too.
      if (b.size() == 14) {
        SColConstraint c;
        EXPECT_EQ(KeyOf([&] { c.unpack(cut); }), kShifterKey) << n;
      } else {
        SDB2LogRecordDataField f;
        EXPECT_EQ(KeyOf([&] { f.unpack(cut); }), kShifterKey) << n;
      }
    }
  }
  // A constraint count or a string length beyond the item fails the same way.
  Bytes count = BytesOf(SDB2LogRecordDataField().pack());
  // Offset 8 holds the constraint count, after length and scale. The patched count claims over a
  // billion constraints while only 29 bytes follow it.
  testkit::PutU32(count, 8, 0x40000000);
  SDB2LogRecordDataField f;
  EXPECT_EQ(KeyOf([&] { f.unpack(Block(static_cast<unsigned int>(count.size()), count.data())); }), kShifterKey);
  // A vector whose items are missing fails with the block's keys.
  Block block;
  // Announces two items but supplies one, so the read of the second finds the block exhausted.
  block.PushSize(2);
  block.Push(SColConstraint().pack());
  std::vector<SColConstraint> v;
  EXPECT_EQ(KeyOf([&] { block >> v; }), "QEV0188E");
  Block wrongCount;
  // The count item is one byte long here instead of four, which gives a different key from a
  // missing item.
  wrongCount.Push(1, "x");
  EXPECT_EQ(KeyOf([&] { wrongCount >> v; }), "QEV0191E");
}

TEST(ColumnDefinitionTest, ValueReaders) {
  struct Case {
    const char* value;
    int asInt;
    char asChar;
  } cases[] = {
      {" 42abc", 42, ' '}, {"", 0, 0},      {"Y", 0, 'Y'},           {"-17", -17, '-'},
      {"+5", 5, '+'},      {"x1", 0, 'x'},  {"99999999999", 2147483647, '9'}, {"-99999999999", -2147483648, '-'},
  };
  // The integer reader skips leading blanks, stops at the first character that is not a digit and
  // clamps to the int range, so "99999999999" gives 2147483647. The character reader skips
  // nothing: " 42abc" gives the blank, and an empty value gives 0.
  for (const Case& c : cases) {
    SDB2LogRecordDataField f;
    f.setValue(UnicodeString(c.value));
    EXPECT_EQ(f.getValueAsInt(), c.asInt) << c.value;
    EXPECT_EQ(f.getValueAsChar(), c.asChar) << c.value;
  }
  SDB2LogRecordDataField f;
  f.setValue(UnicodeString("abc \t "));
  EXPECT_EQ(f.getValueRTrim(), UnicodeString("abc"));
  // Only 'A' and 'D' set one of the two answers; a blank or an unknown letter leaves both false.
  for (char g : {'A', 'D', ' ', 'X'}) {
    f.setGenerated(g);
    EXPECT_EQ(f.isGeneratedAlways(), g == 'A');
    EXPECT_EQ(f.isGeneratedByDefault(), g == 'D');
  }
}

TEST(ColumnDefinitionTest, ConstraintKeysOrderByCreatorTableColumn) {
  const SColConstraintKey keys[] = {
      {UnicodeString("A"), UnicodeString("T"), UnicodeString("C")},
      {UnicodeString("A"), UnicodeString("T"), UnicodeString("D")},
      {UnicodeString("A"), UnicodeString("U"), UnicodeString("A")},
      {UnicodeString("B"), UnicodeString("A"), UnicodeString("A")},
  };
  // Checks all 16 ordered pairs, including each key against itself, which must not be less. The
  // data makes the earlier part decide: keys[1] sorts before keys[2] because "T" < "U", although
  // its column "D" is greater than "A".
  for (size_t i = 0; i < 4; ++i) {
    for (size_t j = 0; j < 4; ++j) EXPECT_EQ(keys[i] < keys[j], i < j) << i << " " << j;
  }
  SColConstraintKey k = keys[2];
  // Self-assignment must leave the strings intact.
  k = k;
  EXPECT_EQ(k.m_usTable, UnicodeString("U"));
}
