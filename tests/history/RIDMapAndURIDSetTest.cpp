// The RID map of alive tables and the set of parsed catalog transactions:
// their operations, packed forms and damaged packings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HistoryTestUtil.h"
#include "TraceFile.h"
#include "history/RIDMap.h"
#include "history/URIDSet.h"

using namespace historytest;
using icu::UnicodeString;

namespace {

// Starts from FullEntry, so a packed entry carries a filled column structure as well. The RID is
// set inside the entry because the packed form has no separate key: unpacking can file the entry
// only by this field.
HistoryEntry EntryOf(uint32_t rid, const char* name) {
  HistoryEntry e = FullEntry();
  e.RID = rid;
  e.Name = UnicodeString(name);
  return e;
}

// Lists the members in the set's own iteration order, so a comparison with the result checks the
// order as well as the membership.
std::vector<uint64_t> Contents(const URIDSet& s) {
  std::vector<uint64_t> v;
  for (const SQLU_LSN& u : s.GetSet()) v.push_back(LSNToNumber(u));
  return v;
}

}  // namespace

TEST(RIDMapTest, EntriesByRid) {
  RIDMap map;
  // With false as second argument a missing RID gives null and adds nothing, as the Exists call
  // after it confirms.
  EXPECT_EQ(map.GetPtr(7, false), nullptr);
  EXPECT_FALSE(map.Exists(7));
  HistoryEntry* e = map.GetPtr(7, true);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->tstamp, -1);  // reset values
  EXPECT_EQ(e->action, ha_Dummy);
  *e = EntryOf(7, "T7");
  map.GetPtr(3, true)->Name = UnicodeString("T3");
  // RID 3 was added after e was taken, so the equal address also shows that a later insertion does
  // not move an entry.
  EXPECT_EQ(map.GetPtr(7, true), e);  // an existing entry is handed out again
  EXPECT_EQ(map.GetPtr(7, false)->Name, UnicodeString("T7"));
  EXPECT_EQ(map.GetSize(), 2);
  map.Remove(7);
  // Removing a RID that the map does not hold is no error and leaves the others alone.
  map.Remove(99);
  EXPECT_FALSE(map.Exists(7));
  EXPECT_TRUE(map.Exists(3));
  map.Clear();
  EXPECT_EQ(map.GetSize(), 0);
}

TEST(RIDMapTest, PacksInRidOrderAndUnpacksByEachEntrysRid) {
  // The higher RID goes in first, so the order in the packing cannot come from the order of
  // insertion.
  RIDMap map;
  *map.GetPtr(0x200, true) = EntryOf(0x200, "HIGH");
  *map.GetPtr(0x100, true) = EntryOf(0x100, "LOW");
  Block packed;
  map.Pack(packed);
  const std::string low = BytesOf(RecordOf(EntryOf(0x100, "LOW")));
  const std::string high = BytesOf(RecordOf(EntryOf(0x200, "HIGH")));
  // The packing is a count item followed by the records back to back, with nothing between them.
  EXPECT_EQ(BytesOf(packed), BytesOf(Join({Int4(2)})) + low + high);

  // Unpacking replaces the old entries; a later entry of the same RID
  // replaces an earlier one.
  RIDMap back;
  *back.GetPtr(0x300, true) = EntryOf(0x300, "OLD");
  // The count is 3 but only two RIDs are distinct, hence the size of 2 below.
  Block b = BlockOf(BytesOf(Join({Int4(3)})) + low + high + BytesOf(RecordOf(EntryOf(0x100, "AGAIN"))));
  back.Unpack(b);
  EXPECT_EQ(b.GetSize(), 0u);
  EXPECT_EQ(back.GetSize(), 2);
  EXPECT_FALSE(back.Exists(0x300));
  EXPECT_EQ(back.GetPtr(0x100, false)->Name, UnicodeString("AGAIN"));
  ASSERT_EQ(back.GetPtr(0x200, false)->structure.size(), 4u);
  EXPECT_EQ(back.GetPtr(0x200, false)->Name, UnicodeString("HIGH"));
}

TEST(RIDMapTest, DamagedPackingsAreRefused) {
  RIDMap map;
  *map.GetPtr(1, true) = EntryOf(1, "T1");
  Block packed;
  map.Pack(packed);
  const std::string bytes = BytesOf(packed);
  ExpectEveryCutRefused(bytes, [](Block& b) { RIDMap().Unpack(b); });
  std::string many = bytes;
  // The first four bytes are the length word of the count item, so offset 4 is the count itself: 1
  // becomes 100000 while the block still holds a single record.
  memcpy(&many[4], Int4(100000).data(), 4);
  RIDMap m;
  Block b = BlockOf(many);
  EXPECT_EQ(KeyOf([&] { m.Unpack(b); }), "QEV0680E");
}

TEST(RIDMapTest, TraceDump) {
  RIDMap map;
  HistoryEntry* e = map.GetPtr(5, true);
  e->Creator = UnicodeString("S");
  e->Name = UnicodeString("T");
  qevtest::TraceFile trace;
  map.Dump(trace.reg());
  const std::string text = trace.Text();
  // rfind with position 0 matches only at the start, so just the head of the dump is fixed here.
  EXPECT_EQ(text.rfind("RIDMap with 1 alive tables structures\n    S.T [0/0]\n        action: ha_Dummy\n", 0), 0u)
      << text;
}

TEST(URIDSetTest, Operations) {
  URIDSet s;
  s.add(ToLSN(5));
  s.add(ToLSN(5));
  // This value has the top bit of its six bytes set; that it sorts after 6 below shows the
  // comparison is unsigned.
  s.add(ToLSN(0x800000000000));
  s.add(ToLSN(6));
  EXPECT_EQ(s.size(), 3);
  EXPECT_TRUE(s.exists(ToLSN(5)));
  EXPECT_FALSE(s.exists(ToLSN(7)));
  s.del(ToLSN(7));
  s.del(ToLSN(5));
  EXPECT_FALSE(s.exists(ToLSN(5)));
  EXPECT_EQ(Contents(s), (std::vector<uint64_t>{6, 0x800000000000}));
  s.clear();
  EXPECT_EQ(s.size(), 0);
}

TEST(URIDSetTest, PackedFormEndsWithAZeroItem) {
  URIDSet s;
  for (uint64_t u : {9, 5, 7, 6}) s.add(ToLSN(u));
  Block packed;
  s.pack(packed);
  EXPECT_EQ(ItemsOf(packed), (Items{LsnBytes(5), LsnBytes(6), LsnBytes(7), LsnBytes(9), LsnBytes(0)}));

  // Unpacking adds to what the set holds and stops at the end item.
  URIDSet back;
  back.add(ToLSN(3));
  Block b = BlockOf(BytesOf(packed) + BytesOf(Join({Int4(42)})));
  back.unpack(b);
  EXPECT_EQ(Contents(back), (std::vector<uint64_t>{3, 5, 6, 7, 9}));
  EXPECT_EQ(ItemsOf(b), (Items{Int4(42)}));  // what follows the set is left unread

  // A zero URID would end the set early: it is left out of the packing.
  URIDSet withZero;
  withZero.add(ZeroLSN);
  withZero.add(ToLSN(1));
  Block z;
  withZero.pack(z);
  EXPECT_EQ(ItemsOf(z), (Items{LsnBytes(1), LsnBytes(0)}));
  EXPECT_TRUE(withZero.exists(ZeroLSN));
}

TEST(URIDSetTest, DamagedPackingsAreRefused) {
  // Running out of items before the zero item gives one key, an item that is not six bytes long
  // gives another.
  struct Case {
    const char* what;
    Items items;
    const char* key;
  } cases[] = {
      {"no end item", {LsnBytes(5), LsnBytes(6)}, "QEV0188E"},
      {"empty block", {}, "QEV0188E"},
      {"item of 4 bytes", {LsnBytes(5), Int4(6), LsnBytes(0)}, "QEV0191E"},
      {"item of 12 bytes", {LsnBytes(5) + LsnBytes(6), LsnBytes(0)}, "QEV0191E"},
  };
  for (const Case& c : cases) {
    URIDSet s;
    Block b = Join(c.items);
    EXPECT_EQ(KeyOf([&] { s.unpack(b); }), c.key) << c.what;
  }
  // Each item takes 10 bytes, a length word of 4 and an LSN of 6. Cutting at 15 keeps the first
  // item, the second length word and one byte of its six, so that item claims more than is left.
  const std::string cut = BytesOf(Join({LsnBytes(5), LsnBytes(0)})).substr(0, 15);
  URIDSet s;
  Block b = BlockOf(cut);
  EXPECT_EQ(KeyOf([&] { s.unpack(b); }), "QEV0189E");
  EXPECT_TRUE(s.exists(ToLSN(5)));  // what was read before the damage stays
}
