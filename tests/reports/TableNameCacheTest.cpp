// The numbers the table-name cache gives sets of four names, by which the
// summary keeps its counts.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "history/Archeologist.h"
#include "reports/TableNameCache.h"

namespace {

TableNameCache::Names Names(const char16_t* nodegroup, const char16_t* tablespace, const char16_t* owner,
                            const char16_t* table) {
  TableNameCache::Names n;
  n.nodegroup = nodegroup;
  n.tablespace = tablespace;
  n.owner = owner;
  n.table = table;
  return n;
}

TEST(TableNameCacheIntern, EqualNamesShareANumberAndAnyOtherNameGetsItsOwn) {
  TableNameCache cache;
  TableNameCache::Names orders = Names(u"NG", u"TS", u"ADM", u"ORDERS");
  const int id = cache.Intern(orders);
  EXPECT_EQ(orders.id, id);
  // Each of the four names tells tables apart, also when the texts would
  // run together if joined.
  TableNameCache::Names others[] = {Names(u"NG2", u"TS", u"ADM", u"ORDERS"), Names(u"NG", u"TS2", u"ADM", u"ORDERS"),
                                    Names(u"NG", u"TS", u"ADMX", u"ORDERS"), Names(u"NG", u"TS", u"ADM", u"ORDERSX"),
                                    Names(u"N", u"GTS", u"ADM", u"ORDERS"), Names(u"", u"", u"", u"")};
  for (TableNameCache::Names& other : others) EXPECT_NE(cache.Intern(other), id);
  EXPECT_EQ(cache.GetInternedCount(), 7);
  // Forgetting the answers keeps the numbers; the names of a number stay.
  cache.Invalidate();
  TableNameCache::Names again = Names(u"NG", u"TS", u"ADM", u"ORDERS");
  EXPECT_EQ(cache.Intern(again), id);
  EXPECT_EQ(cache.Interned(id).table, icu::UnicodeString(u"ORDERS"));
  EXPECT_EQ(cache.Interned(id).id, id);
  EXPECT_EQ(cache.GetInternedCount(), 7);
}

// A tracker that names every table after its ids and counts the questions.
class CountingTracker : public Archeologist {
 public:
  ArcheoRet GetCorrectTableName(long, int tid, int fid, icu::UnicodeString* owner,
                                icu::UnicodeString* name) override {
    ++asked[{tid, fid}];
    *owner = icu::UnicodeString::fromUTF8("O" + std::to_string(tid));
    *name = icu::UnicodeString::fromUTF8("T" + std::to_string(tid) + "_" + std::to_string(fid) + "_" +
                                         std::to_string(era));
    return aret_Success;
  }
  ArcheoRet GetCorrectNGTS(long, int tid, int, icu::UnicodeString* nodeGroup, icu::UnicodeString* tablespace,
                           icu::UnicodeString*, icu::UnicodeString*) override {
    *nodeGroup = u"NG";
    *tablespace = icu::UnicodeString::fromUTF8("TS" + std::to_string(tid));
    return aret_Success;
  }
  std::map<std::pair<int, int>, int> asked;
  int era = 0;  // changes the answers, as a catalog change would
};

icu::UnicodeString TableOf(int tid, int fid, int era) {
  return icu::UnicodeString::fromUTF8("T" + std::to_string(tid) + "_" + std::to_string(fid) + "_" +
                                      std::to_string(era));
}

// Many tables, asked in turns (so that recent answers are overwritten by
// others), each get their own answer, asked of the tracker once until the
// cache is invalidated; afterwards every table is asked again.
TEST(TableNameCacheGet, EachTableIsAskedOnceAndAgainAfterInvalidate) {
  CountingTracker tracker;
  TableNameCache cache;
  const int tables = 300;
  for (int round = 0; round < 3; ++round) {
    for (int k = 0; k < tables; ++k) {
      const uint16_t tid = static_cast<uint16_t>(2 + k % 7), fid = static_cast<uint16_t>(k);
      const TableNameCache::Names& names = cache.Get(tracker, 0, tid, fid);
      EXPECT_EQ(names.table, TableOf(tid, fid, 0)) << tid << "." << fid;
      EXPECT_EQ(names.tablespace, icu::UnicodeString::fromUTF8("TS" + std::to_string(tid)));
      // The same table right after: the same answer.
      EXPECT_EQ(&cache.Get(tracker, 0, tid, fid), &names);
    }
  }
  EXPECT_EQ(cache.GetLookups(), static_cast<unsigned long>(tables));
  for (const auto& [ids, count] : tracker.asked) EXPECT_EQ(count, 1) << ids.first << "." << ids.second;

  tracker.era = 1;
  cache.Invalidate();
  for (int k = 0; k < tables; ++k) {
    const uint16_t tid = static_cast<uint16_t>(2 + k % 7), fid = static_cast<uint16_t>(k);
    EXPECT_EQ(cache.Get(tracker, 0, tid, fid).table, TableOf(tid, fid, 1)) << tid << "." << fid;
  }
  EXPECT_EQ(cache.GetLookups(), static_cast<unsigned long>(2 * tables));
  for (const auto& [ids, count] : tracker.asked) EXPECT_EQ(count, 2) << ids.first << "." << ids.second;
}

}  // namespace
