// The summary pass over a scripted log: the report events at every level,
// the rows of the work storages, the filters, the period and the joining of
// rows logged in parts.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ExceptionKey.h"
#include "HistoryTracker.h"
#include "SummaryFixture.h"
#include "SummaryScript.h"
#include "SystemCatalog.h"
#include "TestUtil.h"
#include "foundation/Cores.h"
#include "foundation/FileStorage.h"
#include "foundation/SigHandler.h"
#include "logs/DB2LogRecord.h"

namespace summary {
namespace {

constexpr uint32_t T0 = 1709288400;  // 2024-03-01 10:20:00 UTC
constexpr long kForever = 0x7fffffff;

const int kSysTablesId = testkit::SystemCatalog::Fid("SYSTABLES");
const int kSysColumnsId = testkit::SystemCatalog::Fid("SYSCOLUMNS");

// Which table each pair of ids named when: ORDERS gives its ids to INVOICES
// at T0 + 30 (a DDL transaction of the log drops the one and creates the
// other); table 7/7 is known to nobody.
std::vector<TableEra> History() {
  return {{2, 5, 0, T0 + 29, "IBMDEFAULTGROUP", "USERSPACE1", "ADM", "ORDERS"},
          {2, 5, T0 + 30, kForever, "IBMDEFAULTGROUP", "USERSPACE1", "ADM", "INVOICES"},
          {2, 6, 0, kForever, "IBMDEFAULTGROUP", "USERSPACE1", "ADM", "ITEMS"},
          {3, 4, 0, kForever, "NG1", "HRSPACE", "HR", "STAFF"},
          {4, 2, 0, kForever, "IBMDEFAULTGROUP", "ZELTSP", "ZEL", "ZLOG"},
          {2, 65535, 0, kForever, "IBMDEFAULTGROUP", "USERSPACE1", "ADM", "NONE"},
          {0, kSysTablesId, 0, kForever, "IBMCATGROUP", "SYSCATSPACE", "SYSIBM", "SYSTABLES"},
          {0, kSysColumnsId, 0, kForever, "IBMCATGROUP", "SYSCATSPACE", "SYSIBM", "SYSCOLUMNS"}};
}

// The DDL transaction: ORDERS dropped, INVOICES created with its ids.
std::vector<testkit::CatalogLogRecord> DropAndCreate(uint64_t urid, uint32_t time) {
  testkit::CatalogLogOptions options;
  options.firstUrid = urid;
  testkit::CatalogLogWriter writer(options);
  testkit::CatalogTable orders;
  orders.creator = "ADM";
  orders.name = "ORDERS";
  orders.tid = 2;
  orders.fid = 5;
  orders.tbspace = "USERSPACE1";
  orders.columns = {testkit::CatalogColumn{"ID"}, testkit::CatalogColumn{"AMOUNT"}};
  writer.Assume(orders);
  writer.DropTable("ADM", "ORDERS", testkit::DropOrder::kTableFirst);
  testkit::CatalogTable invoices = orders;
  invoices.name = "INVOICES";
  writer.CreateTable(invoices);
  return writer.Commit(time);
}

// The log of the pass: in file 10 a transaction that began before the log
// read (A), one over several tables (B) with a rolled-back one (C) among
// its records; in file 11 the DDL transaction (D) and one that writes the
// reused ids (E); in the active log one that never ends (F) and a last one
// (G).
LogScript Workload() {
  LogScript s;
  s.File(10);
  s.Record(0xA0, LogRecordBuilder::Insert({2, 5, 0x101}, Image(16)), true).Commit(0xA0, T0 + 10, "ALICE");
  s.Insert(0xB0, {2, 6, 0x201}).Insert(0xB0, {2, 6, 0x202}).Insert(0xC0, {2, 5, 0x102});
  s.Insert(0xB0, {2, 6, 0x203}).Delete(0xB0, {2, 6, 0x200}).Abort(0xC0);
  s.Update(0xB0, {3, 4, 0x301}).Insert(0xB0, {2, 65535, 0x1}).Insert(0xB0, {4, 2, 0x401});
  s.Insert(0xB0, {7, 7, 0x701}).Commit(0xB0, T0 + 20, "BOB");
  s.File(11);
  s.Catalog(DropAndCreate(0xD0, T0 + 30));
  s.Insert(0xE0, {2, 5, 0x103}).MaskedUpdate(0xE0, {3, 4, 0x302}).Commit(0xE0, T0 + 40, "CAROL");
  s.File(LogScript::kActive);
  s.Insert(0xF0, {2, 6, 0x204});
  s.Delete(0x100, {3, 4, 0x303}).Commit(0x100, T0 + 50, "ALICE");
  return s;
}

class Pass : public SampleConnection {
 protected:
  void SetUp() override {
    env.Client()->SetDbConfig("SAMPLE", 23, "u16", "1");  // LOGRETAIN: recoverable
    SampleConnection::SetUp();
  }

  // A report on the work directory at the level, with the script as its
  // log and the history as its tracker, printed whole (or only its pass);
  // setUp sets its filters.
  void Run(const LogScript& script, int level, const std::function<void(TestReport&)>& setUp = {},
           bool whole = false) {
    Logs logs(script, adjustLog);
    HistoryTrackerFactory trackers(History());
    trackers.walkedTo = walkedTo;
    TestReport report;
    report.SetConnection(connection.get());
    report.SetWorkPath(work.path());
    report.SetVerbose(level);
    if (setUp) setUp(report);
    report.PreConfigure();
    report.Open();
    recorder.events.clear();
    if (whole)
      report.Print();
    else
      report.PrintBody();
    nameLookups = trackers.last->nameLookups;
    tablespaceLookups = trackers.last->tablespaceLookups;
    parsed = trackers.last->parsed;
    totals = {report.GetTotalInserts(), report.GetTotalUpdates(), report.GetTotalDeletes()};
    leftOut = report.GetLeftOutCount();
    readTo = logs.last->Position();
    readsApart = logs.last->ReadsApart();
    report.Close();
  }

  // Every event as "<level> <key>|<text>"; the report time is left out.
  std::vector<std::string> Events() const {
    std::vector<std::string> out;
    for (const auto& e : recorder.events)
      out.push_back(std::to_string(e.level) + " " + e.key + "|" + (e.key == "REP_HEADER" ? "" : e.text));
    return out;
  }
  template <class Row>
  std::vector<Row> Rows(const char* name) {
    DB2LRStorage store;
    store.Open((work / name).c_str(), somReadOnly);
    std::vector<Row> rows(static_cast<size_t>(store.GetNumRecords()));
    for (size_t i = 0; i < rows.size(); ++i) store.Read(static_cast<int>(i), rows[i], nullptr);
    return rows;
  }
  // csnames in short: "TABLE/A" for a record, "@URID/S" for a commit.
  std::vector<std::string> Stored() {
    std::vector<std::string> out;
    for (const auto& row : Rows<std::vector<std::string>>("csnames")) {
      EXPECT_EQ(row.size(), 7u);
      if (row.size() == 7) out.push_back(row[0] == "N" ? row[4] + "/" + row[5] : "@" + row[1].substr(8) + "/" + row[5]);
    }
    return out;
  }
  std::vector<DB2LogRecord> Session() {
    FileStorage store;
    store.Open((work / "csession").c_str(), somReadOnly);
    std::vector<DB2LogRecord> out(static_cast<size_t>(store.GetNumRecords()));
    for (size_t i = 0; i < out.size(); ++i) store.Read(static_cast<int>(i), &out[i], nullptr);
    return out;
  }

  qevtest::ScopedZone utc{"UTC"};
  qevtest::TempDir work;
  qevtest::ReportRecorder recorder;
  int nameLookups = 0;
  int tablespaceLookups = 0;
  std::vector<int> totals;  // inserts, updates, deletes
  uint64_t leftOut = 0;     // operations the pass left out
  size_t readTo = 0;        // records of the script read
  size_t readsApart = 0;    // of them, read off the test's thread
  std::function<void(qevtest::ScriptedLog&)> adjustLog;  // sets the scripted reader up further
  SQLU_LSN walkedTo = MaxLSN;        // how far the tracker's history has walked
  std::vector<std::string> parsed;  // URIDs of the transactions handed to it
};

// --- The texts of the report's lines ---

std::string Cell(const std::string& text, size_t width) { return text + std::string(width + 1 - text.size(), ' '); }
std::string Dashes(size_t n, char c = '-') { return std::string(n, c); }

// The transaction's header table: divider, titles, its row, and at levels 0
// and 1 the footer divider.
std::string Head(const std::string& urid, const std::string& lsn, const std::string& time, const std::string& status,
                 const std::string& auth, bool divider) {
  const std::string titles = "URID         LSN          Date       Time     Status   Auth id  ";
  return "0 |\n" + Dashes(63, '=') + "\n" + titles + "\n" +
         "------------ ------------ ---------- -------- -------- -------- \n" + Cell("000000000" + urid, 12) +
         Cell("000000" + lsn, 12) + "2024-03-01 " + Cell(time, 8) + Cell(status, 8) + Cell(auth, 8) + "\n" +
         (divider ? Dashes(63) + "\n" : "");
}

const char* const kDef = "IBMDEFAULTGROUP";
const char* const kCat = "IBMCATGROUP";

std::string Names(const std::string& ng, const std::string& ts, const std::string& owner, const std::string& table) {
  return Cell(ng, 18) + Cell(ts, 18) + Cell(owner, 10) + Cell(table, 18);
}
// A line of an operation at level 0 (with its LSN) or 1; the first line of
// a transaction comes with the column titles.
std::string Line(const std::string& names, const std::string& action, const std::string& lsn, bool first) {
  const bool level0 = !lsn.empty();
  std::string titles = "Node group         Tablespace         Owner      Table              Action ";
  std::string under = "------------------ ------------------ ---------- ------------------ ------ ";
  if (level0) {
    titles += "LSN          ";
    under += "------------ ";
  }
  const std::string row = names + Cell(action, 6) + (level0 ? Cell("000000" + lsn, 12) : "") + "\n";
  return first ? "0 |\n" + titles + "\n" + under + "\n" + row : "0 |" + row;
}
std::string Repeat(int n) { return "0 MISC_REPEAT|  ... the line above " + std::to_string(n) + " times\n"; }
const std::string kEnd = "0 |";
// A row of a transaction's table at level 2 (updates, inserts, deletes).
std::string Counts(const std::string& names, int u, int i, int d, bool first) {
  const std::string row = names + Cell(std::to_string(u), 8) + Cell(std::to_string(i), 8) + Cell(std::to_string(d), 8) + "\n";
  if (!first) return "0 |" + row;
  return "0 |\nNode group         Tablespace         Owner      Table              Updates  Inserts  Deletes  \n"
         "------------------ ------------------ ---------- ------------------ -------- -------- -------- \n" + row;
}
std::string File(const char* name) { return std::string("3 |") + name; }

const std::string kOrders = Names(kDef, "USERSPACE1", "ADM", "ORDERS");
const std::string kInvoices = Names(kDef, "USERSPACE1", "ADM", "INVOICES");
const std::string kItems = Names(kDef, "USERSPACE1", "ADM", "ITEMS");
const std::string kStaff = Names("NG1", "HRSPACE", "HR", "STAFF");
const std::string kZlog = Names(kDef, "ZELTSP", "ZEL", "ZLOG");
const std::string kSysTables = Names(kCat, "SYSCATSPACE", "SYSIBM", "SYSTABLES");
const std::string kSysColumns = Names(kCat, "SYSCATSPACE", "SYSIBM", "SYSCOLUMNS");

std::vector<std::string> Body(int level) {
  const bool l0 = level == 0;
  auto lsn = [l0](const char* v) { return l0 ? std::string(v) : std::string(); };
  if (level >= 3) return {File("S0000010.LOG"), File("S0000011.LOG"), File("S0000011.LOG")};
  if (level == 2)
    return {File("S0000010.LOG"),
            Head("0A0", "010100", "10:20:10", "partial", "ALICE", false), Counts(kOrders, 0, 1, 0, true),
            Head("0B0", "010C00", "10:20:20", "complete", "BOB", false), Counts(kItems, 0, 3, 1, true),
            Counts(kZlog, 0, 1, 0, false), Counts(kStaff, 1, 0, 0, false),
            File("S0000011.LOG"),
            Head("0D0", "011300", "10:20:30", "complete", "DB2INST1", false), Counts(kSysColumns, 0, 2, 2, true),
            Counts(kSysTables, 0, 1, 1, false),
            Head("0E0", "011600", "10:20:40", "complete", "CAROL", false), Counts(kInvoices, 0, 1, 0, true),
            Counts(kStaff, 1, 0, 0, false),
            // The active log's records: the progress names the last archived file.
            File("S0000011.LOG"),
            Head("100", "011900", "10:20:50", "complete", "ALICE", false), Counts(kStaff, 0, 0, 1, true)};
  std::vector<std::string> b = {File("S0000010.LOG"), Head("0A0", "010100", "10:20:10", "partial", "ALICE", true),
                                Line(kOrders, "I", lsn("010000"), true), kEnd,
                                Head("0B0", "010C00", "10:20:20", "complete", "BOB", true),
                                Line(kItems, "I", lsn("010200"), true)};
  if (l0) {
    b.insert(b.end(), {Line(kItems, "I", "010300", false), Line(kItems, "I", "010500", false)});
  } else {
    b.push_back(Repeat(3));
  }
  b.insert(b.end(), {Line(kItems, "D", lsn("010600"), false), Line(kStaff, "U", lsn("010800"), false),
                     Line(kZlog, "I", lsn("010A00"), false), kEnd, File("S0000011.LOG"),
                     Head("0D0", "011300", "10:20:30", "complete", "DB2INST1", true),
                     Line(kSysTables, "D", lsn("010D00"), true), Line(kSysColumns, "D", lsn("010E00"), false)});
  if (l0) {
    b.push_back(Line(kSysColumns, "D", "010F00", false));
  } else {
    b.push_back(Repeat(2));
  }
  b.insert(b.end(), {Line(kSysTables, "I", lsn("011000"), false), Line(kSysColumns, "I", lsn("011100"), false)});
  if (l0) {
    b.push_back(Line(kSysColumns, "I", "011200", false));
  } else {
    b.push_back(Repeat(2));
  }
  b.insert(b.end(), {kEnd, Head("0E0", "011600", "10:20:40", "complete", "CAROL", true),
                     Line(kInvoices, "I", lsn("011400"), true), Line(kStaff, "U", lsn("011500"), false), kEnd,
                     File("S0000011.LOG"), Head("100", "011900", "10:20:50", "complete", "ALICE", true),
                     Line(kStaff, "D", lsn("011800"), true), kEnd});
  return b;
}

std::string Sum(const std::string& name, size_t width, const char* u, const char* i, const char* d, bool first,
                const char* title) {
  const std::string row = Cell(name, width) + Cell(u, 8) + Cell(i, 8) + Cell(d, 8) + "\n";
  if (!first) return "0 |" + row;
  return "0 |\n" + Cell(title, width) + "Updates  Inserts  Deletes  \n" + Dashes(width) +
         " -------- -------- -------- \n" + row;
}

std::vector<std::string> Header() {
  return {"0 REP_HEADER|", "0 FILTERS|Filters:\n", "0 REP_DATABASE|  Database:   SAMPLE\n",
          "0 REP_ACTION|  Actions:    update insert delete\n", "0 REP_OPTIONS|Options:\n"};
}

std::vector<std::string> Footer() {
  const char* ng = "Node group";
  const char* ts = "Tablespace";
  const char* t = "Table";
  return {"0 SUMMARY_HEAD|Summary of the operations reported\n",
          Sum(kCat, 18, "", "3", "3", true, ng), Sum(kDef, 18, "", "6", "1", false, ng),
          Sum("NG1", 18, "2", "", "1", false, ng),
          Sum("HRSPACE", 18, "2", "", "1", true, ts), Sum("SYSCATSPACE", 18, "", "3", "3", false, ts),
          Sum("USERSPACE1", 18, "", "5", "1", false, ts), Sum("ZELTSP", 18, "", "1", "", false, ts),
          Sum("ADM.INVOICES", 30, "", "1", "", true, t), Sum("ADM.ITEMS", 30, "", "3", "1", false, t),
          Sum("ADM.ORDERS", 30, "", "1", "", false, t), Sum("HR.STAFF", 30, "2", "", "1", false, t),
          Sum("SYSIBM.SYSCOLUMNS", 30, "", "2", "2", false, t), Sum("SYSIBM.SYSTABLES", 30, "", "1", "1", false, t),
          Sum("ZEL.ZLOG", 30, "", "1", "", false, t),
          "0 LREP_TOTAL_SUMMARY|Totals:\n", "0 LREP_TOTAL_UPDATES|  Updates: 2\n",
          "0 LREP_TOTAL_INSERTS|  Inserts: 9\n", "0 LREP_TOTAL_DELETES|  Deletes: 5\n",
          "0 REP_FOOT_LINE|=========================== End of report ===============================\n"};
}

TEST_F(Pass, ReportEventsAtEveryLevel) {
  const LogScript script = Workload();
  for (int level = 0; level <= 4; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    Run(script, level, {}, true);
    std::vector<std::string> expected;
    if (level < 4) expected = Header();
    const std::vector<std::string> body = Body(level);
    expected.insert(expected.end(), body.begin(), body.end());
    if (level < 4) {
      const std::vector<std::string> footer = Footer();
      expected.insert(expected.end(), footer.begin(), footer.end());
    }
    EXPECT_EQ(Events(), expected);
    EXPECT_EQ(totals, (std::vector<int>{9, 2, 5}));
    // Each table is asked for once, and again only after the catalog
    // changed: A ORDERS; B ITEMS, STAFF, ZLOG and the unknown 7/7; D the
    // two catalog tables; E the ids ORDERS gave to INVOICES, and STAFF.
    EXPECT_EQ(nameLookups, 9);
    EXPECT_EQ(tablespaceLookups, 9);
  }
}

TEST_F(Pass, WorkStorageRows) {
  Run(Workload(), 3);
  const std::vector<std::vector<std::string>> names = Rows<std::vector<std::string>>("csnames");
  const std::vector<std::vector<std::string>> expected = {
      {"N", kDef, "USERSPACE1", "ADM", "ORDERS", "I", "000000010000"},
      {"M", "0000000000A0", "2024/03/01", "10:20:10", "ALICE", "P", "000000010100"},
      {"N", kDef, "USERSPACE1", "ADM", "ITEMS", "I", "000000010200"},
      {"N", kDef, "USERSPACE1", "ADM", "ITEMS", "I", "000000010300"},
      {"N", kDef, "USERSPACE1", "ADM", "ITEMS", "I", "000000010500"},
      {"N", kDef, "USERSPACE1", "ADM", "ITEMS", "D", "000000010600"},
      {"N", "NG1", "HRSPACE", "HR", "STAFF", "U", "000000010800"},
      {"N", kDef, "ZELTSP", "ZEL", "ZLOG", "I", "000000010A00"},
      {"M", "0000000000B0", "2024/03/01", "10:20:20", "BOB", "C", "000000010C00"},
      {"N", kCat, "SYSCATSPACE", "SYSIBM", "SYSTABLES", "D", "000000010D00"},
      {"N", kCat, "SYSCATSPACE", "SYSIBM", "SYSCOLUMNS", "D", "000000010E00"},
      {"N", kCat, "SYSCATSPACE", "SYSIBM", "SYSCOLUMNS", "D", "000000010F00"},
      {"N", kCat, "SYSCATSPACE", "SYSIBM", "SYSTABLES", "I", "000000011000"},
      {"N", kCat, "SYSCATSPACE", "SYSIBM", "SYSCOLUMNS", "I", "000000011100"},
      {"N", kCat, "SYSCATSPACE", "SYSIBM", "SYSCOLUMNS", "I", "000000011200"},
      {"M", "0000000000D0", "2024/03/01", "10:20:30", "DB2INST1", "C", "000000011300"},
      {"N", kDef, "USERSPACE1", "ADM", "INVOICES", "I", "000000011400"},
      {"N", "NG1", "HRSPACE", "HR", "STAFF", "U", "000000011500"},
      {"M", "0000000000E0", "2024/03/01", "10:20:40", "CAROL", "C", "000000011600"},
      {"N", "NG1", "HRSPACE", "HR", "STAFF", "D", "000000011800"},
      {"M", "000000000100", "2024/03/01", "10:20:50", "ALICE", "C", "000000011900"}};
  EXPECT_EQ(names, expected);

  // csession holds the same records in the same order: the data records as
  // read, each commit after its transaction's records.
  const std::vector<DB2LogRecord> session = Session();
  ASSERT_EQ(session.size(), names.size());
  for (size_t i = 0; i < session.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(session[i].GetLSN(), names[i][6]);
    EXPECT_EQ(session[i].GetType(), names[i][0] == "N" ? 0x4E : 0x84);
    if (i == 17) {
      EXPECT_EQ(session[i].GetFunctionId(), DB2LogRecord::IF_PARTIAL_MASKED_UPDATE_RECORD);
    } else if (names[i][0] == "N") {
      EXPECT_EQ(session[i].GetCharFunctionId(), names[i][5][0]);
    }
  }

  // One masked update: table space, table, RID and commit time.
  EXPECT_EQ(Rows<std::vector<int>>("csmpr"), (std::vector<std::vector<int>>{{3, 4, 0x302, static_cast<int>(T0 + 40)}}));
}


// --- Filters: which records each filter leaves in csnames ---

// csnames of the workload with no filter, in short.
const std::vector<std::string> kAllStored = {
    "ORDERS/I",  "@00A0/P",   "ITEMS/I",     "ITEMS/I",     "ITEMS/I",     "ITEMS/D",     "STAFF/U",
    "ZLOG/I",    "@00B0/C",   "SYSTABLES/D", "SYSCOLUMNS/D", "SYSCOLUMNS/D", "SYSTABLES/I", "SYSCOLUMNS/I",
    "SYSCOLUMNS/I", "@00D0/C", "INVOICES/I", "STAFF/U",     "@00E0/C",     "STAFF/D",     "@0100/C"};

TEST_F(Pass, FiltersSelectTheStoredRecords) {
  struct Case {
    const char* name;
    std::function<void(TestReport&)> setUp;
    std::vector<std::string> stored;
    std::vector<int> totals;  // inserts, updates, deletes
    size_t mpr;               // csmpr rows
  };
  const std::vector<Case> cases = {
      {"none", {}, kAllStored, {9, 2, 5}, 1},
      {"auth ids", [](TestReport& r) { r.SetAuthIdList("BOB CAROL"); },
       {"ITEMS/I", "ITEMS/I", "ITEMS/I", "ITEMS/D", "STAFF/U", "ZLOG/I", "@00B0/C", "INVOICES/I", "STAFF/U",
        "@00E0/C"},
       {5, 2, 1}, 1},
      {"table list", [](TestReport& r) { r.SetTableList("ADM.ITEMS, HR.STAFF"); },
       {"ITEMS/I", "ITEMS/I", "ITEMS/I", "ITEMS/D", "STAFF/U", "@00B0/C", "STAFF/U", "@00E0/C", "STAFF/D",
        "@0100/C"},
       {3, 2, 2}, 1},
      {"unqualified table list takes the owner", [](TestReport& r) {
         r.SetOwner("ADM");
         r.SetTableList("ORDERS");
       },
       {"ORDERS/I", "@00A0/P"}, {1, 0, 0}, 1},
      {"owner", [](TestReport& r) { r.SetOwner("HR"); },
       {"STAFF/U", "@00B0/C", "STAFF/U", "@00E0/C", "STAFF/D", "@0100/C"}, {0, 2, 1}, 1},
      {"table name", [](TestReport& r) { r.SetTablename("INVOICES"); }, {"INVOICES/I", "@00E0/C"}, {1, 0, 0}, 1},
      {"catalog left out", [](TestReport& r) { r.SetSysIgnore(true); },
       {"ORDERS/I", "@00A0/P", "ITEMS/I", "ITEMS/I", "ITEMS/I", "ITEMS/D", "STAFF/U", "@00B0/C", "INVOICES/I",
        "STAFF/U", "@00E0/C", "STAFF/D", "@0100/C"},
       {5, 2, 2}, 1},
      // A masked update of the period leaves its csmpr row although the
      // owner filter drops its transaction.
      {"updates only", [](TestReport& r) {
         r.SetAction("u");
         r.SetOwner("ADM");
       },
       {}, {0, 0, 0}, 1},
      {"updates and deletes", [](TestReport& r) { r.SetAction("ud"); },
       {"ITEMS/D", "STAFF/U", "@00B0/C", "SYSTABLES/D", "SYSCOLUMNS/D", "SYSCOLUMNS/D", "@00D0/C", "STAFF/U",
        "@00E0/C", "STAFF/D", "@0100/C"},
       {0, 2, 5}, 1},
      {"inserts only", [](TestReport& r) { r.SetAction("i"); },
       {"ORDERS/I", "@00A0/P", "ITEMS/I", "ITEMS/I", "ITEMS/I", "ZLOG/I", "@00B0/C", "SYSTABLES/I",
        "SYSCOLUMNS/I", "SYSCOLUMNS/I", "@00D0/C", "INVOICES/I", "@00E0/C"},
       {9, 0, 0}, 0},
      {"table id", [](TestReport& r) { r.SetFID(6); },
       {"ITEMS/I", "ITEMS/I", "ITEMS/I", "ITEMS/D", "@00B0/C"}, {3, 0, 1}, 0},
      {"table space id", [](TestReport& r) { r.SetTID(3); },
       {"STAFF/U", "@00B0/C", "STAFF/U", "@00E0/C", "STAFF/D", "@0100/C"}, {0, 2, 1}, 1},
      {"LSN set", [](TestReport& r) { r.SetLSNSet("10300..10600, 11800"); },
       {"ITEMS/I", "ITEMS/I", "ITEMS/D", "@00B0/C", "STAFF/D", "@0100/C"}, {2, 0, 2}, 0},
      {"URID set", [](TestReport& r) { r.SetURIDSet("E0"); }, {"INVOICES/I", "STAFF/U", "@00E0/C"}, {1, 1, 0}, 1},
  };
  const LogScript script = Workload();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run(script, 3, c.setUp);
    EXPECT_EQ(Stored(), c.stored);
    EXPECT_EQ(Session().size(), c.stored.size());
    EXPECT_EQ(totals, c.totals);
    EXPECT_EQ(Rows<std::vector<int>>("csmpr").size(), c.mpr);
  }
}

TEST_F(Pass, SelectsNothing) {
  Run(Workload(), 3, [](TestReport& r) { r.SetTablename("NOSUCH"); });
  EXPECT_TRUE(Stored().empty());
  EXPECT_TRUE(Session().empty());
  EXPECT_EQ(Rows<std::vector<int>>("csmpr").size(), 1u);
  EXPECT_EQ(totals, (std::vector<int>{0, 0, 0}));
}

// A transaction committed past what the catalog history has walked hands
// its records to the tracker before its names are looked up; one that began
// before the log read, or committed within the walk, does not.
TEST_F(Pass, TransactionsCommittedPastTheWalkAreHandedToTheTracker) {
  Run(Workload(), 3);
  EXPECT_TRUE(parsed.empty());
  walkedTo = ToLSN(0x10C00);  // the commit of B
  Run(Workload(), 3);
  EXPECT_EQ(parsed, (std::vector<std::string>{"0000000000D0", "0000000000E0", "000000000100"}));
}

// The ids of ORDERS are named INVOICES from T0 + 30 on, also where the log
// read holds no record of that change: on a partition other than the
// catalog partition (whose log never holds catalog records), and with the
// read-only system storages of -P over log files that lack the one holding
// the change (file 11). The history knows the change all the same.
TEST_F(Pass, NamesAtCommitTimeHoldWhereTheLogReadHoldsNoCatalogChange) {
  LogScript s;
  s.File(10);
  s.Insert(0xB0, {2, 5, 0x101}).Commit(0xB0, T0 + 20, "BOB");
  s.File(12);
  s.Insert(0xE0, {2, 5, 0x103}).Insert(0xE0, {2, 6, 0x201}).Commit(0xE0, T0 + 40, "CAROL");
  s.Insert(0xF0, {2, 5, 0x104}).Commit(0xF0, T0 + 50, "ALICE");
  const std::vector<std::string> expected = {"ORDERS/I", "@00B0/C",   "INVOICES/I", "ITEMS/I",
                                             "@00E0/C",   "INVOICES/I", "@00F0/C"};

  env.Client()->SetPartitions({0, 1});
  connection = std::make_unique<DB2CLIConnection>("SAMPLE", nullptr, nullptr);
  connection->SetNodeNumber(1);
  connection->Connect();
  ASSERT_FALSE(connection->IsCatalogNode());
  Run(s, 3);
  EXPECT_EQ(Stored(), expected) << "partition 1";

  connection = std::make_unique<DB2CLIConnection>("SAMPLE", nullptr, nullptr);
  connection->Connect();
  Run(s, 3, [](TestReport& report) { report.SetSysStgRO(true); });
  EXPECT_EQ(Stored(), expected) << "read-only system storages";
}

// --- The period ---

TEST_F(Pass, CommitBeforeTheBeginDropsOnlyItsOwnTransaction) {
  LogScript s;
  s.Insert(0x10, {2, 6, 1}).Commit(0x10, T0 + 20, "ALICE");
  // Committed earlier than the begin (a clock set back): left out alone.
  s.Insert(0x11, {2, 6, 2}).Delete(0x11, {2, 6, 1}).Commit(0x11, T0 + 5, "BOB");
  s.Insert(0x12, {3, 4, 3}).Commit(0x12, T0 + 25, "CAROL");
  Run(s, 3, [](TestReport& r) { r.SetBeginDateTime(T0 + 10); });
  EXPECT_EQ(Stored(), (std::vector<std::string>{"ITEMS/I", "@0010/C", "STAFF/I", "@0012/C"}));
  EXPECT_EQ(totals, (std::vector<int>{2, 0, 0}));
}

// Commits around the end T0 + 30: BOB's past it selects nothing (table
// 65535), DAVE's past it is the first selected one.
LogScript CommitsAroundTheEnd() {
  LogScript s;
  s.Insert(0x10, {2, 6, 1}).Commit(0x10, T0 + 20, "ALICE");
  s.Insert(0x11, {2, 65535, 2}).Commit(0x11, T0 + 31, "BOB");
  s.Insert(0x12, {3, 4, 3}).Commit(0x12, T0 + 30, "CAROL");
  s.Insert(0x13, {2, 6, 4}).Commit(0x13, T0 + 31, "DAVE");
  s.Insert(0x14, {2, 6, 5}).Commit(0x14, T0 + 30, "EVE");
  return s;
}

TEST_F(Pass, FirstSelectedCommitPastTheEndStopsTheReading) {
  // Past the end, but nothing selected: passed over.
  Run(CommitsAroundTheEnd(), 3, [](TestReport& r) { r.SetEndDateTime(T0 + 30); });
  EXPECT_EQ(Stored(), (std::vector<std::string>{"ITEMS/I", "@0010/C", "STAFF/I", "@0012/C"}));
  EXPECT_EQ(readTo, 8u);  // DAVE's commit was the last record read
}

TEST_F(Pass, PartialTransactionIsStoredAndCountedButNotPrinted) {
  LogScript s;
  s.Record(0x10, LogRecordBuilder::Insert({2, 6, 1}, Image(16)), true).Commit(0x10, T0 + 10, "ALICE");
  s.Insert(0x11, {2, 6, 2}).Commit(0x11, T0 + 20, "BOB");
  Run(s, 2, [](TestReport& r) { r.SetReportPartial(false); });
  EXPECT_EQ(Stored(), (std::vector<std::string>{"ITEMS/I", "@0010/P", "ITEMS/I", "@0011/C"}));
  EXPECT_EQ(totals, (std::vector<int>{2, 0, 0}));
  EXPECT_EQ(Events(), (std::vector<std::string>{File("S0000010.LOG"),
                                                Head("011", "010300", "10:20:20", "complete", "BOB", false),
                                                Counts(kItems, 0, 1, 0, true)}));
}

TEST_F(Pass, ExitFlagEndsThePass) {
  struct Flag {
    ~Flag() { g_bExitSignalReceived = false; }
  } reset;
  LogScript s;
  s.Insert(0x10, {2, 6, 1}).Commit(0x10, T0 + 10, "ALICE");
  g_bExitSignalReceived = true;
  Run(s, 3);
  EXPECT_TRUE(Stored().empty());
  EXPECT_EQ(readTo, 0u);
}

// --- Rows logged in parts ---

Bytes Pointer(uint32_t rid) { return LogRecordBuilder::PointerImage(rid); }
Bytes Overflow(uint8_t fill) { return LogRecordBuilder::OverflowImage(Image(40, fill)); }

// A delete of a row moved out of its page: the pointer piece, then the
// overflow piece, stored as one delete with the overflow's image; an
// update whose new row went to an overflow record: the overflow insert,
// then the update, stored as one update.
TEST_F(Pass, PiecesOfARowAreJoined) {
  LogScript s;
  s.Record(0x10, LogRecordBuilder::Delete({2, 6, 0x11}, Pointer(0x99)));
  s.Record(0x10, LogRecordBuilder::Delete({2, 6, 0x99}, Overflow(0x51)));
  s.Record(0x10, LogRecordBuilder::Insert({2, 6, 0x98}, Overflow(0x52)));
  s.Record(0x10, LogRecordBuilder::Update({2, 6, 0x12}, Image(16), Pointer(0x98)));
  s.Insert(0x10, {3, 4, 0x13}).Commit(0x10, T0 + 10, "ALICE");
  Run(s, 0);
  EXPECT_EQ(Stored(), (std::vector<std::string>{"ITEMS/D", "ITEMS/U", "STAFF/I", "@0010/C"}));
  const std::vector<DB2LogRecord> session = Session();
  ASSERT_EQ(session.size(), 4u);
  EXPECT_EQ(session[0].GetLSN(), "000000010000");
  EXPECT_TRUE(session[0].IsFirstDetailsRecordTypeOverflow());
  EXPECT_EQ(session[0].GetFirstDetailsRecord()[8], 0x51);
  EXPECT_EQ(session[1].GetLSN(), "000000010300");
  EXPECT_EQ(session[1].GetFunctionId(), DB2LogRecord::IF_UPDATE_RECORD);
  EXPECT_TRUE(session[1].IsSecondDetailsRecordTypeOverflow());
  EXPECT_EQ(session[1].GetSecondDetailsRecord()[8], 0x52);
  for (const auto& e : recorder.events) EXPECT_NE(e.key, "QEV0770W");
}

// A piece whose other piece is missing is reported as incomplete and left
// out; the rest of its transaction is stored as usual.
TEST_F(Pass, PieceWithoutItsOtherPieceIsReportedIncomplete) {
  LogScript s;
  // A delete's overflow piece with nothing held.
  s.Record(0x10, LogRecordBuilder::Delete({2, 6, 0x99}, Overflow(0x51)));
  // An update to an overflow record that was not logged.
  s.Record(0x10, LogRecordBuilder::Update({2, 6, 0x12}, Image(16), Pointer(0x98)));
  // A held overflow insert followed by an ordinary insert.
  s.Record(0x10, LogRecordBuilder::Insert({2, 6, 0x97}, Overflow(0x52)));
  s.Insert(0x10, {3, 4, 0x13});
  // A delete's pointer piece at the end of the transaction.
  s.Record(0x10, LogRecordBuilder::Delete({3, 4, 0x14}, Pointer(0x96))).Commit(0x10, T0 + 10, "ALICE");
  s.Insert(0x11, {2, 6, 0x15}).Commit(0x11, T0 + 20, "BOB");
  Run(s, 3);
  EXPECT_EQ(Stored(), (std::vector<std::string>{"STAFF/I", "@0010/C", "ITEMS/I", "@0011/C"}));
  std::vector<std::string> warnings;
  for (const auto& e : recorder.events)
    if (e.key == "QEV0770W") warnings.push_back(e.text.substr(0, 45));
  EXPECT_EQ(warnings, (std::vector<std::string>{"The log record with LSN 000000010000 of trans",
                                                "The log record with LSN 000000010100 of trans",
                                                "The log record with LSN 000000010200 of trans",
                                                "The log record with LSN 000000010400 of trans"}));
  EXPECT_EQ(leftOut, 4u);
  // The whole report's footer counts them before its last line; a pass
  // without such pieces counts none.
  Run(s, 0, {}, true);
  ASSERT_GE(recorder.events.size(), 2u);
  EXPECT_EQ(recorder.events[recorder.events.size() - 2].key, "QEV0778W");
  EXPECT_EQ(recorder.events[recorder.events.size() - 2].text.rfind("4 operations", 0), 0u);
  LogScript whole;
  whole.Insert(0x11, {2, 6, 0x15}).Commit(0x11, T0 + 20, "BOB");
  Run(whole, 0, {}, true);
  EXPECT_EQ(leftOut, 0u);
  for (const auto& e : recorder.events) EXPECT_NE(e.key, "QEV0778W");
}

// --- One thread and two ---

// A longer log over four archived files and the active log: transactions
// of one to three operations, some of them interleaved, rolled back, with
// a piece missing its other piece, with records the pass refuses (of no
// known type), or over a table no report names. Enough commits for many
// hand-overs between the threads.
LogScript Busy() {
  LogScript s;
  for (uint64_t n = 0; n < 720; ++n) {
    if (n % 180 == 0) s.File(static_cast<uint32_t>(10 + n / 180));
    const uint64_t urid = 0x1000 + n;
    const uint32_t row = static_cast<uint32_t>(n);
    s.Insert(urid, {2, 6, row});
    if (n % 7 == 0) s.Insert(0x9000 + n, {3, 4, row}).Abort(0x9000 + n);
    if (n % 3 == 0) s.Update(urid, {3, 4, row});
    if (n % 50 == 0) s.Record(urid, LogRecordBuilder::Delete({2, 6, row}, LogRecordBuilder::OverflowImage(Image(40))));
    if (n % 60 == 0) s.Typed(urid, 0x7777, Bytes(12, 0));
    if (n % 11 == 0) s.Insert(urid, {2, 65535, row});
    if (n % 5 == 0) s.Delete(urid, {2, 6, row}, 64);
    s.Commit(urid, T0 + 10 + static_cast<uint32_t>(n / 10), n % 2 ? "ALICE" : "BOB");
  }
  s.File(LogScript::kActive);
  s.Insert(0xF000, {2, 6, 1}).Commit(0xF000, T0 + 200, "CAROL");
  return s;
}

// The pass on two threads (the reading thread reads the archived files
// and splits ahead) and on three (a printing thread besides formats and
// delivers what the report prints) gives what the pass on one thread gives,
// in the same order: every event (the files' names, warnings, the report's
// lines), the bytes of the work stores, the counts, how far the log was
// read, the transactions the history took in, the files left in the work
// directory, and the exception the pass ends with. QEV_SUMMARY_THREADS=1
// keeps the pass on one thread, =2 the printing on the main thread.
TEST_F(Pass, MoreThreadsGiveWhatOneThreadGives) {
  struct Outcome {
    std::vector<std::string> events;
    std::map<std::string, std::string> files;  // the work directory's, with their bytes
    std::vector<int> totals;
    uint64_t leftOut = 0;
    size_t readTo = 0;
    std::vector<std::string> parsed;
    std::string error;
    bool operator==(const Outcome&) const = default;
  };
  struct Flag {
    ~Flag() { g_bExitSignalReceived = false; }
  } resetFlag;
  struct Case {
    const char* name;
    LogScript script;
    int level;
    std::function<void(TestReport&)> setUp = {};
    std::function<void(qevtest::ScriptedLog&)> adjustLog = {};
    SQLU_LSN walkedTo = MaxLSN;
  };
  const Exception damage = Exception("QEV0740E", "S0000011.LOG").AddParm(std::string("damaged page"));
  // Rows in parts that miss their other part: warnings of the selection.
  LogScript pieces;
  pieces.File(10);
  pieces.Record(0x10, LogRecordBuilder::Delete({2, 6, 0x99}, Overflow(0x51)));
  pieces.Record(0x10, LogRecordBuilder::Update({2, 6, 0x12}, Image(16), Pointer(0x98)));
  pieces.Insert(0x10, {3, 4, 0x13}).Commit(0x10, T0 + 10, "ALICE");
  pieces.Record(0x11, LogRecordBuilder::Insert({2, 6, 0x97}, Overflow(0x52))).Commit(0x11, T0 + 20, "BOB");
  pieces.File(LogScript::kActive);
  pieces.Insert(0x12, {2, 6, 0x15}).Commit(0x12, T0 + 30, "CAROL");
  const std::vector<Case> cases = {
      {"workload, level 0", Workload(), 0},
      {"workload, level 1", Workload(), 1},
      {"workload, level 2", Workload(), 2},
      {"workload, level 3", Workload(), 3},
      // The table the catalog cannot name is reported under its ids, with
      // a warning of the main thread among the lines.
      {"amnesic", Workload(), 0, [](TestReport& r) { r.SetAmnesic(true); }},
      {"pieces, level 1", pieces, 1},
      // The history takes D, E and G in: the reading thread stops at D's
      // commit and the main thread goes on alone.
      {"past the walk", Workload(), 0, {}, {}, ToLSN(0x10C00)},
      {"URID set", Workload(), 0, [](TestReport& r) { r.SetURIDSet("B0,E0"); }},
      {"past the end", CommitsAroundTheEnd(), 0, [](TestReport& r) { r.SetEndDateTime(T0 + 30); }},
      {"damaged file", Workload(), 0, {}, [damage](qevtest::ScriptedLog& log) { log.ThrowAt(14, damage); }},
      {"exit flag", Workload(), 0, {}, [](qevtest::ScriptedLog& log) { log.ExitAt(14); }},
      {"busy, level 0", Busy(), 0},
      {"busy, level 2", Busy(), 2},
      {"busy, ends in the middle", Busy(), 1, [](TestReport& r) { r.SetEndDateTime(T0 + 50); }},
      {"busy, damaged late", Busy(), 2, {}, [damage](qevtest::ScriptedLog& log) { log.ThrowAt(2000, damage); }},
      {"busy, exit flag", Busy(), 0, {}, [](qevtest::ScriptedLog& log) { log.ExitAt(1500); }},
  };
  for (const Case& c : cases) {
    Outcome outcome[3];
    for (int threads = 1; threads <= 3; ++threads) {
      const char* setting[] = {"1", "2", nullptr};
      qevtest::ScopedEnv limit("QEV_SUMMARY_THREADS", setting[threads - 1]);
      std::filesystem::remove_all(work.path());
      std::filesystem::create_directories(work.path());
      walkedTo = c.walkedTo;
      adjustLog = c.adjustLog;
      readsApart = 0;
      Outcome& o = outcome[threads - 1];
      try {
        Run(c.script, c.level, c.setUp);
      } catch (const Exception& e) {
        o.error = e.GetKey();
      }
      g_bExitSignalReceived = false;
      o.events = Events();
      // Only a printing thread delivers on a thread other than this one.
      bool elsewhere = false;
      for (const auto& e : recorder.events) elsewhere = elsewhere || e.thread != std::this_thread::get_id();
      EXPECT_EQ(elsewhere, threads == 3 && c.level < 3 && UsableCores() >= 3) << c.name;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(work.path())) {
        const std::string name = std::filesystem::relative(entry.path(), work.path()).string();
        // The summary's stamp holds the time of the run.
        o.files[name] = entry.is_regular_file() && name != "csummary" ? qevtest::ReadFile(entry.path().string())
                                                                      : std::string();
      }
      if (o.error.empty()) {
        o.totals = totals;
        o.leftOut = leftOut;
        o.readTo = readTo;
        o.parsed = parsed;
        // Each run read on the threads it was meant to.
        if (threads == 1)
          EXPECT_EQ(readsApart, 0u) << c.name;
        else
          EXPECT_GT(readsApart, 0u) << c.name;
      }
    }
    for (int threads = 2; threads <= 3; ++threads) {
      const Outcome& o = outcome[threads - 1];
      EXPECT_TRUE(outcome[0] == o) << c.name << ", " << threads << " threads";
      EXPECT_EQ(outcome[0].events, o.events) << c.name << ", " << threads << " threads";
      EXPECT_EQ(outcome[0].error, o.error) << c.name << ", " << threads << " threads";
      EXPECT_EQ(outcome[0].readTo, o.readTo) << c.name << ", " << threads << " threads";
    }
    EXPECT_FALSE(outcome[0].files.empty()) << c.name;
  }
}

}  // namespace
}  // namespace summary
