// The statement rows of a detailed report kept on disk: every row comes
// back exactly, in both orders, across the read windows and however often
// it is read; the file leaves nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ExceptionKey.h"
#include "FileSizeLimit.h"
#include "TestUtil.h"
#include "reports/StatementSpool.h"

namespace {

using icu::UnicodeString;
using qevtest::KeyOf;
using qevtest::TempDir;
using Row = std::vector<UnicodeString>;

// A row of 15 items whose texts depend on n; every 7th row carries a long
// statement so that rows straddle the read windows.
Row MakeRow(int n) {
  Row row(15);
  row[0] = UnicodeString(u"-- row ") + UnicodeString(std::to_string(n).c_str());
  row[1] = UnicodeString(n % 7 == 0 ? 50000 : 40, u'a' + n % 26, 0);
  row[5] = u"INSERT";
  row[13] = UnicodeString(u"S\u00e9") + UnicodeString(static_cast<UChar32>(0x1F600));
  return row;
}

std::vector<Row> ReadAll(StatementSpool& spool, bool forward) {
  std::vector<Row> rows;
  spool.Visit(forward, [&](Row& row) { rows.push_back(row); });
  return rows;
}

TEST(StatementSpool, RowsComeBackExactlyInBothOrders) {
  TempDir dir;
  StatementSpool spool;
  spool.Open(dir.path());
  std::vector<Row> rows;
  // Items that are empty, a lone surrogate, and enough rows (about 9 MB)
  // to need several write blocks and read windows.
  Row odd(15);
  odd[1] = UnicodeString(static_cast<UChar>(0xD800));
  odd[14] = UnicodeString(u"\"quoted\";");
  rows.push_back(odd);
  for (int n = 0; n < 1200; ++n) rows.push_back(MakeRow(n));
  // One row larger than a read window.
  Row big(15);
  big[1] = UnicodeString(1 << 20, u'x', 0);
  rows.push_back(big);
  rows.push_back(Row{});
  for (const Row& row : rows) spool.Add(row);
  EXPECT_EQ(spool.GetNumRecords(), static_cast<int>(rows.size()));

  EXPECT_EQ(ReadAll(spool, true), rows);
  std::vector<Row> backwards(rows.rbegin(), rows.rend());
  EXPECT_EQ(ReadAll(spool, false), backwards);
  // Read again, then added to: the later rows follow the earlier ones.
  EXPECT_EQ(ReadAll(spool, true), rows);
  rows.push_back(MakeRow(7));
  spool.Add(rows.back());
  EXPECT_EQ(ReadAll(spool, true), rows);
  EXPECT_EQ(ReadAll(spool, false).front(), rows.back());

  // Nothing is left in the directory, and a new opening starts empty.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  spool.Open(dir.path());
  EXPECT_EQ(spool.GetNumRecords(), 0);
  EXPECT_TRUE(ReadAll(spool, false).empty());
  spool.Close();
  EXPECT_FALSE(spool.IsOpened());
}

TEST(StatementSpool, ADirectoryWithoutRoomForTheFileIsAFileSystemError) {
  StatementSpool spool;
  EXPECT_EQ(KeyOf([&] { spool.Open("/nonexistent/directory"); }), "QEV0355E");
  EXPECT_FALSE(spool.IsOpened());
}

// A write that fails (here: past the file size limit) is an error with its
// key; the rows stay, and a later read with room gives them all, once.
TEST(StatementSpool, RowsOutliveAFailedWrite) {
  TempDir dir;
  StatementSpool spool;
  spool.Open(dir.path());
  std::vector<Row> rows;
  for (int n = 1; n <= 200; ++n) {
    rows.push_back(MakeRow(n));
    spool.Add(rows.back());
  }
  {
    qevtest::FileSizeLimit full(4096);
    EXPECT_EQ(KeyOf([&] { ReadAll(spool, true); }), "QEV0355E");
  }
  EXPECT_EQ(ReadAll(spool, false), std::vector<Row>(rows.rbegin(), rows.rend()));
  EXPECT_EQ(ReadAll(spool, true), rows);
}

}  // namespace
