// The logalyze program as a DBA meets it: exit codes, message keys and the
// usage text for each form of command line, and the password, given or
// typed at the prompt, never echoed nor written to the trace.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "LogalyzeFixture.h"
#include "ProgramRun.h"
#include "TerminalRun.h"
#include "TestUtil.h"

namespace {

using qevtest::kLogalyze;
using qevtest::ProgramRun;
using qevtest::RunProgram;

const char kUsage[] = "usage: logalyze -d alias";
const char kVersion[] = "logalyze: DB2 log analysis, version";
const char kHelp[] = "Reports what the recovery logs of a DB2 database hold";

struct Row {
  std::vector<std::string> args;
  int exitCode;
  std::string key;  // on standard error, at its beginning; "" = none
  bool usage;       // the usage text follows on standard error
  std::vector<std::string> out;  // what standard output holds
};

TEST(LogalyzeProgram, ArgvTable) {
  const std::vector<Row> rows = {
      {{}, 1, "QEV0321E", true, {}},
      {{"-h"}, 0, "", false, {kVersion, kUsage, kHelp}},
      // -h and -v in the middle: the options before them are applied, those
      // after them never looked at (-V 9 would be refused).
      {{"-d", "SAMPLE", "-h", "-V", "9"}, 0, "", false, {kVersion, kUsage, kHelp}},
      {{"-V", "3", "-v", "-a", "zz"}, 0, "", false, {kVersion}},
      {{"-V", "9", "-v"}, 1, "QEV0138E", false, {}},
      // Malformed command lines: the parser's key, no usage text.
      {{"-d"}, 1, "QEV0192E", false, {}},
      {{"-d", "-Q"}, 1, "QEV0192E", false, {}},
      {{"-d", "SAMPLE", "-j"}, 1, "QEV0192E", false, {}},
      {{"-d", "SAMPLE", "-Q", "now"}, 1, "QEV0192E", false, {}},
      {{"-dSAMPLE"}, 1, "QEV0192E", false, {}},
      // Usage errors of the checks.
      {{"-d", "SAMPLE", "-q", "r"}, 1, "QEV0324E", true, {}},
      {{"-d", "SAMPLE", "-D", "-f", "x.sql"}, 1, "QEV0325E", true, {}},
      {{"-d", "SAMPLE", "-p", "pw"}, 1, "QEV0330E", true, {}},
      {{"-d", "SAMPLE", "-I", "L", "-Q"}, 1, "QEV0351E", true, {}},
      {{"-d", "SAMPLE", "-I", "H", "-D"}, 1, "QEV0351E", true, {}},
      {{"-d", "SAMPLE", "-P", "x"}, 1, "QEV0320E", true, {}},
      // An empty path would be the root or a default nobody asked for.
      {{"-d", "SAMPLE", "-w", ""}, 1, "QEV0853E", true, {}},
      {{"-d", "SAMPLE", "-L", ""}, 1, "QEV0853E", true, {}},
      {{"-d", "SAMPLE", "-Q", "-q", "r", "-f", ""}, 1, "QEV0853E", true, {}},
      // A value a setter refuses: its key, no usage text.
      {{"-d", "SAMPLE", "-b", "10.03.2004"}, 1, "QEV0119E", false, {}},
      {{"-d", "SAMPLE", "-b", "20040230120000"}, 1, "QEV0119E", false, {}},  // February 30
  };
  for (const Row& row : rows) {
    std::string line;
    for (const auto& a : row.args) line += " " + a;
    SCOPED_TRACE("logalyze" + line);
    const ProgramRun run = RunProgram(kLogalyze, row.args);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    if (row.key.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.err.rfind(row.key + " ", 0), 0u) << run.err;
    }
    EXPECT_EQ(run.err.find(kUsage) != std::string::npos, row.usage) << run.err;
    for (const auto& text : row.out) EXPECT_NE(run.out.find(text), std::string::npos) << text << " in " << run.out;
    if (row.out.empty()) {
      EXPECT_EQ(run.out, "");
    }
  }
}

// The password never reaches the trace nor the terminal: typed at the
// prompt (with -p at the end or before another option) or given as the
// value of -p. The run goes on to a complete report with the user.
class LogalyzePassword : public qevtest::LogalyzeSample {
 protected:
  std::string TraceFile() const { return Dir() + "/trace.txt"; }
};

TEST_F(LogalyzePassword, TypedAtThePromptIsNeitherEchoedNorTraced) {
  const std::vector<std::vector<std::string>> forms = {{"-d", "SAMPLE", "-V", "4", "-u", "db2inst1", "-p"},
                                                       {"-p", "-d", "SAMPLE", "-u", "db2inst1", "-V", "4"}};
  for (const auto& args : forms) {
    qevtest::ScopedEnv trace("REGISTRATOR_FILE", TraceFile().c_str());
    qevtest::ScopedEnv all("BLCONF", "y");
    std::vector<std::string> full = args;
    full.insert(full.end(), {"-s", Sys(), "-w", Work()});
    const qevtest::TerminalRun run = qevtest::RunOnTerminal(
        [&]() -> std::string {
          std::vector<const char*> argv{kLogalyze.c_str()};
          for (const auto& a : full) argv.push_back(a.c_str());
          argv.push_back(nullptr);
          execv(kLogalyze.c_str(), const_cast<char* const*>(argv.data()));
          return "exec failed";
        },
        "password: ", "Pa55word\n");
    SCOPED_TRACE(run.shown);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_NE(run.shown.find("password: "), std::string::npos);
    EXPECT_EQ(run.shown.find("Pa55word"), std::string::npos) << "the password was echoed";
    const std::string traced = qevtest::ReadFile(TraceFile());
    EXPECT_NE(traced.find("CommandLine: "), std::string::npos) << "the command line is traced";
    EXPECT_EQ(traced.find("Pa55word"), std::string::npos) << "the password reached the trace";
    unlink(TraceFile().c_str());
  }
}

TEST_F(LogalyzePassword, GivenOnTheCommandLineIsMaskedInTheTrace) {
  qevtest::ScopedEnv trace("REGISTRATOR_FILE", TraceFile().c_str());
  qevtest::ScopedEnv all("BLCONF", "y");
  const ProgramRun run = Run({"-d", "SAMPLE", "-u", "db2inst1", "-p", "Pa55word", "-V", "4"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string traced = qevtest::ReadFile(TraceFile());
  EXPECT_NE(traced.find("-p ********"), std::string::npos) << traced.substr(0, 2000);
  EXPECT_EQ(traced.find("Pa55word"), std::string::npos) << "the password reached the trace";
  EXPECT_EQ(run.out.find("Pa55word"), std::string::npos);
  EXPECT_EQ(run.err.find("Pa55word"), std::string::npos);
}

}  // namespace
