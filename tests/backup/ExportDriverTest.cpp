// The export driver: tables of backup images written by testkit come out of
// Extract as DEL and IXF files holding exactly the rows that made them, for
// SMS tables read directly and through pointer records, DMS tables in two
// passes and with their LONG VARCHAR object in another table space (three
// passes), and LONG VARCHAR and LOB values; rows, pages and writes that fail
// are reported with their keys; no cache directory stays behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ExceptionKey.h"
#include "ExportDriverSupport.h"
#include "FileSizeLimit.h"
#include "SampleBackups.h"
#include "SampleEnv.h"
#include "SampleTablespaces.h"
#include "backup/DB2BackupImage.h"
#include "foundation/ConverterManager.h"
#include "foundation/Exception.h"

namespace fs = std::filesystem;
using namespace exportdriver;
using testkit::Column;
using testkit::RowWriter;
namespace ft = testkit::FieldType;

namespace {

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>('a' + (seed + i * 7) % 26);
  return b;
}

class ExportDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Work());
    fs::create_directories(Expected());
  }
  std::string Work() const { return m_dir / "work"; }
  std::string Out() const { return m_dir / "out"; }
  std::string Expected() const { return m_dir / "expected"; }

  // Extracts the tables; the key of the failure, "" without one. No cache
  // directory may stay in the work directory either way.
  std::string Extract(DB2BackupImage& image, const std::vector<SIDTableObject>& tables, const std::string& format) {
    std::string key;
    try {
      image.Extract(tables, Out().c_str(), format.c_str(), Work().c_str());
    } catch (const Exception& e) {
      key = e.GetKey();
      m_last = std::make_unique<Exception>(e);
    }
    EXPECT_TRUE(Entries(Work()).empty()) << "left in the work directory: " << Entries(Work()).front();
    EXPECT_FALSE(image.IsOpen());
    return key;
  }
  std::string Param(int i) const { return exporttest::ParamText(*m_last, i); }
  int IntParam(int i) const {
    UErrorCode status = U_ZERO_ERROR;
    return m_last->GetParam(i).getLong(status);
  }

  // Exports the table in both formats and compares each with what its rows
  // give directly.
  void ExpectRowsOf(DB2BackupImage& image, const GenTable& t) {
    for (const char* format : {"DEL", "IXF"}) {
      SCOPED_TRACE(format);
      fs::remove_all(Out());
      fs::remove_all(Expected());
      fs::create_directories(Expected());
      ASSERT_EQ(Extract(image, {SIDTableObject(t.tid, t.fid, 0, 0)}, format), "");
      WriteExpected(t, format, Expected());
      ExpectSameExport(Out(), Expected());
    }
  }

  // An image of the table and, behind it in its table space, table 6 with
  // the one row 77 "after".
  DB2BackupImage ImageWithTableBehind(GenTable& t) {
    GenTable other(t.tid, 6, {Column::Of(ft::kInteger), Column::Of(ft::kVarchar, 40)});
    other.Add(NumberAndText(77, "after"));
    t.Build();
    other.Build();
    return backuptest::DiskImage(WriteImage({SmsSpace(t.tid, 2, {&t, &other})}, m_dir.path()));
  }

  qevtest::TempDir m_dir;
  std::unique_ptr<Exception> m_last;
  exporttest::ConsoleUtf8 m_console;
};

// ------------------------------------------------------------ the sample

TEST_F(ExportDriver, SampleTablesComeOutWithTheRowsThatMadeThem) {
  qevtest::SampleEnv env;
  qevtest::TempDir written;
  testkit::SampleDatabase db;
  db.instance = "db2inst1";
  db.name = "SAMPLE";
  db.drive = written.path();
  db.dirName = "SQL00001";
  db.seed = testkit::DatabaseOptions{}.seed;
  db.partitions = {0};
  fs::create_directories(db.Path(0));
  const testkit::SampleTablespaceContent content = testkit::WriteSampleTablespaces(db, "DB2INST1");
  auto files = [&](const char* timestamp, int sessions) {
    std::vector<std::string> f;
    for (int s = 1; s <= sessions; ++s)
      f.push_back(env.Layout().clientHome + (s == 1 ? "/backups/" : "/backups2/") +
                  "SAMPLE.0.db2inst1.NODE0000.CATN0000." + timestamp + ".00" + std::to_string(s));
    return f;
  };
  // DEPARTMENT and EMPLOYEE are read directly from their SMS data objects;
  // ORDERS and ORDERLOG (value-compressed rows) take two passes over
  // DMSSPACE1. The offline backup has two sessions.
  const struct {
    const char* table;
    const char* timestamp;
    int sessions;
  } cases[] = {{"DEPARTMENT", testkit::kSampleOfflineBackup, 2},
               {"EMPLOYEE", testkit::kSampleOnlineBackup, 1},
               {"ORDERS", testkit::kSampleOfflineBackup, 2},
               {"ORDERLOG", testkit::kSampleOnlineBackup, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    size_t i = 0;
    while (content.tables.at(i).name != c.table) ++i;
    const testkit::SampleTable& s = content.tables[i];
    GenTable t(s.tid, s.fid, s.columns);
    for (const Bytes& record : s.rows) t.AddRecord(record);
    t.image = content.images[i];
    DB2BackupImage image = backuptest::DiskImage(files(c.timestamp, c.sessions), testkit::LocalSeconds(c.timestamp));
    ExpectRowsOf(image, t);
  }
}

// ------------------------------------------------------------ SMS

TEST_F(ExportDriver, SmsTableWithPointerRecordsGivesEveryRowOnce) {
  // The description lies on page 3, reached through a pointer on page 0:
  // pages 0 to 2 wait in the cache until page 3 arrives. Three rows moved
  // into overflow records leave pointers in their slots.
  GenTable t(backuptest::kSmsTid, backuptest::kSmsFid,
             {Column::Of(ft::kInteger), Column::Of(ft::kVarchar, 400, true)});
  for (int i = 0; i < 100; ++i) t.Add(NumberAndText(i, std::string(150 + i, static_cast<char>('A' + i % 26))));
  t.options.descriptionPage = 3;
  t.options.overflowRows = {1, 17, 40};
  t.Build();
  ASSERT_GT(t.image.PageCount(), 4u);
  std::vector<testkit::BackupTablespace> spaces = {SmsSpace(t.tid, 2, {&t})};
  DB2BackupImage image = backuptest::DiskImage(WriteImage(spaces, m_dir.path()));
  ExpectRowsOf(image, t);
}

// ------------------------------------------------------------ long values

// A table of every long column kind: the values cross page boundaries, are
// empty, NULL, of the longest length, or (LOB) in the extended form.
GenTable LongTable(uint16_t tid, uint16_t fid) {
  GenTable t(tid, fid,
             {Column::Of(ft::kInteger), Column::Of(ft::kLongVarchar, 24, true), Column::Of(ft::kBlob, 200, true),
              Column::Of(ft::kClob, 200, true), Column::Of(ft::kLongVargraphic, 24, true)});
  const std::vector<size_t> lengths = {0, 1, 100, 511, 512, 4000, 9000, 32700};
  for (int i = 0; i < 24; ++i) {
    const size_t n = lengths[static_cast<size_t>(i) % lengths.size()];
    std::vector<std::optional<Bytes>> row = {RowWriter::Int32(i), Pattern(n, static_cast<uint8_t>(i)),
                                             Pattern(n * 3 / 2 + 7, static_cast<uint8_t>(i + 1)),
                                             Pattern(n / 2, static_cast<uint8_t>(i + 2)),
                                             Pattern(n / 2 * 2, static_cast<uint8_t>(i + 3))};
    if (i % 5 == 3) row[1].reset();
    if (i % 7 == 2) row[2].reset();
    if (i % 4 == 1) row[3].reset();
    t.Add(row);
  }
  // A value starting 512 bytes before the end of a page runs on at the
  // start of the next one.
  const uint32_t pageEnd = static_cast<uint32_t>(t.lf.Content().size() / 4096 + 1) * 4096;
  testkit::Value lfAtEnd = testkit::Value::Data(t.lf.AddAt(pageEnd / 512 - 1, Pattern(712, 9)));
  const Bytes lobValue = Pattern(1024 + 2048 + 3000, 4);
  testkit::Value extended = testkit::Value::Data(t.lob.AddExtended(lobValue, 0, 2, {true, false, true}));
  std::vector<Value> values = {Value::Data(RowWriter::Int32(100)), lfAtEnd, extended, Value::Null(), Value::Null()};
  t.AddRecord(RowWriter(t.columns).Normal(values), {{1, Pattern(712, 9)}, {2, lobValue}});
  return t;
}

TEST_F(ExportDriver, LongVarcharAndLobValuesComeOutWholeFromSmsTables) {
  GenTable t = LongTable(backuptest::kSmsTid, backuptest::kSmsFid);
  t.Build();
  std::vector<testkit::BackupTablespace> spaces = {SmsSpace(t.tid, 2, {&t})};
  DB2BackupImage image = backuptest::DiskImage(WriteImage(spaces, m_dir.path()));
  ExpectRowsOf(image, t);
}

TEST_F(ExportDriver, DmsTablesTakeTwoPassesWithTheirLongObjectsInTheirOwnTablespace) {
  for (bool v8 : {false, true}) {
    SCOPED_TRACE(v8 ? "second object table layout" : "first object table layout");
    GenTable plain(3, 4, {Column::Of(ft::kInteger), Column::Of(ft::kVarchar, 400, true)});
    for (int i = 0; i < 200; ++i) plain.Add(NumberAndText(i * 3, std::string(40 + i % 90, 'q')));
    GenTable longs = LongTable(3, 37);
    testkit::DmsTablespaceWriter writer(DmsSpec(m_dir.path(), 3, 2, v8));
    writer.AddTable(plain.Build());
    writer.AddTable(longs.Build());
    std::vector<testkit::BackupTablespace> spaces = {DmsSpace(writer)};
    DB2BackupImage image = backuptest::DiskImage(WriteImage(spaces, m_dir.path()));
    ExpectRowsOf(image, plain);
    ExpectRowsOf(image, longs);
  }
}

TEST_F(ExportDriver, DmsTableWithLongVarcharInAnotherTablespaceTakesThreePasses) {
  // Table space 3 (extent size 2) holds the data, table space 5 (extent
  // size 4) the long-field object: its object table and maps are read in
  // its own extents.
  GenTable t(3, 12, {Column::Of(ft::kInteger), Column::Of(ft::kLongVarchar, 24, true)});
  for (int i = 0; i < 40; ++i) {
    std::vector<std::optional<Bytes>> row = {RowWriter::Int32(i), Pattern(static_cast<size_t>(i) * 811 % 32700, 1)};
    if (i % 9 == 4) row[1].reset();
    t.Add(row);
  }
  t.Build();
  testkit::TableObjects data = t.image.objects;
  testkit::TableObjects longField;
  longField.fid = t.fid;
  longField.longField = data.longField;
  data.longField.clear();
  testkit::DmsTablespaceWriter longSpace(DmsSpec(m_dir.path(), 5, 4, true));
  longSpace.AddTable(longField);
  const testkit::BackupTablespace space5 = DmsSpace(longSpace);
  data.longFieldPool = 5;
  data.longFieldElsewhere = testkit::TableObjects::ElsewhereObject{
      longSpace.ExtentMapPage(t.fid, testkit::ObjectKind::kLongField),
      longSpace.PoolPageOf(t.fid, testkit::ObjectKind::kLongField, 0)};
  testkit::DmsTablespaceWriter dataSpace(DmsSpec(m_dir.path(), 3, 2, true));
  dataSpace.AddTable(data);
  std::vector<testkit::BackupTablespace> spaces = {DmsSpace(dataSpace), space5};
  DB2BackupImage image = backuptest::DiskImage(WriteImage(spaces, m_dir.path()));
  ExpectRowsOf(image, t);
}

// ------------------------------------------------------------ failures

TEST_F(ExportDriver, ATableOrTablespaceNotInTheImageEndsWithItsKey) {
  GenTable t(backuptest::kSmsTid, backuptest::kSmsFid, {Column::Of(ft::kInteger), Column::Of(ft::kVarchar, 40)});
  t.Add(NumberAndText(1, "one"));
  t.Build();
  testkit::DmsTablespaceWriter writer(DmsSpec(m_dir.path(), 3, 2, false));
  GenTable d(3, 4, {Column::Of(ft::kInteger), Column::Of(ft::kVarchar, 40)});
  d.Add(NumberAndText(2, "two"));
  writer.AddTable(d.Build());
  std::vector<testkit::BackupTablespace> spaces = {SmsSpace(t.tid, 2, {&t}), DmsSpace(writer)};
  DB2BackupImage image = backuptest::DiskImage(WriteImage(spaces, m_dir.path()));
  EXPECT_EQ(Extract(image, {SIDTableObject(t.tid, 9, 0, 0)}, "DEL"), "QEV0246E");
  EXPECT_EQ(IntParam(0), t.tid);
  EXPECT_EQ(IntParam(1), 9);
  EXPECT_EQ(Extract(image, {SIDTableObject(3, 5, 0, 0)}, "DEL"), "QEV0232E");
  EXPECT_EQ(Extract(image, {SIDTableObject(3, 36, 0, 0)}, "DEL"), "QEV0231E");
  EXPECT_EQ(Extract(image, {SIDTableObject(7, 4, 0, 0)}, "IXF"), "QEV0230E");
  EXPECT_EQ(IntParam(0), 7);
  // The tables before a failing one stay exported.
  fs::remove_all(Out());
  EXPECT_EQ(Extract(image, {SIDTableObject(3, 4, 0, 0), SIDTableObject(3, 5, 0, 0)}, "DEL"), "QEV0232E");
  EXPECT_EQ(qevtest::ReadFile(Out() + "/[3].[4].del"), "2,\"two\"\n");
}

TEST_F(ExportDriver, AFullDiskEndsTheExportWithItsKey) {
  GenTable t(backuptest::kSmsTid, backuptest::kSmsFid, {Column::Of(ft::kInteger), Column::Of(ft::kVarchar, 400)});
  for (int i = 0; i < 50; ++i) t.Add(NumberAndText(i, std::string(300, 'x')));
  t.Build();
  std::vector<testkit::BackupTablespace> spaces = {SmsSpace(t.tid, 2, {&t})};
  DB2BackupImage image = backuptest::DiskImage(WriteImage(spaces, m_dir.path()));
  for (const char* format : {"DEL", "IXF"}) {
    SCOPED_TRACE(format);
    fs::remove_all(Out());
    fs::create_directories(Out());
    fs::create_symlink("/dev/full", Out() + "/" + ExportName(t.tid, t.fid, format));
    EXPECT_EQ(Extract(image, {SIDTableObject(t.tid, t.fid, 0, 0)}, format), "QEV0732E");
  }
}

// A failed export leaves no file that could be taken for a whole one: a
// table the image does not hold creates none, and a write that fails
// half-way (a full disk) leaves no cut file under the export file's name.
TEST_F(ExportDriver, AFailedExportLeavesNoFileThatLooksWhole) {
  GenTable t(backuptest::kSmsTid, backuptest::kSmsFid, {Column::Of(ft::kInteger), Column::Of(ft::kVarchar, 400)});
  for (int i = 0; i < 50; ++i) t.Add(NumberAndText(i, std::string(300, 'x')));
  t.Build();
  std::vector<testkit::BackupTablespace> spaces = {SmsSpace(t.tid, 2, {&t})};
  DB2BackupImage image = backuptest::DiskImage(WriteImage(spaces, m_dir.path()));
  auto files = [&] {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Out(), ec)) names.push_back(e.path().filename().string());
    return names;
  };
  for (const char* format : {"DEL", "IXF"}) {
    SCOPED_TRACE(format);
    fs::remove_all(Out());
    EXPECT_EQ(Extract(image, {SIDTableObject(t.tid, 9, 0, 0)}, format), "QEV0246E");
    EXPECT_EQ(files(), std::vector<std::string>{});
    {
      qevtest::FileSizeLimit full(8192);
      EXPECT_EQ(Extract(image, {SIDTableObject(t.tid, t.fid, 0, 0)}, format), "QEV0732E");
    }
    EXPECT_EQ(files(), std::vector<std::string>{});
    // With room, the same export is whole under its name.
    EXPECT_EQ(Extract(image, {SIDTableObject(t.tid, t.fid, 0, 0)}, format), "");
    EXPECT_EQ(files(), std::vector<std::string>{ExportName(t.tid, t.fid, format)});
  }
}

TEST_F(ExportDriver, RowsThatCannotBeReadAreCountedAndReportedAfterTheOthers) {
  // Row 5: a record whose layout byte names no layout; row 9: a LONG
  // VARCHAR descriptor of 40000 bytes; row 12: a LONG VARCHAR descriptor
  // too short to hold its position.
  GenTable t(backuptest::kSmsTid, backuptest::kSmsFid,
             {Column::Of(ft::kInteger), Column::Of(ft::kLongVarchar, 24, true)});
  for (int i = 0; i < 20; ++i) t.Add({RowWriter::Int32(i), Pattern(static_cast<size_t>(30 + i), 2)});
  t.records[5][4] = 7;
  RowWriter w(t.columns);
  t.records[9] = w.Normal({Value::Data(RowWriter::Int32(9)), Value::Data(testkit::LongFieldWriter::Descriptor(40000, 0))});
  t.records[12] = w.Normal({Value::Data(RowWriter::Int32(12)), Value::Data(Bytes(8, 1))});
  t.longs[9].clear();
  t.longs[12].clear();
  DB2BackupImage image = ImageWithTableBehind(t);
  // The table behind the damaged one is exported before the report.
  EXPECT_EQ(Extract(image, {SIDTableObject(t.tid, t.fid, 0, 0), SIDTableObject(t.tid, 6, 0, 0)}, "DEL"),
            "QEV0760E");
  EXPECT_EQ(IntParam(0), t.tid);
  EXPECT_EQ(IntParam(1), t.fid);
  EXPECT_EQ(Param(2), "3");
  const testkit::RowPlace first = t.image.places[5];
  EXPECT_EQ(Param(3), std::to_string(first.page * 256 + first.slot));
  EXPECT_EQ(qevtest::ReadFile(Out() + "/[2].[6].del"), "77,\"after\"\n");
  WriteExpected(t, "DEL", Expected(), {5, 9, 12});
  EXPECT_EQ(qevtest::ReadFile(Out() + "/[2].[4].del"), qevtest::ReadFile(Expected() + "/[2].[4].del"));
}

TEST_F(ExportDriver, ARowWithAValueItsColumnCannotHoldIsLeftOutCountedAndReported) {
  // CHAR(4) "caf\xE9" of an ISO-8859-1 database takes five bytes in UTF-8,
  // which its fixed place cannot hold.
  ConverterManager::getInstance()->setAlias(ConverterManager::DATABASE, "ISO-8859-1");
  struct Restore {
    ~Restore() { ConverterManager::getInstance()->setAlias(ConverterManager::DATABASE, "UTF-8"); }
  } restore;
  GenTable t(backuptest::kSmsTid, backuptest::kSmsFid, {Column::Of(ft::kInteger), Column::Of(ft::kChar, 4)});
  for (int i = 0; i < 6; ++i) t.Add({RowWriter::Int32(i), RowWriter::Char(i == 2 ? "caf\xE9" : "abcd", 4)});
  DB2BackupImage image = ImageWithTableBehind(t);
  SIDTableObject checked(t.tid, t.fid, 0, 0);
  checked.vChecks = {STabCheck{static_cast<int16_t>(ft::kInteger), "1208", "0"},
                     STabCheck{static_cast<int16_t>(ft::kChar), "1208", "0"}};
  EXPECT_EQ(Extract(image, {checked, SIDTableObject(t.tid, 6, 0, 0)}, "IXF"), "QEV0760E");
  EXPECT_EQ(IntParam(0), t.tid);
  EXPECT_EQ(IntParam(1), t.fid);
  EXPECT_EQ(Param(2), "1");
  const testkit::RowPlace refused = t.image.places[2];
  EXPECT_EQ(Param(3), std::to_string(refused.page * 256 + refused.slot));
  // The file is whole but for that row; the table after it is exported.
  const ixf::File read = ixf::Read(qevtest::ReadFile(Out() + "/" + ExportName(t.tid, t.fid, "IXF")));
  EXPECT_TRUE(read.errors.empty()) << ::testing::PrintToString(read.errors);
  std::vector<std::string> ids;
  for (const auto& row : read.rows) ids.push_back(row.at(0).text + ":" + row.at(1).text);
  EXPECT_EQ(ids, (std::vector<std::string>{"0:abcd", "1:abcd", "3:abcd", "4:abcd", "5:abcd"}));
  EXPECT_EQ(ixf::Read(qevtest::ReadFile(Out() + "/" + ExportName(t.tid, 6, "IXF"))).rows.size(), 1u);
}

TEST_F(ExportDriver, DataPagesMissingFromTheImageAreCountedAndReported) {
  GenTable t(3, 4, {Column::Of(ft::kInteger), Column::Of(ft::kVarchar, 400)});
  for (int i = 0; i < 80; ++i) t.Add(NumberAndText(i, std::string(200, 'm')));
  testkit::DmsTablespaceWriter writer(DmsSpec(m_dir.path(), 3, 2, true));
  writer.AddTable(t.Build());
  testkit::BackupTablespace space = DmsSpace(writer);
  // Data pages 2 and 3 (one extent) are not in the image.
  space.poolPages.erase(writer.PoolPageOf(t.fid, testkit::ObjectKind::kData, 2));
  space.poolPages.erase(writer.PoolPageOf(t.fid, testkit::ObjectKind::kData, 3));
  DB2BackupImage image = backuptest::DiskImage(WriteImage({space}, m_dir.path()));
  EXPECT_EQ(Extract(image, {SIDTableObject(3, 4, 0, 0)}, "DEL"), "QEV0761E");
  EXPECT_EQ(Param(2), "2");
  EXPECT_EQ(Param(3), "2");
  std::vector<size_t> lost;
  for (size_t i = 0; i < t.records.size(); ++i)
    if (t.image.places[i].page == 2 || t.image.places[i].page == 3) lost.push_back(i);
  ASSERT_FALSE(lost.empty());
  WriteExpected(t, "DEL", Expected(), lost);
  EXPECT_EQ(qevtest::ReadFile(Out() + "/[3].[4].del"), qevtest::ReadFile(Expected() + "/[3].[4].del"));
}

TEST_F(ExportDriver, PagesAnSmsFileNeverHeldAreNoLossButAPageItHoldsIs) {
  // Rows on pages 0, 7 and 40 of a sparse SMS data file of 41 pages: the
  // pages between are holes, which the image does not hold, or holds as the
  // zero bytes a hole reads as.
  const std::vector<Column> columns = {Column::Of(ft::kInteger), Column::Of(ft::kVarchar, 40)};
  std::map<uint32_t, testkit::PlacedPage> placed;
  for (uint32_t page : {0u, 7u, 40u})
    placed[page].rows[page == 0 ? 4 : 0] =
        RowWriter(columns).Normal({testkit::Value::Data(RowWriter::Int32(static_cast<int32_t>(page))),
                                   testkit::Value::Data(RowWriter::Text("on page " + std::to_string(page)))});
  const struct {
    const char* what;
    std::function<void(std::vector<Bytes>&)> change;
    const char* key;
    size_t rows;
  } cases[] = {
      {"holes the image does not hold", [](std::vector<Bytes>&) {}, "", 3},
      {"holes the image holds as zeros",
       [](std::vector<Bytes>& pages) {
         for (Bytes& p : pages)
           if (p.empty()) p.assign(4096, 0);
       },
       "", 3},
      {"a page it holds that is no data page", [](std::vector<Bytes>& pages) { pages[7].assign(4096, 0x5A); },
       "QEV0761E", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Out());
    GenTable t(backuptest::kSmsTid, backuptest::kSmsFid, columns);
    t.image.objects = testkit::TableImageWriter::BuildPlaced(t.options, RowWriter(columns), placed, 41, false);
    c.change(t.image.objects.data);
    DB2BackupImage image = backuptest::DiskImage(WriteImage({SmsSpace(t.tid, 2, {&t})}, m_dir.path()));
    EXPECT_EQ(Extract(image, {SIDTableObject(t.tid, t.fid, 0, 0)}, "DEL"), c.key);
    if (*c.key != '\0') {
      EXPECT_EQ(Param(2), "1");
      EXPECT_EQ(Param(3), "7");
    }
    const std::string del = qevtest::ReadFile(Out() + "/" + ExportName(t.tid, t.fid, "DEL"));
    EXPECT_EQ(static_cast<size_t>(std::count(del.begin(), del.end(), '\n')), c.rows) << del;
  }
}

TEST_F(ExportDriver, AnImageCutShortIsNeverAWholeExport) {
  GenTable t(backuptest::kSmsTid, backuptest::kSmsFid, {Column::Of(ft::kInteger), Column::Of(ft::kVarchar, 400)});
  for (int i = 0; i < 400; ++i) t.Add(NumberAndText(i, std::string(300, 'c')));
  t.Build();
  std::vector<testkit::BackupTablespace> spaces = {SmsSpace(t.tid, 2, {&t})};
  const std::vector<std::string> files = WriteImage(spaces, m_dir.path());
  // Cut inside an object, and where a read buffer ends: the pages behind
  // are missing from the table's page count.
  const uintmax_t firstData = 4096 + 128 * 1024;
  for (uintmax_t cut : {firstData + 2000, firstData + 128 * 1024}) {
    SCOPED_TRACE(cut);
    fs::resize_file(files.front(), cut);
    DB2BackupImage image = backuptest::DiskImage(files);
    EXPECT_NE(Extract(image, {SIDTableObject(t.tid, t.fid, 0, 0)}, "DEL"), "");
  }
}

// ------------------------------------------------------------ LOB image

TEST_F(ExportDriver, TheLobImageHoldsEachLobPageAtItsPlace) {
  GenTable sms = LongTable(backuptest::kSmsTid, backuptest::kSmsFid);
  sms.Build();
  GenTable dms = LongTable(3, 21);
  testkit::DmsTablespaceWriter writer(DmsSpec(m_dir.path(), 3, 2, false));
  writer.AddTable(dms.Build());
  std::vector<testkit::BackupTablespace> spaces = {SmsSpace(sms.tid, 2, {&sms}), DmsSpace(writer)};
  DB2BackupImage image = backuptest::DiskImage(WriteImage(spaces, m_dir.path()));
  const std::string cwd = fs::current_path();
  fs::current_path(Work());
  for (const GenTable* t : {&sms, &dms}) {
    SCOPED_TRACE(t->tid);
    const std::string path = m_dir / ("lob." + std::to_string(t->tid));
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    uint64_t written = 0;
    try {
      written = image.WriteLOBImage(t->tid, t->fid, out);
    } catch (Exception& e) {
      ADD_FAILURE() << e.GetErrorMessage();
    }
    std::fclose(out);
    const std::string bytes = qevtest::ReadFile(path);
    const std::string content = exporttest::S(t->lob.Content());
    EXPECT_EQ(written, bytes.size());
    ASSERT_GE(bytes.size(), content.size());
    EXPECT_TRUE(bytes.compare(0, content.size(), content) == 0);
    EXPECT_TRUE(Entries(Work()).empty());
  }
  fs::current_path(cwd);
}

}  // namespace
