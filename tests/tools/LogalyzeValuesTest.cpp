// logalyze end to end on small workloads of their own, for the values,
// names and DDL a DBA meets in corners: empty VARCHAR and VARGRAPHIC values,
// REAL and DOUBLE values that no short decimal text holds, LONG and LOB
// values of transactions that run from the last archived file into the
// active log, and DDL of transactions that interleave with others. The
// redo script is replayed into SQLite from an empty database and the undo
// script back from what it left: every statement must change exactly one
// row and the undo must leave the tables empty again.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "LogalyzeFixture.h"
#include "reports/DB2LRStorage.h"

namespace {

using qevtest::DetailValues;
using qevtest::ProgramRun;
using testkit::CatalogColumn;
using testkit::Cell;
using testkit::CellRow;
using testkit::UpdateLogging;
using testkit::WorkloadTableSpec;
using testkit::WorkloadWriter;

constexpr uint32_t kStart = 1078905600;  // 2004-03-10 08:00:00 UTC

CatalogColumn Col(const char* name, const char* type, int length, bool nullable) {
  CatalogColumn c;
  c.name = name;
  c.typeName = type;
  c.length = length;
  c.nullable = nullable;
  return c;
}

WorkloadTableSpec Table(const char* name, int fid, std::vector<CatalogColumn> columns, const char* key) {
  WorkloadTableSpec s;
  s.table.creator = "APP";
  s.table.name = name;
  s.table.tbspace = "CORNERS";
  s.table.fid = fid;
  s.table.columns = std::move(columns);
  if (key != nullptr) {
    testkit::CatalogIndex k;
    k.schema = "APP";
    k.name = std::string("PK_") + name;
    k.uniqueRule = 'P';
    k.columns = {{key, 'A'}};
    s.keys = {k};
  }
  return s;
}

Cell I(int64_t v) { return Cell::Int(v); }
Cell R(double v) { return Cell::Real(v); }
Cell T(std::string v) { return Cell::Text(std::move(v)); }
Cell N() { return Cell::Null(); }

std::string Text(const std::string& seed, size_t length) {
  std::string out = seed;
  for (size_t i = 0; out.size() < length; ++i) out += " " + std::to_string(i * 7919 % 1000);
  out.resize(length);
  return out;
}

// APP.VALS (keyed), APP.BARE (no key: every column identifies the row) and
// APP.LONGS (LONG VARCHAR and CLOB values).
void CreateTables(WorkloadWriter& w, uint32_t& now) {
  w.CreateTablespace({"CORNERS", 4, false, 4096, 2, 2}, "DB2INST1", now += 10);
  w.CreateTable(Table("VALS", 4,
                      {Col("ID", "INTEGER", 4, false), Col("NAME", "VARCHAR", 20, true),
                       Col("GNAME", "VARGRAPHIC", 10, true), Col("R", "REAL", 4, true), Col("D", "DOUBLE", 8, true)},
                      "ID"),
                "DB2INST1", now += 10);
  w.CreateTable(Table("BARE", 5,
                      {Col("TAG", "VARCHAR", 10, true), Col("G", "VARGRAPHIC", 10, true), Col("R", "REAL", 4, true),
                       Col("D", "DOUBLE", 8, true)},
                      nullptr),
                "DB2INST1", now += 10);
  w.CreateTable(Table("LONGS", 6,
                      {Col("ID", "INTEGER", 4, false), Col("BODY", "LONG VARCHAR", 32700, true),
                       Col("DOC", "CLOB", 4000, true)},
                      "ID"),
                "DB2INST1", now += 10);
}

// A workload on the test's tables: the table space and the tables first,
// then the body, with the clock running on.
testkit::Workload OnTables(std::function<void(WorkloadWriter&, uint32_t&)> body) {
  testkit::Workload workload;
  workload.script = [body](WorkloadWriter& w) {
    uint32_t now = kStart;
    CreateTables(w, now);
    body(w, now);
  };
  return workload;
}

// Values and long values, with two transactions that begin in the last
// archived log file and end in the active log: one changes its LONG and LOB
// values before the file ends, the other after.
testkit::Workload ValuesWorkload() {
  return OnTables([](WorkloadWriter& w, uint32_t& now) {
    size_t t = w.Begin("ALICE");
    const uint32_t v1 = w.Insert(t, "APP.VALS", {I(1), T(""), T(""), R(0.1), R(0.1)});
    w.Insert(t, "APP.VALS", {I(2), N(), N(), R(1.0 / 3), R(2.0 / 3)});
    const uint32_t b1 = w.Insert(t, "APP.BARE", {T(""), T(""), R(0.1), R(0.1)});
    const uint32_t b2 = w.Insert(t, "APP.BARE", {T("b"), T("g"), R(0.7), R(1e-7)});
    w.Insert(t, "APP.BARE", {N(), N(), R(3.0e38), R(-1.0 / 7)});
    const uint32_t l1 = w.Insert(t, "APP.LONGS", {I(1), T(Text("first body", 700)), T(Text("first doc", 300))});
    const uint32_t l2 = w.Insert(t, "APP.LONGS", {I(2), T(Text("second body", 900)), T(Text("second doc", 200))});
    w.Commit(t, now += 10);

    t = w.Begin("BOB");
    w.Set(t, "APP.VALS", v1, {{"NAME", T("x")}, {"R", R(0.2)}});
    w.Set(t, "APP.BARE", b1, {{"R", R(0.3)}, {"D", R(0.3)}});
    w.Delete(t, "APP.BARE", b2);
    w.Commit(t, now += 10);

    // Across the seam.
    const size_t before = w.Begin("CAROL");
    CellRow r1 = w.Row("APP.LONGS", l1);
    r1[1] = T(Text("first body, changed in the archived file", 800));
    r1[2] = T(Text("first doc, changed in the archived file", 350));
    w.Update(before, "APP.LONGS", l1, r1);
    const size_t after = w.Begin("DAVE");
    w.Insert(after, "APP.VALS", {I(3), T("three"), T(""), R(0.3), R(0.3)});
    w.EndFile(now += 10);
    CellRow r2 = w.Row("APP.LONGS", l2);
    r2[1] = T(Text("second body, changed in the active log", 1000));
    r2[2] = T(Text("second doc, changed in the active log", 250));
    w.Update(after, "APP.LONGS", l2, r2);
    w.Commit(before, now += 10);
    w.Commit(after, now += 10);

    // The same kinds of change wholly in the active log.
    t = w.Begin("ERIN");
    CellRow r3 = w.Row("APP.LONGS", l1);
    r3[1] = T(Text("first body, changed once more", 600));
    w.Update(t, "APP.LONGS", l1, r3, UpdateLogging::kFull);
    w.Set(t, "APP.VALS", v1, {{"NAME", T("")}, {"GNAME", T("ü")}});
    w.Commit(t, now += 10);
  });
}

class LogalyzeValues : public qevtest::LogalyzeSample {
 protected:
  void SetUp() override {}  // each test installs its own workload

  void Install(testkit::Workload workload) {
    m_workload = std::make_unique<testkit::Workload>(std::move(workload));
    m_env = std::make_unique<qevtest::SampleEnv>(m_workload.get());
  }

  // The detailed run writing the redo ("r") or undo ("u") script.
  std::string Script(const std::string& mode, std::vector<std::string> more = {}) {
    const std::string path = Dir() + (mode == "r" ? "/redo.sql" : "/undo.sql");
    std::vector<std::string> args = {"-d", "SAMPLE", "-Q", "-V", "4", "-q", mode, "-f", path};
    args.insert(args.end(), more.begin(), more.end());
    const ProgramRun run = Run(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("cannot be rebuilt"), std::string::npos) << run.err;
    return qevtest::ReadFile(path);
  }

  // Compares the rows of every user-table operation the last detailed run
  // kept in csdetail with what the workload wrote; how many were compared.
  size_t CompareDetails() {
    DB2LRStorage details;
    details.Open((Work() + "/csdetail").c_str(), somReadOnly);
    size_t compared = 0;
    for (int i = 0; i + 6 < details.GetNumRecords(); i += 7) {
      std::vector<icu::UnicodeString> operation;
      details.Read(i, operation, nullptr);
      if (operation.size() <= 8u) {
        ADD_FAILURE() << "operation row " << i << " has " << operation.size() << " items";
        continue;
      }
      std::string lsn;
      operation[8].toUTF8String(lsn);
      const testkit::ExpectedOperation* op = Truth().OperationAt(std::stoull(lsn, nullptr, 16));
      if (op == nullptr) {
        ADD_FAILURE() << "no operation at LSN " << lsn;
        continue;
      }
      const testkit::ExpectedTable& table = Truth().tables.at(op->table);
      if (table.catalog) continue;
      ++compared;
      EXPECT_EQ(DetailValues(details, i + 5), op->before) << table.FullName() << " before, LSN " << lsn;
      EXPECT_EQ(DetailValues(details, i + 6), op->after) << table.FullName() << " after, LSN " << lsn;
    }
    return compared;
  }
};

// --- Replay into SQLite ---

// The statements of a script: comment lines dropped, G'...' read as '...',
// DDL left out (the tables are made by the test); COMMIT kept.
std::vector<std::string> Statements(const std::string& script) {
  std::vector<std::string> out;
  std::string current;
  for (size_t i = 0; i < script.size();) {
    const char c = script[i];
    if (c == '-' && script.compare(i, 2, "--") == 0) {
      i = std::min(script.find('\n', i), script.size());
    } else if (c == '\'' || c == '"') {
      size_t j = i + 1;
      while (j < script.size() && !(script[j] == c && (j + 1 >= script.size() || script[j + 1] != c)))
        j += script[j] == c ? 2 : 1;
      current += script.substr(i, j + 1 - i);
      i = j + 1;
    } else if (c == 'G' && i + 1 < script.size() && script[i + 1] == '\'' && (i == 0 || script[i - 1] == ' ')) {
      ++i;
    } else if (c == ';') {
      const size_t start = current.find_first_not_of(" \n");
      if (start != std::string::npos) out.push_back(current.substr(start));
      current.clear();
      ++i;
    } else {
      current += c;
      ++i;
    }
  }
  return out;
}

class Replay {
 public:
  Replay() {
    EXPECT_EQ(sqlite3_open(":memory:", &m_db), SQLITE_OK);
    Exec("ATTACH ':memory:' AS \"APP\"");
    Exec("CREATE TABLE \"APP\".\"VALS\" (\"ID\" INTEGER, \"NAME\" TEXT, \"GNAME\" TEXT, \"R\" REAL, \"D\" REAL)");
    Exec("CREATE TABLE \"APP\".\"BARE\" (\"TAG\" TEXT, \"G\" TEXT, \"R\" REAL, \"D\" REAL)");
    Exec("CREATE TABLE \"APP\".\"LONGS\" (\"ID\" INTEGER, \"BODY\" TEXT, \"DOC\" TEXT)");
  }
  ~Replay() { sqlite3_close(m_db); }

  void Exec(const std::string& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << sql << ": " << error;
    sqlite3_free(error);
  }

  // Runs the statements of a script on the user tables; each must change
  // exactly one row. Returns how many ran.
  int Run(const std::string& script) {
    int n = 0;
    for (const std::string& sql : Statements(script)) {
      if (sql == "COMMIT" || sql.rfind("CREATE ", 0) == 0 || sql.rfind("ALTER ", 0) == 0 ||
          sql.rfind("DROP ", 0) == 0)
        continue;
      bool catalog = false;
      for (const char* lead : {"INSERT INTO \"SYSIBM\".", "DELETE FROM \"SYSIBM\".", "UPDATE \"SYSIBM\"."})
        catalog = catalog || sql.rfind(lead, 0) == 0;
      if (catalog) continue;
      sqlite3_stmt* s = nullptr;
      EXPECT_EQ(sqlite3_prepare_v2(m_db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(m_db);
      if (s == nullptr) continue;
      EXPECT_EQ(sqlite3_step(s), SQLITE_DONE) << sql << ": " << sqlite3_errmsg(m_db);
      EXPECT_EQ(sqlite3_changes(m_db), 1) << "changed no row or more than one: " << sql;
      sqlite3_finalize(s);
      ++n;
    }
    return n;
  }

  // The values of a column of every row, in a stable order, as SQLite's
  // quote() shows them (a REAL with all the digits it needs).
  std::vector<std::string> Column(const std::string& table, const std::string& column, const std::string& order) {
    std::vector<std::string> out;
    sqlite3_stmt* s = nullptr;
    const std::string sql = "SELECT quote(\"" + column + "\") FROM \"APP\".\"" + table + "\" ORDER BY " + order;
    EXPECT_EQ(sqlite3_prepare_v2(m_db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
    while (s != nullptr && sqlite3_step(s) == SQLITE_ROW)
      out.push_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return out;
  }
  std::vector<double> Numbers(const std::string& table, const std::string& column, const std::string& order) {
    std::vector<double> out;
    sqlite3_stmt* s = nullptr;
    const std::string sql = "SELECT \"" + column + "\" FROM \"APP\".\"" + table + "\" ORDER BY " + order;
    EXPECT_EQ(sqlite3_prepare_v2(m_db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
    while (s != nullptr && sqlite3_step(s) == SQLITE_ROW) out.push_back(sqlite3_column_double(s, 0));
    sqlite3_finalize(s);
    return out;
  }
  int Rows(const std::string& table) { return static_cast<int>(Column(table, "rowid", "rowid").size()); }

 private:
  sqlite3* m_db = nullptr;
};

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Every operation is reported with the values the workload wrote: an empty
// VARCHAR or VARGRAPHIC stays empty, the LONG and LOB values of updates on
// either side of the seam between the archived files and the active log
// are the new ones. The redo script rebuilds the rows from nothing, the
// undo script takes them away again, each statement matching its one row:
// REAL and DOUBLE literals read back as the very values stored, and an
// empty value is compared as '' rather than IS NULL.
TEST_F(LogalyzeValues, ValuesSurviveTheReportAndBothScripts) {
  Install(ValuesWorkload());
  const std::string redo = Script("r", {"-o", "APP"});
  const std::string undo = Script("u", {"-o", "APP"});

  EXPECT_EQ(CompareDetails(), 15u);

  EXPECT_NE(redo.find("\"NAME\" = ''"), std::string::npos) << redo;
  EXPECT_NE(redo.find("second body, changed in the active log"), std::string::npos);
  EXPECT_NE(redo.find("first body, changed in the archived file"), std::string::npos);
  EXPECT_NE(redo.find("second doc, changed in the active log"), std::string::npos);

  Replay db;
  EXPECT_EQ(db.Run(redo), 15);
  EXPECT_EQ(db.Rows("VALS"), 3);
  EXPECT_EQ(db.Rows("BARE"), 2);
  // REAL values widened exactly, DOUBLE values exactly.
  EXPECT_EQ(db.Numbers("VALS", "R", "\"ID\""),
            (std::vector<double>{static_cast<double>(0.2f), static_cast<double>(static_cast<float>(1.0 / 3)),
                                 static_cast<double>(0.3f)}));
  EXPECT_EQ(db.Numbers("VALS", "D", "\"ID\""), (std::vector<double>{0.1, 2.0 / 3, 0.3}));
  EXPECT_EQ(db.Column("VALS", "NAME", "\"ID\""), (std::vector<std::string>{"''", "NULL", "'three'"}));
  EXPECT_EQ(db.Column("VALS", "GNAME", "\"ID\""), (std::vector<std::string>{"'ü'", "NULL", "''"}));
  EXPECT_EQ(db.Column("BARE", "TAG", "rowid"), (std::vector<std::string>{"''", "NULL"}));
  EXPECT_EQ(db.Numbers("BARE", "D", "rowid"), (std::vector<double>{0.3, -1.0 / 7}));
  EXPECT_EQ(db.Numbers("BARE", "R", "rowid"),
            (std::vector<double>{static_cast<double>(0.3f), static_cast<double>(3.0e38f)}));

  EXPECT_EQ(db.Run(undo), 15);
  for (const char* table : {"VALS", "BARE", "LONGS"}) EXPECT_EQ(db.Rows(table), 0) << table;
}

// Transactions that begin in the last archived log file and end in the
// active log, their LONG and LOB values written as the file fills: the last
// of them run on from the one file into the other.
testkit::Workload SeamWorkload() {
  return OnTables([](WorkloadWriter& w, uint32_t& now) {
    size_t t = w.Begin("ALICE");
    const uint32_t l1 = w.Insert(t, "APP.LONGS", {I(1), T(Text("first body", 700)), T(Text("first doc", 300))});
    const uint32_t l2 = w.Insert(t, "APP.LONGS", {I(2), N(), N()});
    w.Commit(t, now += 10);
    w.EndFile(now += 1);
    const uint32_t file = w.Log().CurrentFile();
    for (int i = 0; w.Log().CurrentFile() == file; ++i) {
      t = w.Begin("BOB");
      const uint32_t rid = i % 2 ? l2 : l1;
      CellRow row = w.Row("APP.LONGS", rid);
      row[1] = T(Text("body " + std::to_string(i), 1500 + 97 * i));
      if (i % 3 == 0) row[2] = T(Text("doc " + std::to_string(i), 300 + 31 * i));
      w.Update(t, "APP.LONGS", rid, row, i % 4 == 1 ? UpdateLogging::kFull : UpdateLogging::kAuto);
      w.Commit(t, now += 10);
    }
    t = w.Begin("CAROL");
    w.Set(t, "APP.LONGS", l1, {{"BODY", T(Text("last body", 400))}});
    w.Commit(t, now += 10);
  });
}

// LONG and LOB values of updates read on either side of the seam between
// the archived files and the active log, or in a record that runs from the
// one into the other, are the values the workload wrote.
TEST_F(LogalyzeValues, LongValuesAcrossTheSeamOfTheActiveLog) {
  Install(SeamWorkload());
  // Some transaction begins in the last archived file and ends in the
  // active log.
  bool seam = false;
  for (const testkit::ExpectedTransaction& tx : Truth().transactions)
    seam = seam || (tx.firstFile + 1 == Truth().firstActiveFile && tx.lastFile == Truth().firstActiveFile);
  ASSERT_TRUE(seam);
  Script("r", {"-o", "APP"});
  EXPECT_GT(CompareDetails(), 5u);
}

// A transaction that began before DDL and commits after it (ALICE), around
// an ALTER TABLE ADD COLUMN and a DROP and CREATE of APP.AUDIT under the
// same ids; rows of the first APP.AUDIT committed before its drop.
testkit::Workload DDLWorkload() {
  return OnTables([](WorkloadWriter& w, uint32_t& now) {
    WorkloadTableSpec audit =
        Table("AUDIT", 7, {Col("ID", "INTEGER", 4, false), Col("MSG", "VARCHAR", 40, true)}, nullptr);
    w.CreateTable(audit, "DB2INST1", now += 10);
    size_t t = w.Begin("BOB");
    for (int i = 1; i <= 3; ++i) w.Insert(t, "APP.AUDIT", {I(i), T("old " + std::to_string(i))});
    w.Commit(t, now += 10);

    const size_t alice = w.Begin("ALICE");
    w.Insert(alice, "APP.VALS", {I(10), T("before the DDL"), N(), N(), N()});
    w.AddColumn("APP.BARE", Col("NOTE", "VARCHAR", 20, true), "DB2INST1", now += 10);
    w.DropTable("APP.AUDIT", "DB2INST1", now += 10);
    audit.table.columns = {Col("ID", "BIGINT", 8, false), Col("CODE", "CHARACTER", 4, false)};
    w.CreateTable(audit, "DB2INST1", now += 10);
    t = w.Begin("CAROL");
    w.Insert(t, "APP.AUDIT", {I(9000000001), T("A001")});
    w.Insert(t, "APP.AUDIT", {I(9000000002), T("A002")});
    w.Commit(t, now += 10);
    w.Commit(alice, now += 10);
    t = w.Begin("DAVE");
    w.Insert(t, "APP.BARE", {T("after"), N(), N(), N(), T("with a note")});
    w.Commit(t, now += 10);
  });
}

// The lines of a redo script that begin a DDL statement or note (cut at its
// first "(") or name a statement on a user table (cut after the table).
std::vector<std::string> ScriptOutline(const std::string& script) {
  std::vector<std::string> out;
  std::istringstream in(script);
  for (std::string line; std::getline(in, line);) {
    const bool ddl = line.rfind("CREATE ", 0) == 0 || line.rfind("ALTER ", 0) == 0 || line.rfind("DROP ", 0) == 0 ||
                     line.rfind("-- CREATE TABLESPACE", 0) == 0;
    if (ddl) out.push_back(line.substr(0, line.find('(')));
    if (line.rfind("-- REDO ", 0) != 0 || line.find("\"SYSIBM\".") != std::string::npos) continue;
    // Up to the end of "schema"."table".
    size_t end = line.find('"');
    for (int quote = 0; quote < 3 && end != std::string::npos; ++quote) end = line.find('"', end + 1);
    out.push_back(line.substr(0, end == std::string::npos ? end : end + 1));
  }
  return out;
}

// The outline of the redo script of the DDL workload, every table selected.
const std::vector<std::string>& DDLWorkloadOutline() {
  static const std::vector<std::string> outline = {
      "-- CREATE TABLESPACE \"CORNERS\" not generated: its containers are not known;",
      "CREATE TABLE \"APP\".\"VALS\"",
      "ALTER TABLE \"APP\".\"VALS\" ADD CONSTRAINT \"PK_VALS\" PRIMARY KEY ",
      "CREATE TABLE \"APP\".\"BARE\"",
      "CREATE TABLE \"APP\".\"LONGS\"",
      "ALTER TABLE \"APP\".\"LONGS\" ADD CONSTRAINT \"PK_LONGS\" PRIMARY KEY ",
      "CREATE TABLE \"APP\".\"AUDIT\"",
      "-- REDO INSERT INTO \"APP\".\"AUDIT\"",
      "-- REDO INSERT INTO \"APP\".\"AUDIT\"",
      "-- REDO INSERT INTO \"APP\".\"AUDIT\"",
      "ALTER TABLE \"APP\".\"BARE\" ADD COLUMN \"NOTE\" VARCHAR",
      "DROP TABLE \"APP\".\"AUDIT\";",
      "CREATE TABLE \"APP\".\"AUDIT\"",
      "-- REDO INSERT INTO \"APP\".\"AUDIT\"",
      "-- REDO INSERT INTO \"APP\".\"AUDIT\"",
      "-- REDO INSERT INTO \"APP\".\"VALS\"",
      "-- REDO INSERT INTO \"APP\".\"BARE\"",
  };
  return outline;
}

// Each catalog change is written once, at its place in commit order: all of
// them before the rows of CAROL, the first transaction committed after
// them, none again after ALICE's row. A table space whose containers the
// history does not know is a note, not a statement DB2 refuses.
TEST_F(LogalyzeValues, EachDDLStatementOnceInCommitOrder) {
  Install(DDLWorkload());
  const std::string redo = Script("r");
  EXPECT_EQ(ScriptOutline(redo), DDLWorkloadOutline()) << redo;
  EXPECT_EQ(redo.find("CREATE TABLESPACE \"CORNERS\";"), std::string::npos);
}

// A filter that singles tables out keeps the DDL of their table space: the
// DBA replaying the script needs the space before the tables in it, whoever
// defined it (here DB2INST1, not the tables' owner APP).
TEST_F(LogalyzeValues, TheTableSpaceOfTheSelectedTablesKeepsItsDDL) {
  Install(DDLWorkload());
  const std::vector<std::string>& all = DDLWorkloadOutline();
  std::vector<std::string> audit;  // the lines of APP.AUDIT and its table space
  for (const std::string& line : all)
    if (line == all.front() || line.find("\"AUDIT\"") != std::string::npos) audit.push_back(line);
  ASSERT_EQ(audit.size(), 9u);
  const struct {
    std::vector<std::string> filter;
    const std::vector<std::string>& outline;
  } cases[] = {
      {{"-o", "APP"}, all},
      {{"-t", "CORNERS"}, all},
      {{"-n", "AUDIT"}, audit},
      {{"-F", "7"}, audit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.filter));
    const std::string redo = Script("r", c.filter);
    EXPECT_EQ(ScriptOutline(redo), c.outline) << redo;
  }
}

// In amnesic mode the rows of the first APP.AUDIT, which the live catalog
// cannot name any more, are counted under their ids with a warning.
TEST_F(LogalyzeValues, AmnesicRunReportsUnnamedTablesByTheirIds) {
  Install(DDLWorkload());
  const ProgramRun run = Run({"-d", "SAMPLE", "-V", "3", "-A"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const qevtest::TableCounts counts = FooterCounts(run.out);
  EXPECT_EQ(counts.count("APP.AUDIT") ? counts.at("APP.AUDIT").at('I') : 0, 2) << run.out;
  ASSERT_EQ(counts.count("TBSPACEID=4.TABLEID=7"), 1u) << run.out;
  EXPECT_EQ(counts.at("TBSPACEID=4.TABLEID=7").at('I'), 3);
  // "QEV0785W", once for the table.
  EXPECT_EQ(Occurrences(run.err, "The table with table space id 4 and table id 7 cannot be named from the live "
                                 "catalog (amnesic mode); its operations are reported as TBSPACEID=4.TABLEID=7."),
            1u)
      << run.err;
}

}  // namespace
