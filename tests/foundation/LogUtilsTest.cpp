// Record types that end transactions, the log-file range option, the page
// checksum and the XOR helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/LogUtils.h"

namespace {

TEST(LogUtils, TerminalAndCommitRecordTypes) {
  const int commits[] = {0x4D, 0x59, 0x45, 0x63, 0x73, 0x84, 0x85, 0x87, 0x88, 0x8A};
  for (int type : commits) {
    EXPECT_TRUE(IsTerminalType(type)) << type;
    EXPECT_TRUE(IsCommitType(type)) << type;
  }
  for (int type : {0x41, 0x49}) {  // aborts end a transaction without committing it
    EXPECT_TRUE(IsTerminalType(type)) << type;
    EXPECT_FALSE(IsCommitType(type)) << type;
  }
  for (int type : {0, 0x4E, 0x86, 0x89, 0x8B, -1, 0x14D}) {
    EXPECT_FALSE(IsTerminalType(type)) << type;
    EXPECT_FALSE(IsCommitType(type)) << type;
  }
}

TEST(LogUtils, LogFileRangeText) {
  struct Case {
    const char* text;
    bool ok;
    bool act, arch;
    int minID, maxID, lastID;
  } cases[] = {
      // range forms
      {"10:20", true, false, true, 10, 20, -1},
      {"10:10", true, false, true, 10, 10, -1},
      {"10:", true, false, true, 10, -1, -1},
      {":20", true, false, true, -1, 20, -1},
      {":", true, false, true, -1, -1, -1},
      {"10:A", true, true, true, 10, -1, -1},
      {":A", true, true, true, -1, -1, -1},
      {"0:0", true, false, true, 0, 0, -1},
      // single number and active log
      {"7", true, false, true, -1, -1, 7},
      {"0000123", true, false, true, -1, -1, 123},
      {"5A", true, true, true, -1, -1, 5},
      {"A", true, true, false, -1, -1, -1},
      // rejected
      {"", false, true, true, -1, -1, -1},
      {"20:10", false, false, true, 20, 10, -1},
      {"1:2:3", false, true, true, -1, -1, -1},
      {"-5", false, true, true, -1, -1, -1},
      {"A5", false, true, true, -1, -1, -1},
      {"5AA", false, true, true, -1, -1, 5},
      {"5B", false, true, true, -1, -1, -1},
      {"1 0", false, true, true, -1, -1, -1},
      {"x:5", false, true, true, -1, -1, -1},
      {"5:x", false, false, true, 5, -1, -1},
      {"5:a", false, false, true, 5, -1, -1},
      {"+5", false, true, true, -1, -1, -1},
      // a number beyond a 32-bit int is refused, never wrapped
      {"99999999999", false, true, true, -1, -1, -1},
      {"2147483647", true, false, true, -1, -1, 2147483647},
      {"1:2147483648", false, false, true, 1, -1, -1},
  };
  for (const Case& c : cases) {
    bool act = false, arch = false;
    int minID = 99, maxID = 99, lastID = 99;
    EXPECT_EQ(ParseLFIDs(c.text, act, arch, minID, maxID, lastID), c.ok) << c.text;
    EXPECT_EQ(act, c.act) << c.text;
    EXPECT_EQ(arch, c.arch) << c.text;
    EXPECT_EQ(minID, c.minID) << c.text;
    EXPECT_EQ(maxID, c.maxID) << c.text;
    EXPECT_EQ(lastID, c.lastID) << c.text;
    EXPECT_EQ(IsLFIDsBoundsValid(c.text), c.ok) << c.text;
  }
}

TEST(LogUtils, PageChecksumXorsWordsThenTrailingBytes) {
  unsigned char five[5] = {0x01, 0x02, 0x03, 0x04, 0x05};
  uint32_t word;
  std::memcpy(&word, five, 4);
  EXPECT_EQ(static_cast<uint32_t>(sqlbCheckSum(five, 5)), word ^ 0x05u);
  EXPECT_EQ(sqlbCheckSum(five, 0), 0);

  // A block whose check word holds the sum of the rest sums to zero; one
  // flipped bit anywhere shows.
  alignas(4) unsigned char block[64];
  for (unsigned i = 0; i < sizeof block; ++i) block[i] = static_cast<unsigned char>(i * 37 + 11);
  std::memset(block, 0, 4);
  int32_t sum = sqlbCheckSum(block, sizeof block);
  std::memcpy(block, &sum, 4);
  EXPECT_EQ(sqlbCheckSum(block, sizeof block), 0);
  block[41] ^= 0x10;
  EXPECT_NE(sqlbCheckSum(block, sizeof block), 0);

  // Trailing bytes touch only the low eight bits; unaligned data is fine.
  unsigned char odd[7] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x01};
  std::memcpy(&word, odd + 1, 4);
  EXPECT_EQ(static_cast<uint32_t>(sqlbCheckSum(odd + 1, 6)), word ^ 0x80u ^ 0x01u);
}

TEST(LogUtils, XorHelpers) {
  char row[6] = {'\x10', '\x20', '\x00', '\x40', '\x50', '\x60'};
  const char mask[6] = {'\x01', '\x02', '\x03', '\x04', '\x05', '\x06'};

  char a[6];
  std::memcpy(a, row, 6);
  EXPECT_EQ(memxor(a, mask, 5), a);
  const char memxored[6] = {'\x11', '\x22', '\x03', '\x44', '\x55', '\x60'};
  EXPECT_EQ(std::memcmp(a, memxored, 6), 0);
  memxor(a, mask, 5);  // applying the mask twice gives the row back
  EXPECT_EQ(std::memcmp(a, row, 6), 0);

  char b[6];
  std::memcpy(b, row, 6);
  EXPECT_EQ(strnxor(b, mask, 5), b);
  const char strnxored[6] = {'\x11', '\x22', '\x00', '\x40', '\x50', '\x60'};  // stops at the zero byte
  EXPECT_EQ(std::memcmp(b, strnxored, 6), 0);
}

}  // namespace
