// Path normalisation, directory creation, guarded removal and the small file
// helpers. Removal must never follow a symbolic link or leave the directory
// it was given.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "foundation/CleanVectorP.h"
#include "foundation/Exception.h"
#include "foundation/FileHelpers.h"
#include "foundation/auto_p.h"

namespace {

// Runs the path, directory, removal, file and process helpers against real files in a TempDir that
// each file test makes for itself. This helper uses lstat, so it sees a symbolic link itself, even
// one whose target is gone; the removal tests need that to tell a removed link from a removed
// target. Most tests build a small tree or a table of cases, call the helper and then look at the
// file system, because several helpers report little or nothing through their result. The last
// test covers owning pointers and touches no files.
bool Exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// Makes a single level, so parents have to be made first. A failed ASSERT in here leaves only this
// helper; the calling test goes on.
void MakeDir(const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0) << p; }

TEST(NormalizePath, SeparatorsCollapseAndATrailingSlashStaysOnlyOnDirectories) {
  qevtest::TempDir dir;
  const std::string d = dir.path();
  struct Case {
    std::string in, out;
    // The result tells whether a backslash was replaced, not whether the path changed: "/x//y///z"
    // is collapsed and still gives false.
    bool converted;
  };
  // The directory d exists and keeps one trailing slash, while "a/b/c" and d + "/missing" name no
  // directory and lose theirs.
  std::vector<Case> cases = {
      {"a\\b//c/", "a/b/c", true},
      {"/x//y///z", "/x/y/z", false},
      {d + "//", d + "/", false},
      {d + "\\", d + "/", true},
      {d + "/missing/", d + "/missing", false},
      {"/", "/", false},
      {"", "", false},
      {"dir/\xFF\xFE//name", "dir/\xFF\xFE/name", false},  // bytes no code page holds stay as they are
  };
  for (const Case& c : cases) {
    std::string p = c.in;
    EXPECT_EQ(NormalizePath(p, nullptr), c.converted) << c.in;
    EXPECT_EQ(p, c.out) << c.in;
  }
  icu::UnicodeString u(u"a\\\u00e9//c");
  EXPECT_TRUE(NormalizePath(u, "UTF-8"));
  EXPECT_EQ(u, icu::UnicodeString(u"a/\u00e9/c"));
  // The trailing backslash first becomes a slash and is then dropped, since no such directory
  // exists.
  icu::UnicodeString viaAlias(u"x//\u00e9\\");
  NormalizePath(viaAlias, "generic:database");
  EXPECT_EQ(viaAlias, icu::UnicodeString(u"x/\u00e9"));
  // The byte E9 is a whole character in ISO-8859-1 but not in UTF-8; it must come back as the same
  // single byte.
  std::string latin = "a\\\xE9//c";
  EXPECT_TRUE(NormalizePath(latin, "ISO-8859-1"));
  EXPECT_EQ(latin, "a/\xE9/c");
}

TEST(CreateDir, CreatesMissingLevelsAndRefusesAFileInThePath) {
  qevtest::TempDir dir;
  EXPECT_TRUE(CreateDir(dir / "a/b//c", nullptr));
  struct stat st;
  ASSERT_EQ(stat((dir / "a/b/c").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Asking again for a directory that exists counts as success.
  EXPECT_TRUE(CreateDir(dir / "a/b/c/", nullptr));
  qevtest::WriteFile(dir / "a/file", "x");
  EXPECT_FALSE(CreateDir(dir / "a/file/d", nullptr));
  EXPECT_FALSE(Exists(dir / "a/file/d"));

  // The base has to exist already; only the levels named in the list are created.
  EXPECT_FALSE(CreateSubTree(dir / "missing", {"x"}));
  EXPECT_TRUE(CreateSubTree(dir.path(), {"s1", "s2"}));
  EXPECT_TRUE(Exists(dir / "s1/s2"));
  // Each entry must be one plain name. With "x/y" the check below also shows that not even s1/x
  // was made.
  for (const char* bad : {"..", ".", "", "x/y"}) {
    EXPECT_FALSE(CreateSubTree(dir.path(), {"s1", bad})) << bad;
  }
  EXPECT_FALSE(Exists(dir / "s1/x"));
}

TEST(CheckDir, LeavesAnEmptyWriteTestFileOrThrows) {
  qevtest::TempDir dir;
  CheckDir(dir / "work/sub");
  EXPECT_EQ(qevtest::ReadFile(dir / "work/sub/writechk"), "");

  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  CheckDir(".");
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow.
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_TRUE(Exists(dir / "writechk"));

  // A plain file in the path makes it impossible to create a directory below it, which must end in
  // an exception and not in a silent return.
  qevtest::WriteFile(dir / "plain", "");
  try {
    CheckDir(dir / "plain/below");
    FAIL() << "no exception";
  } catch (Exception& e) {
    EXPECT_EQ(e.GetKey(), "QEV0283E");
    EXPECT_EQ(e.GetParamCount(), 1);
  }
}

// A tree with files, an empty and a full subdirectory, and symbolic links to
// a directory and a file outside it.
struct Tree {
  // The outside directory lies beside the tree and not in it. It is made first because the links
  // at the end point to it and to its file.
  explicit Tree(const qevtest::TempDir& d) : root(d / "tree"), outside(d / "outside") {
    MakeDir(outside);
    qevtest::WriteFile(outside + "/precious", "keep");
    MakeDir(root);
    MakeDir(root + "/empty");
    MakeDir(root + "/full");
    MakeDir(root + "/full/deeper");
    qevtest::WriteFile(root + "/full/deeper/f", "x");
    qevtest::WriteFile(root + "/a", "x");
    // This link sits two levels down, where a recursive removal that followed links would reach
    // the file "precious".
    EXPECT_EQ(symlink(outside.c_str(), (root + "/full/linkdir").c_str()), 0);
    EXPECT_EQ(symlink((outside + "/precious").c_str(), (root + "/linkfile").c_str()), 0);
  }
  std::string root, outside;
};

TEST(rmRF, RemovesTheTreeButNothingALinkInsideItPointsTo) {
  qevtest::TempDir dir;
  Tree t(dir);
  rmRF(t.root);
  EXPECT_FALSE(Exists(t.root));
  EXPECT_EQ(qevtest::ReadFile(t.outside + "/precious"), "keep");

  // A link given as the tree itself: the link goes, its target stays.
  ASSERT_EQ(symlink(t.outside.c_str(), (dir / "link").c_str()), 0);
  // With a trailing slash the system resolves the path to the target directory. What this call
  // does to the link is left open; after both calls the link must be gone and the target whole.
  rmRF(dir / "link/");
  rmRF(dir / "link");
  EXPECT_FALSE(Exists(dir / "link"));
  EXPECT_EQ(qevtest::ReadFile(t.outside + "/precious"), "keep");

  // An empty or missing path must pass quietly; the last check of this test shows that nothing
  // else was taken.
  rmRF("");
  rmRF(dir / "missing");
  qevtest::WriteFile(dir / "single", "x");
  rmRF(dir / "single");
  EXPECT_FALSE(Exists(dir / "single"));
  EXPECT_TRUE(Exists(t.outside));
}

TEST(REMOVE, RemovesOnlyWhatLiesInsideTheBaseOnceResolved) {
  qevtest::TempDir dir;
  MakeDir(dir / "base");
  MakeDir(dir / "base-other");
  MakeDir(dir / "base/full");
  qevtest::WriteFile(dir / "base/full/f", "x");
  qevtest::WriteFile(dir / "base/inside", "x");
  qevtest::WriteFile(dir / "base-other/f", "x");
  qevtest::WriteFile(dir / "outside", "x");
  ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "base/link").c_str()), 0);
  ASSERT_EQ(symlink((dir / "base-other").c_str(), (dir / "base/dirlink").c_str()), 0);
  const std::string base = dir / "base";
  struct Case {
    std::string path;
    std::string removed;  // what must be gone afterwards, "" for nothing
    std::string kept;     // what must still be there
  };
  std::vector<Case> cases = {
      {dir / "outside", "", dir / "outside"},
      {dir / "base-other/f", "", dir / "base-other/f"},  // the base's name is a prefix of it
      {base + "/../outside", "", dir / "outside"},
      {base + "/dirlink/f", "", dir / "base-other/f"},  // reached through a link
      {base + "/full", "", base + "/full/f"},            // not empty
      {base + "/link", base + "/link", dir / "outside"}, // the link itself
      {base + "//inside", base + "/inside", base},
  };
  // The cases share one tree and run in order, so no case may remove something that a later one
  // needs.
  for (const Case& c : cases) {
    // The result is 0 for refused paths as well, so only the file system shows what happened.
    EXPECT_EQ(REMOVE(c.path, base), 0);
    if (!c.removed.empty()) {
      EXPECT_FALSE(Exists(c.removed)) << c.path;
    }
    EXPECT_TRUE(Exists(c.kept)) << c.path;
  }

  // A base that is a link stands for the directory it names.
  ASSERT_EQ(symlink(base.c_str(), (dir / "alias").c_str()), 0);
  qevtest::WriteFile(dir / "base/via-alias", "x");
  // Both arguments go through the link, so path and base resolve to the same real directory and
  // the file counts as inside.
  REMOVE(dir / "alias/via-alias", dir / "alias");
  EXPECT_FALSE(Exists(dir / "base/via-alias"));
  REMOVE(dir / "outside", dir / "alias");
  EXPECT_TRUE(Exists(dir / "outside"));

  qevtest::WriteFile(dir / "base/x.LOG", "");
  qevtest::WriteFile(dir / "base/y.LOG", "");
  qevtest::WriteFile(dir / "base/y.LOGS", "");
  EXPECT_TRUE(RemoveFilesByMask(base.c_str(), "*.LOG"));
  EXPECT_FALSE(Exists(dir / "base/x.LOG"));
  EXPECT_FALSE(Exists(dir / "base/y.LOG"));
  // The mask has to match the whole name; a further letter after ".LOG" keeps the file.
  EXPECT_TRUE(Exists(dir / "base/y.LOGS"));
}

TEST(FileHelpers, ExistenceSizesAndWholeFileReads) {
  qevtest::TempDir dir;
  // The length is given because the literal contains a zero byte and would otherwise end after
  // "ab".
  qevtest::WriteFile(dir / "a'b", std::string("ab\0cd", 5));
  qevtest::WriteFile(dir / "empty", "");
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(FileExists(nullptr));
  // The file is called a'b; a double quote in the name asked for is taken as a single one.
  EXPECT_TRUE(FileExists((dir / "a\"b").c_str()));
  EXPECT_FALSE(FileExists((dir / "missing").c_str()));
  EXPECT_TRUE(DirectoryExists(dir.path().c_str()));
  EXPECT_FALSE(DirectoryExists((dir / "empty").c_str()));
  EXPECT_EQ(GetFileSize(dir / "missing"), -1);
  EXPECT_EQ(GetFileSize(dir / "empty"), 0);
  EXPECT_EQ(GetFileSize(dir / "a'b"), 5);
  // The text form stops at the zero byte, while the hexadecimal form below shows all five bytes.
  EXPECT_EQ(GetStringFileData(dir / "a'b"), "ab");
  EXPECT_EQ(GetHexFileData(dir / "a'b"), "6162006364");
  EXPECT_EQ(GetHexFileData(dir / "missing"), "");

  // The result keeps the slash before the last name. A name directly below the root gives an empty
  // string, not "/".
  EXPECT_EQ(directory_up("/a/b/c", nullptr), "/a/b/");
  EXPECT_EQ(directory_up("a/b", nullptr), "a/");
  EXPECT_EQ(directory_up("/a", nullptr), "");
  EXPECT_EQ(EraseLogPath("/logs/NODE0000/S0000042.LOG"), "S0000042.LOG");
  EXPECT_EQ(EraseLogPath("short"), "short");
}

TEST(FileHelpers, LengthPrefixedStringsRoundTripAndRefuseShortData) {
  qevtest::TempDir dir;
  FILE* f = fopen((dir / "s").c_str(), "wb+");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(WriteString("abc", f));
  EXPECT_TRUE(WriteString("", f));
  // Announces 1000 bytes with only two following, so the third read must fail.
  uint32_t tooLong = 1000;
  fwrite(&tooLong, 4, 1, f);
  fwrite("xy", 1, 2, f);
  // C requires a repositioning call between writing and reading on the same stream.
  rewind(f);
  // The marker shows that ReadString appends to the string, and that a failed read leaves it
  // unchanged.
  std::string s = ">";
  EXPECT_TRUE(ReadString(s, f));
  EXPECT_EQ(s, ">abc");
  EXPECT_TRUE(ReadString(s, f));
  EXPECT_EQ(s, ">abc");
  EXPECT_FALSE(ReadString(s, f));
  EXPECT_EQ(s, ">abc");
  EXPECT_FALSE(ReadString(s, f));
  EXPECT_EQ(ClearFile(f), 0);
  fclose(f);
  EXPECT_EQ(GetFileSize(dir / "s"), 0);
}

TEST(FileHelpers, PathListsAreSplitTrimmedAndNormalised) {
  qevtest::TempDir dir;
  struct Case {
    std::string list;
    bool slash;
    std::vector<std::string> out;
  };
  // An empty list gives no entry, but one of blanks gives a single empty entry. The flag adds a
  // slash only to a directory that exists, so "/no/such" stays bare.
  std::vector<Case> cases = {
      {"", false, {}},
      {"   ", false, {""}},
      {" /a ; /b ", false, {"/a", "/b"}},
      {"a;;b", false, {"a", "", "b"}},
      {dir.path() + ";/no/such", true, {dir.path() + "/", "/no/such"}},
      {"x\\\\y", false, {"x/y"}},
  };
  for (const Case& c : cases) {
    // The entry already present must survive, since the function appends; it is taken out again
    // before the comparison.
    std::vector<std::string> out{"before"};
    SplitPathsStrBySemicolon(c.list.c_str(), out, c.slash, nullptr);
    out.erase(out.begin());
    EXPECT_EQ(out, c.out) << c.list;
  }
}

TEST(SYSTEM, RunsAProgramWithItsArgumentsAndNoShell) {
  // A shell would split the argument at the semicolon.
  EXPECT_EQ(SYSTEM({"/usr/bin/test", "a;b", "=", "a;b"}), 0);
  // The result is a wait status and not the exit code, so the 3 has to be taken out with
  // WEXITSTATUS.
  int status = SYSTEM({"/bin/sh", "-c", "exit 3"});
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  // A bare name is not searched for in PATH, so this fails although /usr/bin/test exists.
  EXPECT_EQ(SYSTEM({"test", "1"}), -1);
  EXPECT_EQ(SYSTEM({}), -1);
  EXPECT_EQ(SYSTEM({"/no/such/program"}), -1);
}

// Counts the objects alive, so a leaked element leaves the count above 0 and a double delete would
// take it below.
struct Counted {
  static int live;
  Counted() { ++live; }
  virtual ~Counted() { --live; }
};
int Counted::live = 0;

TEST(OwningPointers, ArraysAndVectorsOfOwnedPointersAreFreed) {
  auto_p<int> p(new int[3]);
  EXPECT_TRUE(p.owned());
  int* old = p.get();
  p.set(new int[2]);
  delete[] old;  // set left the old array to its caller
  p.release();
  EXPECT_EQ(p.get(), nullptr);
  // Releasing a pointer that is already empty must do no harm.
  p.release();
  auto_p<int> none(nullptr);
  EXPECT_FALSE(none.owned());

  // The null entry between the two objects must be accepted.
  std::vector<Counted*> v{new Counted, nullptr, new Counted};
  CleanVectorP<Counted*>(v);
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(Counted::live, 0);
}

}  // namespace
