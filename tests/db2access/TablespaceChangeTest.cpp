// Changes of a live DMS table space in its containers: tables given new
// object identifiers keep their rows under the new ones while a backup taken
// before still has them under the old; a table loaded from a backup after
// it was taken reads the backup's rows; the extent bitmap helpers.
#include <filesystem>

#include "BackupImageWriter.h"
#include "ExceptionKey.h"
#include "LiveTableFixture.h"
#include "backup/DB2BackupImage.h"
#include "db2access/DB2Tablespace.h"

namespace fs = std::filesystem;
using namespace livetest;

namespace {

std::vector<testkit::Column> Orders() {
  return {testkit::Column::Of(testkit::FieldType::kInteger), testkit::Column::Of(testkit::FieldType::kVarchar, 40, true),
          testkit::Column::Of(testkit::FieldType::kTimestamp)};
}

// DMS table space 3 with extents of 16 pages over two containers: A (4),
// B (5), C (7) and D (10); a disk backup of it taken before any change.
class Change : public LiveTables {
 protected:
  void SetUp() override {
    LiveTables::SetUp();
    testkit::DmsTablespaceSpec spec;
    spec.tid = 3;
    spec.name = "CHANGES";
    spec.extentSize = 16;
    spec.seed = m_db.seed;
    spec.objtabV8 = true;
    spec.containers = {Dir() + "chg.0", Dir() + "chg.1"};
    const TableDef defs[] = {{"A", 4, Orders(), 300, false, false},
                             {"B", 5, testkit::AllTypeColumns(), 150, true, true},
                             {"C", 7, Orders(), 40, false, true},
                             {"D", 10, testkit::AllTypeColumns(), 90, true, false}};
    testkit::DmsTablespaceWriter writer(spec);
    std::vector<testkit::CatalogTable> catalog;
    for (const TableDef& t : defs) {
      m_tables[t.fid] = Image(3, t, 4096);
      writer.AddTable(m_tables[t.fid].objects);
      catalog.push_back({kCreator, t.name, "T", 3, t.fid, spec.name, spec.name, spec.name});
    }
    m_blocks.push_back(writer.Write());
    testkit::AddTablespaces(*m_client, m_db, {m_blocks.back()});
    m_client->AddTables(m_db, catalog);

    testkit::BackupTablespace space;
    space.entry = {spec.name, 3, 2, 0, static_cast<uint32_t>(writer.Pool().size()), 2};
    space.definitionBlock = testkit::TablespaceFileWriter::Block(m_blocks.back());
    space.poolPages = writer.Pool();
    testkit::MediaHeaderSpec header;
    header.alias = header.clientAlias = header.database = "TSDB";
    header.seed = m_db.seed;
    header.startTime = testkit::LocalSeconds(header.timestamp);
    testkit::BackupImageWriter backup(header, 128 * 1024);
    backup.AddInitialData({space});
    backup.AddTablespaceData(space);
    backup.AddTail();
    fs::create_directories(m_backupDir.path());
    m_backup = std::make_unique<DB2BackupImage>(backup.WriteDisk({m_backupDir.path()}));
  }

  std::vector<Bytes> LiveRows(unsigned short fid) {
    DB2Tables table;
    EXPECT_TRUE(table.Open(&Connect(), 3, fid)) << fid;
    return table.IsOpen() ? Rows(table) : std::vector<Bytes>();
  }

  DB2Tablespace& Tablespace() {
    if (!m_tablespace.Open(&Connect(), 3)) ADD_FAILURE() << "the table space does not open";
    return m_tablespace;
  }

  std::map<uint16_t, testkit::TableImage> m_tables;
  qevtest::TempDir m_backupDir;
  std::unique_ptr<DB2BackupImage> m_backup;
  DB2Tablespace m_tablespace;
};

TEST_F(Change, TablesWithNewObjectIdentifiersKeepTheirRows) {
  std::map<unsigned short, unsigned short> none;
  EXPECT_TRUE(Tablespace().ChangeFIDs(none));

  // B becomes 7 and C, as it was before the call, 9.
  std::map<unsigned short, unsigned short> fids = {{5, 7}, {7, 9}};
  ASSERT_TRUE(Tablespace().ChangeFIDs(fids));
  EXPECT_TRUE(LiveRows(7) == m_tables[5].rows);
  EXPECT_TRUE(LiveRows(9) == m_tables[7].rows);
  EXPECT_TRUE(LiveRows(4) == m_tables[4].rows) << "other tables stay as they were";
  EXPECT_TRUE(LiveRows(5) == m_tables[5].rows) << "the old slot keeps its record";

  // Every data page of the renamed table carries its new identifier.
  DB2Tables table;
  ASSERT_TRUE(table.Open(&Connect(), 3, 7));
  for (uint32_t p = 0; p < table.GetPageCount(); ++p) {
    DB2TablePage page;
    ASSERT_TRUE(table.ReadDatPage(page, p));
    EXPECT_EQ(page.GetObjectId(), 7) << p;
  }

  // The backup taken before the change has the tables under their old
  // identifiers.
  DB2Tables backup;
  ASSERT_TRUE(backup.Open(m_backup.get(), 3, 5));
  EXPECT_TRUE(qevtest::TableRows(backup) == m_tables[5].rows);
  ASSERT_TRUE(backup.Open(m_backup.get(), 3, 7));
  EXPECT_TRUE(qevtest::TableRows(backup) == m_tables[7].rows);
  EXPECT_FALSE(backup.Open(m_backup.get(), 3, 9));

  // A new identifier whose slot the object table's page does not have, and
  // a table that is not there: refused before anything is written.
  std::map<unsigned short, unsigned short> beyond = {{4, 30}};
  EXPECT_FALSE(Tablespace().ChangeFIDs(beyond));
  std::map<unsigned short, unsigned short> missing = {{6, 8}};
  EXPECT_FALSE(Tablespace().ChangeFIDs(missing));
  EXPECT_TRUE(LiveRows(4) == m_tables[4].rows);
  ASSERT_TRUE(table.Open(&Connect(), 3, 4));
  DB2TablePage first;
  ASSERT_TRUE(table.ReadDatPage(first, 0));
  EXPECT_EQ(first.GetObjectId(), 4);
}

TEST_F(Change, ATableLoadedFromTheBackupReadsTheBackupsRows) {
  // D's data object has as many extents as A's pages need.
  ASSERT_EQ((m_tables[4].PageCount() + 15) / 16, (m_tables[10].PageCount() + 15) / 16);
  DB2Tables source;
  ASSERT_TRUE(source.Open(m_backup.get(), 3, 4));
  EXPECT_TRUE(Tablespace().LoadTable(10, &source));
  EXPECT_TRUE(LiveRows(10) == m_tables[4].rows);
  EXPECT_TRUE(LiveRows(4) == m_tables[4].rows);
  DB2Tables loaded;
  ASSERT_TRUE(loaded.Open(&Connect(), 3, 10));
  DB2TablePage page;
  ASSERT_TRUE(loaded.ReadDatPage(page, 0));
  EXPECT_EQ(page.GetObjectId(), 10) << "the pages take the target's identity";
  EXPECT_EQ(page.GetSignature(), m_db.seed);

  // A source of another size, no source, and an SMS table space: nothing.
  EXPECT_FALSE(Tablespace().LoadTable(10, nullptr));
  DB2Tables unopened;
  EXPECT_FALSE(Tablespace().LoadTable(10, &unopened));
  EXPECT_FALSE(Tablespace().LoadTable(33, &source)) << "no such table";
}

TEST(ExtentBitmap, GroupsWordsAndFreeExtents) {
  std::vector<bool> bits;
  DB2Tablespace::UnPackSMPBmp(bits, 0x10000001);
  EXPECT_EQ(bits, (std::vector<bool>{true, false, false, false, false, false, false, true}));
  uint32_t word = 0;
  DB2Tablespace::PackSMPBmp(bits, word);
  EXPECT_EQ(word, 0x10000001u);
  DB2Tablespace::UnPackSMPBmp(bits, 0xF00000E0);
  DB2Tablespace::PackSMPBmp(bits, word);
  EXPECT_EQ(word, 0x10000000u) << "only the lowest bit of a group counts";

  auto smp = std::make_unique<PCP_SMP>();
  std::memset(smp.get(), 0, sizeof *smp);
  uint32_t extent = 0;
  EXPECT_TRUE(DB2Tablespace::GetFreeExt(smp.get(), extent));
  EXPECT_EQ(extent, 1u) << "extent 0 is never free";
  smp->firstWord = 2;
  for (uint32_t& w : smp->bitmap) w = 0x11111111;
  smp->bitmap[2] = 0x10111111;
  ASSERT_TRUE(DB2Tablespace::GetFreeExt(smp.get(), extent));
  EXPECT_EQ(extent, 17u);
  ASSERT_TRUE(DB2Tablespace::SetExtOccup(smp.get(), 17));
  EXPECT_FALSE(DB2Tablespace::GetFreeExt(smp.get(), extent)) << "every extent in use";
  ASSERT_TRUE(DB2Tablespace::SetExtFree(smp.get(), 7999));
  ASSERT_TRUE(DB2Tablespace::GetFreeExt(smp.get(), extent));
  EXPECT_EQ(extent, 7999u);
  EXPECT_EQ(smp->counter, 2u);
  EXPECT_TRUE(DB2Tablespace::SetExtFree(smp.get(), 16));
  EXPECT_EQ(smp->bitmap[2], 0x01111111u) << "extent 16: word 2, first group";
  EXPECT_FALSE(DB2Tablespace::SetExtOccup(smp.get(), 8000)) << "beyond the bitmap";
  smp->firstWord = 1000;
  EXPECT_FALSE(DB2Tablespace::GetFreeExt(smp.get(), extent));
  EXPECT_FALSE(DB2Tablespace::GetFreeExt(nullptr, extent));
  EXPECT_FALSE(DB2Tablespace::SetExtFree(nullptr, 3));
}

}  // namespace
