// The combined log reader on the sample database: archived files first, then
// the active log through the read-log interface, every record once at the
// seam; the range text that switches the sources; opening errors; the exit
// flag; repositioning; and archived files that fail in the middle of the
// window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "LogFileFixtures.h"
#include "SampleEnv.h"
#include "SampleTablespaces.h"
#include "TestUtil.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/ExceptionDataBase.h"
#include "foundation/SigHandler.h"
#include "logs/DB2Log.h"

using namespace logtest;
namespace fs = std::filesystem;

namespace {

const char* const kActiveName = "ZZZZZZZZZZZZ";

std::string Hex(uint64_t lsn) { return ToString(ToLSN(lsn)); }

// The sample instance with a connection whose context is current; the log
// cache in a private directory. SAMPLE's log path holds files 0 to 4, 3 the
// first active one: files 0 to 2 are archived.
struct SampleLog {
  qevtest::SampleEnv env;
  qevtest::TempDir sys;
  std::unique_ptr<testkit::SampleInstance> client = env.Client();
  std::unique_ptr<DB2CLIConnection> conn;

  SampleLog() {
    DB2ArchiveLog::SetUseUserExit(true);
    DB2ArchiveLog::Cache_SetBase(sys.path().c_str());
  }
  ~SampleLog() {
    if (conn) conn->Disconnect();
  }
  void Connect(const char* alias = "SAMPLE") {
    conn = std::make_unique<DB2CLIConnection>(alias, nullptr, nullptr);
    conn->Connect();
    conn->AttachToContext();
  }
  std::string LogPath() const { return env.Layout().clientHome + "/db2inst1/NODE0000/SQL00001/SQLOGDIR/"; }
  std::string File(uint32_t n) const { return LogPath() + testkit::LogFileName(n); }
  // The records of files 0 to 4 as the files hold them.
  std::vector<ReadRecord> Whole() const { return ReadFiles({File(0), File(1), File(2), File(3), File(4)}); }
  // The read-log query answers these positions.
  void ActiveFrom(uint64_t initial, uint64_t current) {
    testkit::SetLogPositions(*client, env.Layout().sample, Hex(initial), Hex(current));
  }
  std::unique_ptr<DB2Log> NewLog() const {
    auto log = std::make_unique<DB2Log>();
    log->SetSysStoragePath(sys.path());
    return log;
  }
};

// Reading through the combined reader, with where it said it was at each
// record.
struct Walk : ReadOutcome {
  std::vector<std::string> names;
  std::vector<bool> archive;
};

// Reads on (after an open, when conn is given) to the end or an exception.
Walk ReadOn(DB2Log& log, DB2CLIConnection* conn, size_t cap = 1000) {
  Walk w;
  std::function<bool()> open;
  if (conn != nullptr) open = [&] { return log.Open(*conn); };
  static_cast<ReadOutcome&>(w) = ReadThrough(log, open, cap, [&] {
    w.names.push_back(log.GetCurrentLogFileName());
    w.archive.push_back(log.IsArchiveLog());
  });
  return w;
}

std::vector<uint64_t> Lsns(const std::vector<ReadRecord>& records, size_t from = 0, size_t to = SIZE_MAX) {
  std::vector<uint64_t> out;
  for (size_t i = from; i < records.size() && i < to; ++i) out.push_back(records[i].lsn);
  return out;
}

TEST(DB2LogTest, EveryRecordOnceAcrossTheSeamToTheActiveLog) {
  struct Case {
    const char* name;
    // Arranges the active log; gets the whole log's records.
    std::function<void(SampleLog&, const std::vector<ReadRecord>&)> arrange;
    size_t total;  // records of the whole log the reader delivers
  };
  auto overlap = [](size_t first) {
    return [first](SampleLog& s, const std::vector<ReadRecord>& whole) {
      s.ActiveFrom(whole[first].lsn, whole.back().lsn);
    };
  };
  auto withoutActiveFiles = [](SampleLog& s) {
    ASSERT_EQ(unlink(s.File(3).c_str()), 0);
    ASSERT_EQ(unlink(s.File(4).c_str()), 0);
  };
  const Case cases[] = {
      {"the active log begins after the archived files", [](SampleLog&, const std::vector<ReadRecord>&) {}, 20},
      {"the last archived record is the first active one", overlap(11), 20},
      {"the last archived transaction is in the active log", overlap(10), 20},
      {"three records overlap", overlap(9), 20},
      {"the whole last archived file overlaps", overlap(8), 20},
      {"the overlap reaches back into file 1", overlap(5), 20},
      {"the active log begins with the log", overlap(0), 20},
      {"the active log has no new records",
       [&](SampleLog& s, const std::vector<ReadRecord>& whole) {
         withoutActiveFiles(s);
         s.ActiveFrom(whole[9].lsn, whole[11].lsn);
       },
       12},
      {"the active log is empty", [&](SampleLog& s, const std::vector<ReadRecord>&) { withoutActiveFiles(s); }, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleLog s;
    const std::vector<ReadRecord> whole = s.Whole();
    ASSERT_EQ(whole.size(), 20u);
    c.arrange(s, whole);
    s.Connect();
    std::unique_ptr<DB2Log> log = s.NewLog();
    EXPECT_TRUE(log->IsArchiveLog());
    Walk w = ReadOn(*log, s.conn.get());
    ASSERT_TRUE(w.opened) << w.error;
    EXPECT_EQ(w.key, "") << w.message;
    EXPECT_EQ(w.error, "No more files.");
    EXPECT_EQ(Lsns(w.records), Lsns(whole, 0, c.total));
    ASSERT_EQ(w.records.size(), c.total);
    for (size_t i = 0; i < w.records.size(); ++i) {
      SCOPED_TRACE(i);
      const bool archived = i < 12;
      EXPECT_EQ(w.records[i].file, archived ? whole[i].file : -1);
      EXPECT_EQ(w.records[i].urid, whole[i].urid);
      EXPECT_EQ(w.records[i].body, whole[i].body);
      EXPECT_EQ(w.archive[i], archived);
      EXPECT_EQ(w.names[i], archived ? s.File(static_cast<uint32_t>(whole[i].file)) : kActiveName);
    }
    // Past the end the reader stays at the end of the active log.
    DB2LogRecord rec;
    EXPECT_FALSE(log->Read(rec));
    EXPECT_FALSE(log->IsArchiveLog());
    EXPECT_EQ(log->GetCurrentLogFileName(), kActiveName);
    log->Close();
  }
}

TEST(DB2LogTest, TransactionsInterleavedAtTheSeamAreDeliveredOnce) {
  // The last archived record belongs to the transaction with the lower
  // URID; a record of the other transaction lies between it and the latest
  // previous-record LSN. The active log repeats the whole archived file.
  SampleLog s;
  std::string dir = s.env.Dir() + "/seamdb";
  testkit::SampleDatabase db = LogDatabase(*s.client, "SEAMDB", dir, "S0000001.LOG");
  testkit::LogFileOptions o;
  o.pagesPerFile = 2;
  testkit::LogFileWriter w(dir, o);
  auto add = [&](uint16_t type, uint64_t urid, uint64_t prev) {
    testkit::LogRecordFields f;
    f.type = type;
    f.urid = urid;
    f.prevLsn = prev;
    return w.Add(f, Body(30, static_cast<unsigned>(urid + prev))).lsn;
  };
  std::vector<uint64_t> lsns;
  lsns.push_back(add(0x4E, 0x20, 0));         // T20 begins
  lsns.push_back(add(0x4E, 0x10, 0));         // T10 begins
  lsns.push_back(add(0x4E, 0x20, lsns[0]));   // T20 goes on
  lsns.push_back(add(0x4E, 0x10, lsns[1]));   // T10 goes on: the last archived record
  w.EndFile();
  lsns.push_back(add(0x84, 0x20, lsns[2]));   // the commits, in the first active file
  lsns.push_back(add(0x84, 0x10, lsns[3]));
  w.Finish();
  testkit::SetLogPositions(*s.client, db, Hex(lsns[0]), Hex(lsns.back()));

  s.Connect("SEAMDB");
  std::unique_ptr<DB2Log> log = s.NewLog();
  Walk got = ReadOn(*log, s.conn.get());
  ASSERT_TRUE(got.opened) << got.error;
  EXPECT_EQ(got.key, "") << got.message;
  EXPECT_EQ(Lsns(got.records), lsns);
  EXPECT_EQ(FilesOf(got.records), (std::vector<int>{0, -1}));
}

TEST(DB2LogTest, TheRangeTextSelectsFilesAndSources) {
  struct Case {
    std::string text;
    int min, max, last;
    bool archive, active;
  };
  const Case cases[] = {
      {"", -1, -1, -1, true, true},     {"3:7", 3, 7, -1, true, false}, {"3:A", 3, -1, -1, true, true},
      {"3:", 3, -1, -1, true, false},   {":7", -1, 7, -1, true, false}, {":A", -1, -1, -1, true, true},
      {"5", -1, -1, 5, true, false},    {"5A", -1, -1, 5, true, true},  {"A", -1, -1, -1, false, true},
      {"5Ax", -1, -1, 5, true, false},  {"7:5", 7, 5, -1, true, false}, {"x", -1, -1, 0, true, false},
      {"2x:y", 2, 0, -1, true, false},
  };
  DB2Log log;
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    log.SetLFIDs("1:2");  // each text starts again from nothing set
    log.SetLFIDs(c.text);
    EXPECT_EQ(log.GetMinALFID(), c.min);
    EXPECT_EQ(log.GetMaxALFID(), c.max);
    EXPECT_EQ(log.GetNumLastFiles(), c.last);
    EXPECT_EQ(log.IsProcessArchiveLog(), c.archive);
    EXPECT_EQ(log.IsProcessActiveLog(), c.active);
  }
}

TEST(DB2LogTest, TheRangeTextOnTheSampleLog) {
  struct Case {
    const char* text;
    bool optionX;
    std::vector<int> files;  // files of the records in order; -1 the active log
    size_t count;
  };
  const Case cases[] = {
      {"A", false, {-1}, 8},
      {"1:2", false, {1, 2}, 8},
      {":A", false, {0, 1, 2, -1}, 20},
      {"2A", false, {1, 2, -1}, 16},
      {"2", false, {1, 2}, 8},
      {"3:A", false, {-1}, 8},
      {"1:A", true, {1, 2, 3, 4}, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SampleLog s;
    const std::vector<ReadRecord> whole = s.Whole();
    s.Connect();
    std::unique_ptr<DB2Log> log = s.NewLog();
    log->SetLFIDs(c.text);
    if (c.optionX) {
      // Remote: the log files only from the user's directories.
      log->SetOptionX(true);
      log->SetUserLogPath(s.LogPath().c_str());
    }
    Walk w = ReadOn(*log, s.conn.get());
    ASSERT_TRUE(w.opened) << w.error;
    EXPECT_EQ(w.key, "") << w.message;
    EXPECT_EQ(FilesOf(w.records), c.files);
    ASSERT_EQ(w.records.size(), c.count);
    // In order, each once: the records are a run of the whole log.
    size_t first = static_cast<size_t>(std::find_if(whole.begin(), whole.end(), [&](const ReadRecord& r) {
                                         return r.lsn == w.records[0].lsn;
                                       }) -
                                       whole.begin());
    EXPECT_EQ(Lsns(w.records), Lsns(whole, first, first + c.count));
    // Without archived files the name is that of the active log from the start.
    if (c.files.front() == -1) {
      EXPECT_EQ(w.names.front(), kActiveName);
    }
  }
  DB2ArchiveLog::SetUseUserExit(true);
}

TEST(DB2LogTest, OpenTellsWhichPartFailed) {
  // File 2 is neither in the log path nor in the user exit's archive: a
  // window of file 2 alone has no file to read.
  struct Case {
    const char* text;
    std::string error;
  };
  const Case cases[] = {
      {"2:2", "archive log error: No more files.\n"},
      {"2:A", "archive log error: No more files.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SampleLog s;
    ASSERT_EQ(unlink(s.File(2).c_str()), 0);
    ASSERT_EQ(unlink((s.env.Layout().clientHome + "/userexit/SAMPLE/NODE0000/S0000002.LOG").c_str()), 0);
    s.Connect();
    std::unique_ptr<DB2Log> log = s.NewLog();
    log->SetLFIDs(c.text);
    EXPECT_FALSE(log->Open(*s.conn));
    EXPECT_EQ(log->GetError(), c.error);
  }

  // A failing query of the active log passes out of Open.
  SampleLog s;
  s.Connect();
  testkit::ArrangeResult(*s.client, "sqlurlog", 3, -2651, 1);
  std::unique_ptr<DB2Log> log = s.NewLog();
  try {
    log->Open(*s.conn);
    FAIL() << "no exception";
  } catch (ExceptionDataBase& e) {
    EXPECT_EQ(e.GetSqlCode(), -2651);
  }
}

TEST(DB2LogTest, TheExitFlagStopsAReadBetweenRecords) {
  for (size_t before : {size_t(2), size_t(14)}) {  // in the archived files; in the active log
    SCOPED_TRACE(before);
    SampleLog s;
    const std::vector<ReadRecord> whole = s.Whole();
    s.Connect();
    std::unique_ptr<DB2Log> log = s.NewLog();
    ASSERT_TRUE(log->Open(*s.conn)) << log->GetError();
    Walk first = ReadOn(*log, nullptr, before);
    g_bExitSignalReceived = true;
    DB2LogRecord rec;
    bool more = log->Read(rec);
    g_bExitSignalReceived = false;
    EXPECT_FALSE(more);
    EXPECT_EQ(log->GetError(), "Exit signal recieved");
    EXPECT_EQ(log->IsArchiveLog(), before < 12);
    // Nothing was lost: reading goes on with the next record.
    Walk rest = ReadOn(*log, nullptr);
    std::vector<uint64_t> all = Lsns(first.records);
    for (uint64_t l : Lsns(rest.records)) all.push_back(l);
    EXPECT_EQ(all, Lsns(whole));
  }
}

TEST(DB2LogTest, RepositioningByFileNumberInTheArchivedFiles) {
  SampleLog s;
  const std::vector<ReadRecord> whole = s.Whole();
  s.Connect();
  std::unique_ptr<DB2Log> log = s.NewLog();
  ASSERT_TRUE(log->Open(*s.conn)) << log->GetError();
  Walk first = ReadOn(*log, nullptr, 6);
  ASSERT_EQ(first.records.back().file, 1);
  EXPECT_FALSE(log->SetCurALFID(3, true));  // an active file is not in the list
  ASSERT_TRUE(log->SetCurALFID(0, true));
  ASSERT_TRUE(log->RollToStartOfRecord());
  EXPECT_EQ(log->GetCurALFID(), 0u);
  // From the first file on, through the seam, each record once.
  Walk rest = ReadOn(*log, nullptr);
  EXPECT_EQ(rest.key, "") << rest.message;
  EXPECT_EQ(Lsns(rest.records), Lsns(whole));
  // Above the last archived file, the nearest lower one.
  EXPECT_TRUE(log->SetCurALFID(9, false));
  EXPECT_EQ(log->GetCurrentLogFileID(), 2u);
}

TEST(DB2LogTest, AnArchivedFileFailingInTheMiddleStopsTheStreamWithItsKey) {
  struct Case {
    const char* name;
    std::function<void(SampleLog&)> beforeOpen;
    std::function<void(SampleLog&)> afterOpen;
    const char* key;
    std::function<std::string(SampleLog&)> named;  // in the exception's parameters
    std::vector<int> files;                        // files of the records read before
  };
  const std::string userExitCopy = "/userexit/SAMPLE/NODE0000/S0000002.LOG";
  const Case cases[] = {
      {"a page with a byte count beyond the page",
       [](SampleLog& s) {
         testkit::LogPageFields p = testkit::ReadLogPage(s.File(1), 0);
         p.bytecount = 5000;
         testkit::WriteLogPageHeader(s.File(1), 0, p);
       },
       nullptr, "QEV0203E", [](SampleLog& s) { return s.File(1); }, {0}},
      {"a file cut inside its header blocks", [](SampleLog& s) { fs::resize_file(s.File(1), 6000); }, nullptr,
       "QEV0203E", [](SampleLog& s) { return s.File(1); }, {0}},
      {"a page whose first record index is not where its first record begins",
       [](SampleLog& s) {
         testkit::LogPageFields p = testkit::ReadLogPage(s.File(1), 0);
         p.firstindex += 4;
         testkit::WriteLogPageHeader(s.File(1), 0, p);
       },
       nullptr, "QEV0740E", [](SampleLog& s) { return s.File(1) + "|page 0 "; }, {0}},
      {"a file cut short", [](SampleLog& s) { fs::resize_file(s.File(1), testkit::LogPageOffset(0)); }, nullptr,
       "QEV0740E", [](SampleLog& s) { return s.File(1) + "|the file holds 0 of the "; }, {0}},
      {"a file gone after the open", nullptr, [](SampleLog& s) { ASSERT_EQ(unlink(s.File(1).c_str()), 0); },
       "QEV0740E", [](SampleLog& s) { return "missing file \"" + s.File(1) + "\""; }, {0}},
      {"a file gone before the open breaks the chain", [](SampleLog& s) { ASSERT_EQ(unlink(s.File(1).c_str()), 0); },
       nullptr, "QEV0202E", [](SampleLog& s) { return s.File(2) + "': ID=2, must be 1"; }, {0}},
      {"an archived file that cannot be fetched",
       [&](SampleLog& s) {
         ASSERT_EQ(unlink(s.File(2).c_str()), 0);
         ASSERT_EQ(unlink((s.env.Layout().clientHome + userExitCopy).c_str()), 0);
       },
       nullptr, "QEV0740E",
       [](SampleLog& s) { return "Hole in archivelog at file \"" + s.sys.path() + "/SAMPLE/NODE0000/S0000002.LOG\""; },
       {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleLog s;
    if (c.beforeOpen) c.beforeOpen(s);
    s.Connect();
    std::unique_ptr<DB2Log> log = s.NewLog();
    ASSERT_TRUE(log->Open(*s.conn)) << log->GetError();
    if (c.afterOpen) c.afterOpen(s);
    Walk w = ReadOn(*log, nullptr);
    EXPECT_EQ(w.key, c.key) << w.error;
    EXPECT_NE(w.message.find(c.named(s)), std::string::npos) << w.message;
    // Nothing after the failing file is reported as read.
    EXPECT_EQ(FilesOf(w.records), c.files);
    EXPECT_TRUE(log->IsArchiveLog());
  }
}

}  // namespace
