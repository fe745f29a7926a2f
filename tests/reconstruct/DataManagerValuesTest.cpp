// Values of the long-data store: selecting, reading ranges, appending,
// copying and sharing, the life cycle of a store, the key orders, and
// writing a value to a file with code-page conversion.
#include <gtest/gtest.h>

#include <filesystem>

#include "StoreTestUtil.h"

using namespace storetest;
using qevtest::ReadFile;
using qevtest::TempDir;

namespace {

class DataManagerValues : public ::testing::Test {
 protected:
  void SetUp() override {
    dm.SetLocation(dir / "lfdm");
    dm.Create();
    dm.Open();
  }

  void Put(const LongDataKey& key, const std::string& bytes) {
    dm.SetCurrentKey(key);
    dm.AppendData(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }

  std::string Get(const LongDataKey& key) {
    dm.SetCurrentKey(key);
    return Selected();
  }

  // The selected value as GetData gives it from offset 0.
  std::string Selected() {
    std::string s(dm.GetDataSize() + 16, '\0');
    uint32_t count = 0;
    dm.GetData(s.data(), 0, static_cast<uint32_t>(s.size()), count);
    s.resize(count);
    return s;
  }

  TempDir dir;
  LongStore dm;
};

std::string Bytes(size_t n, char first) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(first + i % 23);
  return s;
}

}  // namespace

TEST_F(DataManagerValues, RangesAreCutAtTheEndOfTheValue) {
  const std::string v = Bytes(3000, 'a');
  Put(LKey(1), v);
  struct Case {
    uint32_t offset, length;
    std::string expected;
  } cases[] = {
      {0, 3000, v},
      {0, 5000, v},                      // a length past the end copies up to the end
      {1020, 10, v.substr(1020, 10)},    // across a run boundary
      {2990, 100, v.substr(2990)},
      {3000, 10, ""},                    // the offset equal to the size copies nothing
  };
  for (const Case& c : cases) {
    std::string buf(c.length, '\0');
    uint32_t count = 99;
    dm.GetData(buf.data(), c.offset, c.length, count);
    EXPECT_EQ(c.expected, buf.substr(0, count)) << c.offset << "+" << c.length;
  }
  uint32_t count = 0;
  char b[4];
  EXPECT_EQ(15, FailurePoint([&] { dm.GetData(b, 3001, 4, count); }));
}

TEST_F(DataManagerValues, SelectingAnUnknownKeyAddsItEmpty) {
  bool present = true;
  EXPECT_FALSE(dm.KeyPresent(LKey(5), present));
  EXPECT_FALSE(present);
  Put(LKey(1), "abc");
  // KeyPresent leaves the selection alone.
  dm.KeyPresent(LKey(5), present);
  EXPECT_EQ("abc", Selected());
  dm.SetCurrentKey(LKey(5));
  EXPECT_EQ(0u, dm.GetDataSize());
  EXPECT_TRUE(dm.KeyPresent(LKey(5), present));
  // Keys differ in every field.
  for (const LongDataKey& k : {LKey(1, 2), LKey(1, 1, false), LKey(1, 1, true, 1)}) {
    EXPECT_FALSE(dm.KeyPresent(k, present));
  }
}

TEST_F(DataManagerValues, ReferencesShareTheSourceAsItWas) {
  Put(LKey(1), "0123456789");
  dm.SetCurrentKey(LKey(2));
  dm.SetReference(LKey(1));
  // The runs are there at once, without selecting the key again.
  EXPECT_EQ("0123456789", Selected());
  // The source grows; the reference keeps the size it had.
  Put(LKey(1), "abc");
  EXPECT_EQ("0123456789", Get(LKey(2)));
  // A reference to a reference reads the owner's runs.
  dm.SetCurrentKey(LKey(3));
  dm.SetReference(LKey(2));
  EXPECT_EQ("0123456789", Get(LKey(3)));
  // Appending nothing to a reference gives the key an empty value of its
  // own and leaves the source alone.
  dm.SetCurrentKey(LKey(3));
  dm.AppendData("", 0);
  EXPECT_EQ("", Get(LKey(3)));
  EXPECT_EQ("0123456789abc", Get(LKey(1)));
  EXPECT_EQ("0123456789", Get(LKey(2)));
  // A new reference abandons the key's own value.
  Put(LKey(4), "own value");
  dm.SetCurrentKey(LKey(4));
  dm.SetReference(LKey(1));
  EXPECT_EQ("0123456789abc", Get(LKey(4)));
}

TEST_F(DataManagerValues, ReferencesThatWouldLoopAreRefused) {
  Put(LKey(1), "one");
  dm.SetCurrentKey(LKey(2));
  dm.SetReference(LKey(1));
  dm.SetCurrentKey(LKey(1));
  EXPECT_EQ(17, FailurePoint([&] { dm.SetReference(LKey(2)); }));
  EXPECT_EQ(17, FailurePoint([&] { dm.SetReference(LKey(1)); }));
  EXPECT_EQ("one", Get(LKey(1)));
  EXPECT_EQ("one", Get(LKey(2)));
  EXPECT_EQ(7, FailurePoint([&] { dm.SetReference(LKey(9)); }));
}

TEST_F(DataManagerValues, CopyAppendsTheSourceBehindTheDestination) {
  const std::string big = Bytes(2500, 'A');
  Put(LKey(1), big);
  Put(LKey(2), "head:");
  dm.CopyData(LKey(1));
  // The destination stays selected.
  EXPECT_EQ("head:" + big, Selected());
  EXPECT_EQ(big, Get(LKey(1)));
  // A destination that shared a value gets one of its own first.
  dm.SetCurrentKey(LKey(3));
  dm.SetReference(LKey(2));
  dm.CopyData(LKey(1));
  EXPECT_EQ(big, Get(LKey(3)));
  EXPECT_EQ("head:" + big, Get(LKey(2)));
  // A source that is not in the store is added empty; nothing is copied.
  bool present = true;
  dm.SetCurrentKey(LKey(4));
  dm.CopyData(LKey(5));
  EXPECT_TRUE(dm.KeyPresent(LKey(5), present));
  EXPECT_EQ("", Get(LKey(4)));
  // A value copied onto itself is appended once more.
  dm.SetCurrentKey(LKey(1));
  dm.CopyData(LKey(1));
  EXPECT_EQ(big + big, Get(LKey(1)));
}

TEST_F(DataManagerValues, ValuesOutliveCloseAndDestroyRemovesEveryFile) {
  const std::string v = Bytes(5000, 'k');
  Put(LKey(1), v);
  dm.SetCurrentKey(LKey(2));
  dm.SetReference(LKey(1));
  dm.Close();
  EXPECT_EQ(dir / "lfdm", dm.GetLocation());
  EXPECT_EQ(4, FailurePoint([&] { dm.Close(); }));
  dm.Open();
  EXPECT_EQ(v, Get(LKey(2)));
  dm.Destroy();
  EXPECT_EQ("", dm.GetLocation());
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_EQ(1, FailurePoint([&] { dm.Create(); }));
  // A new store at the old place starts empty.
  dm.SetLocation(dir / "lfdm");
  dm.Create();
  dm.Open();
  bool present = true;
  EXPECT_FALSE(dm.KeyPresent(LKey(1), present));
}

TEST(DataManagerKeys, OrdersAndRawForms) {
  // LongDataKey: URID, LSN as big-endian numbers, then before/after, then
  // the column.
  const LongDataKey ordered[] = {LKey(1, 0xFFFF, true, 9), LKey(0x100, 1, false, 0), LKey(0x100, 1, false, 1),
                                 LKey(0x100, 1, true, 0), LKey(0x100, 0x100, false, 0)};
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_TRUE(ordered[i] < ordered[i + 1]) << i;
    EXPECT_TRUE(ordered[i + 1] > ordered[i]) << i;
    EXPECT_FALSE(ordered[i] == ordered[i + 1]) << i;
  }
  // BackupDataKey: table space, table, RID unsigned, time signed, number.
  const BackupDataKey backup[] = {BackupDataKey(1, 2, 3, -5, 9), BackupDataKey(1, 2, 3, 4, 0),
                                  BackupDataKey(1, 2, 3, 4, 1), BackupDataKey(1, 2, 0x80000000, 0, 0),
                                  BackupDataKey(1, 3, 0, 0, 0), BackupDataKey(0xFFFFFFFF, 0, 0, 0, 0)};
  for (size_t i = 0; i + 1 < std::size(backup); ++i) {
    EXPECT_TRUE(backup[i] < backup[i + 1]) << i;
    EXPECT_TRUE(backup[i + 1] > backup[i]) << i;
  }
  std::string raw(18, '\0');
  BackupDataKey(0x01020304, 5, 6, -2, 0x0708).GetRawData(raw.data());
  std::string expected;
  U32(expected, 0x01020304);
  U32(expected, 5);
  U32(expected, 6);
  U32(expected, 0xFFFFFFFE);
  U16(expected, 0x0708);
  EXPECT_EQ(expected, raw);
  BackupDataKey back;
  back.SetRawData(raw.data());
  EXPECT_TRUE(back == BackupDataKey(0x01020304, 5, 6, -2, 0x0708));
  EXPECT_EQ(-2, back.GetTimestamp());
}

TEST_F(DataManagerValues, ExtractWritesTheValueConvertedToUtf8) {
  // 0x80 is the euro sign in code page 5348, which ICU opens only as
  // "IBM-5348"; the piece boundary at 4,096 bytes falls inside a
  // three-byte character of code page 1208 (UTF-8).
  std::string latin(5000, '\xE9');
  std::string utf8Split = std::string(4095, 'x') + "\xE2\x82\xAC" + "yz";
  struct Case {
    const char* name;
    const char* codepage;
    std::string value;
    std::string expected;
  } cases[] = {
      {"raw bytes without a code page", nullptr, "\x01\xFF\x00z", "\x01\xFF\x00z"},
      {"empty code-page name", "", "\xE9", "\xE9"},
      {"ISO-8859-1, output buffer overflows", "ISO-8859-1", latin, [] {
         std::string s;
         for (int i = 0; i < 5000; ++i) s += "\xC3\xA9";
         return s;
       }()},
      {"IBM- prefix tried second", "5348", "a\x80", "a\xE2\x82\xAC"},
      {"character split between pieces", "1208", utf8Split, utf8Split},
      {"empty value", "ISO-8859-1", "", ""},
  };
  unsigned short column = 0;
  for (const Case& c : cases) {
    const LongDataKey key = LKey(1, 1, true, column++);
    Put(key, c.value);
    const std::string out = dir / "out.bin";
    try {
      EXPECT_TRUE(dm.ExtractData(out, c.codepage, key)) << c.name;
    } catch (Exception& e) {
      ADD_FAILURE() << c.name << ": " << e.GetErrorMessage();
    }
    const std::string got = ReadFile(out);
    EXPECT_EQ(c.expected.size(), got.size()) << c.name;
    EXPECT_TRUE(c.expected == got) << c.name;
  }
  // A key that is not in the store gives an empty file (and is added).
  EXPECT_TRUE(dm.ExtractData(dir / "none.bin", "ISO-8859-1", LKey(77)));
  EXPECT_EQ("", ReadFile(dir / "none.bin"));
}

TEST_F(DataManagerValues, ExtractFailures) {
  Put(LKey(1), "abc");
  try {
    dm.ExtractData(dir / "never.bin", "no-such-code-page", LKey(1));
    ADD_FAILURE() << "no exception";
  } catch (Exception& e) {
    EXPECT_EQ("QEV0359E", e.GetKey());
    icu::UnicodeString name;
    e.GetParam(0).getString(name);
    EXPECT_TRUE(name == icu::UnicodeString("no-such-code-page"));
    EXPECT_EQ(U_FILE_ACCESS_ERROR, e.GetParam(1).getLong());
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "never.bin"));
  try {
    dm.ExtractData(dir / "missing/out.bin", nullptr, LKey(1));
    ADD_FAILURE() << "no exception";
  } catch (Exception& e) {
    EXPECT_EQ("QEV0355E", e.GetKey());
  }
}
