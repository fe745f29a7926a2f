// Live DMS and SMS tables through the table facade: the rows testkit wrote
// come back byte for byte across containers, extents and both object-table
// layouts; the other objects, the pool-page access, the refusal to write or
// create anything in a live container, and damaged sizes.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "LiveTableFixture.h"
#include "StandinState.h"
#include "db2access/DB2DMSTable.h"
#include "db2access/DB2SMSTable.h"
#include "db2access/RowFormat.h"
#include "db2access/Table.h"
#include "db2access/Tablespace.h"
#include "foundation/ExceptionDataBase.h"

namespace fs = std::filesystem;
using namespace livetest;
using testkit::Column;
namespace FT = testkit::FieldType;

namespace {

std::vector<Column> Orders() {
  return {Column::Of(FT::kInteger), Column::Of(FT::kVarchar, 40, true), Column::Of(FT::kTimestamp),
          Column::Of(FT::kDouble)};
}

class Tables : public LiveTables {
 protected:
  // Three table spaces: DMS with first-layout records over three containers,
  // DMS with second-layout records, 8 KiB pages and a two-range map with an
  // adjustment, and SMS over three directories.
  void Build() {
    testkit::DmsTablespaceSpec a;
    a.tid = 3;
    a.name = "DMSV7";
    a.extentSize = 3;
    a.containers = {Dir() + "dmsv7.0", Dir() + "dmsv7.1", Dir() + "dmsv7.2"};
    a.seed = m_db.seed;
    for (Built& b : Add<testkit::DmsTablespaceWriter>(
             a, 4096,
             {{"WIDE", 4, testkit::AllTypeColumns(), 500, false, false},
              {"PACKED", 33, testkit::AllTypeColumns(), 300, true, true},
              {"SINGLE", 7, Orders(), 1, false, true}}))
      m_tables.push_back(std::move(b));

    testkit::DmsTablespaceSpec v8;
    v8.tid = 4;
    v8.name = "DMSV8";
    v8.pageSize = 8192;
    v8.extentSize = 2;
    v8.objtabV8 = true;
    v8.seed = m_db.seed;
    v8.tagBytes = 2 * 8192;
    v8.containers = {Dir() + "dmsv8.0", Dir() + "dmsv8.1", Dir() + "dmsv8.2"};
    v8.ranges = {{12, 5, 0, 0, 0, {0, 1}}, {2000, 999, 3, 0, 1, {0, 1, 2}}};
    v8.stride = 4;
    for (Built& b : Add<testkit::DmsTablespaceWriter>(
             v8, 8192, {{"ORDERS", 4, Orders(), 2000, false, false}, {"EVENTS", 70, testkit::AllTypeColumns(), 200, true, false}}))
      m_tables.push_back(std::move(b));

    testkit::SmsTablespaceSpec s;
    s.tid = 2;
    s.name = "SMSSPACE";
    s.extentSize = 2;
    s.containers = {Dir() + "sms.0", Dir() + "sms.1", Dir() + "sms.2"};
    for (Built& b : Add<testkit::SmsTablespaceWriter>(
             s, 4096, {{"SMSWIDE", 5, testkit::AllTypeColumns(), 400, true, true}, {"SMSORDERS", 12, Orders(), 900, false, false}}))
      m_tables.push_back(std::move(b));
  }

  std::vector<Built> m_tables;
};

TEST_F(Tables, GeneratedTablesReturnTheRowsTestkitWrote) {
  Build();
  DB2CLIConnection& connection = Connect();
  for (const Built& t : m_tables) {
    SCOPED_TRACE(t.name);
    ASSERT_GT(t.image.rows.size(), 0u);
    for (bool byName : {false, true}) {
      DB2Tables table;
      const bool opened = byName ? table.Open(&connection, icu::UnicodeString(kCreator), icu::UnicodeString(t.name.c_str()))
                                 : table.Open(&connection, t.tid, t.fid);
      ASSERT_TRUE(opened) << table.GetError();
      EXPECT_EQ(table.GetType(), t.tid == 2 ? DB2Tables::eLiveSMS : DB2Tables::eLiveDMS);
      EXPECT_EQ(table.GetTbsType(), t.tid == 2 ? 1 : 2);
      EXPECT_EQ(table.GetFID(), t.fid);
      EXPECT_EQ(table.GetTID(), t.tid);
      EXPECT_EQ(table.GetPageCount(), t.image.PageCount());
      EXPECT_EQ(table.GetDBSeed(), m_db.seed);
      icu::UnicodeString full("name: ");
      ASSERT_TRUE(table.GetTable()->GetFullName(full));
      EXPECT_EQ(full, icu::UnicodeString(("name: QEVUSER." + t.name).c_str()));

      std::vector<Bytes> rows = Rows(table);
      ASSERT_EQ(rows.size(), t.image.rows.size());
      EXPECT_TRUE(rows == t.image.rows);

      // Every row parses against the table's own description.
      SQLD_TDESCREC* description = table.GetTableDescription();
      ASSERT_NE(description, nullptr);
      for (size_t i = 0; i < rows.size(); i += 37) {
        std::vector<SFieldValue*> values;
        EXPECT_TRUE(ParseSlot(description, reinterpret_cast<const char*>(rows[i].data()), values)) << i;
        EXPECT_EQ(values.size(), description->numColumns);
        for (SFieldValue* v : values) delete v;
      }
      EXPECT_TRUE(table.Close());
      EXPECT_FALSE(table.IsOpen());
    }
  }
}

TEST_F(Tables, OneFacadeReopenedForTableAfterTableWithoutClosing) {
  // Each open replaces the table and table space the facade held before;
  // the sanitizers catch a table left pointing at a freed table space or leaked.
  Build();
  DB2CLIConnection& connection = Connect();
  DB2Tables table;
  for (int round = 0; round < 2; ++round) {
    for (const Built& t : m_tables) {
      SCOPED_TRACE(t.name);
      ASSERT_TRUE(table.Open(&connection, t.tid, t.fid)) << table.GetError();
      EXPECT_EQ(table.GetFID(), t.fid);
      EXPECT_TRUE(Rows(table) == t.image.rows);
    }
  }
  EXPECT_FALSE(table.Open(&connection, 0xFFFF, 1));
  EXPECT_TRUE(table.Close());
}

TEST_F(Tables, SlotAccessReadsPoolPagesOfDmsAndObjectPagesOfSms) {
  Build();
  DB2CLIConnection& connection = Connect();
  for (const Built& t : m_tables) {
    SCOPED_TRACE(t.name);
    DB2Tables table;
    ASSERT_TRUE(table.Open(&connection, t.tid, t.fid));
    // Control slots of page 0 are never rows.
    EXPECT_EQ(table.GetSlotSize(0, 3), 0);
    EXPECT_EQ(table.GetSlotImage(0, 2).size(), 0u);
    for (size_t i = 0; i < t.image.rows.size(); i += 97) {
      const testkit::RowPlace& at = t.image.places[i];
      DB2TablePage page;
      ASSERT_TRUE(table.ReadDatPage(page, at.page));
      // A DMS table's slots are addressed by pool page, as its record
      // identifiers are; an SMS table's pool page is its object page.
      const uint32_t address = page.GetPoolPageNumber();
      if (t.tid == 2) {
        EXPECT_EQ(address, at.page);
      }
      const Bytes& row = t.image.rows[i];
      ASSERT_EQ(table.GetSlotSize(address, at.slot), row.size());
      std::vector<char> buffer(row.size() + 3, '\x7E');
      ASSERT_TRUE(table.GetSlotImage(address, at.slot, buffer.data(), row.size()));
      EXPECT_EQ(std::memcmp(buffer.data(), row.data(), row.size()), 0);
      EXPECT_EQ(buffer[row.size()], '\x7E');
      // A buffer too small for the record is refused.
      EXPECT_FALSE(table.GetSlotImage(address, at.slot, buffer.data(), row.size() - 1));
    }
    // A readable page with an empty slot copies nothing and answers true.
    DB2TablePage first;
    ASSERT_TRUE(table.ReadDatPage(first, 0));
    char untouched = 'u';
    EXPECT_TRUE(table.GetSlotImage(first.GetPoolPageNumber(), 4000, &untouched, 1));
    EXPECT_EQ(untouched, 'u');
  }
}

// Index, long-field and LOB objects beside the data, the index named in
// another table space.
void AddObjects(Built& b, uint32_t pageSize) {
  testkit::TableImageOptions o;
  o.pageSize = pageSize;
  o.tid = b.tid;
  o.fid = b.fid;
  for (uint32_t p = 0; p < 5; ++p) b.image.objects.index.push_back(testkit::TableImageWriter::ObjectPage(o, 1, p, 11));
  Bytes lf(3 * pageSize);
  for (size_t i = 0; i < lf.size(); ++i) lf[i] = static_cast<uint8_t>(i * 13 + i / 251);
  b.image.objects.longField = testkit::TableImageWriter::RawPages(lf, pageSize);
  b.image.objects.lobAlloc.push_back(testkit::TableImageWriter::ObjectPage(o, 4, 0, 5));
  b.image.objects.lob = testkit::TableImageWriter::RawPages(Bytes(2 * pageSize, 0x4C), pageSize);
  b.image.objects.indexPool = 9;
}

TEST_F(Tables, DmsObjectsBesideTheData) {
  for (bool v8 : {false, true}) {
    SCOPED_TRACE(v8 ? "second layout" : "first layout");
    testkit::DmsTablespaceSpec spec;
    spec.tid = v8 ? 6 : 5;
    spec.name = v8 ? "OBJV8" : "OBJV7";
    spec.extentSize = 2;
    spec.objtabV8 = v8;
    spec.containers = {Dir() + spec.name + ".0", Dir() + spec.name + ".1"};
    std::vector<Built> built = Add<testkit::DmsTablespaceWriter>(spec, 4096, {{"DOCS" + spec.name, 9, Orders(), 50}}, AddObjects);
    DB2Tables table;
    ASSERT_TRUE(table.Open(&Connect(), spec.tid, 9));
    auto* dms = dynamic_cast<DB2DMSTable*>(table.GetTable());
    ASSERT_NE(dms, nullptr);
    EXPECT_EQ(dms->IsFirstLayout(), !v8);
    EXPECT_TRUE(dms->GetIsIndex());
    EXPECT_TRUE(dms->GetIsLF());
    EXPECT_TRUE(dms->GetIsLOB());
    const testkit::TableObjects& o = built[0].image.objects;
    for (uint32_t p = 0; p < o.index.size(); ++p) {
      DB2Page page;
      ASSERT_TRUE(table.ReadInxPage(page, p)) << p;
      EXPECT_EQ(std::memcmp(page.GetPage() + 48, o.index[p].data() + 48, 4096 - 48), 0) << p;
    }
    DB2Page none;
    EXPECT_FALSE(table.ReadInxPage(none, static_cast<uint32_t>(o.index.size()) + 2));  // beyond the map
    DB2Page loba;
    ASSERT_TRUE(table.ReadLOBAPage(loba, 0));
    EXPECT_EQ(loba.GetHeader()->objectPageNum, 0u);
    DB2Page lob;
    ASSERT_TRUE(table.ReadLBPage(lob, 1));
    EXPECT_EQ(static_cast<uint8_t>(lob.GetPage()[100]), 0x4C);

    // Long-field images: 512-byte units, within one page and across two.
    Bytes lf;
    for (const Bytes& p : o.longField) lf.insert(lf.end(), p.begin(), p.end());
    struct Case {
      uint32_t position, length;
      bool ok;
    } cases[] = {{0, 100, true},       {1, 4096 - 512, true}, {1, 4096 - 511, true}, {7, 4096 * 2, true},
                 {20, 2048, true},     {31, 1024, false},     {2, 0, false}};
    for (const Case& c : cases) {
      std::vector<char> out(c.length + 1, 0);
      EXPECT_EQ(table.GetLFImage(c.position, c.length, out.data()), c.ok) << c.position << "/" << c.length;
      if (c.ok) {
        EXPECT_EQ(std::memcmp(out.data(), lf.data() + c.position * 512, c.length), 0) << c.position;
      }
    }

    std::vector<unsigned short> spaces = {99};
    dms->CheckSplitAcross(spaces);
    EXPECT_EQ(spaces, (std::vector<unsigned short>{spec.tid, 9}));
  }
}

TEST_F(Tables, LiveContainersAreNeverWrittenNorCreated) {
  Build();
  // Read-only containers still open: a live container is only read.
  std::vector<std::string> dms = {Dir() + "dmsv7.0", Dir() + "dmsv7.1", Dir() + "dmsv7.2"};
  std::vector<Bytes> before;
  for (const std::string& c : dms) {
    before.push_back(testkit::ReadBytes(c));
    ::chmod(c.c_str(), 0444);
  }
  {
    DB2Tables table;
    ASSERT_TRUE(table.Open(&Connect(), 3, 4));
    DB2TablePage page;
    ASSERT_TRUE(table.ReadDatPage(page, 1));
    DB2Page plain;
    EXPECT_FALSE(table.WriteDatPage(page, true, true));
    EXPECT_FALSE(table.WriteInxPage(plain, true));
    EXPECT_FALSE(table.WriteLfPage(plain, 0, true));
    EXPECT_FALSE(table.WriteLBPage(plain, 0));
    EXPECT_FALSE(table.WriteLOBAPage(plain, true));
    EXPECT_FALSE(table.ApplyLogRecord(nullptr));
    EXPECT_FALSE(table.Save());
  }
  for (size_t i = 0; i < dms.size(); ++i) EXPECT_TRUE(testkit::ReadBytes(dms[i]) == before[i]) << dms[i];

  // An SMS table whose data file is missing in one container does not open,
  // and the file is not created.
  const std::string missing = testkit::SmsTablespaceWriter::FileName(Dir() + "sms.1", 12, ".DAT");
  ASSERT_TRUE(fs::remove(missing));
  DB2Tables table;
  EXPECT_FALSE(table.Open(&Connect(), 2, 12));
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_NE(table.GetError().find("SQL00012.DAT"), std::string::npos) << table.GetError();
  // Reading an SMS table touches no file of its containers.
  const std::string wide = testkit::SmsTablespaceWriter::FileName(Dir() + "sms.0", 5, ".DAT");
  const auto stamp = fs::last_write_time(wide);
  DB2Tables other;
  ASSERT_TRUE(other.Open(&Connect(), 2, 5));
  EXPECT_EQ(Rows(other).size(), 400u);
  EXPECT_FALSE(fs::exists(testkit::SmsTablespaceWriter::FileName(Dir() + "sms.0", 5, ".INX")));
  EXPECT_EQ(fs::last_write_time(wide), stamp);
}

TEST_F(Tables, SmsWritesStampTheHeaderAndPlaceThePage) {
  Build();
  DB2Tables table;
  ASSERT_TRUE(table.Open(&Connect(), 2, 12));
  auto* sms = dynamic_cast<DB2SMSTable*>(table.GetTable());
  ASSERT_NE(sms, nullptr);
  std::vector<std::string> paths;
  table.GetTableContainersPath(paths);
  EXPECT_EQ(paths, (std::vector<std::string>{Dir() + "sms.0/SQL00012.DAT", Dir() + "sms.1/SQL00012.DAT",
                                             Dir() + "sms.2/SQL00012.DAT"}));
  // Object page 5 of FID 12 with extent size 2 over three containers:
  // extent 2 in container (12 + 2) mod 3 = 2, file page 0 * 2 + 1.
  uint32_t container = 0, filePage = 0;
  ASSERT_TRUE(sms->RelativePage(5, container, filePage));
  EXPECT_EQ(container, 2u);
  EXPECT_EQ(filePage, 1u);

  DB2TablePage page;
  ASSERT_TRUE(table.ReadDatPage(page, 5));
  page.SetPageLSN(ToLSN(0x123456));
  ASSERT_TRUE(table.WriteDatPage(page, true, false));
  Bytes file = testkit::ReadBytes(Dir() + "sms.2/SQL00012.DAT");
  Bytes written(file.begin() + 4096, file.begin() + 8192);
  testkit::PageWriter::Decipher(written);
  EXPECT_EQ(std::memcmp(written.data() + 10, "\0\0\0\0\0\1", 6), 0);  // LSN 1
  EXPECT_EQ(testkit::GetU32(written, 24), m_db.seed);
  EXPECT_EQ(testkit::GetU32(written, 16), 5u);
  EXPECT_EQ(testkit::GetU16(written, 20), 12);

  // The first index write creates the index file in every container.
  testkit::TableImageOptions indexOptions;
  indexOptions.tid = 2;
  indexOptions.fid = 12;
  DB2Page index(reinterpret_cast<char*>(testkit::TableImageWriter::ObjectPage(indexOptions, 1, 3, 1).data()),
                4096, true);
  ASSERT_TRUE(table.WriteInxPage(index, false));
  for (const char* c : {"sms.0", "sms.1", "sms.2"})
    EXPECT_TRUE(fs::exists(Dir() + c + "/SQL00012.INX")) << c;
  // Object page 3: extent 1 in container (12 + 1) mod 3 = 1, file page 1.
  EXPECT_EQ(fs::file_size(Dir() + "sms.1/SQL00012.INX"), 8192u);
  // LOB data block 5 on 4 KiB pages: object page 1 (container 0), byte 1024.
  DB2Page block(std::vector<char>(1024, 'B').data(), 1024, true);
  ASSERT_TRUE(table.WriteLBPage(block, 5));
  Bytes lob = testkit::ReadBytes(Dir() + "sms.0/SQL00012.LB");
  ASSERT_EQ(lob.size(), 4096u + 1024u + 1024u);
  EXPECT_EQ(lob[4096 + 1024], 'B');
  EXPECT_EQ(lob[4096 + 1023], 0);
  std::vector<unsigned short> spaces = {7};
  sms->CheckSplitAcross(spaces);
  sms->CheckSplitAcross(spaces);
  EXPECT_EQ(spaces, (std::vector<unsigned short>{7, 2, 2}));
}

TEST_F(Tables, OpeningChecksTheIdentifiersAndTheCatalog) {
  Build();
  DB2CLIConnection& connection = Connect();
  DB2Tables table;
  EXPECT_THROW_KEY(table.Open(&connection, icu::UnicodeString(""), icu::UnicodeString("WIDE")), "QEV0165E");
  EXPECT_THROW_KEY(table.Open(&connection, icu::UnicodeString(kCreator), icu::UnicodeString("")), "QEV0165E");
  EXPECT_THROW_KEY(table.Open(static_cast<DB2CLIConnection*>(nullptr), icu::UnicodeString("A"), icu::UnicodeString("B")),
                   "QEV0158E");
  EXPECT_FALSE(table.Open(&connection, icu::UnicodeString(kCreator), icu::UnicodeString("wide")));
  EXPECT_FALSE(table.Open(&connection, icu::UnicodeString(kCreator), icu::UnicodeString("NOSUCH")));
  EXPECT_FALSE(table.Open(static_cast<DB2CLIConnection*>(nullptr), 3, 4));
  EXPECT_FALSE(table.Open(&connection, 0xFFFF, 4));
  // FID 3 in a DMS and FID 0 in an SMS table space are refused.
  EXPECT_FALSE(table.Open(&connection, 3, 3));
  table.Reset();
  EXPECT_FALSE(table.Open(&connection, 2, 0));
  table.Reset();
  // An FID that the object table does not hold.
  EXPECT_FALSE(table.Open(&connection, 3, 8));
  table.Reset();
  EXPECT_FALSE(table.IsOpen());
  DB2TablePage page;
  EXPECT_FALSE(table.ReadDatPage(page, 0));
  EXPECT_FALSE(table.Close());
  EXPECT_THROW_KEY(table.GetPageCount(), "QEV0181E");
  EXPECT_EQ(table.GetTbsType(), 0);

  // A table without a catalog row opens with no name, and its brackets do
  // nothing.
  {
    testkit::SampleDatabase db = m_db;
    DB2Tables unnamed;
    db2standin::Db catalog(db.CatalogFile(), db2standin::Db::Mode::ReadWrite);
    catalog.Exec("DELETE FROM SYSTABLES WHERE NAME = 'SINGLE'");
    ASSERT_TRUE(unnamed.Open(&connection, 3, 7));
    icu::UnicodeString full("x");
    EXPECT_FALSE(unnamed.GetTable()->GetFullName(full));
    EXPECT_EQ(full, icu::UnicodeString("x"));
    testkit::ClearJournal(*m_client);
    EXPECT_FALSE(unnamed.PrepareToUnload());
    EXPECT_FALSE(unnamed.PrepareToLoad());
    for (const testkit::JournalEntry& e : testkit::ReadJournal(*m_client)) EXPECT_NE(e.api.substr(0, 5), "sqluv");
  }
}

// Damage to the table-space file or a container, and what it gives.
struct Damage {
  const char* what;
  void (*apply)(const std::string& dir, const testkit::PoolBlockSpec& block);
  const char* key;  // the exception, or null: the open fails with false
};

void PatchFile(const std::string& path, size_t at, uint32_t value) {
  Bytes b = testkit::ReadBytes(path);
  testkit::PutU32(b, at, value);
  testkit::WriteBytes(path, b);
}

const Damage kDamages[] = {
    {"table-space file missing", [](const std::string& dir, const testkit::PoolBlockSpec&) { fs::remove(dir + "SQLSPCS.1"); },
     "QEV0162E"},
    {"table-space file ends inside the block",
     [](const std::string& dir, const testkit::PoolBlockSpec&) { fs::resize_file(dir + "SQLSPCS.1", 3 * 65536 + 1000); },
     "QEV0640E"},
    {"range count beyond the block",
     [](const std::string& dir, const testkit::PoolBlockSpec&) { PatchFile(dir + "SQLSPCS.1", 3 * 65536 + 1076, 5000); },
     "QEV0641E"},
    {"range stride beyond the block",
     [](const std::string& dir, const testkit::PoolBlockSpec&) { PatchFile(dir + "SQLSPCS.1", 3 * 65536 + 1156, 40000); },
     "QEV0641E"},
    {"range of no containers",
     [](const std::string& dir, const testkit::PoolBlockSpec&) { PatchFile(dir + "SQLSPCS.1", 3 * 65536 + 1288 + 40, 0); },
     "QEV0641E"},
    {"container number past the containers",
     [](const std::string& dir, const testkit::PoolBlockSpec&) { PatchFile(dir + "SQLSPCS.1", 3 * 65536 + 1288 + 48, 7); },
     "QEV0641E"},
    {"container pages beyond the container's end",
     [](const std::string& dir, const testkit::PoolBlockSpec&) {
       PatchFile(dir + "SQLSPCS.1", 3 * 65536 + 24576 + 20, 0x7FFFFF00);
     },
     "QEV0642E"},
    {"object table's extent map counts more extents than its page holds",
     [](const std::string& dir, const testkit::PoolBlockSpec&) {
       // Pool page 1 lies in container 0, container page 1, after the tag.
       PatchFile(dir + "dmsv7.0", 4096 + 4096 + 48 + 12, 5000);
     },
     "QEV0643E"},
    {"container shorter than one page",
     [](const std::string& dir, const testkit::PoolBlockSpec&) { fs::resize_file(dir + "dmsv7.2", 100); }, nullptr},
    {"container missing", [](const std::string& dir, const testkit::PoolBlockSpec&) { fs::remove(dir + "dmsv7.1"); }, nullptr},
};

TEST_F(Tables, DamagedSizesGiveClearErrors) {
  Build();
  const std::string saved = Dir() + "saved";
  fs::copy_file(Dir() + "SQLSPCS.1", saved);
  std::vector<Bytes> containers;
  for (int c = 0; c < 3; ++c) containers.push_back(testkit::ReadBytes(Dir() + "dmsv7." + std::to_string(c)));
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.what);
    fs::copy_file(saved, Dir() + "SQLSPCS.1", fs::copy_options::overwrite_existing);
    for (int c = 0; c < 3; ++c) testkit::WriteBytes(Dir() + "dmsv7." + std::to_string(c), containers[c]);
    d.apply(Dir(), m_blocks[0]);
    DB2Tables table;
    if (d.key) {
      try {
        table.Open(&Connect(), 3, 4);
        ADD_FAILURE() << "expected " << d.key;
      } catch (Exception& e) {
        EXPECT_EQ(e.GetKey(), d.key) << e.GetErrorMessage();
        // The message names what is damaged.
        EXPECT_NE(std::string(e.GetErrorMessage()).find(d.key), std::string::npos);
      }
    } else {
      EXPECT_FALSE(table.Open(&Connect(), 3, 4));
      EXPECT_FALSE(table.GetError().empty());
    }
  }
}

TEST_F(Tables, DamagedObjectMapsAndSizesFailReadsWithoutReadingPastThem) {
  Build();
  DB2CLIConnection& connection = Connect();
  // The data object's extent map of FID 4 counts more extents than it holds.
  const testkit::PoolBlockSpec& block = m_blocks[0];
  DB2Tables table;
  ASSERT_TRUE(table.Open(&connection, 3, 4));
  auto* dms = dynamic_cast<DB2DMSTable*>(table.GetTable());
  const uint32_t anchor = dms->GetDataExtA();
  auto at = testkit::DmsTablespaceWriter::Place(block.ranges, 3, anchor);
  ASSERT_TRUE(at);
  table.Close();
  PatchFile(block.containers[at->container].path, 4096 + size_t{at->containerPage} * 4096 + 48 + 12, 0xFFFFFFF0);
  DB2Tables damaged;
  ASSERT_TRUE(damaged.Open(&connection, 3, 4));
  DB2TablePage page;
  EXPECT_FALSE(damaged.ReadDatPage(page, 0));
  EXPECT_NE(damaged.GetTable()->GetError().find("QEV0643E"), std::string::npos) << damaged.GetTable()->GetError();

  // Extent size or container count 0 from the table-space query: nothing
  // divides by them, the opens and reads fail.
  m_client->Db().Exec("UPDATE tablespaces SET extent_size = 0 WHERE dbname = 'TSDB'");
  DB2Tables noExtents;
  EXPECT_FALSE(noExtents.Open(&connection, 3, 33));
  DB2Tables smsNoExtents;
  ASSERT_TRUE(smsNoExtents.Open(&connection, 2, 12));
  EXPECT_FALSE(smsNoExtents.ReadDatPage(page, 0));
  m_client->Db().Exec("DELETE FROM containers WHERE dbname = 'TSDB' AND tid = 2");
  DB2Tables noContainers;
  EXPECT_FALSE(noContainers.Open(&connection, 2, 12));
}

}  // namespace
