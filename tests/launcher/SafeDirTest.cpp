// Directories made and reached as root: the walk from "/" follows only links
// root placed where only root may, and RecursiveMakePath makes the missing
// directories through descriptors, never through a link a user planted.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "LaunchHelpers.h"
#include "LaunchTestSupport.h"
#include "SafeDir.h"
#include "TestUtil.h"

using launchtest::IsRoot;
using launchtest::RunToEnd;

namespace {

// The owner tests use these ids purely as numbers, passed to chown and lchown, which need no
// account behind them. SOME_USER + 1 serves as a second, different user.
const uid_t SOME_USER = 43212;

// Uses lstat, so a symbolic link is reported as itself and not as its target. For a path that
// cannot be read the zeros remain: S_ISDIR is then false, but the owner 0 looks like root, so an
// owner check needs a mode or type check beside it.
struct stat StatOf(const std::string& path) {
  struct stat status {};
  lstat(path.c_str(), &status);
  return status;
}

// A link counts as existing even if its target is missing, because lstat does not follow it. Any
// lstat error reads as absent.
bool Exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// Builds the same small tree for each test: "user", owned by SOME_USER, and "victim", root's own
// with mode 0700. Without root the skip in SetUp keeps the test body from running.
class SafeDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!IsRoot()) GTEST_SKIP() << "directories are made as root, and links owned by users need root";
    // Expected messages and reached paths are built from this text, so the tests cannot go on with
    // an empty one.
    m_root = launchtest::SearchableRealPath(m_dir.path());
    ASSERT_FALSE(m_root.empty());
    // A place a user owns (as the installation directory is the instance
    // user's) and one it must never reach.
    ASSERT_EQ(0, mkdir((m_root + "/user").c_str(), 0755));
    ASSERT_EQ(0, chown((m_root + "/user").c_str(), SOME_USER, SOME_USER));
    ASSERT_EQ(0, mkdir((m_root + "/victim").c_str(), 0700));
  }

  // A link owned by the user, as the user would have made it.
  void UserLink(const std::string& target, const std::string& link) {
    // A link made by root belongs to root, so its owner is changed afterwards. It must be lchown:
    // chown would follow the link and hand the target, such as "victim", to the user.
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    ASSERT_EQ(0, lchown(link.c_str(), SOME_USER, SOME_USER));
  }

  qevtest::TempDir m_dir;
  std::string m_root;
};

TEST_F(SafeDirTest, MakesTheMissingDirectoriesForRoot) {
  const std::string path = m_root + "/user/data/db2inst1";
  const auto ending = RunToEnd([&] {
    // Fixes the mode the new directories get, whatever umask the tests were started with; under
    // 077 a directory asked for with 0755 would come out as 0700. The umask belongs to the
    // process, so it is set inside the child.
    umask(022);
    const int fd = RecursiveMakePath(path.c_str(), SOME_USER);
    struct stat status;
    // The child reports its verdict as its exit code, and _exit leaves without running the exit
    // handlers copied from the test program.
    _exit(fd >= 0 && fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) ? 0 : 1);
  });
  EXPECT_EQ(0, ending.code) << ending.err;
  // Both new levels belong to root although their parent is the user's and SOME_USER was passed:
  // the uid argument is an owner to check for, not one to give.
  for (const char* made : {"/user/data", "/user/data/db2inst1"}) {
    const struct stat status = StatOf(m_root + made);
    EXPECT_TRUE(S_ISDIR(status.st_mode)) << made;
    EXPECT_EQ(0755u, status.st_mode & 07777) << made;
    EXPECT_EQ(0u, status.st_uid) << made;
    EXPECT_EQ(0u, status.st_gid) << made;
  }
}

TEST_F(SafeDirTest, AnExistingDirectoryIsCheckedAndOpened) {
  ASSERT_EQ(0, mkdir((m_root + "/user/data").c_str(), 0750));
  ASSERT_EQ(0, chown((m_root + "/user/data").c_str(), SOME_USER, SOME_USER));
  const std::string path = m_root + "/user/data";
  EXPECT_EQ(0, RunToEnd([&] { _exit(RecursiveMakePath(path.c_str(), SOME_USER) >= 0 ? 0 : 1); }).code);
  // The directory belongs to 43212 and 43213 is asked for. The refusal ends the process with code
  // 1 and one line on stderr, which is why it is run in a child.
  const auto other = RunToEnd([&] { RecursiveMakePath(path.c_str(), SOME_USER + 1); });
  EXPECT_EQ(1, other.code);
  EXPECT_EQ("Error: invalid owner set on: " + path + "\n", other.err);
}

TEST_F(SafeDirTest, RefusesWhatALinkOrAFileWouldLeadTo) {
  UserLink(m_root + "/victim", m_root + "/user/data");
  qevtest::WriteFile(m_root + "/user/file", "x");
  // Mode 0555 lacks the owner's write bit. Root could write there regardless, so the refusal has
  // to come from looking at the mode.
  ASSERT_EQ(0, mkdir((m_root + "/user/closed").c_str(), 0555));
  // Each message names the component that stopped the walk, not the path asked for:
  // "/user/data/db2inst1" is reported as "/user/data", the link itself.
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {m_root + "/user/data", "Error: incorrect file type for: " + m_root + "/user/data\n"},
      {m_root + "/user/data/db2inst1", "Error: incorrect file type for: " + m_root + "/user/data\n"},
      {m_root + "/user/file/db2inst1", "Error: incorrect file type for: " + m_root + "/user/file\n"},
      {m_root + "/user/closed/db2inst1", "Error: required owner mode not set on: " + m_root + "/user/closed\n"},
  };
  for (const auto& c : cases) {
    const auto ending = RunToEnd([&] { RecursiveMakePath(c.path.c_str(), SOME_USER); });
    EXPECT_EQ(1, ending.code) << c.path;
    EXPECT_EQ(c.message, ending.err) << c.path;
  }
  // Nothing was made or changed where the link points.
  const struct stat victim = StatOf(m_root + "/victim");
  EXPECT_EQ(0u, victim.st_uid);
  EXPECT_EQ(0700u, victim.st_mode & 07777);
  EXPECT_FALSE(Exists(m_root + "/victim/db2inst1"));
  // The link is still a link, so it was not replaced by a directory either.
  EXPECT_TRUE(S_ISLNK(StatOf(m_root + "/user/data").st_mode));
}

TEST_F(SafeDirTest, FollowsOnlyLinksRootPlacedWhereOnlyRootMayWrite) {
  ASSERT_EQ(0, mkdir((m_root + "/target").c_str(), 0755));
  ASSERT_EQ(0, mkdir((m_root + "/open").c_str(), 0777));
  // The mode given to mkdir is cut by the umask, 0777 becoming 0755 under 022. Only chmod makes
  // the directory writable for everyone, which the ELOOP case below depends on.
  ASSERT_EQ(0, chmod((m_root + "/open").c_str(), 0777));
  ASSERT_EQ(0, symlink((m_root + "/target").c_str(), (m_root + "/rootlink").c_str()));
  ASSERT_EQ(0, symlink("../target", (m_root + "/open/rootlink").c_str()));  // root's, but in an open place
  // A relative target is resolved from the directory holding the link, so this one also leads to
  // m_root + "/target".
  ASSERT_EQ(0, symlink("target", (m_root + "/relative").c_str()));
  UserLink(m_root + "/target", m_root + "/userlink");

  const struct {
    std::string path;
    int error;  // 0: opened
  } cases[] = {
      {m_root + "/rootlink", 0},
      {m_root + "/relative", 0},
      {m_root + "/userlink", ELOOP},
      {m_root + "/open/rootlink", ELOOP},
      {m_root + "/missing", ENOENT},
      {"relative/path", EINVAL},
  };
  for (const auto& c : cases) {
    // Cleared for each case so that an old value cannot pass for a new one: two neighbouring cases
    // both expect ELOOP.
    errno = 0;
    const int fd = OpenDirNoUserLinks(c.path);
    if (c.error == 0) {
      EXPECT_GE(fd, 0) << c.path;
      struct stat opened, target;
      ASSERT_EQ(0, fstat(fd, &opened));
      ASSERT_EQ(0, stat((m_root + "/target").c_str(), &target));
      // The same inode shows that the descriptor is the target directory itself and not the link.
      EXPECT_EQ(target.st_ino, opened.st_ino) << c.path;
      close(fd);
    } else {
      EXPECT_EQ(-1, fd) << c.path;
      EXPECT_EQ(c.error, errno) << c.path;
    }
  }

  // Making below a root link goes where it points.
  const std::string below = m_root + "/rootlink/made";
  // The owner asked for is 0 here because "target" was made by root and never given away.
  EXPECT_EQ(0, RunToEnd([&] { _exit(RecursiveMakePath(below.c_str(), 0) >= 0 ? 0 : 1); }).code);
  EXPECT_TRUE(Exists(m_root + "/target/made"));
}

TEST_F(SafeDirTest, TheWalkReportsWhatIsMissing) {
  std::string reached;
  std::vector<std::string> missing;
  // The "." and the empty components from "//" and the final slash vanish. The descriptor is for
  // the deepest directory that exists, "user", and "a" and "b" are returned in path order for the
  // caller to make.
  const int fd = WalkExistingDir(m_root + "/user/./a//b/", reached, missing);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(m_root + "/user", reached);
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), missing);
}

}  // namespace
