// The backup manager: images of two databases found in a backup directory,
// looked up at, before and after a time by database, mode, type and
// granularity; the latest image, also of given table spaces; the current
// database, skip-if-known, option X, the access type and the factory.
#include <algorithm>
#include <filesystem>
#include <memory>

#include "BackupTestUtil.h"
#include "backup/BackupManager.h"
#include "backup/BackupManagerFactory.h"
#include "foundation/TimeStamps.h"

namespace fs = std::filesystem;
using namespace backuptest;

namespace {

constexpr const char* kNone = "-";

struct Written {
  const char* alias;
  const char* timestamp;
  uint8_t mode, type, granularity;
  std::vector<std::string> tablespaces;
};

// The images of the directory, as a scan finds them:
//   SAMPLE  t0 offline full database, t1 online incremental, t2 offline
//           delta (table spaces A, B), t3 offline full table-space image
//           (table space A)
//   OTHER   t1b offline full, t3 online full (the same second as SAMPLE's)
const Written kImages[] = {
    {"SAMPLE", "20050601100000", 0, 0, 0, {"A"}},       {"SAMPLE", "20050601110000", 1, 0, 16, {"A"}},
    {"SAMPLE", "20050601120000", 0, 0, 48, {"A", "B"}}, {"SAMPLE", "20050601130000", 0, 3, 0, {"A"}},
    {"OTHER", "20050601113000", 0, 0, 0, {"A"}},        {"OTHER", "20050601130000", 1, 0, 0, {"C"}},
};

long T(const char* timestamp) { return static_cast<long>(testkit::LocalSeconds(timestamp)); }

class Manager : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const Written& w : kImages) {
      testkit::MediaHeaderSpec h = Header(false, w.timestamp);
      h.alias = h.clientAlias = w.alias;
      h.mode = w.mode;
      h.type = w.type;
      h.granularity = w.granularity;
      std::vector<testkit::BackupTablespace> spaces;
      for (size_t i = 0; i < w.tablespaces.size(); ++i) {
        testkit::PoolBlockSpec block;
        block.id = static_cast<uint16_t>(i + 1);
        block.name = w.tablespaces[i];
        block.containers = {testkit::PoolContainerSpec{m_dir / w.tablespaces[i], 0, 0, 0}};
        testkit::BackupTablespace s;
        s.entry = {w.tablespaces[i], block.id, 1, 0, 0, 1};
        s.definitionBlock = testkit::TablespaceFileWriter::Block(block);
        spaces.push_back(s);
      }
      testkit::BackupImageWriter writer(h, 80 * 1024);
      writer.AddInitialData(spaces);
      writer.AddTail();
      writer.WriteDisk({m_dir.path()});
    }
  }

  void AddBoth(BackupManager& manager) {
    ASSERT_TRUE(manager.AddLocation("SAMPLE", {m_dir.path()}, true, -1, -1, BackupManager::MODE_ANY));
    ASSERT_TRUE(manager.AddLocation("OTHER", {m_dir.path()}, true, 0, 0, BackupManager::MODE_ANY));
  }

  qevtest::TempDir m_dir;
};

TEST_F(Manager, LookUpsAsATable) {
  BackupManager manager;
  AddBoth(manager);
  ASSERT_EQ(manager.GetImages().size(), 6u);
  EXPECT_STREQ(manager.GetCurrentDatabase(), "OTHER");
  enum Op { kAt, kBefore, kAfter, kLast };
  const unsigned char any = 254;
  const struct Case {
    Op op;
    const char* time;
    const char* database;  // nullptr: the current database
    unsigned char mode, type, granularity;
    const char* found;     // timestamp of the image, kNone for none
    const char* foundAlias;
  } cases[] = {
      {kAt, "20050601100000", "SAMPLE", any, any, any, "20050601100000", "SAMPLE"},
      {kAt, "20050601100001", "SAMPLE", any, any, any, kNone, ""},
      {kAt, "20050601110000", "SAMPLE", any, any, 16, "20050601110000", "SAMPLE"},
      {kAt, "20050601110000", "SAMPLE", any, any, 0, kNone, ""},
      {kAt, "20050601130000", "SAMPLE", 0, 3, any, "20050601130000", "SAMPLE"},
      {kAt, "20050601130000", "SAMPLE", 0, 0, any, kNone, ""},
      {kAt, "20050601130000", "OTHER", any, any, any, "20050601130000", "OTHER"},
      {kAt, "20050601130000", "", 1, any, any, "20050601130000", "OTHER"},
      {kAt, "20050601113000", "", any, any, any, "20050601113000", "OTHER"},
      {kAt, "20050601113000", nullptr, any, any, any, "20050601113000", "OTHER"},
      {kAt, "20050601100000", nullptr, any, any, any, kNone, ""},
      // Before: an image at the time itself is not before it; granularity
      // 15 takes full images only, 16 also incremental ones, 48 all.
      {kBefore, "20050601110000", "SAMPLE", any, any, any, "20050601100000", "SAMPLE"},
      {kBefore, "20050601125959", "SAMPLE", any, any, 15, "20050601100000", "SAMPLE"},
      {kBefore, "20050601125959", "SAMPLE", any, any, 16, "20050601110000", "SAMPLE"},
      {kBefore, "20050601125959", "SAMPLE", any, any, 48, "20050601120000", "SAMPLE"},
      {kBefore, "20050601125959", "SAMPLE", 1, any, any, "20050601110000", "SAMPLE"},
      {kBefore, "20050601140000", "SAMPLE", any, 0, any, "20050601120000", "SAMPLE"},
      {kBefore, "20050601100000", "SAMPLE", any, any, any, kNone, ""},
      {kBefore, "20050601115000", "", any, any, any, "20050601113000", "OTHER"},
      {kBefore, "20050601115000", nullptr, any, any, any, "20050601113000", "OTHER"},
      {kBefore, "20050601113000", nullptr, any, any, any, kNone, ""},
      {kBefore, "20050601115000", "NONE", any, any, any, kNone, ""},
      // After, likewise.
      {kAfter, "20050601100000", "SAMPLE", any, any, any, "20050601110000", "SAMPLE"},
      {kAfter, "20050601100000", "SAMPLE", 0, any, any, "20050601120000", "SAMPLE"},
      {kAfter, "20050601120000", "SAMPLE", 0, 0, 0, kNone, ""},
      {kAfter, "20050601120000", "SAMPLE", any, any, any, "20050601130000", "SAMPLE"},
      {kAfter, "20050601110000", "", any, any, any, "20050601113000", "OTHER"},
      {kAfter, "20050601130000", "", any, any, any, kNone, ""},
      // The latest image of a database, whatever its kind.
      {kLast, "", "SAMPLE", 1, 1, 1, "20050601130000", "SAMPLE"},
      {kLast, "", nullptr, any, any, any, "20050601130000", "OTHER"},
      {kLast, "", "", any, any, any, kNone, ""},
      {kLast, "", "NONE", any, any, any, kNone, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("op ") + std::to_string(c.op) + " " + c.time + " " + (c.database ? c.database : "<null>") +
                 " " + std::to_string(c.mode) + "/" + std::to_string(c.type) + "/" + std::to_string(c.granularity));
    DB2BackupImage* image = nullptr;
    const long time = c.op == kLast ? 0 : T(c.time);
    switch (c.op) {
      case kAt: image = manager.Locate(time, c.database, c.mode, c.type, c.granularity); break;
      case kBefore: image = manager.LocateBefore(time, c.database, c.mode, c.type, c.granularity); break;
      case kAfter: image = manager.LocateAfter(time, c.database, c.mode, c.type, c.granularity); break;
      case kLast: image = manager.LocateLast(c.database, c.mode, c.type, c.granularity); break;
    }
    if (std::string(c.found) == kNone) {
      EXPECT_EQ(image, nullptr);
      continue;
    }
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetStartTimestamp(), T(c.found));
    EXPECT_EQ(image->GetDatabase(), c.foundAlias);
  }

  // The latest image holding all the named table spaces.
  auto last = [&](std::vector<icu::UnicodeString> names) -> std::string {
    DB2BackupImage* image = manager.LocateLast("SAMPLE", names, 254, 254, 254);
    return image == nullptr ? kNone : tstamp2str(image->GetStartTimestamp(), 1);
  };
  EXPECT_EQ(last({"A", "B"}), "20050601120000");
  EXPECT_EQ(last({"A"}), "20050601130000");
  EXPECT_EQ(last({}), "20050601130000");
  EXPECT_EQ(last({"C"}), kNone);
  EXPECT_EQ(manager.LocateLast("OTHER", {"C"}, 254, 254, 254)->GetStartTimestamp(), T("20050601130000"));
}

TEST_F(Manager, DatabasesModesAndAccessType) {
  BackupManager fresh;
  EXPECT_EQ(fresh.LocateBefore(T("20060101000000"), nullptr, 254, 254, 254), nullptr) << "no current database";
  EXPECT_EQ(fresh.LocateLast(nullptr, 254, 254, 254), nullptr);

  BackupManager manager;
  EXPECT_FALSE(manager.AddLocation("", {m_dir.path()}, true, -1, -1, BackupManager::MODE_ANY));
  EXPECT_FALSE(manager.AddLocation("SAMPLE", {}, true, -1, -1, BackupManager::MODE_ANY));
  EXPECT_TRUE(manager.GetDatabases().empty());
  EXPECT_EQ(manager.GetCurrentDatabase(), nullptr);

  // Offline images only; a second call with skip-if-known reads nothing, one
  // without it adds the images again.
  ASSERT_TRUE(manager.AddLocation("SAMPLE", {m_dir.path()}, true, -1, -1, BackupManager::MODE_OFFLINE));
  EXPECT_EQ(manager.GetImages().size(), 3u);
  ASSERT_TRUE(manager.AddLocation("SAMPLE", {m_dir.path()}, true, -1, -1, BackupManager::MODE_ANY));
  EXPECT_EQ(manager.GetImages().size(), 3u);
  ASSERT_TRUE(manager.AddLocation("SAMPLE", {m_dir.path()}, false, -1, -1, BackupManager::MODE_ONLINE));
  EXPECT_EQ(manager.GetImages().size(), 4u);
  EXPECT_TRUE(std::is_sorted(manager.GetImages().begin(), manager.GetImages().end(), CmpBackupByTimestamp));
  EXPECT_EQ(manager.GetDatabases(), (std::vector<std::string>{"SAMPLE"}));

  // After A, then B, a null database means B.
  ASSERT_TRUE(manager.AddLocation("OTHER", {m_dir.path()}, true, -1, -1, BackupManager::MODE_ANY));
  ASSERT_TRUE(manager.AddLocation("SAMPLE", {m_dir.path()}, true, -1, -1, BackupManager::MODE_ANY));
  EXPECT_STREQ(manager.GetCurrentDatabase(), "SAMPLE");
  EXPECT_EQ(manager.GetDatabases(), (std::vector<std::string>{"SAMPLE", "OTHER"}));

  // A non-zero access type empties the manager; later locations record
  // their databases without images.
  manager.SetAccessType(1);
  EXPECT_TRUE(manager.GetImages().empty());
  EXPECT_TRUE(manager.GetDatabases().empty());
  ASSERT_TRUE(manager.AddLocation("SAMPLE", {m_dir.path()}, true, -1, -1, BackupManager::MODE_ANY));
  EXPECT_TRUE(manager.GetImages().empty());
  EXPECT_EQ(manager.GetDatabases(), (std::vector<std::string>{"SAMPLE"}));
  EXPECT_EQ(manager.GetAccessType(), 1);
  manager.Reset();
  EXPECT_EQ(manager.GetAccessType(), 0);

  // Option X: the images of every database, without a database alias. The
  // two images of one second share a scan group, which is no image.
  manager.SetOptionX(true);
  ASSERT_TRUE(manager.AddLocation("ANY", {m_dir.path()}, true, -1, -1, BackupManager::MODE_ANY));
  ASSERT_EQ(manager.GetImages().size(), 4u);
  for (DB2BackupImage* image : manager.GetImages()) EXPECT_EQ(image->GetDatabase(), "");
  EXPECT_EQ(manager.LocateLast("", 254, 254, 254)->GetStartTimestamp(), T("20050601120000"));
  EXPECT_EQ(manager.LocateBefore(T("20050601113001"), "", 254, 254, 254)->GetStartTimestamp(),
            T("20050601113000"));
}

class CountingFactory : public BackupManagerFactory {
 public:
  BackupManager* Create() override {
    ++created;
    return BackupManagerFactory::Create();
  }
  int created = 0;
};

TEST(BackupManagerFactoryTest, ATestReplacesTheFactory) {
  std::unique_ptr<BackupManager> standard(BackupManagerFactory::Get().Create());
  ASSERT_NE(standard, nullptr);
  CountingFactory counting;
  BackupManagerFactory::Replace(&counting);
  std::unique_ptr<BackupManager> made(BackupManagerFactory::Get().Create());
  EXPECT_EQ(counting.created, 1);
  BackupManagerFactory::Replace(nullptr);
  std::unique_ptr<BackupManager> again(BackupManagerFactory::Get().Create());
  EXPECT_EQ(counting.created, 1);
  EXPECT_TRUE(again->GetImages().empty());
}

}  // namespace
