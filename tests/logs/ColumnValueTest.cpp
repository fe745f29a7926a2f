// Column values of row images as text: one table of every type the row
// format knows, the descriptors the column list gives, updates, and what a
// column list or an image that cannot be read leaves behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>

#include "LogTestUtil.h"
#include "db2access/DB2PageFormat.h"
#include "db2access/SFieldValue.h"
#include "foundation/ConverterManager.h"
#include "logs/SDB2LogRecordDataField.h"

using namespace testkit;
using logtest::Normal;
using logtest::Utf8;

namespace {

// Describes a column to the decoder, as a report's column list would. The length is the declared
// one, so it counts characters for graphic types, while the layout that writes the row counts
// bytes.
SDB2LogRecordDataField Col(const char* typeName, int length = 0, int scale = 0, bool nullable = false,
                           const std::string& codepage = "", bool binary = false) {
  return logtest::ColumnField(typeName, length, scale, nullable, codepage, binary);
}

Bytes Raw(std::initializer_list<uint8_t> bytes) { return Bytes(bytes); }

// A DATALINK value: link type at 12, URL length at 18, URL from 54, then
// the comment.
Bytes Datalink(uint16_t link, const std::string& url, const std::string& comment, int urlLength = -1) {
  // The 54 zero bytes cover every header field not set below. The value ends up 54 bytes plus the
  // URL plus the comment, with no separator, so the URL length alone tells where the comment
  // begins.
  Bytes b(54, 0);
  PutU16(b, 12, link);
  // A negative urlLength means the URL's real size. Any other value is written as given and may
  // disagree with the bytes that follow, as 60000 does for the five bytes of "short". The field is
  // 16 bits wide, so larger numbers would be cut.
  PutU16(b, 18, static_cast<uint16_t>(urlLength < 0 ? url.size() : static_cast<size_t>(urlLength)));
  b.insert(b.end(), url.begin(), url.end());
  b.insert(b.end(), comment.begin(), comment.end());
  return b;
}

// An insert record whose row holds the values, one column each.
void InsertRow(DB2LogRecord& r, const std::vector<Column>& layout, const std::vector<Value>& values) {
  // The row is written under the same layout that the decoder is later told of through its column
  // list. Values are matched to columns by position, so both vectors need the same order.
  NormalOptions o;
  o.layout = 1;
  Normal(r, LogRecordBuilder::Insert({2, 5, 0x101}, RowWriter(layout).Normal(values, o)));
}

// One row of the table. column is what the decoder is told and layout is what the writer uses;
// they are given separately because their lengths can differ, as for GRAPHIC(2), which takes 4
// bytes in the row. The last two members have defaults, so a case names them only when it has a
// comment or is NULL.
struct Case {
  const char* name;
  SDB2LogRecordDataField column;
  Column layout;
  Value value;
  std::string text;
  std::string comment = "";
  bool null = false;
};

}  // namespace

TEST(ColumnValues, EveryTypeAsText) {
  // At 300 bytes (0x012C) the length needs both bytes of its field; a reader that took only the
  // low one would see 44 and put the rest of the URL into the comment.
  const std::string longUrl(300, 'u');
  // Packed decimals hold one digit per half byte and the sign in the last one. 12 34 5D gives the
  // digits 12345 and the sign D, so scale 2 makes it -123.45. An even precision is padded to the
  // next odd one: DECIMAL(4,0) fills three bytes, and 00 04 2C reads 00042. The point stays even
  // with scale 0 ("42."), and a zero is written before it only when the precision exceeds the
  // scale ("0.50" but ".5").
  const Case cases[] = {
      {"SMALLINT", Col("SMALLINT"), Column::Of(FieldType::kSmallint), Value::Data(RowWriter::Int16(-7)), "-7"},
      {"INTEGER", Col("INTEGER"), Column::Of(FieldType::kInteger), Value::Data(RowWriter::Int32(123456)), "123456"},
      {"BIGINT", Col("BIGINT"), Column::Of(FieldType::kBigint), Value::Data(RowWriter::Int64(-9000000000LL)),
       "-9000000000"},
      {"REAL", Col("REAL"), Column::Of(FieldType::kReal), Value::Data(RowWriter::Real(1.5f)), "1.50000E+00"},
      {"DOUBLE", Col("DOUBLE"), Column::Of(FieldType::kDouble), Value::Data(RowWriter::Double(-2.25)),
       "-2.25000000000000E+00"},
      {"DECIMAL(5,2) negative", Col("DECIMAL", 5, 2), Column::Decimal(5, 2), Value::Data(Raw({0x12, 0x34, 0x5D})),
       "-123.45"},
      {"DECIMAL(5,2) below one", Col("DECIMAL", 5, 2), Column::Decimal(5, 2), Value::Data(Raw({0x00, 0x05, 0x0C})),
       "0.50"},
      {"DECIMAL(4,0) read with precision 5", Col("DECIMAL", 4, 0), Column::Decimal(4, 0),
       Value::Data(Raw({0x00, 0x04, 0x2C})), "42."},
      {"DECIMAL(1,1) scale equal to precision", Col("DECIMAL", 1, 1), Column::Decimal(1, 1),
       Value::Data(Raw({0x5C})), ".5"},
      {"DECIMAL(6,2) even precision", Col("DECIMAL", 6, 2), Column::Decimal(6, 2),
       Value::Data(Raw({0x01, 0x23, 0x45, 0x6C})), "1234.56"},
      {"DECIMAL(3,0) zero", Col("DECIMAL", 3, 0), Column::Decimal(3, 0), Value::Data(Raw({0x00, 0x0C})), "0."},
      {"CHAR keeps its blanks", Col("CHAR", 5), Column::Of(FieldType::kChar, 5),
       Value::Data(RowWriter::Char("ab", 5)), "ab   "},
      {"CHAR ends at a zero byte", Col("CHAR", 4), Column::Of(FieldType::kChar, 4),
       Value::Data(Raw({'a', 'b', 0, 'c'})), "ab"},
      {"VARCHAR", Col("VARCHAR", 20), Column::Of(FieldType::kVarchar, 20), Value::Data(RowWriter::Text("hello")),
       "hello"},
      {"VARCHAR in the database code page", Col("VARCHAR", 20), Column::Of(FieldType::kVarchar, 20),
       Value::Data(RowWriter::Text("\xC5\xBC\xC3\xB3\xC5\x82w")), "\xC5\xBC\xC3\xB3\xC5\x82w"},
      {"VARCHAR FOR BIT DATA", Col("VARCHAR", 20, 0, false, "", true), Column::Of(FieldType::kVarchar, 20),
       Value::Data(Raw({0x01, 0xAB})), "X'01AB'"},
      {"CHAR FOR BIT DATA", Col("CHAR", 3, 0, false, "", true), Column::Of(FieldType::kChar, 3),
       Value::Data(Raw({0x00, 0xFF, 0x10})), "X'00FF10'"},
      {"GRAPHIC in code page 1200", Col("GRAPHIC", 2, 0, false, "1200"), Column::Of(FieldType::kGraphic, 4),
       Value::Data(RowWriter::Ucs2(u"A\u017C")), "A\xC5\xBC"},
      {"VARGRAPHIC in code page 13488", Col("VARGRAPHIC", 10, 0, false, "13488"),
       Column::Of(FieldType::kVargraphic, 20), Value::Data(RowWriter::Ucs2(u"h\u00E9")), "h\xC3\xA9"},
      {"VARGRAPHIC of an unknown code page: the database's", Col("VARGRAPHIC", 10, 0, false, "99999"),
       Column::Of(FieldType::kVargraphic, 20), Value::Data(RowWriter::Text("ok")), "ok"},
      {"GRAPHIC FOR BIT DATA", Col("GRAPHIC", 1, 0, false, "1200", true), Column::Of(FieldType::kGraphic, 2),
       Value::Data(Raw({0xBE, 0xEF})), "X'BEEF'"},
      {"DATE", Col("DATE"), Column::Of(FieldType::kDate), Value::Data(RowWriter::Date(2024, 2, 29)), "2024-02-29"},
      {"TIME", Col("TIME"), Column::Of(FieldType::kTime), Value::Data(RowWriter::Time(13, 5, 9)), "13.05.09"},
      {"TIMESTAMP", Col("TIMESTAMP"), Column::Of(FieldType::kTimestamp),
       Value::Data(RowWriter::Timestamp(2024, 2, 29, 13, 5, 9, 123456)), "2024-02-29-13.05.09.123456"},
      {"NULL", Col("INTEGER", 0, 0, true), Column::Of(FieldType::kInteger, 4, true), Value::Null(), "<NULL>", "",
       true},
      {"DATALINK to a file", Col("DATALINK", 200), Column::Of(FieldType::kDatalink, 200),
       Value::Data(Datalink(1, "host/dir/f.txt", "a note")), "FILE://host/dir/f.txt", "a note"},
      {"DATALINK UNC", Col("DATALINK", 200), Column::Of(FieldType::kDatalink, 200),
       Value::Data(Datalink(3, "srv\\share", "")), "UNC:\\\\srv\\share"},
      {"DATALINK DFS", Col("DATALINK", 200), Column::Of(FieldType::kDatalink, 200),
       Value::Data(Datalink(5, "cell/x", "")), "DFS:/cell/x"},
      {"DATALINK of another link type", Col("DATALINK", 200), Column::Of(FieldType::kDatalink, 200),
       Value::Data(Datalink(0, "www.example.com/", "c")), "HTTP://www.example.com/", "c"},
      {"DATALINK without a URL", Col("DATALINK", 200), Column::Of(FieldType::kDatalink, 200),
       Value::Data(Datalink(1, "", "ignored")), "", ""},
      {"DATALINK URL longer than 255 bytes", Col("DATALINK", 400), Column::Of(FieldType::kDatalink, 400),
       Value::Data(Datalink(1, longUrl, "tail comment")), "FILE://" + longUrl, "tail comment"},
      {"DATALINK URL length beyond the value", Col("DATALINK", 400), Column::Of(FieldType::kDatalink, 400),
       Value::Data(Datalink(1, "short", "", 60000)), "FILE://short", ""},
  };
  // Each case gets its own record and column list, so nothing carries over from the case before. A
  // decode that fails ends the test, since the values after it would mean nothing; a wrong text
  // only marks its case.
  for (const Case& c : cases) {
    DB2LogRecord r;
    InsertRow(r, {c.layout}, {c.value});
    std::vector<SDB2LogRecordDataField> columns{c.column};
    ASSERT_TRUE(r.GetFullDetailsInsDel(&columns)) << c.name;
    EXPECT_EQ(c.text, Utf8(columns[0].getValue())) << c.name;
    // Checked for every type, so a column that is not a DATALINK must come out with an empty
    // comment too.
    EXPECT_EQ(c.comment, Utf8(columns[0].getComment())) << c.name;
    EXPECT_EQ(c.null, columns[0].isNull()) << c.name;
  }
}

// DOUBLE and REAL values read as printf's "%15.14E" and "%6.5E" write them:
// values at the ends of the ranges, ties and a spread of bit patterns
// (infinities and NaNs among them).
TEST(ColumnValues, FloatingPointTextIsPrintfs) {
  // Values picked by hand come first, then 6000 generated ones. 9.999999999999995 sits near a
  // rounding edge: the nearest double is about 9.9999999999999947, so 14 decimals give
  // 9.99999999999999E+00, while the same value as a float is 10 and gives 1.00000E+01.
  std::vector<double> doubles = {0.0,
                                 -0.0,
                                 1.0,
                                 -2.25,
                                 0.1,
                                 1.0 / 3.0,
                                 123456789012345678.0,
                                 9.999999999999995,
                                 0.5e-14,
                                 1.25e-300,
                                 std::numeric_limits<double>::max(),
                                 std::numeric_limits<double>::min(),
                                 std::numeric_limits<double>::denorm_min(),
                                 -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN()};
  // The seed is fixed, so every run tests the same values and a failure can be repeated. It must
  // not be zero: the shifts and exclusive-ors below would then yield zero for ever.
  uint64_t bits = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 3000; ++i) {
    bits ^= bits << 13;
    bits ^= bits >> 7;
    bits ^= bits << 17;
    double v;
    // Copying the bytes turns the 64 bits into a double without converting the number, which is
    // how infinities, NaNs and denormals get into the list.
    std::memcpy(&v, &bits, sizeof v);
    doubles.push_back(v);
    // The remainder is 0 to 2000000, so the result lies between -15625 and 15625 in steps of 1/64.
    // The cast to a signed type comes before the subtraction, or small remainders would wrap
    // round. Such fractions are exact in binary and give true ties: 65/64 is 1.015625, exactly
    // midway between 1.01562 and 1.01563 at five decimals.
    doubles.push_back(static_cast<double>(static_cast<int64_t>(bits % 2000001) - 1000000) / 64.0);
  }
  const std::vector<Column> layout = {Column::Of(FieldType::kDouble), Column::Of(FieldType::kReal)};
  // One list serves all the values, so each decode also has to overwrite the text of the one
  // before.
  std::vector<SDB2LogRecordDataField> columns{Col("DOUBLE"), Col("REAL")};
  for (double v : doubles) {
    const float f = static_cast<float>(v);
    DB2LogRecord r;
    InsertRow(r, layout, {Value::Data(RowWriter::Double(v)), Value::Data(RowWriter::Real(f))});
    ASSERT_TRUE(r.GetFullDetailsInsDel(&columns));
    char expected[64];
    // The width of 15 matters only for infinities and NaNs, since a finite value takes at least 20
    // characters here. "-INF" therefore gets 11 blanks in front, and the decoder has to write
    // those as well.
    std::snprintf(expected, sizeof expected, "%15.14E", v);
    ASSERT_EQ(expected, Utf8(columns[0].getValue())) << v;
    // The expected text comes from the float widened to double, not from v, because the row holds
    // only the float's precision.
    std::snprintf(expected, sizeof expected, "%6.5E", static_cast<double>(f));
    ASSERT_EQ(expected, Utf8(columns[1].getValue())) << f;
  }
}

// One column list decoded again and again, as a report keeps it for the
// records of a table: every value, literal, comment and NULL flag is the new
// row's.
TEST(ColumnValues, DecodingAgainReplacesEveryValue) {
  const std::vector<Column> layout = {Column::Of(FieldType::kDouble, 8, true), Column::Of(FieldType::kDatalink, 200),
                                      Column::Of(FieldType::kVarchar, 40, true)};
  std::vector<SDB2LogRecordDataField> columns{Col("DOUBLE", 0, 0, true), Col("DATALINK", 200),
                                              Col("VARCHAR", 40, 0, true)};
  const std::string longText(35, 'x');
  DB2LogRecord first;
  // The two rows are opposites column by column: a number then NULL, a link with a comment then
  // one without a URL, NULL then a text. Anything left over from the first row would show in the
  // second.
  InsertRow(first, layout,
            {Value::Data(RowWriter::Double(0.1)), Value::Data(Datalink(1, "h/f", "note")), Value::Null()});
  ASSERT_TRUE(first.GetFullDetailsInsDel(&columns));
  EXPECT_EQ("1.00000000000000E-01", Utf8(columns[0].getValue()));
  EXPECT_FALSE(columns[0].getLiteral().isEmpty());
  EXPECT_EQ("note", Utf8(columns[1].getComment()));
  EXPECT_TRUE(columns[2].isNull());
  // A snapshot taken after the first decode; only its names, types and lengths are compared later.
  const std::vector<SDB2LogRecordDataField> names = columns;

  DB2LogRecord second;
  InsertRow(second, layout,
            {Value::Null(), Value::Data(Datalink(1, "", "")), Value::Data(RowWriter::Text(longText))});
  ASSERT_TRUE(second.GetFullDetailsInsDel(&columns));
  EXPECT_EQ("<NULL>", Utf8(columns[0].getValue()));
  EXPECT_TRUE(columns[0].isNull());
  // The first row left a literal here, so an empty one shows that decoding a NULL clears it and
  // does not merely set the flag.
  EXPECT_TRUE(columns[0].getLiteral().isEmpty());
  EXPECT_EQ("", Utf8(columns[1].getValue()));
  // A bogus ICU string also counts as empty, so the next check alone could not tell a real empty
  // comment from an invalid one.
  EXPECT_FALSE(columns[1].getComment().isBogus());
  EXPECT_TRUE(columns[1].getComment().isEmpty());
  EXPECT_FALSE(columns[2].isNull());
  EXPECT_EQ(longText, Utf8(columns[2].getValue()));
  // The columns' own descriptions stay as they were.
  for (size_t i = 0; i < columns.size(); ++i) {
    EXPECT_EQ(names[i].getName(), columns[i].getName()) << i;
    EXPECT_EQ(names[i].getTypeName(), columns[i].getTypeName()) << i;
    EXPECT_EQ(names[i].getLength(), columns[i].getLength()) << i;
  }
  // A copy decoded anew leaves the values it was copied from alone.
  std::vector<SDB2LogRecordDataField> copy = columns;
  // The first record is decoded once more, into the copy. Its VARCHAR is NULL, so if the copy
  // shared its values with columns, the long text there would be lost.
  ASSERT_TRUE(first.GetFullDetailsInsDel(&copy));
  EXPECT_EQ(longText, Utf8(columns[2].getValue()));
  EXPECT_EQ("<NULL>", Utf8(copy[2].getValue()));
}

TEST(ColumnValues, DescriptorsFollowTheColumnList) {
  const std::vector<SDB2LogRecordDataField> columns = {
      Col("SMALLINT", 0, 0, true), Col("INTEGER"),           Col("DECIMAL", 6, 2), Col("GRAPHIC", 3),
      Col("CHAR", 7, 0, true),     Col("LONG VARGRAPHIC"),   Col("TIMESTAMP")};
  // PrepareFields is handed a bare pointer and no size, so the caller must supply at least one
  // descriptor per column.
  std::vector<SQLD_COLUMN> d(columns.size());
  DB2LogRecord r;
  ASSERT_TRUE(r.PrepareFields(columns, d.data()));
  // Each offset is the one before plus that column's space, with one more byte if it is nullable.
  // SMALLINT takes 2 + 1, so INTEGER starts at 3 and DECIMAL at 7; DECIMAL(6,2) takes 4 bytes,
  // GRAPHIC(3) starts at 11 and takes 6, CHAR(7) starts at 17 and takes 7 + 1, and LONG VARGRAPHIC
  // at 25 takes 4, which puts TIMESTAMP at 29. Nullable is 1 for yes and 2 for no.
  struct {
    uint16_t type, length, nullable, offset;
  } expected[] = {{0, 2, 1, 0}, {1, 4, 2, 3}, {2, 7 | (2 << 8), 2, 7}, {512, 6, 2, 11},
                  {256, 7, 1, 17}, {514, 4, 2, 25}, {263, 10, 2, 29}};
  for (size_t i = 0; i < columns.size(); ++i) {
    EXPECT_EQ(expected[i].type, d[i].descr.type) << i;
    // A decimal's length packs two numbers, the precision in the low byte and the scale in the
    // high one. Precision 6 appears as 7, the odd number of digits its four bytes hold.
    EXPECT_EQ(expected[i].length, d[i].descr.length.clen) << i;
    EXPECT_EQ(expected[i].nullable, d[i].descr.nullable) << i;
    EXPECT_EQ(expected[i].offset, d[i].offset) << i;
  }
  // A type the row format does not know stops the list there.
  std::vector<SDB2LogRecordDataField> unknown = {Col("INTEGER"), Col("XML"), Col("INTEGER")};
  EXPECT_FALSE(r.PrepareFields(unknown, d.data()));
  // This entry held type 0 from the SMALLINT of the first list, so the 1 shows that the columns
  // before the unknown one are still filled in although the call fails. Callers cannot take the
  // array as untouched after a false.
  EXPECT_EQ(1, d[0].descr.type);
}

TEST(ColumnValues, UpdateGivesBothRows) {
  const std::vector<Column> layout = {Column::Of(FieldType::kInteger), Column::Of(FieldType::kVarchar, 20)};
  NormalOptions o;
  o.layout = 1;
  const Bytes before = RowWriter(layout).Normal({Value::Data(RowWriter::Int32(1)), Value::Data(RowWriter::Text("old"))}, o);
  const Bytes after = RowWriter(layout).Normal({Value::Data(RowWriter::Int32(2)), Value::Data(RowWriter::Text("new"))}, o);
  DB2LogRecord r;
  Normal(r, LogRecordBuilder::Update({2, 5, 0x101}, before, after));
  // Both lists describe the same table; a is copied from b before anything is decoded, so neither
  // starts with values.
  std::vector<SDB2LogRecordDataField> b{Col("INTEGER"), Col("VARCHAR", 20)}, a = b;
  // The before image goes to the first list and the after image to the second. The two rows differ
  // in both columns, so a swap would be noticed.
  ASSERT_TRUE(r.GetFullDetailsUpdate(&b, &a));
  EXPECT_EQ("1", Utf8(b[0].getValue()));
  EXPECT_EQ("old", Utf8(b[1].getValue()));
  EXPECT_EQ("2", Utf8(a[0].getValue()));
  EXPECT_EQ("new", Utf8(a[1].getValue()));
  // An after image of no more than its header is not a usable update.
  DB2LogRecord empty;
  Normal(empty, LogRecordBuilder::Update({2, 5, 0x101}, before, LogRecordBuilder::HeaderOnlyImage()));
  EXPECT_FALSE(empty.GetFullDetailsUpdate(&b, &a));
  // Nor is an insert.
  DB2LogRecord insert;
  InsertRow(insert, layout, {Value::Data(RowWriter::Int32(1)), Value::Data(RowWriter::Text("x"))});
  EXPECT_FALSE(insert.GetFullDetailsUpdate(&b, &a));
}

TEST(ColumnValues, RowImagesWithAWrongFixedPartLengthGiveEveryValue) {
  // INTEGER, VARCHAR, nullable SMALLINT, CHAR: the fixed part is 12 bytes.
  const std::vector<Column> layout = {Column::Of(FieldType::kInteger), Column::Of(FieldType::kVarchar, 20),
                                      Column::Of(FieldType::kSmallint, 0, true), Column::Of(FieldType::kChar, 3)};
  const std::vector<SDB2LogRecordDataField> columns = {Col("INTEGER"), Col("VARCHAR", 20), Col("SMALLINT", 0, 0, true),
                                                       Col("CHAR", 3)};
  NormalOptions o;
  o.layout = 1;
  const Bytes row = RowWriter(layout).Normal({Value::Data(RowWriter::Int32(7)), Value::Data(RowWriter::Text("hello")),
                                              Value::Data(RowWriter::Int16(-3)), Value::Data(RowWriter::Char("abc", 3))},
                                             o);
  const std::vector<std::string> expected = {"7", "hello", "-3", "abc"};
  auto texts = [](const std::vector<SDB2LogRecordDataField>& values) {
    std::vector<std::string> out;
    for (const SDB2LogRecordDataField& v : values) out.push_back(Utf8(v.getValue()));
    return out;
  };
  for (int fxlen : {0, 5, 11, 13, 0xFFFF}) {
    SCOPED_TRACE("fixed-part length " + std::to_string(fxlen));
    Bytes image = row;
    // Overwrites only the two bytes of the fixed-part length, in a copy of the row. The columns'
    // bytes stay right, which is why the same texts are expected for every wrong length, whether
    // too small or too large.
    PutU16(image, 6, static_cast<uint16_t>(fxlen));
    for (bool insert : {true, false}) {
      DB2LogRecord r;
      Normal(r, insert ? LogRecordBuilder::Insert({2, 5, 0x101}, image) : LogRecordBuilder::Delete({2, 5, 0x101}, image));
      // Starts from the undecoded list each time, so a value that the decoder failed to write
      // could not pass by being left from an earlier round.
      std::vector<SDB2LogRecordDataField> values = columns;
      ASSERT_TRUE(r.GetFullDetailsInsDel(&values)) << (insert ? "insert" : "delete");
      EXPECT_EQ(texts(values), expected) << (insert ? "insert" : "delete");
    }
    for (bool corrected : {false, true}) {
      DB2LogRecord r;
      Normal(r, LogRecordBuilder::Update({2, 5, 0x101}, image, image));
      std::vector<SDB2LogRecordDataField> before = columns, after = columns;
      // The correction has to come before the decode. It is run in one round and left out in the
      // other, and both must give the same texts, so decoding does not depend on the caller having
      // made it.
      if (corrected) r.CorrectFLPSizes(&before);
      ASSERT_TRUE(r.GetFullDetailsUpdate(&before, &after)) << "update, corrected " << corrected;
      EXPECT_EQ(texts(before), expected) << "update, corrected " << corrected;
      EXPECT_EQ(texts(after), expected) << "update, corrected " << corrected;
    }
  }
  // A row written before the SMALLINT and CHAR were added: its variable data
  // lies where their entries would be, and its fixed-part length says so.
  NormalOptions old = o;
  // Only the first two columns get values. The column list still names four, and the decoder has
  // to see from the row itself that the last two are absent.
  old.columnsWritten = 2;
  DB2LogRecord r;
  Normal(r, LogRecordBuilder::Insert({2, 5, 0x101}, RowWriter(layout).Normal({Value::Data(RowWriter::Int32(7)),
                                                                              Value::Data(RowWriter::Text("hello"))},
                                                                             old)));
  std::vector<SDB2LogRecordDataField> values = columns;
  ASSERT_TRUE(r.GetFullDetailsInsDel(&values));
  // The CHAR column is not declared nullable, yet a row that lacks it still reads as NULL. The
  // parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(texts(values), (std::vector<std::string>{"7", "hello", "<NULL>", "<NULL>"}));
}

TEST(ColumnValues, ColumnsOrImagesThatCannotBeReadAreReported) {
  qevtest::TempDir dir;
  const std::string trace = dir / "trace";
  // From here until the trace is turned away again the checks are EXPECTs: an ASSERT would leave
  // the test at once, with Reg still writing to a file in the temporary directory.
  Reg.WriteTo(trace.c_str(), nullptr);
  // A type name the row format does not know.
  DB2LogRecord r;
  InsertRow(r, {Column::Of(FieldType::kInteger)}, {Value::Data(RowWriter::Int32(1))});
  std::vector<SDB2LogRecordDataField> columns{Col("XML")};
  EXPECT_FALSE(r.GetFullDetailsInsDel(&columns));
  // A value-compressed image too short for its offset array.
  Bytes image(10, 0);
  image[4] = 2;
  // The declared length is 10, equal to the image's real size, so the length itself is consistent
  // and the failure comes from what those ten bytes cannot hold.
  PutU16(image, 2, 10);
  DB2LogRecord broken;
  Normal(broken, LogRecordBuilder::Insert({2, 5, 0x101}, image));
  std::vector<SDB2LogRecordDataField> two{Col("INTEGER"), Col("INTEGER")};
  EXPECT_FALSE(broken.GetFullDetailsInsDel(&two));
  // The trace is pointed away from the file before the file is read back.
  Reg.WriteTo("", nullptr);
  const std::string text = qevtest::ReadFile(trace);
  // The two failures leave different messages: the unknown type stops while the descriptors are
  // prepared, the short image only when its row is parsed.
  EXPECT_NE(std::string::npos, text.find("Error:\tCan't prepare fields in ::GetFieldsValue!\n")) << text;
  EXPECT_NE(std::string::npos, text.find("Error:\tCan't parse slot in ::GetFieldsValue!\n")) << text;
  EXPECT_NE(std::string::npos, text.find("DB2LogRecord::Dump(...) {")) << text;
}

TEST(ColumnValues, ParsedValuesNeverReadPastTheirBytes) {
  // Values as the parser may hand them over: an empty binary VARCHAR, a
  // SMALLINT of one byte, a DATE without bytes.
  DB2LogRecord r;
  // The values are built by hand and passed straight to ProcessFields, without a row image or its
  // parser, so lengths can be given that disagree with the bytes. Values and columns are matched
  // by position.
  std::vector<SDB2LogRecordDataField> columns{Col("VARCHAR", 5, 0, false, "", true), Col("SMALLINT"), Col("DATE"),
                                              Col("DECIMAL", 9, 0)};
  std::vector<SFieldValue> v(4);
  v[0].Field.type = 257;
  v[0].Allocate(0);
  v[1].Field.type = 0;
  v[1].nSize = 1;
  v[1].Allocate(1);
  v[2].Field.type = 261;
  v[2].nSize = 4;  // and no bytes behind it
  v[3].Field.type = 2;
  // Nine digits and a sign need five bytes, and only two are allocated below.
  v[3].Field.length.dec.precision = 9;
  v[3].nSize = 2;
  v[3].Allocate(2);
  // These pointers refer to elements of v, which must not grow after this.
  std::vector<SFieldValue*> values{&v[0], &v[1], &v[2], &v[3]};
  r.ProcessFields(values, columns);
  EXPECT_EQ("X''", Utf8(columns[0].getValue()));
  // Values with too few bytes give an empty text and are not marked NULL, so a reader of the
  // report can tell them from a real NULL.
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ("", Utf8(columns[i].getValue())) << i;
    EXPECT_FALSE(columns[i].isNull()) << i;
  }
}

TEST(ColumnValues, TextIsDecodedWithTheDatabaseCodePage) {
  ConverterManager* cm = ConverterManager::getInstance();
  // The converter manager is one shared instance, so this changes the code page for every later
  // test as well. The result is kept in ok and the alias set back before the ASSERT, which could
  // otherwise leave the test with the wrong code page in force.
  cm->setAlias(ConverterManager::DATABASE, "ISO-8859-1");
  DB2LogRecord r;
  InsertRow(r, {Column::Of(FieldType::kVarchar, 10)}, {Value::Data(Raw({'c', 0xE9}))});
  std::vector<SDB2LogRecordDataField> columns{Col("VARCHAR", 10)};
  const bool ok = r.GetFullDetailsInsDel(&columns);
  cm->setAlias(ConverterManager::DATABASE, "UTF-8");
  ASSERT_TRUE(ok);
  // The byte E9 is U+00E9 in ISO-8859-1 and becomes C3 A9 in UTF-8. Alone at the end of the text
  // it is not valid UTF-8, so decoding with the usual code page could not give this result.
  EXPECT_EQ("c\xC3\xA9", Utf8(columns[0].getValue()));
}

TEST(ColumnValues, ColumnListCounts) {
  const std::vector<SDB2LogRecordDataField> columns = {Col("INTEGER"), Col("LONG VARCHAR"), Col("CLOB"),
                                                       Col("LONG VARGRAPHIC"), Col("BLOB"), Col("DBCLOB"),
                                                       Col("INTEGER")};
  EXPECT_TRUE(HasColumnType(columns, 1));
  // Type 1 is INTEGER, as in the descriptors; the list has it first and last, so a search that
  // stopped at the first match would count one.
  EXPECT_EQ(2, GetColCount(columns, 1));
  EXPECT_FALSE(HasColumnType(columns, 257));
  EXPECT_EQ(0, GetColCount(columns, 257));
  // The list has two LONG columns and three LOB columns, which are the counts for kinds 1 and 2.
  // The INTEGER columns fall under no kind, and an unknown kind counts nothing rather than
  // failing.
  const struct {
    short kind;
    int count;
  } kinds[] = {{1, 2}, {2, 3}, {0, 0}, {3, 0}};
  for (const auto& k : kinds) {
    EXPECT_EQ(k.count, GetLongColCount(columns, k.kind)) << k.kind;
    EXPECT_EQ(k.count > 0, HasLongColumnType(columns, k.kind)) << k.kind;
  }
}
