// A generated workload read back by the engine: the chain of files holds
// exactly the records the generator counted, the splitter finds its
// transactions (the DDL first), and the generated instance lists the
// archived files in its history with the last file active.
#include <gtest/gtest.h>

#include <filesystem>

#include "LogFileWriter.h"
#include "SampleInstance.h"
#include "StandinCatalog.h"
#include "StandinState.h"
#include "TestUtil.h"
#include "Workload.h"
#include "WorkloadGenerator.h"
#include "foundation/MemoryStorage.h"
#include "logs/DB2ArchiveLog.h"
#include "logs/DB2LogRecord.h"
#include "logs/DB2LogSplitter.h"
#include "logs/LogDatabaseInfo.h"
#include "logs/XAction.h"
#include "logs/XActionCallback.h"

namespace fs = std::filesystem;

namespace {

// The reader asks nothing of the database when it lists the files of the
// directories it is given.
class NoDatabase : public LogDatabaseInfo {
 public:
  std::string GetDatabaseAlias() override { return "SAMPLE"; }
  std::string GetDatabase() override { return "SAMPLE"; }
  unsigned short GetCurrentNodeNumber() override { return 0; }
  unsigned short GetCatalogNodeNumber() override { return 0; }
  std::string GetDBConfig(int) override { return std::string(); }
  int GetDBMVersion() override { return 8; }
  int GetDBMRelease() override { return 2; }
  void GetLogArchivRecords(std::map<unsigned long, SArchivedLog>&) override {}
};

class Count : public XActionCallback {
 public:
  explicit Count(std::map<bool, uint64_t>* ends) : m_ends(ends) {}
  bool operator()(XAction*, bool committed) override {
    ++(*m_ends)[committed];
    return true;
  }

 private:
  std::map<bool, uint64_t>* m_ends;
};

TEST(WorkloadGeneratorTest, GeneratedLogReadsBackAsCounted) {
  qevtest::TempDir dir;
  testkit::GeneratorOptions o;
  o.targetBytes = 400 * 1024;
  o.tables = 7;
  o.pagesPerFile = 16;
  o.rollbackEvery = 10;
  const testkit::GeneratedLog log = testkit::GenerateWorkload(dir.path(), o);
  ASSERT_GE(log.files, 6u);
  EXPECT_GE(log.bytes, o.targetBytes);
  EXPECT_EQ(log.tables.size(), 7u);
  EXPECT_EQ(log.committed + log.rolledBack, log.transactions);
  EXPECT_GT(log.rolledBack, 0u);
  EXPECT_GT(log.operations, 4 * log.transactions);

  // The whole chain as one list (its links are checked on the way).
  DB2ArchiveLog::SetUseUserExit(true);
  DB2ArchiveLog reader;
  reader.SetOptionX(true);
  reader.SetUserLogPath(dir.path().c_str());
  NoDatabase db;
  ASSERT_TRUE(reader.Open(db)) << reader.GetError();
  DB2ArchiveLog::SetUseUserExit(true);  // the list without the database switched it off for the process
  MemoryStorage all;
  all.Open("all", somTemporary);
  std::map<bool, uint64_t> ends;
  DB2LogSplitter splitter;
  splitter.RegisterStorage(&all, nullptr);
  splitter.RegisterCallback(new Count(&ends));
  uint64_t records = 0, bytes = 0;
  int lastFile = -1;
  DB2LogRecord r;
  while (reader.Read(r)) {
    ++records;
    bytes += static_cast<uint64_t>(r.GetSize());
    lastFile = r.GetALFID();
    splitter.ProcessRecord(r);
  }
  EXPECT_EQ(reader.GetError(), "No more files.");
  EXPECT_EQ(records, log.records);
  EXPECT_EQ(bytes, log.bytes);
  EXPECT_EQ(lastFile, static_cast<int>(log.files) - 1);
  EXPECT_EQ(splitter.GetNumXActions(), 0);
  const uint64_t ddl = 1 + static_cast<uint64_t>(o.tables);  // the table space and the tables
  EXPECT_EQ(ends[true], log.committed + ddl);
  EXPECT_EQ(ends[false], log.rolledBack);
}

TEST(WorkloadGeneratorTest, GeneratedInstanceArchivesAllButTheLastFile) {
  qevtest::TempDir dir;
  testkit::GeneratorOptions o;
  o.targetBytes = 64 * 1024;
  o.tables = 3;
  o.pagesPerFile = 4;
  const testkit::GeneratedInstance g = testkit::BuildGeneratedInstance(dir.path(), o);
  testkit::SampleInstance instance(g.home, g.instance);
  const std::string archive = testkit::ArchiveDirectory(instance, g.database);
  const std::string active = testkit::LogFileName(g.log.files - 1);
  EXPECT_EQ(instance.Db().QueryText("SELECT value FROM db_cfg WHERE token = 105 AND dbname = ?", "SAMPLE"), active);
  EXPECT_TRUE(fs::exists(testkit::LogPathOf(g.database) + "/" + active));
  db2standin::Stmt archived(instance.Db().Handle(),
                            "SELECT first_log, location FROM history WHERE operation = 'X' ORDER BY first_log");
  uint32_t files = 0;
  while (archived.Step()) {
    EXPECT_EQ(archived.Text(0), testkit::LogFileName(files));
    EXPECT_EQ(archived.Text(1), archive + "/" + testkit::LogFileName(files));
    EXPECT_TRUE(fs::exists(archived.Text(1)));
    ++files;
  }
  EXPECT_EQ(files, g.log.files - 1);
  // The catalog knows the generated tables.
  testkit::StandinCatalog catalog(g.database.CatalogFile());
  EXPECT_EQ(catalog.Rows("SYSTABLES", "CREATOR = ?", {o.creator}).size(), 3u);
}

}  // namespace
