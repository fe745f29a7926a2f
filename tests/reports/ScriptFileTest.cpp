// A report's output file: written whole under a temporary name and renamed
// on Commit, or written directly when the target is a device; a failed
// write is an error with the target's path, and leaves the target and the
// directory as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "ExceptionKey.h"
#include "FileSizeLimit.h"
#include "TestUtil.h"
#include "foundation/Exception.h"
#include "reports/ScriptFile.h"

namespace {

using qevtest::KeyOf;
using qevtest::TempDir;

std::set<std::string> Names(const TempDir& dir) {
  std::set<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) out.insert(entry.path().filename());
  return out;
}

// Bytes in pieces of many sizes, tiny to several write blocks, whose text
// depends on where they are.
std::string Writes(ScriptFile& file, size_t total) {
  std::string all;
  for (size_t n = 1; all.size() < total; n = n * 7 % 3000017 + 1) {
    std::string piece(std::min(n, total - all.size()), '\0');
    for (size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>('a' + (all.size() + i) % 23);
    file.Write(piece);
    all += piece;
  }
  return all;
}

TEST(ScriptFile, CommittedBytesReplaceTheTargetWithItsModeAndNothingElseIsLeft) {
  for (const bool existed : {false, true}) {
    SCOPED_TRACE(existed);
    TempDir dir;
    const std::string path = dir / "redo.sql";
    if (existed) {
      qevtest::WriteFile(path, "old");
      chmod(path.c_str(), 0604);
    }
    ScriptFile file;
    ASSERT_TRUE(file.Open(path));
    const std::string all = Writes(file, 20 << 20);
    // Until Commit the target is as it was; where the file system makes
    // files without a name, nothing else is there either, so a run killed
    // outright leaves nothing behind.
    EXPECT_EQ(access(path.c_str(), F_OK) == 0, existed);
    if (qevtest::MakesUnnamedFiles(dir.path())) {
      EXPECT_EQ(Names(dir), existed ? std::set<std::string>{"redo.sql"} : std::set<std::string>{});
    }
    file.Commit();
    EXPECT_EQ(qevtest::ReadFile(path), all);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 07777, existed ? 0604 : 0666 & ~mask);
    EXPECT_EQ(Names(dir), std::set<std::string>{"redo.sql"});
  }
}

TEST(ScriptFile, AFileNotCommittedOrFailingLeavesTheTargetAsItWas) {
  TempDir dir;
  const std::string path = dir / "undo.sql";
  qevtest::WriteFile(path, "earlier script");
  {
    ScriptFile file;
    ASSERT_TRUE(file.Open(path));
    Writes(file, 5 << 20);
  }
  EXPECT_EQ(qevtest::ReadFile(path), "earlier script");
  EXPECT_EQ(Names(dir), std::set<std::string>{"undo.sql"});
  // Past the file size limit: the error comes from a later Write or from
  // Commit, never a success.
  for (const size_t total : {size_t{100}, size_t{6} << 20}) {
    SCOPED_TRACE(total);
    ScriptFile file;
    ASSERT_TRUE(file.Open(path));
    std::string message;
    {
      qevtest::FileSizeLimit full(50);
      try {
        Writes(file, total);
        file.Commit();
      } catch (Exception& e) {
        message = e.GetKey();
        message += ' ';
        message += e.GetErrorMessage();
      }
    }
    EXPECT_EQ(message.substr(0, 8), "QEV0355E");
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_EQ(qevtest::ReadFile(path), "earlier script");
    EXPECT_EQ(Names(dir), std::set<std::string>{"undo.sql"});
    // The file is closed: a later write is an error too.
    EXPECT_EQ(KeyOf([&] { file.Write("x"); }), "QEV0355E");
  }
}

TEST(ScriptFile, ADeviceIsWrittenDirectlyAndStaysADevice) {
  ScriptFile file;
  ASSERT_TRUE(file.Open("/dev/null"));
  Writes(file, 3 << 20);
  file.Commit();
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  TempDir dir;
  EXPECT_FALSE(file.Open(dir / "missing/redo.sql"));
}

}  // namespace
