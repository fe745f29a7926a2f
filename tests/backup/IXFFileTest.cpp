// The PC/IXF export writer: golden bytes of whole files and of the D record
// of every column type, LOB references in both forms, rows split at LONG
// columns, values that do not fit their column, code page conversion under
// the column checks, failed writes, and every type read back by an
// independent reader of the published layout.
#include "backup/IXFFile.h"

#include <gtest/gtest.h>

#include <optional>

#include "ExceptionKey.h"
#include "ExportTestSupport.h"
#include "IxfReader.h"
#include "foundation/FileHelpers.h"

using namespace exporttest;
using qevtest::KeyOf;
using qevtest::ReadFile;
using qevtest::WriteFile;

namespace {

// Fills s up to width on the right. The string must not be longer than width: the subtraction is
// unsigned and would wrap round to a huge count.
std::string Pad(const std::string& s, size_t width, char filler) { return s + std::string(width - s.size(), filler); }

// The records of a PC/IXF file, each with its length field.
std::vector<std::string> Records(const std::string& file) {
  // Walks the file by the six decimal digits that open each record and count the bytes after
  // themselves. "000051H..." is therefore 57 bytes long, and the next record starts 57 bytes
  // further on. Because the digits stay in each string, the record type is at index 6. The walk
  // stops once fewer than six bytes are left.
  std::vector<std::string> records;
  for (size_t at = 0; at + 6 <= file.size();) {
    const size_t length = std::stoul(file.substr(at, 6));
    records.push_back(file.substr(at, 6 + length));
    at += 6 + length;
  }
  return records;
}

std::vector<std::string> DRecords(const std::string& file) {
  std::vector<std::string> d;
  for (const std::string& r : Records(file))
    if (r[6] == 'D') d.push_back(r);
  return d;
}

// A C record as the published layout has it.
std::string CRecord(const std::string& name, bool nullable, const std::string& type, const std::string& sbcp,
                    const std::string& dbcp, const std::string& length, const std::string& record,
                    const std::string& position) {
  // At least three digits with leading zeros, so the name C1 gives "002".
  char nameLength[8];
  snprintf(nameLength, sizeof nameLength, "%03zu", name.size());
  // The layout adds up to 878 bytes: the six digits and the 872 they announce. Counted from the
  // start of the record, the type is at 272, the two code pages at 275 and 280, the length at 285,
  // the record number at 290, the position at 293 and the 20 digits of a LOB's maximum length at
  // 329. The tests below pick single fields out of C records by these offsets.
  return "000872C" + std::string(nameLength) + Pad(name, 256, ' ') + (nullable ? "Y" : "N") + "NYN" + std::string(1, '\0') + "R" + type + sbcp + dbcp + length +
         record + position + std::string(30, ' ') + std::string(20, '0') + std::string(516, '0') +
         std::string(10, '0') + "000";
}

// Gives each test a temporary directory of its own. WriteRows covers the common case of one table
// in one file; tests that look at the writer between rows, or expect it to refuse something, drive
// an IXFFile themselves.
class IXFFileTest : public ::testing::Test {
 protected:
  // Writes the rows of hand-made values (taking them over) into a new file
  // of the table and returns the file's bytes.
  std::string WriteRows(const Table& table, std::vector<std::vector<SFieldValue*>> rows, bool version7 = false,
                        SIDTableObject object = SIDTableObject(2, 15, 0, 0)) {
    // Each Row deletes its values when it goes out of scope, so callers pass fresh MakeValue
    // pointers and must not free or reuse them.
    std::vector<Row> owned(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) owned[i].v = std::move(rows[i]);
    IXFFile f;
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void. Some
    // tests call this repeatedly in one directory, so Create has to start the existing file
    // afresh; otherwise old records would show up in the counts.
    EXPECT_TRUE(f.Create(m_dir.path(), "[2].[15].ixf", version7, false));
    f.AddTable(table.TDesc(), "UTF-8", std::move(object));
    for (Row& r : owned) f.AddData(r.v);
    // The H and A records both carry this time, so a test that compares whole files needs it to
    // build the expected bytes.
    m_strCreationTime = f.GetCreationTime();
    f.Flush();
    return ReadFile(m_dir / "[2].[15].ixf");
  }

  qevtest::TempDir m_dir;
  std::string m_strCreationTime;
};

// The same table is written with one row and with none. An empty table still gets its H, T, C and
// A records; only the D record is missing. The second column is at position 000003 because the
// SMALLINT before it takes bytes 1 and 2 and, not being nullable, has no indicator.
TEST_F(IXFFileTest, ASmallTableIsWrittenAsTheGoldenRecords) {
  Table table({Column::Of(kSmallint), Column::Of(kVarchar, 10, true)});
  const std::string ab = "ab";
  const std::string five = Host<int16_t>(5);
  for (bool withRow : {true, false}) {
    SCOPED_TRACE(withRow ? "one row" : "empty table");
    std::vector<std::vector<SFieldValue*>> rows;
    if (withRow) rows.push_back({MakeValue(kSmallint, 2, false, &five), MakeValue(kVarchar, 10, true, &ab)});
    const std::string file = WriteRows(table, std::move(rows));
    const std::string& time = m_strCreationTime;
    ASSERT_EQ(time.size(), 14u);
    std::vector<std::string> expected = {
        "000051HIXF0002DB2    02.00" + time + "00004" + "01208" + "01200" + "  ",
        "001604T012" + Pad("[2].[15].ixf", 256, ' ') + "000" + std::string(268, ' ') + "CMPC   I" + "00002" + "  " +
            std::string(1, '\0') + std::string(29, ' ') + std::string(1028, '\0'),
        CRecord("C1", false, "500", "00000", "00000", "     ", "001", "000001"),
        CRecord("C2", true, "448", "01208", "00000", "00010", "001", "000003"),
    };
    // D, record 1, four blanks, 05 00, the not-null indicator, the length
    // 02 00, then a, b and eight zero bytes: 24 bytes after the length.
    if (withRow) expected.push_back("000024D001    " + std::string("\x05\x00\x00\x00\x02\x00", 6) + "ab" + std::string(8, '\0'));
    // The closing record is 28 bytes after its length field: the type letter, twelve of product
    // text, the E and the fourteen of the creation time.
    expected.push_back("000028ADB2    02.00E" + time);
    const std::vector<std::string> records = Records(file);
    // Fatal on a difference, since the loop below indexes both lists by the expected size.
    ASSERT_EQ(records.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(Hex(records[i]), Hex(expected[i])) << "record " << i;
  }
}

// One column of one row. The data field leaves out the record's first eight bytes, which do not
// depend on the type.
struct DataCase {
  const char* name;
  Column column;
  std::optional<std::string> value;  // none: NULL
  std::string data;                  // the D record's bytes after "D001    "
  std::string cLength;               // the C record's length field
};

TEST_F(IXFFileTest, EveryColumnTypeTakesItsFixedFormInTheDRecord) {
  // A nullable column starts with a two-byte indicator, FF FF for NULL, and a column that is not
  // nullable has none. NULL still fills a fixed-size place with blanks, so a NULL INTEGER takes 2
  // + 4 bytes, whereas a NULL LONG VARCHAR has only the indicator and a zero length. Graphic
  // columns are declared here in bytes but counted in characters in the file: VARGRAPHIC of 8
  // bytes states 00004, and its two-character value has the length 2. DECIMAL(7,2) states its
  // precision and scale as 00702.
  const std::vector<DataCase> cases = {
      {"null integer", Column::Of(kInteger, 0, true), std::nullopt, "\xFF\xFF    ", "     "},
      {"integer", Column::Of(kInteger), Host<int32_t>(0x01020304), "\x04\x03\x02\x01", "     "},
      {"bigint", Column::Of(kBigint), Host<int64_t>(-2), std::string("\xFE") + std::string(7, '\xFF'), "     "},
      {"double", Column::Of(kDouble), Host<double>(1.0), std::string(6, '\0') + "\xF0\x3F", "00008"},
      {"real", Column::Of(kReal), Host<float>(1.5f), std::string("\x00\x00\xC0\x3F", 4), "00004"},
      {"decimal(7,2)", Column::Decimal(7, 2), S(RowWriter::Packed(-1234567, 7)), S(RowWriter::Packed(-1234567, 7)),
       "00702"},
      {"null decimal", Column::Decimal(7, 2, true), std::nullopt, "\xFF\xFF    ", "00702"},
      {"char", Column::Of(kChar, 5), std::string("ab"), "ab   ", "00005"},
      {"null varchar", Column::Of(kVarchar, 3, true), std::nullopt, std::string("\xFF\xFF\x00\x00   ", 7), "00003"},
      {"long varchar", Column::Of(kLongVarchar, 24), std::string("hello"), LE16(5) + "hello", "32700"},
      {"null long varchar", Column::Of(kLongVarchar, 24, true), std::nullopt, std::string("\xFF\xFF\x00\x00", 4),
       "32700"},
      {"graphic", Column::Of(kGraphic, 4), std::string("\x00\x61", 2), std::string("\x00\x61  ", 4), "00002"},
      {"vargraphic", Column::Of(kVargraphic, 8), std::string("\x00\x61\x00\x62", 4),
       LE16(2) + std::string("\x00\x61\x00\x62", 4) + std::string(4, '\0'), "00004"},
      {"long vargraphic", Column::Of(kLongVargraphic, 24), std::string("\x00\x61", 2), LE16(1) + std::string("\x00\x61", 2),
       "16350"},
      {"date", Column::Of(kDate), S(RowWriter::Date(2005, 7, 18)), "2005-07-18", "     "},
      {"time", Column::Of(kTime), S(RowWriter::Time(10, 5, 30)), "10.05.30", "     "},
      {"timestamp", Column::Of(kTimestamp), S(RowWriter::Timestamp(2005, 7, 18, 10, 5, 30, 123)),
       "2005-07-18-10.05.30.000123", "     "},
      {"null datalink", Column::Of(kDatalink, 254, true), std::nullopt, "\xFF\xFF", "00254"},
      {"datalink with comment", Column::Of(kDatalink, 254), S(Datalink(1, "srv/a.txt", "x")),
       LE16(16) + "FILE://srv/a.txt" + LE16(1) + "x", "00254"},
      {"datalink unc", Column::Of(kDatalink, 254), S(Datalink(3, "srv/a", "")), LE16(11) + "UNC:\\\\srv/a" + LE16(0),
       "00254"},
      {"datalink dfs", Column::Of(kDatalink, 254), S(Datalink(5, "srv/a", "")), LE16(10) + "DFS:/srv/a" + LE16(0),
       "00254"},
      {"datalink http", Column::Of(kDatalink, 254), S(Datalink(7, "srv/a", "")), LE16(12) + "HTTP://srv/a" + LE16(0),
       "00254"},
      {"datalink without url", Column::Of(kDatalink, 254), S(Datalink(1, "", "")), LE16(0) + LE16(0), "00254"},
  };
  for (const DataCase& c : cases) {
    SCOPED_TRACE(c.name);
    Table table({c.column});
    // For DECIMAL the 16-bit length holds precision and scale as two separate bytes, so it cannot
    // be taken from the column's plain length.
    const uint16_t length =
        c.column.type == kDecimal ? DecimalLength(c.column.precision, c.column.scale) : c.column.length;
    // A null pointer makes MakeValue build a NULL. An empty string would instead be a value of
    // length zero.
    const std::string* bytes = c.value ? &*c.value : nullptr;
    const std::string file = WriteRows(table, {{MakeValue(c.column.type, length, c.column.nullable, bytes)}});
    const std::vector<std::string> d = DRecords(file);
    ASSERT_EQ(d.size(), 1u);
    // Index 7 is just behind the six digits and the D, so the comparison begins with the record
    // number 001.
    EXPECT_EQ(Hex(d[0].substr(7)), Hex("001    " + c.data));
    // The eight are the letter D, three digits of record number and four blanks.
    EXPECT_EQ(std::stoul(d[0].substr(0, 6)), 8 + c.data.size());
    const std::vector<std::string> records = Records(file);
    // Records 0 and 1 are H and T, so record 2 is the C record of the only column.
    EXPECT_EQ(records.at(2).substr(285, 5), c.cLength);
  }
}

// Two rows of three columns give four D records, as each row is cut behind its LONG VARCHAR. The
// record number restarts at 001 with every row, which is how a reader tells a new row from a
// continued one. A NULL in the LONG column cuts the row in the same place, so the C records hold
// for every row.
TEST_F(IXFFileTest, ALongColumnEndsItsDRecordAndTheRowGoesOnInTheNext) {
  Table table({Column::Of(kInteger), Column::Of(kLongVarchar, 24, true), Column::Of(kInteger, 0, true)});
  const std::string one = Host<int32_t>(1), two = Host<int32_t>(2), text = "long value";
  const std::string file = WriteRows(table, {{MakeValue(kInteger, 4, false, &one), MakeValue(kLongVarchar, 24, true, &text),
                                              MakeValue(kInteger, 4, true, &two)},
                                             {MakeValue(kInteger, 4, false, &two), MakeValue(kLongVarchar, 24, true, nullptr),
                                              MakeValue(kInteger, 4, true, nullptr)}});
  const std::vector<std::string> d = DRecords(file);
  ASSERT_EQ(d.size(), 4u);
  // 26 is 8 for the start of the record, 4 for the INTEGER, 2 for the indicator, 2 for the length
  // and 10 for the text. The continuation below is 8 + 2 + 4 = 14.
  EXPECT_EQ(Hex(d[0]), Hex("000026D001    " + one + LE16(0) + LE16(10) + text));
  EXPECT_EQ(Hex(d[1]), Hex("000014D002    " + LE16(0) + two));
  EXPECT_EQ(Hex(d[2]), Hex("000016D001    " + two + "\xFF\xFF" + LE16(0)));
  EXPECT_EQ(Hex(d[3]), Hex("000014D002    \xFF\xFF    "));

  // The golden bytes show what was written; the reader shows that the C records lead to it. The
  // LONG column starts at position 5, behind the four bytes of the INTEGER, and the column after
  // it at position 1 of record 2.
  const ixf::File read = ixf::Read(file);
  EXPECT_TRUE(read.errors.empty()) << ::testing::PrintToString(read.errors);
  ASSERT_EQ(read.columns.size(), 3u);
  EXPECT_EQ(read.columns[1].record, 1);
  EXPECT_EQ(read.columns[1].position, 5);
  EXPECT_EQ(read.columns[2].record, 2);
  EXPECT_EQ(read.columns[2].position, 1);
  ASSERT_EQ(read.rows.size(), 2u);
  EXPECT_EQ(read.rows[0][1].text, text);
  EXPECT_TRUE(read.rows[1][2].null);
}

// The D records of BLOB rows, read back without errors.
std::vector<std::string> WriteBlobs(const qevtest::TempDir& dir, const std::vector<std::optional<std::string>>& values,
                                    bool version7) {
  IXFFile f;
  // The helper declares the column with a maximum of 1000 bytes, the number the C record has to
  // state in the version 7 test.
  const std::string file = WriteBlobRows(f, dir, "[2].[15].ixf", values, version7);
  const ixf::File read = ixf::Read(file);
  EXPECT_TRUE(read.errors.empty()) << ::testing::PrintToString(read.errors);
  return DRecords(file);
}

TEST_F(IXFFileTest, Version7LOBsAreFileReferencesToASideFileEach) {
  const std::string value(100, 'v');
  const std::vector<std::string> d = WriteBlobs(m_dir, {std::nullopt, std::nullopt, value}, true);
  // The index 14 used below skips the six digits of the length and the eight bytes up to the
  // column data, so each comparison starts at the indicator.
  ASSERT_EQ(d.size(), 3u);
  // A NULL value still takes a side file of its own, and the 267 bytes the
  // C record declares, all zero.
  EXPECT_EQ(Hex(d[0].substr(14)), Hex("\xFF\xFF" + std::string(267, '\0')));
  // The value is third in line, and the two NULLs before it have used up 001 and 002.
  const std::string name = "[2].[15].ixf.003.lob";
  // The reference is three 4-byte numbers and a name filled with zeros to 255 bytes, together the
  // 267 of the C record. The first number is the length of the name, 20 here, and the second the
  // size of the value.
  EXPECT_EQ(Hex(d[2].substr(14)), Hex(std::string(2, '\0') + LE32(static_cast<uint32_t>(name.size())) + LE32(100) +
                                      LE32(2) + Pad(name, 255, '\0')));
  EXPECT_EQ(ReadFile(m_dir / name), value);
  EXPECT_EQ(ReadFile(m_dir / "[2].[15].ixf.001.lob"), "");
  const std::vector<std::string> records = Records(ReadFile(m_dir / "[2].[15].ixf"));
  EXPECT_EQ(records.at(2).substr(272, 3), "916");
  EXPECT_EQ(records.at(2).substr(285, 5), "00267");
  // The maximum length of a LOB is stated in this separate field of 20 digits, while the ordinary
  // length field holds the size of the reference.
  EXPECT_EQ(records.at(2).substr(329, 20), "00000000000000001000");
}

TEST_F(IXFFileTest, LOBsAreLocationSpecifiersIntoOneSideFile) {
  const std::string ten(10, 'a'), twenty(20, 'b');
  // Each specifier reads file name, offset, length and a closing slash. The first value takes
  // bytes 0 to 9, the NULL adds nothing and repeats the current offset 10, and the third value
  // starts at that same 10.
  const std::vector<std::string> d = WriteBlobs(m_dir, {ten, std::nullopt, twenty}, false);
  ASSERT_EQ(d.size(), 3u);
  const std::string zero(2, '\0');
  EXPECT_EQ(d[0].substr(14), zero + "[2].[15].ixf.001.lob.0.10/");
  // A NULL value is a location specifier of length -1 behind a not-null
  // indicator.
  EXPECT_EQ(d[1].substr(14), zero + "[2].[15].ixf.001.lob.10.-1/");
  EXPECT_EQ(d[2].substr(14), zero + "[2].[15].ixf.001.lob.10.20/");
  // The values follow each other without separators or padding, 30 bytes in all, so they can be
  // told apart only by the specifiers.
  EXPECT_EQ(ReadFile(m_dir / "[2].[15].ixf.001.lob"), ten + twenty);
  const std::vector<std::string> records = Records(ReadFile(m_dir / "[2].[15].ixf"));
  EXPECT_EQ(records.at(2).substr(272, 3), "960");
  // The declared length for this form is the fixed 00004, although the specifiers in the D records
  // are longer and vary in size.
  EXPECT_EQ(records.at(2).substr(285, 5), "00004");
}

TEST_F(IXFFileTest, SideFileNumbersDoNotWrapAround) {
  // Version 7 gives every LOB value, NULL ones too, a side file: past 65,535
  // of them the names go on counting instead of starting again at the first.
  Table table({Column::Of(kBlob, 24, true)}, {1000});
  IXFFile f;
  ASSERT_TRUE(f.Create(m_dir.path(), "t.ixf", true, false));
  f.AddTable(table.TDesc(), "UTF-8", SIDTableObject());
  // One parsed NULL row serves for all the calls, so AddData must leave the values it is given
  // unchanged.
  Row nullRow = table.Parse({Value::Null()});
  // These rows use up the numbers 1 to 65,536, and the row after them needs 65,537. A 16-bit
  // counter would be back at 1 there and put "last" into the first side file, which is why that
  // file is checked for being empty.
  for (int i = 0; i < 65536; ++i) f.AddData(nullRow.v);
  WriteFile(m_dir / "value", "last");
  Row last = table.Parse({Value::Data(B("descriptor"))}, {m_dir / "value"});
  f.AddData(last.v);
  f.Flush();
  EXPECT_EQ(ReadFile(m_dir / "t.ixf.65537.lob"), "last");
  EXPECT_EQ(ReadFile(m_dir / "t.ixf.001.lob"), "");
  const std::vector<std::string> d = DRecords(ReadFile(m_dir / "t.ixf"));
  ASSERT_EQ(d.size(), 65537u);
  // The name stands at 28: 14 bytes up to the column data, 2 of indicator and 12 for the three
  // numbers before it. It is 15 characters long, as the number is padded to three digits but not
  // cut to them.
  EXPECT_EQ(d.back().substr(28, 15), "t.ixf.65537.lob");
}

// The value goes into the second column of the second row, and the key is that of the exception
// expected for it.
struct MisfitCase {
  const char* name;
  Column column;
  std::string value;
  const char* key;
};

TEST_F(IXFFileTest, AValueThatDoesNotFitItsColumnIsRefusedAndTheRowLeftOut) {
  const std::vector<MisfitCase> cases = {
      {"varchar longer than declared", Column::Of(kVarchar, 3), "abcd", "QEV0733E"},
      {"char longer than declared", Column::Of(kChar, 2), "abc", "QEV0733E"},
      {"graphic longer than declared", Column::Of(kGraphic, 2), std::string("\x00\x61\x00\x62", 4), "QEV0733E"},
      {"vargraphic of an odd length", Column::Of(kVargraphic, 8), std::string("\x00\x61\x00", 3), "QEV0734E"},
      {"long varchar above its maximum", Column::Of(kLongVarchar, 24), std::string(32701, 'x'), "QEV0733E"},
      {"decimal of the wrong size", Column::Decimal(7, 2), std::string("\x12\x3C", 2), "QEV0734E"},
      {"integer of the wrong size", Column::Of(kInteger), "abc", "QEV0734E"},
      {"datalink url beyond its field", Column::Of(kDatalink, 254), S(Datalink(1, std::string(250, 'u'), "")),
       "QEV0733E"},
  };
  for (const MisfitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The SMALLINT in front is there on purpose: it fits, so the row is refused only after a good
    // column has been dealt with, and a half-built record would show up in the file.
    Table table({Column::Of(kSmallint), c.column});
    const std::string one = Host<int16_t>(1), two = Host<int16_t>(2);
    const uint16_t length =
        c.column.type == kDecimal ? DecimalLength(c.column.precision, c.column.scale) : c.column.length;
    Row first, second;
    // A value the column accepts, for the good rows around the refused one. The character and
    // graphic types take an empty string, which is not NULL; the other types need bytes of the
    // right size or structure.
    const std::string fits = c.column.type == kDecimal ? S(RowWriter::Packed(1, 7))
                             : c.column.type == kInteger ? Host<int32_t>(1)
                             : c.column.type == kDatalink ? S(Datalink(1, "a", ""))
                                                          : std::string();
    first.v = {MakeValue(kSmallint, 2, false, &one), MakeValue(c.column.type, length, false, &fits)};
    second.v = {MakeValue(kSmallint, 2, false, &two), MakeValue(c.column.type, length, false, &c.value)};
    IXFFile f;
    ASSERT_TRUE(f.Create(m_dir.path(), "t.ixf", false, false));
    f.AddTable(table.TDesc(), "UTF-8", SIDTableObject());
    f.AddData(first.v);
    try {
      f.AddData(second.v);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.GetKey(), c.key);
      // The message names the place of the value. Row and column are both the second, so both
      // parameters are 2.
      EXPECT_EQ(ParamText(e, 0), "2");
      EXPECT_EQ(ParamText(e, 1), "2");
    }
    // The refused row alone is left out, nothing of it written: the writer
    // goes on with the rows after it and ends the file as usual (the
    // export driver counts and reports the row).
    EXPECT_FALSE(f.HasFailed());
    // The same good row again. With the one before the refusal this makes the two D records
    // counted below, and the refused row accounts for none.
    f.AddData(first.v);
    f.Flush();
    const std::string file = ReadFile(m_dir / "t.ixf");
    const std::vector<std::string> records = Records(file);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back()[6], 'A');
    EXPECT_EQ(DRecords(file).size(), 2u);
    EXPECT_TRUE(ixf::Read(file).errors.empty());
  }
}

// The limit of 8 comes from the LOB descriptor in the table description and is held against the
// size of the data file, which has 9 bytes.
TEST_F(IXFFileTest, ALOBDataFileLongerThanItsColumnIsRefused) {
  Table table({Column::Of(kClob, 24)}, {8});
  WriteFile(m_dir / "v", "nine byte");
  IXFFile f;
  ASSERT_TRUE(f.Create(m_dir.path(), "t.ixf", false, false));
  f.AddTable(table.TDesc(), "UTF-8", SIDTableObject());
  Row row = table.Parse({Value::Data(B("d"))}, {m_dir / "v"});
  EXPECT_EQ(KeyOf([&] { f.AddData(row.v); }), "QEV0733E");
}

TEST_F(IXFFileTest, ADamagedTableDescriptionIsRefused) {
  Table table({Column::Of(kInteger), Column::Of(kBlob, 24)}, {100});
  // The record ends inside the LOB descriptor.
  testkit::PutU16(table.Record(), 2, static_cast<uint16_t>(table.Record().size() - 1));
  IXFFile f;
  ASSERT_TRUE(f.Create(m_dir.path(), "t.ixf", false, false));
  EXPECT_EQ(KeyOf([&] { f.AddTable(table.TDesc(), "UTF-8", SIDTableObject()); }), "QEV0736E");
  // A column count beyond the record.
  testkit::PutU16(table.Record(), 6, 500);
  EXPECT_EQ(KeyOf([&] { f.AddTable(table.TDesc(), "UTF-8", SIDTableObject()); }), "QEV0736E");
  // A type code the column record has no room for.
  Table unknown({Column::Of(kInteger), Column::Of(1234, 4)});
  EXPECT_EQ(KeyOf([&] { f.AddTable(unknown.TDesc(), "UTF-8", SIDTableObject()); }), "QEV0739E");
}

// The database's code page for one scope.
class DatabaseCodePage {
 public:
  // The alias belongs to the process-wide converter manager and not to a single writer, so without
  // the reset at the end of the scope it would reach the tests that run later.
  explicit DatabaseCodePage(const char* name) { ConverterManager::getInstance()->setAlias(ConverterManager::DATABASE, name); }
  // Sets UTF-8 and not the name found at construction, so these scopes must not be nested.
  ~DatabaseCodePage() { ConverterManager::getInstance()->setAlias(ConverterManager::DATABASE, "UTF-8"); }
};

TEST_F(IXFFileTest, CharacterDataIsConvertedOnlyWhenEveryColumnCheckMatches) {
  DatabaseCodePage latin1("ISO-8859-1");
  Table table({Column::Of(kInteger), Column::Of(kVarchar, 10)});
  const std::string one = Host<int32_t>(1), cafe = "caf\xE9";
  // Builds the checks a table object carries, one per column in column order, each with the
  // column's type and 1208, the code page number of UTF-8.
  auto checks = [](std::vector<int16_t> types) {
    SIDTableObject t(2, 15, 4, 16);
    for (int16_t type : types) t.vChecks.push_back(STabCheck{type, "1208", "0"});
    return t;
  };
  // The types match here but the VARCHAR has code page 0. The checks as a whole still hold, yet
  // this column's bytes must stay as they are.
  SIDTableObject bitData = checks({kInteger, kVarchar});
  bitData.vChecks[1].strCodePage = "0";
  // The code page the column's C record states is that of the bytes
  // written: UTF-8 when converted, none for bit data, else the database's
  // (ISO-8859-1 is CCSID 819).
  struct CheckCase {
    const char* name;
    SIDTableObject object;
    bool match;
    std::string varchar;
    std::string codePages;
  };
  // E9 becomes C3 A9 in UTF-8, so the converted value has length 5 and five zero bytes behind it,
  // while the unconverted one has length 4 and six. Both fill the ten bytes of the column. One
  // differing type or one missing check turns the conversion off for the table.
  const std::vector<CheckCase> cases = {
      {"matching checks", checks({kInteger, kVarchar}), true, LE16(5) + "caf\xC3\xA9" + std::string(5, '\0'),
       "0120800000"},
      {"a type that differs", checks({kInteger, kChar}), false, LE16(4) + cafe + std::string(6, '\0'), "0081900000"},
      {"a check too few", checks({kInteger}), false, LE16(4) + cafe + std::string(6, '\0'), "0081900000"},
      {"no checks", SIDTableObject(2, 15, 0, 0), false, LE16(4) + cafe + std::string(6, '\0'), "0081900000"},
      {"a column without a code page", bitData, true, LE16(4) + cafe + std::string(6, '\0'), "0000000000"},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    IXFFile f;
    ASSERT_TRUE(f.Create(m_dir.path(), "t.ixf", false, false));
    f.AddTable(table.TDesc(), "ISO-8859-1", c.object);
    EXPECT_EQ(f.ColumnChecksMatch(), c.match);
    // The writer keeps its own copy of the checks.
    EXPECT_EQ(f.GetTable().vChecks.size(), c.object.vChecks.size());
    Row row;
    row.v = {MakeValue(kInteger, 4, false, &one), MakeValue(kVarchar, 10, false, &cafe)};
    f.AddData(row.v);
    f.Flush();
    const std::vector<std::string> d = DRecords(ReadFile(m_dir / "t.ixf"));
    ASSERT_EQ(d.size(), 1u);
    // Index 18 is 14 for the start of the record and 4 for the INTEGER, so the comparison begins
    // with the VARCHAR's length.
    EXPECT_EQ(Hex(d[0].substr(18)), Hex(c.varchar));
    const std::vector<std::string> records = Records(ReadFile(m_dir / "t.ixf"));
    ASSERT_GT(records.size(), 3u);
    // Record 3 is the C record of the VARCHAR, and the ten characters are its two code page fields
    // side by side. The INTEGER's, in record 2, are zero whatever the checks say.
    EXPECT_EQ(records[3].substr(275, 10), c.codePages);
    EXPECT_EQ(records[2].substr(275, 10), "0000000000");
  }

  // A CHAR whose conversion changes its length no longer fits its fixed
  // place: refused, not shifted.
  Table fixed({Column::Of(kChar, 4), Column::Of(kInteger)});
  IXFFile f;
  ASSERT_TRUE(f.Create(m_dir.path(), "t.ixf", false, false));
  // The four bytes of the value fill CHAR(4) exactly and become five when converted, which would
  // push the INTEGER behind it off its stated position.
  f.AddTable(fixed.TDesc(), "ISO-8859-1", checks({kChar, kInteger}));
  Row row;
  row.v = {MakeValue(kChar, 4, false, &cafe), MakeValue(kInteger, 4, false, &one)};
  EXPECT_EQ(KeyOf([&] { f.AddData(row.v); }), "QEV0737E");
}

TEST_F(IXFFileTest, AWriteToAFullDiskEndsWithItsKey) {
  IXFFile f;
  // /dev/full can be opened but refuses every write for lack of space. Buffering may put the error
  // off until Flush, so the helper catches it from any of the calls.
  EXPECT_EQ(ExportToFullDisk(f), "QEV0732E");
  // A failed write marks the whole file as failed, unlike a refused row, after which the writer
  // carries on.
  EXPECT_TRUE(f.HasFailed());
  EXPECT_FALSE(f.IsOpen());
}

TEST_F(IXFFileTest, AWriterDestroyedWithoutFlushStillEndsTheFileWithTheARecord) {
  Table table({Column::Of(kInteger)});
  {
    IXFFile f;
    ASSERT_TRUE(f.Create(m_dir.path(), "t.ixf", false, false));
    f.AddTable(table.TDesc(), "UTF-8", SIDTableObject());
    Row row = table.Parse({Value::Data(RowWriter::Int32(7))});
    f.AddData(row.v);
  }
  const std::vector<std::string> records = Records(ReadFile(m_dir / "t.ixf"));
  // H, T, one C, one D and the A record.
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records.back().substr(0, 7), "000028A");
}

// Every column type, NULL and not, written through the row parser and read
// back by the independent reader.
TEST_F(IXFFileTest, AnIndependentReaderReadsBackEveryValue) {
  // The two maximum lengths belong to the CLOB and the BLOB, in column order. The LONG columns in
  // the middle split every row over several D records, so this also covers positions after a
  // split.
  Table table({Column::Of(kSmallint, 0, true), Column::Of(kInteger), Column::Of(kBigint, 0, true),
               Column::Of(kDouble, 0, true), Column::Of(kReal), Column::Decimal(9, 3, true), Column::Of(kChar, 8, true),
               Column::Of(kVarchar, 30, true), Column::Of(kGraphic, 6, true), Column::Of(kVargraphic, 10, true),
               Column::Of(kDate, 0, true), Column::Of(kTime), Column::Of(kTimestamp, 0, true),
               Column::Of(kLongVarchar, 24, true), Column::Of(kClob, 24, true), Column::Of(kDatalink, 254, true),
               Column::Of(kLongVargraphic, 24), Column::Of(kBlob, 24, true), Column::Of(kInteger, 0, true)},
              {5000, 6000});
  using ixf::Cell;
  auto cell = [](const std::string& text) { return Cell{false, text}; };
  const Cell null{true, ""};
  std::vector<std::vector<Cell>> expected;
  IXFFile f;
  ASSERT_TRUE(f.Create(m_dir.path(), "[5].[6].ixf", false, false));
  f.AddTable(table.TDesc(), "UTF-8", SIDTableObject(5, 6, 0, 0));
  // Where the next LOB value starts in the shared side file, worked out here independently of the
  // writer.
  uint64_t offset = 0;
  for (int i = 0; i < 3; ++i) {
    // The middle row is the one with NULLs, so that the last row shows whether offsets and
    // positions are still right after it.
    const bool nulls = i == 1;
    const std::string clob = "clob value " + std::to_string(i), blob = std::string(3 + i, static_cast<char>(0x80 + i));
    WriteFile(m_dir / ("c" + std::to_string(i)), clob);
    WriteFile(m_dir / ("b" + std::to_string(i)), blob);
    std::vector<std::string> lobPaths;
    // Stays empty for the NULL row: Parse asks for a path only for LOB values that are not NULL.
    if (!nulls) lobPaths = {m_dir / ("c" + std::to_string(i)), m_dir / ("b" + std::to_string(i))};
    auto maybe = [&](Bytes b) { return nulls ? Value::Null() : Value::Data(std::move(b)); };
    const std::string text = "text, \"" + std::to_string(i) + "\"";
    Row row = table.Parse(
        {maybe(RowWriter::Int16(static_cast<int16_t>(-i))), Value::Data(RowWriter::Int32(100000 * i)),
         maybe(RowWriter::Int64(-5000000000LL * i)), maybe(RowWriter::Double(0.25 * i)),
         Value::Data(RowWriter::Real(1.5f)), maybe(RowWriter::Packed(-1234567 + i, 9)), maybe(RowWriter::Char("ch", 8)),
         maybe(B(text)), maybe(RowWriter::Ucs2(u"\u00e9a ")), maybe(RowWriter::Ucs2(u"vg")),
         maybe(RowWriter::Date(2005, 7, 18 + i)), Value::Data(RowWriter::Time(10, 5, i)),
         maybe(RowWriter::Timestamp(2005, 7, 18, 10, 5, 30, i)), maybe(B("long " + text)), maybe(B("descriptor")),
         maybe(Datalink(1, "host/" + std::to_string(i), "note")), Value::Data(RowWriter::Ucs2(u"lvg")),
         maybe(B("descriptor")), Value::Null()},
        lobPaths);
    f.AddData(row.v);
    // Row 0 has a CLOB of 12 bytes at 0 and a BLOB of 3 at 12, so row 2 finds its CLOB at 15 and
    // its BLOB of 5 at 27.
    const std::string clobLLS = "[5].[6].ixf.001.lob." + std::to_string(offset) + "." + std::to_string(clob.size()) + "/";
    const std::string blobLLS =
        "[5].[6].ixf.001.lob." + std::to_string(offset + clob.size()) + "." + std::to_string(blob.size()) + "/";
    // The text each column should read back as. For DECIMAL(9,3) the unscaled -1234567 reads as
    // -1234.567, and two more as -1234.565. Entries for the middle row that do not hold are
    // overwritten below.
    std::vector<Cell> e = {cell(std::to_string(-i)),
                           cell(std::to_string(100000 * i)),
                           cell(std::to_string(-5000000000LL * i)),
                           cell(i == 0 ? "0" : "0.5"),
                           cell("1.5"),
                           cell(i == 0 ? "-1234.567" : "-1234.565"),
                           cell("ch      "),
                           cell(text),
                           cell(std::string("\x00\xE9\x00\x61\x00\x20", 6)),
                           cell(std::string("\x00v\x00g", 4)),
                           cell("2005-07-" + std::to_string(18 + i)),
                           cell("10.05.0" + std::to_string(i)),
                           cell("2005-07-18-10.05.30.00000" + std::to_string(i)),
                           cell("long " + text),
                           cell(clobLLS),
                           cell("FILE://host/" + std::to_string(i) + "|note"),
                           cell(std::string("\x00l\x00v\x00g", 6)),
                           cell(blobLLS),
                           null};
    if (nulls) {
      // The indexes of the nullable columns apart from the two LOBs and the last one, which is
      // NULL in every row. Columns 1, 4, 11 and 16 are not nullable and keep their values.
      for (size_t c : {0, 2, 3, 5, 6, 7, 8, 9, 10, 12, 13, 15}) e[c] = null;
      // A NULL LOB is recognised by its length of -1, and the reader still hands back the
      // specifier as text, so both parts are compared.
      e[14] = Cell{true, "[5].[6].ixf.001.lob." + std::to_string(offset) + ".-1/"};
      e[17] = Cell{true, "[5].[6].ixf.001.lob." + std::to_string(offset) + ".-1/"};
    } else {
      // Only rows with values move the offset on.
      offset += clob.size() + blob.size();
    }
    expected.push_back(e);
  }
  f.Flush();

  const ixf::File read = ixf::Read(ReadFile(m_dir / "[5].[6].ixf"));
  EXPECT_TRUE(read.errors.empty()) << ::testing::PrintToString(read.errors);
  EXPECT_EQ(read.table.name, "[5].[6].ixf");
  EXPECT_EQ(read.header.version, "0002");
  EXPECT_EQ(read.recordTypes.front(), "H");
  EXPECT_EQ(read.recordTypes.back(), "A");
  ASSERT_EQ(read.rows.size(), expected.size());
  // Row and column go into the message, with columns counted from 1, because there are 57 cells
  // and a bare mismatch would not say which one failed.
  for (size_t r = 0; r < expected.size(); ++r) {
    ASSERT_EQ(read.rows[r].size(), expected[r].size()) << "row " << r;
    for (size_t c = 0; c < expected[r].size(); ++c) {
      EXPECT_EQ(read.rows[r][c].null, expected[r][c].null) << "row " << r << " column " << c + 1;
      EXPECT_EQ(Hex(read.rows[r][c].text), Hex(expected[r][c].text)) << "row " << r << " column " << c + 1;
    }
  }
  // The LOB location specifiers lead to the values.
  const std::string side = ReadFile(m_dir / "[5].[6].ixf.001.lob");
  // Rows 0 and 2 only, 15 + 17 = 32 bytes. The files of row 1 were written to the directory but
  // never handed to the writer.
  EXPECT_EQ(side, "clob value 0" + std::string(3, '\x80') + "clob value 2" + std::string(5, '\x82'));
}

}  // namespace
