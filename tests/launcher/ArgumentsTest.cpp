// The launcher's command line: options, the instance and data name, the
// program and the "--is" pass-through section, the argument list the
// program gets, and the usage errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "LaunchTestSupport.h"
#include "TestUtil.h"

using launchtest::RunToEnd;

namespace {

// argv built from a list, argv[0] included.
struct Argv {
  // The words are moved into the member before their pointers are taken, so the pointers refer to
  // strings that live as long as this object. The vector must not change afterwards, and a copy of
  // the struct would still point into the strings of its source.
  explicit Argv(std::vector<std::string> words) : m_words(std::move(words)) {
    for (std::string& w : m_words) m_pointers.push_back(w.data());
    // A null pointer ends the array as it does for main(); argc() counts the words and so leaves
    // it out.
    m_pointers.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(m_words.size()); }
  char** argv() { return m_pointers.data(); }

  std::vector<std::string> m_words;
  std::vector<char*> m_pointers;
};

// Building a std::string from a null pointer is undefined, so null gets a text of its own. That
// also keeps an unset field apart from an empty one.
std::string Text(const char* text) { return text != nullptr ? text : "<null>"; }

// GetInstance writes its answers to the global theData, so each test begins with InitData and ends
// with FreeData. The environment member is constructed before SetUp and destroyed after TearDown,
// so DB2INSTANCE is "envinst" for the whole test unless a case sets it again.
class ArgumentsTest : public ::testing::Test {
 protected:
  void SetUp() override { InitData(); }
  void TearDown() override { FreeData(); }
  qevtest::ScopedEnv m_instance{"DB2INSTANCE", "envinst"};
};

// Options are read only up to the first plain word, which is the program: "-d SAMPLE" and "-i
// ignored" behind it change nothing. The data name falls back to the instance when "-n" is absent
// or empty. Without a program the index equals argc, as in the "-mkdatadir" case with 4 words and
// index 4, and defaultProgram is 1 instead of -1. "-nowarnings" is an option of its own, although
// "-n" also takes a value joined to it.
TEST_F(ArgumentsTest, ReadsOptionsInstanceDataNameAndProgram) {
  const struct {
    std::vector<std::string> args;
    const char* instance;
    const char* dataName;
    const char* program;
    int programIndex, defaultProgram, noWarnings, mkdatadir;
  } cases[] = {
      {{"/opt/qev/bin/instlaunch"}, "envinst", "envinst", "pelmorun", 1, 1, 0, 0},
      {{"instlaunch", "-i", "db2inst1", "logalyze", "-d", "SAMPLE"}, "db2inst1", "db2inst1", "logalyze", 3, -1, 0, 0},
      {{"instlaunch", "-idb2inst1", "logalyze"}, "db2inst1", "db2inst1", "logalyze", 2, -1, 0, 0},
      {{"instlaunch", "-i", "-n", "x"}, "-n", "-n", "x", 3, -1, 0, 0},  // the next argument, whatever it is
      {{"instlaunch", "-instance"}, "nstance", "nstance", "pelmorun", 2, 1, 0, 0},
      {{"instlaunch", "-n", "test", "-nowarnings", "tool"}, "envinst", "test", "tool", 4, -1, 1, 0},
      {{"instlaunch", "-n", "", "-mkdatadir"}, "envinst", "envinst", "pelmorun", 4, 1, 0, 1},
      {{"instlaunch", "-ntest2", "tool", "-i", "ignored"}, "envinst", "test2", "tool", 2, -1, 0, 0},
  };
  for (const auto& c : cases) {
    Argv a(c.args);
    GetInstance(a.argc(), a.argv());
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(c.instance, Text(theData.instanceName)) << label;
    EXPECT_EQ(c.dataName, Text(theData.dataName)) << label;
    EXPECT_EQ(c.program, Text(theData.programName)) << label;
    EXPECT_EQ(c.programIndex, theData.programArgIndex) << label;
    EXPECT_EQ(c.defaultProgram, theData.defaultProgram) << label;
    EXPECT_EQ(c.noWarnings, theData.noWarnings) << label;
    EXPECT_EQ(c.mkdatadir, theData.makeDataDirOnly) << label;
    // All cases share theData, so it is reset here; otherwise a name or flag from one case could
    // pass for the result of the next.
    FreeData();
    InitData();
  }
}

// passFirst and passLast are argv indexes, both inclusive, and -1 when the section holds no
// argument beginning with "-". In the first case argv[2] to argv[3] is "-A B"; the program word
// "P" is dropped and "C D" follows. Because only one range is kept, two sections also carry along
// what lies between them: indexes 2 to 6 include the "--", "-nowarnings" and second "--is".
TEST_F(ArgumentsTest, PassThroughSectionsGoInFrontOfTheProgramsArguments) {
  const struct {
    std::vector<std::string> args;
    int passFirst, passLast;
    std::vector<std::string> programArgs;  // after the program path
  } cases[] = {
      {{"instlaunch", "--is", "-A", "B", "--", "P", "C", "D"}, 2, 3, {"-A", "B", "C", "D"}},
      // From its first argument that begins with "-".
      {{"instlaunch", "--is", "x", "-A", "B", "--", "P"}, 3, 4, {"-A", "B"}},
      // To the end when the section is not closed; there is no program then.
      {{"instlaunch", "--is", "-A", "B"}, 2, 3, {"-A", "B"}},
      // A second section extends the first.
      {{"instlaunch", "--is", "-A", "--", "-nowarnings", "--is", "-B", "--", "P", "C"}, 2, 6,
       {"-A", "--", "-nowarnings", "--is", "-B", "C"}},
      {{"instlaunch", "--is", "x", "--", "P", "C"}, -1, -1, {"C"}},
  };
  for (const auto& c : cases) {
    Argv a(c.args);
    GetInstance(a.argc(), a.argv());
    // GetInstance only reads the command line, so the path is filled in by hand. It becomes the
    // first element of the program's argument list.
    theData.programPath = strdup("/opt/qev/bin/P");
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(c.passFirst, theData.passFirst) << label;
    EXPECT_EQ(c.passLast, theData.passLast) << label;
    std::vector<std::string> expected{"/opt/qev/bin/P"};
    expected.insert(expected.end(), c.programArgs.begin(), c.programArgs.end());
    EXPECT_EQ(expected, ProgramArguments(a.argc(), a.argv())) << label;
    FreeData();
    InitData();
  }
}

// Normally the program word is left out of the list, since the path stands for it. Here the start
// program runs in place of "notthere", so the word is passed on, behind the installer options and
// in front of "a" and "b".
TEST_F(ArgumentsTest, TheStartProgramGetsTheInstallerOptionsAndTheNameGiven) {
  Argv a({"instlaunch", "-i", "db2inst1", "notthere", "a", "b"});
  GetInstance(a.argc(), a.argv());
  // What the program choice does for a program that is not installed.
  theData.programPath = strdup("/opt/qev/bin/pelmorun");
  theData.installerArgs = 1;
  theData.defaultProgram = 1;
  EXPECT_EQ((std::vector<std::string>{"/opt/qev/bin/pelmorun", "-is:silent", "-is:javaconsole", "notthere", "a", "b"}),
            ProgramArguments(a.argc(), a.argv()));
  // A "--is" section replaces the installer options.
  FreeData();
  // The second command line needs fresh data, or the fields set by hand above would still be in
  // place when GetInstance runs.
  InitData();
  Argv b({"instlaunch", "--is", "-x", "--", "notthere"});
  GetInstance(b.argc(), b.argv());
  theData.programPath = strdup("/opt/qev/bin/pelmorun");
  theData.installerArgs = 1;
  theData.defaultProgram = 1;
  EXPECT_EQ((std::vector<std::string>{"/opt/qev/bin/pelmorun", "-x", "notthere"}), ProgramArguments(b.argc(), b.argv()));
}

// GetInstance ends the process in these cases instead of returning, so it is called through
// RunToEnd, which reports the exit code and the error text. Both are compared in full, so a
// changed message fails here as well.
TEST_F(ArgumentsTest, EndsWithTheUsageLineOrTheNamingError) {
  const std::string usage = "usage: instlaunch [-i instance] [program [args ...]]\n";
  // One character more than the longest name taken, which is 256.
  const std::string longName(257, 'u');
  const struct {
    std::vector<std::string> args;
    const char* db2instance;  // null: unset
    std::string message;
  } cases[] = {
      {{"/opt/qev/bin/instlaunch", "-x"}, "envinst", usage},
      {{"instlaunch", "-"}, "envinst", usage},
      {{"instlaunch", "--"}, "envinst", usage},
      {{"instlaunch", "-i"}, "envinst", usage},
      {{"instlaunch", "-n"}, "envinst", usage},
      {{"instlaunch", "-n", "a/b"}, "envinst", usage},
      {{"instlaunch", "-n", ".."}, "envinst", usage},
      {{"instlaunch", "-n", "."}, "envinst", usage},
      {{"instlaunch", "-n", "{INSTALL_DIR}"}, "envinst", usage},  // names no key
      {{"instlaunch", "-i", "../x"}, "envinst", usage},             // the data name defaults to it
      {{"instlaunch"}, nullptr, "Cannot determine DB2 Instance Username.\n"},
      {{"instlaunch", "-i", ""}, "envinst", "Cannot determine DB2 Instance Username.\n"},
      {{"instlaunch", "-i", longName}, "envinst", "DB2 Instance Username is too long.\n"},
      {{"instlaunch", longName}, "envinst", "Program name is too long.\n"},
  };
  for (const auto& c : cases) {
    // Replaces the fixture's "envinst" for this one case; a null value leaves the variable unset,
    // so that no instance can be found.
    qevtest::ScopedEnv env("DB2INSTANCE", c.db2instance);
    Argv a(c.args);
    const auto ending = RunToEnd([&] { GetInstance(a.argc(), a.argv()); });
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(1, ending.code) << label;
    EXPECT_EQ(c.message, ending.err) << label;
  }
}

TEST_F(ArgumentsTest, NamesOf256CharactersAreTaken) {
  const std::string name(256, 'n');
  Argv a({"instlaunch", "-i", name, name});
  GetInstance(a.argc(), a.argv());
  EXPECT_EQ(name, Text(theData.instanceName));
  EXPECT_EQ(name, Text(theData.programName));
}

}  // namespace
