// The reading window over the log files: start file, last files, file-number
// range and time period, and the search for the file to start at by the
// first commit times of the files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <memory>
#include <set>

#include "ExceptionKey.h"
#include "LogFileFixtures.h"
#include "LogRecordBuilder.h"
#include "ReportRecorder.h"
#include "TestUtil.h"
#include "history/MetaInformer.h"

using namespace logtest;
using testkit::LogFileOptions;
using testkit::LogFileWriter;

namespace {

const uint32_t kFirstCid = 1100000000;
const uint32_t kCidStep = 3600;

// The cid (creation time) of file n, and the time of its first commit.
long CidOf(uint32_t n) { return kFirstCid + (n - 1) * kCidStep; }
long CommitOf(uint32_t n) { return CidOf(n) + 30; }

std::string Str(const testkit::Bytes& b) { return std::string(b.begin(), b.end()); }

class LogWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DB2ArchiveLog::SetUseUserExit(true);
    DB2ArchiveLog::Cache_SetBase(sys.path().c_str());
  }

  // Files 1 to count in a new log path, the first active file next. Each
  // file holds a record and a commit, unless listed in noCommit.
  void WriteFiles(uint32_t count, std::set<uint32_t> noCommit = {}) {
    logs = std::make_unique<qevtest::TempDir>();
    db = FakeLogDatabase();
    db.logPath = logs->path();
    LogFileOptions o;
    o.firstFile = 1;
    o.pagesPerFile = 1;
    o.firstCid = kFirstCid;
    o.cidStep = kCidStep;
    LogFileWriter w(logs->path(), o);
    for (uint32_t n = 1; n <= count; ++n) {
      testkit::LogRecordFields f;
      f.urid = 0x100 + n;
      uint64_t first = w.Add(f, "work").lsn;
      f.prevLsn = first;
      if (noCommit.count(n) != 0) {
        w.Add(f, "more work");
      } else {
        f.type = testkit::LogType::kNormalCommit;
        w.Add(f, Str(testkit::LogRecordBuilder::CommitBody(f.type, uint32_t(CommitOf(n)), "DB2INST1")));
      }
      w.EndFile();
    }
    w.Finish();
    db.logHead = testkit::LogFileName(count + 1);
  }

  std::string LogFile(uint32_t n) const { return logs->path() + "/" + testkit::LogFileName(n); }

  // The log catalog of the system storage, filled as the catalog walk does
  // from every record of the files.
  void Catalogue() {
    MetaInformer catalog(false);
    catalog.SetBasePath(sys.path(), 0);
    catalog.SetDatabase(db.database);
    DB2ArchiveLog log;
    log.SetSysStoragePath(sys.path());
    ASSERT_TRUE(log.Open(db)) << log.GetError();
    DB2LogRecord rec;
    while (log.Read(rec)) catalog.Process(&log, &rec);
    catalog.FlashLastLog();
    catalog.SetLastUpdateTime();
    catalog.SaveCatalog();
  }

  qevtest::TempDir sys;
  std::unique_ptr<qevtest::TempDir> logs;
  FakeLogDatabase db;
};

// The numbers of the files listed after an open.
std::vector<int> Listed(const DB2ArchiveLog& log) {
  std::vector<int> ids;
  for (const SFileLog& f : log.GetFileList()) ids.push_back(static_cast<int>(f.m_nID));
  return ids;
}

std::vector<int> Range(int from, int to) {
  std::vector<int> r;
  for (int i = from; i <= to; ++i) r.push_back(i);
  return r;
}

TEST_F(LogWindowTest, WindowCases) {
  struct Case {
    const char* name;
    uint32_t files;
    std::function<void(DB2ArchiveLog&)> set;
    std::vector<int> read;    // files the records come from
    std::vector<int> listed;  // the list after open; empty: 1 to files
    int startAfter;           // GetStartALFID after open
    unsigned long lastID;     // GetLastLogFileID
  };
  const unsigned long NONE = 0xFFFFFFFFul;
  const Case cases[] = {
      {"no options: every file", 10, [](DB2ArchiveLog&) {}, Range(1, 10), {}, INT_MIN, NONE},
      {"start -3: the last three files", 10, [](DB2ArchiveLog& l) { l.SetStartALFID(-3); }, Range(8, 10), {}, 8,
       NONE},
      {"start -3 with two files: both", 2, [](DB2ArchiveLog& l) { l.SetStartALFID(-3); }, Range(1, 2), {}, 0, NONE},
      {"start 5 without a range: files below 5 leave the list", 10, [](DB2ArchiveLog& l) { l.SetStartALFID(5); },
       Range(5, 10), Range(5, 10), 5, NONE},
      {"start 5 with a range: the start is ignored", 10,
       [](DB2ArchiveLog& l) {
         l.SetStartALFID(5);
         l.SetALFIDs(3, 6);
       },
       Range(3, 6), Range(1, 10), 5, 6},
      {"start above the last file is ignored", 10, [](DB2ArchiveLog& l) { l.SetStartALFID(20); }, Range(1, 10), {},
       INT_MIN, NONE},
      {"range 3 to 6", 10, [](DB2ArchiveLog& l) { l.SetALFIDs(3, 6); }, Range(3, 6), {}, INT_MIN, 6},
      {"minimum 3 only", 10, [](DB2ArchiveLog& l) { l.SetALFIDs(3, -1); }, Range(3, 10), {}, INT_MIN, NONE},
      {"maximum 4 only", 10, [](DB2ArchiveLog& l) { l.SetALFIDs(-1, 4); }, Range(1, 4), {}, INT_MIN, 4},
      {"the last four files; the range is not applied", 10,
       [](DB2ArchiveLog& l) {
         l.SetNumLastFiles(4);
         l.SetALFIDs(2, 3);
       },
       Range(7, 10), {}, INT_MIN, NONE},
      {"a range beyond the files: nothing to read", 10, [](DB2ArchiveLog& l) { l.SetALFIDs(12, 15); }, {}, {},
       INT_MIN, NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFiles(c.files);
    DB2ArchiveLog log;
    log.SetSysStoragePath(sys.path());
    c.set(log);
    ReadOutcome got = ReadAll(log, &db);
    EXPECT_TRUE(got.opened) << got.error;
    EXPECT_EQ(got.key, "");
    EXPECT_EQ(FilesOf(got.records), c.read);
    EXPECT_EQ(got.error, "No more files.");
    EXPECT_EQ(Listed(log), c.listed.empty() ? Range(1, static_cast<int>(c.files)) : c.listed);
    EXPECT_EQ(log.GetStartALFID(), c.startAfter);
    EXPECT_EQ(log.GetLastLogFileID(), c.lastID);
    EXPECT_EQ(log.GetFirstLogFileID(), c.read.empty() ? NONE : static_cast<unsigned long>(c.read.front()));
    if (!c.read.empty()) {
      // The window's bounds decide which file names it contains.
      EXPECT_EQ(log.GetLastALFileName(), LogFile(uint32_t(c.read.back())));
      EXPECT_TRUE(log.IsLogFileContained(testkit::LogFileName(uint32_t(c.read.front())).c_str()));
      EXPECT_FALSE(log.IsLogFileContained(testkit::LogFileName(uint32_t(c.read.front() - 1)).c_str()));
      EXPECT_EQ(log.IsLogFileContained(testkit::LogFileName(uint32_t(c.read.back() + 1)).c_str()), c.lastID == NONE);
      EXPECT_EQ(log.IsLogFileContained(testkit::LogFileName(99).c_str()), c.lastID == NONE);
    }
    EXPECT_FALSE(log.IsLogFileContained("notes.txt"));
  }
}

TEST_F(LogWindowTest, WrongBoundsAreRefusedAndLeaveTheOptionsOpen) {
  DB2ArchiveLog log;
  EXPECT_EQ(qevtest::KeyOf([&] { log.SetALFIDs(7, 5); }), "QEV0176E");
  EXPECT_EQ(log.GetMinALFID(), -1);
  EXPECT_EQ(log.GetMaxALFID(), -1);
  log.SetALFIDs(7, -1);
  EXPECT_EQ(log.GetMinALFID(), 7);

  log.SetPeriodTime(40, 60);
  EXPECT_EQ(qevtest::KeyOf([&] { log.SetPeriodTime(100, 50); }), "QEV0116E");
  EXPECT_EQ(log.GetBeginTime(), 0);
  EXPECT_EQ(log.GetEndTime(), 0x7fffffff);
}

// The search for the file to start at by the first commit times: the newest
// file whose first commit lies before the begin time.
TEST_F(LogWindowTest, TheCommitTimeSearchStartsAtTheNewestFileCommittedBeforeTheBeginTime) {
  struct Case {
    const char* name;
    long begin;
    std::set<uint32_t> noCommit;
    std::set<uint32_t> unavailable;  // listed to be fetched, but cannot be
    std::function<void(DB2ArchiveLog&)> set;
    unsigned long first;
  };
  auto amnesic = [](DB2ArchiveLog& l) { l.SetAmnesic(true); };
  const Case cases[] = {
      {"just after the commit of file 5", CommitOf(5) + 1, {}, {}, amnesic, 5},
      {"at the commit of file 5", CommitOf(5), {}, {}, amnesic, 4},
      {"after the commit of file 9", CommitOf(9) + 100, {}, {}, amnesic, 9},
      {"after every commit", CommitOf(12) + 100, {}, {}, amnesic, 12},
      {"before every commit", CommitOf(1) - 100, {}, {}, amnesic, 1},
      {"file 5 has no commit: file 4", CommitOf(5) + 1, {5}, {}, amnesic, 4},
      {"files 7 to 9 have no commit, but file 7 was begun well before: file 7", CommitOf(9) + 1, {7, 8, 9}, {},
       amnesic, 7},
      {"files 8 and 9 cannot be fetched: file 7", CommitOf(9) + 1, {}, {8, 9}, amnesic, 7},
      {"files 2 to 11 cannot be fetched: file 1", CommitOf(11) + 1, {}, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, amnesic,
       1},
      {"among the last four files", CommitOf(10) + 1,
       {},
       {},
       [](DB2ArchiveLog& l) {
         l.SetAmnesic(true);
         l.SetNumLastFiles(4);
       },
       10},
      {"not before the last four files", CommitOf(3) + 1,
       {},
       {},
       [](DB2ArchiveLog& l) {
         l.SetAmnesic(true);
         l.SetNumLastFiles(4);
       },
       9},
      {"a catalog that cannot answer and a minimum: searched too", CommitOf(7) + 1, {}, {},
       [](DB2ArchiveLog& l) { l.SetALFIDs(2, -1); }, 7},
      {"a catalog that cannot answer and no bound: the window is not narrowed", CommitOf(7) + 1, {}, {},
       [](DB2ArchiveLog&) {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFiles(12, c.noCommit);
    // Files archived through a user exit that this database does not have.
    for (uint32_t n : c.unavailable) {
      ASSERT_EQ(unlink(LogFile(n).c_str()), 0);
      db.history[n] = {'U', ""};
    }
    DB2ArchiveLog log;
    log.SetSysStoragePath(sys.path());
    c.set(log);
    log.SetPeriodTime(c.begin, 0x7fffffff);
    ASSERT_TRUE(log.Open(db)) << log.GetError();
    EXPECT_EQ(log.GetFirstLogFileID(), c.first);
    DB2LogRecord rec;
    ASSERT_TRUE(log.Read(rec));
    EXPECT_EQ(rec.GetALFID(), static_cast<int>(c.first));
    EXPECT_EQ(log.GetLastLogFileID(), 0xFFFFFFFFul);
  }
}

// A period asked of the log catalog: the files holding the transactions
// that ended in it.
TEST_F(LogWindowTest, APeriodIsMappedToFilesByTheLogCatalog) {
  const long open = 0x7fffffff;
  struct Case {
    const char* name;
    long begin, end;
    std::function<void(DB2ArchiveLog&)> set;
    std::vector<int> read;
    size_t warnings;  // "QEV0003W"
  };
  auto none = [](DB2ArchiveLog&) {};
  auto warn = [](DB2ArchiveLog& l) { l.SetThrowTimeWarning(true); };
  const Case cases[] = {
      {"from a begin time on", CommitOf(5) + 1, open, none, Range(6, 12), 0},
      {"up to an end time", 0, CommitOf(4), none, Range(1, 4), 0},
      {"between two times", CommitOf(3), CommitOf(6), none, Range(3, 6), 0},
      {"a period in a window narrowed by a range", CommitOf(3), CommitOf(9), [](DB2ArchiveLog& l) {
         l.SetALFIDs(5, 7);
       }, Range(5, 7), 0},
      {"a begin time before the catalogued log, warned", CommitOf(1) - 1000, CommitOf(2), warn, Range(1, 2), 1},
      {"the same without the warning asked for", CommitOf(1) - 1000, CommitOf(2), none, Range(1, 2), 0},
      {"a period after every transaction: the last file, no warning", CommitOf(12) + 10, open, warn, {12}, 0},
      {"the period's files lie before the window: nothing to read", CommitOf(2), CommitOf(3), [](DB2ArchiveLog& l) {
         l.SetALFIDs(8, -1);
       }, {}, 0},
      {"amnesic: the catalog is not asked", CommitOf(5) + 1, open, [](DB2ArchiveLog& l) { l.SetAmnesic(true); },
       Range(5, 12), 0},
  };
  WriteFiles(12);
  Catalogue();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qevtest::ReportRecorder events;
    DB2ArchiveLog log;
    log.SetSysStoragePath(sys.path());
    c.set(log);
    log.SetPeriodTime(c.begin, c.end);
    ReadOutcome got = ReadAll(log, &db);
    EXPECT_TRUE(got.opened) << got.error;
    EXPECT_EQ(got.key, "") << got.message;
    EXPECT_EQ(FilesOf(got.records), c.read);
    size_t warnings = 0;
    for (const qevtest::RecordedEvent& e : events.events) {
      EXPECT_EQ(e.key, "QEV0003W");
      EXPECT_EQ(e.level, 1);
      ++warnings;
    }
    EXPECT_EQ(warnings, c.warnings);
  }
}

// Readers that share a listing (as the row rebuilds of a report do) learn
// the files from the first open only (and keep the log catalog open with
// its last answer, asked for twice in a row here), and each opens, chooses
// its window and reads exactly as a reader of its own: one after another over windows
// that start in different files, one that drops the files below its start
// from its list among them. A reader of another database, search path or
// system storage makes the listing afresh.
TEST_F(LogWindowTest, ReadersSharingAListingReadAsFreshOnes) {
  class CountingDatabase : public FakeLogDatabase {
   public:
    std::string GetDBConfig(int token) override {
      if (token == 103) ++listings;
      return FakeLogDatabase::GetDBConfig(token);
    }
    int listings = 0;
  };
  WriteFiles(12);
  Catalogue();
  CountingDatabase counted;
  static_cast<FakeLogDatabase&>(counted) = db;
  const long open = 0x7fffffff;
  struct Case {
    const char* name;
    std::function<void(DB2ArchiveLog&)> set;
  };
  const Case cases[] = {
      {"the period of one commit, from its file", [](DB2ArchiveLog& l) {
         l.SetPeriodTime(CommitOf(7), CommitOf(7));
         l.SetStartALFID(7);
       }},
      {"the same commit again (the catalog's last answer)", [](DB2ArchiveLog& l) {
         l.SetPeriodTime(CommitOf(7), CommitOf(7));
         l.SetStartALFID(7);
       }},
      {"an earlier commit from an earlier file", [](DB2ArchiveLog& l) {
         l.SetPeriodTime(CommitOf(3), CommitOf(3));
         l.SetStartALFID(3);
       }},
      {"up to a time, from the first file", [](DB2ArchiveLog& l) { l.SetPeriodTime(0, CommitOf(5)); }},
      {"from a time on", [&](DB2ArchiveLog& l) { l.SetPeriodTime(CommitOf(9) + 1, open); }},
      {"the last three files", [](DB2ArchiveLog& l) { l.SetStartALFID(-3); }},
      {"a range", [](DB2ArchiveLog& l) { l.SetALFIDs(2, 4); }},
      {"everything", [](DB2ArchiveLog&) {}},
  };
  auto listing = DB2ArchiveLog::NewListing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DB2ArchiveLog own, shared;
    for (DB2ArchiveLog* log : {&own, &shared}) {
      log->SetSysStoragePath(sys.path());
      c.set(*log);
    }
    shared.SetSharedListing(listing);
    const ReadOutcome expected = ReadAll(own, &db);
    const ReadOutcome got = ReadAll(shared, &counted);
    ASSERT_TRUE(expected.opened) << expected.error;
    EXPECT_TRUE(got.opened) << got.error;
    EXPECT_EQ(got.error, expected.error);
    EXPECT_EQ(got.key, expected.key);
    ASSERT_EQ(got.records.size(), expected.records.size());
    for (size_t i = 0; i < got.records.size(); ++i) {
      EXPECT_EQ(got.records[i].lsn, expected.records[i].lsn) << i;
      EXPECT_EQ(got.records[i].file, expected.records[i].file) << i;
    }
    EXPECT_EQ(Listed(shared), Listed(own));
    EXPECT_EQ(shared.GetFirstLogFileID(), own.GetFirstLogFileID());
    EXPECT_EQ(shared.GetLastLogFileID(), own.GetLastLogFileID());
    EXPECT_EQ(shared.GetStartALFID(), own.GetStartALFID());
    EXPECT_EQ(shared.GetLogHeadID(), own.GetLogHeadID());
  }
  EXPECT_EQ(counted.listings, 1);

  // A copy of the listing (as a report hands its reader's to its rebuilds)
  // serves as the listing does, without listing again; one of a listing
  // that learnt nothing is none.
  EXPECT_EQ(DB2ArchiveLog::CopyListing(nullptr), nullptr);
  EXPECT_EQ(DB2ArchiveLog::CopyListing(DB2ArchiveLog::NewListing()), nullptr);
  {
    DB2ArchiveLog own, copied;
    for (DB2ArchiveLog* log : {&own, &copied}) {
      log->SetSysStoragePath(sys.path());
      log->SetPeriodTime(CommitOf(3), CommitOf(3));
      log->SetStartALFID(3);
    }
    copied.SetSharedListing(DB2ArchiveLog::CopyListing(listing));
    const ReadOutcome expected = ReadAll(own, &db);
    const ReadOutcome got = ReadAll(copied, &counted);
    ASSERT_TRUE(got.opened) << got.error;
    ASSERT_EQ(got.records.size(), expected.records.size());
    for (size_t i = 0; i < got.records.size(); ++i) EXPECT_EQ(got.records[i].lsn, expected.records[i].lsn) << i;
    EXPECT_EQ(Listed(copied), Listed(own));
  }
  EXPECT_EQ(counted.listings, 1);

  // Another system storage, search path or database: listed afresh, and
  // the listing then serves that reader's kind.
  auto reader = [&](const std::string& storage, const std::string& search) {
    auto log = std::make_unique<DB2ArchiveLog>();
    log->SetSysStoragePath(storage);
    if (!search.empty()) log->SetUserLogPath(search.c_str());
    log->SetSharedListing(listing);
    return log;
  };
  qevtest::TempDir other, extra;
  EXPECT_TRUE(ReadAll(*reader(other.path(), ""), &counted).opened);
  EXPECT_EQ(counted.listings, 2);
  EXPECT_TRUE(ReadAll(*reader(other.path(), ""), &counted).opened);
  EXPECT_EQ(counted.listings, 2);
  EXPECT_TRUE(ReadAll(*reader(other.path(), extra.path()), &counted).opened);
  EXPECT_EQ(counted.listings, 3);
  counted.database = "OTHERDB";
  EXPECT_TRUE(ReadAll(*reader(other.path(), extra.path()), &counted).opened);
  EXPECT_EQ(counted.listings, 4);
}

}  // namespace
