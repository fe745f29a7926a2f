// Helper programs: their exit status, their standard streams on /dev/null,
// an environment of their own, and root rights given up when they run as
// the login user.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "LaunchHelpers.h"
#include "LaunchTestSupport.h"
#include "TestUtil.h"

using launchtest::IsRoot;
using launchtest::RunToEnd;

namespace {

// Runs a script with the default setup. The argument array needs writable char pointers, hence the
// local copies, which live until the call has returned.
int Shell(const char* script) {
  char sh[] = "/bin/sh", c[] = "-c";
  std::string text = script;
  char* argv[] = {sh, c, text.data(), nullptr};
  return SpawnAndWait("/bin/sh", argv);
}

// Works on a copy of the setup, so the pointer to the local output string never reaches the
// caller's one, which can be used again.
std::string ShellOutput(const char* script, const SpawnSetup& base, int& status) {
  char sh[] = "/bin/sh", c[] = "-c";
  std::string text = script;
  char* argv[] = {sh, c, text.data(), nullptr};
  std::string output;
  SpawnSetup setup = base;
  setup.output = &output;
  status = SpawnAndWait("/bin/sh", argv, setup);
  return output;
}

TEST(SpawnAndWaitTest, ReturnsTheExitStatus) {
  EXPECT_EQ(0, Shell("exit 0"));
  EXPECT_EQ(7, Shell("exit 7"));
  EXPECT_EQ(255, Shell("exit 255"));
  // A program killed by a signal has no exit status and gives -1, which stays distinct from the
  // 255 above.
  EXPECT_EQ(-1, Shell("kill -9 $$"));
  char name[] = "/nonexistent/program";
  char* argv[] = {name, nullptr};
  // A program that cannot be started gives 1, the same value as one that ran and exited with 1.
  EXPECT_EQ(1, SpawnAndWait(name, argv));
}

TEST(SpawnAndWaitTest, StandardStreamsAreOpenOnDevNullAndNothingElseIsInherited) {
  const int leaked = open("/dev/null", O_RDONLY);  // without close-on-exec
  // Below 3 it would be one of the standard streams, and the script's check that the descriptor is
  // gone would contradict its other checks.
  ASSERT_GE(leaked, 3);
  // Inside $(...) the shell's $$ is still the main shell's id, so readlink looks at that shell's
  // streams and not at its own. The echoes at the end fail unless both output streams can be
  // written.
  const std::string script = "[ \"$(readlink /proc/$$/fd/0)\" = /dev/null ] && "
                             "[ \"$(readlink /proc/$$/fd/1)\" = /dev/null ] && "
                             "[ \"$(readlink /proc/$$/fd/2)\" = /dev/null ] && "
                             "[ ! -e /proc/$$/fd/" + std::to_string(leaked) + " ] && echo written && echo error >&2";
  EXPECT_EQ(0, Shell(script.c_str()));
  close(leaked);
}

TEST(SpawnAndWaitTest, RunsWithItsOwnEnvironment) {
  qevtest::ScopedEnv preload("LD_PRELOAD", "");
  qevtest::ScopedEnv java("JAVA_TOOL_OPTIONS", "-javaagent:/tmp/agent.jar");
  // ${NAME+set} gives "set" for a variable that exists, even with an empty value, so the joined
  // text is empty only if neither variable was passed on.
  EXPECT_EQ(0, Shell("[ -z \"${JAVA_TOOL_OPTIONS+set}${LD_PRELOAD+set}\" ] && [ \"$PATH\" = /usr/bin:/bin ]"));

  static char home[] = "HOME=/nowhere";
  static char* const given[] = {home, nullptr};
  SpawnSetup setup;
  setup.environment = given;
  int status = -1;
  const std::string env = ShellOutput("env", setup, status);
  EXPECT_EQ(0, status);
  EXPECT_NE(std::string::npos, env.find("HOME=/nowhere\n"));
  EXPECT_EQ(std::string::npos, env.find("JAVA_TOOL_OPTIONS"));
  EXPECT_EQ(std::string::npos, env.find("LD_PRELOAD"));
}

TEST(SpawnAndWaitTest, OutputBeyondTheLimitIsAFailure) {
  SpawnSetup setup;
  // The script writes 17 bytes with the newline: over 10, so the status is -1 although the shell
  // itself exits with 0. With 100 the whole text arrives.
  setup.maxOutput = 10;
  int status = 0;
  ShellOutput("echo 0123456789abcdef", setup, status);
  EXPECT_EQ(-1, status);
  setup.maxOutput = 100;
  EXPECT_EQ("0123456789abcdef\n", ShellOutput("echo 0123456789abcdef", setup, status));
  EXPECT_EQ(0, status);
}

TEST(SpawnAndWaitTest, AsTheRealUserRootRightsAreGone) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to run with a real user other than the effective one";
  // Effective root and real user nobody, as in a set-user-id run.
  const auto ending = RunToEnd([] {
    // Only the real ids become 65534; the effective and saved ones stay 0. Code 90 tells a failed
    // preparation from a wrong result, 91.
    if (setresgid(65534, 0, 0) != 0 || setresuid(65534, 0, 0) != 0) _exit(90);
    SpawnSetup setup;
    setup.asRealUser = true;
    int status = -1;
    // Prints the real and effective user, then the real and effective group; all four must be
    // 65534.
    const std::string ids = ShellOutput("echo $(id -ru) $(id -u) $(id -rg) $(id -g)", setup, status);
    _exit(status == 0 && ids == "65534 65534 65534 65534\n" ? 0 : 91);
  });
  EXPECT_EQ(0, ending.code) << ending.err;
}

}  // namespace
