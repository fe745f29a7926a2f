// The export page caches of a backup image: a cache root made uniquely and
// privately per table, pages staged and read back byte for byte, the keys
// of every misuse and missing file, and the removal of the whole tree that
// never follows a link out of it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "ExceptionKey.h"
#include "TestUtil.h"
#include "backup/DB2BackupImage.h"
#include "backup/TableExportData.h"
#include "db2access/DB2Page.h"

namespace fs = std::filesystem;
using qevtest::KeyOf;

namespace {

class ExportPageCache : public ::testing::Test {
 protected:
  void SetUp() override {
    m_image.SetWorkDir(m_dir.path());
    m_image.ConstructECacheDirs();
  }
  qevtest::TempDir m_dir;
  DB2BackupImage m_image;
};

TEST_F(ExportPageCache, EachTableGetsAPrivateRootOfItsOwn) {
  const std::string first = m_image.GetCacheRoot();
  ASSERT_EQ(fs::path(first).parent_path(), fs::path(m_dir.path()));
  EXPECT_EQ(fs::path(first).filename().string().size(), 6u);
  struct stat st;
  ASSERT_EQ(stat(first.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(m_image.GetLFCacheDir(), first + "/lfpages");
  m_image.ConstructECacheDirs();
  EXPECT_NE(m_image.GetCacheRoot(), first);
  // A work base of "." puts the root in the current directory.
  DB2BackupImage here;
  here.SetWorkDir("");
  const std::string cwd = fs::current_path();
  fs::current_path(m_dir.path());
  here.ConstructECacheDirs();
  EXPECT_EQ(here.GetCacheRoot().rfind("./", 0), 0u) << here.GetCacheRoot();
  EXPECT_TRUE(fs::is_directory(here.GetCacheRoot()));
  here.FinalizeExport();
  fs::current_path(cwd);
}

TEST_F(ExportPageCache, AStagedPageReadsBackByteForByte) {
  std::string page(4096, '\0');
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<char>(i * 13);
  ASSERT_TRUE(m_image.CreateECacheDir(ectLongField));
  m_image.WriteCachePage(ectLongField, page.data(), 4096, 12);
  EXPECT_TRUE(fs::exists(m_image.GetLFCacheDir() + "/[12].lf"));
  uint32_t length = 0;
  std::unique_ptr<char[]> back = m_image.ReadCachePage(ectLongField, 12, length);
  EXPECT_EQ(length, 4096u);
  EXPECT_EQ(std::string(back.get(), length), page);
  EXPECT_EQ(back[length], '\0');
  // Staging under the same number again replaces the page.
  m_image.WriteCachePage(ectLongField, "x", 1, 12);
  back = m_image.ReadCachePage(ectLongField, 12, length);
  EXPECT_EQ(std::string(back.get(), length), "x");
  EXPECT_EQ(m_image.GetStagedPageCount(), 2u);
}

TEST_F(ExportPageCache, MisuseAndMissingFilesHaveTheirKeys) {
  const auto kind7 = static_cast<EExportCacheType>(7);
  uint32_t length = 0;
  DB2Page page;
  EXPECT_EQ(KeyOf([&] { m_image.ReadCachePage(ectLOB, 40, length); }), "QEV0222E");
  EXPECT_EQ(KeyOf([&] { m_image.ReadCachePage(ectData, page, 40); }), "QEV0222E");
  EXPECT_EQ(KeyOf([&] { m_image.WriteCachePage(ectData, nullptr, 4096, 1); }), "QEV0217E");
  EXPECT_EQ(KeyOf([&] { m_image.WriteCachePage(ectData, "abc", 0, 1); }), "QEV0217E");
  EXPECT_EQ(KeyOf([&] { m_image.WriteCachePage(kind7, "abc", 3, 1); }), "QEV0218E");
  EXPECT_EQ(KeyOf([&] { m_image.ReadCachePage(kind7, 1, length); }), "QEV0221E");
  // The directory was never made.
  EXPECT_EQ(KeyOf([&] { m_image.WriteCachePage(ectData, "abc", 3, 1); }), "QEV0219E");
  ASSERT_TRUE(m_image.CreateECacheDir(ectData));
  qevtest::WriteFile(m_image.GetDatCacheDir() + "/[3].dat", "");
  EXPECT_EQ(KeyOf([&] { m_image.ReadCachePage(ectData, 3, length); }), "QEV0223E");
  // The record of a table never throws: a missing page is false.
  TableExportData data;
  data.SetCacheRoot(m_image.GetCacheRoot());
  EXPECT_FALSE(data.ReadCachePage(ectData, page, 40));
  EXPECT_FALSE(data.ReadCachePage(ectData, page, 3));
}

TEST_F(ExportPageCache, FinishingRemovesTheTreeButNothingALinkPointsAt) {
  qevtest::TempDir outside;
  qevtest::WriteFile(outside / "keep", "kept");
  ASSERT_TRUE(m_image.CreateECacheDir(ectData));
  m_image.WriteCachePage(ectData, "page", 4, 0);
  fs::create_directory_symlink(outside.path(), m_image.GetDatCacheDir() + "/link");
  const std::string root = m_image.GetCacheRoot();
  m_image.FinalizeExport();
  EXPECT_FALSE(fs::exists(root));
  EXPECT_EQ(qevtest::ReadFile(outside / "keep"), "kept");
  EXPECT_TRUE(m_image.GetCacheRoot().empty());
  EXPECT_TRUE(fs::is_empty(m_dir.path()));
}

}  // namespace
