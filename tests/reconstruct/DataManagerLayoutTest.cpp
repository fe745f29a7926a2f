// The long-data store's files byte for byte: a new store, the B-tree after
// eight keys, the entry and block files after 100 and 1,100 bytes, a smaller
// degree, and records, runs and nodes that cross into a second file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <random>

#include "StoreTestUtil.h"

using namespace storetest;
using qevtest::ReadFile;
using qevtest::TempDir;

namespace {

// Fills n bytes from position and seed. Because 31 is odd, the 256 bytes of one period all differ,
// so data shifted by less than 256 bytes cannot compare equal. Seed 1 starts with 8, 39, 70.
std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed * 7 + 1) & 0xFF);
  return s;
}

// Reads a whole value and cuts the string to the count delivered, so a short read shows as a
// length mismatch. It moves the store's current key, and selecting a key that is not stored yet
// adds an entry for it.
std::string ReadValue(LongStore& dm, const LongDataKey& key) {
  dm.SetCurrentKey(key);
  std::string s(dm.GetDataSize(), '\0');
  uint32_t count = 0;
  dm.GetData(s.data(), 0, static_cast<uint32_t>(s.size()), count);
  s.resize(count);
  return s;
}

template <class Key>
void CheckNewStore(const std::string& base, uint32_t nodeSize) {
  DataManager<Key> dm;
  dm.SetLocation(base);
  dm.Create();
  EXPECT_FALSE(dm.IsOpen());
  // The last three numbers count the index, entry and block files. Only the index file exists at
  // this point, since it holds the empty root.
  EXPECT_EQ(Config(4, 0x70000000, 0x70000000, 0x70000000, 1024, 1, 0, 0), ReadFile(base + ".cfg"));
  EXPECT_EQ(FileHeader(1) + NodeImage(nodeSize, 4, true, {}, {}, {}), ReadFile(base + ".inx.1"));
  EXPECT_FALSE(std::filesystem::exists(base + ".dfl.1"));
  EXPECT_FALSE(std::filesystem::exists(base + ".dsl.1"));
  dm.Open();
  // Both variables start at values the search has to change: a miss sets the flag and resets the
  // value to 0.
  uint64_t value = 99;
  bool notFound = false;
  dm.BTreeSearch(0, Key(), value, notFound);
  EXPECT_TRUE(notFound);
  EXPECT_EQ(0u, value);
  dm.Close();
}

}  // namespace

TEST(DataManagerLayout, NewStoreHasConfigurationAndAnEmptyRoot) {
  TempDir dir;
  CheckNewStore<LongDataKey>(dir / "lf", 232);
  CheckNewStore<BackupDataKey>(dir / "bk", 253);
}

TEST(DataManagerLayout, EighthKeySplitsTheRootAsInTheWorkedExample) {
  TempDir dir;
  LongStore dm;
  dm.SetLocation(dir / "lfdm");
  dm.Create();
  dm.Open();
  std::vector<std::string> raw;
  // Selecting a key is enough to store it. Each new key takes a 14-byte entry, so the positions
  // kept in the tree run 0, 14, 28 up to 98. A root of degree 4 holds 2 * 4 - 1 = 7 keys, and the
  // eighth splits it.
  for (uint64_t i = 0; i < 8; ++i) {
    dm.SetCurrentKey(LKey(i + 1));
    raw.push_back(RawLKey(i + 1));
  }
  dm.Close();
  // The split copies the fourth key up into the root and also keeps it as the last key of the left
  // leaf. The root stays the first node in the file, and its children are nodes 1 and 2.
  const std::string expected =
      FileHeader(1) + NodeImage(232, 4, false, {raw[3]}, {42}, {1, 2}) +
      NodeImage(232, 4, true, {raw[0], raw[1], raw[2], raw[3]}, {0, 14, 28, 42}, {}) +
      NodeImage(232, 4, true, {raw[4], raw[5], raw[6], raw[7]}, {56, 70, 84, 98}, {});
  const std::string index = ReadFile(dir / "lfdm.inx.1");
  // An 8-byte header and three nodes of 232 bytes.
  ASSERT_EQ(704u, index.size());
  EXPECT_EQ(expected, index);
  std::string entries = FileHeader(1);
  for (int i = 0; i < 8; ++i) entries += DataEntry(1, 0, 0, 0);
  EXPECT_EQ(entries, ReadFile(dir / "lfdm.dfl.1"));
}

TEST(DataManagerLayout, HundredBytesThenAThousandMore) {
  TempDir dir;
  const std::string base = dir / "lfdm";
  LongStore dm;
  dm.SetLocation(base);
  dm.Create();
  dm.Open();
  const std::string value = Pattern(1100, 1);
  dm.SetCurrentKey(LKey(7));
  dm.AppendData(value.data(), 100);
  // Positions leave out the file header: the data entry fills 0 to 13, so its allocation entry
  // lands at 14.
  EXPECT_EQ(FileHeader(1) + DataEntry(1, 0, 14, 100) + AllocEntry(0, 1, 0), ReadFile(base + ".dfl.1"));
  // The block reaches the file whole, with its 924 unused bytes as zeros.
  EXPECT_EQ(FileHeader(1) + value.substr(0, 100) + std::string(924, '\0'), ReadFile(base + ".dsl.1"));

  // The first 924 bytes fill the room left in block one. The other 76 need a second block at 1024,
  // which keeps 948 zeros. The first allocation entry now names its successor at 14 + 20 = 34, and
  // 0 marks the end of the chain.
  dm.AppendData(value.data() + 100, 1000);
  EXPECT_EQ(FileHeader(1) + DataEntry(1, 0, 14, 1100) + AllocEntry(34, 1, 0) + AllocEntry(0, 1, 1024),
            ReadFile(base + ".dfl.1"));
  EXPECT_EQ(FileHeader(1) + value + std::string(948, '\0'), ReadFile(base + ".dsl.1"));
  EXPECT_EQ(value, ReadValue(dm, LKey(7)));
}

TEST(DataManagerLayout, AWholeBlockLeavesNoTail) {
  TempDir dir;
  const std::string base = dir / "lfdm";
  LongStore dm;
  dm.SetLocation(base);
  dm.Create();
  dm.Open();
  const std::string value = Pattern(1025, 2);
  dm.SetCurrentKey(LKey(1));
  dm.AppendData(value.data(), 1024);
  // One data entry and one allocation entry, 14 + 20 bytes: filling a block exactly does not
  // reserve the next one.
  EXPECT_EQ(8u + 34u, ReadFile(base + ".dfl.1").size());
  dm.AppendData(value.data() + 1024, 1);
  EXPECT_EQ(FileHeader(1) + DataEntry(1, 0, 14, 1025) + AllocEntry(34, 1, 0) + AllocEntry(0, 1, 1024),
            ReadFile(base + ".dfl.1"));
  // One append larger than a block takes one run of enough whole blocks.
  dm.SetCurrentKey(LKey(2));
  dm.AppendData(value.data(), 1025);
  // Key 1 used 14 + 20 + 20 = 54 bytes, so key 2's entry is at 54 and its allocation entry at 68.
  // The run starts at 2048, behind key 1's two blocks.
  EXPECT_EQ(DataEntry(1, 0, 68, 1025) + AllocEntry(0, 2, 2048), ReadFile(base + ".dfl.1").substr(8 + 54, 34));
  EXPECT_EQ(value, ReadValue(dm, LKey(2)));
}

TEST(DataManagerLayout, DegreeThreeGivesSmallerNodes) {
  TempDir dir;
  const std::string base = dir / "lfdm";
  LongStore dm;
  dm.SetLocation(base);
  // The configuration has to be set before Create, which writes it to the .cfg file and sizes the
  // root by it.
  dm.SetCfg(SmallCfg(3, 0x70000000, 0x70000000, 0x70000000, 1024));
  dm.Create();
  EXPECT_EQ(Config(3, 0x70000000, 0x70000000, 0x70000000, 1024, 1, 0, 0), ReadFile(base + ".cfg"));
  dm.Open();
  EXPECT_EQ(170u, dm.GetNodeSize());
  std::vector<std::string> raw;
  for (uint64_t i = 0; i < 5; ++i) {
    dm.SetCurrentKey(LKey(i + 1));
    raw.push_back(RawLKey(i + 1));
  }
  EXPECT_EQ(FileHeader(1) + NodeImage(170, 3, true, raw, {0, 14, 28, 42, 56}, {}), ReadFile(base + ".inx.1"));
  // Five keys fill a node of degree 3, so the sixth splits the root after the third key.
  dm.SetCurrentKey(LKey(6));
  raw.push_back(RawLKey(6));
  dm.Close();
  EXPECT_EQ(FileHeader(1) + NodeImage(170, 3, false, {raw[2]}, {28}, {1, 2}) +
                NodeImage(170, 3, true, {raw[0], raw[1], raw[2]}, {0, 14, 28}, {}) +
                NodeImage(170, 3, true, {raw[3], raw[4], raw[5]}, {42, 56, 70}, {}),
            ReadFile(base + ".inx.1"));
}

TEST(DataManagerLayout, DataEntryCrossesIntoTheNextEntryFile) {
  TempDir dir;
  const std::string base = dir / "lfdm";
  {
    LongStore dm;
    dm.SetLocation(base);
    // 34 bytes of content per entry file: two data entries and 6 bytes.
    dm.SetCfg(SmallCfg(4, 0x70000000, 42, 0x70000000, 1024));
    dm.Create();
    dm.Open();
    // The loop leaves key 3 selected, and the append below goes to it. Its entry starts at
    // position 28, so 6 of its 14 bytes fit in file 1 and 8 continue in file 2.
    for (uint64_t k = 1; k <= 3; ++k) dm.SetCurrentKey(LKey(k));
    const std::string third = DataEntry(1, 0, 0, 0);
    EXPECT_EQ(FileHeader(1) + DataEntry(1, 0, 0, 0) + DataEntry(1, 0, 0, 0) + third.substr(0, 6),
              ReadFile(base + ".dfl.1"));
    EXPECT_EQ(FileHeader(2) + third.substr(6), ReadFile(base + ".dfl.2"));
    const std::string value = Pattern(30, 3);
    dm.AppendData(value.data(), 30);
    dm.Close();
    // The third key's entry now names its allocation entry at position 42,
    // the first free byte of the second file.
    EXPECT_EQ(DataEntry(1, 0, 42, 30).substr(0, 6), ReadFile(base + ".dfl.1").substr(36));
    EXPECT_EQ(FileHeader(2) + DataEntry(1, 0, 42, 30).substr(6) + AllocEntry(0, 1, 0), ReadFile(base + ".dfl.2"));
  }
  // This object gets no SetCfg, so it must learn the small entry file size from the saved
  // configuration to find the split entry.
  LongStore dm;
  dm.SetLocation(base);
  dm.Open();
  EXPECT_EQ(Pattern(30, 3), ReadValue(dm, LKey(3)));
  EXPECT_EQ("", ReadValue(dm, LKey(2)));
}

TEST(DataManagerLayout, RunsCrossIntoTheNextBlockFile) {
  TempDir dir;
  const std::string base = dir / "lfdm";
  const std::string value = Pattern(2500, 4);
  {
    LongStore dm;
    dm.SetLocation(base);
    dm.SetCfg(SmallCfg(4, 0x70000000, 0x70000000, 1508, 1024));
    dm.Create();
    dm.Open();
    dm.SetCurrentKey(LKey(1));
    dm.AppendData(value.data(), 1024);
    dm.AppendData(value.data() + 1024, 1024);
    // The second run starts at position 1024: 476 bytes in file 1, the
    // other 548 after the header of file 2.
    EXPECT_EQ(FileHeader(1) + value.substr(0, 1500), ReadFile(base + ".dsl.1"));
    EXPECT_EQ(FileHeader(2) + value.substr(1500, 548), ReadFile(base + ".dsl.2"));
    // A run of three blocks passes a whole file.
    dm.AppendData(value.data() + 2048, 452);
    dm.SetCurrentKey(LKey(2));
    dm.AppendData(value.data(), 2500);
    dm.Close();
    // Each key takes three blocks, 6144 bytes in all, and at 1500 bytes of content per file that
    // needs five block files.
    EXPECT_EQ(Config(4, 0x70000000, 0x70000000, 1508, 1024, 1, 1, 5), ReadFile(base + ".cfg"));
  }
  LongStore dm;
  dm.SetLocation(base);
  dm.Open();
  EXPECT_EQ(value, ReadValue(dm, LKey(1)));
  EXPECT_EQ(value, ReadValue(dm, LKey(2)));
}

TEST(DataManagerLayout, NodesSpreadOverSeveralIndexFiles) {
  TempDir dir;
  const std::string base = dir / "lfdm";
  std::vector<uint64_t> order(60);
  std::iota(order.begin(), order.end(), 1);
  // The shuffled order may differ between standard libraries, so the checks below hold for any
  // order.
  std::shuffle(order.begin(), order.end(), std::mt19937(11));
  {
    LongStore dm;
    dm.SetLocation(base);
    // Two nodes of 108 bytes per index file.
    dm.SetCfg(SmallCfg(2, 8 + 2 * 108, 0x70000000, 0x70000000, 1024));
    dm.Create();
    dm.Open();
    for (uint64_t k : order) {
      dm.SetCurrentKey(LKey(k));
      const std::string v = Pattern(k, static_cast<unsigned>(k));
      dm.AppendData(v.data(), static_cast<uint32_t>(v.size()));
    }
    dm.Close();
  }
  LongStore dm;
  dm.SetLocation(base);
  dm.Open();
  // Leaves of at most 3 keys mean at least 20 leaves for 60 keys, which at two nodes per file is
  // well over five files.
  EXPECT_GT(dm.GetCfg().nIndexFiles, 5u);
  for (uint32_t n = 1; n <= dm.GetCfg().nIndexFiles; ++n) {
    const std::string file = ReadFile(dm.GetIndexFileName(n));
    // The last file may hold just one node, hence an upper bound.
    EXPECT_LE(file.size(), 8u + 2 * 108) << n;
    EXPECT_EQ(FileHeader(n), file.substr(0, 8));
  }
  for (uint64_t k = 1; k <= 60; ++k) {
    bool present = false;
    EXPECT_TRUE(dm.KeyPresent(LKey(k), present)) << k;
    EXPECT_EQ(Pattern(k, static_cast<unsigned>(k)), ReadValue(dm, LKey(k))) << k;
  }
  // Key 61 is probed with KeyPresent because selecting it would add it.
  bool present = true;
  EXPECT_FALSE(dm.KeyPresent(LKey(61), present));
}
