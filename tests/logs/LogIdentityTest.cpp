// Log file numbers from names, record identities and long-value keys.
#include <gtest/gtest.h>

#include <cstring>

#include "logs/FName2ID.h"
#include "logs/SUniqueID.h"
#include "logs/TIDFID.h"
#include "reconstruct/LongDataKey.h"

// The last twelve characters decide: S, seven digits and .LOG, in upper or lower case.
// LOGS0000420.LOG therefore gives 420, while in S00000420.LOG the twelfth character from the end
// is a 0, which fails. 0xFFFFFFFF is the failure value, also for a null or empty name; seven
// digits end at 9999999, so it cannot clash with a real number.
TEST(LogIdentityTest, LogFileNumberFromName) {
  struct Case {
    const char* name;
    unsigned long id;
  } cases[] = {
      {"S0000000.LOG", 0},
      {"S0001234.LOG", 1234},
      {"s9999999.log", 9999999},
      {"/db2/NODE0000/SQL00001/SQLOGDIR/S0000042.LOG", 42},
      {"xS0000042.LoG", 42},
      {"S000042.LOG", 0xFFFFFFFF},
      {"S00000420.LOG", 0xFFFFFFFF},
      {"LOGS0000420.LOG", 420},
      {"S000004A.LOG", 0xFFFFFFFF},
      {"T0000042.LOG", 0xFFFFFFFF},
      {"S0000042.LOGX", 0xFFFFFFFF},
      {"S0000042_LOG", 0xFFFFFFFF},
      {"", 0xFFFFFFFF},
      {".LOG", 0xFFFFFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(FName2ID(c.name), c.id) << c.name;
  EXPECT_EQ(FName2ID(nullptr), 0xFFFFFFFFul);
}

// The first LSN decides and the second breaks ties: c sorts last although its second LSN is just
// 1.
TEST(LogIdentityTest, UniqueIdOrderAndText) {
  const SUniqueID a(ToLSN(0xA1F0), ToLSN(0xA1C2));
  const SUniqueID b(ToLSN(0xA1F0), ToLSN(0xA1C3));
  const SUniqueID c(ToLSN(0xA1F1), ToLSN(0x0001));
  EXPECT_EQ(ToString(a), "{00000000A1F0:00000000A1C2}");
  EXPECT_TRUE(a < b && b < c && a < c);
  EXPECT_TRUE(c > a && a <= a && a >= a && a != b && a == SUniqueID(ToLSN(0xA1F0), ToLSN(0xA1C2)));
  SUniqueID z;
  z.Initialize(0);
  EXPECT_TRUE(z == SUniqueID(ZeroLSN, ZeroLSN));
  z.Initialize(0xFFFF);
  EXPECT_TRUE(z == SUniqueID(MaxLSN, MaxLSN));
}

TEST(LogIdentityTest, TableIdentityOrderAndText) {
  // Listed in ascending order, so each operator can be checked against the same comparison of the
  // indexes. The parts compare as signed numbers, first part first: -1 comes before 0, and 3/-4
  // lies between 2/9 and 3/12.
  const TIDFID ids[] = {{-1, 5}, {0, 0}, {2, 7}, {2, 9}, {3, -4}, {3, 12}};
  const size_t n = sizeof ids / sizeof ids[0];
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      EXPECT_EQ(ids[i] < ids[j], i < j) << i << " " << j;
      EXPECT_EQ(ids[i] > ids[j], i > j) << i << " " << j;
      EXPECT_EQ(ids[i] <= ids[j], i <= j) << i << " " << j;
      EXPECT_EQ(ids[i] >= ids[j], i >= j) << i << " " << j;
      EXPECT_EQ(ids[i] == ids[j], i == j) << i << " " << j;
      EXPECT_EQ(ids[i] != ids[j], i != j) << i << " " << j;
    }
  }
  EXPECT_EQ(ToString(TIDFID(3, 12)), "[3/12]");
  EXPECT_EQ(ToString(TIDFID(-1, 5)), "[-1/5]");
  EXPECT_EQ(TIDFID(), TIDFID(0, 0));
}

TEST(LogIdentityTest, LongDataKeyOrderAndRawForm) {
  // Ascending by first LSN, second LSN, flag and number in turn: true with 0 follows false with 1.
  // The LSNs 0x8000 and 0x800000000000 would sort too early if their 16-bit words were compared as
  // signed.
  const LongDataKey keys[] = {
      LongDataKey(ToLSN(1), ToLSN(9), true, 7),      LongDataKey(ToLSN(2), ToLSN(1), false, 0),
      LongDataKey(ToLSN(2), ToLSN(1), false, 1),     LongDataKey(ToLSN(2), ToLSN(1), true, 0),
      LongDataKey(ToLSN(2), ToLSN(0x8000), false, 0), LongDataKey(ToLSN(0x800000000000), ZeroLSN, false, 0),
  };
  const size_t n = sizeof keys / sizeof keys[0];
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      EXPECT_EQ(keys[i] < keys[j], i < j) << i << " " << j;
      EXPECT_EQ(keys[i] == keys[j], i == j) << i << " " << j;
    }
  }
  char raw[LongDataKey::RAW_SIZE];
  keys[0].GetRawData(raw);
  // Six bytes for each LSN, highest byte first, one for the flag and two for the number, low byte
  // first: 6 + 6 + 1 + 2 = 15.
  const unsigned char expected[] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 9, 1, 7, 0};
  EXPECT_EQ(0, std::memcmp(raw, expected, sizeof expected));
  EXPECT_EQ(LongDataKey::GetSize(), 15u);
  LongDataKey back;
  EXPECT_TRUE(back == LongDataKey(ZeroLSN, ZeroLSN, false, 0));
  back.SetRawData(raw);
  EXPECT_TRUE(back == keys[0]);
  // A new number must leave the flag restored from the raw form as it was.
  back.SetNumber(3);
  EXPECT_EQ(back.GetNumber(), 3);
  EXPECT_TRUE(back.GetPostData());
}
