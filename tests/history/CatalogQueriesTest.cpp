// Questions answered from the log catalog without reading the log: the
// log files of a time period (as the reading window asks them), of a
// transaction, of a table or table space, record counts and times, and the
// catalog printout as the report events a listener sees.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CatalogFixtures.h"
#include "ReportRecorder.h"
#include "TestUtil.h"
#include "foundation/FileStorage.h"
#include "history/MetaInformer.h"
#include "history/MetaInformerFactory.h"

namespace {

using namespace cattest;

constexpr long kOpenEnd = 0x7FFFFFFF;

// A full catalog: A ends at +100 (files 3 to 4), B at +300 (file 6), C
// starts in file 5 and ends in the active log at +400.
//   file 3: A first        file 5: C first        file 6: B first, B commit
//   file 4: A commit       active log: C commit
std::vector<Rec> PeriodWalk() {
  return {Normal(3, 0xA00, true, 2, 5), Commit(4, 0xA00, kBaseTime + 100), Normal(5, 0xC00, true, 2, 6),
          Normal(6, 0xB00, true, 3, 1), Commit(6, 0xB00, kBaseTime + 300), Commit(NO_LOG, 0xC00, kBaseTime + 400)};
}

MetaInformer& Walked(MetaInformer& mi, const std::vector<Rec>& walk) {
  Feed(mi, walk);
  mi.FlashLastLog();
  return mi;
}

struct RangeCase {
  const char* name;
  long from, to;
  bool result, outOfRange;
  uint32_t first, last;
};

void CheckRanges(const MetaInformer& mi, const std::vector<RangeCase>& cases, long expectedEarliest) {
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned long first = 1, last = 1;
    bool out = false;
    long earliest = -5;
    EXPECT_EQ(mi.GetLogFilesRange(c.from, c.to, first, last, out, earliest), c.result);
    EXPECT_EQ(out, c.outOfRange);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
    EXPECT_EQ(earliest, expectedEarliest);
  }
}

TEST(CatalogQueries, LogFilesOfATimePeriodInFullMode) {
  MetaInformer mi(false);
  Walked(mi, PeriodWalk());
  ASSERT_EQ(mi.LastArchiveLog(), 6u);
  const long t = kBaseTime;
  CheckRanges(mi,
              {
                  {"B alone", t + 150, t + 350, true, false, 6, 6},
                  {"A alone, both ends inclusive", t + 100, t + 100, true, false, 3, 4},
                  {"nothing: the last archived file", t + 500, t + 600, true, true, 6, 6},
                  // C ended in the active log: its first file 5 is kept and
                  // the span reaches the active log.
                  {"B and C", t + 150, t + 450, true, false, 5, NO_LOG},
                  {"C alone", t + 350, t + 450, true, false, 5, NO_LOG},
                  {"everything", 0, kOpenEnd, true, false, 3, NO_LOG},
              },
              t + 100);

  // A transaction wholly in the active log: reading starts with the last
  // archived file.
  MetaInformer active(false);
  Walked(active, {Normal(2, 0x100, true, 1, 1), Commit(2, 0x100, t + 10), Normal(NO_LOG, 0x200, true, 1, 1),
                  Commit(NO_LOG, 0x200, t + 20)});
  CheckRanges(active, {{"only in the active log", t + 15, t + 25, true, false, 2, NO_LOG}}, t + 10);
}

TEST(CatalogQueries, LogFilesOfATimePeriodInLiteMode) {
  MetaInformer mi(true);
  Walked(mi, FourFiles());
  // Spans: files 1 and 2 (1..3 @ +100..+300), files 3 and 4 (1..active @
  // 0..+300, T5 being open).
  const long t = kBaseTime;
  CheckRanges(mi,
              {
                  // A period inside the earlier files is inside the catalog.
                  {"inside file 1's span", t + 150, t + 160, true, false, 1, NO_LOG},
                  {"after every span", t + 400, t + 500, true, true, 4, 4},
              },
              0);
}

TEST(CatalogQueries, EmptyCatalogsAndTheActiveLogAlone) {
  MetaInformer empty(false);
  unsigned long first = 0, last = 0;
  bool out = true;
  long earliest = 1;
  EXPECT_FALSE(empty.GetLogFilesRange(0, kOpenEnd, first, last, out, earliest));
  EXPECT_FALSE(out);
  EXPECT_EQ(first, NO_LOG);
  EXPECT_EQ(last, NO_LOG);
  EXPECT_EQ(earliest, 0);
  EXPECT_EQ(empty.LastArchiveLog(), NO_LOG);
  EXPECT_EQ(empty.FirstLog(), NO_LOG);
  EXPECT_EQ(empty.LastLog(), NO_LOG);
  EXPECT_EQ(empty.FirstTransactionID(), ZeroLSN);
  EXPECT_EQ(empty.GetLastLogFileModifyTime(), 0);

  // A catalog that knows only the active log.
  qevtest::TempDir tmp;
  const std::string node = tmp.path() + "/SAMPLE/NODE0000";
  std::filesystem::create_directories(node);
  {
    FileStorage store;
    store.Open((node + "/LogFiles").c_str(), somCreate);
    Block b;
    SCatalogLog(NO_LOG, 1, {}, {}, 0, false).Pack(b, SCatalogLog::lay_Full);
    store.AddBlock(b, -1);
  }
  MetaInformer active(false);
  active.SetBasePath(tmp.path(), 0);
  active.OpenCatalog("SAMPLE");
  EXPECT_EQ(active.LastArchiveLog(), NO_LOG);
  EXPECT_EQ(active.LastLog(), NO_LOG);
  EXPECT_FALSE(active.GetLogFilesRange(0, kOpenEnd, first, last, out, earliest));
  EXPECT_EQ(first, NO_LOG);
  EXPECT_EQ(last, NO_LOG);
}

TEST(CatalogQueries, TransactionsAndRecordCounts) {
  MetaInformer mi(false);
  Walked(mi, FourFiles());
  unsigned long first, last;
  EXPECT_TRUE(mi.GetLogFilesRange(ToLSN(0x200), first, last));
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(last, 3u);
  EXPECT_FALSE(mi.GetLogFilesRange(ToLSN(0x500), first, last));  // still open
  EXPECT_EQ(first, NO_LOG);

  // The span of the transactions of file 2 that ended in the period.
  mi.GetLogFilesRange(2ul, 0, kOpenEnd, first, last);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(last, 3u);
  mi.GetLogFilesRange(2ul, 0, kBaseTime + 200, first, last);
  EXPECT_EQ(first, 2u);
  EXPECT_EQ(last, 2u);
  mi.GetLogFilesRange(9ul, 0, kOpenEnd, first, last);
  EXPECT_EQ(first, 9u);
  EXPECT_EQ(last, 9u);

  EXPECT_EQ(mi.GetRecNumberRange(0, kOpenEnd), 3 + 3 + 1);
  EXPECT_EQ(mi.GetRecNumberRange(kBaseTime + 100, kBaseTime + 150), 3 + 1);
  EXPECT_EQ(mi.GetTranTime(ToLSN(0x400)), kBaseTime + 150);
  EXPECT_EQ(mi.GetTranTime(ToLSN(0x500)), 0);
  SCatalogTransaction t;
  EXPECT_TRUE(mi.GetCatTranData(ToLSN(0x100), &t));
  EXPECT_EQ(t.GetRecCount(), 3);
  EXPECT_FALSE(mi.GetCatTranData(ToLSN(0x999), &t));
  EXPECT_EQ(mi.FirstTransactionID(), ToLSN(0x100));
  EXPECT_EQ(mi.LastTransactionID(), ToLSN(0x400));
  EXPECT_EQ(mi.FirstLog(), 1u);
  EXPECT_EQ(mi.LastLog(), 4u);
  EXPECT_EQ(mi.GetLastLogFileModifyTime(), ModifyTimeOf(4));

  MetaInformer lite(true);
  Walked(lite, FourFiles());
  EXPECT_FALSE(lite.GetLogFilesRange(ToLSN(0x200), first, last));
  // Lite: the files whose span lies inside the period.
  EXPECT_EQ(lite.GetRecNumberRange(kBaseTime + 100, kBaseTime + 300), 4 + 2);
  EXPECT_EQ(lite.GetRecNumberRange(0, kOpenEnd), 4 + 2 + 2 + 1);
}

std::vector<uint32_t> Numbers(const MetaInformer::LogVector& v) {
  std::vector<uint32_t> out;
  for (const SCatalogLog& e : v) out.push_back(e.GetLogFile());
  return out;
}

TEST(CatalogQueries, ReliableFilesOfATableOrTableSpace) {
  MetaInformer mi(false);
  Walked(mi, FourFiles());
  MetaInformer::LogVector out = {SCatalogLog()};
  // T2 touched 2/6 and has records in files 1, 2 and 3; file 3 is not
  // reliable and is left out.
  EXPECT_EQ(mi.GetLogFilesByTable(2, 6, 0, kOpenEnd, out), 0);
  EXPECT_EQ(Numbers(out), (std::vector<uint32_t>{1, 2}));
  // T1 and T2 both lie in file 1: it is listed once.
  EXPECT_EQ(mi.GetLogFilesByTablespace(2, 0, kOpenEnd, out), 0);
  EXPECT_EQ(Numbers(out), (std::vector<uint32_t>{1, 2}));
  mi.GetLogFilesByTablespace(2, 0, kBaseTime + 100, out);
  EXPECT_EQ(Numbers(out), (std::vector<uint32_t>{1}));
  mi.GetLogFilesByTable(2, 7, 0, kOpenEnd, out);  // T5 is open
  EXPECT_TRUE(out.empty());
  mi.GetLogFilesByTablespace(9, 0, kOpenEnd, out);
  EXPECT_TRUE(out.empty());
}

TEST(CatalogQueries, LogFileNames) {
  EXPECT_EQ(LFIDToFN(0), "S0000000.LOG");
  EXPECT_EQ(LFIDToFN(42), "S0000042.LOG");
  EXPECT_EQ(LFIDToFN(NO_LOG), "<ACTIVE LOG>");
}

TEST(CatalogQueries, FactoryHandsOutReplaceableCatalogs) {
  struct Counting : MetaInformerFactory {
    int made = 0;
    MetaInformer* Create(bool lite) override {
      ++made;
      return MetaInformerFactory::Create(lite);
    }
  } counting;
  std::unique_ptr<MetaInformer> standard(MetaInformerFactory::Get().Create(true));
  EXPECT_TRUE(standard->InLiteMode());
  MetaInformerFactory::Replace(&counting);
  std::unique_ptr<MetaInformer> made(MetaInformerFactory::Get().Create(false));
  MetaInformerFactory::Replace(nullptr);
  EXPECT_EQ(counting.made, 1);
  EXPECT_FALSE(made->InLiteMode());
  EXPECT_NE(&MetaInformerFactory::Get(), &counting);
}

// --- The printout ---

const std::string kHeadLine = "==========================================================================";
const std::string kLogTitles =
    "Log file     Records   URIDs   Tables Date       Time     Reliable \n"
    "------------ --------- ------- ------ ---------- -------- -------- ";
const std::string kTranTitles =
    "URID         Start log    End log      Date       Time     Auth id  Type Records   Tables \n"
    "------------ ------------ ------------ ---------- -------- -------- ---- --------- ------ ";
const std::string kTableTitles = "TID    FID    \n------ ------ ";

// What the printout shows of the second file and of the second
// transaction (with the report's foot line).
const std::vector<std::string> kSecondFile = {
    "|\n" + kLogTitles + "\nS0000002.LOG 2         1       1      2004-11-09 13:33:20 yes      \n",
    "MREP_URID_HEAD|  Transactions with records in the file:\n",
    "BASIC_STRING|000000000200\n",
    "MREP_TABLE_HEAD|  Tables:\n",
    "|\n" + kTableTitles + "\n3      1      \n",
};
const std::vector<std::string> kSecondTransactionAndFoot = {
    "|\n" + kTranTitles +
        "\n000000000200 S0000002.LOG S0000002.LOG 2004-11-09 11:36:40 BOB      132  2         1      \n\n\n",
    "MREP_TABLE_HEAD|  Tables:\n",
    "|\n" + kTableTitles + "\n3      1      \n",
    "REP_FOOT_LINE|=========================== End of report ===============================\n",
};

void Add(std::vector<std::string>& to, const std::vector<std::string>& lines) {
  to.insert(to.end(), lines.begin(), lines.end());
}

// Two files, one transaction each.
std::vector<Rec> TwoFiles() {
  return {Normal(1, 0x100, true, 2, 5), Commit(1, 0x100, kBaseTime + 100, false, "ALICE"),
          Normal(2, 0x200, true, 3, 1), Commit(2, 0x200, kBaseTime + 200, false, "BOB")};
}

class CatalogPrintout : public ::testing::Test {
 protected:
  qevtest::ScopedZone utc{"UTC"};
  qevtest::ReportRecorder recorder;
  MetaInformer mi{false};

  void SetUp() override {
    mi.SetDatabase("SAMPLE");
    Walked(mi, TwoFiles());
  }
  // (key, text) of every event; the report time's text is left out.
  std::vector<std::string> Printed(long from, long to) {
    recorder.events.clear();
    mi.PrintContents(from, to);
    std::vector<std::string> out;
    for (const auto& e : recorder.events) {
      EXPECT_EQ(e.type, UIEvent::TYPE_REPORT);
      out.push_back(e.key + "|" + (e.key == "REP_HEAD_TIME" ? "" : e.text));
    }
    return out;
  }
  static std::vector<std::string> Head(std::vector<std::string> filters, const std::string& logs,
                                       const std::string& trans) {
    std::vector<std::string> out = {"REP_HEAD_LINE|" + kHeadLine + "\n", "MREP_HEAD_LINE1|Log catalog\n",
                                    "REP_HEAD_TIME|", "MREP_HEAD_LINE2|" + std::string(74, '-') + "\n",
                                    "FILTERS|Filters:\n", "REP_DATABASE|  Database:   SAMPLE\n"};
    out.insert(out.end(), filters.begin(), filters.end());
    out.push_back("MREP_LAST_UPDATE_TIME|Catalog last updated: 1970-01-01 00:00:00\n");
    out.push_back("MREP_LOG_FILES_COUNT|Log files catalogued:    " + logs + "\n");
    out.push_back("MREP_TRAN_COUNT|Transactions catalogued: " + trans + "\n");
    out.push_back("MREP_LOG_FILES_DESCR|Log files:\n");
    return out;
  }
};

TEST_F(CatalogPrintout, WholeCatalogAsReportEvents) {
  std::vector<std::string> expected = Head({}, "2", "2");
  Add(expected, {
                    "|\n" + kLogTitles + "\nS0000001.LOG 2         1       1      2004-11-09 12:33:20 yes      \n",
                    "MREP_URID_HEAD|  Transactions with records in the file:\n",
                    "BASIC_STRING|000000000100\n",
                    "MREP_TABLE_HEAD|  Tables:\n",
                    "|\n" + kTableTitles + "\n2      5      \n",
                });
  Add(expected, kSecondFile);
  Add(expected, {
                    "MREP_TRAN_DESCR|Transactions:\n",
                    "|\n" + kTranTitles +
                        "\n000000000100 S0000001.LOG S0000001.LOG 2004-11-09 11:35:00 ALICE    132  2         1      \n\n\n",
                    "MREP_TABLE_HEAD|  Tables:\n",
                    "|\n" + kTableTitles + "\n2      5      \n",
                });
  Add(expected, kSecondTransactionAndFoot);
  EXPECT_EQ(Printed(0, kOpenEnd), expected);
}

TEST_F(CatalogPrintout, PeriodListsItsFilesAndTransactions) {
  // The period holds the second transaction only.
  const long from = kBaseTime + 150, to = kBaseTime + 250;
  std::vector<std::string> expected =
      Head({"REP_START_DATE|  Begin date: 2004-11-09\n", "REP_START_TIME|  Begin time: 11:35:50\n",
            "REP_END_DATE|  End date:   2004-11-09\n", "REP_END_TIME|  End time:   11:37:30\n"},
           "2", "2");
  Add(expected, kSecondFile);
  expected.push_back("MREP_TRAN_DESCR|Transactions:\n");
  Add(expected, kSecondTransactionAndFoot);
  EXPECT_EQ(Printed(from, to), expected);
}

TEST_F(CatalogPrintout, EmptyCatalogPrintsHeadingsAndCounts) {
  MetaInformer empty;
  recorder.events.clear();
  empty.PrintContents(0, kOpenEnd);
  std::vector<std::string> keys;
  for (const auto& e : recorder.events) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"REP_HEAD_LINE", "MREP_HEAD_LINE1", "REP_HEAD_TIME", "MREP_HEAD_LINE2",
                                            "FILTERS", "REP_DATABASE", "MREP_LAST_UPDATE_TIME",
                                            "MREP_LOG_FILES_COUNT", "MREP_TRAN_COUNT", "MREP_LOG_FILES_DESCR",
                                            "MREP_TRAN_DESCR", "REP_FOOT_LINE"}));
  // Every text of the printout comes from the bundle.
  for (const auto& e : recorder.events) EXPECT_EQ(e.text.find("not found in the resource bundle"), std::string::npos);
}

}  // namespace
