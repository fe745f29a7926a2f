// Log sequence numbers: construction from numbers, bytes and text, the
// unsigned big-endian order, 48-bit arithmetic that wraps at the top, and the
// text form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/SQLU_LSN.h"

namespace {

SQLU_LSN L(std::vector<unsigned char> b) { return ToLSN(b.data()); }

TEST(LSN, ConstantsAreAllZerosAndAllOnes) {
  EXPECT_EQ(ToString(ZeroLSN), "000000000000");
  EXPECT_EQ(ToString(MaxLSN), "FFFFFFFFFFFF");
  EXPECT_EQ(sizeof(SQLU_LSN), 6u);
}

TEST(LSN, FromNumbersIsBigEndianInTheLowBytes) {
  struct Case {
    uint64_t value;
    const char* text;
  } cases[] = {
      {0, "000000000000"},
      {1, "000000000001"},
      {0x12345678, "000012345678"},
      {0xFFFFFFFF, "0000FFFFFFFF"},
      {0x123456789ABCull, "123456789ABC"},  // the whole 48 bits
  };
  for (const Case& c : cases) EXPECT_EQ(ToString(ToLSN(c.value)), c.text) << c.value;
  // Small literals are numbers, never the byte-pointer form.
  EXPECT_EQ(ToLSN(0), ZeroLSN);
  EXPECT_EQ(ToLSN(0x0102u), L({0, 0, 0, 0, 1, 2}));
}

TEST(LSN, FromBytesCopiesSixBytesInOrder) {
  unsigned char raw[8] = {0x00, 0x00, 0x12, 0xAB, 0x00, 0xFF, 0xEE, 0xEE};
  SQLU_LSN lsn = ToLSN(raw);
  EXPECT_EQ(ToString(lsn), "000012AB00FF");
  EXPECT_EQ(ToURID(raw), lsn);
  EXPECT_EQ(LSNToNumber(lsn), 0x12AB00FFull);
}

TEST(LSN, FromTextIsRightAlignedInTwelveHexDigits) {
  struct Case {
    const char* text;
    const char* lsn;
  } cases[] = {
      {"", "000000000000"},
      {"1A", "00000000001A"},
      {"1A2B", "000000001A2B"},
      {"1a2b", "000000001A2B"},
      {"0001a2b3c4d5", "0001A2B3C4D5"},
      {"  1 2", "000000000102"},           // every blank reads as 0
      {"0000000012345", "000000001234"},   // 13 characters: the first 12 count
      {"FFFFFFFFFFFFFF", "FFFFFFFFFFFF"},  // 14 characters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToString(ToLSN(std::string(c.text))), c.lsn) << '"' << c.text << '"';
    EXPECT_EQ(ToString(ToURID(std::string(c.text))), c.lsn) << '"' << c.text << '"';
  }
  // The text form reads back to the same LSN.
  SQLU_LSN lsn = L({0x80, 0x01, 0x7F, 0xFE, 0x00, 0x10});
  EXPECT_EQ(ToLSN(ToString(lsn)), lsn);
}

TEST(LSN, OrderIsUnsignedFromTheFirstByte) {
  // Each row is strictly ascending.
  std::vector<SQLU_LSN> ascending = {
      ZeroLSN,
      L({0, 0, 0, 0, 0, 1}),
      L({0, 0, 0, 0, 0, 0xFF}),
      L({0, 0, 0, 0, 1, 0}),
      L({0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
      L({0x80, 0, 0, 0, 0, 0}),  // not negative: above 7F FF...
      L({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}),
      MaxLSN,
  };
  for (size_t i = 0; i < ascending.size(); ++i) {
    for (size_t j = 0; j < ascending.size(); ++j) {
      const SQLU_LSN& a = ascending[i];
      const SQLU_LSN& b = ascending[j];
      EXPECT_EQ(a < b, i < j) << i << "," << j;
      EXPECT_EQ(a > b, i > j) << i << "," << j;
      EXPECT_EQ(a <= b, i <= j) << i << "," << j;
      EXPECT_EQ(a >= b, i >= j) << i << "," << j;
      EXPECT_EQ(a == b, i == j) << i << "," << j;
      EXPECT_EQ(a != b, i != j) << i << "," << j;
    }
  }
}

TEST(LSN, ArithmeticIsModulo2To48) {
  SQLU_LSN one = ToLSN(1);
  SQLU_LSN two = ToLSN(2);
  EXPECT_EQ(-ZeroLSN, ZeroLSN);
  EXPECT_EQ(-one, MaxLSN);
  EXPECT_EQ(MaxLSN + two, one);  // the carry out of byte 0 is dropped
  EXPECT_EQ(MaxLSN + one, ZeroLSN);
  EXPECT_EQ(ZeroLSN - one, MaxLSN);
  SQLU_LSN a = L({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC});
  EXPECT_EQ(a - a, ZeroLSN);
  EXPECT_EQ(a + (-a), ZeroLSN);
  // Carries run through every byte.
  EXPECT_EQ(L({0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) + one, L({0x01, 0, 0, 0, 0, 0}));
  EXPECT_EQ(L({0x01, 0, 0, 0, 0, 0}) - one, L({0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(a + ToLSN(0x10000u), L({0x12, 0x34, 0x56, 0x79, 0x9A, 0xBC}));
  // Subtraction below zero wraps at the top.
  EXPECT_EQ(ToLSN(5) - ToLSN(7), L({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}));

  SQLU_LSN b = L({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0});
  SQLU_LSN& r = (b += 0x20);
  EXPECT_EQ(&r, &b);
  EXPECT_EQ(b, ToLSN(0x10));
}

TEST(LSN, IncrementCarriesThroughAllBytesAndWraps) {
  struct Case {
    std::vector<unsigned char> before, after;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 1}},
      {{0, 0, 0, 0, 0, 0xFF}, {0, 0, 0, 0, 1, 0}},
      {{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {1, 0, 0, 0, 0, 0}},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SQLU_LSN lsn = L(c.before);
    SQLU_LSN& r = IncrementLSN(lsn);
    EXPECT_EQ(&r, &lsn);
    EXPECT_EQ(lsn, L(c.after)) << ToString(L(c.before));
  }
}

}  // namespace
