// The History store's indexes: searches by time and identity with their
// tie-breaks, insertion order, the per-table map, packed forms and damaged
// packings.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "HistoryTestUtil.h"
#include "TestUtil.h"
#include "TraceFile.h"
#include "history/TFIxes.h"
#include "history/TFTMap.h"
#include "history/TIx.h"

using namespace historytest;

namespace {

// An element that names no action is an ALTER TABLE, one of the actions that also answer for times
// before them. Lists built from bare {time, ix} pairs therefore give their first entry, not -1,
// for an earlier key.
struct Elem {
  long t;
  int ix;
  HistoryAction action = ha_AlterTable;
};

// A table's list with identities ascending in the order given.
TFIxes Group(std::initializer_list<Elem> elems) {
  TFIxes g(TIDFID(3, 17));
  // Identities count up from 0x100 whatever the times are, so the element at position n of the
  // list has identity 0x100 + n, and Uid(0x104) is the fifth one.
  uint64_t urid = 0x100;
  for (const Elem& e : elems) g.Add(e.t, Uid(urid++), e.ix, e.action);
  return g;
}

// The entry in force at a key, found by walking the whole list: the first
// element with the key, else the last one below it, else the first one
// after it when that holds the structure before it.
template <class Key, class KeyOf>
int ReferenceIndex(const std::vector<TIx>& list, const Key& key, KeyOf keyOf) {
  // The walk relies on the list ascending by the same key that keyOf reads, because it stops at
  // the first element above the key.
  int below = -1;
  for (const TIx& x : list) {
    // Returning at once makes the first of several equal keys the answer: with times 10, 20, 20
    // the key 20 gives the second element.
    if (keyOf(x) == key) return x.ix;
    if (keyOf(x) < key) {
      // Overwritten by each smaller element, so among equal keys below the wanted one the last
      // wins: with times 10, 20, 20 the key 21 gives the third element.
      below = x.ix;
      continue;
    }
    if (below != -1) return below;
    // Reached only when the very first element is already above the key. These three actions carry
    // the structure from before the event, so they can answer for earlier times; a CREATE or any
    // other action cannot.
    const bool holdsBefore = x.action == ha_AlterTable || x.action == ha_DropConstraint || x.action == ha_DropTable;
    return holdsBefore ? x.ix : -1;
  }
  // Every element was below the key, so the last one is in force; for an empty list this is still
  // -1.
  return below;
}

}  // namespace

// Lookup by time on lists small enough to check by eye. The result is the record number ix, not
// the position in the list, which is why the list with ties numbers its records from 4.
TEST(HistoryIndexTest, GetIndexByTime) {
  const TFIxes created = Group({{10, 0, ha_CreateTable}, {20, 1}, {30, 2}});
  const TFIxes ties = Group({{10, 4, ha_CreateTable}, {20, 5}, {20, 6}});
  const TFIxes eight = Group({{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}, {8, 7}});
  const TFIxes life = Group({{100, 0, ha_CreateTable}, {200, 1, ha_DropTable}});
  const TFIxes empty;
  struct Case {
    const char* what;
    const TFIxes& list;
    long t;
    int ix;
  } cases[] = {
      {"exact time", created, 20, 1},
      {"between", created, 25, 1},
      {"after the last", created, 35, 2},
      {"exact first", created, 10, 0},
      {"before a CREATE", created, 5, -1},
      {"first of equal times", ties, 20, 5},
      {"after equal times", ties, 21, 6},
      {"forward scan from one before", eight, 5, 4},
      {"life: before creation", life, 99, -1},
      {"life: at creation", life, 100, 0},
      {"life: alive", life, 150, 0},
      {"life: at the drop", life, 200, 1},
      {"life: after the drop", life, 201, 1},
      {"empty list", empty, 10, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.list.GetIndex(c.t), c.ix) << c.what;

  // Before the first element: only an entry that also holds the structure
  // before it answers.
  const struct {
    HistoryAction first;
    int ix;
  } firsts[] = {{ha_AlterTable, 0},  {ha_DropConstraint, 0}, {ha_DropTable, 0},
                {ha_CreateTable, -1}, {ha_AddConstraint, -1}, {ha_ReorgTable, -1}};
  for (const auto& f : firsts)
    EXPECT_EQ(Group({{10, 0, f.first}, {20, 1}}).GetIndex(5L), f.ix) << ToString(f.first);
}

TEST(HistoryIndexTest, BisectionPositions) {
  const TFIxes eight = Group({{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}, {8, 7}});
  const TFIxes empty;
  struct Case {
    long t;
    // ge is the first position whose time is not below t, and one past the end when there is none:
    // 8 for t = 9. le is only a place from which to scan forward, not the nearest one: for t = 5
    // it is 2 (time 3), though time 5 is at 4. For t = 0 it is 0, although that element is later
    // than t.
    int ge, le;
  } cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {5, 4, 2}, {8, 7, 6}, {9, 8, 7}};
  for (const Case& c : cases) {
    EXPECT_EQ(eight.Get_GE_Pos(c.t), c.ge) << c.t;
    EXPECT_EQ(eight.Get_LE_Pos(c.t), c.le) << c.t;
  }
  // Position 0 of an empty list is no element, so a caller has to check the size before using it.
  EXPECT_EQ(empty.Get_GE_Pos(5L), 0);
  EXPECT_EQ(empty.Get_LE_Pos(5L), 0);
  EXPECT_EQ(empty.Get_GE_Pos(Uid(5)), 0);
  EXPECT_EQ(empty.Get_LE_Pos(Uid(5)), 0);
  EXPECT_EQ(empty.GetIndex(Uid(5)), -1);
  // The identity forms: identities 0x100.. in list order.
  EXPECT_EQ(eight.Get_GE_Pos(Uid(0x104)), 4);
  // The previous LSN decides between equal URIDs: 0x104 with 1 sorts after the stored 0x104 with
  // 0, so the search moves on to 5, while the entry in force stays the one at 4.
  EXPECT_EQ(eight.Get_GE_Pos(Uid(0x104, 1)), 5);
  EXPECT_EQ(eight.GetIndex(Uid(0x104)), 4);
  EXPECT_EQ(eight.GetIndex(Uid(0x104, 1)), 4);
  EXPECT_EQ(eight.GetIndex(Uid(0x0FF)), 0);  // before the first, an ALTER TABLE
}

TEST(HistoryIndexTest, AddKeepsIdentityOrderAndPutsEqualsAfter) {
  TFIxes g;
  g.Add(30, Uid(30), 0, ha_CreateTable);
  g.Add(10, Uid(10), 1, ha_AlterTable);
  g.Add(20, Uid(20), 2, ha_AlterTable);
  g.Add(21, Uid(20), 3, ha_AddConstraint);  // same identity: after the first
  // The time 5 is the lowest of all, yet the entry lands fourth, since only the identity (URID 20,
  // then previous LSN 1) decides the place.
  g.Add(5, Uid(20, 1), 4, ha_DropTable);
  std::vector<int> order;
  for (const TIx& x : g.GetList()) {
    order.push_back(x.ix);
    // Add takes no table-space id, so elements of a table's list carry -1 there.
    EXPECT_EQ(x.tsid, -1);
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 0}));
  EXPECT_EQ(g.GetIndex(Uid(20)), 2);  // the first of the equal identities
  EXPECT_EQ(g.GetSize(), 5);
  g.Clear();
  EXPECT_EQ(g.GetSize(), 0);
}

TEST(HistoryIndexTest, TableMapGroupsInIdentityOrder) {
  TFTMap map;
  const TIDFID ids[] = {{5, 1}, {2, 9}, {2, 7}, {-1, 5}, {3, 0}, {2, 9}};
  int ix = 0;
  for (const TIDFID& id : ids) {
    map.Add(id.TID, id.FID, 100 + ix, Uid(0x100 + ix), ix, ha_CreateTable);
    ++ix;
  }
  std::vector<std::string> order;
  for (const TFIxes& g : map.GetRootList()) order.push_back(ToString(g.GetTIDFID()));
  EXPECT_EQ(order, (std::vector<std::string>{"[-1/5]", "[2/7]", "[2/9]", "[3/0]", "[5/1]"}));
  // Counts entries, not groups: the table 2/9 was added twice, giving six entries in five groups.
  EXPECT_EQ(map.GetSize(), 6);
  struct Case {
    TIDFID id;
    // For an identity that is absent this is the place where it would be inserted: 2/8 gives 2,
    // the slot of 2/9, and 9/9 gives 5, past the last group. The position alone does not prove a
    // match.
    int pos;
  } cases[] = {{{-1, 5}, 0}, {{2, 9}, 2}, {{5, 1}, 4}, {{-5, 0}, 0}, {{2, 8}, 2}, {{4, 0}, 4}, {{9, 9}, 5}};
  for (const Case& c : cases) EXPECT_EQ(map.FindPos(c.id), c.pos) << ToString(c.id);

  ASSERT_NE(map.GetList(2, 9), nullptr);
  EXPECT_EQ(map.GetList(2, 9)->size(), 2u);
  EXPECT_EQ(map.GetListEnvelope(2, 9)->GetTIDFID(), TIDFID(2, 9));
  EXPECT_EQ(map.GetList(2, 8), nullptr);
  EXPECT_EQ(map.GetListEnvelope(9, 9), nullptr);
  EXPECT_EQ(map.GetIndex(2, 9, 101L), 1);
  EXPECT_EQ(map.GetIndex(2, 9, 200L), 5);
  EXPECT_EQ(map.GetIndex(2, 9, Uid(0x105)), 5);
  // FindPos leads from 2/8 to the group of 2/9; the lookup must answer -1 instead of an entry of
  // that neighbour.
  EXPECT_EQ(map.GetIndex(2, 8, 200L), -1);
  EXPECT_EQ(map.GetIndex(2, 8, Uid(0x105)), -1);
  map.Clear();
  EXPECT_EQ(map.GetSize(), 0);
}

TEST(HistoryIndexTest, LookupsAcrossManyEntriesMatchAFullWalk) {
  // 1,000 tables with 1 to 20 entries each; times and identities rise
  // together and are often equal. Every lookup is checked against a walk
  // of the table's list.
  std::mt19937 gen(20);
  // A step may be 0, which produces the equal times and identities that exercise the tie-breaks.
  std::uniform_int_distribution<int> count(1, 20), step(0, 3), action(1, 6), table(0, 999), when(0, 40000);
  TFTMap map;
  int ix = 0;
  for (int t = 0; t < 1000; ++t) {
    long time = when(gen);
    uint64_t urid = 0x1000, prev = 0;
    const int n = count(gen);
    for (int i = 0; i < n; ++i) {
      // Time, URID and previous LSN never fall within a table, so the list, kept in identity
      // order, is ascending by time as well. Both lookups and the reference walk depend on that.
      time += step(gen);
      urid += step(gen);
      prev += step(gen);
      // Up to 37 tables share a TID, but t is also the FID, so each of the 1,000 tables still
      // forms its own group.
      map.Add(t / 37, t, time, Uid(urid, prev), ix++, static_cast<HistoryAction>(action(gen)));
    }
  }
  ASSERT_EQ(map.GetRootList().size(), 1000u);
  ASSERT_EQ(map.GetSize(), ix);
  for (int q = 0; q < 20000; ++q) {
    const int t = table(gen);
    const std::vector<TIx>& list = *map.GetList(t / 37, t);
    // The five extra values let the time run from two before the first entry to two after the
    // last: for entries from 100 to 110 the span is 15 and the times go from 98 to 112.
    const long span = list.back().tstamp - list.front().tstamp + 5;
    const long time = list.front().tstamp - 2 + static_cast<long>(gen() % span);
    ASSERT_EQ(map.GetIndex(t / 37, t, time), ReferenceIndex(list, time, [](const TIx& x) { return x.tstamp; }))
        << "table " << t << " time " << time;
    // Stored URIDs reach at most 0x1000 + 20 * 3, that is 60 above the base, so offsets up to 69
    // also ask for identities beyond the last entry.
    const SUniqueID u = Uid(0x1000 + gen() % 70, gen() % 70);
    ASSERT_EQ(map.GetIndex(t / 37, t, u), ReferenceIndex(list, u, [](const TIx& x) { return x.uid; }))
        << "table " << t << " identity " << ToString(u);
  }
}

TEST(HistoryIndexTest, PackedForms) {
  Block one;
  one << TIx(1100000000, Uid(0xA1F0, 0xA1C2), 7, ha_DropTablespace, 4);
  // The packed order differs from the constructor's: time, record number, table-space id, URID,
  // previous LSN, action.
  EXPECT_EQ(ItemsOf(one), (Items{Int4(1100000000), Int4(7), Int4(4), LsnBytes(0xA1F0), LsnBytes(0xA1C2),
                                 Int4(ha_DropTablespace)}));

  TFTMap map;
  map.Add(2, 7, 100, Uid(0x10), 0, ha_CreateTable);
  map.Add(-1, 5, 110, Uid(0x11), 1, ha_CreateTable);
  map.Add(2, 7, 120, Uid(0x12), 2, ha_AlterTable);
  Block packed;
  map.Pack(packed);
  const Items items = ItemsOf(packed);
  // One group count, three header items (TID, FID, element count) for each of the two groups, and
  // six items for each of the three elements: 25.
  ASSERT_EQ(items.size(), 1u + 2 * 3 + 3 * 6);
  EXPECT_EQ(items[0], Int4(2));                                      // groups
  EXPECT_EQ(Items(items.begin() + 1, items.begin() + 4), (Items{Int4(-1), Int4(5), Int4(1)}));
  // The second header follows the group count, the first header and that group's single element: 1
  // + 3 + 6 = 10.
  EXPECT_EQ(Items(items.begin() + 10, items.begin() + 13), (Items{Int4(2), Int4(7), Int4(2)}));

  // Unpacking replaces what the map held, keeps the stored order and
  // leaves nothing unread.
  TFTMap back;
  back.Add(9, 9, 1, Uid(1), 99, ha_CreateTable);
  // Unpacking consumes the block it reads, so it works on a copy and packed stays whole for the
  // comparison below.
  Block b = packed;
  back.Unpack(b);
  EXPECT_EQ(b.GetSize(), 0u);
  Block again;
  back.Pack(again);
  EXPECT_EQ(BytesOf(again), BytesOf(packed));
  EXPECT_EQ(back.GetIndex(2, 7, 115L), 0);
  EXPECT_EQ(back.GetIndex(9, 9, 1L), -1);

  // The table-space index is a plain vector in the same element form.
  std::vector<TIx> tsIndex = {TIx(100, Uid(1), 0, ha_CreateTablespace, 3), TIx(90, Uid(2), 5, ha_DropTablespace, 4)};
  Block v;
  v << tsIndex;
  // Starts with three elements so that a size of two afterwards shows the contents were replaced,
  // not appended to.
  std::vector<TIx> vBack(3);
  v >> vBack;
  ASSERT_EQ(vBack.size(), 2u);
  EXPECT_EQ(vBack[1].tstamp, 90);
  EXPECT_EQ(vBack[1].tsid, 4);
  EXPECT_EQ(vBack[1].action, ha_DropTablespace);
  EXPECT_EQ(vBack[1].uid, Uid(2));
}

TEST(HistoryIndexTest, DamagedPackingsAreRefused) {
  TFTMap map;
  for (int i = 0; i < 4; ++i) map.Add(i % 2, i, 100 + i, Uid(0x10 + i), i, ha_CreateTable);
  Block packed;
  map.Pack(packed);
  const std::string bytes = BytesOf(packed);
  ExpectEveryCutRefused(bytes, [](Block& b) { TFTMap().Unpack(b); });

  const Items good = ItemsOf(packed);  // groups, then TID, FID, count, six items per element
  struct Case {
    const char* what;
    // Index into the flat item list. In the first group 1 to 3 are TID, FID and element count, and
    // 4 to 9 are the element's time, record number, table-space id, URID, previous LSN and action.
    size_t item;
    std::string bytes;
    // A count that the remaining bytes cannot hold is refused up front with QEV0680E. Five groups
    // still look possible by size, so that case fails later, at the missing item, with QEV0188E.
    // An item of the wrong length gives QEV0191E.
    const char* key;
  } cases[] = {
      {"group count of a million", 0, Int4(1000000), "QEV0680E"},
      {"group count of -1", 0, Int4(-1), "QEV0680E"},
      {"element count of 2^28", 3, Int4(1 << 28), "QEV0680E"},
      {"group count of 5 with four groups", 0, Int4(5), "QEV0188E"},
      {"TID of 2 bytes", 1, "ab", "QEV0191E"},
      {"record number of 8 bytes", 5, "abcdefgh", "QEV0191E"},
      {"URID of 4 bytes", 7, "abcd", "QEV0191E"},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy, so exactly one item is wrong at a time.
    Items items = good;
    items[c.item] = c.bytes;
    Block b = Join(items);
    TFTMap m;
    EXPECT_EQ(KeyOf([&] { m.Unpack(b); }), c.key) << c.what;
  }
}

TEST(HistoryIndexTest, TraceDump) {
  // The dump prints times in the local zone, so the zone is fixed to make the expected text hold
  // on any machine.
  qevtest::ScopedZone utc("UTC");
  TFTMap map;
  map.Add(2, 7, 1100000000, Uid(0xA1F0, 0xA1C2), 0, ha_CreateTable);
  map.Add(2, 7, 1100000060, Uid(0xA200), 3, ha_AlterTable);
  // A time of -1 is printed as UNASSIGNED_TIME rather than as a date.
  map.Add(3, 1, -1, Uid(0xA300), 4, ha_DropTable);
  qevtest::TraceFile trace;
  map.Dump(trace.reg());
  const std::string dashes(56, '-');
  EXPECT_EQ(trace.Text(), "TFTMap with 2 groups\n" + dashes +
                              "\n"
                              "    [2/7]:\n"
                              "        0 ha_CreateTable {00000000A1F0:00000000A1C2} 2004/11/09 11:33:20\n"
                              "        3 ha_AlterTable {00000000A200:000000000000} 2004/11/09 11:34:20\n"
                              "    [3/1]:\n"
                              "        4 ha_DropTable {00000000A300:000000000000} UNASSIGNED_TIME\n" +
                              dashes + "\n");
}
