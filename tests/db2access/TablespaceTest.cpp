// Table-space base: page addressing through the range map, the object-table
// record address, the stored pool control block and the object-table dump.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "DmsTablespaceWriter.h"
#include "PageTestUtil.h"
#include "TablespaceFileWriter.h"
#include "TestUtil.h"
#include "db2access/Tablespace.h"
#include "foundation/Registrator.h"

namespace {

// A table space whose kind, sizes and map the test sets.
class TestTablespace : public Tablespace {
 public:
  // The constructor sets the base's members directly, so a test gets the kind and extent size it
  // asks for, usable or not, without opening a table space. Kind 2 is the one whose pages the
  // tests below can place.
  TestTablespace(int type, int extentSize) {
    m_nType = type;
    m_nExtentSize = extentSize;
    m_nPageSize = 4096;
  }
  void Reset() override { Tablespace::Reset(); }
  int GetType() override { return m_nType; }
  int GetPageSize() override { return m_nPageSize; }
  int GetExtentSize() override { return m_nExtentSize; }
  int GetContainers() override { return m_nContainers; }
  SQLB_TBSCONTQRY_DATA* GetContainer(unsigned short) override { return nullptr; }
  // A number past the stored blocks returns false and leaves cb as it was; otherwise the caller
  // gets a copy.
  bool GetContPool(uint32_t n, SQLB_POOLCONT_CB& cb) override {
    if (n >= m_ContPool.size()) return false;
    cb = m_ContPool[n];
    return true;
  }
  std::vector<TBS_RANGE*>* GetTbsMap() override { return &m_Map; }

  // The limit is the first page outside the range, while the last extent is still inside it: at
  // extent size 5, limit 100 goes with last extent 100 / 5 - 1 = 19.
  void AddRange(uint32_t limit, uint32_t last, uint32_t firstStripe, uint32_t adjustment,
                std::vector<uint32_t> containers) {
    auto* r = new TBS_RANGE;
    r->pageLimit = limit;
    r->lastExtent = last;
    r->firstStripe = firstStripe;
    r->adjustment = adjustment;
    r->containers = std::move(containers);
    m_Map.push_back(r);
  }
  // The block must hold at least as many bytes as the on-disk structure, because the copy takes
  // that full size.
  void Load(const testkit::Bytes& block, uint32_t containers) {
    auto cb = std::make_unique<SQLB_POOL_CB_ON_DISK>();
    std::memcpy(cb->bytes, block.data(), sizeof cb->bytes);
    LoadPoolBlock(*cb, containers, "SQLSPCS.1");
  }
  std::vector<TBS_RANGE*>& Map() { return m_Map; }
  size_t PoolSize() const { return m_ContPool.size(); }
};

// The two-range map of the worked example: limits 100 and 300, last extents
// 19 and 59, extent size 5; containers 0 and 1 from stripe 0, then 0, 1 and
// 2 from stripe 10.
void ExampleMap(TestTablespace& t) {
  // Range one spreads extents 0 to 19 over two containers and fills stripes 0 to 9. Range two
  // spreads extents 20 to 59 over three, in stripes 10 to 23, so container 2 holds nothing from
  // the stripes before 10.
  t.AddRange(100, 19, 0, 0, {0, 1});
  t.AddRange(300, 59, 10, 0, {0, 1, 2});
}

}  // namespace

// The expected addresses follow from s, the extent's distance from the start of its range: s
// modulo the container count picks the container, and s divided by that count, plus the first
// stripe, gives the stripe. Page 299 is extent 59 with s = 39, so container 0, stripe 10 + 13 = 23
// and page 23 * 5 + 4 = 119. Container 2 counts its stripes from 10, where it first appears, so
// page 112 (extent 22, s = 2) is its page 2.
TEST(TablespaceTest, PageAddressesFollowTheRangeMap) {
  struct Case {
    const char* what;
    uint32_t page;
    uint32_t container, containerPage;
  } cases[] = {
      {"extent 1 of range one", 7, 1, 2},
      {"a page equal to a limit belongs to the next range", 100, 0, 50},
      {"container 2 is first listed in range two: its pages start at 0", 110, 2, 0},
      {"first page", 0, 0, 0},
      {"last page of range one", 99, 1, 49},
      {"range two, container 2, offset 2", 112, 2, 2},
      {"last page of the map", 299, 0, 119},
      {"range two, container 1", 105, 1, 50},
  };
  TestTablespace t(2, 5);
  ExampleMap(t);
  for (const Case& c : cases) {
    // Neither starting value occurs among the expected results, so an output left unwritten fails
    // the case.
    uint32_t page = 0xDEAD, cont = 0xBEEF;
    ASSERT_TRUE(t.CalcPageAddress(c.page, page, cont)) << c.what;
    EXPECT_EQ(cont, c.container) << c.what;
    EXPECT_EQ(page, c.containerPage) << c.what;
    // The testkit's own striping places every page alike.
    std::vector<testkit::RangeSpec> ranges = {{100, 19, 0, 0, 0, {0, 1}}, {300, 59, 10, 0, 0, {0, 1, 2}}};
    auto at = testkit::DmsTablespaceWriter::Place(ranges, 5, c.page);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->container, cont) << c.what;
    EXPECT_EQ(at->containerPage, page) << c.what;
  }
}

// The adjustment is added before both the container and the stripe are chosen, so it can carry an
// extent into the next stripe. Without it extent 1 would lie on container 1 in stripe 0.
TEST(TablespaceTest, AdjustmentShiftsTheExtentWithinItsRange) {
  TestTablespace t(2, 4);
  t.AddRange(40, 9, 0, 1, {0, 1});
  uint32_t page = 0, cont = 0;
  // Extent 0 with adjustment 1: s = 1, container 1, stripe 0.
  ASSERT_TRUE(t.CalcPageAddress(3, page, cont));
  EXPECT_EQ(cont, 1u);
  EXPECT_EQ(page, 3u);
  // Extent 1: s = 2, container 0, stripe 1.
  ASSERT_TRUE(t.CalcPageAddress(4, page, cont));
  EXPECT_EQ(cont, 0u);
  EXPECT_EQ(page, 4u);
}

// Page 300 is refused because it equals the last limit and no range follows. Extent sizes 0 and -1
// have to be turned away before the page number is divided by them.
TEST(TablespaceTest, UnplaceablePagesLeaveTheOutputs) {
  struct Case {
    const char* what;
    int type;
    int extentSize;
    bool map;
    uint32_t page;
  } cases[] = {
      {"SMS table space", 1, 5, true, 7},
      {"unknown kind", 0, 5, true, 7},
      {"page at the last limit", 2, 5, true, 300},
      {"page far beyond the map", 2, 5, true, 0xFFFFFFFF},
      {"extent size 0", 2, 0, true, 7},
      {"extent size unset", 2, -1, true, 7},
      {"empty map", 2, 5, false, 7},
  };
  for (const Case& c : cases) {
    TestTablespace t(c.type, c.extentSize);
    if (c.map) ExampleMap(t);
    uint32_t page = 0xDEAD, cont = 0xBEEF;
    EXPECT_FALSE(t.CalcPageAddress(c.page, page, cont)) << c.what;
    EXPECT_EQ(page, 0xDEADu) << c.what;
    EXPECT_EQ(cont, 0xBEEFu) << c.what;
  }
  // A range without containers and a null entry place nothing and divide by
  // nothing.
  TestTablespace t(2, 5);
  // The null entry stands first, so a search for page 7 meets it before the range that would hold
  // the page. That range lists no containers, and its count of 0 must not become a divisor.
  t.Map().push_back(nullptr);
  t.AddRange(100, 19, 0, 0, {});
  uint32_t page = 1, cont = 1;
  EXPECT_FALSE(t.CalcPageAddress(7, page, cont));
}

// At 4096 bytes the expected page is fid / 256 + 256 * (fid % 256 / 32) and the slot fid % 32: 33
// gives page 256, slot 1. At 2048 bytes 33 falls on page 33 / 16 = 2, slot 1. At the larger sizes
// the slot is fid % 256, and at 16384 the second group of 256 is on page 2, where 300 has slot 44.
TEST(TablespaceTest, ObjectTableRecordAddressByPageSize) {
  struct Case {
    uint32_t fid, pageSize, page, slot;
  } cases[] = {
      {33, 4096, 256, 1}, {33, 8192, 0, 33},   {33, 2048, 2, 1},     {33, 16384, 0, 33}, {33, 32768, 0, 33},
      {4, 4096, 0, 4},    {260, 4096, 1, 4},   {300, 16384, 2, 44},  {600, 32768, 2, 88},
      {65535, 4096, 255 + 7 * 256, 31},
  };
  for (const Case& c : cases) {
    uint32_t page = 0xFFFFFFFF, slot = 0xFFFFFFFF;
    CalcDmsTbsOtrRid(c.fid, c.pageSize, page, slot);
    EXPECT_EQ(page, c.page) << c.fid << "/" << c.pageSize;
    EXPECT_EQ(slot, c.slot) << c.fid << "/" << c.pageSize;
  }
  // A page size outside the supported ones, even one byte off such as 4095, leaves both outputs
  // alone. A caller can notice this by presetting values that no record has, as done here.
  for (uint32_t size : {0u, 1024u, 4095u, 65536u}) {
    uint32_t page = 0xFFFFFFFF, slot = 0xFFFFFFFF;
    CalcDmsTbsOtrRid(33, size, page, slot);
    EXPECT_EQ(page, 0xFFFFFFFFu);
    EXPECT_EQ(slot, 0xFFFFFFFFu);
  }
}

TEST(TablespaceTest, AssignmentCopiesTheMapDeeply) {
  TestTablespace a(2, 5), b(2, 4);
  ExampleMap(a);
  b.AddRange(8, 1, 0, 0, {0});
  // Self-assignment must not empty the map before copying from it; both ranges have to survive.
  a = a;
  ASSERT_EQ(a.Map().size(), 2u);
  // The range b had before is replaced, not kept beside the copied ones, hence two entries and not
  // three. The extent size comes over as well, 5 in place of 4.
  b = a;
  ASSERT_EQ(b.Map().size(), 2u);
  EXPECT_NE(b.Map()[0], a.Map()[0]);
  EXPECT_EQ(b.Map()[1]->containers, a.Map()[1]->containers);
  EXPECT_EQ(b.GetExtentSize(), 5);
  // Emptying the list in a after the copy shows that b has TBS_RANGE objects of its own; with
  // shared pointers b would lose its three containers too.
  a.Map()[1]->containers.clear();
  EXPECT_EQ(b.Map()[1]->containers.size(), 3u);
  TestTablespace c(a);
  EXPECT_EQ(c.Map().size(), 2u);
}

namespace {

// The ranges match those of ExampleMap. A stride of 3 gives each range entry room for three
// container numbers, so the first range leaves one place unused. The paths differ in length, which
// moves the records that follow them.
testkit::PoolBlockSpec ThreeContainerBlock() {
  testkit::PoolBlockSpec s;
  s.id = 7;
  s.name = "DMS7";
  s.dms = true;
  s.extentSize = 5;
  s.ranges = {{100, 19, 0, 0, 0, {0, 1}}, {300, 59, 10, 0, 0, {0, 1, 2}}};
  s.stride = 3;
  s.containers = {{"/data/c0", 4096, 0, 6}, {"/data/cont1", 8192, 0, 6}, {"/data/c2", 0, 0, 6}};
  return s;
}

}  // namespace

TEST(TablespaceTest, PoolBlockGivesMapAndContainerBlocks) {
  // Stride 3 fits the widest range exactly, while 8 leaves unused places after each range's
  // container numbers that the reader must skip to find the next entry.
  for (uint32_t stride : {0u, 3u, 8u}) {
    testkit::PoolBlockSpec s = ThreeContainerBlock();
    s.stride = stride;
    if (stride == 0) s.ranges[1].containers = {0, 1};  // entries take the first range's count
    TestTablespace t(2, 5);
    t.Load(testkit::TablespaceFileWriter::Block(s), 3);
    ASSERT_EQ(t.Map().size(), 2u) << stride;
    EXPECT_EQ(t.Map()[1]->pageLimit, 300u);
    EXPECT_EQ(t.Map()[1]->firstStripe, 10u);
    EXPECT_EQ(t.Map()[1]->containers, s.ranges[1].containers);
    ASSERT_EQ(t.PoolSize(), 3u);
    // Container 1 differs from both neighbours in offset and path, so a record read from the wrong
    // place shows up.
    SQLB_POOLCONT_CB cb;
    ASSERT_TRUE(t.GetContPool(1, cb));
    EXPECT_EQ(cb.page0Offset, 8192u);
    EXPECT_STREQ(cb.path, "/data/cont1");
    EXPECT_EQ(cb.carried0[0], 1u);
  }
}

TEST(TablespaceTest, DamagedPoolBlockIsRefusedAndChangesNothing) {
  using namespace testkit;
  const PoolBlockSpec spec = ThreeContainerBlock();
  const Bytes good = TablespaceFileWriter::Block(spec);
  // The offsets are worked out from the undamaged spec and passed in, because a lambda turned into
  // a plain function pointer cannot capture them. Within a range entry the container count is at
  // byte 40 and the numbers start at 44, so 44 + 8 is the third number; 3 is out of range there
  // because three containers are numbered 0 to 2.
  const size_t range1 = TablespaceFileWriter::RangeEntryAt(spec, 1);
  const size_t firstPath = PoolBlock::kContainerRecordsAt + PoolBlock::kContainerFixedBytes;
  struct Case {
    const char* what;
    void (*damage)(Bytes&, size_t range1, size_t firstPath);
    uint32_t containers;
  } cases[] = {
      {"negative range count", [](Bytes& b, size_t, size_t) { PutU32(b, PoolBlock::kRangeCountAt, 0xFFFFFFFF); }, 3},
      {"range count past the block", [](Bytes& b, size_t, size_t) { PutU32(b, PoolBlock::kRangeCountAt, 100000); }, 3},
      {"stride that puts the ranges past the records",
       [](Bytes& b, size_t, size_t) { PutU32(b, PoolBlock::kStrideAt, 6000); }, 3},
      {"stride 0 and a first range of 0 containers",
       [](Bytes& b, size_t, size_t) {
         // With stride 0 the first range's count decides how many container numbers an entry has,
         // so a count of 0 leaves nothing to size the entries by.
         PutU32(b, PoolBlock::kStrideAt, 0);
         PutU32(b, PoolBlock::kRangesAt + 40, 0);
       },
       3},
      {"range with more containers than its stride", [](Bytes& b, size_t r1, size_t) { PutU32(b, r1 + 40, 4); }, 3},
      {"range with no containers", [](Bytes& b, size_t r1, size_t) { PutU32(b, r1 + 40, 0); }, 3},
      {"container number past the containers", [](Bytes& b, size_t r1, size_t) { PutU32(b, r1 + 44 + 8, 3); }, 3},
      {"more containers asked than stored", [](Bytes&, size_t, size_t) {}, 4},
      {"container path past the path field",
       [](Bytes& b, size_t, size_t path) {
         // The 300 bytes run over the path's NUL and into the records behind it, which makes the
         // path longer than its field.
         for (size_t i = 0; i < 300; ++i) b[path + i] = 'x';
       },
       3},
      {"container path without an end",
       [](Bytes& b, size_t, size_t path) {
         // The stored count and the count asked for are both 300, so they agree, and it is the
         // path, with no NUL up to the end of the block, that is at fault.
         PutU32(b, PoolBlock::kContainersAt, 300);
         for (size_t i = path; i < b.size(); ++i) b[i] = 'y';
       },
       300},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    c.damage(b, range1, firstPath);
    TestTablespace t(2, 5);
    // This range is in place before the load. Finding it unchanged afterwards, with no container
    // blocks added, shows that a block is checked in full before anything of it is taken over.
    t.AddRange(8, 1, 0, 0, {0});
    EXPECT_THROW_KEY(t.Load(b, c.containers), "QEV0641E");
    ASSERT_EQ(t.Map().size(), 1u) << c.what;
    EXPECT_EQ(t.Map()[0]->pageLimit, 8u) << c.what;
    EXPECT_EQ(t.PoolSize(), 0u) << c.what;
  }
}

TEST(TablespaceTest, CopyPoolContCBStaysInsideItsRecord) {
  // A packed record is 52 fixed bytes, the path and its NUL, here 52 + 15 + 1 = 68, so the
  // returned pointer must stop at the 0x77.
  testkit::Bytes packed(52, 0x11);
  const std::string path = "/some/container";
  packed.insert(packed.end(), path.begin(), path.end());
  packed.push_back(0);
  packed.push_back(0x77);  // the next record
  SQLB_POOLCONT_CB cb;
  const unsigned char* end = packed.data() + packed.size();
  const unsigned char* next = CopyPoolContCB(&cb, packed.data(), end);
  EXPECT_EQ(next, packed.data() + 53 + path.size());
  EXPECT_STREQ(cb.path, path.c_str());
  EXPECT_EQ(cb.page0Offset, 0x11111111u);
  // The byte behind the copied NUL has to be zero, not the 0x77 that follows in the input.
  EXPECT_EQ(cb.path[path.size() + 1], 0);
  // A path whose NUL lies beyond the bytes given is refused.
  EXPECT_EQ(CopyPoolContCB(&cb, packed.data(), packed.data() + 52 + 4), nullptr);
  // A refusal empties the path, so the one left by the successful call above cannot pass for a
  // result.
  EXPECT_EQ(cb.path[0], 0);
  EXPECT_EQ(CopyPoolContCB(&cb, packed.data(), packed.data() + 10), nullptr);
}

TEST(TablespaceTest, ObjectTableDumpNamesTheLayoutAndTheObjectsInUse) {
  using testkit::DmsTablespaceWriter;
  DmsTablespaceWriter::ObjectDesc d[5];
  // Two of the five descriptors are filled, and the dump may name just those two. Their numbers
  // come back in the text, such as pool 4 for the long field and anchor 96 for the data.
  d[0] = {3, 96, 100, 1, 0};
  d[2] = {4, 200, 204, 1, 2};  // long field only
  qevtest::TempDir dir;
  const std::string trace = dir / "trace";
  struct Case {
    const char* what;
    testkit::Bytes record;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"first layout", DmsTablespaceWriter::ObjectTableRecord(false, 12, d),
       {"OBJTAB", "SQLD_OBJECT_DESC data\n", "data extentAnchor = 96\n", "SQLD_OBJECT_DESC lf\n",
        "lf datapoolID = 4\n"},
       {"OBJTAB_V8", "SQLD_OBJECT_DESC inx", "lobAlloc"}},
      {"second layout", DmsTablespaceWriter::ObjectTableRecord(true, 12, d),
       {"OBJTAB_V8", "SQLD_OBJECT_DESC2 data\n", "extentAnchor_1\t96\n", "SQLD_OBJECT_DESC lf\n", "page0_poolRID\t204\n"},
       {"SQLD_OBJECT_DESC inx", "lobAndLoba"}},
  };
  for (const Case& c : cases) {
    Reg.WriteTo(trace.c_str(), nullptr);
    // An exact-size copy: nothing past the record may be read.
    std::vector<unsigned char> exact(c.record.begin(), c.record.end());
    RegObjTAB(exact.data(), exact.size());
    // The trace is turned off before the file is read, so the text holds this one dump and no
    // later output goes into the file.
    Reg.WriteTo(nullptr, nullptr);
    const std::string text = qevtest::ReadFile(trace);
    for (const std::string& s : c.present) EXPECT_NE(text.find(s), std::string::npos) << c.what << ": " << s;
    // "OBJTAB" is also the start of "OBJTAB_V8", so in the first case it is this check that tells
    // the layouts apart.
    for (const std::string& s : c.absent) EXPECT_EQ(text.find(s), std::string::npos) << c.what << ": " << s;
    std::remove(trace.c_str());
  }
  // "OBJTAB00" without its NUL reads as the second layout; a record cut
  // short is dumped without reading past it.
  testkit::Bytes marked = DmsTablespaceWriter::ObjectTableRecord(false, 12, d);
  // Byte 14 holds the NUL behind the eight marker characters in bytes 6 to 13. Replacing it is
  // enough to have a record written in the first layout taken for the second.
  marked[14] = 'X';
  Reg.WriteTo(trace.c_str(), nullptr);
  // The copy ends exactly where the 30 bytes end, so a memory checker can catch a read beyond
  // them.
  std::vector<unsigned char> shortCopy(marked.begin(), marked.begin() + 30);
  RegObjTAB(shortCopy.data(), shortCopy.size());
  Reg.WriteTo(nullptr, nullptr);
  EXPECT_NE(qevtest::ReadFile(trace).find("OBJTAB_V8"), std::string::npos);
}
