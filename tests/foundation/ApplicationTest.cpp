// The application object's installation directory, program search and the
// path object's canonical form.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "TestUtil.h"
#include "foundation/Exception.h"
#include "foundation/ExceptionFileSystem.h"
#include "foundation/File.h"
#include "foundation/QEVApplication.h"

namespace {

using qevtest::TempDir;

// chmod sets the mode outright, whereas the mode of a newly created file depends on the umask.
void MakeExecutable(const std::string& path) {
  qevtest::WriteFile(path, "#!/bin/sh\n");
  chmod(path.c_str(), 0755);
}

// Runs a callable with the working directory set to dir.
template <class F>
void InDirectory(const std::string& dir, F f) {
  // The working directory belongs to the whole process, so it is put back after f. If the first
  // chdir fails, f does not run. f must not let an exception out, as the way back would then be
  // skipped.
  std::string old = File::GetCurrentWorkingDirectory();
  ASSERT_EQ(chdir(dir.c_str()), 0);
  f();
  ASSERT_EQ(chdir(old.c_str()), 0);
}

TEST(Application, InstallationDirectoryIsParentOfTheProgramsDirectory) {
  QEVApplication* app = QEVApplication::GetInstance();
  EXPECT_EQ(app->GetInstallationPath(), File(QEV_BINARY_DIR).GetCanonicalPath());
  // The instance exists by now, so the path given here changes nothing.
  EXPECT_EQ(QEVApplication::getInstance("/elsewhere"), app);
  EXPECT_NE(app->GetResourceBundle(), nullptr);
  icu::UnicodeString text;
  EXPECT_EQ(app->GetResourceString("QEV0000X", text), icu::UnicodeString("Message text not available"));
}

TEST(Application, FindProgramSearchesPathElementsInOrder) {
  TempDir tmp;
  for (const char* d : {"a", "b", "cwd"}) mkdir((tmp / d).c_str(), 0755);
  MakeExecutable(tmp / "b/tool");
  MakeExecutable(tmp / "cwd/tool");
  std::string a = tmp / "a", b = tmp / "b";
  struct Case {
    std::string path;
    std::string expected;  // empty: not found
  } cases[] = {
      {a + "::" + b, tmp / "cwd/tool"},  // the empty element is the working directory
      {a + ":" + b, tmp / "b/tool"},
      {a, ""},
      {"", ""},
  };
  // An empty PATH finds nothing although the working directory holds a tool, so it does not count
  // as one empty element.
  InDirectory(tmp / "cwd", [&] {
    for (const Case& c : cases) {
      qevtest::ScopedEnv env("PATH", c.path.c_str());
      std::string name = "tool";
      if (c.expected.empty()) {
        try {
          QEVApplication::FindProgram(name);
          ADD_FAILURE() << c.path;
        } catch (Exception& e) {
          EXPECT_EQ(e.GetKey(), "QEV0415E");
          EXPECT_EQ(name, "tool");
        }
      } else {
        EXPECT_EQ(QEVApplication::FindProgram(name), c.expected) << c.path;
      }
    }
  });
  qevtest::ScopedEnv env("PATH", b.c_str());
  // A name that contains directories is judged by itself: the file has no execute permission, and
  // b/tool does not stand in for it although b is on the PATH.
  std::string notExecutable = tmp / "a/tool";
  qevtest::WriteFile(notExecutable, "");
  EXPECT_THROW(QEVApplication::FindProgram(notExecutable), Exception);
}

TEST(File, ParentAndCanonicalPaths) {
  std::string parent = "unchanged";
  // An entry directly under the root has an empty parent, while a name without a slash has none
  // and gives null.
  EXPECT_STREQ(File("/x").GetParent(parent), "");
  EXPECT_EQ(File("plain").GetParent(parent), nullptr);
  EXPECT_EQ(parent, "");
  EXPECT_STREQ(File("/opt/x/bin/tool").GetParent(parent), "/opt/x/bin");

  TempDir tmp;
  // The temporary directory may itself lie below a link, so expected paths are built from its
  // canonical form.
  std::string root = File(tmp.path()).GetCanonicalPath();
  mkdir((tmp / "real").c_str(), 0755);
  mkdir((tmp / "real/sub").c_str(), 0755);
  symlink("real", (tmp / "rel").c_str());
  symlink((root + "/real/sub").c_str(), (tmp / "abs").c_str());
  // ".." goes up from where a link leads: abs/../sub passes real/sub and real and ends at
  // real/sub, while cutting the text would give root/sub.
  struct Case {
    std::string path;
    std::string expected;
  } cases[] = {
      {root + "/./real//sub/..", root + "/real"},
      {root + "/rel/sub", root + "/real/sub"},
      {root + "/abs/../sub", root + "/real/sub"},
      {root + "/missing/../real", root + "/real"},
      {"/..", "/"},
      {"", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(File(c.path).GetCanonicalPath(), c.expected) << c.path;
  // From real, the path goes to sub, back to real, up to the root directory and through the link
  // rel to real again.
  InDirectory(root + "/real", [&] { EXPECT_EQ(File("sub/../../rel").GetCanonicalPath(), root + "/real"); });
}

TEST(File, MoreThanTwentyLinksFail) {
  TempDir tmp;
  mkdir((tmp / "l0").c_str(), 0755);
  for (int i = 1; i <= 21; ++i)
    symlink(("l" + std::to_string(i - 1)).c_str(), (tmp / ("l" + std::to_string(i))).c_str());
  // Resolving l20 follows 20 links down to l0, the most allowed; l21 needs one more.
  EXPECT_NO_THROW(File(tmp / "l20").GetCanonicalPath());
  EXPECT_THROW(File(tmp / "l21").GetCanonicalPath(), ExceptionFileSystem);
}

}  // namespace
