// Typed records, the memory storage, and reference storages as views of a
// file or memory storage.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ExceptionKey.h"
#include "TestUtil.h"
#include "foundation/Block.h"
#include "foundation/Exception.h"
#include "foundation/FileStorage.h"
#include "foundation/MemoryStorage.h"
#include "foundation/ReferenceStorage.h"

namespace {

using qevtest::KeyOf;

// Copies the bytes as they lie in memory, so the result is little-endian where the machine is:
// Le32(4) then gives 04 00 00 00.
std::string Le32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// The empty literal stands in for a null pointer, so an empty block gives an empty string.
std::string Text(const Block& b) { return std::string(b.GetPtr() ? b.GetPtr() : "", b.GetSize()); }

Block Rec(const std::string& s) { return Block(static_cast<unsigned int>(s.size()), s.data()); }

std::string RawRecord(Storage& s, int i) {
  Block b;
  s.ReadBlock(i, &b, nullptr);
  return Text(b);
}

// The typed records behave alike on both kinds of storage.
class TypedRecords : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      auto f = std::make_unique<FileStorage>();
      f->Open((m_dir / "typed").c_str(), somCreate);
      m_store = std::move(f);
    } else {
      auto m = std::make_unique<MemoryStorage>();
      m->Open("typed", somTemporary);
      m_store = std::move(m);
    }
  }
  // Declared before m_store, so the store is destroyed first, while its directory object still
  // exists.
  qevtest::TempDir m_dir;
  std::unique_ptr<Storage> m_store;
};

TEST_P(TypedRecords, VectorsAreStoredAsACountAndOneItemEach) {
  Storage& s = *m_store;
  s.Add(std::vector<std::string>{}, 1);
  s.Add(std::vector<icu::UnicodeString>{icu::UnicodeString(u"a"), icu::UnicodeString(u"\u00e9")}, 2);
  s.Add(std::vector<int>{-1, 7}, 3);
  s.Add(std::vector<char>{'x', 'y'}, 4);
  s.Add(std::vector<std::string>{"one", ""}, 5);

  // The count is an item itself, a length of 4 and then the value. The second record holds 2 as
  // the count, then "a" with length 1 and the accented e with length 2, since that letter takes
  // two bytes in UTF-8.
  EXPECT_EQ(RawRecord(s, 0), Le32(4) + Le32(0));
  EXPECT_EQ(RawRecord(s, 1), Le32(4) + Le32(2) + Le32(1) + "a" + Le32(2) + "\xC3\xA9");

  std::vector<std::string> strings{"stale", "stale"};
  long t = 0;
  s.Read(0, strings, &t);
  EXPECT_TRUE(strings.empty());
  EXPECT_EQ(t, 1);
  s.Read(4, strings, nullptr);
  EXPECT_EQ(strings, (std::vector<std::string>{"one", ""}));
  std::vector<icu::UnicodeString> unicode;
  s.Read(1, unicode, nullptr);
  ASSERT_EQ(unicode.size(), 2u);
  EXPECT_EQ(unicode[1], icu::UnicodeString(u"\u00e9"));
  std::vector<int> ints{9};
  s.Read(2, ints, nullptr);
  EXPECT_EQ(ints, (std::vector<int>{-1, 7}));
  std::vector<char> chars;
  s.Read(3, chars, nullptr);
  EXPECT_EQ(chars, (std::vector<char>{'x', 'y'}));

  // A record read as the wrong type fails in the block layer.
  EXPECT_EQ(KeyOf([&] { s.Read(1, ints, nullptr); }), "QEV0191E");
  EXPECT_EQ(KeyOf([&] { s.Read(2, chars, nullptr); }), "QEV0191E");
  EXPECT_EQ(KeyOf([&] { s.Read(5, strings, nullptr); }), "QEV0299E");

  // Texts given where they lie make the record a vector of them makes.
  const std::string_view views[3] = {"one", "", std::string_view("z\0z", 3)};
  s.Add(views, 3, 6);
  s.Add(views, 0, 7);
  s.Add(std::vector<std::string>{"one", "", std::string("z\0z", 3)}, 6);
  // Records 5 and 7 must match byte for byte, and a count of 0 must give the same bytes as the
  // empty vector in record 0.
  EXPECT_EQ(RawRecord(s, 5), RawRecord(s, 7));
  EXPECT_EQ(RawRecord(s, 6), RawRecord(s, 0));
  EXPECT_EQ(s.GetTime(5), 6);
  s.Read(5, strings, nullptr);
  EXPECT_EQ(strings, (std::vector<std::string>{"one", "", std::string("z\0z", 3)}));

  // A file store opened read-only gives the texts from where they lie into
  // the strings the vector holds; bytes that are no list fail as above.
  if (!GetParam()) return;
  // Record 8 is too short to hold a length. Record 9 promises two items, but the second claims 9
  // bytes and only one follows.
  s.AddBlock(Rec("ab"), 8);
  s.AddBlock(Rec(Le32(4) + Le32(2) + Le32(1) + "a" + Le32(9) + "b"), 9);
  // The reader opens the same file while s is still open, so the records must be written out
  // first.
  s.Flush();
  FileStorage reader;
  reader.Open((m_dir / "typed").c_str(), somReadOnly);
  std::vector<std::string> read{"stale", "stale", "stale"};
  reader.Read(5, read, &t);
  EXPECT_EQ(read, (std::vector<std::string>{"one", "", std::string("z\0z", 3)}));
  EXPECT_EQ(t, 6);
  reader.Read(4, read, nullptr);
  EXPECT_EQ(read, (std::vector<std::string>{"one", ""}));
  reader.Read(0, read, nullptr);
  EXPECT_TRUE(read.empty());
  EXPECT_EQ(KeyOf([&] { reader.Read(8, read, nullptr); }), "QEV0188E");
  EXPECT_EQ(KeyOf([&] { reader.Read(9, read, nullptr); }), "QEV0189E");
}

TEST_P(TypedRecords, TimeLookupsSearchAscendingTimes) {
  Storage& s = *m_store;
  EXPECT_EQ(s.FindFirstIndex(5, false), -1);
  for (long t : {10, 20, 20, 30}) s.AddBlock(Rec("r"), t);
  // Times 10, 20, 20, 30 lie at indexes 0 to 3. An exact search for 20 finds the first or last of
  // the equal pair, 1 or 2. Without exactness, 25 gives the first later record, 3, or the last
  // earlier one, 2; -1 means no match.
  EXPECT_EQ(s.FindFirstIndex(20, true), 1);
  EXPECT_EQ(s.FindLastIndex(20, true), 2);
  EXPECT_EQ(s.FindFirstIndex(25, false), 3);
  EXPECT_EQ(s.FindLastIndex(25, false), 2);
  EXPECT_EQ(s.FindFirstIndex(25, true), -1);
  EXPECT_EQ(s.FindFirstIndex(31, false), -1);
  EXPECT_EQ(s.FindLastIndex(9, false), -1);
}

INSTANTIATE_TEST_SUITE_P(Storage, TypedRecords, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

TEST(Storage, IdsCarryTheSerialNumberAndCodePagesDefaultToUtf8) {
  MemoryStorage a;
  FileStorage b;
  EXPECT_EQ(b.GetSerial(), a.GetSerial() + 1);
  EXPECT_NE(a.GetId().find(":unset"), std::string::npos);
  char prefix[16];
  snprintf(prefix, sizeof prefix, "Stg[%03d:", b.GetSerial());
  EXPECT_EQ(b.GetId().rfind(prefix, 0), 0u);
  EXPECT_EQ(a.GetCodePage(), "UTF-8");
  a.SetCodePage("");
  EXPECT_EQ(a.GetCodePage(), "UTF-8");
  EXPECT_EQ(KeyOf([&] { MemoryStorage copy(a); }), "QEV0297E");
  EXPECT_EQ(KeyOf([&] { a = MemoryStorage(); }), "QEV0298E");
}

TEST(MemoryStorage, LivesForOneOpeningInTheTemporaryModeOnly) {
  MemoryStorage m;
  EXPECT_EQ(KeyOf([&] { m.GetNumRecords(); }), "QEV0301E");
  EXPECT_EQ(KeyOf([&] { m.Open("x", somCreate); }), "only temporaty storages may be opened as MemoryStorage");
  m.Open(nullptr, somTemporary);
  EXPECT_EQ(m.GetId(), "mem:UNNAMED");
  // Push(1) puts a length and a value in the block and ShiftInt() consumes those 8 bytes, so the
  // stored record holds what is left: the length 4 and "kept".
  Block partly;
  partly.Push(1);
  partly.Push(std::string("kept"));
  partly.ShiftInt();
  m.AddBlock(partly, 0);
  EXPECT_EQ(RawRecord(m, 0), Le32(4) + "kept");
  for (int i = 1; i < 5; ++i) m.AddBlock(Rec(std::to_string(i)), i);
  // Five records exist, so 6 is refused; cutting to 2 keeps indexes 0 and 1, and index 2 fails
  // from then on.
  EXPECT_EQ(KeyOf([&] { m.Truncate(6); }), "QEV0286E");
  m.Truncate(2);
  EXPECT_EQ(m.GetNumRecords(), 2);
  EXPECT_EQ(RawRecord(m, 1), "1");
  m.SetTime(1, 77);
  EXPECT_EQ(m.GetTime(1), 77);
  EXPECT_EQ(KeyOf([&] { m.ReadBlock(0, nullptr, nullptr); }), "QEV0141E");
  EXPECT_EQ(KeyOf([&] { m.GetTime(2); }), "QEV0299E");

  m.Open("again", somTemporary);  // a second opening keeps the records
  EXPECT_EQ(m.GetId(), "mem:again");
  EXPECT_EQ(m.GetNumRecords(), 2);
  // Closing drops the records, while the second opening above, without a close, kept them.
  m.Close();
  EXPECT_FALSE(m.IsOpened());
  m.Open("fresh", somTemporary);
  EXPECT_EQ(m.GetNumRecords(), 0);
}

// The records lie in one arena: they read back whole however often it grew,
// views show the same bytes as copies, a record added again from its own
// view survives the arena moving, and an emptied store keeps a small arena
// for what follows but gives a large one back.
TEST(MemoryStorage, RecordsShareOneArenaThatAnEmptiedStoreReuses) {
  MemoryStorage m;
  m.Open("arena", somTemporary);
  std::vector<std::string> added;
  for (int i = 0; i < 300; ++i) {
    added.push_back(std::string(static_cast<size_t>(i % 37), static_cast<char>('a' + i % 26)) + std::to_string(i));
    m.AddBytes(added.back().data(), static_cast<unsigned int>(added.back().size()), i);
  }
  // Empty record at index 300 with time 300, so the loop below can check it like the others,
  // including that its view is not null.
  m.AddBlock(Block(0u, nullptr), 300);
  added.emplace_back();
  for (int i = 0; i < m.GetNumRecords(); ++i) {
    unsigned int size = 0;
    long time = -1;
    const char* view = m.ViewBlock(i, &size, &time);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::string(view, size), added[static_cast<size_t>(i)]);
    EXPECT_EQ(time, i);
    EXPECT_EQ(RawRecord(m, i), added[static_cast<size_t>(i)]);
  }
  // Added again from its view while the arena must grow.
  const size_t first = m.GetArenaCapacity();
  // Record 299 is "nnn299", 6 bytes. Its view is fetched anew on each pass, as growth can move the
  // arena. The loop stops right after the addition that changed the capacity, so the last record
  // is the one copied during growth; the limit of 10000 ends it if the capacity stays the same.
  for (int n = 0; n < 10000 && m.GetArenaCapacity() == first; ++n) {
    unsigned int size = 0;
    const char* view = m.ViewBlock(299, &size, nullptr);
    m.AddBytes(view, size, 0);
  }
  ASSERT_NE(m.GetArenaCapacity(), first);
  EXPECT_EQ(RawRecord(m, m.GetNumRecords() - 1), added[299]);
  EXPECT_EQ(KeyOf([&] { m.ViewBlock(m.GetNumRecords(), nullptr, nullptr); }), "QEV0299E");

  const size_t small = m.GetArenaCapacity();
  m.Clear();
  EXPECT_EQ(m.GetArenaCapacity(), small);
  m.AddBytes("x", 1, 5);
  EXPECT_EQ(RawRecord(m, 0), "x");
  const std::string big(3 << 20, 'b');
  m.AddBytes(big.data(), static_cast<unsigned int>(big.size()), 6);
  // Truncating leaves the capacity above the 3 MiB of big; it is Clear() that gives the large
  // arena back, down to 0.
  m.Truncate(1);
  EXPECT_GT(m.GetArenaCapacity(), big.size());
  m.Clear();
  EXPECT_EQ(m.GetArenaCapacity(), 0u);
  m.Close();
  EXPECT_EQ(KeyOf([&] { m.AddBytes("y", 1, 0); }), "QEV0301E");
}

TEST(ReferenceStorage, ReadsTheChosenRecordsOfAFileStorage) {
  qevtest::TempDir dir;
  FileStorage target;
  target.Open((dir / "target").c_str(), somCreate);
  for (int i = 0; i < 5; ++i) target.AddBlock(Rec("rec" + std::to_string(i)), 100 + i);
  ReferenceStorage view(&target);
  // References are not checked against the target when added: a duplicate counts again, and 99 is
  // accepted although the target has records 0 to 4.
  for (unsigned int r : {4u, 2u, 4u, 99u}) view.AddReference(r);
  EXPECT_EQ(view.GetNumRecords(), 4u);
  Block b;
  long t;
  view.ReadBlock(0, &b, &t);
  EXPECT_EQ(Text(b), "rec4");
  EXPECT_EQ(t, 104);
  view.ReadBlock(1, &b, nullptr);
  EXPECT_EQ(Text(b), "rec2");
  EXPECT_EQ(view.GetTime(2), 104);
  // Position 3 exists in the view, but record 99 fails in the target; position 4 is past the
  // view's own four references and fails with a different key.
  EXPECT_EQ(KeyOf([&] { view.ReadBlock(3, &b, nullptr); }), "QEV0299E");
  EXPECT_EQ(KeyOf([&] { view.ReadBlock(4, &b, nullptr); }), "QEV0316E");

  MemoryStorage mem;
  mem.Open("m", somTemporary);
  mem.AddBlock(Rec("only"), 9);
  // Attaching to another storage drops the references collected so far.
  view.Attach(&mem);
  EXPECT_EQ(view.GetNumRecords(), 0u);
  view.AddReference(0);
  EXPECT_EQ(view.GetTime(0), 9);
  view.Close();
  EXPECT_EQ(KeyOf([&] { view.GetTime(0); }), "QEV0317E");
}

}  // namespace
