// Translated recovery through the DB2 stand-in: a recovery of sample tables
// into the target database journals the restore of the target's latest
// backup with the translation library and hands it an option file that
// describes both images, the table spaces and their table-id pairs; every
// error the recovery names is reached; no temporary file stays behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BackupImageWriter.h"
#include "DataPageWriter.h"
#include "HostBytes.h"
#include "PageWriter.h"
#include "RowWriter.h"
#include "ExceptionKey.h"
#include "SampleBackups.h"
#include "SampleEnv.h"
#include "SampleTablespaces.h"
#include "SampleTarget.h"
#include "TableImageWriter.h"
#include "backup/DB2ObjTranslator.h"
#include "backup/XlateLibOption.h"
#include "db2access/DB2CLIConnection.h"
#include "db2access/DB2TablePage.h"
#include "db2access/DB2Tables.h"
#include "foundation/Exception.h"
#include "foundation/LogUtils.h"
#include "foundation/SQLU_LSN.h"

namespace fs = std::filesystem;

namespace {

// The journal's "key=value" words of one call.
std::map<std::string, std::string> Words(const std::string& args) {
  // Words are cut at blanks, so a value must hold none. A word without an equals sign is dropped,
  // and a key that comes twice keeps its last value.
  std::map<std::string, std::string> words;
  std::istringstream in(args);
  std::string word;
  while (in >> word) {
    const size_t eq = word.find('=');
    // Only the first equals sign divides key from value; later ones stay in the value.
    if (eq != std::string::npos) words[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return words;
}

// Drives recoveries end to end: Prepare sets up the client with a target database and its backups,
// Recover runs one translation and keeps its outcome in the members, and Restores and the option
// file copy named in the journal show what reached the restore call. Derived fixtures replace
// SetUp to choose other backups and inherit the rest.
class TranslatedRecovery : public ::testing::Test {
 protected:
  void SetUp() override { Prepare(testkit::DefaultTargetBackups()); }
  void TearDown() override {
    // The connection is dropped before the instance it was opened against.
    m_source.reset();
    m_client.reset();
  }
  void Prepare(const std::vector<testkit::TargetBackup>& backups) {
    m_client = m_env.Client();
    m_target = testkit::AddSampleTarget(*m_client, backups);
    // The second position is the one the option file must give back as the target's current LSN.
    testkit::SetLogPositions(*m_client, m_target.database, "000000004000", "0000000046A0");
    fs::create_directories(Work());
  }
  std::string Work() const { return m_dir.path() + "/work"; }

  // A recovery as the tool runs it; the key of its failure, "" without.
  std::string Recover(const char* map, const std::function<void(DB2ObjTranslator&)>& more = nullptr,
                      const char* source = "SAMPLE", const char* time = testkit::kSampleOfflineBackup) {
    // The connection is a member because the translator gets only a raw pointer to it; each call
    // replaces the one before.
    m_source = std::make_unique<DB2CLIConnection>(source, nullptr, nullptr);
    DB2ObjTranslator t;
    t.SetConnection(m_source.get());
    t.SetWorkPath(Work());
    t.SetTargetDatabase("target");
    t.SetSLPath("/opt/xlate/lib/libpagexl.so");
    try {
      // The setters that parse input stand inside the try, so a time or map refused here gives a
      // key just as a failure of Recover does.
      t.SetSourceTime(time);
      t.SetTranslationMap(map);
      // Runs after the defaults above and before Recover, so a test can replace the work path or
      // the library path.
      if (more) more(t);
      m_result = t.Recover();
      // Reached only when Recover returns; after an exception m_result and m_rc keep their former
      // values.
      m_rc = t.GetRestoreRC();
    } catch (const Exception& e) {
      // The copy outlives the handler, so tests can print its text. It stays null until a first
      // failure, which is why checks that can fail without an exception test it before use.
      m_last = std::make_unique<Exception>(e);
      m_key = e.GetKey();
    }
    // A successful call does not touch m_key, so a test that recovers again after a failure clears
    // it first.
    return m_key;
  }
  // No option file or object-table file stays in the work directory.
  void ExpectWorkClean() {
    for (const auto& entry : fs::directory_iterator(Work())) {
      const std::string name = entry.path().filename();
      // With a start position of 0, rfind can match only at the beginning of the name; a result
      // other than 0 means the prefix is absent.
      EXPECT_TRUE(name.rfind("SH_OP_", 0) != 0 && name.rfind("OT_", 0) != 0) << name << " stayed";
    }
  }
  std::vector<testkit::JournalEntry> Restores() {
    std::vector<testkit::JournalEntry> restores;
    for (const auto& e : testkit::ReadJournal(*m_client))
      if (e.api == "sqlurestore") restores.push_back(e);
    return restores;
  }

  // Members are destroyed in reverse order, so the environment that supplies the client goes after
  // it.
  qevtest::SampleEnv m_env;
  qevtest::TempDir m_dir;
  std::unique_ptr<testkit::SampleInstance> m_client;
  testkit::SampleTarget m_target;
  std::unique_ptr<DB2CLIConnection> m_source;
  std::unique_ptr<Exception> m_last;
  std::string m_key;
  bool m_result = false;
  // Starts at -1 so that a return code never fetched differs from the 0 of a good restore.
  int m_rc = -1;
};

// The restore reads the option file and the object-table files inside the
// DB2 server, whose working directory is not ours: a relative work path
// reaches it as absolute names.
TEST_F(TranslatedRecovery, ARelativeWorkPathReachesTheRestoreAbsolute) {
  const fs::path before = fs::current_path();
  // The working directory belongs to the whole process. It is put back before the first ASSERT,
  // which would leave the test at once and strand the later ones in a directory about to vanish.
  fs::current_path(m_dir.path());
  // Taken from current_path after the change, not from m_dir, so that a temporary directory
  // reached through a symbolic link has the same spelling on both sides of the comparison.
  const fs::path work = fs::current_path() / "work";
  const std::string key = Recover("3:4-6:9", [](DB2ObjTranslator& t) { t.SetWorkPath("work"); });
  fs::current_path(before);
  ASSERT_EQ(key, "") << m_last->GetErrorMessage();
  ExpectWorkClean();
  const std::vector<testkit::JournalEntry> restores = Restores();
  ASSERT_EQ(restores.size(), 1u);
  std::map<std::string, std::string> w = Words(restores[0].args);
  const std::string vendor = w["vendor"];
  // The journal gives the vendor options as length, colon, path; the path starts after the first
  // colon.
  const std::string optionFile = vendor.substr(vendor.find(':') + 1);
  EXPECT_EQ(fs::path(optionFile).parent_path(), work) << vendor;
  // The option file itself is already deleted by now, so the copy named in the journal is read
  // instead.
  std::istringstream in(qevtest::ReadFile(w["options_copy"]));
  XlateLibOption o;
  ASSERT_TRUE(in >> o);
  std::vector<XlateTablespaceMap> map;
  o.GetTablespaceMap(map);
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(fs::path(map[0].OTFileName()).parent_path(), work) << map[0].OTFileName();
}

TEST_F(TranslatedRecovery, RestoresTheTargetsLatestBackupWithTheOptionFile) {
  // ORDERS (3/4) by ids, ORDERLOG (3/33) by name; ALLTYPES (3/5) stays
  // behind, which a DMS table space allows.
  ASSERT_EQ(Recover("3:4-6:9 3:33-DB2INST1.ORDLOG2"), "") << m_last->GetErrorMessage();
  EXPECT_TRUE(m_result);
  EXPECT_EQ(m_rc, 0);
  ExpectWorkClean();

  const std::vector<testkit::JournalEntry> restores = Restores();
  ASSERT_EQ(restores.size(), 1u);
  EXPECT_EQ(restores[0].dbname, "TARGET");
  std::map<std::string, std::string> w = Words(restores[0].args);
  // The buffer is expected in units of 4096 bytes. Both pairs lead into one target table space, so
  // a single name is listed, and the 2 in the media word equals the session count checked in the
  // option file below.
  const std::map<std::string, std::string> expected = {
      {"target", "(null)"}, {"buffer", std::to_string(testkit::kSampleBackupBuffer / 4096)},
      {"rollforward", "0"}, {"datalink", "1"}, {"type", "3"}, {"mode", "1"}, {"action", "3"},
      {"timestamp", "20040307100000"}, {"path", "(null)"}, {"buffers", "1"}, {"report", "(null)"},
      {"tablespaces", "TGTDMS"}, {"media", "O:2:/opt/xlate/lib/libpagexl.so"}, {"user", "(none)"},
      {"password", "(none)"}, {"parallelism", "1"}};
  // A key missing from the journal reads as an empty string here and fails, since no expected
  // value is empty.
  for (const auto& [key, value] : expected) EXPECT_EQ(w[key], value) << key;
  const std::string vendor = w["vendor"];
  const size_t colon = vendor.find(':');
  ASSERT_NE(colon, std::string::npos) << vendor;
  const std::string optionFile = vendor.substr(colon + 1);
  EXPECT_EQ(fs::path(optionFile).parent_path(), fs::path(Work()));
  EXPECT_EQ(fs::path(optionFile).filename().string().rfind("SH_OP_", 0), 0u);
  // The length counts the terminating null too: a path of 40 characters is journaled as 41.
  EXPECT_EQ(vendor.substr(0, colon), std::to_string(optionFile.size() + 1));
  EXPECT_FALSE(fs::exists(optionFile));

  // The option file as the library reads it.
  const std::string bytes = qevtest::ReadFile(w["options_copy"]);
  std::istringstream in(bytes);
  XlateLibOption o;
  ASSERT_TRUE(in >> o);
  // Nothing may follow the last field, and writing the object out again must give the same bytes;
  // together they show that reading lost nothing.
  EXPECT_EQ(in.peek(), std::char_traits<char>::eof());
  std::ostringstream again;
  again << o;
  EXPECT_EQ(again.str(), bytes);

  EXPECT_EQ(o.GetMediaTypeSrc(), 'D');
  EXPECT_EQ(o.GetDBSeedSrc(), testkit::DatabaseOptions{}.seed);
  std::vector<std::string> locals;
  o.GetLocalsSrc(locals);
  ASSERT_EQ(locals.size(), 2u);
  EXPECT_NE(locals[0].find(testkit::kSampleOfflineBackup), std::string::npos);
  EXPECT_EQ(o.GetSessionsSrc(), 2u);
  EXPECT_EQ(o.GetSessions(), 2u);
  EXPECT_EQ(o.GetMediaTypeTgt(), 'D');
  EXPECT_EQ(o.GetDBSeedTgt(), 0x5EED0077u);
  // The vector still holds the two source files; a size of 1 afterwards shows that the call
  // replaces its content instead of appending.
  o.GetLocalsTgt(locals);
  ASSERT_EQ(locals.size(), 1u);
  EXPECT_EQ(locals[0], m_target.backups.back().files.front());
  EXPECT_EQ(o.GetBackupBufferSizeTgt(), testkit::kSampleBackupBuffer);
  SQLU_LSN lsn;
  o.GetCurrLSNTgt(lsn);
  EXPECT_EQ(ToString(lsn), "0000000046A0");
  // Disk images: the thirteen values of each side stay empty.
  EXPECT_EQ(o.Source().instance, "");
  EXPECT_EQ(o.Target().time, "");
  EXPECT_EQ(o.Target().restBufSize, 0u);

  // The online target image of layout 7: its backup's position (data byte
  // 464) at 42 and 34, the checksum of the first 12288 bytes renewed.
  ASSERT_GE(o.GetLogBufferSizeTgt(), 512u + 16384u);
  const char* log = o.GetLogBufferTgt();
  const std::string position(log + 512 + 464, 6);
  EXPECT_EQ(std::string(log + 512 + 42, 6), position);
  EXPECT_EQ(std::string(log + 512 + 34, 6), position);
  std::vector<char> data(log + 512, log + 512 + 12288);
  int32_t stored;
  std::memcpy(&stored, data.data() + 12284, 4);
  // The checksum fills the last four bytes of its own range, 12284 to 12287, and is computed with
  // them as zero. The work is done on a copy because the buffer belongs to the option object.
  std::memset(data.data() + 12284, 0, 4);
  EXPECT_EQ(stored, sqlbCheckSum(data.data(), 12288));

  std::vector<XlateTablespaceMap> map;
  o.GetTablespaceMap(map);
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map[0].GetTidSrc(), 3u);
  EXPECT_EQ(map[0].GetTidTrg(), 6u);
  EXPECT_EQ(map[0].GetPageSize(), 4096u);
  EXPECT_EQ(map[0].GetExtentSize(), 2u);
  // The named target ORDLOG2 has been resolved to table id 40. Table 5 has no pair and must not
  // appear.
  EXPECT_EQ(map[0].TablesId(), (XlateTablespaceMap::TableIds{{4, 9}, {33, 40}}));
  EXPECT_EQ(fs::path(map[0].OTFileName()).filename().string().rfind("OT_3_", 0), 0u);
  EXPECT_FALSE(fs::exists(map[0].OTFileName()));
}

TEST_F(TranslatedRecovery, WithoutALibraryPathTheInstallationsLibraryIsNamed) {
  // Neither a path nor the configuration key: the default below the installation directory.
  ASSERT_EQ(Recover("3:4-6:9", [](DB2ObjTranslator& t) { t.SetSLPath(""); }), "") << m_last->GetErrorMessage();
  const std::vector<testkit::JournalEntry> restores = Restores();
  ASSERT_EQ(restores.size(), 1u);
  const std::string media = Words(restores[0].args)["media"];
  const std::string suffix = "/libpagexl.so";
  // Must be longer than 8 + 13 = 21 characters, so a library directly under /lib, with no
  // installation directory above it, fails. It also keeps the subtraction below from wrapping.
  ASSERT_GT(media.size(), std::string("O:2:/lib").size() + suffix.size()) << media;
  EXPECT_EQ(media.rfind("O:2:/", 0), 0u) << media;
  EXPECT_EQ(media.compare(media.size() - suffix.size(), suffix.size(), suffix), 0) << media;
  EXPECT_TRUE(media.find("/lib/libpagexl.so") != std::string::npos ||
              media.find("/lib64/libpagexl.so") != std::string::npos)
      << media;
}

TEST_F(TranslatedRecovery, ARestoreThatFailsOrWarnsRecoversNothing) {
  testkit::ArrangeResult(*m_client, "sqlurestore", 3, -2036, 1);
  EXPECT_EQ(Recover("3:4-6:9"), "QEV0348E");
  ExpectWorkClean();
  // A negative code becomes an exception, but a positive one is a warning: Recover returns false
  // and the code is read through GetRestoreRC.
  testkit::ArrangeResult(*m_client, "sqlurestore", 3, 2540, 1);
  // Without this the QEV0348E of the first call would be returned again.
  m_key.clear();
  EXPECT_EQ(Recover("3:4-6:9"), "");
  EXPECT_FALSE(m_result);
  EXPECT_EQ(m_rc, 2540);
  ExpectWorkClean();
}

TEST_F(TranslatedRecovery, ErrorsOfTheMapAndTheTables) {
  // The last case maps only table 4 of table space 2, which also holds EMPLOYEE as table 5. An SMS
  // table space needs a pair for every table, whereas the DMS table space 3 may leave some behind.
  const struct {
    const char* what;
    const char* map;
    const char* key;
  } cases[] = {
      {"one source table space into two", "3:4-6:9 3:33-5:7", "QEV0149E"},
      {"a named target that is not there", "3:4-DB2INST1.NOSUCH", "QEV0149E"},
      {"a source table space the image lacks", "7:4-6:9", "QEV0159E"},
      {"a target table space that does not open", "3:4-9:9", "QEV0266E"},
      {"a target table that does not open", "3:4-6:11", "QEV0250E"},
      {"a target table of other columns", "3:4-6:10", "QEV0251E"},
      {"an SMS table without a target", "2:4-5:7", "QEV0252E"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_key.clear();
    EXPECT_EQ(Recover(c.map), c.key) << (m_last ? m_last->GetErrorMessage() : "");
    ExpectWorkClean();
  }
  // Checked after the whole loop: each of these errors is found before the restore is called.
  EXPECT_TRUE(Restores().empty());
  m_key.clear();
  EXPECT_EQ(Recover("3:4-6:9", nullptr, "SAMPLE", "20040301120001"), "QEV0103E");
  // A translator given no connection and no map is refused with an exception, not by returning
  // false.
  DB2ObjTranslator empty;
  EXPECT_EQ(qevtest::KeyOf([&] { empty.Recover(); }), "QEV0149E");
}

TEST_F(TranslatedRecovery, TheTargetCodeSetMustBeTheSources) {
  // Changed after Prepare has created the target, so only the target's code set differs from the
  // source's.
  m_client->SetDbConfig("TARGET", 120, "str", "ISO8859-1", 18);
  EXPECT_EQ(Recover("3:4-6:9"), "QEV0265E");
  ExpectWorkClean();
}

TEST_F(TranslatedRecovery, TheSourceImageIsNoTargetBackup) {
  // The target database recovered into itself from its latest backup.
  EXPECT_EQ(Recover("6:9-6:9", nullptr, "TARGET", "20040307100000"), "QEV0267E");
  ExpectWorkClean();
}

struct BackupCase {
  const char* what;
  std::vector<testkit::TargetBackup> backups;
  const char* key;
};

class TargetBackups : public TranslatedRecovery, public ::testing::WithParamInterface<BackupCase> {
 protected:
  // Does not call the base SetUp, which would add the default backups; an empty list therefore
  // really leaves the target without one.
  void SetUp() override { Prepare(GetParam().backups); }
};

TEST_P(TargetBackups, RefusedWithTheirKey) {
  EXPECT_EQ(Recover("3:4-6:9"), GetParam().key) << (m_last ? m_last->GetErrorMessage() : "");
  ExpectWorkClean();
  EXPECT_TRUE(Restores().empty());
}

testkit::TargetBackup Online(uint16_t layout) { return {"20040308100000", true, layout}; }

// The last two cases differ in the log buffer size: 0 means no such object, and 4096 bytes are
// fewer than the 12288 the layout 7 checksum covers. Tests are named by index because gtest names
// cannot hold the blanks of the descriptions.
INSTANTIATE_TEST_SUITE_P(
    Keys, TargetBackups,
    ::testing::Values(BackupCase{"no backup", {}, "QEV0104E"},
                      BackupCase{"other buffer size", {{"20040308100000", true, 7, 256 * 1024}}, "QEV0175E"},
                      BackupCase{"unknown log layout", {Online(6)}, "QEV0198E"},
                      BackupCase{"no log buffer object", {{"20040308100000", true, 7, testkit::kSampleBackupBuffer, 0}},
                                 "QEV0268E"},
                      BackupCase{"log buffer too short for layout 7", {{"20040308100000", true, 7,
                                                                        testkit::kSampleBackupBuffer, 4096}},
                                 "QEV0268E"}),
    [](const ::testing::TestParamInfo<BackupCase>& info) { return "Case" + std::to_string(info.index); });

// An offline image's log buffer object goes as it is; an online one of
// layout 5 gets its backup's position at 42 and 36 and no checksum.
class LogBuffers : public TranslatedRecovery, public ::testing::WithParamInterface<bool> {
 protected:
  // True prepares an offline backup of layout 7, false an online one of layout 5.
  void SetUp() override { Prepare({GetParam() ? testkit::TargetBackup{"20040308100000", false, 7} : Online(5)}); }
};

TEST_P(LogBuffers, AsTheRestoreNeedsThem) {
  const bool offline = GetParam();
  ASSERT_EQ(Recover("3:4-6:9"), "") << m_last->GetErrorMessage();
  const std::vector<testkit::JournalEntry> restores = Restores();
  ASSERT_EQ(restores.size(), 1u);
  std::istringstream in(qevtest::ReadFile(Words(restores[0].args)["options_copy"]));
  XlateLibOption o;
  ASSERT_TRUE(in >> o);
  ASSERT_GE(o.GetLogBufferSizeTgt(), 512u + 16384u);
  const char* log = o.GetLogBufferTgt() + 512;
  // Built by the same testkit call that describes the image's log data, so in the offline case any
  // changed byte shows.
  testkit::Bytes expected = testkit::TargetLogBuffer(offline ? 7 : 5, 16384).data;
  if (!offline) {
    // Six bytes, 464 to 469, go to 42 to 47 and then to 36 to 41. In layout 5 the two copies
    // touch; in layout 7 the lower one starts at 34.
    std::copy(expected.begin() + 464, expected.begin() + 470, expected.begin() + 42);
    std::copy(expected.begin() + 464, expected.begin() + 470, expected.begin() + 36);
  }
  // Compares all 16384 bytes, so a checksum renewed by mistake would fail here too.
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), reinterpret_cast<const uint8_t*>(log)));
}

INSTANTIATE_TEST_SUITE_P(OfflineAndLayout5, LogBuffers, ::testing::Bool());

TEST_F(TranslatedRecovery, TableDescriptionsAndTheDirectoryFlag) {
  // ORDERS's columns against the target's ORD2; the directory word's bit
  // 4 marks a table that cannot move; bits 2 and 3 of a column's flags do
  // not count.
  std::vector<testkit::SampleTable> sample = testkit::SampleTablespaceTables("DB2INST1");
  // A reference into the local vector, which must live as long as the lambda below uses it. The
  // index is guarded by the name check that follows.
  const testkit::SampleTable& orders = sample.at(3);
  ASSERT_EQ(orders.name, "ORDERS");
  DB2CLIConnection target("TARGET", nullptr, nullptr);
  target.Connect();
  DB2Tables ord2;
  ASSERT_TRUE(ord2.Open(&target, 6, 9));
  DB2ObjTranslator t;
  // Builds the first data page of table 3/4 with the given directory flags and flips columnBits in
  // the word at offset 12 of the record in slot 3, the table description.
  auto firstPage = [&](uint32_t flags, uint16_t columnBits) {
    testkit::TableImageOptions o;
    o.tid = 3;
    o.fid = 4;
    o.directoryFlags = flags;
    testkit::TableImage image = testkit::TableImageWriter::Build(o, testkit::RowWriter(orders.columns), {});
    testkit::Bytes page = image.objects.data.at(0);
    const long at = testkit::DataPageWriter::RecordAt(page, 3);
    // Exclusive or makes the bits differ whatever the writer stored, and 0 leaves the word as it
    // was.
    testkit::PutU16(page, static_cast<size_t>(at) + 12,
                    static_cast<uint16_t>(testkit::GetU16(page, static_cast<size_t>(at) + 12) ^ columnBits));
    // Must come after the change above, which needs the page in plain form.
    testkit::PageWriter::Encipher(page);
    DB2TablePage p;
    p.Open(reinterpret_cast<const char*>(page.data()), static_cast<unsigned short>(page.size()));
    return p;
  };
  // 0x0C is bits 2 and 3 together, so the tables still match; 0x01 below is a bit that counts.
  DB2TablePage same = firstPage(0, 0x0C);
  EXPECT_TRUE(t.CompareTableDescriptions(same, ord2));
  DB2TablePage otherFlags = firstPage(0, 0x01);
  EXPECT_FALSE(t.CompareTableDescriptions(otherFlags, ord2));
  DB2TablePage fixed = firstPage(4, 0);
  // A table that cannot move raises an exception, unlike differing columns, which only return
  // false.
  EXPECT_EQ(qevtest::KeyOf([&] { t.CompareTableDescriptions(fixed, ord2); }), "QEV0255E");

  std::map<unsigned long, std::string> files;
  std::vector<SMapTranslate> records;
  SQLU_LSN lsn{};
  // Null pointers with an empty record list give false, not an exception.
  EXPECT_FALSE(t.PrepareToTranslate(nullptr, Work(), records, nullptr, lsn, "x", files));
}

}  // namespace
