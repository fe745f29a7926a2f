// A scripted workload's redo script applied to the state before it gives
// the state after it, and its undo script applied to the state after it
// gives the state before it. The scripts run on SQLite through a small
// translator (graphic literals, COMMIT lines, parameter files); every
// statement must change exactly one row.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>

#include "DetReportFixture.h"
#include "TestUtil.h"

namespace {

using namespace detreport;
using qevtest::ReadFile;
using qevtest::TempDir;

// --- The workload model ---

struct ColumnDef {
  // By default a column belongs to no key. The kt argument has an effect only together with a
  // non-empty k, because ImageOf skips the key call when the name is empty.
  ColumnDef(std::string n, std::string t, bool b = false, EUniqColType kt = ePKConstraint, std::string k = "")
      : name(std::move(n)), type(std::move(t)), binary(b), keyType(kt), key(std::move(k)) {}
  std::string name;
  std::string type;
  // The value of a binary column is written as a hex literal such as X'00FF'. The database gives
  // such a column the BLOB type, and Load turns the digits into bytes.
  bool binary;
  EUniqColType keyType;
  std::string key;  // constraint name; empty: none
};

// Column order matters: a Values row has no names of its own and is matched to these columns by
// index in ImageOf, Generate and Load.
struct TableDef {
  std::string name;
  std::vector<ColumnDef> columns;
};

using Value = std::optional<std::string>;  // the value's text; none: NULL
using Values = std::vector<Value>;
using State = std::map<std::string, std::vector<Values>>;

// Both rows are complete, not just the changed columns, since Apply looks up the old row by
// comparing all of its values.
struct WorkOp {
  std::string table;
  std::string action;
  Values before;  // empty for an insert
  Values after;   // empty for a delete
};

const std::vector<TableDef>& Tables() {
  static const std::vector<TableDef> tables = {
      {"PEOPLE",
       {{"ID", "INTEGER", false, ePKConstraint, "PK_PEOPLE"},
        {"NAME", "VARCHAR"},
        {"BORN", "DATE"},
        {"SALARY", "DECIMAL"},
        {"PHOTO", "VARCHAR", true},
        {"NOTE", "LONG VARCHAR"}}},
      // No key: every column is compared, the LONG one with LIKE.
      {"TAGS", {{"TAG", "VARCHAR"}, {"WEIGHT", "SMALLINT"}, {"BITS", "CHAR", true}, {"MEMO", "LONG VARCHAR"}}},
      {"ACCOUNTS",
       {{"CODE", "CHAR", false, eUConstraint, "U_CODE"},
        {"OWNER", "VARGRAPHIC"},
        {"OPENED", "TIMESTAMP"},
        {"BALANCE", "DOUBLE"},
        {"SEQ", "BIGINT"}}},
      {"ODD\"NAME", {{"K", "INTEGER", false, ePKConstraint, "PK_ODD"}, {"we\"ird", "VARCHAR"}}},
  };
  // The vector is static, so the references that Table hands out stay valid for the whole run.
  return tables;
}

const TableDef& Table(const std::string& name) {
  for (const TableDef& t : Tables())
    if (t.name == name) return t;
  // A misspelled table name in the workload ends the test here instead of quietly adding a new
  // table to the state.
  throw std::runtime_error("no table " + name);
}

// Read as a LIKE pattern, the '%' of kLongA also matches the last "0" of "1000" in kLongB. Both
// texts have 35 characters, which is over the small literal limit of 24 used below.
const std::string kLongA = "memo 100% sure, written long enough";
const std::string kLongB = "memo 1000 sure, written long enough";
// The value begins with a zero byte, so code that binds it has to pass an explicit length.
const std::string kPhoto = "X'00FF2541C3A95C5F000102030405060708'";

// Each old row named by the workload has to be here or come from an earlier operation, spelled
// exactly the same, or Apply throws.
State Before() {
  return {
      {"PEOPLE",
       {{"1", "Ann", "1960-01-02", "10.00", "X'00FF'", std::nullopt},
        {"2", "Bob", "1970-03-04", "2000.25", std::nullopt, "short note"},
        {"5", "Eve", "1980-12-31", "0.00", kPhoto, kLongA}}},
      {"TAGS",
       {{"t", "1", "X'0102'", kLongA}, {"t", "1", "X'0102'", kLongB}, {"u_v", "2", std::nullopt, "x_y"}}},
      {"ACCOUNTS", {{"A1", "Grüße", "2004-01-31-10.20.30.000000", "1.25000000000000E+02", "9000000000"}}},
      {"ODD\"NAME", {{"1", "it's"}}},
  };
}

// The order is part of the data: later operations name rows that earlier ones left behind, such as
// the row with ID 9 that is inserted, updated and then deleted.
std::vector<WorkOp> Workload() {
  return {
      {"PEOPLE", "INSERT", {},
       {"3", "Zoë O'Hara", "1970-05-04", "1000.50", kPhoto, "long 50%_off and then some more"}},
      {"PEOPLE", "UPDATE", {"1", "Ann", "1960-01-02", "10.00", "X'00FF'", std::nullopt},
       {"1", "Anne; \"quoted\"\nline two", "1960-01-02", "10.00", "X'00FF'", "long 50%_off, set from NULL"}},
      // A key change.
      {"PEOPLE", "UPDATE", {"2", "Bob", "1970-03-04", "2000.25", std::nullopt, "short note"},
       {"20", "Bob", "1970-03-04", "2000.25", std::nullopt, std::nullopt}},
      {"PEOPLE", "DELETE", {"5", "Eve", "1980-12-31", "0.00", kPhoto, kLongA}, {}},
      // A row inserted, changed and deleted within the workload.
      {"PEOPLE", "INSERT", {}, {"9", "Tmp", std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {"PEOPLE", "UPDATE", {"9", "Tmp", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
       {"9", "Tmp2", "2000-02-29", "1.50", "X'AB'", "x"}},
      {"PEOPLE", "DELETE", {"9", "Tmp2", "2000-02-29", "1.50", "X'AB'", "x"}, {}},
      // Rows that differ only in a LONG value holding '%': only its own row
      // may match.
      {"TAGS", "DELETE", {"t", "1", "X'0102'", kLongA}, {}},
      {"TAGS", "UPDATE", {"u_v", "2", std::nullopt, "x_y"}, {"u_v", "3", "X'FFFF'", "x_y"}},
      {"TAGS", "INSERT", {}, {"new", std::nullopt, std::nullopt, std::nullopt}},
      {"ACCOUNTS", "UPDATE", {"A1", "Grüße", "2004-01-31-10.20.30.000000", "1.25000000000000E+02", "9000000000"},
       {"B1", "Grüße", "2004-01-31-10.20.30.000000", "-3.00000000000000E-01", "9000000000"}},
      {"ACCOUNTS", "INSERT", {}, {"C1", "Ŝtraße", std::nullopt, std::nullopt, std::nullopt}},
      {"ODD\"NAME", "UPDATE", {"1", "it's"}, {"1", "it''s \"odd\""}},
      {"ODD\"NAME", "INSERT", {}, {"2", std::nullopt}},
  };
}

// The state is taken by value, so the caller keeps its own copy unchanged. An update is an erase
// followed by an append, which moves the row to the end; that does no harm because Rows sorts its
// result.
State Apply(State state, const std::vector<WorkOp>& ops) {
  for (const WorkOp& op : ops) {
    std::vector<Values>& rows = state[op.table];
    if (op.action != "INSERT") {
      // Two empty optionals compare equal, so a NULL finds a NULL here, unlike in SQL. Of several
      // identical rows only the first is taken, which is the one-row effect asked of the scripts.
      auto it = std::find(rows.begin(), rows.end(), op.before);
      if (it == rows.end()) throw std::runtime_error("workload names a missing row of " + op.table);
      rows.erase(it);
    }
    if (op.action != "DELETE") rows.push_back(op.after);
  }
  return state;
}

Image ImageOf(const TableDef& table, const Values& values) {
  Image image;
  for (size_t i = 0; i < table.columns.size(); ++i) {
    const ColumnDef& c = table.columns[i];
    // The empty text is a placeholder for NULL; the Null call on the next line is what tells it
    // from a real empty string.
    Col col(c.name, c.type, values[i].value_or(""));
    if (!values[i]) col.Null();
    if (c.binary) col.Binary();
    if (!c.key.empty()) col.Key(c.keyType, c.key);
    image.push_back(col);
  }
  return image;
}

// The script of the workload in the mode, written into its own directory.
std::string Generate(const std::string& dir, FileGen mode, int maxLiteral) {
  TestReport report;
  // The script and the stores share this directory, so the tests give each call a new one.
  report.Prepare(mode, dir + "/script", maxLiteral);
  report.OpenStores(dir);
  uint64_t k = 0;
  for (const WorkOp& op : Workload()) {
    // Counting before use starts k at 1, so the first operation gets 0x101 and 0x1010, and no two
    // operations share these numbers. The commit and its operation carry the same 0x100 + k.
    ++k;
    const TableDef& table = Table(op.table);
    const DB2LogRecord commit = Commit(0x100 + k, 1078135200 + static_cast<uint32_t>(k));
    const DB2LogRecord record = Operation(0x100 + k, 0x1000 + 0x10 * k);
    // The LONG values as the row reconstruction leaves them in the store.
    unsigned short number = 0;
    // The counter numbers the LONG VARCHAR columns of the table, not the stored values. It also
    // advances when a value is NULL, so a column has the same number in both images and in every
    // row.
    for (size_t i = 0; i < table.columns.size(); ++i) {
      if (table.columns[i].type != "LONG VARCHAR") continue;
      if (!op.before.empty() && op.before[i]) report.Put(report.LongStore(), record, false, number, *op.before[i]);
      if (!op.after.empty() && op.after[i]) report.Put(report.LongStore(), record, true, number, *op.after[i]);
      ++number;
    }
    // The images are named locals because the call below takes their addresses. For an insert or a
    // delete the missing side is passed as a null pointer, and the empty image stays unused.
    const Image before = op.before.empty() ? Image{} : ImageOf(table, op.before);
    const Image after = op.after.empty() ? Image{} : ImageOf(table, op.after);
    report.GenerateUndoRedo(&commit, &record, u"APP", U(op.table.c_str()), U(op.action.c_str()), u"NG", u"TS",
                            u"U", op.before.empty() ? nullptr : &before, op.after.empty() ? nullptr : &after, u"C");
  }
  // The script file is read back only after every operation has been handed over and this call has
  // written the result.
  report.PrintUndoRedo();
  return ReadFile(dir + "/script");
}

// --- SQLite ---

std::string Delimited(const std::string& name) {
  // An embedded quote is doubled, so ODD"NAME becomes "ODD""NAME".
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// One statement of a script and the parameter files its markers stand for.
struct Statement {
  std::string sql;
  // The order is that of the lines in the script, and Run binds the first entry to the first
  // marker.
  std::vector<std::pair<bool, std::string>> params;  // binary, path
};

// The cast is needed because isalnum is undefined for negative values, which the bytes of UTF-8
// text can have where char is signed.
bool IsIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Splits a script into statements and translates what SQLite reads
// otherwise: G'...' literals lose their G; comment lines are dropped, but
// the parameter lines in front of a statement are kept for it.
std::vector<Statement> Translate(const std::string& script) {
  std::vector<Statement> out;
  Statement current;
  // The loop has no increment because each branch moves i past what it consumed.
  for (size_t i = 0; i < script.size();) {
    const char c = script[i];
    // Dashes inside a literal do not get here, since the quote branch consumes a literal as a
    // whole.
    if (c == '-' && i + 1 < script.size() && script[i + 1] == '-') {
      // Without a final newline find returns npos, and min turns that into the end of the script.
      const size_t end = std::min(script.find('\n', i), script.size());
      const std::string line = script.substr(i, end - i);
      // Both prefixes are nine characters long, so the path starts at index 9, and the letter at
      // index 3 tells binary (B) from text (U).
      for (const char* kind : {"-- BFILE ", "-- UFILE "})
        if (line.rfind(kind, 0) == 0) current.params.emplace_back(kind[3] == 'B', line.substr(9));
      i = end;
    } else if (c == '\'' || c == '"') {
      // A doubled delimiter is skipped as a pair. In 'it''s' the scan passes the two quotes in the
      // middle and stops at the last one, so a semicolon, a newline or a G inside a literal is
      // copied untouched.
      size_t j = i + 1;
      while (j < script.size() && !(script[j] == c && (j + 1 >= script.size() || script[j + 1] != c)))
        j += script[j] == c ? 2 : 1;
      current.sql += script.substr(i, j + 1 - i);
      i = j + 1;
    } else if (c == 'G' && i + 1 < script.size() && script[i + 1] == '\'' &&
               (i == 0 || !IsIdentifierChar(script[i - 1]))) {
      // Only the G is dropped; the next round starts at the quote and copies the literal. The
      // check of the preceding character keeps an identifier that ends in G intact.
      ++i;
    } else if (c == ';') {
      // The statement takes along the parameter lines met since the previous semicolon, and the
      // new one starts with none.
      out.push_back(current);
      current = Statement();
      ++i;
    } else {
      current.sql += c;
      ++i;
    }
  }
  // The newline after the last semicolon is no statement, but a last statement without its
  // semicolon is kept.
  if (current.sql.find_first_not_of(" \n") != std::string::npos) out.push_back(current);
  return out;
}

// Each object is a separate in-memory database holding all tables, still empty. The tables declare
// no keys, so how many rows a statement touches depends on its WHERE clause alone.
class Database {
 public:
  Database() {
    // A constructor cannot use the ASSERT macros, which return from the function, so a failure is
    // recorded and the code goes on.
    EXPECT_EQ(sqlite3_open(":memory:", &m_db), SQLITE_OK);
    // SQLite takes the name before the dot as that of an attached database, so this makes
    // "APP"."TAGS" resolve.
    Exec("ATTACH ':memory:' AS \"APP\"");
    // By default LIKE ignores the case of ASCII letters in SQLite, which would let a pattern match
    // more rows than intended.
    Exec("PRAGMA case_sensitive_like = ON");
    for (const TableDef& t : Tables()) {
      std::string sql = "CREATE TABLE \"APP\"." + Delimited(t.name) + " (";
      for (size_t i = 0; i < t.columns.size(); ++i) {
        const ColumnDef& c = t.columns[i];
        // NUMERIC affinity turns number texts into numbers, so 1.25000000000000E+02 is stored as
        // 125 whether it came from Load or from a script literal.
        const bool number = c.type == "INTEGER" || c.type == "SMALLINT" || c.type == "BIGINT" ||
                            c.type == "DECIMAL" || c.type == "DOUBLE";
        sql += (i ? ", " : "") + Delimited(c.name) + (c.binary ? " BLOB" : number ? " NUMERIC" : " TEXT");
      }
      Exec(sql + ")");
    }
  }
  ~Database() { sqlite3_close(m_db); }

  void Exec(const std::string& sql) {
    char* error = nullptr;
    // The message is built only when the check fails, so the null error pointer of a successful
    // call is not streamed.
    EXPECT_EQ(sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << sql << ": " << error;
    sqlite3_free(error);
  }

  // Values are bound, not written as literals, so the starting state does not depend on the
  // quoting under test.
  void Load(const State& state) {
    for (const auto& [name, rows] : state) {
      const TableDef& t = Table(name);
      for (const Values& row : rows) {
        std::string sql = "INSERT INTO \"APP\"." + Delimited(name) + " VALUES (";
        for (size_t i = 0; i < row.size(); ++i) sql += i ? ", ?" : "?";
        sqlite3_stmt* s = Prepare(sql + ")");
        for (size_t i = 0; i < row.size(); ++i) {
          const int at = static_cast<int>(i) + 1;
          if (!row[i]) {
            sqlite3_bind_null(s, at);
          } else if (t.columns[i].binary) {
            std::string bytes;
            // This cuts off X' and the closing quote: X'00FF' has 7 characters, and the 4 from
            // index 2 on are the digits.
            HexToString(row[i]->substr(2, row[i]->size() - 3), bytes);
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because the local
            // string is gone before the step.
            sqlite3_bind_blob(s, at, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
          } else {
            sqlite3_bind_text(s, at, row[i]->c_str(), -1, SQLITE_TRANSIENT);
          }
        }
        EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
        sqlite3_finalize(s);
      }
    }
  }

  // Runs the statements; each one that changes data must change exactly one
  // row.
  void Run(const std::vector<Statement>& statements) {
    // A transaction is kept open throughout: a COMMIT of the script closes one and opens the next,
    // and the last line closes the one left over. Without this a COMMIT would fail for lack of a
    // transaction.
    Exec("BEGIN");
    for (const Statement& st : statements) {
      // Newlines left by the previous statement and by comment lines are removed, or the exact
      // comparison with COMMIT would miss.
      const std::string sql = st.sql.substr(st.sql.find_first_not_of(" \n"));
      if (sql == "COMMIT") {
        Exec("COMMIT");
        Exec("BEGIN");
        continue;
      }
      sqlite3_stmt* s = Prepare(sql);
      if (s == nullptr) continue;
      // Files are bound purely by position, so a count that differs ends the run at once.
      ASSERT_EQ(sqlite3_bind_parameter_count(s), static_cast<int>(st.params.size())) << sql;
      for (size_t k = 0; k < st.params.size(); ++k) {
        const std::string data = ReadFile(st.params[k].second);
        // SQLite never treats a TEXT value as equal to a BLOB, so the kind of file decides the
        // kind of binding.
        if (st.params[k].first)
          sqlite3_bind_blob(s, static_cast<int>(k) + 1, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
        else
          sqlite3_bind_text(s, static_cast<int>(k) + 1, data.c_str(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
      }
      EXPECT_EQ(sqlite3_step(s), SQLITE_DONE) << sql << ": " << sqlite3_errmsg(m_db);
      // A statement whose WHERE finds nothing also ends with SQLITE_DONE; only the change count
      // shows zero or several rows.
      EXPECT_EQ(sqlite3_changes(m_db), 1) << sql;
      sqlite3_finalize(s);
    }
    Exec("COMMIT");
  }

  int Count(const std::string& sql) {
    sqlite3_stmt* s = Prepare(sql);
    // No count can be -1, so a query that fails cannot pass for a result.
    const int n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
    sqlite3_finalize(s);
    return n;
  }

  // Every row of every table, in a canonical text form.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (const TableDef& t : Tables()) {
      std::string columns;
      // quote() writes NULL as a word and text in quotes, which keeps the two apart. Without it
      // one NULL would make the whole concatenation NULL.
      for (const ColumnDef& c : t.columns)
        columns += (columns.empty() ? "quote(" : " || '|' || quote(") + Delimited(c.name) + ")";
      sqlite3_stmt* s = Prepare("SELECT " + columns + " FROM \"APP\"." + Delimited(t.name));
      while (sqlite3_step(s) == SQLITE_ROW)
        rows.push_back(t.name + ": " + reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
      sqlite3_finalize(s);
    }
    // Scripts append rows in another order than Load does, so sorting leaves only the contents to
    // compare.
    std::sort(rows.begin(), rows.end());
    return rows;
  }

 private:
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(m_db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(m_db);
    return s;
  }

  sqlite3* m_db = nullptr;
};

// The expected state also passes through SQLite, so both sides of a comparison have had the same
// conversions, such as 10.00 becoming 10.
std::vector<std::string> RowsOf(const State& state) {
  Database db;
  db.Load(state);
  return db.Rows();
}

std::vector<std::string> RowsAfterScript(const State& state, const std::string& script) {
  Database db;
  db.Load(state);
  db.Run(Translate(script));
  return db.Rows();
}

// The SQL column of every data row of a CSV file.
std::string SqlOfCsv(const std::string& csv) {
  std::string script;
  std::vector<std::string> fields(1);
  bool quoted = false;
  bool header = true;
  for (size_t i = 0; i < csv.size(); ++i) {
    const char c = csv[i];
    if (quoted) {
      if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c == '\n') {
      EXPECT_EQ(fields.size(), 14u);
      // The added semicolon lets Translate split the statements. Newlines inside quoted fields
      // were taken by the branch above and do not end a row.
      if (!header) script += fields.back() + ";\n";
      header = false;
      fields.assign(1, std::string());
    } else {
      fields.back() += c;
    }
  }
  return script;
}

TEST(RedoUndoRoundTrip, RedoGivesTheStateAfterAndUndoTheStateBefore) {
  TempDir dir;
  const State before = Before();
  const State after = Apply(before, Workload());
  // If the workload changed nothing, empty scripts would pass the comparisons below.
  ASSERT_NE(RowsOf(before), RowsOf(after));
  // A small literal limit sends LONG and binary values to parameter files.
  for (int maxLiteral : {DB2DetLogReport::c_nDefaultMaxLiteralLength, 24}) {
    // Each limit has its own directory tree, and mkdir makes one level at a time, so the parent
    // comes first.
    const std::string sub = dir / std::to_string(maxLiteral);
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((sub + "/redo").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((sub + "/undo").c_str(), 0700), 0);
    const std::string redo = Generate(sub + "/redo", fgRedoSQL, maxLiteral);
    const std::string undo = Generate(sub + "/undo", fgUndoSQL, maxLiteral);
    // These checks show that the small limit really led to parameter files and to an escaped
    // pattern passed through a marker, while the short graphic literal stayed in the text.
    if (maxLiteral == 24) {
      EXPECT_NE(redo.find("-- UFILE "), std::string::npos);
      EXPECT_NE(redo.find("-- BFILE "), std::string::npos);
      EXPECT_NE(redo.find("LIKE ? ESCAPE"), std::string::npos);
      EXPECT_NE(redo.find("G'Ŝtraße'"), std::string::npos);
    }
    EXPECT_EQ(RowsAfterScript(before, redo), RowsOf(after)) << redo;
    EXPECT_EQ(RowsAfterScript(after, undo), RowsOf(before)) << undo;
  }
}

TEST(RedoUndoRoundTrip, CsvStatementsDoTheSame) {
  TempDir dir;
  const State before = Before();
  const State after = Apply(before, Workload());
  ASSERT_EQ(mkdir((dir / "redo").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir / "undo").c_str(), 0700), 0);
  // The SQL column goes through the same translation and the same one-row check as the plain
  // scripts.
  const std::string redo = SqlOfCsv(Generate(dir / "redo", fgRedoCSV, DB2DetLogReport::c_nDefaultMaxLiteralLength));
  const std::string undo = SqlOfCsv(Generate(dir / "undo", fgUndoCSV, DB2DetLogReport::c_nDefaultMaxLiteralLength));
  EXPECT_EQ(RowsAfterScript(before, redo), RowsOf(after)) << redo;
  EXPECT_EQ(RowsAfterScript(after, undo), RowsOf(before)) << undo;
}

TEST(RedoUndoRoundTrip, UnescapedLikeWouldHaveMatchedBothRows) {
  // The workload depends on the escape: with '%' read as a wildcard the
  // TAGS delete would meet two rows.
  Database db;
  db.Load(Before());
  const std::string count = "SELECT count(*) FROM \"APP\".\"TAGS\" WHERE \"MEMO\" LIKE ";
  // Both long texts match because '%' stands for nothing in the first and for the extra "0" in the
  // second.
  EXPECT_EQ(db.Count(count + "'" + kLongA + "'"), 2);
  // With the escape, \% stands for the percent sign itself, so only the first text is left.
  EXPECT_EQ(db.Count(count + "'memo 100\\% sure, written long enough' ESCAPE '\\'"), 1);
}

}  // namespace
