// Configuration files read as root: only a regular file of root or the
// instance user that nobody else may write, reached and opened without a
// user's link; the file checked is the file read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

#include "ConfigFile.h"
#include "LaunchTestSupport.h"
#include "TestUtil.h"

using launchtest::IsRoot;
using launchtest::RunToEnd;
using launchtest::WriteFile;

namespace {

const uid_t INSTANCE = 43213;
const uid_t OTHER = 43214;

// The checks read the instance user's id from the global theData, so each test initializes it and
// TearDown releases it. The "conf" directory belongs to the instance user.
class TrustedConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!IsRoot()) GTEST_SKIP() << "files of other owners need root";
    InitData();
    // Set after InitData, so that the initialization cannot undo it.
    theData.instanceUid = INSTANCE;
    m_root = launchtest::SearchableRealPath(m_dir.path());
    ASSERT_FALSE(m_root.empty());
    ASSERT_EQ(0, mkdir((m_root + "/conf").c_str(), 0755));
    ASSERT_EQ(0, chown((m_root + "/conf").c_str(), INSTANCE, INSTANCE));
  }
  void TearDown() override { FreeData(); }

  std::string Conf(const char* name) const { return m_root + "/conf/" + name; }
  // The file is written as root and only then given to its owner. A failed assertion here leaves
  // just this helper, not the test that called it.
  void Make(const char* name, uid_t owner, mode_t mode) {
    WriteFile(Conf(name), "DATA_DIR=/somewhere\n", mode);
    ASSERT_EQ(0, lchown(Conf(name).c_str(), owner, owner));
  }
  // "read", "refused" or "missing".
  std::string Open(const std::string& path) {
    FILE* file = OpenTrustedConfig(path.c_str());
    // ConfigFileRefused names a refused path, so it is compared with the path just tried: in the
    // table below "missing" comes after the refused "dir" and must not be taken for refused
    // itself.
    const bool refused = ConfigFileRefused() == path;
    if (file != nullptr) std::fclose(file);
    return file != nullptr ? "read" : refused ? "refused" : "missing";
  }

  qevtest::TempDir m_dir;
  std::string m_root;
};

TEST_F(TrustedConfigTest, TrustsOnlyFilesOfRootOrTheInstanceUserThatOthersCannotWrite) {
  Make("root", 0, 0644);
  Make("instance", INSTANCE, 0600);
  // Owned by uid 2, neither root nor the instance user, and still expected to be read; nobody has
  // a write bit on it.
  Make("system", 2, 0444);
  Make("other", OTHER, 0644);
  // This file and the next have accepted owners, so only the mode can refuse them: 0664 lets the
  // group write, 0646 everyone else.
  Make("groupwritable", INSTANCE, 0664);
  Make("worldwritable", 0, 0646);
  // Root could open this file despite the missing owner read bit, so the refusal must come from
  // the mode.
  Make("unreadable", 0, 0044);
  // Root's own link to a file that is accepted by its own name; as the last component a link is
  // refused all the same.
  ASSERT_EQ(0, symlink(Conf("root").c_str(), Conf("link").c_str()));
  // A plain open for reading waits on a FIFO until someone opens it for writing, so an opener that
  // did that would hang here.
  ASSERT_EQ(0, mkfifo(Conf("fifo").c_str(), 0644));
  ASSERT_EQ(0, mkdir(Conf("dir").c_str(), 0755));
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"root", "read"},       {"instance", "read"},      {"system", "read"},
      {"other", "refused"},   {"groupwritable", "refused"}, {"worldwritable", "refused"},
      {"unreadable", "refused"}, {"link", "refused"},     {"fifo", "refused"},
      {"dir", "refused"},     {"missing", "missing"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, Open(Conf(c.name))) << c.name;
}

TEST_F(TrustedConfigTest, ADirectoryLinkAUserPlacedIsNotFollowed) {
  Make("root", 0, 0644);
  // The directory and the file behind the link are acceptable on their own; only the link, given
  // to OTHER, stands in the way.
  ASSERT_EQ(0, symlink((m_root + "/conf").c_str(), (m_root + "/userconf").c_str()));
  ASSERT_EQ(0, lchown((m_root + "/userconf").c_str(), OTHER, OTHER));
  EXPECT_EQ("refused", Open(m_root + "/userconf/root"));
  EXPECT_EQ("missing", Open(m_root + "/nothing/pelmo.properties"));
  EXPECT_EQ("refused", Open("conf/pelmo.properties"));  // never from the caller's directory
}

TEST_F(TrustedConfigTest, TheReaderTakesNothingFromARefusedFile) {
  Make("pelmo.properties", OTHER, 0644);
  ConfigFile config;
  // The opener has to be set before ReadConfig, which then gets its file through it. The file
  // holds DATA_DIR=/somewhere, so the default surviving shows that nothing was taken.
  config.SetOpener(OpenTrustedConfig);
  config.SetProperty("DATA_DIR", "/default");
  config.ReadConfig(Conf("pelmo.properties").c_str());
  std::string value;
  config.GetProperty(value, "DATA_DIR", nullptr, true);
  EXPECT_EQ("/default", value);
  EXPECT_EQ(Conf("pelmo.properties"), ConfigFileRefused());
}

TEST_F(TrustedConfigTest, WithoutRootTheFileNeedOnlyBeARegularReadableOne) {
  Make("other", OTHER, 0664);
  // The process below runs as the file's owner, for whom only the owner bits count, so the read
  // bits for group and others do not help.
  Make("unreadable", OTHER, 0066);
  ASSERT_EQ(0, symlink(Conf("other").c_str(), Conf("link").c_str()));
  const std::string other = Conf("other"), unreadable = Conf("unreadable"), link = Conf("link");
  const auto ending = RunToEnd([&] {
    theData.instanceUid = INSTANCE;
    // All three ids change, leaving no way back to root, so this happens in a child. The
    // group-writable file of another owner, refused for root, is now read.
    if (setresuid(OTHER, OTHER, OTHER) != 0) _exit(90);
    FILE* read = OpenTrustedConfig(other.c_str());
    FILE* refused = OpenTrustedConfig(unreadable.c_str());
    // The link must be tried last: ConfigFileRefused is expected to name it and not the unreadable
    // file refused just before.
    FILE* linked = OpenTrustedConfig(link.c_str());
    _exit(read != nullptr && refused == nullptr && linked == nullptr && ConfigFileRefused() == link ? 0 : 91);
  });
  EXPECT_EQ(0, ending.code);
}

}  // namespace
