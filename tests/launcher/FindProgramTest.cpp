// The launcher's program lookup: PATH in order, the current directory for an
// empty entry, a name with a slash as it stands, and the real path found.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "CommandLine.h"
#include "LaunchTestSupport.h"
#include "TestUtil.h"

using launchtest::WriteFile;

namespace {

// Looks programs up in a small tree of three directories, with PATH and the current directory
// changed from test to test. "first" holds a file that is not executable and a link to the one in
// "second"; "here" serves as current directory. The root is stored as a real path because the
// lookup answers with real paths, and a link in the temporary path would break the comparisons.
// The current directory belongs to the whole process, so SetUp saves it and TearDown goes back to
// it.
class FindProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = launchtest::SearchableRealPath(m_dir.path());
    ASSERT_FALSE(m_root.empty());
    mkdir((m_root + "/first").c_str(), 0755);
    mkdir((m_root + "/second").c_str(), 0755);
    mkdir((m_root + "/here").c_str(), 0755);
    WriteFile(m_root + "/first/prog", "#!/bin/sh\n", 0644);  // not executable
    WriteFile(m_root + "/second/prog", "#!/bin/sh\n", 0755);
    WriteFile(m_root + "/here/prog", "#!/bin/sh\n", 0755);
    symlink((m_root + "/second/prog").c_str(), (m_root + "/first/alias").c_str());
    char cwd[PATH_MAX];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    m_cwd = cwd;
  }
  void TearDown() override { ASSERT_EQ(0, chdir(m_cwd.c_str())); }

  // The lookup's answer for name under path; "<none>" when not found.
  std::string Find(const std::string& path, const std::string& name) {
    qevtest::ScopedEnv env("PATH", path.c_str());
    // FindProgram overwrites its argument with the path found, so it gets a copy.
    std::string found = name;
    return CommandLine::FindProgram(found) ? found : "<none>";
  }

  qevtest::TempDir m_dir;
  std::string m_root;
  std::string m_cwd;
};

// "first/prog" has mode 0644, so the search passes over it and goes on to "second"; with "first"
// alone nothing is left.
TEST_F(FindProgramTest, TakesTheFirstExecutableInPathOrder) {
  EXPECT_EQ(m_root + "/second/prog", Find(m_root + "/first:" + m_root + "/second", "prog"));
  EXPECT_EQ("<none>", Find(m_root + "/first", "prog"));
  EXPECT_EQ("<none>", Find(m_root + "/first:" + m_root + "/second", "other"));
  // The real path: the link resolved.
  EXPECT_EQ(m_root + "/second/prog", Find(m_root + "/first", "alias"));
}

// An empty entry counts at the front and between two colons. In the last case "second" stands
// before the empty entry and wins, although "here" is the current directory.
TEST_F(FindProgramTest, AnEmptyEntryIsTheCurrentDirectory) {
  ASSERT_EQ(0, chdir((m_root + "/here").c_str()));
  EXPECT_EQ(m_root + "/here/prog", Find(":" + m_root + "/second", "prog"));
  EXPECT_EQ(m_root + "/here/prog", Find(m_root + "/first::" + m_root + "/second", "prog"));
  EXPECT_EQ(m_root + "/second/prog", Find(m_root + "/second:", "prog"));
}

// PATH is not consulted for such a name: "first/prog" fails as not executable, although "second"
// is in PATH and has a "prog". A relative name starts from the current directory.
TEST_F(FindProgramTest, ANameWithASlashIsTakenAsItStands) {
  EXPECT_EQ(m_root + "/second/prog", Find("/nonexistent", m_root + "/second/../second/prog"));
  EXPECT_EQ("<none>", Find(m_root + "/second", m_root + "/first/prog"));
  ASSERT_EQ(0, chdir(m_root.c_str()));
  EXPECT_EQ(m_root + "/second/prog", Find("/nonexistent", "second/prog"));
}

// In the second case the overlong candidate ends the whole search: "second/prog" would match but
// is not reached.
TEST_F(FindProgramTest, OverlongNamesAndCandidatesAreNotFound) {
  EXPECT_EQ("<none>", Find(m_root + "/second", std::string(4097, 'p')));
  EXPECT_EQ("<none>", Find("/" + std::string(4096, 'd') + ":" + m_root + "/second", "prog"));
}

TEST_F(FindProgramTest, WithoutPathNothingIsFound) {
  qevtest::ScopedEnv env("PATH", nullptr);
  std::string name = "sh";
  EXPECT_FALSE(CommandLine::FindProgram(name));
}

// The caller owns the array and releases it with delete[]. A missing program and a null name both
// give null.
TEST_F(FindProgramTest, TheArrayFormCopiesTheRealPath) {
  qevtest::ScopedEnv env("PATH", (m_root + "/second").c_str());
  char* found = CommandLine::FindProgram("prog");
  ASSERT_NE(nullptr, found);
  EXPECT_EQ(m_root + "/second/prog", found);
  delete[] found;
  EXPECT_EQ(nullptr, CommandLine::FindProgram("missing"));
  EXPECT_EQ(nullptr, CommandLine::FindProgram(static_cast<const char*>(nullptr)));
}

}  // namespace
