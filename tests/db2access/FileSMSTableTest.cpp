// Tables in loose SMS files through the table facade: opened from a data
// file's path or from container directories, rows changed in memory and
// saved.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "LogRecordBuilder.h"
#include "PageTestUtil.h"
#include "SmsTablespaceWriter.h"
#include "TableImageWriter.h"
#include "TestUtil.h"
#include "db2access/DB2FileSMSTable.h"
#include "db2access/DB2Tables.h"
#include "logs/DB2LogRecord.h"

namespace fs = std::filesystem;
using namespace testkit;

namespace {

// Each test writes one table into its own temporary directory with Write and keeps the returned
// image, whose rows are what the facade must give back. Rows reads them out of an open table in
// page and slot order, so a comparison with image.rows checks order as well as content.
class FileTables : public ::testing::Test {
 protected:
  // FID 12 of table space 2 over the given containers, extent size 2.
  TableImage Write(const std::vector<std::string>& containers, uint32_t rows) {
    SmsTablespaceSpec spec;
    // The test that opens the table from container directories passes this same extent size to
    // Open, so the two must change together.
    spec.extentSize = 2;
    spec.containers = containers;
    SmsTablespaceWriter writer(spec);
    RowWriter layout({Column::Of(FieldType::kInteger), Column::Of(FieldType::kVarchar, 30, true),
                      Column::Of(FieldType::kLongVarchar, 24)});
    std::vector<Bytes> records;
    for (uint32_t i = 0; i < rows; ++i) records.push_back(SampleRow(layout, i, false));
    TableImageOptions o;
    o.tid = 2;
    o.fid = 12;
    // Opening by path must recover this seed from the file, while opening by directories has to be
    // given it.
    o.seed = 0xC0FFEE;
    TableImage image = TableImageWriter::Build(o, layout, records);
    writer.AddTable(image.objects);
    writer.Write();
    return image;
  }

  static std::vector<Bytes> Rows(DB2Tables& table, uint32_t pages) {
    std::vector<Bytes> rows;
    for (uint32_t p = 0; p < pages; ++p) {
      DB2TablePage page;
      EXPECT_TRUE(table.ReadDatPage(page, p)) << p;
      // On page 0 the first four slots are control records rather than rows, so reading starts at
      // slot 4 there and at slot 0 on later pages.
      for (unsigned s = p == 0 ? 4 : 0; s < page.GetSlotCount(); ++s) {
        const unsigned short n = page.GetSlotSize(static_cast<unsigned short>(s));
        // A slot of size 0 is empty, as a deleted row leaves it, and adds nothing to the result.
        if (n == 0) continue;
        // GetSlotImage is given no buffer length in this call, so the buffer must already have the
        // size the slot reports.
        Bytes r(n);
        page.GetSlotImage(static_cast<unsigned short>(s), reinterpret_cast<char*>(r.data()));
        rows.push_back(r);
      }
    }
    return rows;
  }

  qevtest::TempDir m_dir;
};

TEST_F(FileTables, OpenedFromTheDataFilePath) {
  TableImage image = Write({m_dir / "c0"}, 600);
  // At least four pages means two full extents of two pages, so the reads below go well past page
  // 0.
  ASSERT_GT(image.PageCount(), 3u);
  // The path is accepted with or without its extension, and both forms must lead to the same
  // table.
  for (const std::string& path : {m_dir / "c0/SQL00012.DAT", m_dir / "c0/SQL00012"}) {
    SCOPED_TRACE(path);
    DB2Tables table;
    ASSERT_TRUE(table.Open(path.c_str()));
    EXPECT_EQ(table.GetType(), DB2Tables::eFileSMS);
    EXPECT_EQ(table.GetTbsType(), 0);
    EXPECT_EQ(table.GetFID(), 12);
    EXPECT_EQ(table.GetTID(), 2);
    // Open got nothing but a path, so the seed checked here can only have been worked out from the
    // file.
    EXPECT_EQ(table.GetDBSeed(), 0xC0FFEEu);
    EXPECT_EQ(table.GetPageCount(), image.PageCount());
    EXPECT_TRUE(Rows(table, image.PageCount()) == image.rows);
    auto* file = dynamic_cast<DB2FileSMSTable*>(table.GetTable());
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->GetIsIndex());
    EXPECT_TRUE(file->GetIsLF());  // a LONG VARCHAR column
    EXPECT_FALSE(file->GetIsLOB());
    // The vector starts with an entry to show that the call clears it: a table opened from a file
    // path has no container directories to list.
    std::vector<std::string> paths = {"x"};
    table.GetTableContainersPath(paths);
    EXPECT_TRUE(paths.empty());
  }
  // The long-field file its flag asks for was created beside the data file.
  EXPECT_TRUE(fs::exists(m_dir / "c0/SQL00012.LF"));
}

TEST_F(FileTables, ShortOrDamagedDataFilesDoNotOpen) {
  TableImage image = Write({m_dir / "c0"}, 10);
  const std::string path = m_dir / "c0/SQL00012.DAT";
  // Each case overwrites the data file, so the damaged forms are all built from this copy of the
  // intact one.
  Bytes good = ReadBytes(path);
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"2047 bytes", Bytes(good.begin(), good.begin() + 2047)},
      {"2048 bytes of a 4 KiB page", Bytes(good.begin(), good.begin() + 2048)},
      {"no page header", Bytes(4096, 0)},
      {"page count beyond the file",
       [&] {
         Bytes b = good;
         // Four bytes inside record 0 of page 0 hold the page count. 500 pages of 4096 bytes would
         // need 2,048,000 bytes, far more than a table of ten rows takes.
         PutU32(b, static_cast<size_t>(DataPageWriter::RecordAt(good, 0)) + 4, 500);
         PageWriter::Decipher(b);
         PageWriter::Encipher(b);
         return b;
       }()},
  };
  for (const Case& c : cases) {
    WriteBytes(path, c.bytes);
    // A fresh facade for each case keeps one failed Open from affecting the next.
    DB2Tables table;
    EXPECT_FALSE(table.Open(path.c_str())) << c.what;
  }
  fs::remove(path);
  DB2Tables table;
  EXPECT_FALSE(table.Open(path.c_str()));
  // The cast makes the argument a C string pointer, so it is the path form of Open that has to
  // refuse null.
  EXPECT_FALSE(table.Open(static_cast<const char*>(nullptr)));
}

TEST_F(FileTables, RowsChangeInMemoryUntilSaved) {
  TableImage image = Write({m_dir / "c0"}, 600);
  const std::string path = m_dir / "c0/SQL00012.DAT";
  // This snapshot serves twice: to show that edits stay in memory before Save, and that pages
  // without edits are unchanged after it.
  const Bytes before = ReadBytes(path);
  DB2Tables table;
  ASSERT_TRUE(table.Open(path.c_str()));
  auto* file = dynamic_cast<DB2FileSMSTable*>(table.GetTable());
  const Bytes replacement = image.rows[0];
  // Record 0x0305: page 3, slot 5; 0x0207: page 2, slot 7.
  EXPECT_TRUE(file->InsertRecord(0x0305, reinterpret_cast<const char*>(replacement.data()),
                                 static_cast<uint32_t>(replacement.size())));
  EXPECT_TRUE(file->DeleteRecord(0x0207));
  // The control records of page 0 never change.
  EXPECT_FALSE(file->InsertRecord(0x0001, "abcd", 4));
  // Record 0x0002 is page 0, slot 2. Deletion is refused there just as insertion is at slot 1.
  EXPECT_FALSE(file->DeleteRecord(0x0002));
  EXPECT_FALSE(file->InsertRecord(0x7F00, "abcd", 4));  // no such page
  // A masked update XORs its mask over the old row; this one reaches past
  // it, XORs its record length to two bytes more and appends 3, 4.
  const uint32_t rid = 0x0108;
  const unsigned short oldLength = table.GetSlotSize(1, 8);
  // The mask sets byte 6 and its last two bytes. With a length over 8, oldLength - 2 is at least
  // 7, so these never overlap.
  ASSERT_GT(oldLength, 8);
  std::vector<char> old(oldLength);
  ASSERT_TRUE(table.GetSlotImage(1, 8, old.data(), old.size()));
  std::vector<char> mask(oldLength, 0);
  // XOR with this value turns the old length into the new one. For a row of 40 bytes it is 40 ^ 42
  // = 2, and 40 ^ 2 gives 42.
  const uint16_t lengths = static_cast<uint16_t>(oldLength ^ (oldLength + 2));
  std::memcpy(mask.data(), &lengths, 2);
  // The mask is applied from row offset 2, so mask byte 6 changes row byte 8, and mask bytes 0 and
  // 1 fall on the record length in row bytes 2 and 3.
  mask[6] = 0x55;
  // With a row of 40 bytes, mask bytes 38 and 39 land on row bytes 40 and 41. No old byte is there
  // to XOR with, so the values are stored as they are.
  mask[oldLength - 2] = 0x03;
  mask[oldLength - 1] = 0x04;
  EXPECT_TRUE(file->ApplyChange(DB2FileSMSTable::IF_PARTIAL_MASKED_UPDATE_RECORD, rid, nullptr, 0, 2, mask.data(),
                                oldLength));
  EXPECT_TRUE(file->ApplyChange(112, rid, nullptr, 0, 0, nullptr, 0));  // changes nothing
  // Nothing reached the file yet.
  EXPECT_TRUE(ReadBytes(path) == before);
  ASSERT_TRUE(table.Save());
  ASSERT_TRUE(table.Close());

  DB2Tables reread;
  // A second facade reads the file again, so the checks below cannot be met by pages still in
  // memory.
  ASSERT_TRUE(reread.Open(path.c_str()));
  std::vector<char> row(replacement.size());
  ASSERT_TRUE(reread.GetSlotImage(3, 5, row.data(), row.size()));
  EXPECT_EQ(std::memcmp(row.data(), replacement.data(), row.size()), 0);
  EXPECT_EQ(reread.GetSlotSize(2, 7), 0);
  ASSERT_EQ(reread.GetSlotSize(1, 8), oldLength + 2);
  std::vector<char> masked(oldLength + 2);
  ASSERT_TRUE(reread.GetSlotImage(1, 8, masked.data(), masked.size()));
  EXPECT_EQ(masked[8], static_cast<char>(old[8] ^ 0x55));
  // The mask byte over row byte 9 is zero, and XOR with zero keeps the old value.
  EXPECT_EQ(masked[9], old[9]);
  EXPECT_EQ(masked[oldLength], 0x03);
  EXPECT_EQ(masked[oldLength + 1], 0x04);
  // Untouched pages kept their bytes.
  Bytes after = ReadBytes(path);
  // The edits touched pages 1, 2 and 3, so the comparison starts at page 4, byte 16384.
  EXPECT_TRUE(std::equal(after.begin() + 4 * 4096, after.end(), before.begin() + 4 * 4096));
}

TEST_F(FileTables, LogRecordsChangeTheRowsTheyName) {
  TableImage image = Write({m_dir / "c0"}, 600);
  const std::string path = m_dir / "c0/SQL00012.DAT";
  DB2Tables table;
  ASSERT_TRUE(table.Open(path.c_str()));
  // Images the log calls usable: layout byte 1 (the normal layout).
  Bytes row = image.rows[10];
  row[4] = 1;
  Bytes before = image.rows[0];
  before[4] = 1;
  Bytes gone = image.rows[1];
  gone[4] = 1;
  // Wraps a record body in a log header, parses it and applies it to the open table. The raw bytes
  // outlive the parsed record's use, since both are locals of this call.
  auto apply = [&](const Bytes& body) {
    const Bytes raw = LogRecordBuilder::Raw(LogHeader{}, body);
    DB2LogRecord record;
    record.Open(reinterpret_cast<const char*>(raw.data()), static_cast<unsigned>(raw.size()));
    return table.ApplyLogRecord(&record);
  };
  // An insert at 0x0305 stores the row in page 3, slot 5; an update stores
  // its after image; a delete empties the slot; an undo changes nothing.
  EXPECT_TRUE(apply(LogRecordBuilder::Insert({2, 12, 0x0305}, row)));
  EXPECT_TRUE(apply(LogRecordBuilder::Update({2, 12, 0x0206}, before, row)));
  EXPECT_TRUE(apply(LogRecordBuilder::Delete({2, 12, 0x0207}, gone)));
  EXPECT_TRUE(apply(LogRecordBuilder::DmHeader(112, {2, 12, 0x0208})));
  // A record whose image is not usable is refused.
  Bytes unusable = LogRecordBuilder::Insert({2, 12, 0x0309}, row);
  // The body is built like the insert accepted above, so these two changed bytes are what makes
  // the table refuse it.
  PutU16(unusable, 18 + 2, 8);
  EXPECT_FALSE(apply(unusable));
  EXPECT_FALSE(table.ApplyLogRecord(nullptr));
  ASSERT_TRUE(table.Save());
  table.Close();

  DB2Tables reread;
  ASSERT_TRUE(reread.Open(path.c_str()));
  for (uint32_t rid : {0x0305u, 0x0206u}) {
    std::vector<char> got(row.size());
    // The page is the record id divided by 256 and the slot is the remainder: 0x0305 is page 3,
    // slot 5.
    ASSERT_EQ(reread.GetSlotSize(rid / 256, rid % 256), row.size()) << rid;
    ASSERT_TRUE(reread.GetSlotImage(rid / 256, rid % 256, got.data(), got.size()));
    EXPECT_EQ(std::memcmp(got.data(), row.data(), row.size()), 0) << rid;
  }
  EXPECT_EQ(reread.GetSlotSize(2, 7), 0);
  // The undo record named slot 8 of page 2, and the row there is still present.
  EXPECT_GT(reread.GetSlotSize(2, 8), 0);
  // Live tables take no log records.
  EXPECT_FALSE(DB2Tables().ApplyLogRecord(nullptr));
}

TEST_F(FileTables, OpenedFromContainerDirectories) {
  std::vector<std::string> dirs = {m_dir / "d0", m_dir / "d1", m_dir / "d2"};
  TableImage image = Write(dirs, 900);
  DB2Tables table;
  // Unlike a path, directories say nothing of the geometry, so the caller gives container count,
  // extent size, page size, both ids and the seed.
  ASSERT_TRUE(table.Open(dirs, 3, 2, 4096, 2, 12, 0xC0FFEE));
  EXPECT_EQ(table.GetContainers(), 3u);
  EXPECT_EQ(table.GetExtentSize(), 2u);
  EXPECT_TRUE(Rows(table, image.PageCount()) == image.rows);
  std::vector<std::string> paths;
  table.GetTableContainersPath(paths);
  EXPECT_EQ(paths, dirs);
  auto* file = dynamic_cast<DB2FileSMSTable*>(table.GetTable());
  EXPECT_FALSE(file->InsertRecord(0x0105, "abcd", 4));  // no pages held
  // With no pages held there is nothing to write, and Save still counts that as success.
  EXPECT_TRUE(table.Save());
  // Unset or inconsistent geometry is refused.
  DB2Tables bad;
  // Each call spoils one argument of the valid set. Here the count of 2 disagrees with the three
  // directories; the others give a zero extent size or the all-ones value that stands for unset.
  EXPECT_FALSE(bad.Open(dirs, 2, 2, 4096, 2, 12, 1));
  EXPECT_FALSE(bad.Open(dirs, 3, 0xFFFFFFFF, 4096, 2, 12, 1));
  EXPECT_FALSE(bad.Open(dirs, 3, 0, 4096, 2, 12, 1));
  EXPECT_FALSE(bad.Open(dirs, 3, 2, 4096, 0xFFFF, 12, 1));
  EXPECT_FALSE(bad.Open(dirs, 3, 2, 4096, 2, 0xFFFF, 1));
  EXPECT_FALSE(bad.Open(dirs, 3, 2, 4096, 2, 12, 0xFFFFFFFF));
}

}  // namespace
