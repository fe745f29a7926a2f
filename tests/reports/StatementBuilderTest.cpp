// The statement builders: golden texts of every statement kind in every
// layout, the literal of every value kind, the choice of the identifying
// columns, long values through parameter files, and the CSV cut.
#include <gtest/gtest.h>

#include <sstream>

#include "DetReportFixture.h"
#include "TestUtil.h"

namespace {

using namespace detreport;
using qevtest::ReadFile;
using qevtest::TempDir;

// Both header constants end in a newline, so they can be glued in front of an expected statement;
// a test that reads with getline has to add the newline back before comparing.
const char* const kPartialLine = "-- OPERATION COMMENTED OUT AS A PART OF PARTIAL TRANSACTION\n";
const char* const kNoKey = "-- NO UNIQUE KEY: THE STATEMENT MAY ALSO AFFECT IDENTICAL ROWS\n";

// The operation's record: the script "out.sql" and LSN 00000A3F21C0 name
// its parameter files.
const uint64_t kUrid = 0xA1;
// Written as twelve hexadecimal digits, so 0xA3F21C0 appears as 00000A3F21C0 in comments and file
// names, and the URID 0xA1 as 0000000000A1.
const uint64_t kLsn = 0xA3F21C0;

// Fixture for the builder tests. A test first calls Use to choose layout and literal limit, then
// compares the UTF-8 form of what Insert, Delete and Update return. The helpers fix the table as
// ADMIN.T1 and pass the shared record, so only the images and the partial flag vary.
class StatementBuilder : public ::testing::Test {
 protected:
  // A report generating in the mode into <dir>/out.sql.
  void Use(FileGen mode, int maxLiteral = DB2DetLogReport::c_nDefaultMaxLiteralLength) {
    // The script path given here is also the stem of the parameter file names that Param and
    // ParamPath put together.
    report.Prepare(mode, m_dir / "out.sql", maxLiteral);
  }
  std::string Insert(const Image& image, bool partial = false) {
    return U8(report.CreateInsertStatement(u"ADMIN", u"T1", &image, record, partial));
  }
  std::string Delete(const Image& image, bool partial = false) {
    return U8(report.CreateDeleteStatement(u"ADMIN", u"T1", &image, record, partial));
  }
  // The first image supplies the WHERE values and the second the SET values, so swapping them
  // gives the reverse update.
  std::string Update(const Image& before, const Image& after, bool partial = false) {
    return U8(report.CreateUpdateStatement(u"ADMIN", u"T1", &before, &after, record, partial));
  }
  // Reads the k-th parameter file. Numbering starts at 0 again for each statement, and the
  // record's LSN stays in the name, so the next statement built for the same record writes over
  // the file: check its content before building another.
  std::string Param(int k) const { return ReadFile(m_dir / ("out.sql.00000A3F21C0." + std::to_string(k))); }
  std::string ParamPath(int k) const { return m_dir / ("out.sql.00000A3F21C0." + std::to_string(k)); }

  // Declared before the report, so it is destroyed after it: the report is gone before its
  // directory object is.
  TempDir m_dir;
  TestReport report;
  // Not const, because a test may replace it with a record of another LSN to get away from values
  // already stored under this one.
  DB2LogRecord record = Operation(kUrid, kLsn);
};

// Three columns, identified by a primary key over ID and NAME.
Image Before() {
  // The second argument of Key names the constraint and the third is the column's place in it.
  // NOTE belongs to no key, so it is missing from the WHERE clauses expected for this row.
  return Row({Col("ID", "INTEGER", "7").Key(ePKConstraint, "PK1", 1),
              Col("NAME", "VARCHAR", "O'Brien").Key(ePKConstraint, "PK1", 2),
              Col("NOTE", "VARCHAR", "").Null()});
}
// Differs from Before in NAME, a key column, and in NOTE, which goes from null to a value. An
// update therefore sets both, leaves ID out of SET, and still finds the row by the old NAME.
Image After() {
  return Row({Col("ID", "INTEGER", "7").Key(ePKConstraint, "PK1", 1),
              Col("NAME", "VARCHAR", "Smith").Key(ePKConstraint, "PK1", 2),
              Col("NOTE", "VARCHAR", "n")});
}

TEST_F(StatementBuilder, GoldenTextsOfEveryStatementKindAndLayout) {
  struct Case {
    FileGen mode;
    bool partial;
    const char* insert;
    const char* del;
    const char* update;
  };
  const std::string p = kPartialLine;
  // Indentation is part of the expected text. In the partial layout the " --" mark replaces three
  // leading blanks on most lines: the 12 before the INSERT column list become the mark and 9. The
  // later column and value lines of INSERT keep their full 13 blanks after the mark.
  const Case cases[] = {
      {fgRedoSQL, false,
       "INSERT INTO \"ADMIN\".\"T1\"\n"
       "            (\"ID\",\n"
       "             \"NAME\",\n"
       "             \"NOTE\")\n"
       "     VALUES (7,\n"
       "             'O''Brien',\n"
       "             NULL);",
       "DELETE FROM \"ADMIN\".\"T1\"\n"
       "       WHERE \"ID\" = 7 AND\n"
       "             \"NAME\" = 'O''Brien';",
       "UPDATE \"ADMIN\".\"T1\"\n"
       "         SET \"NAME\" = 'Smith',\n"
       "             \"NOTE\" = 'n'\n"
       "       WHERE \"ID\" = 7 AND\n"
       "             \"NAME\" = 'O''Brien';"},
      {fgUndoSQL, true,
       "-- OPERATION COMMENTED OUT AS A PART OF PARTIAL TRANSACTION\n"
       " -- INSERT INTO \"ADMIN\".\"T1\"\n"
       " --         (\"ID\",\n"
       " --             \"NAME\",\n"
       " --             \"NOTE\")\n"
       " --  VALUES (7,\n"
       " --             'O''Brien',\n"
       " --             NULL);",
       "-- OPERATION COMMENTED OUT AS A PART OF PARTIAL TRANSACTION\n"
       " -- DELETE FROM \"ADMIN\".\"T1\"\n"
       " --    WHERE \"ID\" = 7 AND\n"
       " --          \"NAME\" = 'O''Brien';",
       "-- OPERATION COMMENTED OUT AS A PART OF PARTIAL TRANSACTION\n"
       " -- UPDATE \"ADMIN\".\"T1\"\n"
       " --      SET \"NAME\" = 'Smith',\n"
       " --          \"NOTE\" = 'n'\n"
       " --    WHERE \"ID\" = 7 AND\n"
       " --          \"NAME\" = 'O''Brien';"},
      {fgRedoCSV, false, "INSERT INTO \"ADMIN\".\"T1\" (\"ID\", \"NAME\", \"NOTE\") VALUES (7, 'O''Brien', NULL);",
       "DELETE FROM \"ADMIN\".\"T1\" WHERE \"ID\" = 7 AND \"NAME\" = 'O''Brien';",
       "UPDATE \"ADMIN\".\"T1\" SET \"NAME\" = 'Smith', \"NOTE\" = 'n' WHERE \"ID\" = 7 AND \"NAME\" = 'O''Brien';"},
  };
  for (const Case& c : cases) {
    Use(c.mode);
    EXPECT_EQ(Insert(Before(), c.partial), c.insert) << c.mode;
    EXPECT_EQ(Delete(Before(), c.partial), c.del) << c.mode;
    EXPECT_EQ(Update(Before(), After(), c.partial), c.update) << c.mode;
  }
  // The partial layout wins over the CSV layout.
  Use(fgUndoCSV);
  // The expected text is the one listed for fgUndoSQL, so a partial statement spreads over several
  // lines even when the mode is a CSV one.
  EXPECT_EQ(Delete(Before(), true), cases[1].del);
}

TEST_F(StatementBuilder, EveryValueKindHasItsLiteral) {
  struct Case {
    Col column;
    const char* values;     // in VALUES
    // Holds what follows the column name, operator included, because the operator depends on the
    // type: "=" for ordinary types, LIKE for LONG types, IS NULL for nulls.
    const char* predicate;  // in WHERE; null: the column is left out
  };
  // LONG types take LIKE since Db2 does not compare them with "=", so the wildcards %, _ and the
  // escape character itself need escaping. Binary values get this in hexadecimal: X'255F41' holds
  // 25 (%) and 5F (_), each gaining 5C in front, which gives X'5C255C5F41'. A generated column is
  // DEFAULT in VALUES, yet WHERE compares its logged value.
  const Case cases[] = {
      {Col("C", "SMALLINT", "-3"), "-3", " = -3"},
      {Col("C", "INTEGER", "7"), "7", " = 7"},
      {Col("C", "BIGINT", "9000000000"), "9000000000", " = 9000000000"},
      {Col("C", "DECIMAL", "12.50"), "12.50", " = 12.50"},
      {Col("C", "DOUBLE", "1.50000000000000E+00"), "1.50000000000000E+00", " = 1.50000000000000E+00"},
      {Col("C", "REAL", "2.50000E+00"), "2.50000E+00", " = 2.50000E+00"},
      {Col("C", "CHAR", "ab  "), "'ab  '", " = 'ab  '"},
      {Col("C", "VARCHAR", "O'Brien"), "'O''Brien'", " = 'O''Brien'"},
      {Col("C", "VARCHAR", ""), "''", " = ''"},
      {Col("C", "VARCHAR", "Grüße; \"ok\""), "'Grüße; \"ok\"'", " = 'Grüße; \"ok\"'"},
      {Col("C", "VARCHAR", "a\nb"), "'a\nb'", " = 'a\nb'"},
      {Col("C", "VARCHAR", "X'0A1B'").Binary(), "X'0A1B'", " = X'0A1B'"},
      {Col("C", "CHAR", "X'4100'").Binary(), "X'4100'", " = X'4100'"},
      {Col("C", "DATE", "2004-01-31"), "'2004-01-31'", " = '2004-01-31'"},
      {Col("C", "TIME", "10.20.30"), "'10.20.30'", " = '10.20.30'"},
      {Col("C", "TIMESTAMP", "2004-01-31-10.20.30.000000"), "'2004-01-31-10.20.30.000000'",
       " = '2004-01-31-10.20.30.000000'"},
      {Col("C", "GRAPHIC", "ab"), "G'ab'", " = G'ab'"},
      {Col("C", "VARGRAPHIC", "it's"), "G'it''s'", " = G'it''s'"},
      {Col("C", "LONG VARCHAR", "50%_of\\f'"), "'50%_of\\f'''", " LIKE '50\\%\\_of\\\\f''' ESCAPE '\\'"},
      {Col("C", "LONG VARCHAR", "X'255F41'").Binary(), "X'255F41'", " LIKE X'5C255C5F41' ESCAPE X'5C'"},
      {Col("C", "LONG VARGRAPHIC", "a_b"), "G'a_b'", " LIKE G'a\\_b' ESCAPE G'\\'"},
      {Col("C", "LONG VARCHAR", "<NOT AVAILABLE>"), "<NOT AVAILABLE>", " LIKE <NOT AVAILABLE>"},
      {Col("C", "BLOB", "X'FF00'"), "BLOB( X'FF00')", nullptr},
      {Col("C", "BLOB", "<NOT AVAILABLE>"), "<NOT AVAILABLE>", nullptr},
      {Col("C", "CLOB", "it's"), "'it''s'", nullptr},
      {Col("C", "CLOB", "<NOT LOGGED>"), "<NOT LOGGED>", nullptr},
      {Col("C", "DBCLOB", "db"), "G'db'", nullptr},
      {Col("C", "DATALINK", "http://h/f").Comment("O'Neil"), "DLVALUE('http://h/f', 'URL', 'O''Neil')", nullptr},
      {Col("C", "DATALINK", "http://h/f"), "DLVALUE('http://h/f')", nullptr},
      {Col("C", "INTEGER", "").Null(), "NULL", " IS NULL"},
      {Col("C", "BLOB", "").Null(), "NULL", nullptr},
      {Col("C", "INTEGER", "3").Generated(), "DEFAULT", " = 3"},
      {Col("C", "INTEGER", "").Null().Generated(), "DEFAULT", " IS NULL"},
      {Col("C", "XML", "raw"), "raw", " = raw"},
  };
  Use(fgRedoCSV);
  for (const Case& c : cases) {
    // The single column has no key, so DELETE falls back to comparing it. That shows the predicate
    // of its type, or, when the type cannot be compared, leaves WHERE empty and yields the "not
    // enough data" comment.
    const Image image = Row({c.column});
    const std::string label = c.column.type + " " + c.column.value;
    EXPECT_EQ(Insert(image), "INSERT INTO \"ADMIN\".\"T1\" (\"C\") VALUES (" + std::string(c.values) + ");") << label;
    if (c.predicate)
      EXPECT_EQ(Delete(image), std::string("DELETE FROM \"ADMIN\".\"T1\" WHERE \"C\"") + c.predicate + ";")
          << label;
    else
      EXPECT_EQ(Delete(image), "-- NOT ENOUGH DATA TO GENERATE DELETE STATEMENT") << label;
  }
}

TEST_F(StatementBuilder, NamesAreDelimitedWithInnerQuotesDoubled) {
  Use(fgRedoCSV);
  const Image image = Row({Col("A\"B", "INTEGER", "1").Key(eUConstraint, "U1")});
  // Called directly rather than through Insert, whose schema and table names are fixed and contain
  // no quotes.
  EXPECT_EQ(U8(report.CreateInsertStatement(u"AD\"MIN", u"T 1", &image, record, false)),
            "INSERT INTO \"AD\"\"MIN\".\"T 1\" (\"A\"\"B\") VALUES (1);");
  EXPECT_EQ(U8(report.CreateSQLComment(u"REDO INSERT INTO", u"ADMIN", u"T\"1", record)),
            "-- REDO INSERT INTO \"ADMIN\".\"T\"\"1\" IN URID 0000000000A1 AT LSN 00000A3F21C0");
  // A line break in a name cannot end the comment line.
  EXPECT_EQ(U8(report.CreateSQLComment(u"UNDO UPDATE", u"ADMIN", u"T\n1", record)),
            "-- UNDO UPDATE \"ADMIN\".\"T 1\" IN URID 0000000000A1 AT LSN 00000A3F21C0");
}

TEST_F(StatementBuilder, PartialStatementStaysCommentedOutWhateverTheValues) {
  Use(fgRedoSQL);
  // The value closes its literal and the statement, then begins a new line with a DROP. If only
  // the builder's own line breaks got the comment mark, that line would run as SQL.
  const Image image = Row({Col("ID", "INTEGER", "1").Key(ePKConstraint, "P"),
                           Col("NAME", "VARCHAR", "x');\nDROP TABLE \"ADMIN\".\"T1\";\n--")});
  // In the update the hostile value is in the after image and so lands in SET; WHERE needs only
  // the key column ID.
  for (const std::string& text : {Insert(image, true), Update(Row({Col("ID", "INTEGER", "1").Key(ePKConstraint, "P"),
                                                                   Col("NAME", "VARCHAR", "y")}),
                                                              image, true)}) {
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    // The header line is checked by itself because it starts with "--" without the leading blank
    // that the following lines carry.
    EXPECT_EQ(line + "\n", kPartialLine);
    while (std::getline(lines, line)) EXPECT_EQ(line.rfind(" --", 0), 0u) << line;
  }
}

TEST_F(StatementBuilder, IdentifyingColumnsComeFromTheBestKey) {
  struct Case {
    const char* name;
    Image image;
    std::vector<uint16_t> columns;
  };
  // Expected columns are positions in the row, in ascending order whatever their order in the key:
  // the first case has C before A in PK but expects {0, 2}. In the second, U3 covers A, B and C
  // while U2 covers C and D, so the two columns of U2 win, and C counts for both keys.
  const Case cases[] = {
      {"primary key in column order",
       Row({Col("A", "INTEGER", "1").Key(ePKConstraint, "PK", 2), Col("B", "INTEGER", "2"),
            Col("C", "INTEGER", "3").Key(ePKConstraint, "PK", 1)}),
       {0, 2}},
      {"the smaller unique key",
       Row({Col("A", "INTEGER", "1").Key(eUConstraint, "U3"), Col("B", "INTEGER", "2").Key(eUConstraint, "U3"),
            Col("C", "INTEGER", "3").Key(eUConstraint, "U3").Key(eUConstraint, "U2"),
            Col("D", "INTEGER", "4").Key(eUConstraint, "U2")}),
       {2, 3}},
      {"equal unique keys: the first name",
       Row({Col("A", "INTEGER", "1").Key(eUConstraint, "UB"), Col("B", "INTEGER", "2").Key(eUConstraint, "UA")}),
       {1}},
      {"primary key after a unique key",
       Row({Col("A", "INTEGER", "1").Key(eUConstraint, "U1"), Col("B", "INTEGER", "2").Key(ePKConstraint, "PK")}),
       {1}},
      {"no key", Row({Col("A", "INTEGER", "1"), Col("B", "INTEGER", "2")}), {}},
      {"an index that is not unique identifies nothing",
       Row({Col("A", "INTEGER", "1").Key(static_cast<EUniqColType>(2), "IX"), Col("B", "INTEGER", "2")}), {}},
  };
  for (const Case& c : cases) {
    // The leftover 99 shows that the function clears the vector, also when it finds no key and
    // returns false.
    std::vector<uint16_t> columns{99};
    EXPECT_EQ(DetermineConstrCols(&c.image, columns), !c.columns.empty()) << c.name;
    EXPECT_EQ(columns, c.columns) << c.name;
  }
  Use(fgRedoCSV);
  // The same choice seen in a statement: A and B, which belong only to the larger key, are not
  // compared.
  EXPECT_EQ(Delete(cases[1].image), "DELETE FROM \"ADMIN\".\"T1\" WHERE \"C\" = 3 AND \"D\" = 4;");
  // Without a key every column but LOB and DATALINK columns is compared,
  // and a script says that the statement may meet identical rows; a CSV
  // field holds the statement alone, on its one line.
  const Image keyless = Row({Col("A", "INTEGER", "1"), Col("L", "CLOB", "x"), Col("B", "INTEGER", "").Null()});
  // L is a CLOB and drops out of WHERE, while the null B is compared with IS NULL, since "= NULL"
  // would match no row.
  for (FileGen mode : {fgRedoSQL, fgUndoSQL, fgRedoCSV, fgUndoCSV}) {
    Use(mode);
    const bool csv = mode == fgRedoCSV || mode == fgUndoCSV;
    const std::string where = csv ? " WHERE \"A\" = 1 AND \"B\" IS NULL;" : "\n       WHERE \"A\" = 1 AND\n             \"B\" IS NULL;";
    EXPECT_EQ(Delete(keyless), (csv ? "" : kNoKey) + std::string("DELETE FROM \"ADMIN\".\"T1\"") + where) << mode;
    const std::string update = Update(keyless, Row({Col("A", "INTEGER", "2"), Col("L", "CLOB", "x"), Col("B", "INTEGER", "").Null()}));
    // Both checks compare against csv, so they hold in two directions: CSV text has no line break
    // and no key warning, and script text must have both.
    EXPECT_EQ(update.find('\n') == std::string::npos, csv) << update;
    EXPECT_EQ(update.find("NO UNIQUE KEY") == std::string::npos, csv) << update;
  }
}

TEST_F(StatementBuilder, UpdateSetsOnlyTheChangedColumns) {
  Use(fgRedoCSV);
  // Four columns of which only ID is a key, so changes to the others show up in SET without
  // altering WHERE.
  const Image before = Row({Col("ID", "INTEGER", "1").Key(ePKConstraint, "P"), Col("A", "VARCHAR", "x"),
                            Col("D", "DATALINK", "http://h").Comment("c1"), Col("B", "INTEGER", "5")});
  Image after = before;
  after[1].setValue(u"y");
  EXPECT_EQ(Update(before, after), "UPDATE \"ADMIN\".\"T1\" SET \"A\" = 'y' WHERE \"ID\" = 1;");
  after = before;
  // The link itself is unchanged; a different comment alone makes the DATALINK column count as
  // changed, and the whole DLVALUE is written.
  after[2].setComment(u"c2");
  EXPECT_EQ(Update(before, after),
            "UPDATE \"ADMIN\".\"T1\" SET \"D\" = DLVALUE('http://h', 'URL', 'c2') WHERE \"ID\" = 1;");
  // A key change: SET holds the new key, WHERE finds the row by the old one.
  after = before;
  after[0].setValue(u"2");
  EXPECT_EQ(Update(before, after), "UPDATE \"ADMIN\".\"T1\" SET \"ID\" = 2 WHERE \"ID\" = 1;");
  EXPECT_EQ(Update(before, before), "-- NO COLUMN CHANGED: NOTHING TO UPDATE");
  // Images of different sizes: the smaller count of columns.
  after = before;
  // The changed column B is the one then removed, so only ID, A and D are compared and they are
  // equal. Without the cut to the smaller count, the lookup of B would run past the end of the
  // after image.
  after[3].setValue(u"6");
  after.pop_back();
  EXPECT_EQ(Update(before, after), "-- NO COLUMN CHANGED: NOTHING TO UPDATE");
  EXPECT_EQ(Update(before, Image{}), "-- NOT ENOUGH DATA TO GENERATE UPDATE STATEMENT");
  // The column did change, but a BLOB cannot be compared in WHERE. With nothing to identify the
  // row, no update is written rather than one that would hit the whole table.
  EXPECT_EQ(Update(Row({Col("L", "BLOB", "X'00'")}), Row({Col("L", "BLOB", "X'01'")})),
            "-- NOT ENOUGH DATA TO GENERATE UPDATE STATEMENT");
  EXPECT_EQ(Insert(Image{}), "-- NOT ENOUGH DATA TO GENERATE INSERT STATEMENT");
  EXPECT_EQ(Delete(Image{}), "-- NOT ENOUGH DATA TO GENERATE DELETE STATEMENT");
}

TEST_F(StatementBuilder, LongValuesGoToParameterFiles) {
  // Small limit so that short test values exceed it. The thresholds differ by type: L + 3
  // characters of literal for a binary VARCHAR, L bytes for LONG values, L / 2 bytes for a BLOB,
  // whose hexadecimal form takes two characters a byte.
  const int L = 40;
  Use(fgRedoSQL, L);
  report.OpenStores(m_dir.path());
  // A binary VARCHAR whose text is longer than L + 3 characters.
  std::string hex;
  // Makes 22 bytes, C3 and 25 in turn. Their 44 digits plus X and two quotes make 47 characters,
  // above the 43 that would still stay a literal.
  for (int i = 0; i < 22; ++i) hex += i % 2 ? "25" : "C3";
  const Image binary = Row({Col("B", "VARCHAR", "X'" + hex + "'").Binary()});
  EXPECT_EQ(Insert(binary), "-- BEGIN PARAMETERS\n-- BFILE " + ParamPath(0) +
                                "\n-- END PARAMETERS\n"
                                "INSERT INTO \"ADMIN\".\"T1\"\n            (\"B\")\n     VALUES (?);");
  std::string bytes;
  // The parameter file holds raw bytes, so the expected content is the decoded hexadecimal text,
  // not the literal.
  HexToString(hex, bytes);
  EXPECT_EQ(Param(0), bytes);

  // LONG VARCHAR values over L bytes: "?" alone in VALUES and SET, LIKE with
  // its escape in WHERE, whose file then matches only its own value.
  const std::string longText = "100% of_the " + std::string(40, 'x') + " caf\xC3\xA9\\";
  // The escaped form has a backslash before %, _ and the final backslash. It is expected only in
  // files read by a LIKE; files for VALUES and SET hold longText as it is.
  const std::string escaped = "100\\% of\\_the " + std::string(40, 'x') + " caf\xC3\xA9\\\\";
  // The image carries only the shortened display text. The text of 59 bytes that exceeds L is
  // found in the store through the record.
  const Image row = Row({Col("L", "LONG VARCHAR", "shown cut...")});
  // The flag tells the images apart: true is the new one, read by the INSERT below, and false the
  // old one, read by the DELETE. The "old" suffix on the second value reveals a mix-up.
  report.Put(report.LongStore(), record, true, 0, longText);
  report.Put(report.LongStore(), record, false, 0, longText + "old");
  EXPECT_EQ(Insert(row), "-- BEGIN PARAMETERS\n-- UFILE " + ParamPath(0) +
                             "\n-- END PARAMETERS\n"
                             "INSERT INTO \"ADMIN\".\"T1\"\n            (\"L\")\n     VALUES (?);");
  EXPECT_EQ(Param(0), longText);
  EXPECT_EQ(Delete(row), "-- BEGIN PARAMETERS\n-- UFILE " + ParamPath(0) + "\n-- END PARAMETERS\n" + kNoKey +
                             "DELETE FROM \"ADMIN\".\"T1\"\n       WHERE \"L\" LIKE ? ESCAPE '\\';");
  // The same path as for the INSERT, now with the DELETE's value: the file was replaced, not
  // appended to.
  EXPECT_EQ(Param(0), escaped + "old");
  // UPDATE: SET parameters first, then those of WHERE.
  const Image newRow = Row({Col("L", "LONG VARCHAR", "other...")});
  EXPECT_EQ(Update(row, newRow), "-- BEGIN PARAMETERS\n-- UFILE " + ParamPath(0) + "\n-- UFILE " + ParamPath(1) +
                                     "\n-- END PARAMETERS\n" + kNoKey +
                                     "UPDATE \"ADMIN\".\"T1\"\n         SET \"L\" = ?\n"
                                     "       WHERE \"L\" LIKE ? ESCAPE '\\';");
  EXPECT_EQ(Param(0), longText);
  EXPECT_EQ(Param(1), escaped + "old");

  // A BLOB over L / 2 bytes: its bytes unchanged.
  const std::string blob = std::string("\x00\x01\xFF\x25\x5F", 5) + std::string(30, '\x7F');
  // 35 bytes, over the 20 allowed. The bytes 25 and 5F among them would be % and _ in text and
  // must arrive without an escape, and the zero byte must not end the value.
  report.Put(report.LobStore(), record, true, 0, blob);
  EXPECT_EQ(Insert(Row({Col("P", "BLOB", "X'00'...")})),
            "-- BEGIN PARAMETERS\n-- BFILE " + ParamPath(0) +
                "\n-- END PARAMETERS\n"
                "INSERT INTO \"ADMIN\".\"T1\"\n            (\"P\")\n     VALUES (?);");
  EXPECT_EQ(Param(0), blob);
}

TEST_F(StatementBuilder, ValuesShownCutAreWrittenWholeFromTheStore) {
  Use(fgRedoCSV);
  report.SetLongOutSize("4");
  report.OpenStores(m_dir.path());
  // Stored values longer than the display cut, short enough for literals.
  report.Put(report.LobStore(), record, true, 0, "it's whole");
  // The number before the value counts the columns held in that store, not the columns of the row:
  // C and B are 0 and 1 among the LOBs, and L, third in the row, is 0 among the LONG values.
  report.Put(report.LobStore(), record, true, 1, std::string("\x0A\xFF\x00\x01\x02", 5));
  report.Put(report.LongStore(), record, true, 0, "long 100%");
  const Image row = Row({Col("C", "CLOB", "it's..."), Col("B", "BLOB", "X'0AFF'..."),
                         Col("L", "LONG VARCHAR", "long...")});
  EXPECT_EQ(Insert(row), "INSERT INTO \"ADMIN\".\"T1\" (\"C\", \"B\", \"L\") VALUES ('it''s whole', "
                         "BLOB( X'0AFF000102'), 'long 100%');");
  // The undo of that insert finds the row by the whole LONG value.
  report.SetSQLGen(fgUndoCSV);
  // An undo DELETE removes the inserted row, so it looks up the value stored with the flag true,
  // where the redo DELETE of the previous test read the one stored with false. The two LOB columns
  // are left out, and the % in the value is escaped for LIKE.
  EXPECT_EQ(Delete(row), "DELETE FROM \"ADMIN\".\"T1\" WHERE \"L\" LIKE 'long 100\\%' ESCAPE '\\';");
}

TEST_F(StatementBuilder, UpdateSeesAChangeBeyondTheDisplayCut) {
  Use(fgRedoSQL);
  report.SetLongOutSize("4");
  report.OpenStores(m_dir.path());
  // Both values show as "abcd..." but differ after the cut.
  report.Put(report.LongStore(), record, false, 0, "abcdefgh");
  report.Put(report.LongStore(), record, true, 0, "abcdXYZ");
  const Image before = Row({Col("ID", "INTEGER", "1").Key(ePKConstraint, "P"), Col("L", "LONG VARCHAR", "abcd...")});
  // The same image is passed twice, so the displayed values cannot differ; the change is found
  // only by comparing the stored abcdefgh with abcdXYZ.
  EXPECT_EQ(Update(before, before),
            "UPDATE \"ADMIN\".\"T1\"\n         SET \"L\" = 'abcdXYZ'\n       WHERE \"ID\" = 1;");
  // Equal stored values: nothing to set.
  record = Operation(kUrid, kLsn + 1);
  // Stored under the next LSN, so the differing values above, which belong to the earlier record,
  // are not found.
  report.Put(report.LongStore(), record, false, 0, "abcdefgh");
  report.Put(report.LongStore(), record, true, 0, "abcdefgh");
  EXPECT_EQ(Update(before, before), "-- NO COLUMN CHANGED: NOTHING TO UPDATE");
}

TEST_F(StatementBuilder, CsvLiteralsOverTheLimitAreCutWithAWarning) {
  const int L = 20;
  Use(fgRedoCSV, L);
  WarningCatcher warnings;
  // The literal has 43 characters. Cutting to 19 leaves X' and 17 digits; the odd digit is
  // dropped, so 16 digits, or L - 4, remain before the closing quote.
  const std::string hex(40, 'A');
  // In SET and WHERE a binary VARCHAR is cut to L - 1 characters and "'".
  const Image row =
      Row({Col("ID", "INTEGER", "1").Key(ePKConstraint, "P"), Col("B", "VARCHAR", "X'" + hex + "'").Binary()});
  Image before = row;
  // A short, different value, so that B has to appear in SET with the long one.
  before[1].setValue(u"X'00'");
  // The statement would write other data than the log holds: it stays a
  // comment naming the record, its cut value whole bytes (L - 3 is odd).
  EXPECT_EQ(Update(before, row),
            "-- STATEMENT LEFT OUT, A VALUE OF THE LOG RECORD AT LSN 00000A3F21C0 WAS CUT: "
            "UPDATE \"ADMIN\".\"T1\" SET \"B\" = X'" + hex.substr(0, L - 4) + "' WHERE \"ID\" = 1;");
  EXPECT_TRUE(report.StatementLeftOut());
  // ASSERT rather than EXPECT, because the checks below index the first warning.
  ASSERT_EQ(warnings.keys, std::vector<std::string>{"QEV0001W"});
  EXPECT_EQ(warnings.levels, std::vector<int>{1});
  EXPECT_NE(warnings.texts[0].find("00000A3F21C0"), std::string::npos) << warnings.texts[0];
  EXPECT_NE(warnings.texts[0].find("B"), std::string::npos);
  // A CLOB literal: cut to L - 1, never inside a doubled quote.
  UnicodeString literal = U("'abcdefghijklmnopq''rstuvw'");
  // Changes the literal in place and takes only the type from the column, whose own value is empty
  // here. The first 19 characters are the opening quote, a to q, and the first half of the doubled
  // quote; that half is dropped, since together with the closing quote it would read as an escaped
  // quote and leave the literal open.
  report.GetTruncateFieldValue(record, Row({Col("C", "CLOB", "")})[0], literal);
  EXPECT_EQ(U8(literal), "'abcdefghijklmnopq'");
  literal = U("BLOB( X'000102030405060708090A0B0C')");
  report.GetTruncateFieldValue(record, Row({Col("C", "BLOB", "")})[0], literal);
  // The limit covers the closing part as well: 8 characters of BLOB( X', 10 digits and the 2
  // closing characters make exactly 20.
  EXPECT_EQ(U8(literal), "BLOB( X'0001020304')");
  // Cut hexadecimal text keeps whole bytes, whatever the limit.
  const struct {
    const char* type;
    bool binary;
    int limit;
    const char* in;
    const char* out;
  } hexCuts[] = {
      {"VARCHAR", true, 12, "X'000102030405060708'", "X'00010203'"},
      {"VARCHAR", true, 13, "X'000102030405060708'", "X'0001020304'"},
      {"BLOB", false, 19, "BLOB( X'000102030405060708090A0B0C')", "BLOB( X'00010203')"},
      {"BLOB", false, 22, "BLOB( X'000102030405060708090A0B0C')", "BLOB( X'000102030405')"},
      {"LONG VARCHAR", true, 12, "X'000102030405060708'", "X'00010203'"},
  };
  // Limits come in pairs so that the room for digits is odd once and even once. For BLOB at 19, 9
  // digits would fit and 8 are kept; at 22, 12 fit and all stay. For VARCHAR, 12 leaves 8 digits
  // and 13 leaves 10.
  for (const auto& c : hexCuts) {
    Use(fgRedoCSV, c.limit);
    SDB2LogRecordDataField column = Row({Col("C", c.type, "")})[0];
    if (c.binary) column = Row({Col("C", c.type, "").Binary()})[0];
    literal = U(c.in);
    report.GetTruncateFieldValue(record, column, literal);
    EXPECT_EQ(U8(literal), c.out) << c.type << " " << c.limit;
  }
  // The loop left the report with the last limit of the table, so the original one is set again.
  Use(fgRedoCSV, L);
  // An update whose values fit is a statement again.
  EXPECT_EQ(Update(before, Row({Col("ID", "INTEGER", "1").Key(ePKConstraint, "P"), Col("B", "VARCHAR", "X'01'").Binary()})),
            "UPDATE \"ADMIN\".\"T1\" SET \"B\" = X'01' WHERE \"ID\" = 1;");
  // The flag describes the statement built last: it was set by the cut update above and is cleared
  // by this one.
  EXPECT_FALSE(report.StatementLeftOut());
  // Other types and short literals stay whole and warn of nothing.
  warnings.keys.clear();
  // At 28 characters this is over L, but an INTEGER column is not subject to the cut, so no
  // warning may come from it.
  literal = U("'abcdefghijklmnopqrstuvwxyz'");
  report.GetTruncateFieldValue(record, Row({Col("C", "INTEGER", "")})[0], literal);
  literal = U("'short'");
  report.GetTruncateFieldValue(record, Row({Col("C", "CLOB", "")})[0], literal);
  EXPECT_EQ(U8(literal), "'short'");
  EXPECT_TRUE(warnings.keys.empty());
  // The SQL layout takes a parameter file instead of cutting.
  Use(fgRedoSQL, L);
  // The same images that gave a left-out statement in the CSV layout now give a working one, with
  // the value moved to a file and no warning.
  EXPECT_NE(Update(before, row).find("SET \"B\" = ?"), std::string::npos);
  EXPECT_TRUE(warnings.keys.empty());
}

}  // namespace
