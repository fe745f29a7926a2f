// The redo and undo output: what GenerateUndoRedo keeps per operation, the
// order and COMMIT lines of the SQL script, the CSV file, the DDL rows of
// the catalog partition, and the failures of the output file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "DetReportFixture.h"
#include "ExceptionKey.h"
#include "SampleEnv.h"
#include "FileSizeLimit.h"
#include "TestUtil.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/FileHelpers.h"

namespace {

using namespace detreport;
using qevtest::KeyOf;
using qevtest::ReadFile;
using qevtest::TempDir;

// 2004-03-01 10:00:00 UTC.
const uint32_t kTime = 1078135200;

// One replayed operation of table "ADMIN"."T1" (ID INTEGER primary key,
// NAME VARCHAR).
struct Op {
  const char* action;
  int id;
  const char* before;  // null: no old image
  const char* after;   // null: no new image
  uint64_t urid;
  uint64_t lsn;
  const char* status = "C";
};

Image Person(int id, const char* name) {
  return Row({Col("ID", "INTEGER", std::to_string(id)).Key(ePKConstraint, "PK"), Col("NAME", "VARCHAR", name)});
}

class RedoUndoOutput : public ::testing::Test {
 protected:
  void SetUp() override { Connect(-1); }

  void Connect(int partition) {
    report.reset();
    connection.reset();
    connection = std::make_unique<DB2CLIConnection>("SAMPLE", nullptr, nullptr);
    if (partition >= 0) connection->SetNodeNumber(partition);
    connection->Connect();
    report = std::make_unique<TestReport>();
    report->SetConnection(connection.get());
    report->SetWorkPath(m_dir.path());
  }

  // Feeds the operations as the detailed pass does: the identity of the
  // operation in hand, and that of the one before.
  void Feed(const std::vector<Op>& ops) {
    SUniqueID last;
    last.Initialize(0);
    for (const Op& op : ops) {
      const DB2LogRecord commit = Commit(op.urid, kTime + static_cast<uint32_t>(op.urid), "USER1");
      const DB2LogRecord record = Operation(op.urid, op.lsn);
      report->SetIdentities(record.GetUniqueID(), last);
      const Image before = op.before ? Person(op.id, op.before) : Image{};
      const Image after = op.after ? Person(op.id, op.after) : Image{};
      report->GenerateUndoRedo(&commit, &record, u"ADMIN", u"T1", U(op.action), u"IBMDEFAULTGROUP", u"USERSPACE1",
                               u"USER1", op.before ? &before : nullptr, op.after ? &after : nullptr, U(op.status));
      last = record.GetUniqueID();
    }
  }

  std::string Run(FileGen mode, const std::vector<Op>& ops, int scope = 1) {
    report->Prepare(mode, m_dir / "out");
    report->SetCommitScope(scope);
    Feed(ops);
    report->PrintUndoRedo();
    return ReadFile(m_dir / "out");
  }

  qevtest::ScopedZone m_zone{"UTC"};
  qevtest::SampleEnv m_env;
  TempDir m_dir;
  std::unique_ptr<DB2CLIConnection> connection;
  std::unique_ptr<TestReport> report;
};

// Seven inserts, ids 1 to 7, one transaction each.
std::vector<Op> SevenInserts() {
  std::vector<Op> ops;
  for (int i = 1; i <= 7; ++i)
    ops.push_back({"INSERT", i, nullptr, "n", static_cast<uint64_t>(0x100 * i), static_cast<uint64_t>(0x100 * i + 1)});
  return ops;
}

// The ids in the order the script names them.
std::vector<int> IdsInScript(const std::string& script) {
  std::vector<int> ids;
  for (size_t at = script.find("VALUES ("); at != std::string::npos; at = script.find("VALUES (", at + 1))
    ids.push_back(std::stoi(script.substr(at + 8)));
  for (size_t at = script.find("\"ID\" = "); at != std::string::npos; at = script.find("\"ID\" = ", at + 1))
    ids.push_back(std::stoi(script.substr(at + 7)));
  return ids;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

TEST_F(RedoUndoOutput, RedoScriptInLogOrderWithItsCommitLines) {
  const std::string script = Run(fgRedoSQL, {{"INSERT", 1, nullptr, "Ann", 0xA1, 0xA10},
                                             {"UPDATE", 1, "Ann", "O'Neil", 0xA2, 0xA20},
                                             {"DELETE", 1, "O'Neil", nullptr, 0xA3, 0xA30}},
                                 2);
  EXPECT_EQ(script,
            "-- REDO INSERT INTO \"ADMIN\".\"T1\" IN URID 0000000000A1 AT LSN 000000000A10\n"
            "INSERT INTO \"ADMIN\".\"T1\"\n"
            "            (\"ID\",\n"
            "             \"NAME\")\n"
            "     VALUES (1,\n"
            "             'Ann');\n"
            "-- REDO UPDATE \"ADMIN\".\"T1\" IN URID 0000000000A2 AT LSN 000000000A20\n"
            "UPDATE \"ADMIN\".\"T1\"\n"
            "         SET \"NAME\" = 'O''Neil'\n"
            "       WHERE \"ID\" = 1;\n"
            "COMMIT;\n"
            "-- REDO DELETE FROM \"ADMIN\".\"T1\" IN URID 0000000000A3 AT LSN 000000000A30\n"
            "DELETE FROM \"ADMIN\".\"T1\"\n"
            "       WHERE \"ID\" = 1;\n"
            "COMMIT;\n");
}

TEST_F(RedoUndoOutput, UndoScriptReversesTheLog) {
  const std::string script = Run(fgUndoSQL, {{"INSERT", 1, nullptr, "Ann", 0xA1, 0xA10},
                                             {"UPDATE", 1, "Ann", "Bob", 0xA2, 0xA20},
                                             {"DELETE", 1, "Bob", nullptr, 0xA3, 0xA30}});
  EXPECT_EQ(script,
            "-- UNDO DELETE FROM \"ADMIN\".\"T1\" IN URID 0000000000A3 AT LSN 000000000A30\n"
            "INSERT INTO \"ADMIN\".\"T1\"\n"
            "            (\"ID\",\n"
            "             \"NAME\")\n"
            "     VALUES (1,\n"
            "             'Bob');\n"
            "COMMIT;\n"
            "-- UNDO UPDATE \"ADMIN\".\"T1\" IN URID 0000000000A2 AT LSN 000000000A20\n"
            "UPDATE \"ADMIN\".\"T1\"\n"
            "         SET \"NAME\" = 'Ann'\n"
            "       WHERE \"ID\" = 1;\n"
            "COMMIT;\n"
            "-- UNDO INSERT INTO \"ADMIN\".\"T1\" IN URID 0000000000A1 AT LSN 000000000A10\n"
            "DELETE FROM \"ADMIN\".\"T1\"\n"
            "       WHERE \"ID\" = 1;\n"
            "COMMIT;\n");
  Connect(-1);
  EXPECT_EQ(IdsInScript(Run(fgUndoSQL, SevenInserts())), (std::vector<int>{7, 6, 5, 4, 3, 2, 1}));
}

TEST_F(RedoUndoOutput, CommitScopeGroupsTheStatements) {
  const struct {
    int scope;
    std::vector<int> commitsAfter;  // statement counts at each COMMIT
  } cases[] = {{1, {1, 2, 3, 4, 5, 6, 7}}, {3, {3, 6, 7}}, {0, {7}}, {-4, {7}}, {7, {7}}};
  for (const auto& c : cases) {
    Connect(-1);
    const std::string script = Run(fgRedoSQL, SevenInserts(), c.scope);
    std::vector<int> commits;
    int statements = 0;
    for (const std::string& line : Lines(script)) {
      if (line.rfind("INSERT INTO", 0) == 0) ++statements;
      if (line == "COMMIT;") commits.push_back(statements);
    }
    EXPECT_EQ(commits, c.commitsAfter) << c.scope;
    EXPECT_EQ(IdsInScript(script), (std::vector<int>{1, 2, 3, 4, 5, 6, 7})) << c.scope;
  }
}

TEST_F(RedoUndoOutput, RunWithoutOperationsGivesAnEmptyScriptOrTheHeader) {
  EXPECT_EQ(Run(fgRedoSQL, {}), "");
  Connect(-1);
  EXPECT_EQ(Run(fgUndoCSV, {}),
            "INSTANCE,DATABASE,PARTITION,ACTION,TIMESTAMP,URID,LSN,STATUS,AUTHID,PARTITIONGROUP,TABLESPACE,SCHEMA,"
            "TABLE,SQL\n");
  // Without a mode nothing is written at all.
  Connect(-1);
  report->Prepare(fgNone, m_dir / "none");
  Feed({{"INSERT", 1, nullptr, "x", 1, 2}});
  report->PrintUndoRedo();
  EXPECT_EQ(report->BufferedRows(), 0);
  EXPECT_FALSE(FileExists((m_dir / "none").c_str()));
}

TEST_F(RedoUndoOutput, EachStatementKeepsWhereItComesFrom) {
  report->Prepare(fgUndoSQL, m_dir / "out");
  Feed({{"INSERT", 4, nullptr, "x", 0x12AB, 0x34CD, "P"}});
  ASSERT_EQ(report->BufferedRows(), 1);
  const std::vector<UnicodeString> row = report->BufferedRow(0);
  ASSERT_EQ(row.size(), 15u);
  const std::vector<std::string> expected = {
      "-- UNDO INSERT INTO \"ADMIN\".\"T1\" IN URID 0000000012AB AT LSN 0000000034CD",
      std::string("-- OPERATION COMMENTED OUT AS A PART OF PARTIAL TRANSACTION\n") +
          " -- DELETE FROM \"ADMIN\".\"T1\"\n --    WHERE \"ID\" = 4;",
      "db2inst1", "SAMPLE", "0", "INSERT", "2004-03-01 11:19:39.000000", "0000000012AB", "0000000034CD", "P",
      "USER1", "IBMDEFAULTGROUP", "USERSPACE1", "ADMIN", "T1"};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(U8(row[i]), expected[i]) << i;
}

TEST_F(RedoUndoOutput, CsvFileQuotesEveryFieldAndKeepsTheData) {
  const std::string csv = Run(fgUndoCSV, {{"INSERT", 1, nullptr, "a;b \"c\"\nd", 0xA1, 0xA10},
                                          {"DELETE", 2, "O'Brien", nullptr, 0xA2, 0xA20, "P"}});
  EXPECT_EQ(csv,
            "INSTANCE,DATABASE,PARTITION,ACTION,TIMESTAMP,URID,LSN,STATUS,AUTHID,PARTITIONGROUP,TABLESPACE,SCHEMA,"
            "TABLE,SQL\n"
            "\"db2inst1\",\"SAMPLE\",0,\"DELETE\",\"2004-03-01 10:02:42.000000\",\"0000000000A2\",\"000000000A20\","
            "\"P\",\"USER1\",\"IBMDEFAULTGROUP\",\"USERSPACE1\",\"ADMIN\",\"T1\",\""
            "-- OPERATION COMMENTED OUT AS A PART OF PARTIAL TRANSACTION\n"
            " -- INSERT INTO \"\"ADMIN\"\".\"\"T1\"\"\n"
            " --         (\"\"ID\"\",\n"
            " --             \"\"NAME\"\")\n"
            " --  VALUES (2,\n"
            " --             'O''Brien')\"\n"
            "\"db2inst1\",\"SAMPLE\",0,\"INSERT\",\"2004-03-01 10:02:41.000000\",\"0000000000A1\",\"000000000A10\","
            "\"C\",\"USER1\",\"IBMDEFAULTGROUP\",\"USERSPACE1\",\"ADMIN\",\"T1\",\""
            "DELETE FROM \"\"ADMIN\"\".\"\"T1\"\" WHERE \"\"ID\"\" = 1\"\n");
  // The value of the redo row reads back whole: ";", quotes and the line
  // break stay inside its quoted field.
  Connect(-1);
  const std::string redo = Run(fgRedoCSV, {{"INSERT", 1, nullptr, "a;b \"c\"\nd", 0xA1, 0xA10}});
  EXPECT_NE(redo.find("VALUES (1, 'a;b \"\"c\"\"\nd')\"\n"), std::string::npos) << redo;
}

// A catalog change of a table (or table space when schema is empty).
DB2DetLogReport::DDLEntry Change(HistoryAction action, const char* schema, const char* name,
                                 const char* tablespace = "USERSPACE1") {
  DB2DetLogReport::DDLEntry e;
  e.entry.action = action;
  e.entry.Creator = U(schema);
  e.entry.Name = U(name);
  e.entry.Tablespace = U(tablespace);
  e.entry.TID = 2;
  e.entry.FID = action >= ha_CreateTablespace ? 0 : 5;
  e.comment = U(("-- DDL " + std::string(name)).c_str());
  e.statement = U(("DDL " + std::string(schema) + "." + name + ";").c_str());
  return e;
}

TEST_F(RedoUndoOutput, DDLComesBeforeTheStatementsOnTheCatalogPartitionOnly) {
  report->ddl = {Change(ha_CreateTable, "ADMIN", "T1"), Change(ha_AlterTable, "ADMIN", "T1")};
  report->SetBeginDateTime(static_cast<time_t>(1000));
  const std::string script = Run(fgRedoSQL, {{"INSERT", 1, nullptr, "a", 0xA1, 0xA10},
                                             {"INSERT", 2, nullptr, "b", 0xA2, 0xA20}},
                                 3);
  const std::vector<std::string> lines = Lines(script);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "-- DDL T1");
  EXPECT_EQ(lines[1], "DDL ADMIN.T1;");
  EXPECT_EQ(lines[2], "-- DDL T1");
  EXPECT_EQ(lines[3], "DDL ADMIN.T1;");
  EXPECT_EQ(lines[4].rfind("-- REDO INSERT INTO", 0), 0u);
  // DDL rows count like statements: COMMIT after the two DDL rows and the
  // first insert.
  EXPECT_EQ(lines[10], "COMMIT;");
  // The first operation asks by commit time from the begin time to its
  // commit, the next one from there to its own commit; the history answers
  // both with the same two changes, which are written once.
  ASSERT_EQ(report->spans.size(), 2u);
  EXPECT_TRUE(report->spans[0].byTime);
  EXPECT_EQ(report->spans[0].from, 1000);
  EXPECT_EQ(report->spans[0].to, static_cast<long>(kTime + 0xA1));
  EXPECT_TRUE(report->spans[1].byTime);
  EXPECT_EQ(report->spans[1].from, static_cast<long>(kTime + 0xA1));
  EXPECT_EQ(report->spans[1].to, static_cast<long>(kTime + 0xA2));
  ASSERT_EQ(report->BufferedRows(), 4);
  EXPECT_EQ(U8(report->BufferedRow(0)[5]), "DDL");
  EXPECT_EQ(U8(report->BufferedRow(0)[8]), "000000000A10");

  // Undo modes and DDL generation off write none.
  for (FileGen mode : {fgUndoSQL, fgUndoCSV}) {
    Connect(-1);
    report->ddl = {Change(ha_CreateTable, "ADMIN", "T1")};
    Run(mode, {{"INSERT", 1, nullptr, "a", 0xA1, 0xA10}});
    EXPECT_EQ(report->BufferedRows(), 1) << mode;
    EXPECT_TRUE(report->spans.empty());
  }
  Connect(-1);
  report->ddl = {Change(ha_CreateTable, "ADMIN", "T1")};
  report->SetDDLGeneration(false);
  Run(fgRedoCSV, {{"INSERT", 1, nullptr, "a", 0xA1, 0xA10}});
  EXPECT_EQ(report->BufferedRows(), 1);

  // On a partition other than the catalog partition: none.
  m_env.Client()->SetPartitions({0, 1});
  Connect(1);
  ASSERT_FALSE(connection->IsCatalogNode());
  report->ddl = {Change(ha_CreateTable, "ADMIN", "T1")};
  const std::string other = Run(fgRedoSQL, {{"INSERT", 1, nullptr, "a", 0xA1, 0xA10}});
  EXPECT_EQ(other.find("DDL"), std::string::npos);
  EXPECT_TRUE(report->spans.empty());
  EXPECT_NE(other.find("-- REDO INSERT INTO"), std::string::npos);
}

// A catalog change logged after an operation's commit, in the same second,
// goes before the next operation; one the history gives again is not
// written twice.
TEST_F(RedoUndoOutput, DDLGoesInOnceAtItsPlaceInCommitOrder) {
  DB2DetLogReport::DDLEntry early = Change(ha_CreateTable, "ADMIN", "T1");
  early.entry.PLSN = LSNFromNumber(0x10A0);
  DB2DetLogReport::DDLEntry late = Change(ha_AlterTable, "ADMIN", "T1");
  late.entry.PLSN = LSNFromNumber(0x10A5);  // after the first commit (0x10A1)
  report->ddl = {early, late};
  report->SetBeginDateTime(static_cast<time_t>(1000));
  Run(fgRedoSQL, {{"INSERT", 1, nullptr, "a", 0xA1, 0xA10},
                  {"INSERT", 2, nullptr, "b", 0xB1, 0xB10},
                  {"INSERT", 3, nullptr, "c", 0xC1, 0xC10}});
  std::vector<std::string> actions;
  for (int i = 0; i < report->BufferedRows(); ++i) actions.push_back(U8(report->BufferedRow(i)[5]));
  EXPECT_EQ(actions, (std::vector<std::string>{"DDL", "INSERT", "DDL", "INSERT", "INSERT"}));
}

TEST_F(RedoUndoOutput, DDLRowsAreLimitedToTheSelectedTables) {
  const std::vector<DB2DetLogReport::DDLEntry> history = {
      Change(ha_CreateTablespace, "SYSIBM", "TS9"),
      Change(ha_CreateTablespace, "SYSIBM", "TS1"),
      Change(ha_CreateTable, "ADMIN", "T1", "TS1"),
      Change(ha_CreateTable, "ADMIN", "T2", "TS9"),
      Change(ha_CreateTable, "OTHER", "T1", "TS9"),
      Change(ha_DropTablespace, "SYSIBM", "USERSPACE1"),
  };
  const struct {
    const char* name;
    void (*select)(DB2LogReport&);
    std::vector<std::string> kept;
  } cases[] = {
      {"nothing singled out", [](DB2LogReport&) {},
       {"SYSIBM.TS9", "SYSIBM.TS1", "ADMIN.T1", "ADMIN.T2", "OTHER.T1", "SYSIBM.USERSPACE1"}},
      {"a table list", [](DB2LogReport& r) { r.SetTableList("ADMIN.T1"); },
       {"SYSIBM.TS1", "ADMIN.T1", "SYSIBM.USERSPACE1"}},
      {"an owner", [](DB2LogReport& r) { r.SetOwner("ADMIN"); },
       {"SYSIBM.TS9", "SYSIBM.TS1", "ADMIN.T1", "ADMIN.T2", "SYSIBM.USERSPACE1"}},
      {"a table name", [](DB2LogReport& r) { r.SetTablename("T1"); },
       {"SYSIBM.TS9", "SYSIBM.TS1", "ADMIN.T1", "OTHER.T1", "SYSIBM.USERSPACE1"}},
      {"a table space", [](DB2LogReport& r) { r.SetTablespace("TS9"); }, {"SYSIBM.TS9", "ADMIN.T2", "OTHER.T1"}},
  };
  for (const auto& c : cases) {
    Connect(-1);
    report->ddl = history;
    c.select(*report);
    Run(fgRedoSQL, {{"INSERT", 1, nullptr, "a", 0xA1, 0xA10}});
    std::vector<std::string> kept;
    for (int i = 0; i + 1 < report->BufferedRows(); ++i) {
      const std::string statement = U8(report->BufferedRow(i)[1]);
      kept.push_back(statement.substr(4, statement.size() - 5));
    }
    EXPECT_EQ(kept, c.kept) << c.name;
  }
}

TEST_F(RedoUndoOutput, OutputThatCannotBeWrittenEndsTheRunWithItsKey) {
  // A file in a directory that does not exist cannot be created.
  report->Prepare(fgRedoSQL, m_dir / "missing/out.sql");
  Feed({{"INSERT", 1, nullptr, "a", 1, 2}});
  EXPECT_EQ(KeyOf([&] { report->PrintUndoRedo(); }), "QEV0113E");

  // A full device: the write error ends the run.
  Connect(-1);
  report->Prepare(fgRedoSQL, "/dev/full");
  Feed(SevenInserts());
  EXPECT_EQ(KeyOf([&] { report->PrintUndoRedo(); }), "QEV0355E");
}

TEST_F(RedoUndoOutput, AFailedWriteLeavesNoCutScriptInPlace) {
  const std::string out = m_dir / "out";
  qevtest::WriteFile(out, "-- the script of an earlier run\n");
  report->Prepare(fgRedoSQL, out);
  std::vector<Op> ops;
  for (int i = 0; i < 200; ++i) ops.push_back({"INSERT", i, nullptr, "some name", 0x100u + i, 0x1000u + i});
  Feed(ops);
  std::string key;
  {
    qevtest::FileSizeLimit full(4096);
    key = KeyOf([&] { report->PrintUndoRedo(); });
  }
  EXPECT_EQ(key, "QEV0355E");
  EXPECT_EQ(ReadFile(out), "-- the script of an earlier run\n");
  // No temporary file is left beside it.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(m_dir.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1);
  // The same run with room writes the whole script over the old one.
  report->PrintUndoRedo();
  EXPECT_EQ(IdsInScript(ReadFile(out)).size(), 200u);
}

// The names of the regular files in the directory.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Operations of every kind, partial ones and values that need quoting, with
// values long enough that the script is written in several blocks.
std::vector<Op> ManyOperations() {
  std::vector<Op> ops;
  static const std::string kLong(12000, 'x');
  static const std::string kOdd = "a;b \"c\"\nO'Neil " + kLong;
  for (int i = 0; i < 240; ++i) {
    const uint64_t urid = 0x1000u + static_cast<uint64_t>(i / 3);  // three operations a transaction
    const uint64_t lsn = 0x100000u + static_cast<uint64_t>(i);
    const char* status = i % 17 == 5 ? "P" : "C";
    switch (i % 3) {
      case 0:
        ops.push_back({"INSERT", i, nullptr, kOdd.c_str(), urid, lsn, status});
        break;
      case 1:
        ops.push_back({"UPDATE", i, kLong.c_str(), kOdd.c_str(), urid, lsn, status});
        break;
      default:
        ops.push_back({"DELETE", i, kOdd.c_str(), nullptr, urid, lsn, status});
        break;
    }
  }
  return ops;
}

// In a redo mode the rows go into the output file as they are made instead
// of through the statement buffer: the file is the buffered run's byte for
// byte, in every mode, commit scope and with DDL rows; undo keeps the
// buffer. Nothing is in place before the end.
TEST_F(RedoUndoOutput, RowsStreamedIntoTheFileGiveTheBufferedScriptsBytes) {
  const std::vector<Op> ops = ManyOperations();
  for (FileGen mode : {fgRedoSQL, fgRedoCSV, fgUndoSQL, fgUndoCSV}) {
    for (int scope : {1, 4, 0}) {
      SCOPED_TRACE(::testing::Message() << "mode " << mode << " scope " << scope);
      const bool redo = mode == fgRedoSQL || mode == fgRedoCSV;
      auto setUp = [&](const std::string& out) {
        Connect(-1);
        report->ddl = {Change(ha_CreateTable, "ADMIN", "T1"), Change(ha_AlterTable, "ADMIN", "T1")};
        report->SetBeginDateTime(static_cast<time_t>(1000));
        report->Prepare(mode, out);
        report->SetCommitScope(scope);
      };
      const std::string buffered = m_dir / "buffered";
      setUp(buffered);
      Feed(ops);
      report->PrintUndoRedo();

      const std::string streamed = m_dir / "streamed";
      setUp(streamed);
      report->BeginUndoRedo();
      Feed(ops);
      EXPECT_EQ(report->BufferedRows(), redo ? 0 : static_cast<int>(ops.size()));
      EXPECT_FALSE(FileExists(streamed.c_str()));
      report->PrintUndoRedo();
      const std::string script = ReadFile(streamed);
      EXPECT_GT(script.size(), size_t{1} << 20);
      EXPECT_TRUE(ReadFile(buffered) == script) << "the streamed file differs";
      EXPECT_EQ(FilesIn(m_dir.path()), (std::vector<std::string>{"buffered", "streamed"}));
      std::filesystem::remove(buffered);
      std::filesystem::remove(streamed);
    }
  }
  // Rows buffered before the output file is opened come first and keep the
  // buffer's way; so do the rows of a target written in place.
  Connect(-1);
  report->Prepare(fgRedoSQL, m_dir / "out");
  Feed({{"INSERT", 1, nullptr, "a", 0xA1, 0xA10}});
  report->BeginUndoRedo();
  Feed({{"INSERT", 2, nullptr, "b", 0xA2, 0xA20}});
  EXPECT_EQ(report->BufferedRows(), 2);
  report->PrintUndoRedo();
  EXPECT_EQ(IdsInScript(ReadFile(m_dir / "out")), (std::vector<int>{1, 2}));
  Connect(-1);
  report->Prepare(fgRedoSQL, "/dev/null");
  report->BeginUndoRedo();
  Feed(SevenInserts());
  EXPECT_EQ(report->BufferedRows(), 7);
  report->PrintUndoRedo();
}

// The file of a run that streams its rows is made before the pass and put
// in place only by PrintUndoRedo: a run that cannot create it fails at
// once, and one that fails or ends before leaves an earlier file as it was
// and nothing beside it.
TEST_F(RedoUndoOutput, AStreamedRunThatFailsLeavesNoFileBehind) {
  for (FileGen mode : {fgRedoSQL, fgUndoCSV}) {
    Connect(-1);
    report->Prepare(mode, m_dir / "missing/out.sql");
    EXPECT_EQ(KeyOf([&] { report->BeginUndoRedo(); }), "QEV0113E") << mode;
  }
  const std::string out = m_dir / "out";
  const std::string earlier = "-- the script of an earlier run\n";
  qevtest::WriteFile(out, earlier);
  const struct {
    const char* name;
    void (*end)(std::unique_ptr<TestReport>&);
  } ends[] = {
      {"closed", [](std::unique_ptr<TestReport>& r) { r->CloseAll(); }},
      {"destroyed", [](std::unique_ptr<TestReport>& r) { r.reset(); }},
      {"opened again", [](std::unique_ptr<TestReport>& r) { r->OpenStatementBuffer(false); }},
  };
  for (const auto& end : ends) {
    Connect(-1);
    report->Prepare(fgRedoSQL, out);
    report->BeginUndoRedo();
    Feed(ManyOperations());
    // The file being written has no name yet where the file system allows
    // it; elsewhere it lies beside the target.
    EXPECT_EQ(FilesIn(m_dir.path()).size(), qevtest::MakesUnnamedFiles(m_dir.path()) ? 1u : 2u);
    end.end(report);
    EXPECT_EQ(ReadFile(out), earlier) << end.name;
    EXPECT_EQ(FilesIn(m_dir.path()), (std::vector<std::string>{"out"})) << end.name;
  }
  // A write that fails while the rows are made ends the run.
  Connect(-1);
  report->Prepare(fgRedoCSV, out);
  report->BeginUndoRedo();
  std::string key;
  {
    qevtest::FileSizeLimit full(4096);
    key = KeyOf([&] {
      Feed(ManyOperations());
      report->PrintUndoRedo();
    });
  }
  EXPECT_EQ(key, "QEV0355E");
  EXPECT_EQ(ReadFile(out), earlier);
  EXPECT_EQ(FilesIn(m_dir.path()), (std::vector<std::string>{"out"}));
}

TEST_F(RedoUndoOutput, LongDataStoresLiveFromOpenToClose) {
  report->SetLongOutSize("");
  report->CheckLongDir();
  const std::string dir = m_dir / "LONG/SAMPLE";
  EXPECT_TRUE(report->LongStoresOpen());
  EXPECT_TRUE(FileExists((dir + "/writechk").c_str()));
  for (const char* store : {"lobdm", "lobbckpdm", "lfdm", "lfbckpdm"})
    EXPECT_TRUE(FileExists((dir + "/" + store + ".cfg").c_str())) << store;
  // Opening again makes them empty again.
  const DB2LogRecord record = Operation(1, 2);
  report->Put(report->LobStore(), record, true, 0, "value");
  report->CheckLongDir();
  report->LobStore().SetCurrentKey(LongDataKey(record.GetRawURID(), record.GetRawLSN(), true, 0));
  EXPECT_EQ(report->LobStore().GetDataSize(), 0u);
  report->CloseAll();
  EXPECT_FALSE(report->LongStoresOpen());
  for (const char* store : {"lobdm", "lobbckpdm", "lfdm", "lfbckpdm"})
    EXPECT_FALSE(FileExists((dir + "/" + store + ".cfg").c_str())) << store;
  EXPECT_TRUE(FileExists((dir + "/writechk").c_str()));
  // The destructor deletes the stores of a report never closed.
  report->CheckLongDir();
  report.reset();
  EXPECT_FALSE(FileExists((dir + "/lfdm.cfg").c_str()));

  // A long-data directory that cannot be made.
  Connect(-1);
  ASSERT_TRUE(CreateDir(m_dir / "blocked", nullptr));
  report->SetWorkPath(m_dir / "blocked");
  qevtest::WriteFile(m_dir / "blocked/LONG", "a file in the way");
  EXPECT_EQ(KeyOf([&] { report->CheckLongDir(); }), "QEV0262E");
  EXPECT_FALSE(report->LongStoresOpen());
}

}  // namespace
