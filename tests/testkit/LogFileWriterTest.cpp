// The log file writer against hand-laid bytes, so that the logs the engine
// is tested with follow the byte tables.
#include <gtest/gtest.h>

#include <cstring>

#include "LogFileWriter.h"
#include "TestUtil.h"

using namespace testkit;

namespace {

// The copy goes through memcpy because a field can start at an unaligned offset. The value comes
// out in the host's byte order, and the caller must keep at + 2 within the string.
uint16_t U16(const std::string& b, size_t at) {
  uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}
uint32_t U32(const std::string& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
// Unlike U16 and U32, this reads six bytes with the most significant first: 00 01 02 03 04 05
// gives 0x0102030405. The cast to unsigned char keeps a byte such as 0xA0 from being sign-extended
// into the higher bits.
uint64_t Lsn(const std::string& b, size_t at) {
  uint64_t v = 0;
  for (int i = 0; i < 6; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

}  // namespace

TEST(LogFileWriterTest, StreamRecordHeaderFollowsTheTypeAndFlags) {
  LogRecordFields f;
  f.type = 0x43;
  f.flags = 0x0003;
  f.prevLsn = 0x0102030405ull;
  f.urid = 0xA0B0C0D0E0F0ull;
  f.compensationLsn = 0x111111111111ull;
  f.propagatableLsn = 0x222222222222ull;
  std::string r = LogStreamRecord(f, "body");
  // Length 4, type 2, flags 2 and four LSNs of 6 bytes make a 32-byte header; the 4-byte body
  // brings it to 36.
  ASSERT_EQ(r.size(), 36u);
  EXPECT_EQ(U32(r, 0), 36u);
  EXPECT_EQ(U16(r, 4), 0x43);
  EXPECT_EQ(U16(r, 6), 0x0003);
  EXPECT_EQ(Lsn(r, 8), 0x0102030405ull);
  EXPECT_EQ(Lsn(r, 14), 0xA0B0C0D0E0F0ull);
  EXPECT_EQ(Lsn(r, 20), 0x111111111111ull);
  EXPECT_EQ(Lsn(r, 26), 0x222222222222ull);
  EXPECT_EQ(r.substr(32), "body");
  // The shortest header is 20 bytes: 8 plus two LSNs. Type 0x43 adds a third LSN, and flag 0x0002
  // a fourth, but that flag leaves type 0x4E at 20.
  EXPECT_EQ(LogRecordHeaderLength(0x42, 0), 26u);
  EXPECT_EQ(LogRecordHeaderLength(0x43, 0x0001), 26u);
  EXPECT_EQ(LogRecordHeaderLength(0x4E, 0x0002), 20u);
  EXPECT_EQ(StreamFromLsnImage(std::string(6, 'L') + r), r);
}

TEST(LogFileWriterTest, HeadersPagesAndSpanningRecordsLieAtTheirOffsets) {
  qevtest::TempDir dir;
  LogFileOptions o;
  o.firstFile = 7;
  o.pagesPerFile = 2;
  o.firstLsn = 0x00AB00000010ull;
  o.firstCid = 5000;
  o.cidStep = 10;
  o.firstPid = 4990;
  o.pageFlag = 0x0005;
  LogFileWriter w(dir.path(), o);
  // A default record has a 20-byte header, so this body makes the record exactly 9000 bytes.
  std::string big(9000 - 20, 'x');
  PlacedLogRecord a = w.Add(LogRecordFields{}, big);  // 9000 bytes: pages 0, 1 of file 7, page 0 of file 8
  PlacedLogRecord b = w.Add(LogRecordFields{}, "tail");
  w.Finish();

  ASSERT_EQ(w.Files().size(), 2u);
  EXPECT_EQ(w.Files()[0], dir / "S0000007.LOG");
  EXPECT_EQ(a.fileNumber, 7u);
  EXPECT_EQ(a.lastFileNumber, 8u);
  EXPECT_EQ(a.lsn, 0x00AB00000010ull);
  // Two 4096-byte header copies come first, then the 12-byte header of page 0.
  EXPECT_EQ(a.offset, 8192u + 12);
  EXPECT_EQ(b.fileNumber, 8u);
  // LSNs count record bytes and skip page headers and checksums. A page carries 4096 - 12 - 4 =
  // 4080 of them, so 9000 - 2 * 4080 leaves the 840 bytes used below.
  EXPECT_EQ(b.lsn, a.lsn + 9000);
  EXPECT_EQ(b.offset, 8192u + 12 + 840);

  std::string f7 = qevtest::ReadFile(w.Files()[0]);
  std::string f8 = qevtest::ReadFile(w.Files()[1]);
  ASSERT_EQ(f7.size(), 8192u + 2 * 4096);
  ASSERT_EQ(f8.size(), 8192u + 2 * 4096);
  for (size_t copy : {0u, 4096u}) {
    EXPECT_EQ(U16(f7, copy + 0), 1);
    EXPECT_EQ(Lsn(f7, copy + 14), 0x00AB00000010ull);
    EXPECT_EQ(U32(f7, copy + 20), 7u);
    EXPECT_EQ(U32(f7, copy + 28), 2u);
    EXPECT_EQ(U32(f7, copy + 32), 4990u);
    EXPECT_EQ(U32(f7, copy + 40), 5000u);
  }
  EXPECT_EQ(U32(f8, 20), 8u);
  EXPECT_EQ(U32(f8, 32), 5000u);  // pid: the cid of file 7
  EXPECT_EQ(U32(f8, 40), 5010u);
  EXPECT_EQ(Lsn(f8, 14), 0x00AB00000010ull + 8160);

  // Page 0 of file 7: full, the record begins at 12; page 1: full, no start.
  EXPECT_EQ(U16(f7, 8192 + 0), 4080);
  EXPECT_EQ(U16(f7, 8192 + 2), 12);
  EXPECT_EQ(U16(f7, 8192 + 4), 0x0005);
  // The page header keeps the LSN of the page's last record byte, hence 4080 - 1.
  EXPECT_EQ(Lsn(f7, 8192 + 6), 0x00AB00000010ull + 4079);
  EXPECT_EQ(U32(f7, 8192 + 12), 9000u);
  EXPECT_EQ(U16(f7, 12288 + 0), 4080);
  EXPECT_EQ(U16(f7, 12288 + 2), 0);
  EXPECT_EQ(Lsn(f7, 12288 + 6), 0x00AB00000010ull + 8159);
  // The checksum in the last word is the XOR of the 1023 words before it, page header included.
  uint32_t sum = 0;
  for (size_t i = 0; i < 4092; i += 4) sum ^= U32(f7, 8192 + i);
  EXPECT_EQ(U32(f7, 8192 + 4092), sum);
  // Page 0 of file 8: the 840-byte tail, "tail" (24 bytes), the end marker.
  EXPECT_EQ(U16(f8, 8192 + 0), 840 + 24 + 20);
  EXPECT_EQ(U16(f8, 8192 + 2), 12 + 840);
  EXPECT_EQ(U32(f8, 8192 + 12 + 840), 24u);
  // A zero length where the next record would start ends the log. The marker's 20 bytes count in
  // the page's byte count and in its last LSN.
  EXPECT_EQ(U32(f8, 8192 + 12 + 864), 0u);
  EXPECT_EQ(Lsn(f8, 8192 + 6), b.lsn + 24 + 20 - 1);
  EXPECT_EQ(U16(f8, 12288 + 0), 0);  // the empty page after the end
}

TEST(LogFileWriterTest, HeaderHookAndPatchesChangeTheFile) {
  qevtest::TempDir dir;
  LogFileOptions o;
  o.pagesPerFile = 1;
  // The hook gets both header copies separately, so a test can make them disagree.
  o.headerHook = [](uint32_t, LogHeaderFields& first, LogHeaderFields& second) {
    first.chk1 = 3;
    second.chk1 = 4;
    second.extnum = 99;
  };
  LogFileWriter w(dir.path(), o);
  w.Add(LogRecordFields{}, "x");
  w.Finish();
  EXPECT_EQ(ReadLogHeader(w.Files()[0], 0).extnum, 0u);
  EXPECT_EQ(ReadLogHeader(w.Files()[0], 1).extnum, 99u);
  LogPageFields p = ReadLogPage(w.Files()[0], 0);
  p.bytecount = 4081;
  WriteLogPageHeader(w.Files()[0], 0, p);
  EXPECT_EQ(ReadLogPage(w.Files()[0], 0).bytecount, 4081);
  // Two bytes starting at the file's last byte would run past its end, and the patch must throw
  // instead of growing the file.
  EXPECT_THROW(PatchFile(w.Files()[0], 8192 + 4096 - 1, "ab"), std::runtime_error);
}
