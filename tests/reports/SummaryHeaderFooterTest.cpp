// The summary report's header (one line per filter in force) and footer
// (totals per node group, table space and table, and in all).
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "ExceptionKey.h"
#include "SummaryFixture.h"
#include "TestUtil.h"
#include "foundation/SigHandler.h"
#include "history/MetaInformer.h"
#include "reports/ReportWriter.h"

namespace summary {
namespace {

using Header = SampleConnection;

// 2024-03-01 10:20:30 and 2024-03-02 08:00:00 UTC.
constexpr time_t kBegin = 1709288430;
constexpr time_t kEnd = 1709366400;

// Table-driven: a case's setUp puts filters on a new report, PrintHeader runs under a recorder,
// and Lines reduces the events to keys and texts. The comparison covers the whole vector, so a
// missing, extra or misplaced line fails the case.
TEST_F(Header, LinesForEachFilterCombination) {
  // The expected dates and times are written in UTC; under another zone kBegin would not print as
  // 10:20:30.
  qevtest::ScopedZone zone("UTC");
  // Lines adds the text for the keys listed here. REP_HEADER is left off because its text holds
  // the time of the run, so it shows up in the expected lines as a bare key.
  const std::vector<std::string> texts = {"REP_DATABASE", "REP_START_DATE", "REP_START_TIME", "REP_END_DATE",
                                          "REP_END_TIME", "REP_ACTION", "REP_NODENUMBER", "REP_NODEGROUP",
                                          "REP_TABLESPACE", "REP_OWNER", "REP_TABLENAME", "REP_TABLELIST",
                                          "REP_AUTHID_LIST", "REP_URID", "REP_LSN", "REP_TID", "REP_FID",
                                          "REP_OPTIONS"};
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below cannot capture. The connection is passed as
    // well because the partition is set on it and not on the report.
    void (*setUp)(TestReport&, DB2CLIConnection&);
    std::vector<std::string> lines;
  } cases[] = {
      {"no filters",
       [](TestReport&, DB2CLIConnection&) {},
       {"REP_HEADER", "FILTERS", "REP_DATABASE|  Database:   SAMPLE\n",
        "REP_ACTION|  Actions:    update insert delete\n", "REP_OPTIONS|Options:\n"}},
      {"partition, period, actions u and d, catalog left out",
       [](TestReport& r, DB2CLIConnection& c) {
         c.SetNodeNumber(0);
         r.SetBeginDateTime(kBegin);
         r.SetEndDateTime(kEnd);
         // The header words follow a fixed order, not the order of the letters: "du" prints as
         // "update delete".
         r.SetAction("du");
         r.SetSysIgnore(true);
       },
       {"REP_HEADER", "FILTERS", "REP_DATABASE|  Database:   SAMPLE\n",
        "REP_START_DATE|  Begin date: 2024-03-01\n", "REP_START_TIME|  Begin time: 10:20:30\n",
        "REP_END_DATE|  End date:   2024-03-02\n", "REP_END_TIME|  End time:   08:00:00\n",
        "REP_ACTION|  Actions:    update delete\n", "REP_NODENUMBER|  Partition:  0\n",
        "REP_OPTIONS|Options: catalog objects left out\n"}},
      {"begin only, no action",
       [](TestReport& r, DB2CLIConnection&) {
         r.SetBeginDateTime(kBegin);
         // An empty action string differs from not calling SetAction: the first case prints all
         // three actions, this one prints the line with no action after the label.
         r.SetAction("");
       },
       {"REP_HEADER", "FILTERS", "REP_DATABASE|  Database:   SAMPLE\n",
        "REP_START_DATE|  Begin date: 2024-03-01\n", "REP_START_TIME|  Begin time: 10:20:30\n",
        "REP_ACTION|  Actions:   \n", "REP_OPTIONS|Options:\n"}},
      {"every name filter and list, the sets and the ids",
       [](TestReport& r, DB2CLIConnection&) {
         // Names are given in lower case from here on and expected in upper case, so "ng1" prints
         // as NG1.
         r.SetNodegroup("ng1");
         r.SetTablespace("userspace1");
         r.SetOwner("adm");
         r.SetTablename("orders");
         r.SetTableList("adm.orders, hr.staff");
         // Separated by a space here and by a comma in the table list above; both lists print
         // joined with ", ".
         r.SetAuthIdList("alice bob");
         // Ids are read as hexadecimal and printed with 12 digits, ranges kept as ranges: 1A..2B
         // becomes 00000000001A..00000000002B.
         r.SetURIDSet("1A..2B,3C");
         // A range without an upper bound stays open in the output: 000000000100 followed by two
         // dots.
         r.SetLSNSet("100..");
         r.SetTID(2);
         r.SetFID(5);
       },
       {"REP_HEADER", "FILTERS", "REP_DATABASE|  Database:   SAMPLE\n",
        "REP_ACTION|  Actions:    update insert delete\n", "REP_NODEGROUP|  Node group: NG1\n",
        "REP_TABLESPACE|  Tablespace: USERSPACE1\n", "REP_OWNER|  Owner:      ADM\n",
        "REP_TABLENAME|  Table:      ORDERS\n", "REP_TABLELIST|  Tables:     ADM.ORDERS, HR.STAFF\n",
        "REP_AUTHID_LIST|  Auth ids:   ALICE, BOB\n", "REP_URID|  URIDs:      00000000001A..00000000002B,00000000003C\n",
        "REP_LSN|  LSNs:       000000000100..\n", "REP_TID|  Tablespace id: 2\n", "REP_FID|  Table id:   5\n",
        // A name filter other than the catalog's switches the leaving-out on.
        "REP_OPTIONS|Options: catalog objects left out\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A connection of its own for each case: the node number set by the second case would
    // otherwise carry over and add a REP_NODENUMBER line to the later ones.
    DB2CLIConnection conn("SAMPLE", nullptr, nullptr);
    conn.Connect();
    TestReport report;
    report.SetConnection(&conn);
    c.setUp(report, conn);
    qevtest::ReportRecorder recorder;
    report.PrintHeader();
    EXPECT_EQ(Lines(recorder, texts), c.lines);
    // The report time is the moment of the run.
    ASSERT_FALSE(recorder.events.empty());
    // 22 is the length of the fixed text up to and including the space after the comma; what
    // follows varies from run to run.
    EXPECT_EQ(recorder.events[0].text.substr(0, 22), "Log analysis summary, ");
    for (const auto& e : recorder.events) EXPECT_EQ(e.level, 0);
  }
}

// The recorder is not cleared between the two halves, so the last check also shows that the header
// with a future begin throws before it reports its first line.
TEST_F(Header, NothingAtLevelFourAndNoFutureBegin) {
  TestReport report;
  report.SetConnection(connection.get());
  report.SetVerbose(4);
  qevtest::ReportRecorder recorder;
  report.PrintHeader();
  report.PrintFooter();
  EXPECT_TRUE(recorder.events.empty());

  report.SetVerbose(0);
  // An hour ahead, so the begin is still in the future when PrintHeader compares it, however slow
  // the run.
  report.SetBeginDateTime(std::time(nullptr) + 3600);
  EXPECT_EQ(qevtest::KeyOf([&] { report.PrintHeader(); }), "QEV0120E");
  EXPECT_TRUE(recorder.events.empty());
}

// Without counts the summary heading and its three tables drop out, while the totals are still
// printed, as zeros. The footer needs no connection.
TEST(Footer, NothingSelected) {
  TestReport report;
  qevtest::ReportRecorder recorder;
  report.PrintFooter();
  EXPECT_EQ(Lines(recorder, {"LREP_TOTAL_UPDATES", "LREP_TOTAL_INSERTS", "LREP_TOTAL_DELETES"}),
            (std::vector<std::string>{"LREP_TOTAL_SUMMARY", "LREP_TOTAL_UPDATES|  Updates: 0\n",
                                      "LREP_TOTAL_INSERTS|  Inserts: 0\n", "LREP_TOTAL_DELETES|  Deletes: 0\n",
                                      "REP_FOOT_LINE"}));
}

// Rows are counted out of order and expected sorted by name within each table. A zero prints as a
// blank cell in the tables but as 0 in the totals.
TEST(Footer, TotalsPerNodegroupTablespaceAndTable) {
  TestReport report;
  // Count takes inserts, updates, deletes, whereas the printed columns run updates, inserts,
  // deletes: 3, 0, 1 prints as blank, 3, 1.
  report.Count("NG2", "TS2", "ADM", "ORDERS", 3, 0, 1);
  report.Count("NG1", "TS1", "ADM", "ITEMS", 0, 2, 0);
  report.Count("NG1", "TS3", "HR", "STAFF", 1, 1, 0);
  // A second table in TS1, so that rows have to be added up: TS1 gets 2 + 5 = 7 updates, and NG1,
  // with STAFF's one, gets 8.
  report.Count("NG1", "TS1", "ADM", "PRICES", 0, 5, 0);
  qevtest::ReportRecorder recorder;
  report.PrintFooter();
  const std::vector<std::string> expected = {
      "SUMMARY_HEAD",
      "|\nNode group         Updates  Inserts  Deletes  \n"
      "------------------ -------- -------- -------- \n"
      "NG1                8        1                 \n",
      "|NG2                         3        1        \n",
      "|\nTablespace         Updates  Inserts  Deletes  \n"
      "------------------ -------- -------- -------- \n"
      "TS1                7                          \n",
      "|TS2                         3        1        \n",
      "|TS3                1        1                 \n",
      "|\nTable                          Updates  Inserts  Deletes  \n"
      "------------------------------ -------- -------- -------- \n"
      "ADM.ITEMS                      2                          \n",
      "|ADM.ORDERS                              3        1        \n",
      "|ADM.PRICES                     5                          \n",
      "|HR.STAFF                       1        1                 \n",
      "LREP_TOTAL_SUMMARY",
      "LREP_TOTAL_UPDATES|  Updates: 8\n",
      "LREP_TOTAL_INSERTS|  Inserts: 4\n",
      "LREP_TOTAL_DELETES|  Deletes: 1\n",
      "REP_FOOT_LINE"};
  // Table rows are events without a key, for which Lines gives the text in any case; hence the
  // expected entries that start with a bar. The first row of a table carries its titles.
  EXPECT_EQ(Lines(recorder, {"LREP_TOTAL_UPDATES", "LREP_TOTAL_INSERTS", "LREP_TOTAL_DELETES"}), expected);
}

TEST(Footer, OnlySelectedActionsHaveColumns) {
  TestReport report;
  report.SetAction("ud");
  report.Count("NG1", "TS1", "ADM", "ITEMS", 0, 2, 0);
  qevtest::ReportRecorder recorder;
  report.PrintFooter();
  // LREP_TOTAL_INSERTS needs no place in this list: if the event came, its bare key would still
  // break the comparison.
  const std::vector<std::string> lines = Lines(recorder, {"LREP_TOTAL_UPDATES", "LREP_TOTAL_DELETES"});
  const std::vector<std::string> expected = {
      "SUMMARY_HEAD",
      "|\nNode group         Updates  Deletes  \n------------------ -------- -------- \nNG1                2                 \n",
      "|\nTablespace         Updates  Deletes  \n------------------ -------- -------- \nTS1                2                 \n",
      "|\nTable                          Updates  Deletes  \n------------------------------ -------- -------- \n"
      "ADM.ITEMS                      2                 \n",
      "LREP_TOTAL_SUMMARY",
      "LREP_TOTAL_UPDATES|  Updates: 2\n",
      "LREP_TOTAL_DELETES|  Deletes: 0\n",
      "REP_FOOT_LINE"};
  EXPECT_EQ(lines, expected);
}

// With the flag set, the footer reports nothing, not even the totals it prints for an empty
// report, and PrintHeaderSummary adds no columns to the writer.
TEST(Footer, NothingOnceTheExitFlagIsSet) {
  TestReport report;
  report.Count("NG1", "TS1", "ADM", "ITEMS", 1, 0, 0);
  qevtest::ReportRecorder recorder;
  g_bExitSignalReceived = true;
  report.PrintFooter();
  ReportWriter writer;
  report.PrintHeaderSummary("SUMMARY_TABLE_COL", writer);
  // Put back before the checks, because the flag is global and would silence the reports of later
  // tests in the same process.
  g_bExitSignalReceived = false;
  EXPECT_TRUE(recorder.events.empty());
  EXPECT_EQ(writer.GetColumnCount(), 0);
}

using Catalog = SampleConnection;

// The expected output is not spelled out: the report's lines must equal those of a MetaInformer
// that opens the same catalog and prints the same period directly.
TEST_F(Catalog, PrintsTheLogCatalogOfThePeriodOnlyWhenAsked) {
  qevtest::TempDir dir;
  {
    // The inner block ends this object's life before the report opens the catalog it saved.
    MetaInformer saved(false);
    saved.SetBasePath(dir.path(), 0);
    saved.SetDatabase("SAMPLE");
    saved.CheckForOutputDir();
    saved.SaveCatalog();
  }
  TestReport report;
  report.SetConnection(connection.get());
  report.SetSysStoragePath(dir.path());
  report.SetBeginDateTime(kBegin);
  report.SetEndDateTime(kEnd);
  qevtest::ReportRecorder recorder;
  report.PrintCatalog();
  EXPECT_TRUE(recorder.events.empty());

  report.SetMetaInfPrint(true);
  report.PrintCatalog();
  const std::vector<std::string> printed = Lines(recorder, {"REP_DATABASE", "REP_START_DATE", "REP_END_DATE"});
  // The lines are already copied into printed, so the same recorder can be emptied and take the
  // direct output.
  recorder.events.clear();
  MetaInformer direct(false);
  direct.SetBasePath(dir.path(), 0);
  direct.OpenCatalog("SAMPLE");
  direct.PrintContents(kBegin, kEnd);
  EXPECT_EQ(printed, Lines(recorder, {"REP_DATABASE", "REP_START_DATE", "REP_END_DATE"}));
  // Two empty outputs would also compare equal; this makes sure the catalog's database line was
  // really printed.
  EXPECT_NE(std::find(printed.begin(), printed.end(), "REP_DATABASE|  Database:   SAMPLE\n"), printed.end());
}

}  // namespace
}  // namespace summary
