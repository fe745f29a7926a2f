// A sweep of damaged three-file logs: header, page and record bytes changed
// to a few values, files cut at page boundaries and inside records. Every
// input must end in records or a clear error, and damaged page headers must
// be read right, reported or refused; the sanitizers watch that no read goes
// past a buffer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "LogFileFixtures.h"
#include "TestUtil.h"

using namespace logtest;

namespace {

class ArchiveLogMutationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DB2ArchiveLog::SetUseUserExit(true);
    DB2ArchiveLog::Cache_SetBase(sys.path().c_str());
    testkit::LogFileOptions o;
    o.pagesPerFile = 6;
    testkit::LogFileWriter w(logs.path(), o);
    written = WriteRecords(w, 9, 3);
    w.FlushPage();
    std::vector<WrittenRecord> more = WriteRecords(w, 12, 7, 4);
    written.insert(written.end(), more.begin(), more.end());
    w.Finish();
    files = w.Files();
    for (const std::string& f : files) pristine.push_back(qevtest::ReadFile(f));
    db.logPath = logs.path();
    db.logHead = testkit::LogFileName(static_cast<uint32_t>(files.size()));
  }

  // Reads the whole log and checks that it ended in records or a clear error.
  void RunOne(const std::string& what) {
    DB2ArchiveLog log;
    log.SetSysStoragePath(sys.path());
    ReadOutcome got;
    try {
      got.opened = log.Open(db);
      DB2LogRecord rec;
      if (got.opened) {
        while (got.records.size() < kCap && log.Read(rec)) {
          ReadRecord r = Take(rec);
          int body = r.size > r.headerLen ? r.size - r.headerLen : 0;
          ASSERT_LE(body, 0x400000) << what;
          ASSERT_EQ(r.body.size(), static_cast<size_t>(body)) << what;
          got.records.push_back(r);
        }
      }
      got.error = log.GetError();
      ASSERT_LT(got.records.size(), kCap) << what;
      ASSERT_FALSE(got.error.empty()) << what << ": reading stopped without a reason";
      ++outcomes[got.error.substr(0, got.error.find(' '))];
    } catch (Exception& e) {
      ASSERT_TRUE(clearKeys.count(e.GetKey())) << what << ": " << e.GetKey();
      std::string text = e.GetErrorMessage();
      ASSERT_EQ(text.rfind(e.GetKey() + " ", 0), 0u) << what << ": " << text;
      ASSERT_EQ(text.find("not found"), std::string::npos) << text;
      ++outcomes[e.GetKey()];
    }
  }

  void Restore(size_t file) { qevtest::WriteFile(files[file], pristine[file]); }

  static constexpr size_t kCap = 100000;
  const std::set<std::string> clearKeys{"QEV0201E", "QEV0202E", "QEV0203E", "QEV0204E"};
  qevtest::TempDir logs;
  qevtest::TempDir sys;
  FakeLogDatabase db;
  std::vector<WrittenRecord> written;
  std::vector<std::string> files;
  std::vector<std::string> pristine;
  std::map<std::string, int> outcomes;
};

TEST_F(ArchiveLogMutationTest, ChangedBytesEndInRecordsOrAClearError) {
  ASSERT_EQ(files.size(), 3u);
  RunOne("the pristine log");
  ASSERT_EQ(outcomes["No"], 1) << "the pristine log reads to its end";

  // Positions: every byte of both header copies, of every page header and
  // checksum, of the first 32 bytes of every record, and every 61st byte.
  std::vector<std::set<uint64_t>> positions(files.size());
  for (size_t f = 0; f < files.size(); ++f) {
    for (uint64_t i = 0; i < 82; ++i) positions[f].insert({i, 4096 + i});
    for (uint64_t p = 8192; p < pristine[f].size(); p += 4096) {
      for (uint64_t i = 0; i < 12; ++i) positions[f].insert(p + i);
      for (uint64_t i = 4092; i < 4096; ++i) positions[f].insert(p + i);
    }
    for (uint64_t i = 8192; i < pristine[f].size(); i += 61) positions[f].insert(i);
  }
  for (const WrittenRecord& r : written)
    for (uint64_t i = 0; i < 32 && i < r.at.size; ++i) {
      uint64_t at = r.at.offset + i;
      // A record header that runs over a page boundary goes on behind the next page header.
      if (at % 4096 >= 4092) break;
      positions[r.at.fileNumber].insert(at);
    }

  size_t runs = 0;
  for (size_t f = 0; f < files.size(); ++f) {
    int fd = open(files[f].c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    for (uint64_t at : positions[f]) {
      unsigned char orig = static_cast<unsigned char>(pristine[f][at]);
      for (unsigned char v : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
        if (v == orig) continue;
        ASSERT_EQ(pwrite(fd, &v, 1, static_cast<off_t>(at)), 1);
        RunOne("file " + std::to_string(f) + " byte " + std::to_string(at) + " = " + std::to_string(v));
        if (HasFatalFailure()) {
          close(fd);
          return;
        }
        ++runs;
      }
      ASSERT_EQ(pwrite(fd, &orig, 1, static_cast<off_t>(at)), 1);
    }
    close(fd);
  }
  EXPECT_GT(runs, 5000u);
  // The sweep reached every kind of ending.
  for (const char* end : {"No", "QEV0201E", "QEV0202E", "QEV0203E", "QEV0204E"})
    EXPECT_GT(outcomes[end], 0) << end;
}

TEST_F(ArchiveLogMutationTest, CutFilesEndInRecordsOrAClearError) {
  ASSERT_EQ(files.size(), 3u);
  std::vector<std::set<uint64_t>> cuts(files.size());
  for (size_t f = 0; f < files.size(); ++f) {
    for (uint64_t p = 0; p <= pristine[f].size(); p += 4096) cuts[f].insert(p);
    cuts[f].insert({1, 81, 82, 4095, 4096 + 81, 4096 + 82});
  }
  for (const WrittenRecord& r : written)
    for (uint64_t d : {uint64_t(1), uint64_t(10), uint64_t(21), uint64_t(r.at.size / 2)})
      if (r.at.offset + d < pristine[r.at.fileNumber].size()) cuts[r.at.fileNumber].insert(r.at.offset + d);

  for (size_t f = 0; f < files.size(); ++f) {
    for (uint64_t at : cuts[f]) {
      ASSERT_EQ(truncate(files[f].c_str(), static_cast<off_t>(at)), 0);
      RunOne("file " + std::to_string(f) + " cut at " + std::to_string(at));
      if (HasFatalFailure()) return;
      Restore(f);
    }
  }
  // A file cut anywhere inside its header blocks is refused; one that lost
  // even its headers leaves the list and breaks the chain.
  EXPECT_GT(outcomes["QEV0203E"], 0);
  EXPECT_GT(outcomes["Hole"] + outcomes["QEV0202E"], 0);
}

// Every byte of every page header changed to a few values: the log is read
// as written, the damage is reported, or reading is refused; never records
// framed from the wrong bytes or an early end without a word.
TEST_F(ArchiveLogMutationTest, PageHeaderDamageIsReadRightReportedOrRefused) {
  ASSERT_EQ(files.size(), 3u);
  std::map<std::string, int> kinds;
  for (size_t f = 0; f < files.size(); ++f) {
    int fd = open(files[f].c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    for (uint64_t page = 8192; page < pristine[f].size(); page += 4096) {
      for (uint64_t at = page; at < page + 12; ++at) {
        const unsigned char orig = static_cast<unsigned char>(pristine[f][at]);
        for (unsigned char v : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
          if (v == orig) continue;
          ASSERT_EQ(pwrite(fd, &v, 1, static_cast<off_t>(at)), 1);
          const std::string what = "file " + std::to_string(f) + " byte " + std::to_string(at) + " = " +
                                   std::to_string(v);
          WarningRecorder recorder;
          DB2ArchiveLog log;
          log.SetSysStoragePath(sys.path());
          ReadOutcome got = ReadAll(log, &db);
          if (!got.key.empty()) {
            EXPECT_TRUE(clearKeys.count(got.key)) << what << ": " << got.key;
            ++kinds["refused"];
          } else if (recorder.Count("QEV0207W") > 0) {
            ++kinds["reported"];
          } else {
            EXPECT_EQ(recorder.All(), "") << what;
            EXPECT_EQ(got.error, "No more files.") << what;
            // Records from the first one that the first page names on, as written.
            size_t skipped = written.size() - std::min(written.size(), got.records.size());
            if (skipped > 0) {
              // Only the very first page may mislead the search for the first
              // record without a sign: nothing before it tells where one begins.
              EXPECT_TRUE(f == 0 && at == 8192 + 2) << what << ": " << skipped << " records missing";
            }
            for (size_t k = 0; k < got.records.size() && k + skipped < written.size(); ++k) {
              EXPECT_EQ(got.records[k].lsn, written[k + skipped].at.lsn) << what << ", record " << k;
              EXPECT_TRUE(got.records[k].body == written[k + skipped].body) << what << ", record " << k;
            }
            ++kinds[skipped > 0 ? "late start" : "as written"];
          }
          if (HasFailure()) {
            close(fd);
            return;
          }
        }
        ASSERT_EQ(pwrite(fd, &orig, 1, static_cast<off_t>(at)), 1);
      }
    }
    close(fd);
  }
  for (const char* kind : {"refused", "reported", "as written"}) EXPECT_GT(kinds[kind], 0) << kind;
  EXPECT_LE(kinds["late start"], 2);
}

}  // namespace
