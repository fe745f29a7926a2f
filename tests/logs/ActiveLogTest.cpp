// The active log through the read-log interface: the stand-in's active log
// walked record by record with the LSNs and header forms the log files hold,
// the repeat on SQL2653W, negative SQLCODEs, and skipping the records the
// log files delivered already.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "LogFileFixtures.h"
#include "SampleEnv.h"
#include "SampleTablespaces.h"
#include "StandinState.h"
#include "TestUtil.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/ExceptionDataBase.h"
#include "logs/DB2ActiveLog.h"

using namespace logtest;
namespace fs = std::filesystem;

namespace {

// The sample instance with a connection to SAMPLE whose context is current.
struct ActiveLogEnv {
  qevtest::SampleEnv env;
  std::unique_ptr<testkit::SampleInstance> client = env.Client();
  std::unique_ptr<DB2CLIConnection> conn;

  void Connect(const char* alias = "SAMPLE") {
    conn = std::make_unique<DB2CLIConnection>(alias, nullptr, nullptr);
    conn->Connect();
    conn->AttachToContext();
  }
  ~ActiveLogEnv() {
    if (conn) conn->Disconnect();
  }
  // The next `times` read-log calls with the action answer sqlcode.
  void Arrange(int action, int sqlcode, int times) { testkit::ArrangeResult(*client, "sqlurlog", action, sqlcode, times); }
  // The read-log calls so far, as the journal has them.
  std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    db2standin::Stmt q(client->Db().Handle(), "SELECT args FROM journal WHERE api = 'sqlurlog' ORDER BY seq");
    while (q.Step()) calls.push_back(q.Text(0));
    return calls;
  }
  std::string LogPath() {
    return env.Layout().clientHome + "/db2inst1/NODE0000/SQL00001/SQLOGDIR/";
  }
};

// Reads the whole active log.
std::vector<ReadRecord> ReadActive(DB2ActiveLog& log, size_t cap = 1000) {
  std::vector<ReadRecord> out;
  DB2LogRecord rec;
  while (out.size() < cap && log.Read(rec)) out.push_back(Take(rec));
  return out;
}

std::string Hex(uint64_t lsn) { return ToString(ToLSN(lsn)); }

TEST(ActiveLogTest, WalksTheActiveLogRecordByRecord) {
  ActiveLogEnv e;
  e.Connect();
  DB2ActiveLog log;
  ASSERT_TRUE(log.Open(*e.conn));
  EXPECT_EQ(log.GetError(), "");
  std::vector<ReadRecord> want = ReadFiles({e.LogPath() + "S0000003.LOG", e.LogPath() + "S0000004.LOG"});
  ASSERT_EQ(want.size(), 8u);
  EXPECT_EQ(Num(log.GetStartLSN()), want.front().lsn);
  EXPECT_EQ(Num(log.GetEndLSN()), want.back().lsn);

  std::vector<ReadRecord> got = ReadActive(log);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].lsn, want[i].lsn);
    EXPECT_EQ(got[i].file, -1);
    EXPECT_EQ(got[i].type, want[i].type);
    EXPECT_EQ(got[i].size, want[i].size);
    EXPECT_EQ(got[i].headerLen, want[i].headerLen);
    EXPECT_EQ(got[i].urid, want[i].urid);
    EXPECT_EQ(got[i].prev, want[i].prev);
    EXPECT_EQ(got[i].body, want[i].body);
  }
  // No further record: the next read asks from the same place again.
  DB2LogRecord rec;
  EXPECT_FALSE(log.Read(rec));
  std::vector<std::string> calls = e.Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], "action=3 start=000000000000 end=FFFFFFFFFFFF size=204800");
  EXPECT_EQ(calls[1], "action=2 start=" + Hex(want[0].lsn) + " end=FFFFFFFFFFFF size=204800");
  EXPECT_EQ(calls[calls.size() - 1], calls[calls.size() - 2]);
  log.Close();
  log.Close();
  DB2ActiveLog never;
  never.Close();
}

TEST(ActiveLogTest, HeaderFormsAndRecordsOverPagesAndFiles) {
  ActiveLogEnv e;
  std::string dir = e.env.Dir() + "/logdb";
  LogDatabase(*e.client, "LOGDB", dir, "S0000000.LOG");
  testkit::LogFileOptions o;
  o.pagesPerFile = 3;
  testkit::LogFileWriter w(dir, o);
  std::vector<WrittenRecord> written = WriteRecords(w, 40, 3, 7);
  w.Finish();
  ASSERT_GE(w.Files().size(), 3u);

  e.Connect("LOGDB");
  DB2ActiveLog log;
  ASSERT_TRUE(log.Open(*e.conn));
  std::vector<ReadRecord> got = ReadActive(log);
  ASSERT_EQ(got.size(), written.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    const WrittenRecord& r = written[i];
    EXPECT_EQ(got[i].lsn, r.at.lsn);
    EXPECT_EQ(got[i].type, r.fields.type);
    EXPECT_EQ(got[i].flags, r.fields.flags);
    uint32_t headerLen = testkit::LogRecordHeaderLength(r.fields.type, r.fields.flags);
    EXPECT_EQ(static_cast<uint32_t>(got[i].headerLen), headerLen);
    EXPECT_EQ(static_cast<uint32_t>(got[i].size), headerLen + r.body.size());
    EXPECT_EQ(got[i].body, r.body);
    EXPECT_EQ(got[i].urid, r.fields.urid);
    EXPECT_EQ(got[i].prev, r.fields.prevLsn);
    EXPECT_EQ(got[i].compensation, headerLen >= 26 ? r.fields.compensationLsn : 0);
    EXPECT_EQ(got[i].propagatable, headerLen >= 32 ? r.fields.propagatableLsn : 0);
  }
}

// DB2 writes on into its active log files between two reads of a session;
// their size stays (active files are allocated whole). A read after the
// writes finds the new records: the log the previous reads saw is not kept
// beyond a change of its files.
TEST(ActiveLogTest, RecordsWrittenBetweenTwoReadsAreRead) {
  ActiveLogEnv e;
  const std::string dir = e.env.Dir() + "/growdb";
  const std::string later = e.env.Dir() + "/later";
  LogDatabase(*e.client, "GROWDB", dir, "S0000000.LOG");
  fs::create_directories(later);
  testkit::LogFileOptions o;
  o.pagesPerFile = 64;  // one file, allocated whole
  testkit::LogFileWriter whole(later, o);
  std::vector<WrittenRecord> all = WriteRecords(whole, 40, 3);
  whole.Finish();
  testkit::LogFileWriter first(dir, o);
  WriteRecords(first, 20, 3);
  first.Finish();
  ASSERT_EQ(first.Files().size(), 1u);
  ASSERT_EQ(whole.Files().size(), 1u);
  ASSERT_EQ(fs::file_size(first.Files()[0]), fs::file_size(whole.Files()[0]));
  // Files written long ago: nothing makes the reads look at them again
  // but a change.
  for (const std::string& f : first.Files())
    fs::last_write_time(f, fs::last_write_time(f) - std::chrono::hours(1));

  e.Connect("GROWDB");
  DB2ActiveLog log;
  ASSERT_TRUE(log.Open(*e.conn));
  std::vector<ReadRecord> got = ReadActive(log);
  ASSERT_EQ(got.size(), 20u);
  // The file is written on.
  for (const std::string& f : whole.Files())
    fs::copy_file(f, dir + "/" + fs::path(f).filename().string(), fs::copy_options::overwrite_existing);
  for (const ReadRecord& r : ReadActive(log)) got.push_back(r);
  ASSERT_EQ(got.size(), all.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].lsn, all[i].at.lsn);
    EXPECT_EQ(got[i].body, all[i].body);
  }
}

TEST(ActiveLogTest, SQL2653WIsAnsweredByTheSameCallOnceMore) {
  struct Case {
    const char* name;
    int action;  // the call that answers SQL2653W
    int times;
    bool delivered;  // the first read delivers the first record
  };
  const Case cases[] = {
      {"the query", 3, 1, true},
      {"a read", 2, 1, true},
      {"a read answered so twice gives no record", 2, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActiveLogEnv e;
    e.Connect();
    e.Arrange(c.action, SQLU_RLOG_REPEAT, c.times);
    DB2ActiveLog log;
    ASSERT_TRUE(log.Open(*e.conn));
    SQLU_LSN first = log.GetStartLSN();
    DB2LogRecord rec;
    EXPECT_EQ(log.Read(rec), c.delivered);
    if (c.delivered) {
      EXPECT_EQ(rec.GetRawLSN(), first);
    }
    std::vector<std::string> calls = e.Calls();
    ASSERT_EQ(calls.size(), 3u);
    // The repeat is the same call: a query from the whole log's bounds, a
    // read with unchanged arguments.
    if (c.action == 3) {
      EXPECT_EQ(calls[0], calls[1]);
      EXPECT_EQ(calls[0], "action=3 start=000000000000 end=FFFFFFFFFFFF size=204800");
    } else {
      EXPECT_EQ(calls[1], calls[2]);
      EXPECT_EQ(calls[1], "action=2 start=" + ToString(first) + " end=FFFFFFFFFFFF size=204800");
    }
    // Without a record the reader stays where it was.
    EXPECT_EQ(log.GetStartLSN() == first, !c.delivered);
  }
}

TEST(ActiveLogTest, ANegativeSQLCODEIsThrownAndTheReaderStaysWhereItWas) {
  struct Case {
    const char* name;
    int action;
    int sqlcode;
    bool logPathGone;  // the log path renamed away instead of an arranged code
  };
  const Case cases[] = {
      {"the query fails", 3, -2651, false},
      {"a read fails", 2, -2650, false},
      {"the log path is gone at the query", 3, -2657, true},
      {"the log path is gone at a read", 2, -2657, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActiveLogEnv e;
    e.Connect();
    DB2ActiveLog log;
    SQLU_LSN before = ZeroLSN;
    if (c.action == 2) {
      ASSERT_TRUE(log.Open(*e.conn));
      before = log.GetStartLSN();
    }
    const std::string logPath = e.LogPath().substr(0, e.LogPath().size() - 1);
    if (c.logPathGone) {
      ASSERT_EQ(rename(logPath.c_str(), (logPath + ".gone").c_str()), 0);
    } else {
      e.Arrange(c.action, c.sqlcode, 1);
    }
    try {
      DB2LogRecord rec;
      if (c.action == 3) {
        log.Open(*e.conn);
      } else {
        log.Read(rec);
      }
      FAIL() << "no exception";
    } catch (ExceptionDataBase& x) {
      EXPECT_EQ(x.GetSqlCode(), c.sqlcode);
      EXPECT_EQ(x.GetKey(), "QEV0348E");
      std::string text = x.GetErrorMessage();
      EXPECT_NE(text.find(std::to_string(-c.sqlcode)), std::string::npos) << text;
    }
    if (c.logPathGone) {
      ASSERT_EQ(rename((logPath + ".gone").c_str(), logPath.c_str()), 0);
    }
    if (c.action == 2) {
      // The reader stays before the failed read: the same record comes next.
      EXPECT_EQ(log.GetStartLSN(), before);
      DB2LogRecord rec;
      ASSERT_TRUE(log.Read(rec));
      EXPECT_EQ(rec.GetRawLSN(), before);
    }
  }
}

TEST(ActiveLogTest, SkipOverlapPassesTheRecordsTheLogFilesDelivered) {
  std::vector<ReadRecord> all;
  {
    ActiveLogEnv e;
    e.Connect();
    DB2ActiveLog log;
    ASSERT_TRUE(log.Open(*e.conn));
    all = ReadActive(log);
  }
  ASSERT_EQ(all.size(), 8u);
  auto idOf = [&](size_t i) { return SUniqueID(ToLSN(all[i].urid), ToLSN(all[i].prev)); };
  struct Case {
    const char* name;
    SUniqueID id;
    int next;  // index of the record the next read delivers; -1: none
  };
  SUniqueID lowest;
  lowest.Initialize(0);
  SUniqueID highest;
  highest.Initialize(0xFFFF);
  const Case cases[] = {
      {"an identity below the first record's skips nothing", lowest, 0},
      {"the identity of the third record skips it and those before", idOf(2), 3},
      {"an identity between two records stops before the greater", SUniqueID(ToLSN(all[3].urid), MaxLSN), 4},
      {"an identity above every record skips to the end", highest, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActiveLogEnv e;
    e.Connect();
    DB2ActiveLog log;
    ASSERT_TRUE(log.Open(*e.conn));
    log.SkipOverlap(c.id);
    DB2LogRecord rec;
    bool read = log.Read(rec);
    EXPECT_EQ(read, c.next >= 0);
    if (read) {
      EXPECT_EQ(Num(rec.GetRawLSN()), all[static_cast<size_t>(c.next)].lsn);
    }
  }
}

}  // namespace
