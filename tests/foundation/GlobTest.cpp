// Directory entries described from their status, and name-sorted listings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "TestUtil.h"
#include "foundation/FileInfo.h"
#include "foundation/Glob.h"

namespace {

// Names are copied out in list order, so comparing the result checks sorting as well as content,
// and the Glob passed in may be a temporary.
std::vector<std::string> Names(const Glob& g) {
  std::vector<std::string> out;
  for (FileInfoPVCI it = g.begin(); it != g.end(); ++it) out.push_back((*it)->GetName());
  return out;
}

TEST(FileInfo, DescribesMissingEntriesLinksAndEmptyNames) {
  qevtest::TempDir dir;
  FileInfo missing(dir / "missing");
  // A failed lookup still counts as examined, unlike the empty name below, which is never looked
  // up.
  EXPECT_TRUE(missing.IsExamined());
  EXPECT_FALSE(missing.Exists());
  EXPECT_FALSE(missing.IsFile() || missing.IsDirectory() || missing.IsReadable());
  EXPECT_EQ(missing.GetSize(), 0);

  ASSERT_EQ(symlink(dir.path().c_str(), (dir / "link").c_str()), 0);
  FileInfo link(dir / "link");
  EXPECT_TRUE(link.Exists());
  // The link is followed: the type is that of the directory it points to.
  EXPECT_TRUE(link.IsDirectory());

  qevtest::WriteFile(dir / "five", "12345");
  FileInfo five(dir / "five");
  EXPECT_TRUE(five.IsFile());
  EXPECT_EQ(five.GetSize(), 5);
  FileInfo copy(five);
  EXPECT_EQ(copy.GetName(), five.GetName());
  EXPECT_TRUE(copy.IsFile());
  // A copy takes over the name and file type but not the examined mark.
  EXPECT_FALSE(copy.IsExamined());

  FileInfo empty;
  empty.Stat("");
  EXPECT_FALSE(empty.IsExamined());
  EXPECT_EQ(empty.GetName(), "");
}

TEST(FileInfo, AccessFollowsTheOwnerGroupAndOtherBitsIndependently) {
  // Searches upward for a group the process is not in, so the rows with group false hold whoever
  // runs the test.
  gid_t foreign = 4242;
  while (InGroup(foreign)) ++foreign;
  struct Case {
    mode_t mode;
    bool own, group;
    bool r, w, x;
  };
  // The bits of each class that applies are combined: the owner's if own, the group's if group,
  // and the other bits for everyone. So 0001 grants execute even to the owner, and 0070 grants an
  // owner outside the group nothing.
  std::vector<Case> cases = {
      {0604, false, false, true, false, false},  // only the other bit counts
      {0700, true, false, true, true, true},
      {0070, true, false, false, false, false},  // the owner's bits, not the group's
      {0070, false, true, true, true, true},
      {0001, true, true, false, false, true},
  };
  for (const Case& c : cases) {
    struct stat st = {};
    // The status is made up in memory, so no file with a foreign owner or group has to be created.
    st.st_mode = S_IFREG | c.mode;
    st.st_uid = c.own ? geteuid() : geteuid() + 1;
    st.st_gid = c.group ? getegid() : foreign;
    FileInfo fi;
    fi.Stat(st);
    EXPECT_EQ(fi.IsReadable(), c.r) << std::oct << c.mode;
    EXPECT_EQ(fi.IsWritable(), c.w) << std::oct << c.mode;
    EXPECT_EQ(fi.IsExecutable(), c.x) << std::oct << c.mode;
  }
  EXPECT_TRUE(InGroup(getegid()));
}

TEST(Glob, ListsEntriesSortedByFullNameAndFilteredByMask) {
  qevtest::TempDir dir;
  // Created out of order, so the sorted result cannot come from creation order. Comparison is by
  // character code, which puts "S" before "a".
  for (const char* n : {"b", "a", "c", "S0000001.LOG", "x.log"}) qevtest::WriteFile(dir / n, "");
  EXPECT_EQ(Names(Glob(dir.path())),
            (std::vector<std::string>{dir / "S0000001.LOG", dir / "a", dir / "b", dir / "c", dir / "x.log"}));
  EXPECT_EQ(Names(Glob(dir.path(), "*.LOG")), (std::vector<std::string>{dir / "S0000001.LOG"}));
  // Each # stands for one digit, here the seven of 0000001, and ? for exactly one character, which
  // leaves out x.log.
  EXPECT_EQ(Names(Glob(dir.path(), "S#######.LOG")), (std::vector<std::string>{dir / "S0000001.LOG"}));
  EXPECT_EQ(Names(Glob(dir.path(), "?")), (std::vector<std::string>{dir / "a", dir / "b", dir / "c"}));
  EXPECT_EQ(Glob(dir / "missing").GetSize(), 0u);

  // A directory named with its trailing '/' keeps it.
  Glob slash(dir.path() + "/", "a");
  ASSERT_EQ(slash.GetSize(), 1u);
  EXPECT_EQ(slash[0]->GetName(), dir.path() + "//a");

  Glob g(dir.path());
  // Lookup by name needs the full path as listed; an unknown name and an index past the end both
  // give a null pointer.
  EXPECT_EQ(g[dir / "nothing"], nullptr);
  ASSERT_NE(g[dir / "b"], nullptr);
  EXPECT_EQ(g[dir / "b"]->GetName(), dir / "b");
  EXPECT_EQ(g[99], nullptr);
  g.InsertPFI(new FileInfo(dir / "a"));  // a duplicate is dropped
  EXPECT_EQ(g.GetSize(), 5u);
  g.MakeList(dir.path(), "*", false);
  EXPECT_EQ(g.GetSize(), 5u);
  Glob more;
  more.InsertPFI(new FileInfo(dir / "zz"));
  // Five entries join the one already there, and the order is kept: zz was inserted first but ends
  // up at index 5.
  more.AddList(g);
  EXPECT_EQ(more.GetSize(), 6u);
  EXPECT_EQ(more[5]->GetName(), dir / "zz");
}

TEST(Glob, UniqueNamesAreReservedDirectories) {
  qevtest::TempDir dir;
  std::string a = ConstructUniqueName(dir.path(), "cache");
  std::string b = ConstructUniqueName(dir.path() + "/", "cache");
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  // Searching backward from position 0 can match only at the start, so this is a prefix test; six
  // more characters make the name unique.
  EXPECT_EQ(a.rfind(dir / "cache", 0), 0u);
  EXPECT_EQ(a.size(), (dir / "cache").size() + 6);
  struct stat st;
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // With no parent directory nothing can be created, and the empty string reports that.
  EXPECT_EQ(ConstructUniqueName(dir / "missing", "x"), "");
}

}  // namespace
