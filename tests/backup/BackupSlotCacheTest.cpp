// The slot cache: the rows that reconstruction asks for, copied out of the
// sample's offline backup by DB2BackupImage::CacheSlots into one file per
// slot and page LSN, for SMS and DMS tables alike, and read back one file
// at a time; what it writes when a table or slot is not there; its removal.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "BackupTestUtil.h"
#include "ExceptionKey.h"
#include "SampleBackups.h"
#include "SampleEnv.h"
#include "SampleWorkload.h"
#include "backup/BackupSlotCache.h"
#include "backup/DB2BackupImage.h"
#include "db2access/DB2TablePage.h"
#include "db2access/DB2Tables.h"
#include "foundation/TimeStamps.h"

namespace fs = std::filesystem;
using namespace backuptest;

namespace {

// A slot as the facade reads it from the image: its RID (pool page for
// DMS), bytes and page LSN.
struct ExpectedSlot {
  uint32_t rid = 0;
  std::vector<char> bytes;
  SQLU_LSN lsn{};
};

// The slots of the first pages of a table, read through the facade.
std::vector<ExpectedSlot> SlotsOf(DB2BackupImage& image, uint16_t tid, uint16_t fid, uint32_t pages) {
  DB2Tables table;
  EXPECT_TRUE(table.Open(&image, tid, fid));
  std::vector<ExpectedSlot> slots;
  for (uint32_t p = 0; p < pages && p < table.GetPageCount(); ++p) {
    DB2TablePage page;
    EXPECT_TRUE(table.ReadDatPage(page, p));
    const uint32_t number = table.GetTbsType() == 2 ? page.GetPoolPageNumber() : p;
    for (unsigned short s = 0; s < page.GetSlotCount(); ++s) {
      ExpectedSlot slot;
      slot.rid = number * 256 + s;
      slot.bytes.resize(page.GetSlotSize(s));
      if (!slot.bytes.empty()) page.GetSlotImage(s, slot.bytes.data());
      slot.lsn = page.GetPageLSN();
      slots.push_back(slot);
    }
  }
  return slots;
}

// Every file below dir, relative to it.
std::set<std::string> FilesBelow(const std::string& dir) {
  std::set<std::string> files;
  if (!fs::exists(dir)) return files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files.insert(fs::relative(e.path(), dir).string());
  return files;
}

class SlotCache : public ::testing::Test {
 protected:
  std::vector<std::string> Files() const {
    return SampleBackupFiles(m_env.Layout().clientHome, testkit::kSampleOfflineBackup, 2);
  }
  std::string Stamp() const { return tstamp2str(testkit::LocalSeconds(testkit::kSampleOfflineBackup), 1); }

  qevtest::SampleEnv m_env;
  qevtest::TempDir m_cache;
};

TEST_F(SlotCache, SlotsAndPageLSNsOfSmsAndDmsTablesAreReadBackFromTheirFiles) {
  DB2BackupImage image(Files());
  const long start = image.GetStartTimestamp();
  ASSERT_EQ(tstamp2str(start, 1), Stamp());
  // USERSPACE1 (SMS): DEPARTMENT and EMPLOYEE; DMSSPACE1 (DMS): ORDERS and
  // ALLTYPES, whose RIDs name pool pages.
  const std::vector<std::pair<uint16_t, uint16_t>> tables = {{2, 4}, {2, 5}, {3, 4}, {3, 5}};
  std::map<TIDFID, std::vector<ExpectedSlot>> expected;
  DB2BackupImage::SlotCacheMap wanted;
  for (const auto& [tid, fid] : tables) {
    expected[TIDFID(tid, fid)] = SlotsOf(image, tid, fid, 2);
    ASSERT_GT(expected[TIDFID(tid, fid)].size(), 4u);
    for (const ExpectedSlot& s : expected[TIDFID(tid, fid)]) wanted[TIDFID(tid, fid)].push_back(s.rid);
    // The first row twice, and a slot past the page's last: an empty file.
    wanted[TIDFID(tid, fid)].push_back(expected[TIDFID(tid, fid)][4].rid);
    wanted[TIDFID(tid, fid)].push_back(expected[TIDFID(tid, fid)].front().rid + 250);
  }

  ASSERT_TRUE(image.CacheSlots(wanted, m_cache.path()));

  std::set<std::string> files;
  for (const auto& [id, slots] : expected) {
    SCOPED_TRACE(ToString(id));
    const std::string dir = "cachedbackups/SAMPLE/" + Stamp() + "/[" + std::to_string(id.TID) + "].[" +
                            std::to_string(id.FID) + "]/";
    for (const ExpectedSlot& s : slots) {
      std::vector<char> buffer(s.bytes.size() + 8, '\x7f');
      ASSERT_EQ(BackupSlotCache::ReadCachedSlot(m_cache.path(), id.TID, id.FID, s.rid, "SAMPLE", start,
                                                buffer.data(), buffer.size()),
                static_cast<int>(s.bytes.size()))
          << "RID " << s.rid;
      EXPECT_EQ(std::vector<char>(buffer.begin(), buffer.begin() + s.bytes.size()), s.bytes) << "RID " << s.rid;
      const SQLU_LSN lsn = BackupSlotCache::ReadCachedLSN(m_cache.path(), id.TID, id.FID, s.rid >> 8, "SAMPLE", start);
      EXPECT_EQ(std::memcmp(&lsn, &s.lsn, sizeof lsn), 0) << "page " << (s.rid >> 8);
      files.insert(dir + "[" + std::to_string(s.rid) + "]");
      files.insert(dir + "[" + std::to_string(s.rid >> 8) + "].LSN");
    }
    const uint32_t beyond = slots.front().rid + 250;
    char byte = 0;
    EXPECT_EQ(BackupSlotCache::ReadCachedSlot(m_cache.path(), id.TID, id.FID, beyond, "SAMPLE", start, &byte, 1), 0);
    files.insert(dir + "[" + std::to_string(beyond) + "]");
  }
  // Only the requested slots and their pages, and no page cache left.
  EXPECT_EQ(FilesBelow(m_cache.path()), files);
  EXPECT_FALSE(fs::exists(m_cache.path() + "/edatcachedir"));

  // Misses: a slot or page not asked for, another image, a buffer too short.
  const ExpectedSlot& row = expected[TIDFID(2, 4)][4];
  std::vector<char> buffer(4096);
  const uint32_t notAsked = (expected[TIDFID(2, 4)].back().rid & ~0xFFu) + 256;
  EXPECT_EQ(BackupSlotCache::ReadCachedSlot(m_cache.path(), 2, 4, notAsked, "SAMPLE", start, buffer.data(), 4096), -1);
  EXPECT_EQ(BackupSlotCache::ReadCachedSlot(m_cache.path(), 2, 6, row.rid, "SAMPLE", start, buffer.data(), 4096), -1);
  EXPECT_EQ(BackupSlotCache::ReadCachedSlot(m_cache.path(), 2, 4, row.rid, "SAMPLE", start + 1, buffer.data(), 4096),
            -1);
  EXPECT_EQ(BackupSlotCache::ReadCachedSlot(m_cache.path(), 2, 4, row.rid, "OTHER", start, buffer.data(), 4096), -1);
  EXPECT_EQ(BackupSlotCache::ReadCachedSlot(m_cache.path(), 2, 4, row.rid, "SAMPLE", start, buffer.data(),
                                            row.bytes.size() - 1),
            -1);
  const SQLU_LSN none = BackupSlotCache::ReadCachedLSN(m_cache.path(), 2, 4, notAsked >> 8, "SAMPLE", start);
  EXPECT_EQ(std::memcmp(&none, &ZeroLSN, sizeof none), 0);

  // A second run writes the same names again.
  ASSERT_TRUE(image.CacheSlots(wanted, m_cache.path()));
  EXPECT_EQ(FilesBelow(m_cache.path()), files);
}

TEST_F(SlotCache, TablesTheImageDoesNotHoldGetNoFiles) {
  DB2BackupImage image(Files());
  struct Case {
    const char* what;
    DB2BackupImage::SlotCacheMap wanted;
  } cases[] = {
      {"an SMS table the image does not hold", {{TIDFID(2, 99), {4}}}},
      {"a table space the image does not hold", {{TIDFID(9, 4), {4}}}},
      {"a DMS table whose object table slot is empty", {{TIDFID(3, 20), {1024}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(image.CacheSlots(c.wanted, m_cache.path()));
    EXPECT_TRUE(FilesBelow(m_cache.path()).empty());
    EXPECT_FALSE(fs::exists(m_cache.path() + "/cachedbackups"));
    EXPECT_FALSE(fs::exists(m_cache.path() + "/edatcachedir"));
  }
}

TEST_F(SlotCache, FailuresOfTheCacheAndOfTheImage) {
  DB2BackupImage image(Files());
  const DB2BackupImage::SlotCacheMap wanted = {{TIDFID(2, 4), {4}}, {TIDFID(3, 4), {4}}};
  // The cache path is not there: nothing can be written.
  EXPECT_FALSE(image.CacheSlots(wanted, m_cache.path() + "/missing"));
  EXPECT_FALSE(fs::exists(m_cache.path() + "/missing"));
  // A file where the image's directory belongs.
  fs::create_directories(m_cache.path() + "/blocked/cachedbackups");
  std::ofstream(m_cache.path() + "/blocked/cachedbackups/SAMPLE") << "x";
  EXPECT_FALSE(image.CacheSlots(wanted, m_cache.path() + "/blocked"));
  EXPECT_FALSE(fs::exists(m_cache.path() + "/blocked/edatcachedir"));
  // A DMS table whose object table extent lies beyond the object table.
  EXPECT_EQ(qevtest::KeyOf([&] { image.CacheSlots({{TIDFID(3, 60000), {4}}}, m_cache.path()); }), "QEV0231E");
  EXPECT_FALSE(fs::exists(m_cache.path() + "/edatcachedir"));
  // The image's files are gone.
  for (const std::string& f : Files()) fs::remove(f);
  DB2BackupImage gone(Files());
  EXPECT_EQ(qevtest::KeyOf([&] { gone.CacheSlots(wanted, m_cache.path()); }), "QEV0352E");
}

// The use the cache is made for: the masked updates of the sample workload
// after its online backup's capture find the rows and page LSNs the backup
// holds, an SMS table's pages above 65,535 among them.
TEST(SlotCacheWorkload, MaskedUpdatesAfterTheOnlineBackupFindTheRowsItHolds) {
  const testkit::Workload workload = testkit::SampleWorkload();
  qevtest::SampleEnv env(&workload);
  qevtest::TempDir cache;
  const testkit::WorkloadTruth& truth = *env.Layout().workload;
  ASSERT_TRUE(truth.backup);
  const testkit::ExpectedBackup& backup = *truth.backup;
  DB2BackupImage image("db2inst1", "SAMPLE", 0, 0, DB2BackupImage::TYPE_DATABASE, backup.startTime,
                       DB2BackupImage::MEDIA_DISK, backup.files);
  DB2BackupImage::SlotCacheMap wanted;
  std::vector<std::pair<size_t, uint32_t>> held;  // table index, RID
  for (const testkit::ExpectedOperation& op : truth.operations) {
    if (op.lsn <= backup.captureLsn || op.mask.empty()) continue;
    const testkit::ExpectedTable& table = truth.tables[op.table];
    wanted[TIDFID(table.tid, table.fid)].push_back(op.rid);
    auto rows = truth.backupRows.find(op.table);
    if (rows != truth.backupRows.end() && rows->second.images.count(op.rid) != 0) held.emplace_back(op.table, op.rid);
  }
  ASSERT_GE(held.size(), 3u);

  ASSERT_TRUE(image.CacheSlots(wanted, cache.path()));
  bool highPage = false, dms = false;
  for (const auto& [index, rid] : held) {
    const testkit::ExpectedTable& table = truth.tables[index];
    const testkit::StoredRows& rows = truth.backupRows.at(index);
    SCOPED_TRACE(table.FullName() + " RID " + std::to_string(rid));
    const testkit::Bytes& expected = rows.images.at(rid);
    std::vector<char> buffer(32768);
    ASSERT_EQ(BackupSlotCache::ReadCachedSlot(cache.path(), table.tid, table.fid, rid, "SAMPLE",
                                              image.GetStartTimestamp(), buffer.data(), buffer.size()),
              static_cast<int>(expected.size()));
    EXPECT_EQ(std::string(buffer.data(), expected.size()), std::string(expected.begin(), expected.end()));
    const SQLU_LSN lsn = BackupSlotCache::ReadCachedLSN(cache.path(), table.tid, table.fid, rid >> 8, "SAMPLE",
                                                        image.GetStartTimestamp());
    EXPECT_EQ(LSNToNumber(lsn), rows.pageLsns.at(rid >> 8));
    highPage |= (rid >> 8) > 0xFFFF;
    dms |= image.GetTablespaceInfo(table.tid)->IsDMS();
  }
  EXPECT_TRUE(highPage);
  EXPECT_TRUE(dms);
  EXPECT_FALSE(fs::exists(cache.path() + "/edatcachedir"));
}

TEST(SlotCacheLayout, PathsOfTheTree) {
  const long start = testkit::LocalSeconds("20040301120000");
  struct Case {
    std::string alias, expected;
  } cases[] = {
      {"SAMPLE", "/c/cachedbackups/SAMPLE/20040301120000/[3].[12]"},
      {"MY.DB", "/c/cachedbackups/MY.DB/20040301120000/[3].[12]"},
      {"", "/c/cachedbackups/20040301120000/[3].[12]"},
      {"..", ""},
      {".", ""},
      {"A/B", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alias);
    EXPECT_EQ(BackupSlotCache::TableDir("/c", c.alias, start, 3, 12), c.expected);
  }
  EXPECT_EQ(BackupSlotCache::ImageDir("/c", BackupSlotCache::kPagesDir, "SAMPLE", start),
            "/c/edatcachedir/SAMPLE/20040301120000");
  EXPECT_EQ(BackupSlotCache::SlotFile("/d", 3 * 256 + 7), "/d/[775]");
  EXPECT_EQ(BackupSlotCache::LSNFile("/d", 3), "/d/[3].LSN");
  char buffer[8];
  EXPECT_EQ(BackupSlotCache::ReadCachedSlot("/c", 3, 12, 775, "..", start, buffer, sizeof buffer), -1);
}

TEST(SlotCacheLayout, RemovalLeavesWhatLinksPointAt) {
  qevtest::TempDir cache, outside;
  const std::string keep = outside.path() + "/keep";
  std::ofstream(keep) << "kept";
  const std::string table = cache.path() + "/cachedbackups/SAMPLE/20040301120000/[2].[4]";
  fs::create_directories(table);
  fs::create_directories(cache.path() + "/edatcachedir/SAMPLE/20040301120000/3.abcdef");
  std::ofstream(table + "/[1028]") << "row";
  fs::create_directory_symlink(outside.path(), table + "/link");
  fs::create_symlink(keep, cache.path() + "/edatcachedir/SAMPLE/file");
  std::ofstream(cache.path() + "/other") << "not the cache's";

  BackupSlotCache::Remove(cache.path());
  EXPECT_FALSE(fs::exists(cache.path() + "/cachedbackups"));
  EXPECT_FALSE(fs::exists(cache.path() + "/edatcachedir"));
  EXPECT_TRUE(fs::exists(cache.path() + "/other"));
  EXPECT_TRUE(fs::exists(keep));
  // Removing what is not there does nothing.
  BackupSlotCache::Remove(cache.path());
  EXPECT_TRUE(fs::exists(cache.path()));
}

}  // namespace
