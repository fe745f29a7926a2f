// The delimited export writer: the text of every field type, NULLs, LOB side
// files in both forms, side files of two tables in one directory, damaged
// values, failed writes, and the file read back by a standard CSV reader.
#include "backup/DELFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>

#include "ExceptionKey.h"
#include "ExportTestSupport.h"
#include "backup/IXFFile.h"
#include "foundation/FileHelpers.h"

using namespace exporttest;
using qevtest::KeyOf;
using qevtest::MessageOf;
using qevtest::ReadFile;
using qevtest::WriteFile;
namespace fs = std::filesystem;

namespace {

// One column value and the text it should produce. The bytes are the stored form, so an empty
// string is an empty value while no bytes at all is NULL. The damaged-value cases leave the
// expected text empty and don't compare it.
struct FieldCase {
  const char* name;
  uint16_t type;
  uint16_t length;
  // Packed decimals may contain zero bytes, so they are built with an explicit length: "\x00\x7C"
  // taken as a plain C string would end before its first byte.
  std::optional<std::string> bytes;  // none: NULL
  std::string expected;
};

// Each test gets its own directory, but all WriteRow calls within a test write the same t.del in
// it, so the text returned is that of the latest call.
class DELFileTest : public ::testing::Test {
 protected:
  // Writes one row of hand-made values (taking them over) and returns the
  // file's text.
  std::string WriteRow(std::vector<SFieldValue*> values, bool version7 = false) {
    // The row is declared before the writer and so is destroyed after it: the values stay in place
    // for as long as the writer exists, also when AddData throws.
    Row row;
    row.v = std::move(values);
    DELFile f;
    EXPECT_TRUE(f.Create(m_dir.path(), "t.del", version7, false));
    f.AddTable(nullptr, "UTF-8", SIDTableObject(2, 15, 0, 0));
    f.AddData(row.v);
    // The writer is still alive when the file is read below, so its text has to be flushed first.
    f.Flush();
    return ReadFile(m_dir / "t.del");
  }

  qevtest::TempDir m_dir;
  ConsoleUtf8 m_utf8;
};

TEST_F(DELFileTest, EveryFieldTypeIsWrittenInItsForm) {
  // Packed decimals hold one digit per nibble, with the sign in the last. 12 34 5C with scale 2
  // gives 123.45. An even precision leaves a spare leading nibble, which is where the zero in 0.25
  // comes from (02 5C); with precision and scale both 5 there is no digit before the point, hence
  // .12345. Scale 0 keeps the point. A DATE is written without quotes, TIME and TIMESTAMP with
  // them. The number given to Datalink selects the prefix, and a link without a URL drops its
  // comment too.
  const std::vector<FieldCase> cases = {
      {"smallint", kSmallint, 2, Host<int16_t>(-2), "-2"},
      {"integer", kInteger, 4, Host<int32_t>(123456), "123456"},
      {"bigint", kBigint, 8, Host<int64_t>(-9000000000LL), "-9000000000"},
      {"double", kDouble, 8, Host<double>(3.25), "3.25000000000000E+00"},
      {"real", kReal, 4, Host<float>(1.5f), "1.50000E+00"},
      {"decimal 123.45", kDecimal, DecimalLength(5, 2), std::string("\x12\x34\x5C", 3), "123.45"},
      {"decimal -0.05", kDecimal, DecimalLength(5, 2), std::string("\x00\x00\x5D", 3), "-0.05"},
      {"decimal 7.", kDecimal, DecimalLength(3, 0), std::string("\x00\x7C", 2), "7."},
      {"decimal 0.25, even precision", kDecimal, DecimalLength(2, 2), std::string("\x02\x5C", 2), "0.25"},
      {"decimal .12345", kDecimal, DecimalLength(5, 5), std::string("\x12\x34\x5C", 3), ".12345"},
      {"decimal with sign nibble F", kDecimal, DecimalLength(3, 0), std::string("\x00\x7F", 2), "-7."},
      {"char", kChar, 5, std::string("ab   "), "\"ab   \""},
      {"varchar with a quote", kVarchar, 10, std::string("a\"b"), "\"a\"\"b\""},
      {"empty varchar", kVarchar, 10, std::string(), "\"\""},
      {"long varchar", kLongVarchar, 24, std::string("x,y"), "\"x,y\""},
      {"date", kDate, 4, S(RowWriter::Date(2005, 7, 18)), "20050718"},
      {"time", kTime, 3, S(RowWriter::Time(10, 5, 30)), "\"10.05.30\""},
      {"timestamp", kTimestamp, 10, S(RowWriter::Timestamp(2005, 7, 18, 10, 5, 30, 123)),
       "\"2005-07-18-10.05.30.000123\""},
      {"datalink file", kDatalink, 254, S(Datalink(1, "srv/a.txt", "")), "FILE://srv/a.txt"},
      {"datalink with comment", kDatalink, 254, S(Datalink(1, "srv/a.txt", "x")), "FILE://srv/a.txt;\"x\""},
      {"datalink unc", kDatalink, 254, S(Datalink(3, "srv/a", "")), "UNC:\\\\srv/a"},
      {"datalink dfs", kDatalink, 254, S(Datalink(5, "srv/a", "")), "DFS:/srv/a"},
      {"datalink http", kDatalink, 254, S(Datalink(0, "srv/a", "")), "HTTP://srv/a"},
      {"datalink without url", kDatalink, 254, S(Datalink(1, "", "ignored")), ""},
      {"unknown type", 999, 4, std::string("abcd"), ""},
      {"null integer", kInteger, 4, std::nullopt, ""},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The pointer refers into the case table, which outlives the call; a null pointer together
    // with the nullable flag stands for NULL.
    const std::string* bytes = c.bytes ? &*c.bytes : nullptr;
    // Unknown types and NULL both leave the field empty, so for those cases the whole file is a
    // single newline.
    EXPECT_EQ(WriteRow({MakeValue(c.type, c.length, true, bytes)}), c.expected + "\n");
  }
}

TEST_F(DELFileTest, TextIsWrittenInTheConsoleCodePage) {
  const std::string text = "caf\xC3\xA9 \"x\"";
  // The fixture starts each test with its own console setting, so the alias has to be changed
  // here, before the row is written. The two UTF-8 bytes C3 A9 become the single byte E9, and the
  // inner quotes are doubled as they are for unconverted text.
  ConverterManager::getInstance()->setAlias(ConverterManager::CONSOLE, "ISO-8859-1");
  EXPECT_EQ(WriteRow({MakeValue(kVarchar, 20, false, &text)}), "\"caf\xE9 \"\"x\"\"\"\n");
}

TEST_F(DELFileTest, NullsKeepTheirPlaceBetweenCommas) {
  const std::string one = Host<int32_t>(1);
  // Commas separate values instead of ending them: no columns give a bare newline, a leading NULL
  // gives ",1" and a trailing one "1,", so a reader still counts two fields.
  EXPECT_EQ(WriteRow({}), "\n");
  EXPECT_EQ(WriteRow({MakeValue(kInteger, 4, true, nullptr), MakeValue(kInteger, 4, true, &one)}), ",1\n");
  EXPECT_EQ(WriteRow({MakeValue(kInteger, 4, true, &one), MakeValue(kInteger, 4, true, nullptr)}), "1,\n");
  // Without the nullable flag the value is not NULL: an INTEGER without its
  // four bytes is damaged.
  EXPECT_EQ(KeyOf([&] { WriteRow({MakeValue(kInteger, 4, false, nullptr)}); }), "QEV0734E");
}

// Splits at every newline, including one inside a quoted value, so it suits only rows without line
// breaks in their text. An empty line in the middle is kept, which the version 7 test needs for
// its NULL row; the final newline adds no extra line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(DELFileTest, LOBValuesShareOneSideFileInTheLocationForm) {
  const std::string ten(10, 'a'), twenty(20, 'b');
  DELFile f;
  // Each specifier is file name, offset, length and a slash. The first value takes bytes 0 to 9.
  // The NULL is written at the current offset 10 with length -1 and adds no bytes, so the third
  // value also starts at 10 and has length 20.
  const auto lines = Lines(WriteBlobRows(f, m_dir, "[2].[15].del", {ten, std::nullopt, twenty}, false));
  EXPECT_EQ(lines, (std::vector<std::string>{"\"[2].[15].del.001.lob.0.10/\"", "\"[2].[15].del.001.lob.10.-1/\"",
                                             "\"[2].[15].del.001.lob.10.20/\""}));
  EXPECT_EQ(ReadFile(m_dir / "[2].[15].del.001.lob"), ten + twenty);
  EXPECT_FALSE(FileExists((m_dir / "[2].[15].del.002.lob").c_str()));
}

TEST_F(DELFileTest, EachLOBValueHasItsOwnSideFileInTheVersion7Form) {
  const std::string ten(10, 'a'), twenty(20, 'b');
  DELFile f;
  // In this form the field is only the file name, since the whole file is the value. A NULL leaves
  // the field empty and uses up no number, so the third row gets file 002.
  const auto lines = Lines(WriteBlobRows(f, m_dir, "[2].[15].del", {ten, std::nullopt, twenty}, true));
  EXPECT_EQ(lines, (std::vector<std::string>{"\"[2].[15].del.001.lob\"", "", "\"[2].[15].del.002.lob\""}));
  EXPECT_EQ(ReadFile(m_dir / "[2].[15].del.001.lob"), ten);
  EXPECT_EQ(ReadFile(m_dir / "[2].[15].del.002.lob"), twenty);
}

TEST_F(DELFileTest, TablesExportedIntoOneDirectoryKeepTheirOwnSideFiles) {
  // Two tables of one run, and the same table in both formats, into one
  // directory: every export file names side files that hold its own values.
  struct Export {
    std::unique_ptr<ExportFile> writer;
    std::string name;
    std::string value;
  };
  std::vector<Export> exports;
  exports.push_back({std::make_unique<DELFile>(), "[2].[15].del", "first table"});
  exports.push_back({std::make_unique<DELFile>(), "[2].[16].del", "second table"});
  exports.push_back({std::make_unique<IXFFile>(), "[2].[15].ixf", "first table as IXF"});
  // All exports are written before any is checked; otherwise a later one that overwrote an earlier
  // one's side file would go unnoticed.
  for (Export& e : exports) WriteBlobRows(*e.writer, m_dir, e.name, {e.value}, false);
  for (const Export& e : exports) {
    SCOPED_TRACE(e.name);
    const std::string text = ReadFile(m_dir / e.name);
    // The side file name starts with the full export name, extension included, which keeps the DEL
    // and IXF exports of table 15 apart.
    const std::string side = e.name + ".001.lob";
    // The specifier is searched for within the file because an IXF file has other records around
    // it. For "first table" it ends in ".0.11/".
    EXPECT_NE(text.find(side + ".0." + std::to_string(e.value.size()) + "/"), std::string::npos);
    EXPECT_EQ(ReadFile(m_dir / side), e.value);
  }
}

TEST_F(DELFileTest, AMissingLOBDataFileEndsTheExportAndKeepsTheLinesBefore) {
  Table table({Column::Of(kInteger), Column::Of(kClob, 24, true)}, {100});
  WriteFile(m_dir / "v1", "first");
  DELFile f;
  ASSERT_TRUE(f.Create(m_dir.path(), "t.del", false, false));
  f.AddTable(table.TDesc(), "UTF-8", SIDTableObject());
  // The CLOB's contents come from the file named in the second argument, not from the "d" in the
  // row: the expected length 5 is that of "first".
  Row first = table.Parse({Value::Data(RowWriter::Int32(1)), Value::Data(B("d"))}, {m_dir / "v1"});
  // Parsing accepts a path that does not exist; the failure comes only when AddData needs the
  // contents.
  Row second = table.Parse({Value::Data(RowWriter::Int32(2)), Value::Data(B("d"))}, {m_dir / "missing"});
  f.AddData(first.v);
  EXPECT_EQ(MessageOf([&] { f.AddData(second.v); }),
            "QEV0731E Cannot open passed LOB data file, error# 2: \"No such file or directory\"");
  EXPECT_TRUE(f.HasFailed());
  // Flushing still works after the failure and writes the complete first row. Nothing of the
  // second row may appear, although its integer column comes before the LOB that failed.
  f.Flush();
  EXPECT_EQ(ReadFile(m_dir / "t.del"), "1,\"t.del.001.lob.0.5/\"\n");
}

TEST_F(DELFileTest, DamagedValuesAreRefusedWithTheirRowAndColumn) {
  const std::string two = Host<int16_t>(7);
  const std::vector<FieldCase> cases = {
      {"smallint of three bytes", kSmallint, 2, std::string("abc"), ""},
      {"decimal shorter than its precision", kDecimal, DecimalLength(5, 2), std::string("\x12\x3C", 2), ""},
      {"decimal with scale above precision", kDecimal, DecimalLength(3, 5), std::string("\x12\x3C", 2), ""},
      {"date of two bytes", kDate, 4, std::string("\x20\x05", 2), ""},
      {"datalink shorter than its url", kDatalink, 254, S(Datalink(1, "srv/a.txt", "")).substr(0, 58), ""},
      {"datalink shorter than its header", kDatalink, 254, std::string(10, '\0'), ""},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A valid value goes first, so the damaged one is in column 2 of row 1, and a mix-up of the
    // two numbers would show. Every case must have bytes, because they are dereferenced without a
    // check.
    std::vector<SFieldValue*> values = {MakeValue(kSmallint, 2, false, &two), MakeValue(c.type, c.length, true, &*c.bytes)};
    try {
      WriteRow(std::move(values));
      // Without this line a damaged value that was accepted would let the test pass.
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.GetKey(), "QEV0734E");
      // Ends the test before the parameters are read if the exception carries fewer than two.
      ASSERT_GE(e.GetParamCount(), 2);
      EXPECT_EQ(ParamText(e, 0), "1");
      EXPECT_EQ(ParamText(e, 1), "2");
    }
  }
}

TEST_F(DELFileTest, AWriteToAFullDiskEndsWithItsKey) {
  DELFile f;
  EXPECT_EQ(ExportToFullDisk(f), "QEV0732E");
  EXPECT_TRUE(f.HasFailed());
  // A failed write also closes the export, so both states are checked.
  EXPECT_FALSE(f.IsOpen());
}

TEST_F(DELFileTest, ASideFileThatCannotBeCreatedEndsWithItsKey) {
  Table table({Column::Of(kBlob, 24)}, {100});
  WriteFile(m_dir / "v", "data");
  DELFile f;
  ASSERT_TRUE(f.Create(m_dir.path(), "t.del", false, false));
  f.AddTable(table.TDesc(), "UTF-8", SIDTableObject());
  // The name is taken by a directory, since a regular file left from an earlier export would be
  // replaced. It is made after Create and before the first LOB, so the failure comes from AddData.
  ASSERT_EQ(mkdir((m_dir / "t.del.001.lob").c_str(), 0700), 0);
  Row row = table.Parse({Value::Data(B("d"))}, {m_dir / "v"});
  EXPECT_EQ(MessageOf([&] { f.AddData(row.v); }), "QEV0730E Cannot create LOB data file, error# 17: \"File exists\"");
}

// What another user may have left under a side file's name in a shared
// export directory is never written through: a link (to a file or to
// nothing) ends the export, the link and its target as they were. The side
// file of an earlier export of this user is replaced. A side file gets the
// mode the umask gives a new file, and goes when the export fails.
TEST_F(DELFileTest, SideFilesAreCreatedNewAndNeverThroughALink) {
  const std::string side = m_dir / "t.del.001.lob";
  const std::string victim = m_dir / "victim";
  const struct {
    const char* what;
    // Returns void because ASSERT_EQ needs that. A failed assertion leaves only the lambda, not
    // the loop that calls it.
    std::function<void()> plant;
    bool written;
  } cases[] = {
      {"a link to a file", [&] { ASSERT_EQ(symlink(victim.c_str(), side.c_str()), 0); }, false},
      {"a link to nothing", [&] { ASSERT_EQ(symlink((m_dir / "absent").c_str(), side.c_str()), 0); }, false},
      {"an earlier side file", [&] { WriteFile(side, "an earlier export's value"); }, true},
      {"nothing", [] {}, true},
  };
  Table table({Column::Of(kBlob, 24)}, {100});
  WriteFile(m_dir / "v", "value");
  // The umask belongs to the whole process, so the old one is kept and put back after the loop.
  // With 027 a new file requested as 0666 gets 0640.
  const mode_t mask = umask(027);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes what the previous case left under the name. For a link this removes the link itself
    // and not its target.
    unlink(side.c_str());
    WriteFile(victim, "precious");
    c.plant();
    DELFile f;
    ASSERT_TRUE(f.Create(m_dir.path(), "t.del", false, false));
    f.AddTable(table.TDesc(), "UTF-8", SIDTableObject());
    Row row = table.Parse({Value::Data(B("d"))}, {m_dir / "v"});
    const std::string failure = MessageOf([&] { f.AddData(row.v); });
    EXPECT_EQ(ReadFile(victim), "precious");
    // Opening a dangling link for creation would make its target, so the target must still be
    // absent.
    EXPECT_FALSE(fs::exists(m_dir / "absent"));
    if (!c.written) {
      // Only the key at the start of the message is compared.
      EXPECT_EQ(failure.rfind("QEV0730E ", 0), 0u) << failure;
      // is_symlink looks at the link itself; exists would follow it and report a dangling link as
      // missing.
      EXPECT_TRUE(fs::is_symlink(side));
      f.Discard();
      EXPECT_FALSE(fs::exists(m_dir / "t.del"));
      continue;
    }
    EXPECT_EQ(failure, "");
    f.Flush();
    struct stat st{};
    // lstat does not follow links, so a regular file here means the name itself is the file and
    // not a link to one.
    ASSERT_EQ(lstat(side.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(ReadFile(side), "value");
  }
  umask(mask);

  // A later value that fails ends the export: the side file goes with it.
  unlink(side.c_str());
  DELFile f;
  ASSERT_TRUE(f.Create(m_dir.path(), "t.del", false, false));
  f.AddTable(table.TDesc(), "UTF-8", SIDTableObject());
  Row good = table.Parse({Value::Data(B("d"))}, {m_dir / "v"});
  Row bad = table.Parse({Value::Data(B("d"))}, {m_dir / "missing"});
  // The good value creates the side file first, so its absence after Discard shows that it was
  // removed and not that it never existed.
  f.AddData(good.v);
  EXPECT_TRUE(fs::exists(side));
  EXPECT_EQ(KeyOf([&] { f.AddData(bad.v); }), "QEV0731E");
  f.Discard();
  EXPECT_FALSE(fs::exists(side));
}

// The file read back by Python's csv module, field by field.
TEST_F(DELFileTest, AStandardCSVReaderReadsBackEveryValue) {
  const char* python = "/usr/bin/python3";
  if (access(python, X_OK) != 0) GTEST_SKIP() << "python3 is not installed at " << python;

  // The column order is relied on below: the expected fields follow it, and the CLOB's location
  // specifier is read back as field 8, counted from 0.
  Table table({Column::Of(kInteger), Column::Decimal(7, 2, true), Column::Of(kChar, 6), Column::Of(kVarchar, 40, true),
               Column::Of(kLongVarchar, 24), Column::Of(kDate), Column::Of(kTimestamp), Column::Of(kDouble),
               Column::Of(kClob, 24, true), Column::Of(kDatalink, 254, true)},
              {1000});
  // The fields a reader should get for one row, quotes already undone, and the LOB's contents,
  // which are empty when the LOB is NULL.
  struct Expected {
    std::vector<std::string> fields;
    std::string lob;
  };
  // Each text tests one thing a CSV reader can trip over: the separator, quotes, a line break
  // inside a value, and characters of two and three bytes.
  const std::vector<std::string> texts = {"plain", "with, comma", "with \"quotes\"", "two\nlines", "caf\xC3\xA9 \xE2\x82\xAC"};
  std::vector<Expected> expected;
  {
    // The block ends the writer's life before the Python process opens the file.
    DELFile f;
    ASSERT_TRUE(f.Create(m_dir.path(), "[3].[4].del", false, false));
    f.AddTable(table.TDesc(), "UTF-8", SIDTableObject(3, 4, 0, 0));
    // Where the next LOB starts in the shared side file. The first is 14 bytes and the second 20,
    // so the NULL in the third row is written at 34 and the fourth LOB starts at 34 as well.
    uint64_t offset = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
      const std::string& t = texts[i];
      const std::string lobPath = m_dir / ("lob" + std::to_string(i));
      const std::string lob = t + " as a LOB";
      WriteFile(lobPath, lob);
      // The third row is NULL in every nullable column; the others keep their values, so shifted
      // fields would show.
      const bool nulls = i == 2;
      Row row = table.Parse(
          {Value::Data(RowWriter::Int32(static_cast<int32_t>(i) - 2)),
           nulls ? Value::Null() : Value::Data(RowWriter::Packed(-12345 + 1000 * static_cast<int64_t>(i), 7)),
           Value::Data(RowWriter::Char(t.substr(0, 6), 6)), nulls ? Value::Null() : Value::Data(B(t)),
           Value::Data(B(t)), Value::Data(RowWriter::Date(2005, 7, 18)),
           Value::Data(RowWriter::Timestamp(2005, 7, 18, 10, 5, 30, 123)), Value::Data(RowWriter::Double(0.5)),
           nulls ? Value::Null() : Value::Data(B("descriptor")),
           nulls ? Value::Null() : Value::Data(Datalink(1, "srv/" + std::to_string(i), "c"))},
          {lobPath});
      f.AddData(row.v);
      char decimal[48];
      // Repeats the value packed into the row. For the first row, -12345 splits into 123 and 45
      // and gives "-123.45"; the two-digit format keeps a leading zero in the fraction.
      const int64_t unscaled = -12345 + 1000 * static_cast<int64_t>(i);
      snprintf(decimal, sizeof decimal, "%s%lld.%02lld", unscaled < 0 ? "-" : "",
               static_cast<long long>(std::llabs(unscaled) / 100), static_cast<long long>(std::llabs(unscaled) % 100));
      // A NULL LOB is a location specifier of length -1.
      const std::string lls = "[3].[4].del.001.lob." + std::to_string(offset) + "." +
                              (nulls ? std::string("-1") : std::to_string(lob.size())) + "/";
      // CHAR(6) is cut and padded in bytes: "plain" gets one space. In the last text the sixth
      // byte is the space after the accented letter, so no character is split.
      std::string charValue = t.substr(0, 6);
      charValue.resize(6, ' ');
      expected.push_back({{std::to_string(static_cast<int>(i) - 2), nulls ? "" : decimal, charValue, nulls ? "" : t, t,
                           "20050718", "2005-07-18-10.05.30.000123", "5.00000000000000E-01", lls,
                           nulls ? "" : "FILE://srv/" + std::to_string(i) + ";\"c\""},
                          nulls ? "" : lob});
      if (!nulls) offset += lob.size();
    }
    f.Flush();
  }
  // Every field of every row as row, column and the hexadecimal bytes.
  const std::string script =
      "import csv, sys\n"
      "with open(sys.argv[1], newline='', encoding='latin-1') as f, open(sys.argv[2], 'w') as out:\n"
      "    for r, row in enumerate(csv.reader(f)):\n"
      "        for c, field in enumerate(row):\n"
      "            out.write('%d %d %s\\n' % (r, c, field.encode('latin-1').hex()))\n";
  // The script reads the export as Latin-1, which maps every byte to one character, so the UTF-8
  // bytes survive unchanged. Turning off newline translation leaves line breaks inside quotes to
  // the csv module, and hexadecimal output keeps them from splitting the result lines.
  const std::string result = m_dir / "fields.txt";
  ASSERT_EQ(SYSTEM({python, "-c", script, m_dir / "[3].[4].del", result}), 0);

  std::vector<std::vector<std::string>> read;
  std::istringstream in(ReadFile(result));
  for (size_t r, c; in >> r >> c;) {
    std::string hex;
    std::getline(in, hex);
    // An empty field leaves only the space after the column number. Nothing else is found then, so
    // the erase clears the whole string and the field reads as empty.
    hex.erase(0, hex.find_first_not_of(' '));
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    // The table grows as fields arrive. Empty fields have a line too, so trailing NULLs count
    // towards the row's width.
    if (read.size() <= r) read.resize(r + 1);
    if (read[r].size() <= c) read[r].resize(c + 1);
    read[r][c] = bytes;
  }
  // Must stop the test on a mismatch, because the loop below indexes both lists by the same row.
  ASSERT_EQ(read.size(), expected.size());
  for (size_t r = 0; r < expected.size(); ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    EXPECT_EQ(read[r], expected[r].fields);
    // The location specifier leads to the LOB's bytes.
    const std::string& lls = read[r][8];
    // A NULL has length -1 and no bytes to look up.
    if (expected[r].lob.empty()) continue;
    // Taken apart from the right, because the file name contains dots as well.
    // "[3].[4].del.001.lob.14.20/" gives length 20, then offset 14, and what remains is the name.
    // The search for the second dot starts one position before the first, or it would find the
    // same one again.
    const size_t slash = lls.rfind('/');
    const size_t lengthDot = lls.rfind('.', slash);
    const size_t offsetDot = lls.rfind('.', lengthDot - 1);
    const std::string side = ReadFile(m_dir / lls.substr(0, offsetDot));
    const size_t offset = std::stoul(lls.substr(offsetDot + 1, lengthDot - offsetDot - 1));
    const size_t length = std::stoul(lls.substr(lengthDot + 1, slash - lengthDot - 1));
    EXPECT_EQ(side.substr(offset, length), expected[r].lob);
  }
}

}  // namespace
