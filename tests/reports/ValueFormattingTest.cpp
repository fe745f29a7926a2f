// The detailed report's value formatting: display texts of a before and an
// after image, the graphic test, delimiter doubling and hexadecimal
// decoding.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "DetReportFixture.h"
#include "ReportRecorder.h"
#include "TestUtil.h"
#include "reports/DB2LRStorage.h"

namespace {

using namespace detreport;

struct PrepareCase {
  const char* name;
  Image before;
  Image after;
  int n;
  const char* beforeText;
  const char* afterText;
};

TEST(ValueFormatting, PrepareValuesGivesTheDisplayTextsOfBothImages) {
  const PrepareCase cases[] = {
      {"number", Row({Col("A", "INTEGER", "7")}), Row({Col("A", "INTEGER", "8")}), 0, "7", "8"},
      {"empty string", Row({Col("A", "VARCHAR", "")}), Row({Col("A", "VARCHAR", "x")}), 0, "", "x"},
      {"non-ASCII", Row({Col("A", "VARCHAR", "Grüße")}), Row({Col("A", "VARCHAR", "Ärger")}), 0, "Grüße",
       "Ärger"},
      {"null", Row({Col("A", "INTEGER", "").Null()}), Row({Col("A", "INTEGER", "").Null()}), 0, "<NULL>", "<NULL>"},
      {"null graphic shows nothing after", Row({Col("G", "VARGRAPHIC", "").Null()}),
       Row({Col("G", "VARGRAPHIC", "").Null()}), 0, "<NULL>", ""},
      {"graphic value", Row({Col("G", "GRAPHIC", "ab")}), Row({Col("G", "DBCLOB", "cd")}), 0, "ab", "cd"},
      {"datalink with comment", Row({Col("D", "DATALINK", "http://h/f").Comment("O'Neil")}),
       Row({Col("D", "DATALINK", "http://h/g").Comment("O'Neil")}), 0, "http://h/f \"O'Neil\"",
       "http://h/g O''Neil"},
      {"datalink without comment", Row({Col("D", "DATALINK", "http://h/f")}), Row({Col("D", "DATALINK", "x")}), 0,
       "http://h/f", "x"},
      {"null datalink keeps no comment", Row({Col("D", "DATALINK", "").Null().Comment("c")}),
       Row({Col("D", "DATALINK", "").Null().Comment("c")}), 0, "<NULL>", "<NULL>"},
      {"insert has no after image", Row({Col("A", "INTEGER", "1")}), Image{}, 0, "1", ""},
      {"index past both images", Row({Col("A", "INTEGER", "1")}), Row({Col("A", "INTEGER", "1")}), 1, "", ""},
  };
  TestReport report;
  report.Prepare(fgNone, "");
  for (const PrepareCase& c : cases) {
    UnicodeString before(u"stale"), after(u"stale");
    report.PrepareValues(&c.before, &c.after, c.n, before, after);
    EXPECT_EQ(U8(before), c.beforeText) << c.name;
    EXPECT_EQ(U8(after), c.afterText) << c.name;
  }
}

TEST(ValueFormatting, PrepareValuesOverEveryColumnType) {
  // Every type shows its value text in both rows; a null shows "<NULL>"
  // before, and after as well except for the graphic types; an empty text
  // stays empty; text in a non-UTF-8 code page arrives decoded and is shown
  // as it is.
  const char* const types[] = {"SMALLINT", "INTEGER",    "BIGINT",          "DECIMAL", "REAL",      "DOUBLE",
                               "CHAR",     "VARCHAR",    "LONG VARCHAR",    "CLOB",    "BLOB",      "DATE",
                               "TIME",     "TIMESTAMP",  "GRAPHIC",         "VARGRAPHIC", "LONG VARGRAPHIC",
                               "DBCLOB",   "DATALINK"};
  const std::set<std::string> graphic = {"GRAPHIC", "VARGRAPHIC", "LONG VARGRAPHIC", "DBCLOB"};
  TestReport report;
  report.Prepare(fgNone, "");
  for (const char* type : types) {
    const struct {
      const char* label;
      Col column;
      const char* beforeText;
      const char* afterText;
    } cases[] = {
        {"value", Col("C", type, "v1"), "v1", "v1"},
        {"null", Col("C", type, "").Null(), "<NULL>", graphic.count(type) ? "" : "<NULL>"},
        {"empty", Col("C", type, ""), "", ""},
        {"non-ASCII in IBM-1252", Col("C", type, "Grüße").Codepage("IBM-1252"), "Grüße", "Grüße"},
    };
    for (const auto& c : cases) {
      const Image image = Row({c.column});
      UnicodeString before, after;
      report.PrepareValues(&image, &image, 0, before, after);
      EXPECT_EQ(U8(before), c.beforeText) << type << " " << c.label;
      EXPECT_EQ(U8(after), c.afterText) << type << " " << c.label;
    }
  }
}

TEST(ValueFormatting, GraphicFieldsAreTheFourGraphicTypes) {
  const Image image = Row({Col("A", "GRAPHIC", ""), Col("B", "VARGRAPHIC", ""), Col("C", "LONG VARGRAPHIC", ""),
                           Col("D", "DBCLOB", ""), Col("E", "VARCHAR", ""), Col("F", "graphic", "")});
  const bool expected[] = {true, true, true, true, false, false};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(IsGraphicField(&image, i), expected[i]) << i;
  EXPECT_FALSE(IsGraphicField(&image, 6));
  EXPECT_FALSE(IsGraphicField(&image, -1));
  EXPECT_FALSE(IsGraphicField(nullptr, 0));
}

TEST(ValueFormatting, DoubleSeparatorDoublesEveryOccurrenceOnce) {
  const struct {
    const char* text;
    const char* separator;
    const char* expected;
  } cases[] = {{"", "'", ""},         {"abc", "'", "abc"},     {"''", "'", "''''"},
               {"O'Brien", "'", "O''Brien"}, {"a;b;", ";", "a;;b;;"}, {"x", "", "x"}};
  for (const auto& c : cases) {
    UnicodeString text = U(c.text);
    DoubleSeparator(text, U(c.separator));
    EXPECT_EQ(U8(text), c.expected) << c.text;
  }
}

TEST(ValueFormatting, HexToStringDecodesCompletePairs) {
  const struct {
    const char* hex;
    std::string bytes;
  } cases[] = {{"4142", "AB"}, {"414", "A"}, {"", ""}, {"00FF7F", std::string("\x00\xFF\x7F", 3)}, {"C3A9", "é"}};
  for (const auto& c : cases) {
    std::string bytes = "stale";
    HexToString(c.hex, bytes);
    EXPECT_EQ(bytes, c.bytes) << c.hex;
  }
}

TEST(ValueFormatting, HexToUStringReadsTheBytesInTheNamedCodePage) {
  TestReport report;
  // IBM-1252: 0xE9 is é; IBM-1200 (UTF-16BE): 00E9 is é too.
  EXPECT_EQ(U8(report.HexToUString("4CE9", "1252")), "Lé");
  EXPECT_EQ(U8(report.HexToUString("004C00E9", "1200")), "Lé");
  // IBM-850: 0x8A is è; IBM-943 (Shift-JIS): 82A0 is あ.
  EXPECT_EQ(U8(report.HexToUString("8A", "850")), "è");
  EXPECT_EQ(U8(report.HexToUString("82A0", "943")), "あ");
  // Without such a code page and without a connection the bytes are read
  // as the database's (UTF-8 until a connection says otherwise).
  EXPECT_EQ(U8(report.HexToUString("4CC3A9", "nonesuch")), "Lé");
}

}  // namespace

namespace {

// The image rows of an operation line up by the columns their texts take
// on a terminal, with a blank between columns, whatever the bytes.
TEST(ValueFormatting, ImageRowsLineUpByDisplayWidth) {
  const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88";
  const std::string geneve = "Gen\xC3\xA8ve";
  const struct {
    std::string city, amount;
    std::string after, before;
  } cases[] = {
      {japanese, "2004-02-29",
       "\nRow    CITY          AMOUNT     \n------ ------------- ---------- \nafter  " + japanese + " 2004-02-29 \n",
       "before -             -          \n"},
      {geneve, "999.50", "\nRow    CITY   AMOUNT \n------ ------ ------ \nafter  " + geneve + " 999.50 \n",
       "before -      -      \n"},
      // A control character takes no column, whichever it is.
      {"a\tb", "7", "\nRow    CITY AMOUNT \n------ ---- ------ \nafter  a\tb   7      \n", "before -    -      \n"},
  };
  for (const auto& c : cases) {
    qevtest::ReportRecorder recorder;
    TestReport report;
    DB2LogRecord commit = Commit(0xA1, 1078000000);
    DB2LogRecord record = Operation(0xA1, 0xA3F21C0);
    Image image = Row({Col("CITY", "VARCHAR", c.city), Col("AMOUNT", "DECIMAL", c.amount)});
    Image none;
    int n = 2;
    report.ProcessOperation(&commit, &record, u"INSERT", u"NG", u"TS", u"APP", u"T", u"C", u"ALICE", &n, &image,
                            &none);
    ASSERT_GE(recorder.events.size(), 2u);
    EXPECT_EQ(recorder.events[recorder.events.size() - 2].text, c.after) << c.city;
    EXPECT_EQ(recorder.events.back().text, c.before) << c.city;
  }
}

}  // namespace

namespace {

// The lines of the events a report fires, as the console writes them.
class LineRecorder : public UIListener {
 public:
  LineRecorder() { UIDirector::addListener(this); }
  ~LineRecorder() override { UIDirector::removeListener(this); }
  int prompt(UIEvent&) override { return -1; }
  void status(UIEvent& event) override {
    std::string bytes;
    if (!event.GetMessageUTF8(bytes)) bytes = "<not UTF-8>";
    lines.push_back(bytes);
  }
  std::vector<std::string> lines;
};

// Every record of a store, as bytes.
std::vector<std::string> Records(const std::string& path) {
  DB2LRStorage store;
  store.Open(path.c_str(), somReadOnly);
  std::vector<std::string> out;
  for (int i = 0; i < store.GetNumRecords(); ++i) {
    Block b(false);
    store.ReadBlock(i, &b, nullptr);
    out.emplace_back(b.GetPtr() != nullptr ? b.GetPtr() : "", b.GetSize());
  }
  return out;
}

// A report keeps its writers and packed structures from one operation to
// the next: a run of operations over tables whose columns agree in names
// only, in names and types only, or not at all, with values wider and
// narrower than before, prints and stores for each operation what a report
// given that operation alone prints and stores.
TEST(ValueFormatting, EachOperationOfARunPrintsAndStoresAsAlone) {
  struct Step {
    const char16_t* action;
    const char16_t* table;
    Image before, after;
  };
  const std::vector<Step> steps = {
      {u"INSERT", u"T1", Row({Col("CITY", "VARCHAR", "Gen\xC3\xA8ve, a long name"), Col("AMOUNT", "DECIMAL", "1.5")}), {}},
      {u"UPDATE", u"T2", Row({Col("CITY", "CHAR", "x").Key(ePKConstraint, "PK"), Col("AMOUNT", "INTEGER", "2")}),
       Row({Col("CITY", "CHAR", "y").Key(ePKConstraint, "PK"), Col("AMOUNT", "INTEGER", "20000000")})},
      {u"DELETE", u"T1", Row({Col("CITY", "VARCHAR", "a"), Col("AMOUNT", "DECIMAL", "3")}), {}},
      {u"INSERT", u"T3", Row({Col("CITY", "VARCHAR", "b").Generated(), Col("AMOUNT", "DECIMAL", "").Null()}), {}},
      {u"UPDATE", u"T2", Row({Col("CITY", "CHAR", "z").Key(eUConstraint, "UK"), Col("AMOUNT", "INTEGER", "4")}),
       Row({Col("CITY", "CHAR", "z").Key(eUConstraint, "UK"), Col("AMOUNT", "INTEGER", "5")})},
      {u"INSERT", u"T4", Row({Col("ID", "INTEGER", "\xE6\x97\xA5\xE6\x9C\xAC")}), {}},
      {u"DELETE", u"T5", {}, {}},
      {u"INSERT", u"T1", Row({Col("CITY", "VARCHAR", "c"), Col("AMOUNT", "DECIMAL", "6")}), {}},
  };
  qevtest::TempDir dir;
  LineRecorder lines;
  TestReport run;
  run.CreateDetailStorage(dir.path() + "/run");
  std::vector<std::vector<std::string>> runLines;
  for (size_t i = 0; i < steps.size(); ++i) {
    Step s = steps[i];
    DB2LogRecord commit = Commit(0xA1 + i, 1078000000 + static_cast<uint32_t>(i) * 3600);
    DB2LogRecord record = Operation(0xA1 + i, 0xA3F2000 + i);
    int n = static_cast<int>(s.before.size());
    lines.lines.clear();
    run.ProcessOperation(&commit, &record, s.action, u"NG", u"TS", u"APP", s.table, u"C", u"ALICE", &n, &s.before,
                         &s.after);
    runLines.push_back(lines.lines);
  }
  run.CloseAll();
  const std::vector<std::string> runRecords = Records(dir.path() + "/run");
  ASSERT_EQ(runRecords.size(), steps.size() * 7);

  for (size_t i = 0; i < steps.size(); ++i) {
    Step s = steps[i];
    DB2LogRecord commit = Commit(0xA1 + i, 1078000000 + static_cast<uint32_t>(i) * 3600);
    DB2LogRecord record = Operation(0xA1 + i, 0xA3F2000 + i);
    int n = static_cast<int>(s.before.size());
    const std::string path = dir.path() + "/alone" + std::to_string(i);
    TestReport alone;
    alone.CreateDetailStorage(path);
    lines.lines.clear();
    alone.ProcessOperation(&commit, &record, s.action, u"NG", u"TS", u"APP", s.table, u"C", u"ALICE", &n, &s.before,
                           &s.after);
    alone.CloseAll();
    EXPECT_EQ(runLines[i], lines.lines) << "operation " << i;
    const std::vector<std::string> records = Records(path);
    ASSERT_EQ(records.size(), 7u);
    for (size_t k = 0; k < 7; ++k) EXPECT_EQ(runRecords[i * 7 + k], records[k]) << "operation " << i << " row " << k;
  }
}

}  // namespace
