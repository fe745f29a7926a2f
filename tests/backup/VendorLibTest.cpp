// The vendor media stream on the file-store vendor library: what each read
// returns for the vendor's answers (data, more data, end, end of the media,
// errors), the session records the library receives, and libraries that
// cannot be loaded or lack an entry point.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "backup/DB2BARVendorLib.h"

namespace fs = std::filesystem;

namespace {

// QEV_BINARY_DIR has to be a string literal supplied by the build, since it is joined to the path
// by literal concatenation.
const std::string kLib = QEV_BINARY_DIR "/lib/libqevvendor.so";
const std::string kNoQuery = QEV_BINARY_DIR "/lib/libqevvendor_noquery.so";
const std::string kNoGet = QEV_BINARY_DIR "/lib/libqevvendor_noget.so";
const std::string kNoEnd = QEV_BINARY_DIR "/lib/libqevvendor_noend.so";

// The pattern starts 7, 38, 69 and, as 31 is odd, repeats only after 256 bytes. Neighbouring bytes
// therefore differ, and a dropped or shifted byte shows up in the comparison.
std::string Bytes(size_t n) {
  std::string b(n, '\0');
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<char>(i * 31 + 7);
  return b;
}

// A store with one object of a database.
struct Store {
  // Has to be declared before env: members are initialised in order of declaration, and env takes
  // its value from dir.path().
  qevtest::TempDir dir;
  qevtest::ScopedEnv env{"QEV_VENDOR_DIR", dir.path().c_str()};
  // The database becomes a directory of the store and the object a file in it. The directory may
  // already exist, so several objects can be put under one database.
  std::string Put(const std::string& db, const std::string& name, const std::string& bytes) {
    fs::create_directories(dir.path() + "/" + db);
    std::string path = dir.path() + "/" + db + "/" + name;
    qevtest::WriteFile(path, bytes);
    return path;
  }
};

// The state expected after one Read. A code other than 0 is not bad in itself: 21, 22 and 23 leave
// the stream good, while 18 makes it bad.
struct Step {
  long count;  // what Read returns
  int rc;
  bool bad;
  bool eof;
};

// Each case is read in transfers of 4096 bytes. An object of 10000 bytes gives 4096, 4096 and
// 1808; the last piece already comes with code 23, and one more read gives 0 bytes with 22.
TEST(VendorLibTest, ReadsAnswerAsTheVendorDoes) {
  struct Case {
    const char* name;
    size_t size;
    // One code per read, separated by commas. Reads beyond the plan get the library's usual
    // answer: with "21,21" the third read of 9000 bytes returns the remaining 808 with 23.
    const char* codes;  // planned answers of the reads (null: none)
    std::vector<Step> steps;
    size_t delivered;  // bytes that reached the caller
  };
  const Case cases[] = {
      {"data, then the end of the media with data, then without", 10000, nullptr,
       {{4096, 0, false, false}, {4096, 0, false, false}, {1808, 23, false, true}, {0, 22, false, true}},
       10000},
      {"an object of whole transfers ends with data in its last read", 8192, nullptr,
       {{4096, 0, false, false}, {4096, 23, false, true}, {0, 22, false, true}},
       8192},
      {"more data to come", 9000, "21,21",
       {{4096, 21, false, false}, {4096, 21, false, false}, {808, 23, false, true}},
       9000},
      {"an empty object ends at once", 0, nullptr, {{0, 22, false, true}}, 0},
      {"an error in the middle delivers nothing and is bad", 12288, "0,18",
       {{4096, 0, false, false}, {0, 18, true, false}},
       4096},
      {"an early end of the media is no error", 12288, "0,22",
       {{4096, 0, false, false}, {0, 22, false, true}},
       4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store store;
    std::string content = Bytes(c.size);
    store.Put("SAMPLE", "C0000000_S0000007.LOG", content);
    // Set before Open, so that the plan is in place whenever the library looks for it.
    qevtest::ScopedEnv codes("QEV_VENDOR_GET_CODES", c.codes);
    DB2BARVendorLib media;
    ASSERT_TRUE(media.Open(kLib, "SAMPLE", "SAMPLE", "C0000000_S0000007.LOG"));
    EXPECT_TRUE(media.IsOpen());
    std::string got;
    for (const Step& s : c.steps) {
      char buf[4096];
      long n = media.Read(buf, sizeof buf);
      EXPECT_EQ(n, s.count);
      EXPECT_EQ(media.GetRC(), s.rc);
      EXPECT_EQ(media.IsBad(), s.bad);
      EXPECT_EQ(media.IsAtEof(), s.eof);
      EXPECT_EQ(media.GetVendorReturnCode().return_code, s.rc);
      // A read that fails has a count of 0, so nothing from the buffer is added for it.
      got.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(got, content.substr(0, c.delivered));
    // Ending the session succeeds with 0 even when the last read failed with 18.
    EXPECT_EQ(media.Close(0), 0);
    EXPECT_FALSE(media.IsOpen());
  }
}

TEST(VendorLibTest, SessionsThatDoNotStart) {
  Store store;
  store.Put("SAMPLE", "C0000000_S0000001.LOG", Bytes(100));
  struct Case {
    const char* name;
    std::string library;
    std::string file;
    bool withStore;
    // Codes 6 and 10 are the vendor's answers, whereas 30 is the code a stream holds before any
    // call to the vendor.
    int rc;  // return code afterwards; 30: the vendor was never called
  };
  const Case cases[] = {
      {"no such object", kLib, "C0000000_S0000002.LOG", true, 6},
      {"an object name that is no plain name", kLib, "../SAMPLE/C0000000_S0000001.LOG", true, 10},
      {"no store", kLib, "C0000000_S0000001.LOG", false, 10},
      {"a library that cannot be loaded", store.dir.path() + "/missing.so", "C0000000_S0000001.LOG", true, 30},
      {"a library without db2VendorQueryApiVersion", kNoQuery, "C0000000_S0000001.LOG", true, 30},
      {"a library without sqluvget", kNoGet, "C0000000_S0000001.LOG", true, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Overrides the value Store has set for this one case; a null pointer stands for no store.
    qevtest::ScopedEnv env("QEV_VENDOR_DIR", c.withStore ? store.dir.path().c_str() : nullptr);
    DB2BARVendorLib media;
    EXPECT_FALSE(media.Open(c.library, "SAMPLE", "SAMPLE", c.file));
    EXPECT_EQ(media.GetRC(), c.rc);
    EXPECT_TRUE(media.IsBad());
    char buf[16];
    EXPECT_EQ(media.Read(buf, sizeof buf), 0);
    // Close has to be possible after a failed Open. Its result is left unchecked here, and only
    // the closed state matters.
    media.Close(0);
    EXPECT_FALSE(media.IsOpen());
  }
}

TEST(VendorLibTest, AFreshStreamHasDoneNothing) {
  DB2BARVendorLib media;
  // A stream starts out bad with code 30, so a caller that skips Open cannot mistake it for a good
  // one. The base class below also reads nothing but is not bad.
  EXPECT_EQ(media.GetRC(), 30);
  EXPECT_TRUE(media.IsBad());
  EXPECT_FALSE(media.IsOpen());
  EXPECT_FALSE(media.IsAtEof());
  char buf[8];
  EXPECT_EQ(media.Read(buf, sizeof buf), 0);
  EXPECT_EQ(media.Close(0), 30);
  XlateMedia base;
  EXPECT_EQ(base.Read(buf, sizeof buf), 0);
  EXPECT_FALSE(base.IsOpen());
  EXPECT_FALSE(base.IsBad());
}

// A missing sqluvend does not stop Open, unlike a missing sqluvget. With no end call to answer,
// Close returns the code of the last read: 23, as the 10 bytes fit in one transfer.
TEST(VendorLibTest, CloseWithoutSqluvendKeepsTheLastCodeAndEndsTheSession) {
  Store store;
  store.Put("SAMPLE", "C0000000_S0000001.LOG", Bytes(10));
  DB2BARVendorLib media;
  ASSERT_TRUE(media.Open(kNoEnd, "SAMPLE", "SAMPLE", "C0000000_S0000001.LOG"));
  char buf[4096];
  EXPECT_EQ(media.Read(buf, sizeof buf), 10);
  EXPECT_EQ(media.Close(0), 23);
  EXPECT_FALSE(media.IsOpen());
}

TEST(VendorLibTest, ASessionIsEndedOnce) {
  Store store;
  store.Put("SAMPLE", "C0000000_S0000001.LOG", Bytes(10));
  DB2BARVendorLib media;
  ASSERT_TRUE(media.Open(kLib, "SAMPLE", "SAMPLE", "C0000000_S0000001.LOG"));
  EXPECT_EQ(media.Close(0), 0);
  // The vendor's handle is gone: a second end does not reach the vendor.
  EXPECT_EQ(media.Close(0), 0);
  // A new session of the same stream reads again.
  ASSERT_TRUE(media.Open(kLib, "SAMPLE", "SAMPLE", "C0000000_S0000001.LOG"));
  char buf[4096];
  EXPECT_EQ(media.Read(buf, sizeof buf), 10);
  EXPECT_EQ(media.Close(0), 0);
}

TEST(VendorLibTest, ABackupSessionNamesItsImageByTheSessionRecord) {
  Store store;
  // The library names a backup image by alias, type, instance, partition,
  // timestamp and session number of the session record.
  std::string image = Bytes(5000);
  // Node 2 is written as NODE0002 and session 3 as the suffix 003. Session 4 would look for 004,
  // which is not in the store, so its Open fails.
  store.Put("SAMPLE", "SAMPLE.0.db2inst1.NODE0002.20040302120000.003", image);
  struct Case {
    const char* name;
    std::string library;
    unsigned long session;
    bool opens;
  };
  const Case cases[] = {
      {"session 3 of the image", kLib, 3, true},
      {"another session is another object", kLib, 4, false},
      {"a backup session needs no db2VendorQueryApiVersion", kNoQuery, 3, true},
      {"nor can it do without sqluvget", kNoGet, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DB2BARVendorLib media;
    // This longer form of Open fills the session record and works without
    // db2VendorQueryApiVersion; the short form used in the other tests fails with 30 on the same
    // library.
    bool opened = media.Open(c.session, c.library, "", "SQL08020", "0", "db2inst1", "SAMPLE", "SAMPLE",
                             "20040302120000", 2, "", "secret", "", "", 2);
    EXPECT_EQ(opened, c.opens);
    if (!opened) continue;
    // Larger than the image, so a single read delivers all 5000 bytes together with the end of the
    // media.
    std::vector<char> buf(8192);
    EXPECT_EQ(media.Read(buf.data(), 8192), 5000);
    EXPECT_EQ(media.GetRC(), 23);
    EXPECT_EQ(std::string(buf.data(), 5000), image);
    // Writing belongs to sessions that write: this one reads.
    EXPECT_EQ(media.Write(buf.data(), 10), SQLUV_INV_ACTION);
    // The refused write has not ended the session, which still closes with 0.
    EXPECT_EQ(media.Close(0), 0);
  }
}

}  // namespace
