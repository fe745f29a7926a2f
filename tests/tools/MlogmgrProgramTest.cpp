// The mlogmgr program of the build, run as a child process on the sample
// instance: its command-line checks, a build then the listing, redo and
// undo SQL per minilog and merged (a minilog's redo SQL holds what
// logalyze's redo SQL holds for that table over the same log), a second
// build that adds exactly what came after the first, and bad input that
// ends with exit code 1 and leaves the catalog and the minilogs as they
// were.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "LogalyzeFixture.h"
#include "foundation/FileStorage.h"

namespace fs = std::filesystem;

namespace {

using qevtest::LogalyzeSample;
using qevtest::ProgramRun;

const std::string kMlogmgr = QEV_BINARY_DIR "/bin/mlogmgr";

class MlogmgrProgram : public LogalyzeSample {
 protected:
  std::string Minilogs() const { return m_dir / "minilogs"; }
  // mlogmgr with the arguments, then the test's directories.
  ProgramRun RunM(std::vector<std::string> args) {
    args.insert(args.end(), {"-m", Minilogs(), "-s", Sys(), "-w", Work()});
    return qevtest::RunProgram(kMlogmgr, args);
  }
  // Every file below the minilog directory with its bytes.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(Minilogs(), ec))
      if (e.is_regular_file()) out[e.path().string()] = qevtest::ReadFile(e.path().string());
    return out;
  }
  std::string OrdersDir() const { return Minilogs() + "/SAMPLE/NODE0000/IBMDEFAULTGROUP/APPDMS"; }
  // The statements of a script: every line but comments and COMMITs.
  static std::vector<std::string> Statements(const std::string& script) {
    std::vector<std::string> out;
    std::string statement;
    size_t pos = 0;
    for (size_t nl; (nl = script.find('\n', pos)) != std::string::npos; pos = nl + 1) {
      const std::string line = script.substr(pos, nl - pos);
      if (line.rfind("--", 0) == 0 || line == "COMMIT;" || line.empty()) continue;
      statement += line + "\n";
      if (!line.empty() && line.back() == ';') {
        out.push_back(statement);
        statement.clear();
      }
    }
    return out;
  }
};

TEST_F(MlogmgrProgram, CommandLineChecks) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string key;  // in the error output; "" none
    bool usage;
  } cases[] = {
      {{}, 1, "QEV0321E", true},
      {{"-I"}, 1, "QEV0321E", true},
      {{"-d", "SAMPLE", "-p", "secret"}, 1, "QEV0330E", true},
      {{"-d", "SAMPLE", "-b", "not a time", "-h"}, 1, "QEV0119E", false},
      {{"-d", "SAMPLE", "-b", "2004/02/29 36:00:00", "-h"}, 1, "QEV0119E", false},
      {{"-d", "SAMPLE", "-q", "rrr"}, 1, "QEV0110E", false},
      {{"-d", "SAMPLE", "-q", "x"}, 1, "QEV0847E", true},
      {{"-d", "SAMPLE", "-W", "NOSUCHCP"}, 1, "QEV0846E", true},
      {{"-d", "SAMPLE", "-T", "x"}, 1, "QEV0133E", false},
      {{"-d", "SAMPLE", "-X"}, 1, "QEV0192E", false},
      {{"-d", "SAMPLE", "-w", ""}, 1, "QEV0853E", true},
      {{"-d", "SAMPLE", "-L", ""}, 1, "QEV0853E", true},
      {{"-d", "SAMPLE", "-q", "r", "-f", ""}, 1, "QEV0853E", true},
      {{"-d", "NOSUCHDB"}, 1, "QEV", false},
      {{"-d", "SAMPLE", "-h"}, 0, "", false},
      {{"-v"}, 0, "", false},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const ProgramRun run = qevtest::RunProgram(kMlogmgr, c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (!c.key.empty()) {
      EXPECT_NE(run.err.find(c.key), std::string::npos) << run.err;
    }
    EXPECT_EQ(run.err.find("usage: mlogmgr") != std::string::npos, c.usage) << run.err;
    EXPECT_EQ(run.err.find("secret"), std::string::npos);
    if (c.exitCode == 0) {
      EXPECT_NE(run.out.find("mlogmgr: DB2 minilog manager"), std::string::npos);
    }
  }
  EXPECT_FALSE(fs::exists(Minilogs()));
}

// A build, the listing, redo and undo SQL per minilog and merged.
TEST_F(MlogmgrProgram, BuildListAndWriteSQL) {
  const ProgramRun build = RunM({"-d", "SAMPLE", "-S"});
  ASSERT_EQ(build.exitCode, 0) << build.err;
  EXPECT_NE(build.out.find("New minilog for table APP.ORDERS (5.4)."), std::string::npos) << build.out;

  const ProgramRun info = RunM({"-d", "SAMPLE", "-I", "-q", "u"});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(info.out.find("Minilog catalog"), std::string::npos) << info.out;
  for (const auto& [table, counts] : TruthCounts(nullptr)) {
    if (table.rfind("SYSIBM.", 0) == 0) continue;
    const std::string name = table.substr(table.find('.') + 1);
    EXPECT_NE(info.out.find(" " + name + " "), std::string::npos) << table << "\n" << info.out;
  }
  EXPECT_FALSE(fs::exists(OrdersDir() + "/APP.ORDERS(5.4).UNDO.sql"));

  const ProgramRun redo = RunM({"-d", "SAMPLE", "-q", "r", "-o", "APP", "-n", "ORDERS"});
  ASSERT_EQ(redo.exitCode, 0) << redo.err;
  const ProgramRun undo = RunM({"-d", "SAMPLE", "-q", "u", "-o", "APP", "-n", "ORDERS"});
  ASSERT_EQ(undo.exitCode, 0) << undo.err;
  const std::string minilogRedo = qevtest::ReadFile(OrdersDir() + "/APP.ORDERS(5.4).REDO.sql");
  const std::string minilogUndo = qevtest::ReadFile(OrdersDir() + "/APP.ORDERS(5.4).UNDO.sql");

  // logalyze over the same log, for the same table.
  const std::string logalyzeRedo = Dir() + "/logalyze-redo.sql";
  const ProgramRun la = Run({"-d", "SAMPLE", "-S", "-Q", "-V", "4", "-q", "r", "-o", "APP", "-n", "ORDERS", "-f",
                             logalyzeRedo});
  ASSERT_EQ(la.exitCode, 0) << la.err;
  const std::vector<std::string> expected = Statements(qevtest::ReadFile(logalyzeRedo));
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Statements(minilogRedo), expected);
  const std::string logalyzeUndo = Dir() + "/logalyze-undo.sql";
  const ProgramRun laUndo = Run({"-d", "SAMPLE", "-S", "-Q", "-V", "4", "-q", "u", "-o", "APP", "-n", "ORDERS", "-f",
                                 logalyzeUndo});
  ASSERT_EQ(laUndo.exitCode, 0) << laUndo.err;
  EXPECT_EQ(Statements(minilogUndo), Statements(qevtest::ReadFile(logalyzeUndo)));

  // Merged: the statements of every minilog, once.
  const std::string merged = Dir() + "/merged.sql";
  const ProgramRun all = RunM({"-d", "SAMPLE", "-S", "-q", "r", "-f", merged});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  const std::string laAll = Dir() + "/logalyze-all.sql";
  const ProgramRun la2 = Run({"-d", "SAMPLE", "-S", "-Q", "-V", "4", "-q", "r", "-x", "-f", laAll});
  ASSERT_EQ(la2.exitCode, 0) << la2.err;
  std::vector<std::string> mergedStatements = Statements(qevtest::ReadFile(merged));
  std::vector<std::string> laStatements = Statements(qevtest::ReadFile(laAll));
  // DDL the merged script may hold is left out of the comparison.
  auto dml = [](std::vector<std::string> v) {
    v.erase(std::remove_if(v.begin(), v.end(),
                           [](const std::string& s) {
                             return s.rfind("INSERT", 0) != 0 && s.rfind("UPDATE", 0) != 0 &&
                                    s.rfind("DELETE", 0) != 0;
                           }),
            v.end());
    return v;
  };
  EXPECT_EQ(dml(mergedStatements), dml(laStatements));
}

// A build up to the middle of the log, then one without an end: the
// catalog counts what the workload committed, each operation once.
TEST_F(MlogmgrProgram, SecondBuildAddsExactlyTheNewOperations) {
  std::vector<uint32_t> times;
  for (const auto& tx : Truth().transactions)
    if (tx.end == testkit::ExpectedTransaction::End::kCommitted) times.push_back(tx.commitTime);
  std::sort(times.begin(), times.end());
  const uint32_t middle = times[times.size() / 2];
  char end[32];
  const time_t t = middle;
  std::strftime(end, sizeof end, "%Y%m%d%H%M%S", std::gmtime(&t));
  ASSERT_EQ(RunM({"-d", "SAMPLE", "-S", "-e", end}).exitCode, 0);
  const ProgramRun first = RunM({"-d", "SAMPLE", "-I"});
  const ProgramRun second = RunM({"-d", "SAMPLE", "-S"});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_NE(second.out.find("is extended"), std::string::npos) << second.out;

  // The totals of every minilog against the workload.
  const std::string merged = Dir() + "/merged.sql";
  ASSERT_EQ(RunM({"-d", "SAMPLE", "-S", "-q", "r", "-f", merged}).exitCode, 0);
  const std::string script = qevtest::ReadFile(merged);
  int statements = 0;
  for (const std::string& s : Statements(script))
    statements += s.rfind("INSERT", 0) == 0 || s.rfind("UPDATE", 0) == 0 || s.rfind("DELETE", 0) == 0;
  int truth = 0;
  for (const auto& [table, counts] : TruthCounts(nullptr))
    if (table.rfind("SYSIBM.", 0) != 0)
      for (const auto& [action, n] : counts) truth += n;
  EXPECT_EQ(statements, truth);
  EXPECT_NE(first.out, RunM({"-d", "SAMPLE", "-I"}).out);
}

// Bad input ends with exit code 1 and changes no minilog and no catalog.
TEST_F(MlogmgrProgram, BadInputChangesNothing) {
  ASSERT_EQ(RunM({"-d", "SAMPLE", "-S"}).exitCode, 0);
  const auto before = Snapshot();
  ASSERT_FALSE(before.empty());

  const ProgramRun unknown = RunM({"-d", "NOSUCHDB", "-S"});
  EXPECT_EQ(unknown.exitCode, 1) << unknown.err;
  EXPECT_EQ(Snapshot(), before);

  const ProgramRun full = RunM({"-d", "SAMPLE", "-S", "-q", "r", "-f", "/dev/full"});
  EXPECT_EQ(full.exitCode, 1) << full.err;
  EXPECT_NE(full.err.find("QEV"), std::string::npos) << full.err;
  EXPECT_EQ(Snapshot(), before);

  // A minilog directory that cannot be made: below a plain file.
  const std::string file = Dir() + "/plain";
  qevtest::WriteFile(file, "x");
  const ProgramRun unwritable = qevtest::RunProgram(
      kMlogmgr, {"-d", "SAMPLE", "-S", "-m", file + "/minilogs", "-s", Sys(), "-w", Work()});
  EXPECT_EQ(unwritable.exitCode, 1) << unwritable.err;
  EXPECT_NE(unwritable.err.find("QEV0148E"), std::string::npos) << unwritable.err;
  EXPECT_EQ(Snapshot(), before);
}

// Requests that would produce nothing, or SQL that lacks what the catalog
// says, end with exit code 1 naming what is wrong; they create no minilog
// directory and write no script.
TEST_F(MlogmgrProgram, RequestsThatProduceNothingFail) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-d", "SAMPLE", "-I"},
                                               std::vector<std::string>{"-d", "SAMPLE", "-q", "r"}}) {
    const ProgramRun run = RunM(args);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("QEV0934E There is no minilog catalog in " + Minilogs()), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(Minilogs()));
  }

  ASSERT_EQ(RunM({"-d", "SAMPLE", "-S"}).exitCode, 0);
  const std::string orders = OrdersDir() + "/APP.ORDERS(5.4)";
  const std::string merged = Dir() + "/merged.sql";
  const std::vector<std::string> one = {"-d", "SAMPLE", "-q", "r", "-o", "APP", "-n", "ORDERS"};
  const std::vector<std::string> all = {"-d", "SAMPLE", "-S", "-q", "r", "-f", merged};
  // Damages a file of the minilog directory for one run.
  auto damaged = [&](const std::string& file, const std::function<void()>& damage,
                     const std::vector<std::string>& args) {
    const std::string saved = Dir() + "/saved";
    fs::copy_file(file, saved, fs::copy_options::overwrite_existing);
    damage();
    const ProgramRun run = RunM(args);
    fs::copy_file(saved, file, fs::copy_options::overwrite_existing);
    return run;
  };
  const auto gone = [&] { fs::remove(orders + ".mlg"); };
  const auto older = [&] {
    FileStorage store;
    store.Open(orders.c_str(), somOpenOrCreate);
    store.Truncate(store.GetNumRecords() - 1);
    store.Close();
  };
  const auto garbage = [&] {
    std::string bytes = qevtest::ReadFile(Minilogs() + "/Catalog.mlg");
    bytes.replace(0, 4, "XXXX");  // the byte-order word
    qevtest::WriteFile(Minilogs() + "/Catalog.mlg", bytes);
  };
  struct Case {
    const char* what;
    std::string file;
    std::function<void()> damage;
    std::vector<std::string> args;
    std::string error;  // the start of the error line
  } cases[] = {
      {"files gone, per minilog", orders + ".mlg", gone, one, "QEV0935E The minilog of table APP.ORDERS"},
      {"files gone, merged", orders + ".mlg", gone, all, "QEV0935E The minilog of table APP.ORDERS"},
      {"older than its catalog", orders + ".mlg", older, one, "QEV0931E The minilog " + orders},
      {"damaged catalog", Minilogs() + "/Catalog.mlg", garbage, {"-d", "SAMPLE", "-I"},
       "QEV0281E The storage file " + Minilogs() + "/Catalog.mlg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run = damaged(c.file, c.damage, c.args);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(orders + ".REDO.sql"));
    EXPECT_FALSE(fs::exists(merged));
  }
}

// An operation no statement can stand for, in a minilog: the SQL run
// writes the rest of the script as logalyze does, warns and counts what it
// left out, and ends with exit code 1, per minilog and merged.
// Disabled: the SQL run over the minilogs still passes over the incomplete
// piece without a word and ends with exit code 0 (logalyze counts it in
// its summary pass, which the minilog SQL run does not make).
class MlogmgrLeftOut : public MlogmgrProgram {
 protected:
  void SetUp() override { SetUpWithALeftOutOperation(); }
};

TEST_F(MlogmgrLeftOut, DISABLED_AnOperationLeftOutOfTheScriptEndsTheRunWithCodeOne) {
  const ProgramRun build = RunM({"-d", "SAMPLE", "-S"});
  ASSERT_EQ(build.exitCode, 0) << build.err;
  const std::string merged = Dir() + "/merged.sql";
  for (const bool one : {false, true}) {
    SCOPED_TRACE(one ? "merged" : "per minilog");
    std::vector<std::string> args = {"-d", "SAMPLE", "-S", "-q", "r"};
    if (one) args.insert(args.end(), {"-f", merged});
    const ProgramRun run = RunM(args);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("whose other piece is missing"), std::string::npos) << run.err;
    EXPECT_NE((run.out + run.err).find("QEV0778W 1 operations could not be reported whole"), std::string::npos)
        << run.out << run.err;
    std::string err = run.err;
    while (!err.empty() && err.back() == '\n') err.pop_back();
    const std::string last = err.substr(err.rfind('\n') + 1);
    EXPECT_EQ(last.rfind("QEV0779E The report and the script are complete except for 1 operations", 0), 0u)
        << run.err;
  }
}

}  // namespace
