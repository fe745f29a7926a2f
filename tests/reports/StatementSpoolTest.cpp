// The statement rows of a detailed report kept on disk: every row comes
// back exactly, in both orders, across the read windows and however often
// it is read; the file leaves nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ExceptionKey.h"
#include "FileSizeLimit.h"
#include "TestUtil.h"
#include "reports/StatementSpool.h"

namespace {

using qevtest::KeyOf;
using qevtest::TempDir;
using Row = std::vector<std::string>;

// A row of 15 items whose texts depend on n; every 7th row carries a long
// statement so that rows straddle the read windows.
Row MakeRow(int n) {
  Row row(15);
  row[0] = "-- row " + std::to_string(n);
  row[1] = std::string(n % 7 == 0 ? 50000 : 40, static_cast<char>('a' + n % 26));
  row[5] = "INSERT";
  row[13] = "S\xc3\xa9\xf0\x9f\x98\x80";
  return row;
}

std::vector<Row> ReadAll(StatementSpool& spool, bool forward) {
  std::vector<Row> rows;
  spool.Visit(forward, [&](std::vector<std::string_view>& row) { rows.emplace_back(row.begin(), row.end()); });
  return rows;
}

TEST(StatementSpool, RowsComeBackExactlyInBothOrders) {
  TempDir dir;
  StatementSpool spool;
  spool.Open(dir.path());
  std::vector<Row> rows;
  // Items that are empty, hold zero bytes and bytes of no character, and
  // enough rows (about 9 MB) to need several write blocks and read windows.
  Row odd(15);
  odd[1] = std::string("\0\xff\xd8\0", 4);
  odd[14] = "\"quoted\";";
  rows.push_back(odd);
  for (int n = 0; n < 1200; ++n) rows.push_back(MakeRow(n));
  // One row larger than a read window.
  Row big(15);
  big[1] = std::string(2 << 20, 'x');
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

// Rows past the write buffer go to the writer thread while more are added.
// When those writes fail, the error is thrown by a later Add or by the read,
// never lost; the rows stay and a read with room gives them all, once, in
// both orders.
TEST(StatementSpool, RowsHandedToTheWriterOutliveAFailedWrite) {
  TempDir dir;
  StatementSpool spool;
  spool.Open(dir.path());
  std::vector<Row> rows;
  // About 3 MiB of rows: three write buffers and a part.
  for (int n = 1; n <= 420; ++n) rows.push_back(MakeRow(n));
  std::vector<std::string> keys;
  {
    qevtest::FileSizeLimit full(4096);
    for (const Row& row : rows) {
      const std::string key = KeyOf([&] { spool.Add(row); });
      if (!key.empty()) keys.push_back(key);
    }
    keys.push_back(KeyOf([&] { ReadAll(spool, true); }));
  }
  ASSERT_FALSE(keys.empty());
  for (const std::string& key : keys) EXPECT_EQ(key, "QEV0355E");
  EXPECT_EQ(spool.GetNumRecords(), static_cast<int>(rows.size()));
  EXPECT_EQ(ReadAll(spool, true), rows);
  EXPECT_EQ(ReadAll(spool, false), std::vector<Row>(rows.rbegin(), rows.rend()));
  // Rows added after the reads go on behind the others.
  rows.push_back(MakeRow(421));
  spool.Add(rows.back());
  EXPECT_EQ(ReadAll(spool, true), rows);
}

}  // namespace
