// The detailed pass over a scripted log replayed through the summary pass:
// the csdetail rows and report events of inserts, deletes, full and masked
// updates, long values, a table altered and one dropped and re-created in
// the middle of the log, and the filters of the replay.
#include <gtest/gtest.h>

#include <stdexcept>

#include "DetailRun.h"
#include "ExceptionKey.h"
#include "CatalogLogWriter.h"
#include "LogRecordBuilder.h"
#include "WorkloadRecords.h"
#include "backup/BackupManagerFactory.h"
#include "foundation/Exception.h"
#include "foundation/FileHelpers.h"
#include "foundation/UIDirector.h"
#include "foundation/UIEvent.h"
#include "foundation/UIListener.h"
#include "reconstruct/Reconstructor.h"
#include "reconstruct/ReconstructorFactory.h"

namespace detail {
namespace {

using testkit::Bytes;
using testkit::Column;
namespace FieldType = testkit::FieldType;
using testkit::LogRecordBuilder;
using testkit::NormalOptions;
using testkit::RowWriter;
using testkit::Value;

constexpr uint32_t T0 = 1709288400;  // 2024-03-01 10:20:00 UTC
constexpr long kForever = 0x7fffffff;

// ORDERS (2/5) gains the column NOTE at T0 + 30; ITEMS (2/6) is dropped at
// T0 + 46 and GOODS created with its ids; DOCS (3/4) holds long values; ODD
// (3/5) has a column of a type the row format does not know.
std::vector<TableEra> Names() {
  return {{2, 5, 0, kForever, "IBMDEFAULTGROUP", "USERSPACE1", "ADM", "ORDERS"},
          {2, 6, 0, T0 + 45, "IBMDEFAULTGROUP", "USERSPACE1", "ADM", "ITEMS"},
          {2, 6, T0 + 46, kForever, "IBMDEFAULTGROUP", "USERSPACE1", "ADM", "GOODS"},
          {3, 4, 0, kForever, "NG1", "HRSPACE", "HR", "DOCS"},
          {3, 5, 0, kForever, "NG1", "HRSPACE", "HR", "ODD"}};
}

std::vector<StructureEra> Structures() {
  return {{2, 5, 0, T0 + 29, {Field("ID", "INTEGER"), Field("NAME", "VARCHAR", 20, true)}},
          {2, 5, T0 + 30, kForever,
           {Field("ID", "INTEGER"), Field("NAME", "VARCHAR", 20, true), Field("NOTE", "VARCHAR", 10, true)}},
          {2, 6, 0, T0 + 45, {Field("ID", "SMALLINT")}},
          {2, 6, T0 + 46, kForever, {Field("CODE", "CHAR", 3), Field("QTY", "INTEGER")}},
          {3, 4, 0, kForever,
           {Field("ID", "INTEGER"), Field("BODY", "LONG VARCHAR", 0, true), Field("PIC", "BLOB", 0, true)}},
          {3, 5, 0, kForever, {Field("ID", "INTEGER"), Field("DOC", "XML")}}};
}

const std::vector<Column> kOrders1 = {Column::Of(FieldType::kInteger),
                                      Column::Of(FieldType::kVarchar, 20).Nullable()};
const std::vector<Column> kOrders2 = {Column::Of(FieldType::kInteger), Column::Of(FieldType::kVarchar, 20).Nullable(),
                                      Column::Of(FieldType::kVarchar, 10).Nullable()};
const std::vector<Column> kItems = {Column::Of(FieldType::kSmallint)};
const std::vector<Column> kGoods = {Column::Of(FieldType::kChar, 3), Column::Of(FieldType::kInteger)};
const std::vector<Column> kDocs = {Column::Of(FieldType::kInteger), Column::Of(FieldType::kLongVarchar, 4).Nullable(),
                                   Column::Of(FieldType::kBlob, 4).Nullable()};

Bytes RowOf(const std::vector<Column>& layout, const std::vector<Value>& values) {
  NormalOptions o;
  o.layout = 1;
  return RowWriter(layout).Normal(values, o);
}
// The update of a row from one image to another (of one length) logged as
// an XOR mask: a partial mask over the bytes that differ, or a full mask
// over the row from offset 8 on.
Bytes MaskedUpdate(testkit::RowTarget t, const Bytes& before, const Bytes& after, bool full = false) {
  size_t first = full ? 8 : before.size(), last = 0;
  for (size_t i = 0; i < before.size(); ++i)
    if (before[i] != after[i]) {
      first = std::min(first, i);
      last = i + 1;
    }
  if (full) last = before.size();
  Bytes mask;
  for (size_t i = first; i < last; ++i) mask.push_back(static_cast<uint8_t>(before[i] ^ after[i]));
  return full ? LogRecordBuilder::FullMaskedUpdate(t, mask)
              : LogRecordBuilder::PartialMaskedUpdate(t, static_cast<uint16_t>(first), mask);
}
Value I(int v) { return Value::Data(RowWriter::Int32(v)); }
Value T(const std::string& s) { return Value::Data(RowWriter::Text(s)); }
Value Null() { return Value::Null(); }

// A long-field descriptor with a value of n bytes, and a LOB descriptor.
Value LongField(uint32_t n) {
  Bytes d(24, 0);
  testkit::PutU32(d, 0, 1);
  testkit::PutU32(d, 8, n);
  return Value::Data(d);
}
Value Lob(uint32_t n) {
  Bytes d(60, 0);
  testkit::PutU32(d, 8, n);
  testkit::PutU32(d, 56, 77);
  return Value::Data(d);
}

testkit::CatalogTable Table(const char* name, int fid, std::vector<testkit::CatalogColumn> columns) {
  testkit::CatalogTable t;
  t.creator = "ADM";
  t.name = name;
  t.tid = 2;
  t.fid = fid;
  t.tbspace = "USERSPACE1";
  t.columns = std::move(columns);
  return t;
}

// The catalog transactions of the log: NOTE added to ORDERS, and ITEMS
// dropped and GOODS created with its ids.
std::vector<testkit::CatalogLogRecord> AddNote(uint64_t urid, uint32_t time) {
  testkit::CatalogLogOptions options;
  options.firstUrid = urid;
  testkit::CatalogLogWriter writer(options);
  writer.Assume(Table("ORDERS", 5, {{"ID"}, {"NAME", "VARCHAR", 20}}));
  writer.AddColumns("ADM", "ORDERS", {{"NOTE", "VARCHAR", 10}});
  return writer.Commit(time);
}
std::vector<testkit::CatalogLogRecord> ReplaceItems(uint64_t urid, uint32_t time) {
  testkit::CatalogLogOptions options;
  options.firstUrid = urid;
  testkit::CatalogLogWriter writer(options);
  writer.Assume(Table("ITEMS", 6, {{"ID", "SMALLINT", 2}}));
  writer.DropTable("ADM", "ITEMS", testkit::DropOrder::kTableFirst);
  writer.CreateTable(Table("GOODS", 6, {{"CODE", "CHARACTER", 3}, {"QTY"}}));
  return writer.Commit(time);
}

// The commit times of the workload's transactions.
std::map<uint64_t, long> CommitTimes() {
  return {{0xA0, T0 + 10}, {0xB0, T0 + 20}, {0xC0, T0 + 40}, {0xD0, T0 + 44},
          {0xE0, T0 + 50}, {0xF0, T0 + 60}, {0x100, T0 + 70}, {0x110, T0 + 80}};
}

// A: two inserts of ORDERS; B: an update, a delete and a (partial) masked
// update of ORDERS; C (after ORDERS gained NOTE): an insert and an update
// of three columns; D: an insert of ITEMS and one of ODD whose image cannot
// be decoded; E: an insert of GOODS (the ids of ITEMS); F: an insert of DOCS
// with a LONG VARCHAR and a BLOB value, their manager's records before it;
// G: an insert of ORDERS; H: a full masked update of the row G inserted and
// a masked update of a row the log never shows whole. The catalog
// transactions of the ALTER and of the drop and create lie between.
LogScript Workload() {
  LogScript s;
  s.File(0);  // the first log file of the database: its rows begin empty
  s.Record(0xA0, LogRecordBuilder::Insert({2, 5, 0x101}, RowOf(kOrders1, {I(1), T("ann")})));
  s.Record(0xA0, LogRecordBuilder::Insert({2, 5, 0x102}, RowOf(kOrders1, {I(2), Null()})));
  s.Commit(0xA0, T0 + 10, "ALICE");
  s.Record(0xB0, LogRecordBuilder::Update({2, 5, 0x101}, RowOf(kOrders1, {I(1), T("ann")}),
                                          RowOf(kOrders1, {I(1), T("bob")})));
  s.Record(0xB0, LogRecordBuilder::Delete({2, 5, 0x102}, RowOf(kOrders1, {I(2), Null()})));
  s.Record(0xB0, MaskedUpdate({2, 5, 0x101}, RowOf(kOrders1, {I(1), T("bob")}), RowOf(kOrders1, {I(1), T("bod")})));
  s.Commit(0xB0, T0 + 20, "BOB");
  s.File(1);
  s.Catalog(AddNote(0xB8, T0 + 30));
  s.Record(0xC0, LogRecordBuilder::Insert({2, 5, 0x103}, RowOf(kOrders2, {I(3), T("cy"), T("n1")})));
  s.Record(0xC0, LogRecordBuilder::Update({2, 5, 0x103}, RowOf(kOrders2, {I(3), T("cy"), T("n1")}),
                                          RowOf(kOrders2, {I(3), T("cy"), T("n'2")})));
  s.Commit(0xC0, T0 + 40, "CAROL");
  s.Record(0xD0, LogRecordBuilder::Insert({2, 6, 0x201}, RowOf(kItems, {Value::Data(RowWriter::Int16(7))})));
  s.Record(0xD0, LogRecordBuilder::Insert({3, 5, 0x104}, RowOf(kOrders1, {I(5), T("odd")})));
  s.Commit(0xD0, T0 + 44, "DAN");
  s.Catalog(ReplaceItems(0xD8, T0 + 46));
  s.Record(0xE0, LogRecordBuilder::Insert({2, 6, 0x202}, RowOf(kGoods, {Value::Data(RowWriter::Char("abc", 3)), I(5)})));
  s.Commit(0xE0, T0 + 50, "EVE");
  s.File(LogScript::kActive);
  const testkit::RowTarget docs{3, 4, 0};
  const std::string body = "hello", pic = "\x01\x02\xFF";
  s.Record(0xF0, testkit::WorkloadRecords::LongField(testkit::LongFieldFunction::kAllocate, docs, 5, 0));
  s.Typed(0xF0, testkit::LogType::kRedo, testkit::WorkloadRecords::LongFieldData(docs, 0, body));
  s.Record(0xF0, testkit::WorkloadRecords::Lob(testkit::LobFunction::kStart, docs, 0, 0, nullptr));
  s.Typed(0xF0, testkit::LogType::kRedo, testkit::WorkloadRecords::Lob(testkit::LobFunction::kData, docs, 3, 0, &pic));
  s.Record(0xF0, LogRecordBuilder::Insert({3, 4, 0x301}, RowOf(kDocs, {I(1), LongField(5), Lob(3)})));
  s.Commit(0xF0, T0 + 60, "FAY");
  s.Record(0x100, LogRecordBuilder::Insert({2, 5, 0x105}, RowOf(kOrders2, {I(4), T("late"), Null()})));
  s.Commit(0x100, T0 + 70, "GUS");
  s.Record(0x110, MaskedUpdate({2, 5, 0x105}, RowOf(kOrders2, {I(4), T("late"), Null()}),
                               RowOf(kOrders2, {I(4), T("lane"), Null()}), true));
  s.Record(0x110, MaskedUpdate({2, 5, 0x1FF}, RowOf(kOrders1, {I(9), T("x")}), RowOf(kOrders1, {I(9), T("y")})));
  s.Commit(0x110, T0 + 80, "HAL");
  return s;
}

class DetailedPass : public DetailRunTest {
 protected:
  void RunWorkload(const std::function<void(DetailReport&)>& setUp = {},
                   const std::function<void(DetailReport&)>& detailSetUp = {}) {
    Run(script, Names(), Structures(), CommitTimes(), setUp, detailSetUp);
  }
  LogScript script = Workload();
};

const std::vector<std::string> kAll = {
    "I ADM.ORDERS 010000 old=/ new=1,ann/NN",
    "I ADM.ORDERS 010100 old=/ new=2,<NULL>/NY",
    "U ADM.ORDERS 010300 old=1,ann/NN new=1,bob/NN",
    "D ADM.ORDERS 010400 old=2,<NULL>/NY new=/",
    "U ADM.ORDERS 010500 old=1,bob/NN new=1,bod/NN",
    "I ADM.ORDERS 010A00 old=/ new=3,cy,n1/NNN",
    "U ADM.ORDERS 010B00 old=3,cy,n1/NNN new=3,cy,n'2/NNN",
    "I ADM.ITEMS 010D00 old=/ new=7/N",
    "I HR.ODD 010E00 old=/ new=/",
    "I ADM.GOODS 011600 old=/ new=abc,5/NN",
    "I HR.DOCS 011C00 old=/ new=1,hello,X'0102FF'/NNN",
    "I ADM.ORDERS 011E00 old=/ new=4,late,<NULL>/NNY",
    "U ADM.ORDERS 012000 old=4,late,<NULL>/NNY new=4,lane,<NULL>/NNY",
    "U ADM.ORDERS 012100 old=/ new=/"};

const std::string kMaskedWarning =
    "QEV0772W The operation in the log record with LSN 000000012100 on table ADM.ORDERS cannot be rebuilt "
    "(masked update); it is reported without row images.";
const std::string kUndecodedWarning =
    "QEV0002W A row image of table HR.ODD cannot be decoded (log record with LSN 000000010E00); the operation is "
    "reported without row images.";

TEST_F(DetailedPass, EveryOperationWithTheImagesOfItsTimeInCsdetail) {
  RunWorkload();
  // Rows before the ALTER decode with two columns, rows after it with
  // three; the ids of the dropped ITEMS decode as GOODS after the drop. The
  // masked updates are rebuilt from the rows the log shows whole (forward
  // from the first log file) and decoded by the structure of their time;
  // the LONG VARCHAR and BLOB values come from their managers' records. The
  // masked update of a row the log never shows whole and the row that
  // cannot be decoded are reported without images and the pass goes on.
  EXPECT_EQ(ShortDetails(), kAll);
  EXPECT_EQ(Warnings(), (std::vector<std::string>{kUndecodedWarning, kMaskedWarning}));
  // Both are counted as left out, and the footer says so before its line.
  EXPECT_EQ(leftOut, 2u);
  ASSERT_GE(recorder.events.size(), 2u);
  const auto& counted = recorder.events[recorder.events.size() - 2];
  EXPECT_EQ(counted.key, "QEV0778W");
  EXPECT_EQ(counted.level, 0);
  EXPECT_EQ(counted.text.rfind("2 operations could not be reported whole", 0), 0u) << counted.text;
  EXPECT_EQ(recorder.events.back().key, "REP_FOOT_LINE");

  const std::vector<DetailOperation> details = Details();
  ASSERT_EQ(details.size(), kAll.size());
  EXPECT_EQ(details[0].operation,
            (std::vector<std::string>{"IBMDEFAULTGROUP", "USERSPACE1", "ADM", "ORDERS", "I", "2024/03/01", "10:20:10",
                                      "0000000000A0", "000000010000", "ALICE"}));
  EXPECT_EQ(details[2].names, (std::vector<std::string>{"ID", "NAME"}));
  EXPECT_EQ(details[6].names, (std::vector<std::string>{"ID", "NAME", "NOTE"}));
  EXPECT_EQ(details[6].types, (std::vector<std::string>{"INTEGER", "VARCHAR", "VARCHAR"}));
  EXPECT_EQ(details[9].names, (std::vector<std::string>{"CODE", "QTY"}));
  EXPECT_EQ(details[4].names, (std::vector<std::string>{"ID", "NAME"}));
  EXPECT_TRUE(details[13].names.empty());
  // On the catalog partition the structures are asked by log position.
  EXPECT_EQ(positionLookups, 13);
  EXPECT_EQ(timeLookups, 0);
}

// The structures in a History as well: the pass keeps each structure's
// images from one operation to the next (across the ALTER between B and C,
// the ids of ITEMS taken by GOODS, a row that cannot be decoded, masked
// updates, long values) and reports every operation as the lookups one by
// one gave it; the tracker's own lookups are no longer asked. The History
// now shows the ALTER between the first log file and H, so H's masked
// update of the row G inserted is not rebuilt either.
TEST_F(DetailedPass, ImagesKeptPerHistoryStructureAsLookedUpOneByOne) {
  structuresInHistory = true;
  RunWorkload();
  std::vector<std::string> expected = kAll;
  expected[12] = "U ADM.ORDERS 012000 old=/ new=/";
  EXPECT_EQ(ShortDetails(), expected);
  const std::string barred =
      "QEV0772W The operation in the log record with LSN 0000000%s on table ADM.ORDERS cannot be rebuilt "
      "(QEV0145E The update of table 5 in table space 2 (transaction 000000000110) cannot be rebuilt in either "
      "direction.); it is reported without row images.";
  auto barredAt = [&barred](const char* lsn) {
    std::string text = barred;
    return text.replace(text.find("%s"), 2, lsn);
  };
  EXPECT_EQ(Warnings(), (std::vector<std::string>{kUndecodedWarning, barredAt("12000"), barredAt("12100")}));
  EXPECT_EQ(leftOut, 3u);
  const std::vector<DetailOperation> details = Details();
  ASSERT_EQ(details.size(), kAll.size());
  EXPECT_EQ(details[4].names, (std::vector<std::string>{"ID", "NAME"}));
  EXPECT_EQ(details[6].names, (std::vector<std::string>{"ID", "NAME", "NOTE"}));
  EXPECT_EQ(details[7].names, (std::vector<std::string>{"ID"}));
  EXPECT_EQ(details[9].names, (std::vector<std::string>{"CODE", "QTY"}));
  EXPECT_EQ(details[11].names, (std::vector<std::string>{"ID", "NAME", "NOTE"}));
  EXPECT_EQ(positionLookups, 0);
  EXPECT_EQ(timeLookups, 0);
}

// A callback may change the images it is handed: the pass keeps none of
// them for the next operation, and every operation is decoded as when no
// callback changed anything.
TEST_F(DetailedPass, ACallbackThatChangesTheImagesChangesNoLaterOperation) {
  struct Seen {
    std::vector<std::string> rows;
  } seen;
  structuresInHistory = true;
  callbackUser = &seen;
  callback = [](DB2LogRecord*, DB2LogRecord*, const icu::UnicodeString& action, const icu::UnicodeString&,
                const icu::UnicodeString&, const icu::UnicodeString&, const icu::UnicodeString& table, int* count,
                Image* before, Image* after, void* user) {
    auto text = [](const Image* image) {
      std::string out;
      for (const SDB2LogRecordDataField& c : *image) {
        std::string name, value;
        out += c.getName().toUTF8String(name) + "=" + c.getValue().toUTF8String(value) + ";";
      }
      return out;
    };
    std::string a, t;
    static_cast<Seen*>(user)->rows.push_back(action.toUTF8String(a) + " " + table.toUTF8String(t) + " " +
                                             std::to_string(*count) + " " + text(before) + " | " + text(after));
    // The callback makes the images its own.
    for (Image* image : {before, after}) {
      for (SDB2LogRecordDataField& c : *image) {
        c.m_usName = icu::UnicodeString("changed");
        c.setValue(icu::UnicodeString("changed"));
      }
      image->push_back(Field("EXTRA", "INTEGER"));
    }
    return 0;
  };
  RunWorkload();
  const std::vector<std::string> expected = {
      "INSERT ORDERS 2 ID=1;NAME=ann; | ",
      "INSERT ORDERS 2 ID=2;NAME=<NULL>; | ",
      "UPDATE ORDERS 2 ID=1;NAME=ann; | ID=1;NAME=bob;",
      "DELETE ORDERS 2 ID=2;NAME=<NULL>; | ",
      "UPDATE ORDERS 2 ID=1;NAME=bob; | ID=1;NAME=bod;",
      "INSERT ORDERS 3 ID=3;NAME=cy;NOTE=n1; | ",
      "UPDATE ORDERS 3 ID=3;NAME=cy;NOTE=n1; | ID=3;NAME=cy;NOTE=n'2;",
      "INSERT ITEMS 1 ID=7; | ",
      "INSERT ODD 0  | ",
      "INSERT GOODS 2 CODE=abc;QTY=5; | ",
      "INSERT DOCS 3 ID=1;BODY=hello;PIC=X'0102FF'; | ",
      "INSERT ORDERS 3 ID=4;NAME=late;NOTE=<NULL>; | ",
      "UPDATE ORDERS 0  | ",
      "UPDATE ORDERS 0  | "};
  EXPECT_EQ(seen.rows, expected);
}

// The events that open an operation: blank line, divider, the operation's
// table and its names table.
std::vector<std::string> OperationHead(const std::string& action, const std::string& lsn) {
  return {"0 |\n",
          "0 |" + std::string(75, '-') + "\n",
          "0 |\nAction Date       Time     URID         LSN          Status   Auth id  \n"
          "------ ---------- -------- ------------ ------------ -------- -------- \n" +
              action + " 2024-03-01 10:20:20 0000000000B0 0000000" + lsn + " COMPLETE BOB      \n",
          "0 |\nNode group         Tablespace         Owner      Table               \n"
          "------------------ ------------------ ---------- ------------------- \n"
          "IBMDEFAULTGROUP    USERSPACE1         ADM        ORDERS              \n"};
}

TEST_F(DetailedPass, ReportLinesOfAnUpdateADeleteAndAMaskedUpdate) {
  RunWorkload([](DetailReport& r) { r.SetURID("B0"); });
  std::vector<std::string> events;
  for (const auto& e : recorder.events)
    events.push_back(std::to_string(e.level) + " " + e.key + (e.key == "DLREP_HEAD" ? "" : "|" + e.text));
  std::vector<std::string> expected = {"0 DLREP_HEAD",
                                       "0 DLREP_ADD_FILTERS|Filters:\n",
                                       "0 REP_DATABASE|  Database:   SAMPLE\n",
                                       "0 REP_ACTION|  Actions:    update insert delete\n",
                                       "0 DLREP_URID|  URIDs:      0000000000B0\n",
                                       "0 REP_OPTIONS|Options:\n"};
  auto add = [&expected](const std::vector<std::string>& lines) {
    expected.insert(expected.end(), lines.begin(), lines.end());
  };
  add(OperationHead("UPDATE", "10300"));
  add({"0 |\nRow    ID NAME \n------ -- ---- \nafter  1  bob  \n", "0 |before 1  ann  \n"});
  add(OperationHead("DELETE", "10400"));
  add({"0 |\nRow    ID NAME   \n------ -- ------ \nafter  -  -      \n", "0 |before 2  <NULL> \n"});
  add(OperationHead("UPDATE", "10500"));
  add({"0 |\nRow    ID NAME \n------ -- ---- \nafter  1  bod  \n", "0 |before 1  bob  \n"});
  add({"0 |\n\n", "0 REP_FOOT_LINE|=========================== End of report ===============================\n"});
  EXPECT_EQ(events, expected);
}

struct FilterCase {
  const char* name;
  std::function<void(DetailReport&)> setUp;
  std::vector<size_t> operations;  // indexes into kAll
};

TEST_F(DetailedPass, FiltersOfTheReplay) {
  const FilterCase cases[] = {
      {"second operation of each transaction", [](DetailReport& r) { r.SetIndexBounds("2"); }, {1, 3, 6, 8, 13}},
      {"operations from the second on", [](DetailReport& r) { r.SetIndexBounds("2:"); }, {1, 3, 4, 6, 8, 13}},
      {"column value, operations without columns kept",
       [](DetailReport& r) {
         r.SetColumnName(icu::UnicodeString(u"NAME"));
         r.SetColumnValue(icu::UnicodeString(u"bob"));
       },
       {2, 4, 8, 13}},
      {"column value with index bounds",
       [](DetailReport& r) {
         r.SetColumnName(icu::UnicodeString(u"ID"));
         r.SetColumnValue(icu::UnicodeString(u"3"));
         r.SetIndexBounds("2");
       },
       {6}},
      {"end time stops the pass", [](DetailReport& r) { r.SetEndDateTime(T0 + 45); }, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"begin time", [](DetailReport& r) { r.SetBeginDateTime(T0 + 45); }, {9, 10, 11, 12, 13}},
      {"deletes only", [](DetailReport& r) { r.SetAction("d"); }, {3}},
      {"owner", [](DetailReport& r) { r.SetOwner("HR"); }, {8, 10}},
      {"table list", [](DetailReport& r) { r.SetTableList("ADM.GOODS HR.DOCS"); }, {9, 10}},
      {"auth ids", [](DetailReport& r) { r.SetAuthIdList("CAROL"); }, {5, 6}},
      {"URIDs", [](DetailReport& r) { r.SetURIDSet("C0,F0"); }, {5, 6, 10}},
      {"LSNs", [](DetailReport& r) { r.SetLSNSet("10100..10400"); }, {1, 2, 3}},
      {"table space id", [](DetailReport& r) { r.SetTID(3); }, {8, 10}},
      {"table id", [](DetailReport& r) { r.SetFID(6); }, {7, 9}},
  };
  for (const FilterCase& c : cases) {
    recorder.events.clear();
    RunWorkload({}, c.setUp);
    std::vector<std::string> expected;
    for (size_t i : c.operations) expected.push_back(kAll[i]);
    EXPECT_EQ(ShortDetails(), expected) << c.name;
  }
}

TEST_F(DetailedPass, ConstantNamesReplaceTheNamesStorage) {
  RunWorkload({}, [](DetailReport& r) {
    r.SetConstantNames(icu::UnicodeString(u"NG"), icu::UnicodeString(u"TS"), icu::UnicodeString(u"OWN"),
                       icu::UnicodeString(u"TAB"));
    r.SetNamesStorage((std::string(::testing::TempDir()) + "/no-such-store").c_str());
  });
  const std::vector<DetailOperation> details = Details();
  ASSERT_EQ(details.size(), kAll.size());
  for (const DetailOperation& d : details)
    EXPECT_EQ(std::vector<std::string>(d.operation.begin(), d.operation.begin() + 4),
              (std::vector<std::string>{"NG", "TS", "OWN", "TAB"}));
  // The operation lines show the table name as auth id, always complete.
  size_t rows = 0;
  for (const auto& e : recorder.events)
    if (e.text.find("INSERT 2024-03-01") != std::string::npos) {
      EXPECT_NE(e.text.find("COMPLETE TAB "), std::string::npos) << e.text;
      ++rows;
    }
  EXPECT_EQ(rows, 8u);
}

TEST_F(DetailedPass, LevelFourFiresNothingButStoresAndGenerates) {
  RunWorkload({}, [this](DetailReport& r) {
    r.SetVerbose(4);
    r.SetSQLGen("r");
    r.SetSQLFileName((work / "out.sql").c_str());
  });
  EXPECT_EQ(ShortDetails(), kAll);
  for (const auto& e : recorder.events) EXPECT_EQ(e.level, 1) << e.key << " " << e.text;
  const std::string sql = qevtest::ReadFile(work / "out.sql");
  EXPECT_NE(sql.find("INSERT INTO \"ADM\".\"GOODS\""), std::string::npos) << sql;
  EXPECT_NE(sql.find("'n''2'"), std::string::npos) << sql;
}

// Counts the reconstructors the detailed pass makes and keeps the
// parameters the last one was given; with throwAt set, the rebuild of a
// masked update committed at that time throws (with failsOutright, what
// the pass does not take for a failed rebuild).
class Reconstructors : public ReconstructorFactory {
 public:
  Reconstructors() { ReconstructorFactory::Replace(this); }
  ~Reconstructors() override { ReconstructorFactory::Replace(nullptr); }
  Reconstructors(const Reconstructors&) = delete;
  Reconstructors& operator=(const Reconstructors&) = delete;

  Reconstructor* Create(DB2CLIConnection* connection, Archeologist* history, short node, BackupManager* backups,
                        long recordTime) override {
    ++made;
    withHistory = history != nullptr;
    withBackups = backups != nullptr;
    return new Recording(*this, connection, history, node, backups, recordTime);
  }

  int made = 0;
  bool withHistory = false;
  bool withBackups = false;
  SReconParams params;
  size_t maskedRows = 0;
  long throwAt = -1;
  bool failsOutright = false;

 private:
  class Recording : public Reconstructor {
   public:
    Recording(Reconstructors& owner, DB2CLIConnection* connection, Archeologist* history, short node,
              BackupManager* backups, long recordTime)
        : Reconstructor(connection, history, node, backups, recordTime), m_owner(owner) {}
    ~Recording() override {
      m_owner.params = GetReconParams();
      m_owner.maskedRows = m_owner.params.pTFRT != nullptr ? m_owner.params.pTFRT->size() : 0;
    }

   protected:
    DB2BackupImage* LocateBefore(long t, unsigned char granularity) const override {
      if (GetRecordTime() == m_owner.throwAt && m_owner.failsOutright) throw std::runtime_error("log gone");
      if (GetRecordTime() == m_owner.throwAt) throw Exception("QEV0108E", "log gone");
      return Reconstructor::LocateBefore(t, granularity);
    }

   private:
    Reconstructors& m_owner;
  };
};

class BackupManagers : public BackupManagerFactory {
 public:
  BackupManagers() { BackupManagerFactory::Replace(this); }
  ~BackupManagers() override { BackupManagerFactory::Replace(nullptr); }
  BackupManagers(const BackupManagers&) = delete;
  BackupManagers& operator=(const BackupManagers&) = delete;
  BackupManager* Create() override {
    ++made;
    return BackupManagerFactory::Create();
  }
  int made = 0;
};

TEST_F(DetailedPass, OneReconstructorAndBackupSetServeEveryRebuildOfThePass) {
  Reconstructors reconstructors;
  BackupManagers managers;
  RunWorkload({}, [](DetailReport& r) {
    r.SetNeverAccessPageFiles(true);
    r.SetBeginDateTime(T0);
  });
  // Three masked updates and the long values of an insert, rebuilt by one
  // reconstructor with the report's settings.
  EXPECT_EQ(ShortDetails(), kAll);
  EXPECT_EQ(reconstructors.made, 1);
  EXPECT_EQ(managers.made, 1);
  EXPECT_TRUE(reconstructors.withHistory);
  EXPECT_TRUE(reconstructors.withBackups);
  EXPECT_EQ(reconstructors.maskedRows, 3u);
  EXPECT_EQ(reconstructors.params.bNeverReadPageFiles, 1);
  EXPECT_EQ(reconstructors.params.bNeverReadBackups, 0);
  EXPECT_EQ(reconstructors.params.tBegin, static_cast<long>(T0));
}

struct DirectionCase {
  const char* direction;
  std::string rebuilt;  // the masked update of ORDERS in B
  size_t warnings;
};

TEST_F(DetailedPass, TheReportsDirectionDecidesWhereMaskedUpdatesAreRebuiltFrom) {
  // Forward from the first log file rebuilds; backward finds no later image
  // and no live row.
  const DirectionCase cases[] = {
      {"forward", kAll[4], 2},
      {"backward", "U ADM.ORDERS 010500 old=/ new=/", 4},
  };
  for (const DirectionCase& c : cases) {
    recorder.events.clear();
    RunWorkload({}, [&c](DetailReport& r) { r.SetReconstructionDirection(c.direction); });
    const std::vector<std::string> details = ShortDetails();
    ASSERT_EQ(details.size(), kAll.size()) << c.direction;
    EXPECT_EQ(details[4], c.rebuilt) << c.direction;
    EXPECT_EQ(Warnings().size(), c.warnings) << c.direction;
  }
}

TEST_F(DetailedPass, ARebuildThatThrowsWarnsAndThePassGoesOn) {
  Reconstructors reconstructors;
  reconstructors.throwAt = T0 + 20;
  RunWorkload();
  std::vector<std::string> expected = kAll;
  expected[4] = "U ADM.ORDERS 010500 old=/ new=/";
  EXPECT_EQ(ShortDetails(), expected);
  const std::string warning = Warnings().at(0);
  EXPECT_EQ(warning.rfind("QEV0772W The operation in the log record with LSN 000000010500 on table ADM.ORDERS cannot "
                          "be rebuilt (QEV0108E ",
                          0),
            0u)
      << warning;
  EXPECT_NE(warning.find("log gone"), std::string::npos) << warning;
  EXPECT_EQ(leftOut, 3u);
}

// The workers, batches and ring of a pass on threads: as the machine gives
// them, several workers taking a few operations each in turn, and a ring
// that the reading thread fills (it then waits for room).
struct ThreadsAndBatch {
  const char* threads;  // QEV_DETAIL_THREADS, null: unset
  const char* batch;    // QEV_DETAIL_BATCH, null: unset
  const char* ring;     // QEV_DETAIL_RING, null: unset
  // "workers N, batch M, ring R" for a failure's message.
  std::string Name() const {
    return std::string("workers ") + (threads != nullptr ? threads : "default") + ", batch " +
           (batch != nullptr ? batch : "default") + ", ring " + (ring != nullptr ? ring : "default");
  }
};
const ThreadsAndBatch kThreadsAndBatches[] = {{nullptr, nullptr, nullptr}, {"3", "1", nullptr},
                                              {"2", "2", nullptr},         {"4", "3", nullptr},
                                              {"3", "1", "4"},             {"2", "2", "5"}};

// The pass's workers, batches and ring set for one scope.
class WithThreads {
 public:
  explicit WithThreads(const ThreadsAndBatch& tb)
      : m_threads("QEV_DETAIL_THREADS", tb.threads),
        m_batch("QEV_DETAIL_BATCH", tb.batch),
        m_ring("QEV_DETAIL_RING", tb.ring) {}

 private:
  qevtest::ScopedEnv m_threads;
  qevtest::ScopedEnv m_batch;
  qevtest::ScopedEnv m_ring;
};

// A pass that fails in the middle leaves on threads what it leaves on one:
// the operations before the failing one printed and in csdetail, then the
// failure.
TEST_F(DetailedPass, AFailedPassOnThreadsLeavesWhatItLeavesOnOneThread) {
  Reconstructors reconstructors;
  reconstructors.throwAt = T0 + 20;
  reconstructors.failsOutright = true;
  auto run = [this](bool threads) {
    EXPECT_THROW(RunWorkload({}, [threads](DetailReport& r) {
                   r.SetSQLGen("r");
                   r.SetThreadedPass(threads);
                 }),
                 std::runtime_error);
    std::vector<std::string> out = ShortDetails();
    for (const auto& e : recorder.events)
      if (e.key != "DLREP_HEAD") out.push_back(e.text);
    return out;
  };
  const std::vector<std::string> one = run(false);
  for (const ThreadsAndBatch& tb : kThreadsAndBatches) {
    const WithThreads setting(tb);
    EXPECT_EQ(run(true), one) << tb.Name();
  }
  ASSERT_GE(one.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(one.begin(), one.begin() + 4),
            std::vector<std::string>(kAll.begin(), kAll.begin() + 4));
}

// A listener that fails on the nth report line it gets once armed, and
// keeps the lines it got before.
class FailingListener : public UIListener {
 public:
  explicit FailingListener(int failAt) : m_nFailAt(failAt) { UIDirector::addListener(this); }
  ~FailingListener() override { UIDirector::removeListener(this); }
  FailingListener(const FailingListener&) = delete;
  FailingListener& operator=(const FailingListener&) = delete;
  int prompt(UIEvent&) override { return -1; }
  void status(UIEvent& event) override {
    if (!armed || event.GetLevel() != UIEvent::LEVEL_OUTPUT) return;
    if (++m_nSeen == m_nFailAt) throw std::runtime_error("the console is gone");
    icu::UnicodeString text;
    event.GetMessage(text);
    lines.emplace_back();
    text.toUTF8String(lines.back());
  }
  bool AnyThread() const override { return true; }
  bool armed = false;
  std::vector<std::string> lines;

 private:
  int m_nFailAt;
  int m_nSeen = 0;
};

// Where delivering the lines fails in the middle of an operation, the pass
// on threads leaves what one thread leaves: the lines before, csdetail up
// to the operation before, and the failure.
TEST_F(DetailedPass, AFailingListenerLeavesOnThreadsWhatItLeavesOnOneThread) {
  for (int failAt : {12, 40}) {
    auto run = [this, failAt](bool threads) {
      FailingListener listener(failAt);
      EXPECT_THROW(RunWorkload({}, [threads, &listener](DetailReport& r) {
                     r.SetSQLGen("r");
                     r.SetThreadedPass(threads);
                     listener.armed = true;
                   }),
                   std::runtime_error);
      std::vector<std::string> out = ShortDetails();
      out.push_back("--");
      // The header's lines tell the time of the run.
      out.insert(out.end(), listener.lines.begin() + std::min<size_t>(listener.lines.size(), 4), listener.lines.end());
      return out;
    };
    const std::vector<std::string> one = run(false);
    EXPECT_GT(one.size(), 2u) << failAt;
    for (const ThreadsAndBatch& tb : kThreadsAndBatches) {
      const WithThreads setting(tb);
      EXPECT_EQ(run(true), one) << "line " << failAt << ", " << tb.Name();
    }
  }
}

TEST_F(DetailedPass, LongStoresAndCachesAreRemovedAndCsdetailKeptAfterTheRun) {
  // What the rebuilds of the detailed pass (opened by SoftOpen) leave in
  // the work directory: LOB values copied out of a backup, the slot cache
  // and the page caches below the log cache path.
  RunWorkload({}, [this](DetailReport&) {
    for (const char* dir : {"LONG/SAMPLE/LOBBCKP/20240301102000", "cache/cachedbackups/SAMPLE/20240301102000/[2].[5]",
                            "cache/edatcachedir/SAMPLE"}) {
      ASSERT_TRUE(CreateDir(work / dir, nullptr));
      qevtest::WriteFile(work / dir + "/f", "data");
    }
  });
  EXPECT_EQ(Entries(work / "LONG/SAMPLE"), std::vector<std::string>{"writechk"});
  EXPECT_TRUE(Entries(work / "cache").empty());
  EXPECT_TRUE(FileExists((work / "csdetail.mlg").c_str()));
  EXPECT_TRUE(FileExists((work / "csdetail.mlx").c_str()));
}

// The pass on threads (reading and looking up, decoding, statements,
// csdetail records, report lines) gives what one thread gives: the same
// events in the same order, csdetail, the script and the count left out,
// at every level, in every generation mode, with the structures from the
// tracker and from a History, and with filters.
TEST_F(DetailedPass, ThreadsGiveWhatOneThreadGives) {
  struct Case {
    const char* name;
    bool history;
    std::function<void(DetailReport&)> setUp;
  };
  const Case cases[] = {
      {"level 2, redo SQL", false, [](DetailReport& r) { r.SetSQLGen("r"); }},
      {"level 2, redo SQL, History", true, [](DetailReport& r) { r.SetSQLGen("r"); }},
      {"level 0, undo SQL", true,
       [](DetailReport& r) {
         r.SetVerbose(0);
         r.SetSQLGen("u");
       }},
      {"level 3, redo CSV", false,
       [](DetailReport& r) {
         r.SetVerbose(3);
         r.SetSQLGen("rd");
       }},
      {"level 4, undo CSV", true,
       [](DetailReport& r) {
         r.SetVerbose(4);
         r.SetSQLGen("ud");
       }},
      {"no generation, no csdetail", false, [](DetailReport& r) { r.SetUseDetailStorage(false); }},
      {"index bounds and owner", true,
       [](DetailReport& r) {
         r.SetSQLGen("r");
         r.SetIndexBounds("2:");
         r.SetOwner("ADM");
       }},
      {"column value", false,
       [](DetailReport& r) {
         r.SetSQLGen("r");
         r.SetColumnName(icu::UnicodeString(u"NAME"));
         r.SetColumnValue(icu::UnicodeString(u"bob"));
       }},
  };
  struct Outcome {
    std::vector<std::string> events;
    std::string csdetail;
    std::string script;
    uint64_t leftOut = 0;
  };
  auto run = [this](const Case& c, bool threads) {
    structuresInHistory = c.history;
    const std::string script = work / "out.sql";
    std::remove(script.c_str());
    RunWorkload({}, [&](DetailReport& r) {
      r.SetSQLFileName(script.c_str());
      c.setUp(r);
      r.SetThreadedPass(threads);
    });
    Outcome o;
    // The header's line tells the time of the run.
    for (const auto& e : recorder.events)
      o.events.push_back(e.key + "|" + std::to_string(e.level) + "|" + std::to_string(e.type) + "|" +
                         (e.key == "DLREP_HEAD" ? std::string() : e.text));
    if (FileExists((work / "csdetail.mlg").c_str()))
      o.csdetail = qevtest::ReadFile(work / "csdetail.mlg") + qevtest::ReadFile(work / "csdetail.mlx");
    if (FileExists(script.c_str())) o.script = qevtest::ReadFile(script);
    o.leftOut = leftOut;
    return o;
  };
  for (const Case& c : cases) {
    const Outcome one = run(c, false);
    EXPECT_FALSE(one.events.empty()) << c.name;
    for (const ThreadsAndBatch& tb : kThreadsAndBatches) {
      const WithThreads setting(tb);
      const Outcome threads = run(c, true);
      const std::string name = std::string(c.name) + ", " + tb.Name();
      EXPECT_EQ(threads.events, one.events) << name;
      EXPECT_EQ(threads.csdetail, one.csdetail) << name;
      EXPECT_EQ(threads.script, one.script) << name;
      EXPECT_EQ(threads.leftOut, one.leftOut) << name;
    }
  }
}

}  // namespace
}  // namespace detail
