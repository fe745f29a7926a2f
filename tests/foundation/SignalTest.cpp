// Signal handling in forked children: the exit flag on the first interrupt or
// termination signal, the end of the process at the fourth or on a fatal
// signal, with the texts on standard error and the trace line per signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "foundation/SigHandler.h"

namespace {

using qevtest::ReadFile;
using qevtest::ScopedEnv;
using qevtest::TempDir;

// A step of the child: a signal to raise, or kClearFlag to clear the exit
// flag as the bridge does when an analysis has ended.
constexpr int kClearFlag = 0;

struct ChildResult {
  bool exited;
  int exitCode;
  std::string err;
  std::string trace;
};

// Runs the steps in a child with its own handler state; the child ends with
// 0 when the flag is set after its steps, 2 when it is not.
ChildResult RunChild(const std::vector<int>& steps, bool withTrace) {
  TempDir dir;
  const std::string errPath = dir / "stderr";
  const std::string tracePath = dir / "trace";
  ScopedEnv env("REGISTRATOR_FILE", withTrace ? tracePath.c_str() : nullptr);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
    SigHandler restart(0);  // clears the flag, takes the trace file, installs
    for (int step : steps) {
      if (step == kClearFlag)
        g_bExitSignalReceived = false;
      else
        raise(step);
    }
    _exit(g_bExitSignalReceived ? 0 : 2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(errPath),
          ReadFile(tracePath)};
}

const char kInt[] = "got signal #2: SIGINT: Process interrupt\n";
const char kTerm[] = "got signal #15: SIGTERM: Process termination\n";
const char kEnd[] = "execution terminated.\n";
const char kMax[] = "maximum of serial signals reached.\n";

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Signals, SeriesOfSignalsInAChild) {
  struct Case {
    const char* name;
    std::vector<int> steps;
    int exitCode;  // 0: flag set and the child went on; 1: ended by the handler
    std::string err;
    std::string trace;
  } cases[] = {
      {"one interrupt sets the flag", {SIGINT}, 0, "", kInt},
      {"second and third are only traced", {SIGINT, SIGTERM, SIGTERM}, 0, "",
       std::string(kInt) + Repeat(kTerm, 2)},
      {"fourth ends the process", {SIGINT, SIGTERM, SIGTERM, SIGTERM}, 1,
       std::string(kMax) + kEnd, std::string(kInt) + Repeat(kTerm, 3)},
      {"four terminations", {SIGTERM, SIGTERM, SIGTERM, SIGTERM}, 1, std::string(kMax) + kEnd,
       Repeat(kTerm, 4)},
      {"clearing the flag starts the series anew",
       {SIGINT, SIGTERM, kClearFlag, SIGTERM, SIGTERM, SIGTERM}, 0, "",
       std::string(kInt) + Repeat(kTerm, 4)},
      {"hangup ends at once", {SIGHUP}, 1, kEnd, "got fatal signal #1: SIGHUP: Hangup.\n"},
      {"hangup ends whatever the flag", {SIGINT, SIGHUP}, 1, kEnd,
       std::string(kInt) + "got fatal signal #1: SIGHUP: Hangup.\n"},
      {"quit ends at once", {SIGQUIT}, 1, kEnd, "got fatal signal #3: SIGQUIT: Process quit\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildResult r = RunChild(c.steps, true);
    ASSERT_TRUE(r.exited) << "the child must end by exiting, not by the signal";
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.trace, c.trace);
  }
}

TEST(Signals, WithoutTraceFileTheHandlerStillWorks) {
  ChildResult r = RunChild({SIGTERM}, false);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 0);
  r = RunChild({SIGHUP}, false);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, kEnd);
  EXPECT_EQ(r.trace, "");
}

TEST(Signals, LoadingTheEngineInstalledTheHandler) {
  EXPECT_FALSE(g_bExitSignalReceived);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    struct sigaction current;
    ASSERT_EQ(sigaction(sig, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, &sig_handler) << sig;
  }
}

}  // namespace
