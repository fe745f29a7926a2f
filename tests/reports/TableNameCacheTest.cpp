// The numbers the table-name cache gives sets of four names, by which the
// summary keeps its counts.
#include <gtest/gtest.h>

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

}  // namespace
