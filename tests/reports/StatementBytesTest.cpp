// The statement rows of the redo and undo output are built straight in the
// console's bytes: whatever the code page, the values, the names and the
// layout, each row holds exactly the console conversion of the comment and
// statement texts the builders give, as the rows held when they were
// converted whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DetReportFixture.h"
#include "TestUtil.h"
#include "foundation/ConverterManager.h"
#include "reports/ConsoleText.h"
#include "reports/StatementText.h"

namespace {

using namespace detreport;
using qevtest::TempDir;

const char* const kCodePages[] = {"UTF-8", "ISO-8859-1", "US-ASCII", "ibm-037", "ISO-2022-JP"};

// What a row item held before: the text (without its closing ";" and with
// double quotes doubled in the CSV layouts) through the console converter.
std::string Expected(const UnicodeString& text, bool csv, bool statement) {
  UnicodeString field(text);
  if (csv && statement && field.endsWith(u";")) field.truncate(field.length() - 1);
  if (csv) field.findAndReplace(u"\"", u"\"\"");
  return ConverterManager::fromUnicodeString(ConverterManager::CONSOLE, field);
}

class BytesReport : public TestReport {
 public:
  // The bytes of the items of buffered row i (read once, first to last).
  std::vector<std::string> RowBytes(int i) {
    if (m_rows.empty())
      m_rusqlStorage.Visit(true, [&](std::vector<std::string_view>& r) {
        m_rows.emplace_back(r.begin(), r.end());
      });
    return m_rows.at(static_cast<size_t>(i));
  }

 private:
  std::vector<std::vector<std::string>> m_rows;
};

class StatementBytes : public ::testing::Test {
 protected:
  void SetUp() override { delete ConverterManager::m_pInstance; }
  void TearDown() override { delete ConverterManager::m_pInstance; }

  TempDir m_dir;
};

// Columns of every kind, with values that are ASCII, Latin, CJK, beyond the
// BMP, quoted, on two lines, and names that need delimiting.
Image Values(const std::string& text, bool keyed) {
  Col id("ID", "INTEGER", "7");
  if (keyed) id.Key(ePKConstraint, "PK");
  return Row({id,
              Col("N\xC3\x84ME", "VARCHAR", text),
              Col("C", "CHAR", "O'Neil \"q\"  "),
              Col("B", "VARCHAR", "X'0A1B41'").Binary(),
              Col("BIG", "VARCHAR", "X'" + std::string(40, 'A') + "'").Binary(),
              Col("D", "DATE", "2004-01-31"),
              Col("TS", "TIMESTAMP", "2004-01-31-10.20.30.000000"),
              Col("F", "DOUBLE", "1.5E+00"),
              Col("G", "VARGRAPHIC", "\xE6\x97\xA5'\xE6\x9C\xAC"),
              Col("DL", "DATALINK", "http://h/f").Comment("O'N\xC3\xA9il"),
              Col("LV", "LONG VARCHAR", "50%_of\\f'"),
              Col("LG", "LONG VARGRAPHIC", "a_b\xE2\x82\xAC"),
              Col("CL", "CLOB", "it's \xF0\x9F\x98\x80"),
              Col("BL", "BLOB", "X'FF00'"),
              Col("NUL", "INTEGER", "").Null(),
              Col("GEN", "INTEGER", "3").Generated(),
              Col("A\"B", "SMALLINT", "-3")});
}

TEST_F(StatementBytes, RowsHoldTheConsoleBytesOfTheStatementTexts) {
  struct Table {
    const char* schema;
    const char* table;
  };
  const Table tables[] = {{"ADMIN", "T1"}, {"\xC3\x84" "DMIN", "T\"1"}, {"ADMIN", "T\n2"}};
  const std::vector<std::string> texts = {"plain", "Gr\xC3\xBC\xC3\x9F" "e 'x'", "a\nb", "\xF0\x9F\x98\x80 x"};
  // Code pages that keep ASCII (one with shift sequences) and one that does
  // not.
  for (const char* codepage : {"UTF-8", "US-ASCII", "ibm-037", "ISO-2022-JP"}) {
    SCOPED_TRACE(codepage);
    ConverterManager::getInstance()->setAlias(ConverterManager::CONSOLE, codepage);
    for (FileGen mode : {fgRedoSQL, fgUndoSQL, fgRedoCSV, fgUndoCSV}) {
      SCOPED_TRACE(mode);
      const bool csv = mode == fgRedoCSV || mode == fgUndoCSV;
      const bool redo = mode == fgRedoSQL || mode == fgRedoCSV;
      // A short literal limit sends the long binary value to a parameter
      // file in the SQL layouts and cuts it in the CSV ones.
      for (int maxLiteral : {DB2DetLogReport::c_nDefaultMaxLiteralLength, 30}) {
        BytesReport report;
        report.Prepare(mode, m_dir / "out.sql", maxLiteral);
        struct Want {
          std::string comment, statement, text;
        };
        std::vector<Want> expected;
        uint64_t lsn = 0x100;
        for (const Table& t : tables) {
          for (bool keyed : {true, false}) {
            for (size_t k = 0; k < texts.size(); ++k) {
              for (const char* action : {"INSERT", "DELETE", "UPDATE"}) {
                for (const char* status : {"C", "P"}) {
                  ++lsn;
                  SCOPED_TRACE(std::string(t.table) + " " + action + " " + status + " " + texts[k] +
                               (keyed ? " keyed" : "") + " limit " + std::to_string(maxLiteral));
                  const DB2LogRecord commit = Commit(0xA0, 1078135200);
                  const DB2LogRecord record = Operation(0xA0, lsn);
                  const Image before = Values(texts[k], keyed);
                  const Image after = Values(texts[(k + 1) % texts.size()], keyed);
                  const std::string a = action;
                  const Image* oldImage = a == "INSERT" ? nullptr : &before;
                  const Image* newImage = a == "DELETE" ? nullptr : &after;
                  const UnicodeString schema = U(t.schema), table = U(t.table);
                  report.GenerateUndoRedo(&commit, &record, schema, table, U(action), u"NG", u"TS", u"USER1",
                                          oldImage, newImage, U(status));
                  const bool partial = status[0] == 'P';
                  UnicodeString statement;
                  const char* label = nullptr;
                  if (a == "INSERT") {
                    label = redo ? "REDO INSERT INTO" : "UNDO INSERT INTO";
                    statement = redo ? report.CreateInsertStatement(schema, table, newImage, record, partial)
                                     : report.CreateDeleteStatement(schema, table, newImage, record, partial);
                  } else if (a == "DELETE") {
                    label = redo ? "REDO DELETE FROM" : "UNDO DELETE FROM";
                    statement = redo ? report.CreateDeleteStatement(schema, table, oldImage, record, partial)
                                     : report.CreateInsertStatement(schema, table, oldImage, record, partial);
                  } else {
                    label = redo ? "REDO UPDATE" : "UNDO UPDATE";
                    statement = redo ? report.CreateUpdateStatement(schema, table, oldImage, newImage, record, partial)
                                     : report.CreateUpdateStatement(schema, table, newImage, oldImage, record, partial);
                  }
                  const UnicodeString comment = report.CreateSQLComment(U(label), schema, table, record);
                  expected.push_back({Expected(comment, false, false), Expected(statement, csv, true),
                                      U8(statement)});
                }
              }
            }
          }
        }
        ASSERT_EQ(report.BufferedRows(), static_cast<int>(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i) {
          const std::vector<std::string> row = report.RowBytes(static_cast<int>(i));
          ASSERT_EQ(row.size(), 15u);
          EXPECT_EQ(row[0], expected[i].comment) << i;
          EXPECT_EQ(row[1], expected[i].statement) << i << " " << expected[i].text;
        }
      }
    }
  }
}

// The text's own operations against the same text made whole: pieces
// appended as bytes until the first one that is not ASCII, then kept as
// UTF-16, give the bytes of converting the whole.
TEST_F(StatementBytes, TextPiecesConvertAsTheWhole) {
  struct Step {
    enum { ASCII, TEXT, DOUBLED, NEWLINE, BOTH, PREPEND, REPLACE, DROP } op;
    const char* arg;
  };
  const std::vector<std::vector<Step>> cases = {
      {{Step::ASCII, "INSERT "}, {Step::TEXT, "\"T\""}, {Step::ASCII, ";"}},
      {{Step::ASCII, "A "}, {Step::DOUBLED, "it's caf\xC3\xA9"}, {Step::ASCII, " B"}, {Step::DOUBLED, "'x'"}},
      {{Step::NEWLINE, "a\nb"}, {Step::NEWLINE, "\xC3\xA4\nc"}, {Step::ASCII, "\n"}, {Step::REPLACE, ""}},
      {{Step::ASCII, "x"}, {Step::PREPEND, "head\n"}, {Step::TEXT, "\xF0\x9F\x98\x80"}, {Step::PREPEND, "h\xC3\xA9"}},
      {{Step::TEXT, "\xE6\x97\xA5"}, {Step::ASCII, "\"q\";"}, {Step::DROP, ""}, {Step::PREPEND, "p "}},
      {{Step::ASCII, "q\";"}, {Step::DROP, ""}, {Step::REPLACE, ""}},
      {{Step::BOTH, "it's\na 'b'\n"}, {Step::BOTH, "plain"}, {Step::DOUBLED, "''"}, {Step::NEWLINE, "\n\n"}},
      {{Step::ASCII, "x"}, {Step::BOTH, "\n\n''"}, {Step::BOTH, "\xC3\xA9'\n"}, {Step::BOTH, "'\n"}},
      {},
  };
  for (const char* codepage : kCodePages) {
    SCOPED_TRACE(codepage);
    ConverterManager::getInstance()->setAlias(ConverterManager::CONSOLE, codepage);
    ConsoleText console;
    console.Refresh();
    for (size_t c = 0; c < cases.size(); ++c) {
      SCOPED_TRACE(c);
      StatementText bytes, whole, head;
      bytes.Clear(console.KeepsAscii());
      whole.Clear(false);
      for (const Step& s : cases[c]) {
        for (StatementText* t : {&bytes, &whole}) {
          switch (s.op) {
            case Step::ASCII: t->Ascii(s.arg); break;
            case Step::TEXT: t->Text(U(s.arg)); break;
            case Step::DOUBLED: t->Text(U(s.arg), u'\''); break;
            case Step::NEWLINE: t->Text(U(s.arg), 0, "\n --"); break;
            case Step::BOTH: t->Text(U(s.arg), u'\'', "\n --"); break;
            case Step::PREPEND:
              head.Clear(t->IsByteMode());
              head.Text(U(s.arg));
              t->Prepend(head);
              break;
            case Step::REPLACE: t->ReplaceNewlines("\n-- "); break;
            case Step::DROP:
              ASSERT_TRUE(t->EndsWith(';'));
              t->DropLast();
              break;
          }
        }
      }
      const UnicodeString text = whole.ToUnicode();
      EXPECT_EQ(bytes.ToUnicode(), text);
      for (bool csv : {false, true}) {
        std::string out = "x", expectedOut = "x";
        bytes.WriteTo(out, console, csv);
        whole.WriteTo(expectedOut, console, csv);
        EXPECT_EQ(out, "x" + Expected(text, csv, false)) << csv;
        EXPECT_EQ(expectedOut, out) << csv;
      }
    }
  }
}

}  // namespace
