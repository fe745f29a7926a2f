// Reading records out of log files: records over page and file boundaries,
// the end marker, the body limit, damaged pages and files, files cut short,
// header copies and repositioning by file number.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "LogFileFixtures.h"
#include "TestUtil.h"
#include "foundation/Registrator.h"
#include "foundation/SigHandler.h"

using namespace logtest;
using testkit::LogFileOptions;
using testkit::LogFileWriter;

namespace {

class ArchiveLogReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DB2ArchiveLog::SetUseUserExit(true);
    DB2ArchiveLog::Cache_SetBase(cache.path().c_str());
    db.logPath = logs.path();
  }

  // The reader over the log path with the first active log file next.
  ReadOutcome ReadLog(uint32_t head = 3) {
    db.logHead = testkit::LogFileName(head);
    DB2ArchiveLog log;
    log.SetSysStoragePath(cache.path());
    return ReadAll(log, &db);
  }

  // Files of three pages, each filled to 4000 bytes.
  static LogFileOptions SmallFiles() {
    LogFileOptions o;
    o.pagesPerFile = 3;
    o.pageBytes = 4000;
    return o;
  }

  // Forty records over small files; the files' paths in files.
  std::vector<WrittenRecord> WriteOverSmallFiles(std::vector<std::string>& files) {
    LogFileWriter w(logs.path(), SmallFiles());
    std::vector<WrittenRecord> written = WriteRecords(w, 40, 3);
    w.Finish();
    files = w.Files();
    return written;
  }

  qevtest::TempDir logs;
  qevtest::TempDir cache;
  FakeLogDatabase db;
};

void ExpectSame(const WrittenRecord& w, const ReadRecord& r, size_t i) {
  SCOPED_TRACE("record " + std::to_string(i));
  uint32_t hl = testkit::LogRecordHeaderLength(w.fields.type, w.fields.flags);
  EXPECT_EQ(r.lsn, w.at.lsn);
  EXPECT_EQ(r.file, static_cast<int>(w.at.headerFileNumber));
  EXPECT_EQ(r.type, w.fields.type);
  EXPECT_EQ(r.flags, w.fields.flags);
  EXPECT_EQ(r.size, static_cast<int>(hl + w.body.size()));
  EXPECT_EQ(r.headerLen, static_cast<int>(hl));
  EXPECT_EQ(r.prev, w.fields.prevLsn);
  EXPECT_EQ(r.urid, w.fields.urid);
  EXPECT_EQ(r.compensation, hl >= 26 ? w.fields.compensationLsn : 0);
  EXPECT_EQ(r.propagatable, hl >= 32 ? w.fields.propagatableLsn : 0);
  EXPECT_TRUE(r.body == w.body) << "body of " << w.body.size() << " bytes differs";
}

// Reading ended at the end of the files with exactly these records.
void ExpectAllRead(const std::vector<WrittenRecord>& expected, const ReadOutcome& got) {
  EXPECT_EQ(got.key, "");
  EXPECT_EQ(got.error, "No more files.");
  ASSERT_EQ(got.records.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) ExpectSame(expected[i], got.records[i], i);
}

TEST_F(ArchiveLogReadTest, RecordsOverPagesAndFilesComeBackWholeWithTheLsnOfTheirFirstByte) {
  LogFileOptions o;
  o.pagesPerFile = 3;
  o.pageBytes = 4000;  // pages not filled to the brim
  LogFileWriter w(logs.path(), o);
  std::vector<WrittenRecord> written = WriteRecords(w, 12);
  w.FlushPage();  // a page that ends before it is full, inside a file
  std::vector<WrittenRecord> more = WriteRecords(w, 14, 5);
  written.insert(written.end(), more.begin(), more.end());
  w.Finish();
  ASSERT_GE(w.Files().size(), 3u);

  // The log holds records that begin in one page and end in another, and
  // records that begin in one file and end in the next.
  bool overPages = false, overFiles = false;
  for (const WrittenRecord& r : written) {
    overPages |= r.at.size > o.pageBytes;
    overFiles |= r.at.lastFileNumber != r.at.fileNumber;
  }
  EXPECT_TRUE(overPages);
  EXPECT_TRUE(overFiles);

  ExpectAllRead(written, ReadLog(static_cast<uint32_t>(w.Files().size())));
}

// The summary pass gives the bodies of records it is done with back to the
// reading thread, which reads the next records into them: records read into
// bodies of other records (of other lengths, some too large to be kept)
// come back whole, and a record that gave its body back (or had it
// released) holds none.
TEST_F(ArchiveLogReadTest, RecordsReadIntoSpareBodiesComeBackWhole) {
  std::vector<std::string> files;
  const std::vector<WrittenRecord> written = WriteOverSmallFiles(files);
  DB2ArchiveLog log;
  log.SetSysStoragePath(cache.path());
  db.logHead = testkit::LogFileName(static_cast<uint32_t>(files.size()));
  ASSERT_TRUE(log.Open(db)) << log.GetError();
  std::vector<DB2LogRecord> kept(3);
  std::vector<ReadRecord> got;
  DB2LogRecord rec;
  size_t spared = 0;
  while (log.Read(rec)) {
    got.push_back(Take(rec));
    // The record read three before gives its body back.
    // Every other one is released from its record first, as the main
    // thread of the pass does, and spared on its own.
    DB2LogRecord& slot = kept[got.size() % kept.size()];
    const unsigned int held = slot.GetHeldBodySize();
    if (got.size() % 2 == 0) {
      unsigned int capacity = 0;
      char* body = slot.ReleaseBody(capacity);
      EXPECT_EQ(body == nullptr, held == 0);
      EXPECT_GE(capacity, held);
      DB2LogRecord::SpareBody(body, capacity);
    } else {
      slot.SpareBody();
    }
    if (held > 0 && held <= 4096) {
      EXPECT_FALSE(slot.IsValid());
      ++spared;
    }
    slot = std::move(rec);
  }
  EXPECT_GT(spared, 10u);
  EXPECT_EQ(log.GetError(), "No more files.");
  ASSERT_EQ(got.size(), written.size());
  for (size_t i = 0; i < written.size(); ++i) ExpectSame(written[i], got[i], i);
}

// The pages of the files read ahead on another thread give the records
// read in place, whenever reading ahead is switched on or off (the reader
// reads on where it stands), also over a file cut short.
TEST_F(ArchiveLogReadTest, PagesReadAheadGiveTheRecordsReadInPlace) {
  std::vector<std::string> files;
  const std::vector<WrittenRecord> written = WriteOverSmallFiles(files);
  ASSERT_GE(files.size(), 5u);
  const uint32_t head = static_cast<uint32_t>(files.size());
  struct Case {
    const char* name;
    std::function<bool(size_t)> ahead;  // whether to read ahead after n records
    bool cut = false;                   // the second file is cut after its first page
  } cases[] = {
      {"ahead from the open", [](size_t) { return true; }},
      {"ahead from the fifth record", [](size_t n) { return n >= 5; }},
      {"ahead, then in place from the twentieth", [](size_t n) { return n < 20; }},
      {"on and off by turns", [](size_t n) { return n / 3 % 2 == 0; }},
      {"ahead over a cut file", [](size_t) { return true; }, true},
      {"in place over a cut file", [](size_t) { return false; }, true},
  };
  ReadOutcome inPlace;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.cut) {
      ASSERT_EQ(truncate(files[1].c_str(), 8192 + 4096), 0);
    }
    db.logHead = testkit::LogFileName(head);
    DB2ArchiveLog log;
    log.SetSysStoragePath(cache.path());
    size_t n = 0;
    const ReadOutcome got = ReadThrough(
        log,
        [&] {
          const bool opened = log.Open(db);
          log.SetReadAhead(c.ahead(0));
          return opened;
        },
        1000000, [&] { log.SetReadAhead(c.ahead(++n)); });
    if (!c.cut) {
      ExpectAllRead(written, got);
      continue;
    }
    // Over the cut file: what reading in place gives.
    ReadOutcome& expected = inPlace;
    if (expected.records.empty()) {
      DB2ArchiveLog plain;
      plain.SetSysStoragePath(cache.path());
      expected = ReadAll(plain, &db);
      ASSERT_LT(expected.records.size(), written.size());
    }
    EXPECT_EQ(got.error, expected.error);
    EXPECT_EQ(got.key, expected.key);
    ASSERT_EQ(got.records.size(), expected.records.size());
    for (size_t i = 0; i < got.records.size(); ++i) {
      EXPECT_EQ(got.records[i].lsn, expected.records[i].lsn) << i;
      EXPECT_TRUE(got.records[i].body == expected.records[i].body) << i;
    }
  }
}

TEST_F(ArchiveLogReadTest, ReadProgressFollowsTheValidRecords) {
  LogFileOptions o;
  o.pagesPerFile = 2;
  LogFileWriter w(logs.path(), o);
  std::vector<WrittenRecord> written = WriteRecords(w, 6);
  testkit::LogRecordFields broken;  // URID zero: fails the record check
  broken.prevLsn = 0xFFFFFFFF0000ull;
  w.Add(broken, "no transaction");
  w.Finish();
  DB2ArchiveLog log;
  log.SetSysStoragePath(cache.path());
  db.logHead = testkit::LogFileName(static_cast<uint32_t>(w.Files().size()));
  ReadOutcome got = ReadAll(log, &db);
  ASSERT_EQ(got.records.size(), written.size() + 1);
  uint64_t maxPrev = 0;
  for (const WrittenRecord& r : written) maxPrev = std::max(maxPrev, r.fields.prevLsn);
  EXPECT_EQ(Num(log.GetMaxReadPrevLSN()), maxPrev);
  EXPECT_EQ(Num(log.GetLastReadUniqueID().URID), written.back().fields.urid);
  EXPECT_EQ(Num(log.GetLastReadUniqueID().PrevTranLSN), written.back().fields.prevLsn);
}

TEST_F(ArchiveLogReadTest, ZeroLengthMovesToTheNextFile) {
  LogFileOptions o;
  o.pagesPerFile = 4;
  LogFileWriter w(logs.path(), o);
  // File 0 ends after its third record with the end marker; the rest of its
  // pages are empty. The next record is the first of file 1.
  std::vector<WrittenRecord> written = WriteRecords(w, 3, 2, 3);
  ASSERT_EQ(w.NextFileNumber(), 1u);
  std::vector<WrittenRecord> more = WriteRecords(w, 4, 3);
  written.insert(written.end(), more.begin(), more.end());
  w.Finish();

  ReadOutcome got = ReadLog(2);
  ASSERT_EQ(got.records.size(), written.size()) << got.error << got.key;
  const ReadRecord& first = got.records[3];
  EXPECT_EQ(first.file, 1);
  EXPECT_EQ(first.lsn, written[3].at.lsn);
  EXPECT_EQ(first.lsn, testkit::ReadLogHeader(w.Files()[1], 0).firstLsn);
  for (size_t i = 0; i < written.size(); ++i) ExpectSame(written[i], got.records[i], i);
  EXPECT_EQ(got.error, "No more files.");
}

TEST_F(ArchiveLogReadTest, TheLargestBodyIsReadAndOneByteMoreFails) {
  struct Case {
    uint32_t body;
    const char* key;
  } cases[] = {{0x400000, ""}, {0x400001, "QEV0204E"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    qevtest::TempDir dir;
    LogFileOptions o;
    o.pagesPerFile = 700;  // the record runs over the end of the first file
    LogFileWriter w(dir.path(), o);
    testkit::LogRecordFields f;
    f.urid = 0x77;
    std::string body = Body(c.body, 9);
    testkit::PlacedLogRecord at = w.Add(f, body);
    w.Add(f, "after");
    w.Finish();
    ASSERT_EQ(at.lastFileNumber, 1u);

    db.logPath = dir.path();
    ReadOutcome got = ReadLog(2);
    EXPECT_EQ(got.key, c.key);
    if (*c.key == '\0') {
      ASSERT_EQ(got.records.size(), 2u);
      EXPECT_TRUE(got.records[0].body == body);
      EXPECT_EQ(got.records[1].body, "after");
    } else {
      // The size, then the file and the LSN of the record, for the message.
      char lsn[13];
      snprintf(lsn, sizeof lsn, "%012llX", static_cast<unsigned long long>(at.lsn));
      EXPECT_EQ(got.message, std::to_string(c.body) + "|" + at.path + "|" + lsn);
      EXPECT_TRUE(got.records.empty());
    }
  }
}

TEST_F(ArchiveLogReadTest, DamagedPagesAndFilesWithoutTheirHeaderBlocksAreErrorsNotOverruns) {
  struct Case {
    const char* name;
    std::function<void(const std::string& file)> damage;
    size_t recordsBefore;
    const char* detail;
  } cases[] = {
      {"byte count above 4080 in the first page",
       [](const std::string& f) {
         auto p = testkit::ReadLogPage(f, 0);
         p.bytecount = 4081;
         testkit::WriteLogPageHeader(f, 0, p);
       },
       0, "page 0: byte count 4081 exceeds 4080"},
      {"byte count 65535 in a later page",
       [](const std::string& f) {
         auto p = testkit::ReadLogPage(f, 1);
         p.bytecount = 0xFFFF;
         testkit::WriteLogPageHeader(f, 1, p);
       },
       1, "page 1: byte count 65535 exceeds 4080"},
      {"first index beyond the record bytes",
       [](const std::string& f) {
         auto p = testkit::ReadLogPage(f, 0);
         p.firstindex = static_cast<uint16_t>(12 + p.bytecount);
         testkit::WriteLogPageHeader(f, 0, p);
       },
       0, "first record index"},
      {"first index in a page without record bytes",
       [](const std::string& f) {
         auto p = testkit::ReadLogPage(f, 0);
         p.bytecount = 0;
         testkit::WriteLogPageHeader(f, 0, p);
       },
       0, "lies beyond its 0 record bytes"},
      {"file shorter than its two header blocks",
       [](const std::string& f) { ASSERT_EQ(truncate(f.c_str(), 4096 + 100), 0); }, 0,
       "the file holds 4196 bytes, fewer than its two header blocks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qevtest::TempDir dir;
    LogFileOptions o;
    o.pagesPerFile = 3;
    LogFileWriter w(dir.path(), o);
    testkit::LogRecordFields f;
    f.urid = 0x99;
    w.Add(f, Body(3000, 1));
    w.FlushPage();
    w.Add(f, Body(3000, 2));
    w.Finish();
    c.damage(w.Files()[0]);

    db.logPath = dir.path();
    ReadOutcome got = ReadLog(1);
    EXPECT_EQ(got.key, "QEV0203E");
    EXPECT_EQ(got.records.size(), c.recordsBefore);
    EXPECT_NE(got.message.find(w.Files()[0] + "|"), std::string::npos) << got.message;
    EXPECT_NE(got.message.find(c.detail), std::string::npos) << got.message;
  }
}

TEST_F(ArchiveLogReadTest, PagesWithoutARecordStartAreSkippedWhenSearchingOne) {
  // File 1 begins with the tail of a record from file 0 that fills its whole
  // first page; the first record that begins in file 1 starts inside its
  // second page.
  LogFileOptions o;
  o.pagesPerFile = 3;
  LogFileWriter w(logs.path(), o);
  testkit::LogRecordFields f;
  f.urid = 0x55;
  w.Add(f, Body(3 * 4080 - 120, 1));  // leaves 100 bytes of file 0
  w.Add(f, Body(4080 + 100 + 300 - 20, 2));  // 100 bytes in file 0, 4080 in page 0 of file 1, 300 in page 1
  testkit::PlacedLogRecord target = w.Add(f, Body(50, 3));
  w.Finish();
  ASSERT_EQ(testkit::ReadLogPage(w.Files()[1], 0).firstindex, 0);
  ASSERT_EQ(testkit::ReadLogPage(w.Files()[1], 1).firstindex, 12 + 300);

  DB2ArchiveLog log;
  std::string path = w.Files()[1];
  ASSERT_TRUE(log.Open(path.c_str())) << log.GetError();
  ReadOutcome got = ReadAll(log, nullptr);
  ASSERT_EQ(got.records.size(), 1u) << got.error << got.key;
  EXPECT_EQ(got.records[0].lsn, target.lsn);
  EXPECT_EQ(got.records[0].body, Body(50, 3));
}

TEST_F(ArchiveLogReadTest, TheHeaderCopyWithTheLargerCheckValueIsUsed) {
  struct Case {
    uint16_t chk1First, chk1Second;
    uint32_t cid;
  } cases[] = {{3, 4, 2000}, {5, 4, 1000}, {4, 4, 2000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.chk1First) + "/" + std::to_string(c.chk1Second));
    qevtest::TempDir dir;
    LogFileOptions o;
    o.pagesPerFile = 1;
    o.headerHook = [&](uint32_t, testkit::LogHeaderFields& a, testkit::LogHeaderFields& b) {
      a.chk1 = c.chk1First;
      a.cid = 1000;
      b.chk1 = c.chk1Second;
      b.cid = 2000;
    };
    LogFileWriter w(dir.path(), o);
    testkit::LogRecordFields f;
    f.urid = 1;
    w.Add(f, "x");
    w.Finish();
    DB2ArchiveLog log;
    ASSERT_TRUE(log.Open(w.Files()[0].c_str()));
    SFileLog entry;
    ASSERT_TRUE(log.GetCurrentLogFile(&entry));
    EXPECT_EQ(entry.m_cid, c.cid);
  }
}

TEST_F(ArchiveLogReadTest, FileNumbersMapToListPositions) {
  LogFileOptions o;
  o.pagesPerFile = 1;
  o.firstFile = 2;
  LogFileWriter w(logs.path(), o);
  for (int i = 0; i < 5; ++i) {  // files 2 to 6; 3 and 5 are removed below
    testkit::LogRecordFields f;
    f.urid = 1;
    w.Add(f, "r");
    w.EndFile();
  }
  w.Finish();
  unlink(w.Files()[1].c_str());
  unlink(w.Files()[3].c_str());
  DB2ArchiveLog log;
  log.AddLogFilesFromDir(logs.path());
  ASSERT_EQ(log.GetFileList().size(), 3u);  // files 2, 4, 6
  struct Case {
    unsigned long id;
    bool exact;
    int index;
  } cases[] = {{2, true, 0}, {4, true, 1}, {5, true, -1}, {0, true, -1}, {3, false, 0},
               {1, false, 0}, {7, false, 2}, {6, false, 2}, {5, false, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(log.ALFID2Ix(c.id, c.exact), c.index) << c.id << (c.exact ? " exact" : " nearest");
}

TEST_F(ArchiveLogReadTest, SetCurALFIDRewindsToTheFirstRecordThatBeginsInTheFile) {
  LogFileOptions o;
  o.pagesPerFile = 3;
  LogFileWriter w(logs.path(), o);
  std::vector<WrittenRecord> written = WriteRecords(w, 24);
  w.Finish();
  ASSERT_GE(w.Files().size(), 3u);
  size_t firstOfFile1 = 0;
  while (written[firstOfFile1].at.fileNumber < 1) ++firstOfFile1;
  ASSERT_NE(written[firstOfFile1 - 1].at.lastFileNumber, 0u) << "a record runs from file 0 into file 1";

  db.logHead = testkit::LogFileName(static_cast<uint32_t>(w.Files().size()));
  DB2ArchiveLog log;
  log.SetSysStoragePath(cache.path());
  ASSERT_TRUE(log.Open(db));
  DB2LogRecord rec;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(log.Read(rec));
  ASSERT_TRUE(log.SetCurALFID(1, true));
  EXPECT_EQ(log.GetCurALFID(), 1u);
  ASSERT_TRUE(log.Read(rec));
  EXPECT_EQ(Num(rec.GetRawLSN()), written[firstOfFile1].at.lsn);
  EXPECT_FALSE(log.SetCurALFID(9, true));
}

TEST_F(ArchiveLogReadTest, TheExitFlagStopsReading) {
  LogFileOptions o;
  o.pagesPerFile = 2;
  LogFileWriter w(logs.path(), o);
  WriteRecords(w, 5);
  w.Finish();
  DB2ArchiveLog log;
  log.SetSysStoragePath(cache.path());
  db.logHead = testkit::LogFileName(static_cast<uint32_t>(w.Files().size()));
  ASSERT_TRUE(log.Open(db));
  DB2LogRecord rec;
  ASSERT_TRUE(log.Read(rec));
  g_bExitSignalReceived = true;
  bool more = log.Read(rec);
  g_bExitSignalReceived = false;
  EXPECT_FALSE(more);
  EXPECT_EQ(log.GetError(), "Exit signal recieved");
}

// The LSN of the first record byte of a page, from its header.
uint64_t FirstLsnOfPage(const std::string& file, uint32_t page) {
  testkit::LogPageFields p = testkit::ReadLogPage(file, page);
  return (p.pagelsn - p.bytecount + 1) & testkit::kLsnMask;
}

// The trace written while the object lives.
class TraceCapture {
 public:
  TraceCapture() : m_path(m_dir / "trace") { Reg.WriteTo(m_path.c_str(), nullptr); }
  ~TraceCapture() { Reg.WriteTo("", nullptr); }
  std::string Text() const { return qevtest::ReadFile(m_path); }

 private:
  qevtest::TempDir m_dir;
  std::string m_path;
};

TEST_F(ArchiveLogReadTest, CutFilesAreReadUpToTheirLastWholePage) {
  struct Case {
    const char* name;
    uint32_t file;          // the file cut
    uint64_t size;          // its size afterwards; 0: the page count is raised instead
    uint32_t announced;
    uint32_t present;
  } cases[] = {
      {"last file cut inside its last page", 2, 8192 + 4096 * 2 + 100, 3, 2},
      {"middle file cut after its first page", 1, 8192 + 4096, 3, 1},
      {"middle file of its header blocks alone", 1, 8192, 3, 0},
      {"page count beyond the file", 1, 0, 0xFFFFFFFFu, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qevtest::TempDir dir;
    LogFileOptions o;
    o.pagesPerFile = 3;
    LogFileWriter w(dir.path(), o);
    std::vector<WrittenRecord> written = WriteRecords(w, 30);
    w.Finish();
    ASSERT_GE(w.Files().size(), 4u);
    const std::string cut = w.Files()[c.file];
    // Files 0 to 2 are read, and a record of file 2 that runs on into file 3
    // (the first active one) to its end. Records that end before the first
    // missing page, and those that begin in a later file, come back; the
    // rest is lost.
    uint64_t lostFrom = c.present < 3 ? FirstLsnOfPage(cut, c.present) : testkit::kLsnMask;
    std::vector<WrittenRecord> kept;
    for (const WrittenRecord& r : written)
      if ((r.at.lsn + r.at.size <= lostFrom || r.at.fileNumber > c.file) && r.at.fileNumber < 3) kept.push_back(r);
    ASSERT_LT(kept.size(), c.size == 0 ? written.size() + 1 : written.size());
    if (c.size != 0) {
      ASSERT_EQ(truncate(cut.c_str(), static_cast<off_t>(c.size)), 0);
    } else {
      for (int copy : {0, 1}) {
        auto h = testkit::ReadLogHeader(cut, copy);
        h.pagecount = c.announced;
        testkit::WriteLogHeader(cut, copy, h);
      }
    }

    db.logPath = dir.path();
    WarningRecorder warnings;
    TraceCapture trace;
    ExpectAllRead(kept, ReadLog(3));
    ASSERT_EQ(warnings.warnings.size(), 1u) << warnings.All();
    EXPECT_EQ(warnings.warnings[0].key, "QEV0206W");
    EXPECT_NE(warnings.warnings[0].text.find(cut + " holds " + std::to_string(c.present) + " of the " +
                                             std::to_string(c.announced) + " log pages"),
              std::string::npos)
        << warnings.warnings[0].text;
    EXPECT_NE(trace.Text().find("log file \"" + cut + "\" is cut short: " + std::to_string(c.announced) +
                                " pages announced, " + std::to_string(c.present) + " present"),
              std::string::npos);
  }
}

TEST_F(ArchiveLogReadTest, TheFileNumberIsThatOfTheBasicHeader) {
  // Files of one page. A first record leaves `room` bytes of file 0; the
  // second has the longest header (32 bytes: basic, compensation and
  // propagatable LSN) and begins there.
  struct Case {
    const char* name;
    uint32_t room;
    int file;
  } cases[] = {
      {"basic header ends the file, extension in the next", 20, 0},
      {"basic and compensation part in the file, propagatable LSN in the next", 26, 0},
      {"whole header in the file, body in the next", 32, 0},
      {"basic header over the boundary", 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qevtest::TempDir dir;
    LogFileOptions o;
    o.pagesPerFile = 1;
    LogFileWriter w(dir.path(), o);
    std::vector<WrittenRecord> written(3);
    written[0].fields.urid = 0x10;
    written[0].body = Body(testkit::kLogPageData - c.room - 20, 1);
    written[1].fields.type = 0x43;
    written[1].fields.flags = 0x0002;
    written[1].fields.urid = 0x10;
    written[1].fields.compensationLsn = 0xC0C0;
    written[1].fields.propagatableLsn = 0xD0D0;
    written[1].body = "compensation body";
    written[2].fields.urid = 0x11;
    written[2].body = "after";
    for (WrittenRecord& r : written) r.at = w.Add(r.fields, r.body);
    w.Finish();
    ASSERT_EQ(written[1].at.fileNumber, 0u);
    ASSERT_EQ(written[1].at.lastFileNumber, 1u);

    db.logPath = dir.path();
    ReadOutcome got = ReadLog(static_cast<uint32_t>(w.Files().size()));
    ASSERT_EQ(got.records.size(), written.size()) << got.error << got.key;
    EXPECT_EQ(got.records[1].file, c.file);
    for (size_t i = 0; i < written.size(); ++i) ExpectSame(written[i], got.records[i], i);
  }
}

TEST_F(ArchiveLogReadTest, DamagedPageHeadersAreReportedAndReadingGoesOn) {
  // File 0 of four pages: a record that fills page 1 entirely (no record
  // begins there), and records beginning in pages 0, 2 and 3.
  LogFileOptions o;
  o.pagesPerFile = 4;
  LogFileWriter w(logs.path(), o);
  std::vector<WrittenRecord> written(5);
  const size_t bodies[] = {3000, 6000, 500, 4000, 100};
  for (size_t i = 0; i < written.size(); ++i) {
    written[i].fields.urid = 0x20 + i;
    written[i].body = Body(bodies[i], static_cast<unsigned>(i));
    written[i].at = w.Add(written[i].fields, written[i].body);
  }
  w.Finish();
  const std::string file = w.Files()[0];
  ASSERT_EQ(testkit::ReadLogPage(file, 1).firstindex, 0);
  ASSERT_GE(testkit::ReadLogPage(file, 2).firstindex, 12);

  struct Case {
    const char* name;
    uint32_t page;
    std::function<void(testkit::LogPageFields&)> damage;
    uint32_t reportedPage;
    const char* detail;
    bool asWritten;  // the records still come back as written
  } cases[] = {
      {"byte count one short", 1, [](testkit::LogPageFields& p) { --p.bytecount; }, 1,
       "but the previous page ended at LSN", false},
      {"page LSN moved", 2, [](testkit::LogPageFields& p) { p.pagelsn += 0x1000; }, 2,
       "but the previous page ended at LSN", false},
      {"first record index moved", 2, [](testkit::LogPageFields& p) { ++p.firstindex; }, 2,
       "but the first record of the page begins at", true},
      {"first record index cleared", 2, [](testkit::LogPageFields& p) { p.firstindex = 0; }, 2,
       "first record index 0, but the first record of the page begins at", true},
      {"first record index where no record begins", 1, [](testkit::LogPageFields& p) { p.firstindex = 100; }, 1,
       "first record index 100, but no record begins in the page", true},
  };
  const std::string pristine = qevtest::ReadFile(file);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qevtest::WriteFile(file, pristine);
    testkit::LogPageFields p = testkit::ReadLogPage(file, c.page);
    c.damage(p);
    testkit::WriteLogPageHeader(file, c.page, p);

    WarningRecorder warnings;
    TraceCapture trace;
    ReadOutcome got = ReadLog(static_cast<uint32_t>(w.Files().size()));
    ASSERT_GE(warnings.Count("QEV0207W"), 1u);
    const std::string& text = warnings.warnings[0].text;
    EXPECT_NE(text.find(file + " is damaged at page " + std::to_string(c.reportedPage) + " "), std::string::npos)
        << text;
    EXPECT_NE(text.find(c.detail), std::string::npos) << text;
    EXPECT_NE(trace.Text().find("!!! damaged log page: file \"" + file + "\", page " +
                                std::to_string(c.reportedPage) + ", page LSN "),
              std::string::npos);
    // The reader uses the first record index only to find a first record.
    if (c.asWritten) ExpectAllRead(written, got);
  }
}

// A window that ends before the last listed file (a file range's maximum,
// or the end of a period) ends the records at the end of its last file: a
// record that begins there and runs on into the next file is left out,
// counted and said; a window that ends between records says nothing.
TEST_F(ArchiveLogReadTest, ARecordCutAtTheEndOfTheWindowIsCountedAndSaid) {
  // File 0 ends after its third record (an end marker), later files inside
  // records.
  LogFileWriter w(logs.path(), SmallFiles());
  std::vector<WrittenRecord> written = WriteRecords(w, 3, 2, 3);
  ASSERT_EQ(w.NextFileNumber(), 1u);
  const std::vector<WrittenRecord> more = WriteRecords(w, 30, 3);
  written.insert(written.end(), more.begin(), more.end());
  w.Finish();
  const std::vector<std::string> files = w.Files();
  ASSERT_GE(files.size(), 4u);
  bool sawCut = false, sawClean = false;
  for (uint32_t last = 0; last + 2 < files.size(); ++last) {
    SCOPED_TRACE("window up to file " + std::to_string(last));
    std::vector<WrittenRecord> whole;
    const WrittenRecord* cut = nullptr;
    for (const WrittenRecord& r : written) {
      if (r.at.lastFileNumber <= last) whole.push_back(r);
      else if (r.at.fileNumber <= last) cut = &r;
    }
    (cut != nullptr ? sawCut : sawClean) = true;
    db.logHead = testkit::LogFileName(static_cast<uint32_t>(files.size()));
    DB2ArchiveLog log;
    log.SetSysStoragePath(cache.path());
    log.SetALFIDs(-1, static_cast<int>(last));
    WarningRecorder warnings;
    ExpectAllRead(whole, ReadAll(log, &db));
    EXPECT_EQ(log.GetLeftOutCount(), cut != nullptr ? 1u : 0u);
    ASSERT_EQ(warnings.warnings.size(), cut != nullptr ? 1u : 0u) << warnings.All();
    if (cut == nullptr) continue;
    EXPECT_EQ(warnings.warnings[0].key, "QEV0209W");
    const std::string& text = warnings.warnings[0].text;
    EXPECT_NE(text.find(ToString(LSNFromNumber(cut->at.lsn))), std::string::npos) << text;
    EXPECT_NE(text.find(files[last]), std::string::npos) << text;
  }
  EXPECT_TRUE(sawCut);
  EXPECT_TRUE(sawClean);
}

TEST_F(ArchiveLogReadTest, GoodLogsAndTheSeamToTheActiveLogStayQuiet) {
  // Partly filled pages, end markers inside files and records over page and
  // file boundaries; the last archived file ends inside a record that goes
  // on in the first active file: that record is read to its end there, and
  // no record that begins in the active file is read.
  LogFileOptions o;
  o.pagesPerFile = 3;
  o.pageBytes = 4000;
  LogFileWriter w(logs.path(), o);
  std::vector<WrittenRecord> written = WriteRecords(w, 10, 4, 5);
  w.FlushPage();
  std::vector<WrittenRecord> more = WriteRecords(w, 30, 6);
  written.insert(written.end(), more.begin(), more.end());
  w.Finish();
  uint32_t active = 0;
  for (const WrittenRecord& r : written)
    if (r.at.fileNumber != r.at.lastFileNumber && r.at.fileNumber >= 2) {
      active = r.at.lastFileNumber;
      break;
    }
  ASSERT_GT(active, 0u) << "a record runs into a later file";
  std::vector<WrittenRecord> archived;
  for (const WrittenRecord& r : written)
    if (r.at.fileNumber < active) archived.push_back(r);
  ASSERT_GT(archived.back().at.lastFileNumber, archived.back().at.fileNumber);

  WarningRecorder warnings;
  TraceCapture trace;
  ExpectAllRead(archived, ReadLog(active));
  EXPECT_EQ(warnings.All(), "");
  EXPECT_EQ(trace.Text().find("!!!"), std::string::npos) << trace.Text();
}

}  // namespace
