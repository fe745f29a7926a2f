// Object-table translation on object-table and extent map pages written by
// testkit: every pair lands in its target slot with the target ids whatever
// the order of target FIDs and pages; the free-space records stay current;
// control records survive; a pair whose target page is missing, a damaged
// record, records naming other table spaces and pages the extent map does
// not cover are refused before anything is written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "DataPageWriter.h"
#include "DmsTablespaceWriter.h"
#include "ExceptionKey.h"
#include "FileSizeLimit.h"
#include "HostBytes.h"
#include "PageWriter.h"
#include "TestUtil.h"
#include "backup/OTTranslate.h"
#include "db2access/DB2TablePage.h"
#include "foundation/Exception.h"

namespace fs = std::filesystem;
using testkit::Bytes;
using testkit::DataPageWriter;
using testkit::DmsTablespaceWriter;
using testkit::GetU16;
using testkit::PageHeader;
using testkit::PageWriter;

namespace {

constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kExtent = 4;
constexpr uint16_t kTid = 3;
constexpr uint16_t kTarget = 9;
constexpr uint32_t kSeed = 0x5EED0001;

// An object-table record of the table with its data object (and, when
// asked, its index object) present; every descriptor names the table's own
// table space, as DB2 keeps them.
Bytes Record(bool v8, uint16_t fid, uint16_t tid = kTid, bool index = false) {
  DmsTablespaceWriter::ObjectDesc d[5];
  for (auto& one : d) one.pool = tid;
  d[0] = {tid, 200, 201, 1, 0};
  if (index) d[1] = {tid, 300, 301, 1, 1};
  d[3].page0 = 55;  // a LOB page number without a LOB object
  Bytes r = DmsTablespaceWriter::ObjectTableRecord(v8, fid, d);
  if (v8) testkit::PutU16(r, 92, tid);
  return r;
}

PageHeader Header(uint32_t objectPage, uint32_t poolPage, uint8_t type) {
  PageHeader h;
  h.objectId = 0xFFFF;
  h.objectType = type;
  h.objectPage = objectPage;
  h.poolPage = poolPage;
  h.poolId = kTid;
  h.signature = kSeed;
  return h;
}

DB2TablePage Load(Bytes page) {
  PageWriter::Encipher(page);
  DB2TablePage p;
  EXPECT_TRUE(p.Open(reinterpret_cast<const char*>(page.data()), static_cast<unsigned short>(page.size())));
  return p;
}

// The object table: pages by object page number (each with its records by
// slot), laid on pool pages by an extent map whose entry e is the pool page
// of object extent e.
struct ObjectTable {
  std::map<uint32_t, std::map<uint32_t, Bytes>> pages;
  std::map<uint32_t, uint32_t> extents;  // object extent -> first pool page

  uint32_t PoolPage(uint32_t objectPage) const {
    return extents.at(objectPage / kExtent) + objectPage % kExtent;
  }
  void Put(uint16_t fid, const Bytes& record) {
    auto place = DmsTablespaceWriter::ObjectTablePlace(fid, kPageSize);
    pages[place->first][place->second] = record;
  }
  OTTranslate Build() const {
    std::vector<uint32_t> entries(extents.rbegin()->first + 1, 0);
    for (const auto& [e, first] : extents) entries[e] = first;
    OTTranslate ot;
    ot.SetPageSize(kPageSize);
    ot.SetExtentSize(kExtent);
    DB2TablePage emp = Load(DmsTablespaceWriter::ExtentMapPage(kPageSize, Header(0, 1, 0x40), entries));
    ot.SetObjTblEMP(emp);
    for (const auto& [n, records] : pages) {
      DB2TablePage p = Load(DmsTablespaceWriter::ObjectTablePage(kPageSize, Header(n, PoolPage(n), 0), records, true));
      ot.AddObjTblPage(p);
    }
    return ot;
  }
};

// Pages 0 and 1 in object extent 0, pages 256 and 257 in object extent 64:
// with 4 KiB pages, FID order is not page order (FID 40 lies on page 256,
// FID 260 on page 1).
ObjectTable FourPages() {
  ObjectTable t;
  t.extents = {{0, 8}, {64, 12}};
  t.Put(4, Record(false, 4));          // page 0 slot 4
  t.Put(40, Record(false, 40));        // page 256 slot 8
  t.Put(300, Record(true, 300, kTid, true));  // page 257 slot 12
  t.pages[1];                          // page 1, no table yet
  return t;
}

class ObjectTableTranslation : public ::testing::Test {
 protected:
  std::string File() const { return m_dir.path() + "/OT_3.TMP"; }
  Bytes Page(const Bytes& file, uint32_t n) const {
    Bytes page(file.begin() + n * kPageSize, file.begin() + (n + 1) * kPageSize);
    PageWriter::Decipher(page);
    return page;
  }
  Bytes ReadFile() const {
    std::string bytes = qevtest::ReadFile(File());
    return Bytes(bytes.begin(), bytes.end());
  }
  qevtest::TempDir m_dir;
};

// The display text of the exception the call throws; "" when it returns.
std::string FailureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (Exception& e) {
    return e.GetErrorMessage();
  }
  return "";
}

// The record in a slot of a page, or nothing.
Bytes RecordIn(const Bytes& page, uint16_t slot) {
  if (slot >= GetU16(page, DataPageWriter::kDataHeaderAt)) return {};
  const long at = DataPageWriter::RecordAt(page, slot);
  if (at < 0) return {};
  return Bytes(page.begin() + at, page.begin() + at + GetU16(page, static_cast<size_t>(at) + 2));
}

TEST_F(ObjectTableTranslation, EveryPairLandsWhateverTheOrderOfFidsAndPages) {
  OTTranslate ot = FourPages().Build();
  // Target FID order 6 (page 0), 40 (page 256), 260 (page 1): the pair for
  // page 1 comes after one for a later page.
  std::vector<OTTranslate::FidPair> pairs = {{40, 260}, {4, 40}, {300, 6}};
  ASSERT_EQ(FailureOf([&] { EXPECT_TRUE(ot.Translate(File(), kTarget, pairs)); }), "");
  EXPECT_EQ(pairs, (std::vector<OTTranslate::FidPair>{{300, 6}, {4, 40}, {40, 260}}));
  struct stat st{};
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const Bytes file = ReadFile();
  ASSERT_EQ(file.size(), 258 * kPageSize);
  const struct {
    uint32_t page;
    uint16_t slot;
    uint16_t sourceFid, targetFid;
    bool v8;
  } moved[] = {{0, 6, 300, 6, true}, {256, 8, 4, 40, false}, {1, 4, 40, 260, false}};
  for (const auto& m : moved) {
    SCOPED_TRACE(m.targetFid);
    const Bytes page = Page(file, m.page);
    EXPECT_EQ(testkit::GetU32(page, 32), kTarget) << "pool id of the page";
    EXPECT_EQ(testkit::GetU32(page, 28), m.page);
    const Bytes r = RecordIn(page, m.slot);
    ASSERT_FALSE(r.empty());
    if (m.v8) {
      EXPECT_EQ(GetU16(r, 8), kTarget);
      EXPECT_EQ(GetU16(r, 10), m.targetFid);
      for (size_t pool : {44, 68, 92}) EXPECT_EQ(GetU16(r, pool), kTarget) << pool;
      EXPECT_EQ(GetU16(r, 46), m.targetFid) << "index object (present)";
      EXPECT_EQ(GetU16(r, 70), m.sourceFid) << "long field object (absent)";
      EXPECT_EQ(GetU16(r, 94), m.sourceFid) << "LOB (word at 112 is 0, at 104 is not)";
    } else {
      EXPECT_EQ(GetU16(r, 20), kTarget);
      EXPECT_EQ(GetU16(r, 22), m.targetFid);
      for (size_t pool : {44, 68, 92, 116}) EXPECT_EQ(GetU16(r, pool), kTarget) << pool;
      EXPECT_EQ(GetU16(r, 46), m.sourceFid) << "index object (absent)";
    }
  }
  // The source slots are empty; page 257 holds no table any more; the
  // control records of page 0 stay.
  const Bytes page0 = Page(file, 0);
  EXPECT_TRUE(RecordIn(page0, 4).empty());
  EXPECT_TRUE(RecordIn(Page(file, 256), 12).empty());
  EXPECT_TRUE(RecordIn(Page(file, 257), 12).empty());
  for (uint16_t slot = 0; slot < 4; ++slot) EXPECT_FALSE(RecordIn(page0, slot).empty()) << slot;
  // The free-space record on page 0 gives every page's free bytes as the
  // file holds them.
  const long fscr = DataPageWriter::RecordAt(page0, 1);
  ASSERT_GT(fscr, 0);
  for (uint32_t n : {0u, 1u, 256u, 257u}) {
    EXPECT_EQ(DataPageWriter::FreeSpaceEntry(page0, static_cast<size_t>(fscr), n),
              GetU16(Page(file, n), DataPageWriter::kDataHeaderAt + 2))
        << "page " << n;
  }
}

TEST_F(ObjectTableTranslation, ControlSlotsSurviveOnTheirPages) {
  // Page 500 keeps its free-space record in slot 0; page 501 has none.
  ObjectTable t;
  t.extents = {{0, 8}, {125, 12}};
  t.Put(4, Record(false, 4));
  auto place = DmsTablespaceWriter::ObjectTablePlace(4, kPageSize);
  ASSERT_EQ(place->first, 0u);
  t.pages[500][3] = Record(false, 9999);
  t.pages[501][0] = Record(false, 9998);
  OTTranslate ot = t.Build();
  std::vector<OTTranslate::FidPair> pairs = {{4, 5}};
  ASSERT_EQ(FailureOf([&] { EXPECT_TRUE(ot.Translate(File(), kTarget, pairs)); }), "");
  const Bytes file = ReadFile();
  EXPECT_FALSE(RecordIn(Page(file, 500), 0).empty());
  EXPECT_TRUE(RecordIn(Page(file, 500), 3).empty());
  EXPECT_TRUE(RecordIn(Page(file, 501), 0).empty());
  EXPECT_FALSE(RecordIn(Page(file, 0), 5).empty());
}

TEST_F(ObjectTableTranslation, RefusedPairsWriteNothing) {
  const struct {
    const char* what;
    std::vector<OTTranslate::FidPair> pairs;
    const char* key;
  } cases[] = {
      // FID 64 lies on page 512, which the image does not hold.
      {"target page missing", {{4, 6}, {40, 64}}, "QEV0259E"},
      {"target is a control slot", {{4, 2}}, "QEV0259E"},
      {"source record missing", {{5, 6}}, "QEV0257E"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OTTranslate ot = FourPages().Build();
    std::vector<OTTranslate::FidPair> pairs = c.pairs;
    EXPECT_EQ(qevtest::KeyOf([&] { ot.Translate(File(), kTarget, pairs); }), c.key);
    EXPECT_FALSE(fs::exists(File()));
  }
}

TEST_F(ObjectTableTranslation, DamagedRecordsAreRefused) {
  const struct {
    const char* what;
    size_t at;
    uint16_t value;
    const char* key;
  } cases[] = {
      {"length too short for the fields", 2, 40, "QEV0257E"},
      {"length beyond the page", 2, 0xF000, "QEV0257E"},
      {"a descriptor in another table space", 68, 7, "QEV0256E"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectTable t = FourPages();
    Bytes r = Record(false, 40);
    testkit::PutU16(r, c.at, c.value);
    t.Put(40, r);
    OTTranslate ot = t.Build();
    std::vector<OTTranslate::FidPair> pairs = {{4, 6}, {40, 7}};
    EXPECT_EQ(qevtest::KeyOf([&] { ot.Translate(File(), kTarget, pairs); }), c.key);
    EXPECT_FALSE(fs::exists(File()));
  }
}

TEST_F(ObjectTableTranslation, PagesTheExtentMapDoesNotCoverAreInternalErrors) {
  // One extent of four pages cannot hold five pages.
  ObjectTable five;
  five.extents = {{0, 8}, {1, 12}};
  for (uint32_t n = 0; n < 5; ++n) five.pages[n];
  OTTranslate tooMany = five.Build();
  DB2TablePage emp = Load(DmsTablespaceWriter::ExtentMapPage(kPageSize, Header(0, 1, 0x40), {8}));
  tooMany.SetObjTblEMP(emp);
  std::vector<OTTranslate::FidPair> none;
  EXPECT_EQ(qevtest::KeyOf([&] { tooMany.Translate(File(), kTarget, none); }), "QEV0181E");
  EXPECT_FALSE(fs::exists(File()));

  // A page whose pool page is not where the map puts it.
  ObjectTable t = FourPages();
  OTTranslate ot = t.Build();
  DB2TablePage stray = Load(DmsTablespaceWriter::ObjectTablePage(kPageSize, Header(1, 30, 0), {}, true));
  ot.AddObjTblPage(stray);
  std::vector<OTTranslate::FidPair> pairs = {{4, 6}};
  EXPECT_EQ(qevtest::KeyOf([&] { ot.Translate(File(), kTarget, pairs); }), "QEV0181E");
  EXPECT_FALSE(fs::exists(File()));
}

TEST_F(ObjectTableTranslation, OnlyObjectTablePagesAreTaken) {
  OTTranslate ot;
  DB2TablePage data = Load(DmsTablespaceWriter::ObjectTablePage(kPageSize, Header(0, 8, 0), {}, true));
  EXPECT_EQ(qevtest::KeyOf([&] { ot.SetObjTblEMP(data); }), "QEV0181E");
  DB2TablePage emp = Load(DmsTablespaceWriter::ExtentMapPage(kPageSize, Header(0, 1, 0x40), {8}));
  EXPECT_EQ(qevtest::KeyOf([&] { ot.AddObjTblPage(emp); }), "QEV0181E");
  DB2TablePage empElsewhere = Load(DmsTablespaceWriter::ExtentMapPage(kPageSize, Header(0, 2, 0x40), {8}));
  EXPECT_EQ(qevtest::KeyOf([&] { ot.SetObjTblEMP(empElsewhere); }), "QEV0181E");
  EXPECT_EQ(qevtest::KeyOf([&] { ot.ValidateEMPPage(); }), "QEV0181E");
}

// A disk that fills while the file is written: the message says so, and
// the part written is removed.
TEST_F(ObjectTableTranslation, AFullDiskIsReportedAsSuch) {
  OTTranslate ot = FourPages().Build();
  std::vector<OTTranslate::FidPair> pairs = {{4, 6}};
  std::string failure;
  {
    qevtest::FileSizeLimit full(kPageSize);
    failure = FailureOf([&] { ot.Translate(File(), kTarget, pairs); });
  }
  EXPECT_EQ(failure.rfind("QEV0355E ", 0), 0u) << failure;
  EXPECT_NE(failure.find(std::strerror(EFBIG)), std::string::npos) << failure;
  EXPECT_FALSE(fs::exists(File()));
}

TEST_F(ObjectTableTranslation, AnExistingFileIsNotOverwritten) {
  qevtest::WriteFile(File(), "someone else's");
  OTTranslate ot = FourPages().Build();
  std::vector<OTTranslate::FidPair> pairs = {{4, 6}};
  EXPECT_EQ(qevtest::KeyOf([&] { ot.Translate(File(), kTarget, pairs); }), "QEV0113E");
  EXPECT_EQ(qevtest::ReadFile(File()), "someone else's");
}

}  // namespace
