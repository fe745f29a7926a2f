// The row parser on rows written by testkit: every field type code in both
// record layouts, NULLs, defaults, short rows and damaged rows.
#include "db2access/RowFormat.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "PageTestUtil.h"
#include "RowWriter.h"

using namespace testkit;
using pagetest::Chars;

namespace {

// Parsed values, deleted with the vector.
struct Values {
  // Filled directly by ParseSlot, which appends raw pointers. Pass this struct by reference: a
  // copy would hold the same pointers and delete them a second time.
  std::vector<SFieldValue*> v;
  ~Values() { CleanVectorP(v); }
  size_t size() const { return v.size(); }
  // at() throws on an index past the end, so a row that yields too few values ends the test
  // instead of reading outside the vector.
  const SFieldValue& operator[](size_t i) const { return *v.at(i); }
};

const SQLD_COLUMN* Columns(const Bytes& descriptors) { return reinterpret_cast<const SQLD_COLUMN*>(descriptors.data()); }

// Builds the descriptors from the writer's columns and parses the record against them. The caller
// may describe the row with other columns than those that wrote it, as the unknown-type test does.
// A false result does not mean that out is empty: values parsed along the way can still be in it.
bool Parse(const RowWriter& rw, const Bytes& record, Values& out) {
  Bytes d = rw.Descriptors();
  // An exact-size copy, so that a read past the record is caught.
  std::vector<char> exact(record.begin(), record.end());
  return ParseSlot(static_cast<unsigned short>(rw.Columns().size()), Columns(d), exact.data(), exact.size(), out.v);
}

// One column of every type code with a sample value, and what the parser
// makes of it in each layout: the value bytes and how many zero bytes follow.
struct TypeCase {
  // Holds type and length; WriterOf sets the nullability for the test at hand.
  Column column;
  Bytes value;
  // The count of zero bytes that are checked behind the value. A 0 means that nothing is checked
  // there, not that no zero byte may follow.
  unsigned zerosNormal;
  unsigned zerosCompressed;
};

// The tests pair columns, values and results by index, so the order here is the column order of
// every row built from this list.
std::vector<TypeCase> AllTypes() {
  // These 24 bytes match the length 24 of the LOB and long columns below. The CLOB takes just the
  // first 10, which covers a descriptor shorter than its column.
  const Bytes descriptor = {1, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9, 1, 2, 3, 4, 5, 6, 7, 8};
  // The two decimals cover an odd and an even precision: 7 digits and a sign fill 4 bytes, while 8
  // digits and a sign need 4.5 and so take 5.
  return {
      {Column::Of(FieldType::kSmallint), RowWriter::Int16(-2), 0, 0},
      {Column::Of(FieldType::kInteger), RowWriter::Int32(123456), 0, 0},
      {Column::Decimal(7, 2), RowWriter::Packed(-12345, 7), 0, 0},
      {Column::Decimal(8, 2), RowWriter::Packed(1234567, 8), 0, 0},
      {Column::Of(FieldType::kDouble), RowWriter::Double(3.25), 0, 0},
      {Column::Of(FieldType::kReal), RowWriter::Real(1.5f), 0, 0},
      {Column::Of(FieldType::kBigint), RowWriter::Int64(-9000000000LL), 0, 0},
      {Column::Of(FieldType::kChar, 5), RowWriter::Char("ab", 5), 1, 1},
      {Column::Of(FieldType::kVarchar, 20), RowWriter::Text("hello"), 1, 1},
      {Column::Of(FieldType::kLongVarchar, 24), descriptor, 0, 1},
      {Column::Of(FieldType::kDate), RowWriter::Date(2004, 2, 29), 1, 1},
      {Column::Of(FieldType::kTime), RowWriter::Time(23, 59, 1), 1, 1},
      {Column::Of(FieldType::kTimestamp), RowWriter::Timestamp(1999, 12, 31, 23, 59, 59, 999999), 1, 1},
      {Column::Of(FieldType::kBlob, 24), descriptor, 0, 1},
      {Column::Of(FieldType::kClob, 24), Bytes(descriptor.begin(), descriptor.begin() + 10), 0, 1},
      {Column::Of(FieldType::kDatalink, 200), RowWriter::Text("HTTP://HOST/FILE"), 0, 1},
      {Column::Of(FieldType::kGraphic, 6), RowWriter::Ucs2(u"abc"), 0, 1},
      {Column::Of(FieldType::kVargraphic, 20), RowWriter::Ucs2(u"xy"), 2, 1},
      {Column::Of(FieldType::kLongVargraphic, 24), descriptor, 0, 1},
      {Column::Of(FieldType::kDbclob, 24), descriptor, 0, 1},
  };
}

// Nullability is set for all columns at once. The cases themselves stay unchanged, so one list can
// serve a nullable and a non-nullable writer.
RowWriter WriterOf(const std::vector<TypeCase>& types, bool nullable) {
  std::vector<Column> cols;
  for (const TypeCase& t : types) cols.push_back(t.column.Nullable(nullable));
  return RowWriter(cols);
}

// The order of the checks matters: NULL flag, size and pointer are asserted before any byte is
// read. A failed ASSERT leaves this helper but not the calling test, which goes on to its next
// column. The last loop reads past nSize, so zeros must not exceed what the parser puts behind the
// value.
void ExpectValue(const SFieldValue& f, const Column& c, const Bytes& value, unsigned zeros) {
  EXPECT_EQ(f.Field.type, c.type);
  EXPECT_EQ(f.Field.length.clen, c.length);
  // Just the lowest bit of the descriptor's field is compared; other bits may be set without
  // failing the test.
  EXPECT_EQ(f.Field.nullable & 1, c.nullable ? 1 : 0);
  ASSERT_FALSE(f.bNULL);
  ASSERT_EQ(f.nSize, value.size());
  ASSERT_NE(f.pchValue, nullptr);
  EXPECT_EQ(pagetest::BytesOf(f.pchValue, value.size()), value);
  for (unsigned z = 0; z < zeros; ++z) EXPECT_EQ(f.pchValue[value.size() + z], 0) << "terminator " << z;
}

// A NULL has no buffer and size 0. Both are checked along with the flag, because an empty or
// defaulted value shares one of these traits without being NULL.
void ExpectNull(const SFieldValue& f) {
  EXPECT_TRUE(f.bNULL);
  EXPECT_EQ(f.pchValue, nullptr);
  EXPECT_EQ(f.nSize, 0);
}

TEST(RowFormat, EveryTypeCodeInEveryNormalLayout) {
  const std::vector<TypeCase> types = AllTypes();
  std::vector<Value> values;
  for (const TypeCase& t : types) values.push_back(Value::Data(t.value));
  // Two nullabilities, two record types and two layout bytes give eight rows, and the same 20
  // values must come out of each. Nullability changes the bytes in the row but not the expected
  // value.
  for (bool nullable : {false, true}) {
    RowWriter rw = WriterOf(types, nullable);
    for (uint8_t recordType : {0, 4}) {
      for (uint8_t layout : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "nullable " << nullable << " type " << int(recordType) << " layout " << int(layout));
        Values out;
        // The braces give record type, layout byte and number of columns written. With -1 the row
        // holds all of them, as the size check below confirms.
        ASSERT_TRUE(Parse(rw, rw.Normal(values, {recordType, layout, -1}), out));
        ASSERT_EQ(out.size(), types.size());
        for (size_t i = 0; i < types.size(); ++i) {
          SCOPED_TRACE(types[i].column.type);
          ExpectValue(out[i], rw.Columns()[i], types[i].value, types[i].zerosNormal);
        }
      }
    }
  }
}

TEST(RowFormat, EveryTypeCodeInTheValueCompressedLayout) {
  const std::vector<TypeCase> types = AllTypes();
  std::vector<Value> values;
  for (const TypeCase& t : types) values.push_back(Value::Data(t.value));
  RowWriter rw = WriterOf(types, true);
  for (uint8_t recordType : {0, 4}) {
    Values out;
    // The same values as in the normal layout, but the expected zero bytes differ: LOB
    // descriptors, DATALINK and GRAPHIC get one here and none there, and VARGRAPHIC gets one
    // instead of two.
    ASSERT_TRUE(Parse(rw, rw.Compressed(values, recordType), out));
    ASSERT_EQ(out.size(), types.size());
    for (size_t i = 0; i < types.size(); ++i) {
      SCOPED_TRACE(types[i].column.type);
      ExpectValue(out[i], rw.Columns()[i], types[i].value, types[i].zerosCompressed);
    }
  }
}

TEST(RowFormat, NullsInBothLayouts) {
  const std::vector<TypeCase> types = AllTypes();
  RowWriter rw = WriterOf(types, true);
  // Every other column NULL, starting with the first and then the second.
  for (size_t parity : {0u, 1u}) {
    // Over the two rounds each type is NULL once and holds data once, with the opposite kind next
    // to it. A NULL that moved the position of the following value would therefore show up in its
    // neighbour.
    std::vector<Value> values;
    for (size_t i = 0; i < types.size(); ++i)
      values.push_back(i % 2 == parity ? Value::Null() : Value::Data(types[i].value));
    for (bool compressed : {false, true}) {
      SCOPED_TRACE(testing::Message() << "parity " << parity << " compressed " << compressed);
      Values out;
      ASSERT_TRUE(Parse(rw, compressed ? rw.Compressed(values) : rw.Normal(values), out));
      ASSERT_EQ(out.size(), types.size());
      for (size_t i = 0; i < types.size(); ++i) {
        SCOPED_TRACE(types[i].column.type);
        if (i % 2 == parity)
          ExpectNull(out[i]);
        else
          ExpectValue(out[i], rw.Columns()[i], types[i].value,
                      compressed ? types[i].zerosCompressed : types[i].zerosNormal);
      }
    }
  }
}

// Values taken from a pool that held the values of earlier rows (longer
// texts, NULLs, defaults) parse as new ones: descriptor, NULL flag, size,
// bytes and the zero bytes behind them.
TEST(RowFormat, PooledValuesParseAsNewOnes) {
  const std::vector<TypeCase> types = AllTypes();
  RowWriter rw = WriterOf(types, true);
  const Bytes d = rw.Descriptors();
  // Kind 0 fills the odd columns with non-zero 0x7A bytes of the usual size, so leftovers and
  // missing terminators become visible. Kind 1 makes columns 0, 3, 6 and so on NULL. Kind 2 makes
  // each column a default.
  auto row = [&](int kind) {
    std::vector<Value> values;
    for (size_t i = 0; i < types.size(); ++i) {
      if (kind == 0) values.push_back(Value::Data(i % 2 ? Bytes(types[i].value.size(), 0x7A) : types[i].value));
      if (kind == 1) values.push_back(i % 3 == 0 ? Value::Null() : Value::Data(types[i].value));
      if (kind == 2) values.push_back(Value::Default());
    }
    return values;
  };
  // One pool serves all rows. It has to outlive the loops, since the test is about values that
  // come back with an earlier row's contents.
  FieldValuePool pool;
  // The order 0, 1, 2, 1, 0 puts data, NULLs and defaults after one another in both directions.
  // The second round starts with a pool that has already held all three kinds.
  for (int round = 0; round < 2; ++round)
    for (int kind : {0, 1, 2, 1, 0}) {
      for (bool compressed : {false, true}) {
        // Defaults are tested in the value-compressed layout alone, so this leaves nine rows a
        // round.
        if (kind == 2 && !compressed) continue;
        SCOPED_TRACE(testing::Message() << "kind " << kind << " compressed " << compressed);
        const Bytes record = compressed ? rw.Compressed(row(kind)) : rw.Normal(row(kind));
        std::vector<char> exact(record.begin(), record.end());
        // The values parsed without a pool are the reference for those parsed with it. Both calls
        // read the same bytes, so a difference can come only from reuse.
        Values fresh;
        std::vector<SFieldValue*> pooled;
        const unsigned short n = static_cast<unsigned short>(types.size());
        ASSERT_TRUE(ParseSlot(n, Columns(d), exact.data(), exact.size(), fresh.v));
        ASSERT_TRUE(ParseSlot(n, Columns(d), exact.data(), exact.size(), pooled, &pool));
        ASSERT_EQ(pooled.size(), fresh.size());
        for (size_t i = 0; i < fresh.size(); ++i) {
          const SFieldValue& a = *pooled[i];
          const SFieldValue& b = fresh[i];
          SCOPED_TRACE(types[i].column.type);
          EXPECT_EQ(a.Field.type, b.Field.type);
          EXPECT_EQ(a.Field.length.clen, b.Field.length.clen);
          EXPECT_EQ(a.Field.nullable, b.Field.nullable);
          EXPECT_EQ(a.bNULL, b.bNULL);
          ASSERT_EQ(a.nSize, b.nSize);
          ASSERT_EQ(a.pchValue == nullptr, b.pchValue == nullptr);
          // A default VARCHAR, for example, has a size and no buffer, so equal null pointers end
          // the comparison for this column.
          if (b.pchValue == nullptr) continue;
          // A default's bytes have no terminator.
          const unsigned zeros = kind == 2 ? 0 : compressed ? types[i].zerosCompressed : types[i].zerosNormal;
          EXPECT_EQ(pagetest::BytesOf(a.pchValue, a.nSize + zeros), pagetest::BytesOf(b.pchValue, b.nSize + zeros));
        }
        // Give takes the values back and empties the vector, so the next row starts from an empty
        // one. That is why these are held in a plain vector and not in Values, which would delete
        // them.
        pool.Give(pooled);
        EXPECT_TRUE(pooled.empty());
      }
    }
}

TEST(RowFormat, DefaultsOfTheValueCompressedLayout) {
  const std::vector<TypeCase> types = AllTypes();
  RowWriter rw = WriterOf(types, false);
  std::vector<Value> values(types.size(), Value::Default());
  Values out;
  ASSERT_TRUE(Parse(rw, rw.Compressed(values), out));
  ASSERT_EQ(out.size(), types.size());
  for (size_t i = 0; i < types.size(); ++i) {
    const Column& c = types[i].column;
    SCOPED_TRACE(c.type);
    const SFieldValue& f = out[i];
    EXPECT_FALSE(f.bNULL);
    // A decimal's byte size comes from its precision: 7 gives 7 / 2 + 1 = 4 bytes and 8 gives 5.
    // The other types use the column length.
    const unsigned size = c.type == FieldType::kDecimal ? c.precision / 2u + 1u : c.length;
    // The size is the full column size even for the types below that get no buffer, so code that
    // uses a default must test pchValue as well as bNULL and nSize.
    EXPECT_EQ(f.nSize, size);
    switch (c.type) {
      case FieldType::kChar:
      case FieldType::kGraphic:
        ASSERT_NE(f.pchValue, nullptr);
        // Fixed-length text defaults to blanks: CHAR of length 5 gives five 0x20 bytes and a zero.
        // GRAPHIC is filled bytewise in the same way, so length 6 gives six 0x20 bytes.
        EXPECT_EQ(pagetest::BytesOf(f.pchValue, size + 1u), [&] { Bytes b(size, 0x20); b.push_back(0); return b; }());
        break;
      case FieldType::kVarchar: case FieldType::kDate: case FieldType::kTime: case FieldType::kTimestamp:
      case FieldType::kDatalink: case FieldType::kVargraphic:
        // Neither NULL nor filled: the flag is false, the size is the column length and the
        // pointer is null.
        EXPECT_EQ(f.pchValue, nullptr);
        break;
      default:
        ASSERT_NE(f.pchValue, nullptr);
        // Numbers and LOB descriptors default to zero bytes over their full size.
        EXPECT_EQ(pagetest::BytesOf(f.pchValue, size), Bytes(size, 0));
    }
  }
}

TEST(RowFormat, ShortRowsGiveNullForColumnsAddedLater) {
  // INTEGER and VARCHAR written; INTEGER and a nullable CHAR added later.
  // The old row's variable data lies where the new columns' entries would.
  RowWriter rw({Column::Of(FieldType::kInteger), Column::Of(FieldType::kVarchar, 10), Column::Of(FieldType::kInteger),
                Column::Of(FieldType::kChar, 4, true)});
  struct Case {
    // How many leading columns the old row contains; the descriptors name all four in each case.
    int written;
    const char* text;
  } cases[] = {{2, "abcdefghij"}, {2, ""}, {1, ""}, {0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.written << " columns, \"" << c.text << "\"");
    std::vector<Value> values = {Value::Data(RowWriter::Int32(77)), Value::Data(RowWriter::Text(c.text))};
    Values out;
    ASSERT_TRUE(Parse(rw, rw.Normal(values, {0, 0, c.written}), out));
    ASSERT_EQ(out.size(), 4u);
    if (c.written >= 1) ExpectValue(out[0], rw.Columns()[0], RowWriter::Int32(77), 0);
    if (c.written >= 2) ExpectValue(out[1], rw.Columns()[1], RowWriter::Text(c.text), 1);
    // Columns from the written count on come out NULL, the INTEGER as well as the nullable CHAR.
    // With a count of 0 this covers the whole row, and the parse still succeeds.
    for (int i = c.written; i < 4; ++i) ExpectNull(out[static_cast<size_t>(i)]);
  }
}

TEST(RowFormat, TheFixedPartLengthEndsTheRowOnlyWhereTheRowConfirmsIt) {
  // INTEGER, nullable VARCHAR and SMALLINT written; INTEGER and a nullable
  // CHAR added later. Logged images may carry any fixed-part length.
  RowWriter rw({Column::Of(FieldType::kInteger), Column::Of(FieldType::kVarchar, 10, true),
                Column::Of(FieldType::kSmallint), Column::Of(FieldType::kInteger), Column::Of(FieldType::kChar, 4, true)});
  const std::vector<Value> all = {Value::Data(RowWriter::Int32(77)), Value::Data(RowWriter::Text("abcdefghij")),
                                  Value::Data(RowWriter::Int16(-5)), Value::Data(RowWriter::Int32(1234)),
                                  Value::Data(RowWriter::Char("wxyz", 4))};
  std::vector<Value> nullText = all;
  nullText[1] = Value::Null();
  // The fixed-part length with all five columns written, from which the cases take the values one
  // short and one long.
  const uint16_t fixed = rw.FixedLength(5);
  struct Case {
    const char* name;
    // Points at one of the two vectors above, which outlive the cases.
    const std::vector<Value>* values;
    int written;
    int fxlen;  // -1: as written
  } cases[] = {
      {"old row with variable data", &all, 3, -1},
      {"old row with a NULL variable column", &nullText, 3, -1},
      {"full row, fixed-part length 0", &all, 5, 0},
      {"full row, fixed-part length inside the first entry", &all, 5, 3},
      {"full row, fixed-part length one short", &all, 5, fixed - 1},
      {"full row, fixed-part length one long", &all, 5, fixed + 1},
      {"full row, fixed-part length past the record", &all, 5, 0xFFFF},
      {"full row with a NULL variable column, fixed-part length 0", &nullText, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An old row must end after its three written columns, while a full row must give five values
    // whatever its length field says. A parser that trusted the field alone, or ignored it, would
    // fail one of the two groups.
    Bytes row = rw.Normal(*c.values, {0, 1, c.written});
    // Overwrites the fixed-part length at byte 6 after the row is built. The record length and the
    // column data stay as written, so the field disagrees with the row around it.
    if (c.fxlen >= 0) PutU16(row, 6, static_cast<uint16_t>(c.fxlen));
    Values out;
    ASSERT_TRUE(Parse(rw, row, out));
    ASSERT_EQ(out.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      const Value& v = (*c.values)[i];
      if (static_cast<int>(i) >= c.written || v.kind == Value::Kind::kNull)
        ExpectNull(out[i]);
      else
        ExpectValue(out[i], rw.Columns()[i], v.bytes, rw.Columns()[i].type == FieldType::kInteger ||
                                                          rw.Columns()[i].type == FieldType::kSmallint ? 0 : 1);
    }
  }
}

// An empty VARCHAR or VARGRAPHIC is an empty value, NULL only by its
// indicator (nullable or not); a LOB without descriptor bytes and a
// fixed-length column of length 0 are NULL.
TEST(RowFormat, EmptyValuesOfTheNormalLayout) {
  for (const bool nullable : {false, true}) {
    SCOPED_TRACE(nullable ? "nullable" : "not nullable");
    RowWriter rw({Column::Of(FieldType::kVarchar, 10).Nullable(nullable),
                  Column::Of(FieldType::kVargraphic, 10).Nullable(nullable),
                  Column::Of(FieldType::kBlob, 10).Nullable(nullable), Column::Of(FieldType::kChar, 0)});
    Values out;
    // All four values are written as data without bytes and none as NULL. The NULLs expected for
    // the last two thus come from their length and not from an indicator.
    ASSERT_TRUE(Parse(rw, rw.Normal({Value::Data({}), Value::Data({}), Value::Data({}), Value::Data({})}), out));
    // ExpectValue also requires a buffer, so an empty VARCHAR points at one zero byte and an empty
    // VARGRAPHIC at two, with size 0.
    ExpectValue(out[0], rw.Columns()[0], {}, 1);
    ExpectValue(out[1], rw.Columns()[1], {}, 2);
    ExpectNull(out[2]);
    ExpectNull(out[3]);
  }
}

TEST(RowFormat, NormalRowThatReadsAsValueCompressedFallsBackWithoutLeftovers) {
  // Columns INTEGER, INTEGER, VARCHAR: the word after three offsets is the
  // high half of the second integer, here equal to the data length (16).
  RowWriter rw({Column::Of(FieldType::kInteger), Column::Of(FieldType::kInteger), Column::Of(FieldType::kVarchar, 10)});
  // Read as offsets from byte 8, the row gives 0, 0, 0x0100 and 0x0010. The last equals the data
  // length, as in a value-compressed row, but the third value would start at 256 and end at 16, so
  // that reading cannot hold.
  Bytes row = rw.Normal({Value::Data(RowWriter::Int32(0)), Value::Data(RowWriter::Int32(0x00100100)),
                         Value::Data(RowWriter::Text("abcd"))});
  // Guards the setup: if the writer placed the bytes differently, the row would no longer look
  // compressed and the test would pass without reaching its case.
  ASSERT_EQ(GetU16(row, 14), GetU16(row, 2) - 8);
  Values out;
  ASSERT_TRUE(Parse(rw, row, out));
  // Exactly three values: any that the first reading produced must be gone before the row is
  // parsed as normal.
  ASSERT_EQ(out.size(), 3u);
  ExpectValue(out[0], rw.Columns()[0], RowWriter::Int32(0), 0);
  ExpectValue(out[1], rw.Columns()[1], RowWriter::Int32(0x00100100), 0);
  ExpectValue(out[2], rw.Columns()[2], RowWriter::Text("abcd"), 1);
}

TEST(RowFormat, UnknownTypeCodeGivesAValueWithoutBytes) {
  Column odd = Column::Of(999, 4);
  RowWriter rw({Column::Of(FieldType::kInteger), odd, Column::Of(FieldType::kSmallint)});
  // Writes the row with an INTEGER in the place of code 999. Both have 4 bytes, so the columns
  // line up when the row is then parsed with the descriptors of rw.
  RowWriter asInt({Column::Of(FieldType::kInteger), Column::Of(FieldType::kInteger), Column::Of(FieldType::kSmallint)});
  std::vector<Value> values = {Value::Data(RowWriter::Int32(1)), Value::Data(RowWriter::Int32(2)),
                               Value::Data(RowWriter::Int16(3))};
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed);
    Values out;
    // The normal layout accepts the row and the compressed one returns false, yet both deliver
    // three values. The column after the unknown one is still read correctly.
    EXPECT_EQ(Parse(rw, compressed ? asInt.Compressed(values) : asInt.Normal(values), out), !compressed);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].pchValue, nullptr);
    // A null pointer with the flag unset tells an unknown type from a real NULL.
    EXPECT_FALSE(out[1].bNULL);
    ExpectValue(out[2], rw.Columns()[2], RowWriter::Int16(3), 0);
  }
}

// Damaged rows: each either parses within the record or is refused.
struct DamageCase {
  const char* name;
  bool compressed;
  // Edits the finished row in place, so a case states just the bytes that differ from a good row.
  std::function<void(Bytes&)> damage;
  bool result;
  // The column that must be NULL when the rest of the row is still accepted.
  int nullColumn;  // -1: none expected
};

TEST(RowFormat, DamagedRowsNeverReadPastTheRecord) {
  // INTEGER, VARCHAR(20), SMALLINT; the VARCHAR entry is at record byte 12.
  RowWriter rw({Column::Of(FieldType::kInteger), Column::Of(FieldType::kVarchar, 20), Column::Of(FieldType::kSmallint)});
  std::vector<Value> values = {Value::Data(RowWriter::Int32(5)), Value::Data(RowWriter::Text("0123456789")),
                               Value::Data(RowWriter::Int16(6))};
  // In the first case the offset is the record length L less 10, and the text has 10 bytes. Their
  // sum is L, which passes a check against L but not one against L - 8. In the fixed-part case the
  // record ends at byte 16, just where the SMALLINT starts, so that column becomes NULL. In
  // compressed rows the offsets start at byte 8 with two bytes each, so changing byte 10 moves the
  // second value, and changing byte 12 moves its end.
  const std::vector<DamageCase> cases = {
      // Data offset counts from byte 8: offset + length may not pass the record's length less 8.
      {"variable data past the end by the offset base", false, [](Bytes& r) { PutU16(r, 12, GetU16(r, 2) - 10); }, true, 1},
      {"variable data offset past the end", false, [](Bytes& r) { PutU16(r, 12, 0x7000); }, true, 1},
      {"variable data length past the end", false, [](Bytes& r) { PutU16(r, 14, 0xFFFF); }, true, 1},
      {"fixed part longer than the record", false, [](Bytes& r) { PutU16(r, 2, 16); PutU16(r, 6, 100); }, true, 2},
      {"record length shorter than the row header", false, [](Bytes& r) { PutU16(r, 2, 6); }, false, -1},
      {"layout byte 3", false, [](Bytes& r) { r[4] = 3; }, false, -1},
      {"record type 1", false, [](Bytes& r) { r[0] = 1; }, false, -1},
      {"offset array past the record", true, [](Bytes& r) { PutU16(r, 2, 12); }, false, -1},
      // Position just below the end: rec_length - P - 8 would wrap around.
      {"value position in the last bytes", true,
       [](Bytes& r) {
         // For a record length L the first value gets position P = L - 6 and so starts at byte L +
         // 2. L - P - 8 is then -2, which as an unsigned number would look like plenty of room.
         PutU16(r, 8, static_cast<uint16_t>(GetU16(r, 2) - 6));
         // Puts the end two bytes after the start, so the row is not refused merely for a value
         // that ends before it begins.
         PutU16(r, 10, static_cast<uint16_t>(GetU16(r, 2) - 4));
       },
       false, -1},
      {"value position past the end", true, [](Bytes& r) { PutU16(r, 8 + 2, 0x7F00); }, false, -1},
      {"value ending before it starts", true, [](Bytes& r) { PutU16(r, 8 + 4, 2); }, false, -1},
      {"value ending past the record", true, [](Bytes& r) { PutU16(r, 8 + 4, 0x7FFF); }, false, -1},
      {"attribute past the record", true, [](Bytes& r) { PutU16(r, 8 + 2, 0x8000 | 0x7F00); }, false, -1},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes row = c.compressed ? rw.Compressed(values) : rw.Normal(values);
    c.damage(row);
    Values out;
    // For a refused row just the result is checked; values already parsed may remain in out, which
    // deletes them.
    EXPECT_EQ(Parse(rw, row, out), c.result);
    if (c.nullColumn >= 0) {
      ASSERT_EQ(out.size(), 3u);
      ExpectNull(out[static_cast<size_t>(c.nullColumn)]);
    }
  }
}

TEST(RowFormat, RecordLengthIsCheckedAgainstTheBufferAndDescriptorsAgainstTheirRecord) {
  RowWriter rw({Column::Of(FieldType::kInteger)});
  Bytes row = rw.Normal({Value::Data(RowWriter::Int32(1))});
  Bytes d = rw.Descriptors();
  Values out;
  // The buffer is one byte shorter than the length the record states. The next call gives 7 bytes,
  // less than the 8 that come before the column data.
  EXPECT_FALSE(ParseSlot(1, Columns(d), Chars(row), row.size() - 1, out.v));
  EXPECT_FALSE(ParseSlot(1, Columns(d), Chars(row), 7, out.v));
  EXPECT_FALSE(ParseSlot(1, nullptr, Chars(row), out.v));
  EXPECT_FALSE(ParseSlot(1, Columns(d), nullptr, out.v));
  // All four refusals above must leave the vector untouched, and the size check after the
  // successful parse relies on that.
  EXPECT_TRUE(out.v.empty());
  Bytes tdesc = rw.DescriptionRecord();
  EXPECT_TRUE(ParseSlot(reinterpret_cast<const SQLD_TDESCREC*>(tdesc.data()), Chars(row), out.v));
  EXPECT_EQ(out.size(), 1u);
  // The count at byte 6 is raised while the record keeps its length, so the second descriptor
  // would lie outside it. The parser has to compare the two before it reads a descriptor.
  PutU16(tdesc, 6, 2);  // two columns counted, one held
  Values none;
  EXPECT_FALSE(ParseSlot(reinterpret_cast<const SQLD_TDESCREC*>(tdesc.data()), Chars(row), none.v));
  EXPECT_FALSE(ParseSlot(static_cast<const SQLD_TDESCREC*>(nullptr), Chars(row), none.v));
}

}  // namespace
