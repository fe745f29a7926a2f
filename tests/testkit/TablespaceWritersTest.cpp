// The table-space file, DMS container and SMS file writers against the
// byte tables and worked examples, so that the table-space fixtures the
// engine is tested with follow the formats and not the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "DmsTablespaceWriter.h"
#include "PageWriter.h"
#include "SmsTablespaceWriter.h"
#include "TableImageWriter.h"
#include "TablespaceFileWriter.h"
#include "TestUtil.h"

using namespace testkit;

TEST(TablespaceFileWriterTest, BlockFieldsLieAtTheirOffsets) {
  PoolBlockSpec s;
  s.id = 5;
  s.name = "TS5";
  s.dms = true;
  s.pageSize = 8192;
  s.extentSize = 16;
  s.stride = 4;
  // Stride 4 is wider than both container lists, so the test can tell an entry's width from the
  // number of containers it uses.
  s.ranges = {{100, 19, 0, 7, 0, {0, 1}}, {300, 59, 10, 0, 3, {0, 1, 2}}};
  s.containers = {{"/c0", 8192, 10, 6}, {"/cont1", 512, 20, 6}, {"/c2", 0, 0, 6}};
  Bytes b = TablespaceFileWriter::Block(s);
  ASSERT_EQ(b.size(), 65536u);
  EXPECT_EQ(GetU16(b, 8), 5);
  // The string constructor stops at the first NUL, so this also needs the name to be terminated in
  // the block.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 10)), "TS5");
  EXPECT_EQ(GetU32(b, 144), 2u);
  EXPECT_EQ(GetU32(b, 160), 16u);
  EXPECT_EQ(GetU32(b, 1060), 3u);
  EXPECT_EQ(GetU32(b, 1076), 2u);
  EXPECT_EQ(GetU32(b, 1080), 8192u);
  EXPECT_EQ(GetU32(b, 1156), 4u);
  // Range entries of (11 + 4) words.
  EXPECT_EQ(GetU32(b, 1288 + 0), 100u);
  EXPECT_EQ(GetU32(b, 1288 + 4), 19u);
  EXPECT_EQ(GetU32(b, 1288 + 12), 7u);
  // Word 10 of an entry is the container count and the container numbers start at word 11, byte
  // 44.
  EXPECT_EQ(GetU32(b, 1288 + 40), 2u);
  EXPECT_EQ(GetU32(b, 1288 + 48), 1u);
  const size_t second = 1288 + 15 * 4;
  EXPECT_EQ(GetU32(b, second + 0), 300u);
  EXPECT_EQ(GetU32(b, second + 8), 10u);
  EXPECT_EQ(GetU32(b, second + 16), 3u);
  EXPECT_EQ(GetU32(b, second + 40), 3u);
  EXPECT_EQ(GetU32(b, second + 52), 2u);
  // Packed container records: 52 bytes, path, NUL.
  EXPECT_EQ(GetU32(b, 24576 + 20), 8192u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 24576 + 52)), "/c0");
  // The records are packed without padding: 52 bytes, then "/c0" and its NUL, 4 bytes. A reader
  // has to walk the paths to find the next record.
  const size_t next = 24576 + 52 + 4;
  EXPECT_EQ(GetU32(b, next + 20), 512u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + next + 52)), "/cont1");

  // Without a stride the entries take the first range's container count.
  s.stride = 0;
  // Both ranges must now have two containers, since the first one's count sets the width for both:
  // 11 + 2 = 13 words, which puts the second range at 1288 + 52.
  s.ranges[1].containers = {0, 1};
  Bytes z = TablespaceFileWriter::Block(s);
  EXPECT_EQ(GetU32(z, 1156), 0u);
  EXPECT_EQ(GetU32(z, 1288 + 13 * 4), 300u);

  Bytes file = TablespaceFileWriter::File({s});
  // A block lies at its id times 65536, so a single table space with id 5 still needs six blocks.
  EXPECT_EQ(file.size(), 6u * 65536);
  EXPECT_EQ(GetU16(file, 5 * 65536 + 8), 5);
}

TEST(DmsTablespaceWriterTest, StripingFollowsTheWorkedExamples) {
  // Two ranges: limits 100 and 300, last extents 19 and 59, extent size 5;
  // first over containers 0 and 1 from stripe 0, second over 0, 1 and 2
  // from stripe 10.
  const std::vector<RangeSpec> map = {{100, 19, 0, 0, 0, {0, 1}}, {300, 59, 10, 0, 0, {0, 1, 2}}};
  struct Case {
    uint32_t page, container, containerPage;
  } cases[] = {{7, 1, 2}, {100, 0, 50}, {110, 2, 0}, {0, 0, 0}, {99, 1, 49}, {112, 2, 2}, {299, 0, 119}};
  for (const Case& c : cases) {
    auto at = DmsTablespaceWriter::Place(map, 5, c.page);
    ASSERT_TRUE(at) << c.page;
    EXPECT_EQ(at->container, c.container) << c.page;
    // Container 2 joins in the second range, at stripe 10, yet page 110 is its page 0: container
    // pages count from the container's own first stripe.
    EXPECT_EQ(at->containerPage, c.containerPage) << c.page;
  }
  // Limits are exclusive, so page 300 is past the last range and has no place.
  EXPECT_FALSE(DmsTablespaceWriter::Place(map, 5, 300));
}

// With 4096-byte pages FID 31 still fits slot 31 of page 0, but FID 33 moves to slot 1 of page
// 256, while 260 = 256 + 4 takes slot 4 of page 1. With 8192-byte pages FID 33 stays on page 0 in
// slot 33.
TEST(DmsTablespaceWriterTest, ObjectTablePlacesFollowThePageSizeTable) {
  struct Case {
    uint32_t fid, pageSize, page, slot;
  } cases[] = {{33, 4096, 256, 1}, {33, 8192, 0, 33}, {33, 2048, 2, 1},  {300, 16384, 2, 44},
               {600, 32768, 2, 88}, {4, 4096, 0, 4},  {260, 4096, 1, 4}, {31, 4096, 0, 31}};
  for (const Case& c : cases) {
    auto p = DmsTablespaceWriter::ObjectTablePlace(c.fid, c.pageSize);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->first, c.page) << c.fid << "/" << c.pageSize;
    EXPECT_EQ(p->second, c.slot) << c.fid << "/" << c.pageSize;
  }
  // A page size that the table lacks must give no place at all.
  EXPECT_FALSE(DmsTablespaceWriter::ObjectTablePlace(33, 1024));
}

TEST(DmsTablespaceWriterTest, ObjectTableRecordsInBothLayouts) {
  // The five objects come in the order data, index, long field, LOB, LOB allocation. Their values
  // all differ from one kind to the next, so a swapped field shows up.
  DmsTablespaceWriter::ObjectDesc d[5];
  for (int k = 0; k < 5; ++k) d[k] = {static_cast<uint16_t>(3 + k), 100u + k, 200u + k, static_cast<uint16_t>(k + 1),
                                      static_cast<uint8_t>(k)};
  Bytes v7 = DmsTablespaceWriter::ObjectTableRecord(false, 12, d);
  // Nine bytes are compared so that the NUL after the name is checked too.
  EXPECT_EQ(std::memcmp(v7.data() + 6, "OBJTAB00\0", 9), 0);
  EXPECT_EQ(GetU16(v7, 2), v7.size());
  // The first layout repeats a 24-byte group per object: the anchors lie at 24, 48, 72, 96 and
  // 120, with the state 8 bytes after the anchor.
  EXPECT_EQ(GetU32(v7, 24), 100u);   // data anchor
  EXPECT_EQ(GetU16(v7, 32), 1);      // data state
  EXPECT_EQ(GetU32(v7, 48), 101u);   // index anchor
  EXPECT_EQ(GetU32(v7, 72), 102u);   // long-field anchor
  EXPECT_EQ(GetU32(v7, 96), 103u);   // LOB anchor
  EXPECT_EQ(GetU16(v7, 104), 4);     // LOB state
  EXPECT_EQ(GetU32(v7, 120), 104u);  // LOB allocation anchor
  EXPECT_EQ(GetU16(v7, 128), 5);     // LOB allocation state
  EXPECT_EQ(GetU16(v7, 44), 4);      // index pool
  // The other layout has no name. The data pool and the FID, 3 and 12, lie at 8 and 10, and LOB
  // and LOB allocation share a group, with anchors at 96 and 100 and states at 112 and 114.
  Bytes v8 = DmsTablespaceWriter::ObjectTableRecord(true, 12, d);
  EXPECT_NE(std::memcmp(v8.data() + 6, "OBJTAB00", 8), 0);
  EXPECT_EQ(GetU16(v8, 8), 3);
  EXPECT_EQ(GetU16(v8, 10), 12);
  EXPECT_EQ(GetU32(v8, 12), 100u);
  EXPECT_EQ(GetU16(v8, 28), 1);
  EXPECT_EQ(GetU32(v8, 48), 101u);
  EXPECT_EQ(GetU32(v8, 96), 103u);
  EXPECT_EQ(GetU32(v8, 100), 104u);
  EXPECT_EQ(GetU16(v8, 112), 4);
  EXPECT_EQ(GetU16(v8, 114), 5);
}

TEST(DmsTablespaceWriterTest, ContainersHoldTagThenStripedPages) {
  qevtest::TempDir dir;
  DmsTablespaceSpec spec;
  spec.tid = 4;
  spec.pageSize = 4096;
  spec.extentSize = 2;
  spec.seed = 0xABCD;
  spec.containers = {dir / "c0", dir / "c1", dir / "c2"};
  DmsTablespaceWriter w(spec);
  RowWriter layout({Column::Of(FieldType::kInteger), Column::Of(FieldType::kVarchar, 40)});
  std::vector<Bytes> rows;
  for (uint32_t i = 0; i < 1500; ++i) rows.push_back(SampleRow(layout, i, false));
  TableImageOptions o;
  o.tid = 4;
  // FID 33 is chosen for its far object-table page, which makes the extent map long although the
  // table is small.
  o.fid = 33;
  o.seed = spec.seed;
  TableImage t = TableImageWriter::Build(o, layout, rows);
  ASSERT_GT(t.PageCount(), 3u);
  w.AddTable(t.objects);
  // The table has to be added before Write, which lays out the pool pages and returns the block
  // that describes them.
  PoolBlockSpec block = w.Write();
  ASSERT_EQ(block.ranges.size(), 1u);
  EXPECT_EQ(block.ranges[0].pageLimit, w.PoolPageCount());
  // The tag takes one page of each container, so page 0 starts at 4096.
  EXPECT_EQ(block.containers[1].page0Offset, 4096u);

  std::vector<Bytes> files = {ReadBytes(spec.containers[0]), ReadBytes(spec.containers[1]), ReadBytes(spec.containers[2])};
  EXPECT_EQ(std::memcmp(files[1].data(), "SQLTAG", 6), 0);
  // Reads a pool page back as the writer was given it. Pool page 7 is extent 3, which is in
  // container 0 at container page 1 * 2 + 1 = 3, so it is read from byte 4096 + 3 * 4096 = 16384.
  auto pageAt = [&](uint32_t pool) {
    // One range over three containers from stripe 0: extent x in container
    // x mod 3 at container page (x / 3) * 2.
    const uint32_t x = pool / 2;
    const Bytes& f = files[x % 3];
    const size_t at = 4096 + (static_cast<size_t>(x / 3) * 2 + pool % 2) * 4096;
    Bytes page(f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(at + 4096));
    // The true sector bits must come back from the words first; clearing the words earlier would
    // lose them.
    PageWriter::Decipher(page);
    PutU32(page, 36, 0);  // the consistency-bit words the writer filled
    PutU32(page, 40, 0);
    return page;
  };
  // Pool page 1: the object table's extent map page.
  Bytes emp = pageAt(1);
  EXPECT_EQ(GetU32(emp, 16), 1u);
  EXPECT_EQ(GetU16(emp, 20), 0xFFFF);
  EXPECT_EQ(emp[22], 0x40);
  const uint32_t entries = GetU32(emp, 48 + 12);
  ASSERT_EQ(entries, 129u);  // FID 33 is on object-table page 256, extent 128
  // Map entries start 40 bytes into the data area and each gives the pool page where an extent
  // starts. Object page 256 is the first page of extent 128, so nothing is added.
  const uint32_t otPool = GetU32(emp, 48 + 40 + 4 * 128);
  Bytes ot = pageAt(otPool);
  EXPECT_EQ(GetU32(ot, 28), 256u);
  const long rec = DataPageWriter::RecordAt(ot, 1);
  // The offset is signed; it must be checked before the cast to size_t below.
  ASSERT_GT(rec, 0);
  const uint32_t anchor = GetU32(ot, static_cast<size_t>(rec) + 24);
  EXPECT_EQ(anchor, w.ExtentMapPage(33, ObjectKind::kData));
  // Every data page lies where its extent map says, whole and deciphered.
  Bytes map = pageAt(anchor);
  for (uint32_t p = 0; p < t.PageCount(); ++p) {
    // The map knows extents, not pages: object page 5 is entry 2 plus 1.
    const uint32_t pool = GetU32(map, 48 + 40 + 4 * (p / 2)) + p % 2;
    EXPECT_EQ(pool, w.PoolPageOf(33, ObjectKind::kData, p));
    Bytes page = pageAt(pool);
    Bytes expected = t.objects.data[p];
    // The table image was built before its place in the pool was known, so the expected page takes
    // its pool page number here.
    PutU32(expected, 16, pool);
    EXPECT_EQ(page, expected) << p;
  }
}

TEST(SmsTablespaceWriterTest, FileNamesAndPlacementFollowTheExamples) {
  EXPECT_EQ(SmsTablespaceWriter::FileName("/db/c0", 12, ".DAT"), "/db/c0/SQL00012.DAT");
  EXPECT_EQ(SmsTablespaceWriter::FileName("/db/c0", 65535, ".DAT"), "/db/c0/SQL65535.DAT");
  struct Case {
    uint32_t page, container, filePage;
  } two[] = {{0, 0, 0}, {3, 0, 3}, {4, 1, 0}, {7, 1, 3}, {8, 0, 4}, {11, 0, 7}, {12, 1, 4}};
  for (const Case& c : two) {
    auto at = SmsTablespaceWriter::PlacePage(12, c.page, 4, 2);
    EXPECT_EQ(at.container, c.container) << c.page;
    EXPECT_EQ(at.filePage, c.filePage) << c.page;
  }
  // With one container the file is not striped, so file page and object page agree whatever the
  // FID.
  for (uint32_t p = 0; p < 20; ++p) EXPECT_EQ(SmsTablespaceWriter::PlacePage(7, p, 4, 1).filePage, p);
}

TEST(SmsTablespaceWriterTest, EveryContainerHoldsTheTablesDataFile) {
  qevtest::TempDir dir;
  SmsTablespaceSpec spec;
  spec.extentSize = 2;
  spec.containers = {dir / "c0", dir / "c1", dir / "c2"};
  SmsTablespaceWriter w(spec);
  RowWriter layout({Column::Of(FieldType::kInteger)});
  TableImageOptions o;
  o.tid = 2;
  o.fid = 5;
  TableImage t = TableImageWriter::Build(o, layout, {SampleRow(layout, 1, false)});
  ASSERT_EQ(t.PageCount(), 1u);
  // One index page is added by hand so that the .INX file can be checked; it lands in the same
  // container as the data page because both are page 0 of FID 5.
  t.objects.index.push_back(TableImageWriter::ObjectPage(o, 1, 0, 9));
  w.AddTable(t.objects);
  w.Write();
  // One page: extent 0 in container (5 + 0) mod 3 = 2.
  EXPECT_EQ(ReadBytes(SmsTablespaceWriter::FileName(spec.containers[2], 5, ".DAT")).size(), 4096u);
  EXPECT_EQ(ReadBytes(SmsTablespaceWriter::FileName(spec.containers[0], 5, ".DAT")).size(), 0u);
  EXPECT_EQ(ReadBytes(SmsTablespaceWriter::FileName(spec.containers[1], 5, ".DAT")).size(), 0u);
  EXPECT_EQ(ReadBytes(SmsTablespaceWriter::FileName(spec.containers[2], 5, ".INX")).size(), 4096u);
  // The .LF file must not exist at all for this table, whose one column is an INTEGER.
  EXPECT_FALSE(std::filesystem::exists(SmsTablespaceWriter::FileName(spec.containers[0], 5, ".LF")));
}

TEST(TableImageWriterTest, ControlRecordsRowsAndFreeSpaceGroups) {
  RowWriter layout(AllTypeColumns());
  std::vector<Bytes> rows;
  // Odd and even rows differ in the last argument, so both kinds of sample row are mixed on the
  // pages.
  for (uint32_t i = 0; i < 12000; ++i) rows.push_back(SampleRow(layout, i, i % 2 == 1));
  TableImageOptions o;
  o.pageSize = 4096;
  o.tid = 3;
  o.fid = 9;
  o.seed = 77;
  TableImage t = TableImageWriter::Build(o, layout, rows);
  // The checks below index pages 500 and 501, so with fewer pages the test has to stop here.
  ASSERT_GT(t.PageCount(), 501u) << "the fixture must reach a second free space group";
  const Bytes& p0 = t.objects.data[0];
  // The record in slot 0 of page 0 holds the table's page count right after its 4-byte prefix.
  EXPECT_EQ(GetU32(p0, static_cast<size_t>(DataPageWriter::RecordAt(p0, 0)) + 4), t.PageCount());
  const long desc = DataPageWriter::RecordAt(p0, 3);
  EXPECT_EQ(GetU16(p0, static_cast<size_t>(desc) + 6), layout.Columns().size());
  ASSERT_EQ(t.places.size(), rows.size());
  EXPECT_EQ(t.places[0].page, 0u);
  // The first row comes after the records in slots 0 to 3 of page 0.
  EXPECT_EQ(t.places[0].slot, 4u);
  // The step 997 keeps the run short, 13 rows, and being odd it picks even and odd rows in turn,
  // so both kinds are compared.
  for (size_t i = 0; i < rows.size(); i += 997) {
    const Bytes& page = t.objects.data[t.places[i].page];
    const long at = DataPageWriter::RecordAt(page, t.places[i].slot);
    ASSERT_GT(at, 0);
    EXPECT_TRUE(std::equal(rows[i].begin(), rows[i].end(), page.begin() + at)) << i;
  }
  // Page 500 starts its group with a free space record in slot 0, and page
  // 501's count is entry 1 of that record.
  const Bytes& p500 = t.objects.data[500];
  const long fscr = DataPageWriter::RecordAt(p500, 0);
  // The entries are 2 bytes each after the 4-byte prefix. The count must equal the free bytes that
  // page 501 states in its own header.
  EXPECT_EQ(GetU16(p500, static_cast<size_t>(fscr) + 4 + 2), GetU16(t.objects.data[501], 48 + 2));
  // The record has one entry for each page from 500 to the table's end: a table of 510 pages would
  // give 4 + 2 * 10 = 24 bytes.
  EXPECT_EQ(GetU16(p500, static_cast<size_t>(fscr) + 2), 4u + 2u * (t.PageCount() - 500));
  EXPECT_EQ(GetU32(t.objects.data[7], 28), 7u);
  EXPECT_EQ(GetU16(t.objects.data[7], 20), 9);
  EXPECT_EQ(GetU32(t.objects.data[7], 24), 77u);
}
