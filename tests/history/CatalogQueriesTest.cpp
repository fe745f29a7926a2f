// Reading the live catalog: catalog time stamps, the column structure of a
// live table, a history entry of a live table, the alive-tables snapshot
// and the catalog-table structures, on the sample database.
#include <gtest/gtest.h>

#include <string>

#include "HistoryFixture.h"
#include "HistoryTestUtil.h"
#include "TestUtil.h"
#include "history/CatalogQueries.h"

namespace {

using namespace historytest;

// Catalog time stamps come in the CLI's layout; anything else is an error,
// never the start of time.
TEST(CatalogTime, ReadsTheCliLayoutOnly) {
  qevtest::ScopedZone zone("UTC");
  EXPECT_EQ(CatalogTimestamp("2004-03-01 10:00:00.000000"), 1078135200);
  EXPECT_EQ(CatalogTimestamp("1970-01-01 00:00:00.000000"), 0);
  EXPECT_EQ(CatalogTimestamp("2038-01-19 03:14:07.999999"), 0x7fffffff);
  for (const char* bad : {"", "2004-03-01-10.00.00.000000", "2004-03-01 10:00:00", "not a time at all, really",
                          "2004-13-01 10:00:00.000000", "2004-03-00 10:00:00.000000", "2004-03-01 24:00:00.000000",
                          "2004-03-01 10:60:00.000000", "2004-03-01T10:00:00.000000", "2040-01-01 00:00:00.000000"}) {
    EXPECT_EQ(KeyOf([&] { CatalogTimestamp(bad); }), "QEV0443E") << bad;
  }
  EXPECT_EQ(KeyOf([&] { CatalogTimestamp(nullptr); }), "QEV0443E");
}

TEST(CatalogQueries, RefusedArguments) {
  std::vector<SDB2LogRecordDataField> v;
  EXPECT_EQ(KeyOf([&] { CopyTableStructure(nullptr, &v); }), "QEV0183E");
  EXPECT_EQ(KeyOf([&] { CopyTableStructure(&v, nullptr); }), "QEV0183E");
  const std::vector<SDB2LogRecordDataField> src = Cols({"A", "B"});
  CopyTableStructure(&v, &src);
  EXPECT_EQ(v.size(), 2u);
  Copy(v, v);
  EXPECT_EQ(v.size(), 2u);
}

}  // namespace
