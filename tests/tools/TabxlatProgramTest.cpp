// The tabxlat program of the build, run as a child process on the sample
// instance: the combinations of its options (each refusal with its key, the
// usage text and exit code 1), help and version; extraction of the sample
// backups' tables to IXF and DEL files holding the rows that made them;
// recovery through the stand-in's restore; bad input ends with exit code 1,
// its message and no export file.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../backup/ExportDriverSupport.h"
#include "ProgramRun.h"
#include "SampleBackups.h"
#include "SampleEnv.h"
#include "SampleTablespaces.h"
#include "SampleTarget.h"
#include "SampleWorkload.h"
#include "TestUtil.h"
#include "WorkloadTruth.h"

namespace fs = std::filesystem;
using namespace exportdriver;

namespace {

// QEV_BINARY_DIR has to be a string literal, since the path is joined to it by literal
// concatenation.
const std::string kTabxlat = QEV_BINARY_DIR "/bin/tabxlat";

// Googletest builds a new fixture for each test, so no test sees the sample instance, directories
// or journal of another. Out() and Expected() are only paths at first: a test that needs them
// creates them itself.
class Tabxlat : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(Work()); }
  std::string Work() const { return m_dir.path() + "/work"; }
  std::string Out() const { return m_dir.path() + "/out"; }
  std::string Expected() const { return m_dir.path() + "/expected"; }
  // Appends -w after the caller's arguments, so a case that passes its own -w gives the option
  // twice. Tests that need -w absent, need their own value to stand, or end on an option lacking
  // its value call RunProgram directly.
  qevtest::ProgramRun Run(std::vector<std::string> args) {
    args.insert(args.end(), {"-w", Work()});
    return qevtest::RunProgram(kTabxlat, args);
  }
  // The usage text is checked both ways: with usage false, a refusal that prints it fails too.
  // Standard output must stay empty, so the message may go to the error output only.
  void ExpectRefused(const qevtest::ProgramRun& run, const std::string& key, bool usage) {
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(key), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("usage: tabxlat") != std::string::npos, usage) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // Writes into Expected(), which ExpectSameExport later compares with Out(). Callers empty and
  // recreate that directory first, so that it holds the files of one table and one format only.
  void WriteExpectedOf(const char* name, const std::string& format) {
    WriteSampleExpected(name, format, Expected(), m_written.path());
  }

  // Members are destroyed in reverse order, so the sample instance outlives the temporary
  // directories below it.
  qevtest::SampleEnv m_env;
  qevtest::TempDir m_dir;
  // Kept apart from m_dir, so that nothing written here turns up in the comparison of Out() with
  // Expected().
  qevtest::TempDir m_written;
  exporttest::ConsoleUtf8 m_console;
};

// Each case pins one refusal and also the order of the checks. For example, "password without
// user" lacks -b as well, yet the missing user (QEV0330E) must be reported and not the missing
// backup time (QEV0329E).
TEST_F(Tabxlat, OptionCombinations) {
  // An extraction complete but for the choice of a table, which by itself is the "no table" case
  // (QEV0334E). The other cases add options to it, so the added ones are what the refusal is
  // about.
  const std::vector<std::string> extract = {"-d", "SAMPLE", "-b", testkit::kSampleOfflineBackup, "-e", "DEL", "-f",
                                            "out"};
  // Takes the base list by value, so extract stays unchanged from one case to the next.
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  // The presence of -e decides the mode: cases with it are extractions, which need -f and refuse
  // -r and -N, while "-b ... -X" without it is a recovery, which needs the map and refuses -F, -T,
  // -o, -n and -f.
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* key;
  } cases[] = {
      {"nothing", {}, "QEV0321E"},
      {"password without user", {"-d", "SAMPLE", "-p", "secret"}, "QEV0330E"},
      {"no backup time", {"-d", "SAMPLE", "-X", "3:4"}, "QEV0329E"},
      {"extract without output", {"-d", "SAMPLE", "-b", "20040301120000", "-e", "DEL", "-X", "3:4"}, "QEV0442E"},
      {"schema without name", with(extract, {"-o", "DB2INST1"}), "QEV0331E"},
      {"name and table id", with(extract, {"-o", "DB2INST1", "-n", "ORDERS", "-F", "4"}), "QEV0332E"},
      {"ids and map", with(extract, {"-T", "3", "-F", "4", "-X", "3:4"}), "QEV0333E"},
      {"no table", extract, "QEV0334E"},
      {"target database", with(extract, {"-X", "3:4", "-r", "TARGET"}), "QEV0335E"},
      {"target node", with(extract, {"-X", "3:4", "-N", "0"}), "QEV0336E"},
      {"recovery with -F", {"-d", "SAMPLE", "-b", "20040301120000", "-X", "3:4", "-F", "4"}, "QEV0337E"},
      {"recovery with -T", {"-d", "SAMPLE", "-b", "20040301120000", "-X", "3:4", "-T", "3"}, "QEV0338E"},
      {"recovery with -o", {"-d", "SAMPLE", "-b", "20040301120000", "-X", "3:4", "-o", "A"}, "QEV0339E"},
      {"recovery with -n", {"-d", "SAMPLE", "-b", "20040301120000", "-X", "3:4", "-n", "T"}, "QEV0340E"},
      {"recovery with -f", {"-d", "SAMPLE", "-b", "20040301120000", "-X", "3:4", "-f", "x"}, "QEV0341E"},
      {"recovery without map", {"-d", "SAMPLE", "-b", "20040301120000"}, "QEV0342E"},
      {"target node of another partition", {"-d", "SAMPLE", "-b", "20040301120000", "-X", "3:4", "-N", "1"},
       "QEV0376E"},
      // An empty output directory is the file-system root.
      {"empty output", {"-d", "SAMPLE", "-b", "20040301120000", "-e", "DEL", "-f", "", "-T", "3", "-F", "4"},
       "QEV0853E"},
      {"empty work directory", with(extract, {"-T", "3", "-F", "4", "-w", ""}), "QEV0853E"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefused(Run(c.args), c.key, true);
  }
  // Refused values and a malformed command line: the message alone.
  ExpectRefused(Run({"-d", "SAMPLE", "-b", "yesterday"}), "QEV0119E", false);
  // The map must be used up to its last character: "3:4" is valid, "3:4x" is not. This command
  // line and the next also lack -b, so a bad value is reported ahead of the missing backup time.
  ExpectRefused(Run({"-d", "SAMPLE", "-X", "3:4x"}), "QEV0149E", false);
  ExpectRefused(Run({"-d", "SAMPLE", "-N", "x"}), "QEV0135E", false);
  // Run would put -w behind the final -d, which must stay without a value here. The leading -v
  // does not rescue the command line: the malformed option is still refused.
  ExpectRefused(qevtest::RunProgram(kTabxlat, {"-v", "-d"}), "QEV0192E", false);

  const qevtest::ProgramRun version = qevtest::RunProgram(kTabxlat, {"-d", "SAMPLE", "-v"});
  EXPECT_EQ(version.exitCode, 0);
  // rfind with position 0 can match only at the start, so this means "begins with".
  EXPECT_EQ(version.out.rfind("tabxlat: ", 0), 0u) << version.out;
  const qevtest::ProgramRun help = qevtest::RunProgram(kTabxlat, {"-h"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: tabxlat"), std::string::npos);
  EXPECT_NE(help.out.find("-X map"), std::string::npos);
}

// Each of these times, read with its fields carried over, is the time of
// the sample's offline backup: refused, it extracts nothing.
TEST_F(Tabxlat, ImpossibleTimesAreRefused) {
  // The directory has to exist: is_empty throws on a missing path, and a missing output directory
  // could become a second reason for failure.
  fs::create_directories(Out());
  // 2004 is a leap year, so 30 February carries over to 1 March; hour 36 of 29 February is 12:00
  // on 1 March; second 60 of 11:59 is 12:00:00. All of them land on 20040301120000.
  for (const char* time : {"20040230120000", "20040229360000", "20040301115960", "2004/02/30 12:00:00"}) {
    SCOPED_TRACE(time);
    const qevtest::ProgramRun run = Run({"-d", "SAMPLE", "-b", time, "-e", "DEL", "-f", Out(), "-T", "3", "-F", "4"});
    ExpectRefused(run, "QEV0119E", false);
    // The message must quote the time as it was typed, not a normalised form of it.
    EXPECT_NE(run.err.find(time), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(Out()));
  }
}

// The command line has a user and a password but no -b, so the run ends early with QEV0329E, and
// the trace is then searched for what it recorded of the arguments.
TEST_F(Tabxlat, PasswordsNeverReachTheTrace) {
  const std::string trace = m_dir.path() + "/trace";
  // The child process inherits both variables; ScopedEnv limits them to this test.
  qevtest::ScopedEnv file("REGISTRATOR_FILE", trace.c_str());
  qevtest::ScopedEnv all("BLCONF", "y");
  ExpectRefused(Run({"-d", "SAMPLE", "-u", "alice", "-p", "s3cr3t-pw"}), "QEV0329E", true);
  const std::string text = qevtest::ReadFile(trace);
  // Proves that the trace did record the masked password. Without this, an empty trace would
  // satisfy the next check.
  EXPECT_NE(text.find("********"), std::string::npos);
  EXPECT_EQ(text.find("s3cr3t-pw"), std::string::npos);
}

TEST_F(Tabxlat, ExtractsSampleTablesAsTheirRows) {
  // Covers the three ways to choose a table: schema and name, table space and table id, and a map.
  // The lower-case "del" checks that the format is accepted in either case.
  const struct {
    const char* format;
    std::vector<std::string> choose;
    const char* table;
  } cases[] = {{"IXF", {"-o", "DB2INST1", "-n", "DEPARTMENT"}, "DEPARTMENT"},
               {"DEL", {"-T", "3", "-F", "4"}, "ORDERS"},
               {"del", {"-X", "2:6"}, "STAFF"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    // Both directories are emptied for each case, or the files of the previous table would enter
    // the comparison.
    fs::remove_all(Out());
    fs::remove_all(Expected());
    fs::remove_all(Work());  // a work directory not yet there is made
    fs::create_directories(Out());
    fs::create_directories(Expected());
    std::vector<std::string> args = {"-d", "SAMPLE", "-b", "2004/03/01 12:00:00", "-e", c.format, "-f", Out()};
    args.insert(args.end(), c.choose.begin(), c.choose.end());
    const qevtest::ProgramRun run = Run(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // The program gets the format as the case spells it, while the expected files are asked for by
    // the upper-case name, so "del" is compared with a "DEL" export.
    WriteExpectedOf(c.table, std::string(c.format) == "IXF" ? "IXF" : "DEL");
    ExpectSameExport(Out(), Expected());
  }
}

// The lines of a DEL file.
size_t Lines(const std::string& file) {
  const std::string text = qevtest::ReadFile(file);
  // Counts newline characters, so a last line without one is not counted and a line break inside a
  // quoted value would count as a further line.
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(Tabxlat, FindsTablesOfShortSchemasByNameAndCatalogTablesById) {
  // SYSIBM.SYSTABLES of the backups holds a row for each table of the
  // sample's catalog; INV.PARTS has a schema shorter than the 8 characters
  // -o pads it to.
  const size_t catalogRows = testkit::SampleCatalogTables("DB2INST1").size();
  // The export file is named after the table space and table ids, however the table was chosen:
  // SYSIBM.SYSTABLES by name, -T 0 -F 2 and the map 0:2 all lead to [0].[2].
  const struct {
    const char* format;
    std::vector<std::string> choose;
    const char* file;
  } cases[] = {{"DEL", {"-o", "INV", "-n", "PARTS"}, "[3].[6].del"},
               {"IXF", {"-o", "inv", "-n", "parts"}, "[3].[6].ixf"},
               {"DEL", {"-o", "SYSIBM", "-n", "SYSTABLES"}, "[0].[2].del"},
               {"DEL", {"-T", "0", "-F", "2"}, "[0].[2].del"},
               {"IXF", {"-X", "0:2"}, "[0].[2].ixf"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.choose[0] + " " + c.choose[1]);
    fs::remove_all(Out());
    fs::remove_all(Expected());
    fs::create_directories(Out());
    fs::create_directories(Expected());
    std::vector<std::string> args = {"-d", "SAMPLE", "-b", testkit::kSampleOfflineBackup, "-e", c.format, "-f", Out()};
    args.insert(args.end(), c.choose.begin(), c.choose.end());
    const qevtest::ProgramRun run = Run(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string file = Out() + "/" + c.file;
    // PARTS is compared whole with its expected export. For the catalog table only the row count
    // is checked, plus the row of INV.PARTS in the DEL form and a file without read errors in the
    // IXF form.
    if (std::string(c.file).rfind("[3]", 0) == 0) {
      WriteExpectedOf("PARTS", c.format);
      ExpectSameExport(Out(), Expected());
    } else if (std::string(c.format) == "DEL") {
      EXPECT_EQ(Lines(file), catalogRows);
      EXPECT_NE(qevtest::ReadFile(file).find("\"PARTS\",\"INV\""), std::string::npos);
    } else {
      const ixf::File read = ixf::Read(qevtest::ReadFile(file));
      EXPECT_TRUE(read.errors.empty()) << ::testing::PrintToString(read.errors);
      EXPECT_EQ(read.rows.size(), catalogRows);
    }
  }
}

TEST_F(Tabxlat, ATableWithEveryColumnTypeComesOutWithTheValuesWritten) {
  // ALLTYPES: LONG VARCHAR, LONG VARGRAPHIC and LOB values in its long-field
  // and LOB objects, DATALINKs of every link type, NULLs, both row layouts.
  for (const char* format : {"DEL", "IXF"}) {
    SCOPED_TRACE(format);
    fs::remove_all(Out());
    fs::remove_all(Expected());
    fs::create_directories(Out());
    fs::create_directories(Expected());
    const qevtest::ProgramRun run = Run({"-d", "SAMPLE", "-b", testkit::kSampleOnlineBackup, "-e", format, "-f",
                                         Out(), "-o", "DB2INST1", "-n", "ALLTYPES"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    WriteExpectedOf("ALLTYPES", format);
    ExpectSameExport(Out(), Expected());
  }
  // The long values themselves, as an IXF reader reads them.
  const testkit::SampleTable alltypes = [] {
    for (const testkit::SampleTable& t : testkit::SampleTablespaceTables("DB2INST1"))
      if (t.name == "ALLTYPES") return t;
    // If the table is not found, the empty one returned makes the checks below fail instead of the
    // lookup: either the row counts differ, or no long value is compared.
    return testkit::SampleTable{};
  }();
  // Relies on IXF being the last format of the loop above: each pass empties Out(), so with the
  // order reversed this file would be gone.
  const ixf::File read = ixf::Read(qevtest::ReadFile(Out() + "/[3].[5].ixf"));
  ASSERT_EQ(read.rows.size(), alltypes.rows.size());
  size_t longValues = 0;
  for (size_t r = 0; r < read.rows.size(); ++r) {
    // Row r of the file is row r written (one extent of pages in order).
    const int32_t id = std::stoi(read.rows[r].at(0).text);
    // Must come before the cast to size_t, which would turn a negative id into a huge index.
    ASSERT_GE(id, 0);
    for (const auto& [column, value] : alltypes.longValues.at(static_cast<size_t>(id))) {
      const uint16_t type = alltypes.columns[column].type;
      // Only LONG VARCHAR values are compared one by one here; the other long types are covered by
      // the comparison of whole exports above.
      if (type != testkit::FieldType::kLongVarchar) continue;
      EXPECT_EQ(read.rows[r].at(column).text, exporttest::S(value)) << "row " << id;
      ++longValues;
    }
  }
  // Keeps the loop from passing without having compared anything: at least 51 values must have
  // been seen.
  EXPECT_GT(longValues, 50u);
}

TEST_F(Tabxlat, RecoversThroughTheRestore) {
  auto client = m_env.Client();
  testkit::AddSampleTarget(*client);
  // The map reads source-target: table 3/4 of the backup goes into table 6/9 of the target
  // database. That database is given in lower case here and in upper case in a later test.
  const std::vector<std::string> args = {"-d", "SAMPLE", "-b", testkit::kSampleOfflineBackup, "-X", "3:4-6:9",
                                         "-r", "target", "-L", "/opt/xlate/lib"};
  qevtest::ProgramRun run = Run(args);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The journal is filtered by API name, so other calls of the run do not disturb the count.
  std::vector<testkit::JournalEntry> restores;
  for (const auto& e : testkit::ReadJournal(*client))
    if (e.api == "sqlurestore") restores.push_back(e);
  ASSERT_EQ(restores.size(), 1u);
  // The path is the -L directory followed by the library's name. The trailing space ends the
  // match, so a longer file name fails; likewise the spaces around tablespaces=TGTDMS allow no
  // second table space behind it.
  EXPECT_NE(restores[0].args.find(":/opt/xlate/lib/libpagexl.so "), std::string::npos) << restores[0].args;
  EXPECT_NE(restores[0].args.find(" tablespaces=TGTDMS "), std::string::npos) << restores[0].args;

  // A restore that warns recovered nothing: exit code 1 and the message.
  testkit::ArrangeResult(*client, "sqlurestore", 3, 2540, 1);
  run = Run(args);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("QEV0274E"), std::string::npos) << run.err;
  // Both runs used this work directory, so the check covers files left by the successful recovery
  // as well as by the one that warned.
  for (const auto& entry : fs::directory_iterator(Work())) {
    const std::string name = entry.path().filename();
    EXPECT_TRUE(name.rfind("SH_OP_", 0) != 0 && name.rfind("OT_", 0) != 0) << name;
  }
}

// Signals that end a recovery in the middle of its restore (four
// interrupts, or one hangup) take its option and object-table files with
// it.
TEST_F(Tabxlat, ARunEndedBySignalsLeavesNoTemporaryFiles) {
  auto client = m_env.Client();
  testkit::AddSampleTarget(*client);
  qevtest::ScopedEnv hold("DB2STANDIN_HOLD_RESTORE", "1");
  const struct {
    const char* what;
    int signal;
    int count;
  } cases[] = {{"four interrupts", SIGINT, 4}, {"a hangup", SIGHUP, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Lives outside the callback, which is called repeatedly with all output so far and must
    // remember how many signals have gone out.
    int sent = 0;
    const qevtest::ProgramRun run = qevtest::RunProgram(
        kTabxlat, {"-d", "SAMPLE", "-b", testkit::kSampleOfflineBackup, "-X", "3:4-6:9", "-r", "target", "-w", Work()},
        [&](const qevtest::ProgramRun& sofar, pid_t pid) {
          // One signal each time the restore says it holds: it is waiting.
          int held = 0;
          // Recounts the "held" messages from the start of the output on each call, as a call may
          // bring none or several new ones.
          for (size_t at = sofar.err.find("sqlurestore: held"); at != std::string::npos;
               at = sofar.err.find("sqlurestore: held", at + 1))
            ++held;
          // Sends only what is still owed. With one message held is 1 and one signal goes out; a
          // call with the same output sends nothing; a second message releases the second signal.
          // Four interrupts sent at once could merge into one, since pending standard signals are
          // not queued.
          for (; sent < c.count && sent < held; ++sent) kill(pid, c.signal);
        });
    // A smaller number means the run ended before it had taken all the signals, so the case did
    // not test what it names.
    EXPECT_EQ(sent, c.count);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("execution terminated."), std::string::npos) << run.err;
    for (const auto& entry : fs::directory_iterator(Work())) {
      const std::string name = entry.path().filename();
      EXPECT_TRUE(name.rfind("SH_OP_", 0) != 0 && name.rfind("OT_", 0) != 0) << name << " stayed";
    }
  }
}

TEST_F(Tabxlat, RecoversIntoATargetNamedWithAShortSchema) {
  auto client = m_env.Client();
  testkit::AddSampleTarget(*client);
  // INV.PARTS of the backup (3/6) into INV.PARTS of TARGET (6/12): a target
  // of other columns would be refused.
  for (const char* map : {"3:6-INV.PARTS", "3:6-inv.PARTS", "3:6-'INV     '.PARTS"}) {
    // The schema is found as written, in lower case, and quoted with blanks up to 8 characters.
    SCOPED_TRACE(map);
    // The journal keeps growing across runs, so without this the count of one restore would fail
    // from the second map on.
    testkit::ClearJournal(*client);
    const qevtest::ProgramRun run = Run({"-d", "SAMPLE", "-b", testkit::kSampleOfflineBackup, "-X", map, "-r",
                                         "TARGET", "-L", "/opt/xlate/lib"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    size_t restores = 0;
    for (const auto& e : testkit::ReadJournal(*client)) restores += e.api == "sqlurestore";
    EXPECT_EQ(restores, 1u);
  }
  // The target's catalog tables are no target of a recovery.
  testkit::ClearJournal(*client);
  ExpectRefused(Run({"-d", "SAMPLE", "-b", testkit::kSampleOfflineBackup, "-X", "3:6-0:2", "-r", "TARGET"}),
                "QEV0278E", false);
  // The refusal must come before any restore is started; the journal was cleared above, so an
  // entry could only come from this run.
  for (const auto& e : testkit::ReadJournal(*client)) EXPECT_NE(e.api, "sqlurestore");
}

TEST_F(Tabxlat, BadInputEndsWithItsKeyAndWritesNothing) {
  const std::string aFile = m_dir.path() + "/plain-file";
  qevtest::WriteFile(aFile, "not a directory");
  auto extract = [&](const std::string& time, const std::string& out, const std::vector<std::string>& choose) {
    std::vector<std::string> args = {"-d", "SAMPLE", "-b", time, "-e", "DEL", "-f", out};
    args.insert(args.end(), choose.begin(), choose.end());
    return args;
  };
  // Where the key is just "QEV", the case asks for some message of the program without fixing
  // which. The first case is one second later than the backup: the time must match exactly, and
  // the nearest backup is not taken.
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* key;
    const char* named;  // in the message, or ""
  } cases[] = {
      {"no backup at that time", extract("20040301120001", Out(), {"-X", "3:4"}), "QEV0103E", ""},
      {"unknown table", extract(testkit::kSampleOfflineBackup, Out(), {"-o", "DB2INST1", "-n", "NOSUCH"}),
       "QEV0174E", ""},
      {"unknown target name", extract(testkit::kSampleOfflineBackup, Out(), {"-X", "3:4-DB2INST1.NOSUCH"}),
       "QEV0149E", "NOSUCH"},
      {"table id out of range", extract(testkit::kSampleOfflineBackup, Out(), {"-T", "3", "-F", "99999"}),
       "QEV0855E", "99999"},
      {"table space id out of range", extract(testkit::kSampleOfflineBackup, Out(), {"-T", "70000", "-F", "4"}),
       "QEV0854E", "70000"},
      {"output under a file", extract(testkit::kSampleOfflineBackup, aFile + "/out", {"-X", "3:4"}), "QEV", ""},
      {"output to /dev/full", extract(testkit::kSampleOfflineBackup, "/dev/full", {"-X", "3:4"}), "QEV", ""},
      {"unknown database", {"-d", "NOSUCHDB", "-b", testkit::kSampleOfflineBackup, "-X", "3:4"}, "QEV", ""},
  };
  fs::create_directories(Out());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const qevtest::ProgramRun run = Run(c.args);
    ExpectRefused(run, c.key, false);
    // An empty named is found at position 0 of any text, so cases without one pass this check.
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(Out()));
  }
  // A work directory that takes no new entry (even for root: /proc) is
  // named as such, not as a lack of unique names.
  std::vector<std::string> args = extract(testkit::kSampleOfflineBackup, Out(), {"-T", "3", "-F", "4"});
  // Goes through RunProgram because Run would add the usual work directory as a second -w behind
  // this one.
  args.insert(args.end(), {"-w", "/proc"});
  const qevtest::ProgramRun readOnly = qevtest::RunProgram(kTabxlat, args);
  ExpectRefused(readOnly, "QEV0856E", false);
  EXPECT_NE(readOnly.err.find("/proc"), std::string::npos) << readOnly.err;
  EXPECT_TRUE(fs::is_empty(Out()));
  // The "output under a file" case must not have replaced the plain file in its way.
  EXPECT_EQ(qevtest::ReadFile(aFile), "not a directory");
}

// The sample whose log is the standard workload: its online backup holds
// APP.BIGPAGE (4/7), whose SMS data file holds pages 0, 4,465 and 70,001
// and no page between.
TEST(TabxlatWorkload, ASparseSmsTableComesOutWithEveryRow) {
  const testkit::Workload workload = testkit::SampleWorkload();
  // The environment is handed a pointer to the workload, which is therefore declared first and
  // destroyed last. The truth below is a reference into the environment's layout and must not
  // outlive it either.
  qevtest::SampleEnv env(&workload);
  qevtest::TempDir dir;
  const testkit::WorkloadTruth& truth = *env.Layout().workload;
  ASSERT_TRUE(truth.backup.has_value());
  // The index is needed, not just the table: backupRows is parallel to tables. If the name is not
  // found, bigpage equals the size and the assertion stops the test before it is used.
  size_t bigpage = 0;
  while (bigpage < truth.tables.size() && truth.tables[bigpage].FullName() != "APP.BIGPAGE") ++bigpage;
  ASSERT_LT(bigpage, truth.tables.size());
  const size_t rows = truth.backupRows.at(bigpage).images.size();
  // Pins the count in the truth itself, so that the comparison at the end cannot pass on an empty
  // table.
  EXPECT_EQ(rows, 3u);
  const qevtest::ProgramRun run =
      qevtest::RunProgram(kTabxlat, {"-d", "SAMPLE", "-b", truth.backup->timestamp, "-e", "DEL", "-T", "4", "-F", "7",
                                     "-f", dir.path(), "-w", dir.path() + "/work"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Gaps between the pages are normal for this table, so the run must not even warn about them.
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Lines(dir.path() + "/[4].[7].del"), rows);
}

}  // namespace
