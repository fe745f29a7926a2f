// Tables read from backup images through the table facade: every table of
// the sample's backups gives back the rows testkit wrote, by identifiers and
// by name (through the backup's own catalog), with the table counts of its
// table spaces; images of DB2 version 7 name their tables' objects; both
// object-table layouts with index, long-field and LOB objects; the table
// spaces a DMS table space's objects reach into.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

#include "BackupTestUtil.h"
#include "ExceptionKey.h"
#include "ExportDriverSupport.h"
#include "SampleBackups.h"
#include "SampleCatalog.h"
#include "SampleEnv.h"
#include "SampleTablespaces.h"
#include "SmsTablespaceWriter.h"
#include "TableRows.h"
#include "db2access/DB2BackupDMSTable.h"
#include "db2access/DB2BackupSMSTable.h"
#include "db2access/DB2BackupTablespace.h"
#include "db2access/DB2Tables.h"
#include "db2access/RowFormat.h"
#include "db2access/Table.h"

namespace fs = std::filesystem;
using namespace backuptest;
using qevtest::TableRows;

namespace {

// Expected tables are built with testkit and compared with what DB2Tables and DB2BackupTablespace
// read from backup images. The first fixture uses the sample's two backups and regenerates their
// content; the second writes its own images, where the test picks header version, object-table
// layout and catalog rows. Reading follows one path: open an image, open a table by identifiers or
// by name, then read rows, pages or the objects beside them. The remaining tests follow references
// between table spaces and count tables from the SYSTABLES rows in the image.
constexpr const char* kCreator = "DB2INST1";

class SampleBackupTables : public ::testing::Test {
 protected:
  // The expected content is generated in a directory of its own, apart from the environment that
  // holds the backups, so reading a backup cannot disturb what it is compared with.
  void SetUp() override { m_content = SampleContent(m_expectedDir.path()); }
  std::vector<std::string> SampleFiles(const std::string& timestamp, int sessions) const {
    return SampleBackupFiles(m_env.Layout().clientHome, timestamp, sessions);
  }

  qevtest::SampleEnv m_env;
  qevtest::TempDir m_expectedDir;
  testkit::SampleTablespaceContent m_content;
};

TEST_F(SampleBackupTables, EveryTableGivesBackItsRowsByIdentifiersAndByName) {
  const uint32_t seed = testkit::DatabaseOptions{}.seed;
  const std::vector<testkit::CatalogTable> catalog = testkit::SampleCatalogTables(kCreator);
  // The tables below keep a pointer to these rows, so this image has to stay alive until the last
  // comparison.
  const testkit::TableImage systables = testkit::BackupSysTables(catalog, seed);
  struct Expected {
    std::string schema, name;
    uint16_t tid, fid;
    const std::vector<Bytes>* rows;
  };
  // SYSTABLES is not among the sample's own tables, so its entry, table space 0 and table 2, is
  // put in by hand.
  std::vector<Expected> tables = {{"SYSIBM", "SYSTABLES", 0, 2, &systables.rows}};
  for (const testkit::SampleTable& t : m_content.tables) tables.push_back({t.creator, t.name, t.tid, t.fid, &t.rows});

  for (const auto& [timestamp, sessions] : {std::pair{testkit::kSampleOfflineBackup, 2}, {testkit::kSampleOnlineBackup, 1}}) {
    SCOPED_TRACE(timestamp);
    DB2BackupImage image(SampleFiles(timestamp, sessions));
    for (const Expected& t : tables) {
      SCOPED_TRACE(t.name);
      for (bool byName : {false, true}) {
        DB2Tables table;
        const bool opened = byName ? table.Open(&image, icu::UnicodeString(t.schema.c_str()), icu::UnicodeString(t.name.c_str()))
                                   : table.Open(&image, t.tid, t.fid);
        ASSERT_TRUE(opened) << (byName ? "by name" : "by identifiers");
        const bool dms = t.tid == 3;
        EXPECT_EQ(table.GetType(), dms ? DB2Tables::eBackupDMS : DB2Tables::eBackupSMS);
        EXPECT_EQ(table.GetTbsType(), dms ? 2 : 1);
        EXPECT_EQ(table.GetTID(), t.tid);
        EXPECT_EQ(table.GetFID(), t.fid);
        EXPECT_EQ(table.GetDBSeed(), seed);
        icu::UnicodeString full;
        // The return value says whether a name is known. Opened by identifiers there is none to
        // give; opened by name, the table keeps the name it was found under.
        EXPECT_EQ(table.GetTable()->GetFullName(full), byName) << "a version 8 image does not name its tables";
        if (byName) {
          EXPECT_EQ(full, icu::UnicodeString((t.schema + "." + t.name).c_str()));
        }

        const std::vector<Bytes> rows = TableRows(table);
        ASSERT_EQ(rows.size(), t.rows->size());
        EXPECT_TRUE(rows == *t.rows);
        SQLD_TDESCREC* description = table.GetTableDescription();
        ASSERT_NE(description, nullptr);
        // Parsing a sample of the rows, 0, 29, 58 and so on, is enough to show that the
        // description fits the data. The parsed values are left to the caller, so CleanVectorP
        // releases them in each round.
        for (size_t i = 0; i < rows.size(); i += 29) {
          std::vector<SFieldValue*> values;
          EXPECT_TRUE(ParseSlot(description, reinterpret_cast<const char*>(rows[i].data()), values)) << i;
          CleanVectorP(values);
        }
        // The list starts with an entry so that an empty result proves the call cleared it and did
        // not merely add nothing.
        std::vector<std::string> paths = {"left over"};
        table.GetTableContainersPath(paths);
        EXPECT_TRUE(paths.empty());
        DB2TablePage page;
        EXPECT_FALSE(table.WriteDatPage(page, false, false)) << "a backup table is never written";
        EXPECT_TRUE(table.Close());
      }
    }

    // The table count of each table space: the catalog's rows that name it.
    std::map<int, int> counts;
    // The expected counts come from the catalog definition and not from the image. The fixed
    // numbers 3 and 4 further down keep the comparison from passing on a catalog that lost its
    // rows.
    for (const testkit::CatalogTable& t : catalog) ++counts[t.tid];
    for (unsigned short tid : {0, 2, 3}) {
      DB2BackupTablespace tablespace;
      ASSERT_TRUE(tablespace.Open(&image, tid));
      EXPECT_EQ(tablespace.GetTablespaceTable(), counts[tid]) << "table space " << tid;
    }
    EXPECT_EQ(counts[2], 3);
    EXPECT_EQ(counts[3], 4);
  }
}

// One facade goes through every failing open, so each case also shows that a refusal leaves it
// closed and that a read on it then fails quietly.
TEST_F(SampleBackupTables, TablesAndTableSpacesThatAreNotThere) {
  DB2BackupImage image(SampleFiles(testkit::kSampleOfflineBackup, 2));
  DB2Tables table;
  struct Case {
    const char* what;
    unsigned short tid, fid;
  } cases[] = {{"no such table space", 9, 4},    {"no such SMS table", 2, 77}, {"no such DMS table", 3, 7},
               {"SMS table id 0", 2, 0},         {"DMS table id 3", 3, 3},     {"table space 0xFFFF", 0xFFFF, 4}};
  for (const Case& c : cases) {
    EXPECT_FALSE(table.Open(&image, c.tid, c.fid)) << c.what;
    EXPECT_FALSE(table.IsOpen()) << c.what;
    DB2TablePage page;
    EXPECT_FALSE(table.ReadDatPage(page, 0)) << c.what;
  }
  EXPECT_FALSE(table.Open(&image, icu::UnicodeString(kCreator), icu::UnicodeString("NOSUCHTABLE")));
  // The cast picks the overload for backup images. A null image makes Open return false, whereas
  // GetInfoTableName below throws for it, as it does for an empty schema or table name.
  EXPECT_FALSE(table.Open(static_cast<DB2BackupImage*>(nullptr), 2, 4));
  unsigned short tid = 0, fid = 0;
  EXPECT_EQ(qevtest::KeyOf([&] { table.GetInfoTableName(static_cast<DB2BackupImage*>(nullptr), "A", "B", tid, fid); }),
            "QEV0158E");
  EXPECT_EQ(qevtest::KeyOf([&] { table.GetInfoTableName(&image, "", "B", tid, fid); }), "QEV0165E");
  EXPECT_EQ(qevtest::KeyOf([&] { table.GetInfoTableName(&image, "A", "", tid, fid); }), "QEV0165E");

  // One facade opened for table after table: each open drops what it held.
  for (int round = 0; round < 2; ++round) {
    for (const testkit::SampleTable& t : m_content.tables) {
      ASSERT_TRUE(table.Open(&image, t.tid, t.fid)) << t.name;
      // The images run parallel to the tables, and the address difference gives the index of t.
      // That works because the loop takes t by reference; a copy would have an unrelated address.
      EXPECT_EQ(table.GetPageCount(), m_content.images[&t - m_content.tables.data()].PageCount());
    }
  }

  // An SMS backup table reads no LOB objects and names its table space.
  ASSERT_TRUE(table.Open(&image, 2, 5));
  DB2Page page;
  EXPECT_FALSE(table.ReadLOBAPage(page, 0));
  EXPECT_FALSE(table.ReadLBPage(page, 0));
  // The entry 7 shows that the SMS table adds its own table space to the list and keeps what was
  // there. The DMS table in ObjectsBesideTheDataComeFromTheImage replaces the list instead.
  std::vector<unsigned short> spaces = {7};
  table.GetTable()->CheckSplitAcross(spaces);
  EXPECT_EQ(spaces, (std::vector<unsigned short>{7, 2}));
}

// ---------------------------------------------------------------------------
// Images written for the test: version 7 and 8 headers, SMS and DMS table
// spaces of both object-table layouts, and a catalog table space whose
// SYSTABLES rows the test chooses.

testkit::TableImage Rows(uint16_t tid, uint16_t fid, uint32_t rows, bool compressed) {
  return backuptest::Table(tid, fid, rows, compressed,
               {testkit::Column::Of(testkit::FieldType::kInteger),
                testkit::Column::Of(testkit::FieldType::kVarchar, 40, true),
                testkit::Column::Of(testkit::FieldType::kTimestamp)});
}

// Index, long-field and LOB objects beside the data.
void AddObjects(testkit::TableImage& image, uint16_t tid, uint16_t fid) {
  testkit::TableImageOptions o;
  o.tid = tid;
  o.fid = fid;
  for (uint32_t p = 0; p < 3; ++p) image.objects.index.push_back(testkit::TableImageWriter::ObjectPage(o, 1, p, 21));
  // The pages make 24 sectors of 512 bytes. With i * 7 alone the bytes would repeat every 256, and
  // all sectors would look alike; the term i / 509 shifts them, so byte 0 is 0 and byte 512 is 1.
  // A read from the wrong sector therefore shows.
  Bytes lf(3 * 4096);
  for (size_t i = 0; i < lf.size(); ++i) lf[i] = static_cast<uint8_t>(i * 7 + i / 509);
  image.objects.longField = testkit::TableImageWriter::RawPages(lf, 4096);
  image.objects.lobAlloc.push_back(testkit::TableImageWriter::ObjectPage(o, 4, 0, 5));
  image.objects.lob = testkit::TableImageWriter::RawPages(Bytes(2 * 4096, 0x4C), 4096);
}

testkit::BackupTablespace DmsSpace(const testkit::DmsTablespaceSpec& spec, const std::vector<testkit::TableObjects>& tables) {
  // Tables have to be added before Write, which produces the definition block; the pool pages are
  // taken from the writer after that. The 2 in the entry marks a DMS table space, where SmsSpace
  // puts 1.
  testkit::DmsTablespaceWriter writer(spec);
  for (const testkit::TableObjects& t : tables) writer.AddTable(t);
  const testkit::PoolBlockSpec block = writer.Write();
  testkit::BackupTablespace s;
  s.entry = {spec.name, spec.tid, 2, 0, static_cast<uint32_t>(writer.Pool().size()),
             static_cast<uint32_t>(spec.containers.size())};
  s.definitionBlock = testkit::TablespaceFileWriter::Block(block);
  s.poolPages = writer.Pool();
  return s;
}

testkit::BackupTablespace SmsSpace(uint16_t tid, const std::string& name, const std::string& dir,
                                   const std::vector<std::pair<std::string, testkit::TableObjects>>& tables) {
  testkit::PoolBlockSpec block;
  block.id = tid;
  block.name = name;
  block.extentSize = 2;
  block.containers = {testkit::PoolContainerSpec{dir + "/" + name, 0, 0, 0}};
  testkit::BackupTablespace s;
  s.entry = {name, tid, 1, 0, 0, 1};
  s.definitionBlock = testkit::TablespaceFileWriter::Block(block);
  for (const auto& [object, t] : tables) {
    s.tables.push_back({object, t});
    // The used pages grow with the data pages of each table; index, long-field and LOB pages are
    // not counted here.
    s.entry.usedPages += static_cast<uint32_t>(t.data.size());
  }
  return s;
}

std::vector<std::string> WriteImage(const std::vector<testkit::BackupTablespace>& spaces,
                                    const testkit::MediaHeaderSpec& header, const std::string& dir) {
  // A version 7 image ends its initial data with the run of objects of their
  // buffer: one buffer holds all of them.
  testkit::BackupImageWriter writer(header, 512 * 1024);
  // The order matters: the initial data of all table spaces first, then the pages of each space,
  // then the tail that ends the image.
  writer.AddInitialData(spaces);
  for (const testkit::BackupTablespace& s : spaces) writer.AddTablespaceData(s);
  writer.AddTail();
  return writer.WriteDisk({dir});
}

// The members keep the tables as written, for the tests to compare with. They are filled by
// Spaces, so a test has to call it before it looks at them.
class WrittenImages : public ::testing::Test {
 protected:
  // SMSSPACE (2): SMSTAB (4, object name QEVUSER.SMSTAB) and a table whose
  // object name has no point (6); DMSV7 (3, first layout): DOCS (5) with
  // index, long-field and LOB objects; DMSV8 (4, second layout): EVENTS (7);
  // the catalog names SMSTAB 2/99, DOCS 3/5 and EVENTS 4/7.
  std::vector<testkit::BackupTablespace> Spaces() {
    m_smsTable = Rows(2, 4, 300, false);
    m_pointless = Rows(2, 6, 10, false);
    m_docs = Rows(3, 5, 400, true);
    AddObjects(m_docs, 3, 5);
    // The table names table space 9 for its index although the image holds no such space. The
    // index pages can still be read, and CheckSplitAcross reports the 9.
    m_docs.objects.indexPool = 9;
    m_events = Rows(4, 7, 250, false);

    // SMSTAB is listed as table 99 while its data is table 4. An answer from the catalog thus
    // leads to a table the image does not hold, which tells it apart from an answer by object
    // name.
    std::vector<testkit::CatalogTable> catalog = {{"QEVUSER", "SMSTAB", "T", 2, 99, "SMSSPACE", "", ""},
                                                  {"QEVUSER", "DOCS", "T", 3, 5, "DMSV7", "", ""},
                                                  {"QEVUSER", "EVENTS", "T", 4, 7, "DMSV8", "", ""}};
    std::vector<testkit::BackupTablespace> spaces;
    spaces.push_back(SmsSpace(0, "SYSCATSPACE", m_dir.path(), {{"SYSIBM.SYSTABLES", testkit::BackupSysTables(catalog, kSeed).objects}}));
    spaces.push_back(SmsSpace(2, "SMSSPACE", m_dir.path(), {{"QEVUSER.SMSTAB", m_smsTable.objects}, {"NOPOINT", m_pointless.objects}}));
    testkit::DmsTablespaceSpec v7;
    v7.tid = 3;
    v7.name = "DMSV7";
    v7.extentSize = 2;
    v7.seed = kSeed;
    v7.containers = {m_dir / "dmsv7.0", m_dir / "dmsv7.1"};
    spaces.push_back(DmsSpace(v7, {m_docs.objects}));
    // Copied from the first spec, so both spaces share the seed; everything that must differ,
    // containers included, is set again below.
    testkit::DmsTablespaceSpec v8 = v7;
    v8.tid = 4;
    v8.name = "DMSV8";
    v8.objtabV8 = true;
    v8.extentSize = 3;
    v8.containers = {m_dir / "dmsv8.0"};
    spaces.push_back(DmsSpace(v8, {m_events.objects}));
    return spaces;
  }

  qevtest::TempDir m_dir;
  testkit::TableImage m_smsTable, m_pointless, m_docs, m_events;
};

TEST_F(WrittenImages, VersionSevenImagesNameTheirTablesAndVersionEightOnesUseTheCatalog) {
  const std::vector<testkit::BackupTablespace> spaces = Spaces();
  for (bool v7 : {true, false}) {
    SCOPED_TRACE(v7 ? "version 7" : "version 8");
    // Each version gets its own directory, so that the second image does not land on the files of
    // the first.
    const std::string dir = m_dir / (v7 ? "v7" : "v8");
    fs::create_directories(dir);
    DB2BackupImage image(WriteImage(spaces, Header(v7), dir));
    DB2Tables table;

    // SMSTAB: a version 7 image answers from its object names, before the
    // catalog (which gives another table id) is asked.
    ASSERT_EQ(table.Open(&image, icu::UnicodeString("QEVUSER"), icu::UnicodeString("SMSTAB")), v7);
    if (v7) {
      EXPECT_EQ(table.GetFID(), 4);
      EXPECT_TRUE(TableRows(table) == m_smsTable.rows);
    }
    ASSERT_TRUE(table.Open(&image, 2, 4));
    icu::UnicodeString full;
    EXPECT_EQ(table.GetTable()->GetFullName(full), v7);
    if (v7) {
      EXPECT_EQ(full, icu::UnicodeString("QEVUSER.SMSTAB"));
    }

    // A version 7 table whose name cannot be split does not open.
    EXPECT_EQ(table.Open(&image, 2, 6), !v7);

    // DMS tables are found through the catalog in both.
    for (const auto& [name, expected] : {std::pair{"DOCS", &m_docs}, {"EVENTS", &m_events}}) {
      ASSERT_TRUE(table.Open(&image, icu::UnicodeString("QEVUSER"), icu::UnicodeString(name))) << name;
      EXPECT_EQ(table.GetType(), DB2Tables::eBackupDMS);
      EXPECT_TRUE(TableRows(table) == expected->rows) << name;
      auto* dms = dynamic_cast<DB2BackupDMSTable*>(table.GetTable());
      ASSERT_NE(dms, nullptr);
      // The layout belongs to the table space, not to the version in the image's header, so DOCS
      // has the first layout in both rounds.
      EXPECT_EQ(dms->IsFirstLayout(), std::string(name) == "DOCS");
    }
  }
}

TEST_F(WrittenImages, ObjectsBesideTheDataComeFromTheImage) {
  DB2BackupImage image(WriteImage(Spaces(), Header(), m_dir.path()));
  DB2Tables table;
  ASSERT_TRUE(table.Open(&image, 3, 5));
  auto* dms = dynamic_cast<DB2BackupDMSTable*>(table.GetTable());
  ASSERT_NE(dms, nullptr);
  EXPECT_TRUE(dms->GetIsIndex());
  EXPECT_TRUE(dms->GetIsLF());
  EXPECT_TRUE(dms->GetIsLOB());
  const testkit::TableObjects& o = m_docs.objects;
  for (uint32_t p = 0; p < o.index.size(); ++p) {
    DB2Page page;
    ASSERT_TRUE(table.ReadInxPage(page, p)) << p;
    // The comparison starts after the first 48 bytes, the page header, and covers the rest of the
    // page.
    EXPECT_EQ(std::memcmp(page.GetPage() + 48, o.index[p].data() + 48, 4096 - 48), 0) << p;
  }
  DB2Page page;
  // Three index pages take two extents of two pages, which cover pages 0 to 3. Page 3 would still
  // lie inside the last extent, so the test asks for page 5.
  EXPECT_FALSE(table.ReadInxPage(page, static_cast<uint32_t>(o.index.size()) + 2)) << "beyond the map";
  ASSERT_TRUE(table.ReadLOBAPage(page, 0));
  EXPECT_EQ(page.GetHeader()->objectPageNum, 0u);
  ASSERT_TRUE(table.ReadLBPage(page, 1));
  EXPECT_EQ(static_cast<uint8_t>(page.GetPage()[100]), 0x4C);
  Bytes lf;
  for (const Bytes& p : o.longField) lf.insert(lf.end(), p.begin(), p.end());
  std::vector<char> out(5000);
  // The offset counts sectors of 512 bytes and the length counts bytes. Sector 5 starts at byte
  // 2,560, and 5,000 bytes from there reach 7,560, so the read crosses from the first page into
  // the second.
  ASSERT_TRUE(table.GetLFImage(5, 5000, out.data()));
  EXPECT_EQ(std::memcmp(out.data(), lf.data() + 5 * 512, out.size()), 0);
  // Sector 23 is the last of 24, so the read starts inside the object, but 11,776 + 1,024 is
  // 12,800 and the object ends at 12,288. It is refused as a whole.
  EXPECT_FALSE(table.GetLFImage(23, 1024, out.data())) << "past the long-field object";

  // The 99 is gone afterwards: the call starts the list afresh with the table's own space and then
  // adds the one named for the index.
  std::vector<unsigned short> spaces = {99};
  dms->CheckSplitAcross(spaces);
  EXPECT_EQ(spaces, (std::vector<unsigned short>{3, 9}));

  // A table without index, long-field or LOB objects reads none.
  ASSERT_TRUE(table.Open(&image, 4, 7));
  EXPECT_FALSE(table.ReadInxPage(page, 0));
  EXPECT_FALSE(table.ReadLfPage(page, 0));
  EXPECT_FALSE(table.ReadLOBAPage(page, 0));
  EXPECT_FALSE(table.ReadLBPage(page, 0));
  EXPECT_EQ(table.GetDBSeed(), kSeed);
}

// Table spaces 3, 5, 6 and 7, each with one table: 3's names its index in 5
// and its long field in 6, 6's names its index in 7, 7's its LOBs in 3.
TEST_F(WrittenImages, DmsTableSpacesFollowTheirObjectsAcrossTableSpaces) {
  // Builds a table with all objects and then drops those whose pool is 0xFFFF, so that a table
  // never holds pages of an object it declares absent.
  auto table = [](uint16_t tid, uint16_t fid, uint16_t indexPool, uint16_t lfPool, uint16_t lobPool) {
    testkit::TableImage t = Rows(tid, fid, 20, false);
    AddObjects(t, tid, fid);
    if (indexPool == 0xFFFF) t.objects.index.clear();
    if (lfPool == 0xFFFF) t.objects.longField.clear();
    // The comma joins both calls under the one condition: LOB data and its allocation pages go
    // together.
    if (lobPool == 0xFFFF) t.objects.lob.clear(), t.objects.lobAlloc.clear();
    t.objects.indexPool = indexPool;
    t.objects.longFieldPool = lfPool;
    t.objects.lobPool = lobPool;
    return t.objects;
  };
  const uint16_t none = 0xFFFF;
  std::vector<testkit::BackupTablespace> spaces;
  for (const auto& [tid, objects] : {std::pair<uint16_t, testkit::TableObjects>{3, table(3, 4, 5, 6, none)},
                                     {5, table(5, 4, none, none, none)},
                                     {6, table(6, 40, 7, none, none)},
                                     {7, table(7, 4, none, none, 3)}}) {
    testkit::DmsTablespaceSpec spec;
    spec.tid = tid;
    spec.name = "DMS" + std::to_string(tid);
    spec.extentSize = 2;
    spec.seed = kSeed;
    // Odd identifiers get the second object-table layout, so the walk from 3 to 7 passes through
    // both: 3, 5 and 7 have the second, 6 the first.
    spec.objtabV8 = tid % 2 == 1;
    spec.containers = {m_dir / spec.name};
    spaces.push_back(DmsSpace(spec, {objects}));
  }
  fs::create_directories(m_dir / "all");
  DB2BackupImage image(WriteImage(spaces, Header(), m_dir / "all"));
  DB2BackupTablespace three;
  ASSERT_TRUE(three.Open(&image, 3));
  // The caller puts the starting space into the list. The walk adds 5 and 6 from the table in 3,
  // then 7 from the one in 6. Space 7 points back to 3, which is already listed, and so the circle
  // ends.
  std::vector<unsigned short> list = {3};
  three.CheckSplitAcross(list);
  EXPECT_EQ(list, (std::vector<unsigned short>{3, 5, 6, 7}));

  DB2BackupTablespace five;
  ASSERT_TRUE(five.Open(&image, 5));
  list.clear();
  // Here the list starts empty and stays so: the table space does not add itself, unlike a table's
  // CheckSplitAcross.
  five.CheckSplitAcross(list);
  EXPECT_TRUE(list.empty()) << "its objects stay at home";

  // Without table space 7 in the image the walk stops with what it found.
  spaces.pop_back();
  fs::create_directories(m_dir / "part");
  DB2BackupImage partial(WriteImage(spaces, Header(), m_dir / "part"));
  ASSERT_TRUE(three.Open(&partial, 3));
  list = {3};
  // The missing space is reported by an exception, raised after 5 and 6 were added. A caller that
  // catches it holds a list that is usable but incomplete.
  EXPECT_EQ(qevtest::KeyOf([&] { three.CheckSplitAcross(list); }), "QEV0171E");
  EXPECT_EQ(list, (std::vector<unsigned short>{3, 5, 6}));
  EXPECT_EQ(qevtest::KeyOf([] {
              std::vector<unsigned short> l;
              DB2BackupTablespace empty;
              empty.CheckSplitAcross(l);
            }),
            "") << "a table space of no kind has nothing to follow";

  // Look-ups in lists of table spaces.
  std::vector<DB2BackupTablespace> tablespaces(2);
  ASSERT_TRUE(tablespaces[0].Open(&image, 5));
  ASSERT_TRUE(tablespaces[1].Open(&image, 6));
  // The result points into the vector, so it is good until the vector is resized or destroyed.
  // Space 3 is in the image but not in this list, and the search looks at the list alone.
  EXPECT_EQ(DB2BackupTablespace::Find(tablespaces, 6), &tablespaces[1]);
  EXPECT_EQ(DB2BackupTablespace::Find(tablespaces, 3), nullptr);
  // There is no container object to hand out for a space read from a backup. Its description is
  // still available through GetContPool, by an index from 0; the space was written with one
  // container, so index 1 fails.
  EXPECT_EQ(tablespaces[1].GetContainer(0), nullptr);
  SQLB_POOLCONT_CB cb;
  EXPECT_TRUE(tablespaces[1].GetContPool(0, cb));
  EXPECT_STREQ(cb.path, (m_dir / "DMS6").c_str());
  EXPECT_FALSE(tablespaces[1].GetContPool(1, cb));
  EXPECT_EQ(tablespaces[1].GetTalespaceName(), icu::UnicodeString("DMS6"));
  EXPECT_FALSE(DB2BackupTablespace().Open(&image, 9));
  EXPECT_FALSE(DB2BackupTablespace().Open(nullptr, 3));
}

// The table count of a backup table space reads the backup's catalog past
// its control records (the free space record opening each group of 500
// pages) and past the pointers to rows moved into overflow records.
TEST(BackupCatalogCount, ControlAndPointerRecordsNameNoTable) {
  const struct {
    const char* name;
    int tables;
    std::vector<size_t> overflowRows;
  } cases[] = {{"rows moved into overflow records", 30, {1, 17}}, {"a catalog of more than 500 pages", 11000, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qevtest::TempDir dir;
    const uint16_t systables = static_cast<uint16_t>(testkit::SystemCatalog::Fid("SYSTABLES"));
    exportdriver::GenTable catalog(0, systables, testkit::SystemCatalog::Layout("SYSTABLES"));
    std::map<int, int> counts;
    for (int i = 0; i < c.tables; ++i) {
      testkit::CatalogTable t;
      t.creator = kCreator;
      t.name = "T" + std::to_string(i);
      // Every third table goes to space 3 and the others to space 2. With 30 tables that makes 10
      // and 20, with 11,000 it makes 3,667 and 7,333. The uneven split would reveal swapped
      // counts.
      t.tid = i % 3 == 0 ? 3 : 2;
      t.fid = 4 + i;
      t.tbspace = t.tid == 3 ? "DMSSPACE" : "SMSSPACE";
      ++counts[t.tid];
      catalog.AddRecord(testkit::SystemCatalog::Image("SYSTABLES", testkit::SystemCatalog::TableRow(t)));
    }
    // Set before Build, which lays out the pages. The two rows named in the first case are the
    // ones moved into overflow records, and a count that took both the pointer and the record
    // would come out too high.
    catalog.options.overflowRows = c.overflowRows;
    catalog.Build();
    if (c.overflowRows.empty()) {
      // Guards the case itself: on 500 pages or fewer there would be no second group, and the
      // control record that opens it would go untested.
      ASSERT_GT(catalog.image.PageCount(), 500u) << "the catalog must pass page 500";
    }
    testkit::BackupTablespace space = exportdriver::SmsSpace(0, 32, {&catalog});
    space.entry.name = "SYSCATSPACE";
    DB2BackupImage image = DiskImage(
        exportdriver::WriteImage({space, exportdriver::SmsSpace(2, 2, {}), exportdriver::SmsSpace(3, 2, {})}, dir.path()));
    // Both spaces were written without any tables of their own, so the numbers can come from
    // nothing but the SYSTABLES rows in space 0.
    for (unsigned short tid : {2, 3}) {
      DB2BackupTablespace counted;
      ASSERT_TRUE(counted.Open(&image, tid));
      EXPECT_EQ(counted.GetTablespaceTable(), counts[tid]) << "table space " << tid;
    }
  }
}

}  // namespace
