// CheckPath's result codes over a table of types, modes, owners and links,
// and which of its tests -nowarnings may relax.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "LaunchHelpers.h"
#include "LaunchTestSupport.h"
#include "TestUtil.h"

using launchtest::IsRoot;
using launchtest::RunToEnd;
using launchtest::WriteFile;

namespace {

const unsigned int ANY = UNKNOWN_ID;
// Ordinary users that own files in the owner cases.
const uid_t OTHER_USER = 43210;
const uid_t THIS_USER = 43211;
const uid_t SYSTEM_USER = 5;

class CheckPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitData();
    chmod(m_dir.path().c_str(), 0755);
    WriteFile(m_dir / "file", "x", 0644);
    WriteFile(m_dir / "private", "x", 0600);
    WriteFile(m_dir / "tool", "x", 0755);
    mkdir((m_dir / "dir").c_str(), 0755);
    mkdir((m_dir / "shared").c_str(), 0775);
    chmod((m_dir / "shared").c_str(), 0775);
    mkdir((m_dir / "closed").c_str(), 0500);
    symlink((m_dir / "dir").c_str(), (m_dir / "link").c_str());
    symlink((m_dir / "gone").c_str(), (m_dir / "dangling").c_str());
  }
  void TearDown() override { FreeData(); }

  std::string P(const char* name) const { return m_dir / name; }

  qevtest::TempDir m_dir;
};

TEST_F(CheckPathTest, AnswersForTypeModeLinksAndAccess) {
  const struct {
    const char* name;
    unsigned int type, required, forbidden;
    int access, follow, expected;
  } cases[] = {
      {"missing", S_IFMT, 0, 0, 0, 0, 0},
      {"dangling", S_IFMT, 0, 0, 0, 1, 0},      // a link to nothing is missing when followed
      {"dangling", S_IFMT, 0, 0, 0, 0, 1},      // but exists as a link
      {"file/below", S_IFMT, 0, 0, 0, 1, -1},   // below a file: status cannot be had
      {"file", S_IFDIR, 0, 0, 0, 0, -2},
      {"dir", S_IFREG, 0, 0, 0, 0, -2},
      {"file", S_IFMT, 0, 0, 0, 0, 1},          // S_IFMT takes any type
      {"dir", S_IFDIR | S_IFREG, 0, 0, 0, 0, 1},  // the mask is tested bit-wise
      {"link", S_IFDIR, 0500, 022, 1, 0, -2},   // a link not followed is no directory
      {"link", S_IFDIR, 0500, 022, 1, 1, 1},
      {"file", S_IFREG, 0700, 0, 0, 0, -3},
      {"file", S_IFREG, 0644 | S_IFDIR, 0, 0, 0, 1},  // type bits of the masks are ignored
      {"shared", S_IFDIR, 0500, 022, 0, 0, -4},
      {"dir", S_IFDIR, 0500, 022, 0, 0, 1},
      {"private", S_IFREG, 0400, 0, 1, 0, -6},  // nobody, root neither, may execute it
      {"tool", S_IFREG, 0500, 022, 1, 0, 1},
      {"file", S_IFREG, 0400, 0, 4, 0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, CheckPath(P(c.name).c_str(), c.type, c.required, c.forbidden, ANY, c.access, c.follow))
        << c.name << " type " << std::oct << c.type << " required " << c.required << " forbidden " << c.forbidden
        << " access " << c.access << " follow " << c.follow;
  }
}

TEST_F(CheckPathTest, PassesOnlyTheWantedOwnerAndTheSystemsAccounts) {
  if (!IsRoot()) GTEST_SKIP() << "giving files to other users needs root";
  ASSERT_EQ(0, chown(P("file").c_str(), OTHER_USER, OTHER_USER));
  ASSERT_EQ(0, chown(P("dir").c_str(), SYSTEM_USER, SYSTEM_USER));
  ASSERT_EQ(0, lchown(P("link").c_str(), OTHER_USER, OTHER_USER));
  const struct {
    const char* name;
    unsigned int owner;
    int follow, expected;
  } cases[] = {
      {"file", OTHER_USER, 0, 1},  {"file", THIS_USER, 0, -5}, {"file", ANY, 0, 1},
      {"dir", THIS_USER, 0, 1},    {"private", THIS_USER, 0, 1},  // root's own file
      {"link", THIS_USER, 0, -5},  // the link's owner when it is not followed
      {"link", THIS_USER, 1, 1},   // the directory's (a system account) when it is
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, CheckPath(P(c.name).c_str(), S_IFMT, 0, 0, c.owner, 0, c.follow))
        << c.name << " owner " << c.owner << " follow " << c.follow;
}

// -nowarnings relaxes the write-bit and owner tests once the launcher runs
// as the instance user; checks made as root always hold in full.
TEST_F(CheckPathTest, NoWarningsRelaxesOnlyChecksMadeWithoutRoot) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to check both as root and as another user";
  ASSERT_EQ(0, chown(P("file").c_str(), OTHER_USER, OTHER_USER));
  const std::string shared = P("shared");
  const std::string file = P("file");
  auto check = [&](bool noWarnings, bool asRoot) {
    return RunToEnd([&] {
      theData.noWarnings = noWarnings ? 1 : 0;
      if (!asRoot && setresuid(65534, 65534, 65534) != 0) _exit(99);
      const int forbidden = CheckPath(shared.c_str(), S_IFDIR, 0500, 022, ANY, 0, 0);
      const int owner = CheckPath(file.c_str(), S_IFREG, 0400, 022, THIS_USER, 0, 0);
      _exit(forbidden == 1 && owner == 1 ? 1 : forbidden == -4 && owner == -5 ? 2 : 3);
    }).code;
  };
  EXPECT_EQ(2, check(false, true));
  EXPECT_EQ(2, check(true, true));
  EXPECT_EQ(2, check(false, false));
  EXPECT_EQ(1, check(true, false));
}

TEST_F(CheckPathTest, RefusesToSearchForTheRealUserWhileRoot) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to run with a real user other than the effective one";
  ASSERT_EQ(0, chmod(P("dir").c_str(), 0700));
  const std::string dir = P("dir");
  // Effective root, real user nobody: the access test answers for nobody.
  const auto ending = RunToEnd([&] {
    if (setresuid(65534, 0, 0) != 0) _exit(99);
    _exit(CheckPath(dir.c_str(), S_IFDIR, 0500, 0, ANY, 1, 0) == -6 ? 0 : 1);
  });
  EXPECT_EQ(0, ending.code);
}

}  // namespace
