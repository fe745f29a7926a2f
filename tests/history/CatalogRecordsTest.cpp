// The log catalog's records and the bisection templates that keep its
// vectors sorted: searches, insert positions (with duplicates too), the
// active log sorting last, and the record operations the collection and the
// queries rely on.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/Block.h"
#include "history/CatalogSort.h"
#include "history/SCatalogLog.h"
#include "history/SCatalogTransaction.h"
#include "history/STerminalRec.h"

namespace {

// Entries keep the order given and are not sorted here. The bisection searches need ascending
// input, so callers must list the numbers in order.
std::vector<SCatalogLog> Logs(std::initializer_list<uint32_t> numbers) {
  std::vector<SCatalogLog> v;
  for (uint32_t n : numbers) {
    v.emplace_back();
    v.back().SetLogFile(n);
  }
  return v;
}

// Returned by value, so the entry is copied out before the temporary vector is destroyed.
SCatalogLog Log(uint32_t n) { return Logs({n})[0]; }

std::vector<uint32_t> Numbers(const std::vector<SCatalogLog>& v) {
  std::vector<uint32_t> out;
  for (const SCatalogLog& e : v) out.push_back(e.GetLogFile());
  return out;
}

// find_sort gives the index of an equal entry or -1, and find_greater_sort the index at which a
// new entry belongs. For 8 in {1, 3, 5, 7, 9, 11, 13} these are -1 and 4, between 7 at index 3 and
// 9 at index 4. Among equals, the second result is only the slot after the hit, not the end of the
// run: four 2s give 0 and 1.
TEST(CatalogSort, SearchesAndInsertPositions) {
  struct Case {
    std::vector<uint32_t> v;
    uint32_t x;
    int32_t find, greater;
  } cases[] = {
      {{}, 3, -1, 0},
      {{1, 3, 5}, 3, 1, 2},
      {{1, 3, 5}, 0, -1, 0},
      {{1, 3, 5}, 6, -1, 3},
      {{1, 3, 5}, 4, -1, 2},
      {{1, 3, 5, 7, 9, 11, 13}, 13, 6, 7},
      {{1, 3, 5, 7, 9, 11, 13}, 1, 0, 1},
      {{1, 3, 5, 7, 9, 11, 13}, 8, -1, 4},
      {{2, 2, 2, 2}, 2, 0, 1},
  };
  for (const Case& c : cases) {
    std::vector<SCatalogLog> v;
    for (uint32_t n : c.v) v.push_back(Log(n));
    const int32_t size = static_cast<int32_t>(v.size());
    SCOPED_TRACE(testing::Message() << "x=" << c.x << " size=" << size);
    // The third argument is the entry count, not the last index: 13 at index 6 is found with size
    // 7.
    EXPECT_EQ(find_sort(v, 0, size, Log(c.x)), c.find);
    EXPECT_EQ(find_greater_sort(v, 0, size, Log(c.x)), c.greater);
  }
}

TEST(CatalogSort, InsertKeepsOrderUniqueRefusesDuplicates) {
  std::vector<SCatalogLog> v;
  // The return value is the index where the entry landed: 5 goes to 0, 1 pushes it up, and 3 goes
  // between them at 1.
  EXPECT_EQ(insert_sort(v, Log(5)), 0);
  EXPECT_EQ(insert_sort(v, Log(1)), 0);
  EXPECT_EQ(insert_sort(v, Log(3)), 1);
  EXPECT_EQ(insert_unique_sort(v, Log(3)), -1);
  EXPECT_EQ(Numbers(v), (std::vector<uint32_t>{1, 3, 5}));
  // The active log sorts after every numbered file.
  EXPECT_EQ(insert_unique_sort(v, Log(0xFFFFFFFFu)), 3);
  // File numbers compare unsigned. A signed comparison would put 0x80000000 ahead of 1; here it
  // takes index 3 and moves the active log to 4.
  EXPECT_EQ(insert_unique_sort(v, Log(0x80000000u)), 3);
  EXPECT_EQ(Numbers(v), (std::vector<uint32_t>{1, 3, 5, 0x80000000u, 0xFFFFFFFFu}));

  std::vector<SCatalogLog> same = Logs({2, 2, 2, 2});
  SCatalogLog marked = Log(2);
  // The record count plays no part in the order; it only tells this entry from the four equal
  // ones.
  marked.SetRecCount(9);
  EXPECT_EQ(insert_sort(same, marked), 1);
  EXPECT_EQ(same[1].GetRecCount(), 9);
  EXPECT_EQ(same.size(), 5u);
}

// Ids go in out of order. The table space decides first, with -1 below 0, and the table number
// only breaks ties, as for 2/7 and 2/9.
TEST(CatalogSort, TableIdsOrderSignedByTableSpaceThenTable) {
  std::vector<TIDFID> ids;
  insert_unique_sort(ids, TIDFID(2, 9));
  insert_unique_sort(ids, TIDFID(0, 0));
  insert_unique_sort(ids, TIDFID(-1, 5));
  insert_unique_sort(ids, TIDFID(2, 7));
  EXPECT_EQ(insert_unique_sort(ids, TIDFID(2, 7)), -1);
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_EQ(ToString(ids[0]), "[-1/5]");
  EXPECT_EQ(ToString(ids[1]), "[0/0]");
  EXPECT_EQ(ToString(ids[2]), "[2/7]");
  EXPECT_EQ(ToString(ids[3]), "[2/9]");
}

TEST(CatalogLogEntry, TransactionIdsSkipTheSearchForTheLastOne) {
  SCatalogLog e;
  EXPECT_EQ(e.GetLogFile(), 0xFFFFFFFFu);
  EXPECT_EQ(e.InsertTransactionID(ToLSN(0x300)), 0);
  EXPECT_EQ(e.InsertTransactionID(ToLSN(0x100)), 0);
  // The last one listed: true, nothing changes.
  EXPECT_EQ(e.InsertTransactionID(ToLSN(0x300)), 1);
  // Listed elsewhere: -1.
  EXPECT_EQ(e.InsertTransactionID(ToLSN(0x100)), -1);
  // Four calls leave two ids, so neither repeat was stored.
  EXPECT_EQ(e.TransactionIDs().size(), 2u);
  EXPECT_TRUE(e.TransactionInLogFile(ToLSN(0x100)));
  EXPECT_FALSE(e.TransactionInLogFile(ToLSN(0x200)));
}

// Each constructor leaves the other mode's fields at their defaults: the full one has range files
// 0xFFFFFFFF and range times 0, the lite one an empty transaction list.
TEST(CatalogLogEntry, ConstructorsSetTheFieldsOfTheirMode) {
  const SCatalogLog full(7, 3, {ToLSN(1)}, {TIDFID(2, 5)}, 1000, true);
  EXPECT_EQ(full.GetRangeLogFileFrom(), 0xFFFFFFFFu);
  EXPECT_EQ(full.GetRangeLogFileTo(), 0xFFFFFFFFu);
  EXPECT_EQ(full.GetRangeTimeFrom(), 0);
  EXPECT_EQ(full.GetRangeTimeTo(), 0);
  const SCatalogLog lite(7, 3, 1000, true, 5, 9, 100, 200);
  EXPECT_TRUE(lite.TransactionIDs().empty());
  EXPECT_EQ(lite.GetRangeLogFileFrom(), 5u);
  EXPECT_EQ(lite.GetRangeTimeTo(), 200);
}

TEST(CatalogTransaction, TimeRangeTablesAndOrder) {
  SCatalogTransaction t;
  EXPECT_EQ(t.GetStartLog(), 0xFFFFFFFFu);
  EXPECT_EQ(t.GetTime(), 0);
  // Open (time 0): only a range that starts at or below 0.
  EXPECT_TRUE(t.HitInTimeRange(0, 10));
  EXPECT_FALSE(t.HitInTimeRange(1, 10));
  t.SetTerminalRec(STerminalRec(100, "A", 0x84));
  // Both ends of the range are inclusive: 100 and 200 hit, 99 and 201 miss.
  EXPECT_TRUE(t.HitInTimeRange(100, 200));
  t.SetTerminalRec(STerminalRec(200, "A", 0x84));
  EXPECT_TRUE(t.HitInTimeRange(100, 200));
  t.SetTerminalRec(STerminalRec(99, "A", 0x84));
  EXPECT_FALSE(t.HitInTimeRange(100, 200));
  t.SetTerminalRec(STerminalRec(201, "A", 0x84));
  EXPECT_FALSE(t.HitInTimeRange(100, 200));

  t.InsertTableID(TIDFID(2, 3));
  t.InsertTableID(TIDFID(1, 7));
  EXPECT_TRUE(t.TablespaceInTransaction(2));
  EXPECT_TRUE(t.TableInTransaction(1, 7));
  // Both parts must match within one id: table space 2 and table 7 are present, but in different
  // pairs.
  EXPECT_FALSE(t.TableInTransaction(2, 7));
  SCatalogTransaction other;
  other.InsertTableID(TIDFID(1, 2));
  // Here 2 is a table number, which must not be taken for a table space.
  EXPECT_FALSE(other.TablespaceInTransaction(2));

  SCatalogTransaction a, b;
  a.SetTransactionID(ToLSN(0x00FF));
  // Comparing low bytes first would reverse this pair, since 0xFF exceeds 0x00.
  b.SetTransactionID(ToLSN(0x8000000000ull));
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(b > a);
  EXPECT_FALSE(a == b);
}

// Time and type are ignored, so a equals a2 although both differ. Equality therefore can't show
// that two records hold the same data.
TEST(CatalogTerminalRecord, ComparesByAuthorizationIdAlone) {
  const STerminalRec a(5, "ALICE", 0x84), b(1, "BOB", 0x41), a2(9, "ALICE", 0x41);
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(b > a);
  EXPECT_TRUE(a == a2);
  EXPECT_TRUE(a != b);
  STerminalRec c = a;
  c.erase();
  EXPECT_EQ(c.GetRecTime(), 0);
  EXPECT_EQ(c.GetType(), 0);
  EXPECT_TRUE(c.GetAuthID().isEmpty());
}

TEST(CatalogRecordPacking, RoundTripsInEveryLayout) {
  // Negative time and type, a non-ASCII name and the active log number would expose a lost sign,
  // character or high bit.
  const SCatalogTransaction t(ToLSN(0xABCDEF), 3, 0xFFFFFFFFu, 12, STerminalRec(-1, u"J\u00fcrgen", -3),
                              {TIDFID(2, 5), TIDFID(-1, 7)});
  Block b;
  t.Pack(b);
  SCatalogTransaction back;
  back.Unpack(b);
  // Unpack consumes what it reads, so an empty block shows that Pack wrote nothing Unpack skipped.
  EXPECT_EQ(b.GetSize(), 0u);
  EXPECT_EQ(back.GetTransactionID(), t.GetTransactionID());
  EXPECT_EQ(back.GetEndLog(), 0xFFFFFFFFu);
  EXPECT_EQ(back.GetRecCount(), 12);
  EXPECT_EQ(back.GetTime(), -1);
  EXPECT_EQ(back.TerminalRec().GetType(), -3);
  EXPECT_EQ(back.TerminalRec().AuthID(), icu::UnicodeString(u"J\u00fcrgen"));
  EXPECT_EQ(back.TableIDs(), t.TableIDs());

  // Both transaction ids and range fields are filled, so that each layout shows what it drops:
  // full loses the ranges, lite the ids, and checkpoint keeps both.
  SCatalogLog e(12, 4, {ToLSN(1), ToLSN(2)}, {TIDFID(3, 4)}, 1234, true);
  e.SetRangeLogFileFrom(10);
  e.SetRangeTimeTo(99);
  for (SCatalogLog::Layout layout : {SCatalogLog::lay_Full, SCatalogLog::lay_Lite, SCatalogLog::lay_Checkpoint}) {
    Block lb;
    e.Pack(lb, layout);
    SCatalogLog r;
    // The layout must be the one used for packing. Starting from a fresh entry, fields that the
    // layout omits show their defaults.
    r.Unpack(lb, layout);
    SCOPED_TRACE(static_cast<int>(layout));
    EXPECT_EQ(lb.GetSize(), 0u);
    EXPECT_EQ(r.GetLogFile(), 12u);
    EXPECT_EQ(r.GetRecCount(), 4);
    EXPECT_EQ(r.GetModifyTime(), 1234);
    EXPECT_TRUE(r.GetReliable());
    EXPECT_EQ(r.TransactionIDs().size(), layout == SCatalogLog::lay_Lite ? 0u : 2u);
    EXPECT_EQ(r.GetRangeLogFileFrom(), layout == SCatalogLog::lay_Full ? 0xFFFFFFFFu : 10u);
    EXPECT_EQ(r.GetRangeTimeTo(), layout == SCatalogLog::lay_Full ? 0 : 99);
  }
}

}  // namespace
