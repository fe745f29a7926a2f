// The page, data-page and row writers against hand-laid bytes, so that the
// fixtures the engine is tested with follow the byte tables.
#include <gtest/gtest.h>

#include "DataPageWriter.h"
#include "PageWriter.h"
#include "RowWriter.h"

using namespace testkit;

// Sectors are 512 bytes and their bits run down from the top of the part of the word in use. With
// 4096-byte pages there are 8 sectors, so sector 1 gets bit 7 - 1 = 6. With 32768-byte pages
// sector 31 ends word 0 and sector 32 starts word 1 at bit 31.
TEST(PageWriterTest, SectorBitsFollowTheWordLayout) {
  struct Case {
    uint32_t pageSize;
    unsigned sector;
    int word, bit;
  } cases[] = {
      {4096, 1, 0, 6},   {4096, 7, 0, 0},   {8192, 1, 0, 14},  {8192, 15, 0, 0},
      {16384, 1, 0, 30}, {16384, 31, 0, 0}, {32768, 1, 0, 30}, {32768, 31, 0, 0},
      {32768, 32, 1, 31}, {32768, 63, 1, 0},
  };
  for (const Case& c : cases) {
    auto wb = PageWriter::SectorBit(c.pageSize, c.sector);
    EXPECT_EQ(wb[0], c.word) << c.pageSize << "/" << c.sector;
    EXPECT_EQ(wb[1], c.bit) << c.pageSize << "/" << c.sector;
  }
}

TEST(PageWriterTest, EncipherMovesSectorBitsIntoTheWordsAndStampsTheFlag) {
  PageWriter w(4096);
  w.Header().flags = PageWriter::kConsistencyFlag;
  // The sector bytes are set after Build, so the page holds true data bits that Encipher has not
  // touched yet.
  Bytes page = w.Build();
  page[512 * 1] = 0x01;  // true bit 1 for sector 1 -> word 0 bit 6
  page[512 * 7] = 0xA1;  // sector 7 -> bit 0
  page[512 * 3] = 0xA0;  // true bit 0, other bits must stay
  Bytes disk = page;
  PageWriter::Encipher(disk);
  // Sectors 1 and 7 had their low bit set. Sector 3 had 0, so its bit 4 stays clear although the
  // disk byte ends as 0xA1.
  EXPECT_EQ(GetU32(disk, 36), (1u << 6) | 1u);
  EXPECT_EQ(GetU32(disk, 40), 0u);
  // The loop starts at 1 because sector 0 holds the two words themselves.
  for (unsigned s = 1; s < 8; ++s) EXPECT_EQ(disk[512 * s] & 1, 1) << s;
  EXPECT_EQ(disk[512 * 3], 0xA1);
  PageWriter::Decipher(disk);
  // The built page has zero in this word, so it must be cleared before the pages can be compared.
  // The second word is already zero for this page size.
  PutU32(disk, 36, 0);
  EXPECT_EQ(disk, page);
}

TEST(PageWriterTest, HeaderFieldsLieAtTheirOffsets) {
  PageWriter w(8192);
  PageHeader& h = w.Header();
  h.lsn = {1, 2, 3, 4, 5, 6};
  h.poolPage = 0x11223344;
  h.objectId = 0x5566;
  h.objectType = 0x25;
  h.signature = 0xCAFEBABE;
  h.objectPage = 77;
  h.poolId = 3;
  Bytes p = w.Build();
  EXPECT_EQ(GetU16(p, 0), 48);
  // The second field is the page size less the 48-byte header.
  EXPECT_EQ(GetU16(p, 2), 8192 - 48);
  EXPECT_EQ(GetU16(p, 8), 0x0400);
  EXPECT_EQ(p[10], 1);
  EXPECT_EQ(p[15], 6);
  EXPECT_EQ(GetU32(p, 16), 0x11223344u);
  EXPECT_EQ(GetU16(p, 20), 0x5566);
  EXPECT_EQ(p[22], 0x25);
  EXPECT_EQ(GetU32(p, 24), 0xCAFEBABEu);
  EXPECT_EQ(GetU32(p, 28), 77u);
  EXPECT_EQ(GetU32(p, 32), 3u);
}

TEST(DataPageWriterTest, RecordsPackFromTheEndAndTheHeaderCountsThem) {
  DataPageWriter w(4096);
  // A control record puts 4 bytes in front of its payload, so 6 bytes become 10.
  Bytes a = DataPageWriter::ControlRecord(Bytes(6, 0xAA));  // 10 bytes
  Bytes b = DataPageWriter::ControlRecord(Bytes(3, 0xBB));  // 7 bytes
  w.AddRecord(a);
  w.AddEmptySlot();
  w.AddRecord(b);
  Bytes p = w.Build();
  // Record offsets count from byte 68, where the slot array starts, so the page's last byte is
  // 4027. The first record takes 4018 to 4027, the second 4011 to 4017.
  const uint16_t areaEnd = 4096 - 68 - 1;
  EXPECT_EQ(GetU16(p, 48), 3);
  // Three 2-byte slots and both records come off the free space. The empty slot costs its two
  // bytes too.
  EXPECT_EQ(GetU16(p, 50), 4096 - 68 - 6 - 10 - 7);
  EXPECT_EQ(GetU16(p, 56), 10);
  EXPECT_EQ(GetU16(p, 58), areaEnd - 17);
  EXPECT_EQ(GetU16(p, 68), areaEnd - 9);
  // An empty slot holds 0xFFFF and still counts among the three slots.
  EXPECT_EQ(GetU16(p, 70), 0xFFFF);
  EXPECT_EQ(GetU16(p, 72), areaEnd - 16);
  EXPECT_EQ(p[4095], 0xAA);
  EXPECT_EQ(GetU16(p, 68 + areaEnd - 9 + 2), 10);
  EXPECT_EQ(p[68 + areaEnd - 16 + 4], 0xBB);
}

TEST(DataPageWriterTest, FreeSpaceRecordTracksThePage) {
  DataPageWriter w(4096);
  // Object page 503 is the fourth page of the group that starts at 500, so its free space belongs
  // in entry 503 - 500 = 3.
  w.Header().objectPage = 503;
  w.AddRecord(DataPageWriter::FreeSpaceRecord(std::vector<uint16_t>(500, 0)));
  w.TrackFreeSpaceIn(0);
  Bytes p = w.Build();
  EXPECT_EQ(DataPageWriter::FreeSpaceEntry(p, DataPageWriter::RecordAt(p, 0), 3), w.FreeBytes());
}

TEST(RowWriterTest, NormalLayoutMatchesTheByteTable) {
  RowWriter rw({Column::Of(FieldType::kInteger, 0, true), Column::Of(FieldType::kVarchar, 10),
                Column::Decimal(7, 2)});
  // A nullable INTEGER takes 4 bytes and an indicator, a VARCHAR a 4-byte offset and length, and
  // DECIMAL(7,2) 4 bytes. That gives offsets 0, 5 and 9 and a fixed length of 13.
  EXPECT_EQ(rw.Offset(0), 0);
  EXPECT_EQ(rw.Offset(1), 5);
  EXPECT_EQ(rw.Offset(2), 9);
  Bytes r = rw.Normal({Value::Data(RowWriter::Int32(0x01020304)), Value::Data(RowWriter::Text("hey")),
                       Value::Data(RowWriter::Packed(-12345, 7))},
                      {4, 1, -1});
  Bytes expected = {4, 0, 0, 0, 1, 0, 13, 0,           // header, fixed length 13
                    4, 3, 2, 1, 0,                     // INTEGER + indicator
                    13, 0, 3, 0,                       // VARCHAR at 13 from byte 8, 3 bytes
                    0x00, 0x12, 0x34, 0x5D,            // DECIMAL(7,2) -123.45
                    'h', 'e', 'y'};
  // The total length goes in last, taken from the finished bytes.
  PutU16(expected, 2, static_cast<uint16_t>(expected.size()));
  EXPECT_EQ(r, expected);
  Bytes d = rw.Descriptors();
  // Each column takes 8 bytes: type, length, flags and offset. DECIMAL puts precision 7 and scale
  // 2 in the length, and the nullable column has flag 1 where the others have 2.
  Bytes expectedD = {1, 0, 4, 0, 1, 0, 0, 0, 1, 1, 10, 0, 2, 0, 5, 0, 2, 0, 7, 2, 2, 0, 9, 0};
  EXPECT_EQ(d, expectedD);
}

TEST(RowWriterTest, CompressedLayoutMatchesTheByteTable) {
  RowWriter rw({Column::Of(FieldType::kSmallint), Column::Of(FieldType::kChar, 3, true),
                Column::Of(FieldType::kVarchar, 8)});
  Bytes r = rw.Compressed({Value::Data(RowWriter::Int16(7)), Value::Null(), Value::Default()});
  // Three columns need four offsets, the last marking the end. The data starts at 8, just past
  // them; SMALLINT takes 2 bytes, and null and default one marker byte each, 1 and 4. High bit
  // 0x80 sets those two apart from plain data.
  Bytes expected = {0, 0, 0, 0, 2, 0, 3, 0,
                    8, 0, 10, 0x80, 11, 0x80, 12, 0,  // offsets from byte 8
                    7, 0, 1, 4};
  PutU16(expected, 2, static_cast<uint16_t>(expected.size()));
  EXPECT_EQ(r, expected);
}

TEST(RowWriterTest, DateTimeAndTimestampAreBinaryCodedDecimal) {
  EXPECT_EQ(RowWriter::Date(2004, 2, 29), (Bytes{0x20, 0x04, 0x02, 0x29}));
  EXPECT_EQ(RowWriter::Time(23, 5, 9), (Bytes{0x23, 0x05, 0x09}));
  EXPECT_EQ(RowWriter::Timestamp(1999, 12, 31, 1, 2, 3, 456789),
            (Bytes{0x19, 0x99, 0x12, 0x31, 0x01, 0x02, 0x03, 0x45, 0x67, 0x89}));
  // Eight digits and a sign make nine half-bytes, so a leading zero pads them to five bytes. The
  // sign half-byte is C for plus, D for minus.
  EXPECT_EQ(RowWriter::Packed(5, 8), (Bytes{0, 0, 0, 0, 0x5C}));
}
