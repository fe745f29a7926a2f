// The working record of one table's extraction: the extent map walk over
// staged map pages (both levels, damaged counts, missing pages), the page
// classification of SMS and DMS tables, pointer records to the table
// description, export file names, and the row pieces the driver reads from
// descriptors: LONG VARCHAR locators and LOB segments.
#include "backup/TableExportData.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DataPageWriter.h"
#include "DmsTablespaceWriter.h"
#include "LobWriter.h"
#include "LongFieldWriter.h"
#include "PageWriter.h"
#include "RowWriter.h"
#include "TestUtil.h"
#include "backup/ExportHelpers.h"
#include "backup/ExtentMapPage.h"
#include "db2access/DB2TablePage.h"

namespace fs = std::filesystem;
using testkit::Bytes;

namespace {

// An extent map page of the given size listing the entries; count
// overrides the stored entry count.
Bytes MapPage(uint32_t pageSize, const std::vector<uint32_t>& entries, int64_t count = -1) {
  testkit::PageHeader h;
  h.objectType = 0x40;
  h.objectId = 4;
  Bytes page = testkit::DmsTablespaceWriter::ExtentMapPage(pageSize, h, entries);
  if (count >= 0) testkit::PutU32(page, 60, static_cast<uint32_t>(count));
  return page;
}

class ExtentMapWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    m_data.SetCacheRoot(m_dir.path()).SetType(TableExportData::tsDMS).SetExtSize(2);
  }
  void Stage(EExportCacheType kind, uint32_t n, const Bytes& page) {
    const std::string path = m_dir / TableExportData::CachePageName(kind, n);
    fs::create_directories(fs::path(path).parent_path());
    qevtest::WriteFile(path, std::string(page.begin(), page.end()));
  }

  qevtest::TempDir m_dir;
  TableExportData m_data;
};

TEST_F(ExtentMapWalk, ExtentsListedDownwardsGiveAnAscendingLongFieldList) {
  // Only the first page of the map extent is staged: its extents are
  // mapped, and the walk stops at the missing second page.
  Stage(ectLongField, 10, MapPage(4096, {40, 20}));
  m_data.SetLoadDatEMP(false).LoadLfEMP(10);
  const std::map<uint32_t, uint32_t> expected = {{40, 0}, {41, 1}, {20, 2}, {21, 3}};
  EXPECT_EQ(m_data.GetLfPageMap(), expected);
  EXPECT_EQ(m_data.GetLfPageList(), (std::vector<uint32_t>{20, 21, 40, 41}));
  EXPECT_EQ(m_data.GetCLfPage(0), 20u);
  EXPECT_EQ(m_data.GetCLfPage(9), UINT32_MAX);
  EXPECT_TRUE(m_data.IsLfPage(41));
  EXPECT_FALSE(m_data.IsLfPage(42));
}

TEST_F(ExtentMapWalk, TheLastMapPageReachesTheSecondLevelOnlyPastItsFirstLevelSlots) {
  // 512-byte pages: 104 slots, the last 16 second-level ones. The last page
  // of the map extent lists first-level map pages (only page 200 is there)
  // and, in slot 88, a second-level page (300) whose map page (400) lists
  // extent 500.
  constexpr uint32_t kPage = 512;
  ASSERT_EQ(ExtentMapPage::SlotCount(kPage), 104u);
  std::vector<uint32_t> last(89, 999);
  last[0] = 200;
  last[88] = 300;
  Stage(ectData, 10, MapPage(kPage, {50}));
  Stage(ectData, 200, MapPage(kPage, {60}));
  Stage(ectData, 300, MapPage(kPage, {400}));
  Stage(ectData, 400, MapPage(kPage, {500}));
  for (int64_t count : {89, 88}) {
    SCOPED_TRACE(count);
    Stage(ectData, 11, MapPage(kPage, last, count));
    m_data.LoadDatEMP(10);
    std::map<uint32_t, uint32_t> expected = {{50, 0}, {51, 1}, {60, 2}, {61, 3}};
    if (count == 89) expected.insert({{500, 4}, {501, 5}});
    EXPECT_EQ(m_data.GetDatPageMap(), expected);
  }
}

TEST_F(ExtentMapWalk, ADamagedEntryCountIsCutToThePage) {
  Stage(ectData, 10, MapPage(512, {7}, 0xFFFFFFFF));
  m_data.LoadDatEMP(10);
  // 104 entries of two pages each, all but the first naming extent 0.
  EXPECT_EQ(m_data.GetDatPageMap().size(), 4u);
  EXPECT_EQ(m_data.GetDatPageMap().at(7), 0u);
  EXPECT_EQ(m_data.GetDatPageMap().at(1), 207u);
}

TEST_F(ExtentMapWalk, LobPagesAreFoundByTheirLogicalNumber) {
  Stage(ectData, 10, MapPage(4096, {30, 80}));
  m_data.LoadLobEMP(10);
  EXPECT_EQ(m_data.GetCLobPageCount(), 4u);
  EXPECT_EQ(m_data.GetCLobPage(2), 80u);
  EXPECT_EQ(m_data.GetCLobPage(4), 0u);
  m_data.AddCLobPage(81);
  m_data.AddCLobPage(30);
  m_data.SortCLobPages();
  EXPECT_TRUE(m_data.LobPageInCache(0));
  EXPECT_FALSE(m_data.LobPageInCache(1));
  EXPECT_TRUE(m_data.LobPageInCache(3));
}

TEST(TableExportDataTest, SmsPagesAreTheirOwnLogicalNumbers) {
  TableExportData data(SIDTableObject(2, 4, 0, 0), "out", "DEL");
  EXPECT_EQ(data.GetDatPage(17), 17u);
  EXPECT_TRUE(data.IsNullDatPage(0));
  EXPECT_FALSE(data.IsNullDatPage(1));
  EXPECT_FALSE(data.IsDatPage(0));
  EXPECT_EQ(data.GetCLfPage(5), 5u);
  EXPECT_EQ(data.GetCLobPageCount(), 0u);
  for (uint32_t p : {5u, 0u, 1u}) data.AddCLobPage(p);
  data.SortCLobPages();
  EXPECT_EQ(data.GetCLobPageCount(), 6u);
  EXPECT_TRUE(data.LobPageInCache(5));
  EXPECT_FALSE(data.LobPageInCache(2));
  EXPECT_TRUE(data.IsCacheDATPages());
}

TEST(TableExportDataTest, APointerRecordNamesThePageAndSlotOfTheDescription) {
  testkit::RowWriter layout({testkit::Column::Of(testkit::FieldType::kInteger)});
  for (bool pointer : {true, false}) {
    SCOPED_TRACE(pointer);
    testkit::DataPageWriter w(4096);
    w.AddRecord(testkit::DataPageWriter::DataObjectHeaderRecord(7));
    w.AddRecord(testkit::DataPageWriter::FreeSpaceRecord({0}));
    w.AddRecord(testkit::DataPageWriter::ControlRecord(Bytes(28, 0)));
    Bytes record = layout.DescriptionRecord();
    if (pointer) {
      record.assign(8, 0);
      record[0] = 1;
      testkit::PutU16(record, 2, 8);
      testkit::PutU32(record, 4, 2565);
    }
    w.AddRecord(record);
    const Bytes bytes = w.Build();
    DB2TablePage page;
    ASSERT_TRUE(page.Open(reinterpret_cast<const char*>(bytes.data()), 4096));
    TableExportData data(SIDTableObject(2, 4, 0, 0), "out", "DEL");
    EXPECT_EQ(data.CheckPointerRec(page), pointer);
    EXPECT_EQ(data.GetNullDatPage(), pointer ? 10u : 0u);
    EXPECT_EQ(data.GetNullDatSlot(), pointer ? 5u : 3u);
    // Without a pointer the page is the null page itself.
    EXPECT_EQ(data.SetNullPage(reinterpret_cast<const char*>(bytes.data()), 4096), !pointer);
    EXPECT_EQ(data.GetDatPageCount(), 7u);
  }
}

TEST(TableExportDataTest, OnlyTheFormatIXFGivesAnIXFFile) {
  qevtest::TempDir dir;
  const struct {
    const char* format;
    const char* name;
  } cases[] = {{"IXF", "[2].[15].ixf"}, {"DEL", "[2].[15].del"}, {"del", "[2].[15].del"},
               {"", "[2].[15].del"},    {"ixf", "[2].[15].del"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    TableExportData data(SIDTableObject(2, 15, 0, 0), dir.path(), c.format);
    ASSERT_TRUE(data.CreateExportFile());
    EXPECT_EQ(data.GetExportFile(), c.name);
    // The file gets its name when the export ends.
    data.FlushExportFile();
    EXPECT_TRUE(fs::exists(dir / c.name));
  }
}

// ------------------------------------------------------------ descriptors

TEST(ExportHelpersTest, LongVarcharLocatorsComeFromTheirDescriptorsOrNameTheDamagedColumn) {
  auto value = [](uint16_t type, const Bytes* bytes) {
    auto* v = new SFieldValue;
    v->Field.type = type;
    if (bytes == nullptr) {
      v->bNULL = true;
    } else {
      v->nSize = static_cast<unsigned short>(bytes->size());
      std::memcpy(v->Allocate(bytes->size()), bytes->data(), bytes->size());
    }
    return v;
  };
  const Bytes good = testkit::LongFieldWriter::Descriptor(32700, 9);
  const Bytes tooLong = testkit::LongFieldWriter::Descriptor(32701, 9);
  const Bytes shortOne(11, 0);
  const Bytes number = testkit::RowWriter::Int32(5);
  const struct {
    const Bytes* second;
    int result;
  } cases[] = {{&good, 0}, {nullptr, 0}, {&tooLong, 3}, {&shortOne, 3}};
  for (const auto& c : cases) {
    std::vector<SFieldValue*> row = {value(1, &number), value(514, &good), value(260, c.second)};
    std::vector<SLFLocator*> locators;
    EXPECT_EQ(ProcessLFLocator(row, locators), c.result);
    ASSERT_EQ(locators.size(), 2u);
    EXPECT_EQ(locators[0]->nLength, 32700u);
    EXPECT_EQ(locators[0]->nPosition, 9u);
    EXPECT_EQ(locators[1]->bNULL, c.second != &good);
    CleanVectorP(row);
    CleanVectorP(locators);
  }
}

std::vector<uint32_t> Lengths(const std::vector<SLOBSegment>& segments) {
  std::vector<uint32_t> out;
  for (const SLOBSegment& s : segments) out.push_back(s.nLength);
  return out;
}

TEST(ExportHelpersTest, LobSegmentsFollowTheDescriptor) {
  testkit::LobWriter w;
  std::vector<SLOBSegment> segments;
  // N = 3, k = 0 and a last segment of 500 bytes: 1024 + 2048 + 500.
  Bytes d = w.Add(Bytes(1024 + 2048 + 500, 1));
  ASSERT_TRUE(LOBSegments(reinterpret_cast<const char*>(d.data()), static_cast<uint32_t>(d.size()), segments));
  EXPECT_EQ(Lengths(segments), (std::vector<uint32_t>{1024, 2048, 500}));
  EXPECT_EQ(segments[1].nBlock, 1u);
  EXPECT_EQ(segments[2].nBlock, 3u);
  // k = 2: the first segment holds 4096 bytes.
  d = w.Add(Bytes(5000, 2), 2);
  ASSERT_TRUE(LOBSegments(reinterpret_cast<const char*>(d.data()), static_cast<uint32_t>(d.size()), segments));
  EXPECT_EQ(Lengths(segments), (std::vector<uint32_t>{4096, 904}));
  // The extended form: two regular segments, then an extended part whose
  // sizes start again at 1024 and double over an unused entry.
  d = w.AddExtended(Bytes(1024 + 2048 + 1024 + 3000, 3), 0, 2, {true, false, true});
  ASSERT_TRUE(LOBSegments(reinterpret_cast<const char*>(d.data()), static_cast<uint32_t>(d.size()), segments));
  EXPECT_EQ(Lengths(segments), (std::vector<uint32_t>{1024, 2048, 1024, 3000}));
  // An empty value has no segment.
  d = w.Add(Bytes());
  ASSERT_TRUE(LOBSegments(reinterpret_cast<const char*>(d.data()), static_cast<uint32_t>(d.size()), segments));
  EXPECT_TRUE(segments.empty());
}

TEST(ExportHelpersTest, ADamagedLobDescriptorIsRefused) {
  testkit::LobWriter w;
  const Bytes good = w.Add(Bytes(1024 + 2048 + 500, 1));
  auto refused = [](Bytes d, size_t size) {
    std::vector<SLOBSegment> segments;
    return !LOBSegments(reinterpret_cast<const char*>(d.data()), static_cast<uint32_t>(size), segments);
  };
  EXPECT_FALSE(refused(good, good.size()));
  EXPECT_TRUE(refused(good, 55));               // no fixed part
  EXPECT_TRUE(refused(good, good.size() - 1));  // the directory runs past the value
  Bytes d = good;
  d[21] = 17;  // a first segment of 128 MiB
  EXPECT_TRUE(refused(d, d.size()));
  d = good;
  testkit::PutU32(d, 28, 4097);  // a last segment longer than its place
  EXPECT_TRUE(refused(d, d.size()));
  d = good;
  d[0] = 0x49;
  d[1] = 6;
  d[2] = 0;  // extended, without an entry
  EXPECT_TRUE(refused(d, d.size()));
}

TEST(ExportHelpersTest, PoolPagesOfAnObjectComeFromItsMapPage) {
  const Bytes bytes = MapPage(4096, {40, 20});
  DB2Page map;
  ASSERT_TRUE(map.Open(reinterpret_cast<const char*>(bytes.data()), 4096));
  EXPECT_EQ(GetPoolPageNumber(5, map, 4), 21u);
  EXPECT_EQ(GetPoolPageNumber(0, map, 4), 40u);
  EXPECT_EQ(GetPoolPageNumber(8, map, 4), UINT32_MAX);
  std::vector<uint32_t> pages = {1};
  GetPoolPageNumbers(&map, 2, 0, pages);
  EXPECT_EQ(pages, (std::vector<uint32_t>{40, 41, 20, 21}));
  GetPoolPageNumbers(nullptr, 2, 0, pages);
  EXPECT_TRUE(pages.empty());
}

}  // namespace
