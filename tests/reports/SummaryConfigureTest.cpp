// The summary report's configuration step and the helpers of its open step:
// what the instance configuration sets, the work directory probe and the
// qualification of the table list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "ExceptionKey.h"
#include "SummaryFixture.h"
#include "TestUtil.h"
#include "foundation/ConfigFile.h"

namespace summary {
namespace {

using Configure = SampleConnection;

TEST_F(Configure, StartLogAndLogCacheSizeKeys) {
  // Key values, "-" for a key that is absent.
  struct Case {
    const char* startDefault;
    const char* startExact;  // startlog.SAMPLE.0
    const char* startLower;  // startlog.sample.0
    const char* cacheSize;   // logcache.size
    int start;
    int size;
  } cases[] = {
      {"-", "-", "-", "-", INT_MIN, 0},      // nothing set: start unset, size 0
      {"12", "-", "-", "-", 12, 0},          // the default key
      {"12", "20", "-", "-", 20, 0},         // the database's key overrides it
      {"-", "-", "20", "-", 20, 0},          // the lower-case database name
      {"12", "", "7", "-", 7, 0},            // an empty exact key falls through
      {"12", "20", "7", "-", 20, 0},         // the exact name before the lower-case one
      {"", "-", "-", "-", INT_MIN, 0},       // an empty default changes nothing
      {"-3", "-", "-", "-", -3, 0},          // the last three files
      {"5x", "-", "-", "-", 5, 0},           // leading digits, as atoi reads them
      {"-", "-", "-", "2047", INT_MIN, 2047},  // the largest cache
      {"-", "-", "-", "4096", INT_MIN, 0},     // out of range: no size
      {"-", "-", "-", "-1", INT_MIN, 0},
      {"-", "-", "-", "100", INT_MIN, 100},
      {"-", "-", "-", "abc", INT_MIN, 0},
  };
  ConfigFile* config = connection->GetInstanceConfiguration();
  ASSERT_NE(config, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.startDefault) + " " + c.startExact + " " + c.startLower + " " + c.cacheSize);
    const std::pair<const char*, const char*> keys[] = {{"startlog.default", c.startDefault},
                                                        {"startlog.SAMPLE.0", c.startExact},
                                                        {"startlog.sample.0", c.startLower},
                                                        {"logcache.size", c.cacheSize}};
    for (const auto& [key, value] : keys) config->SetProperty(key, std::string(value) == "-" ? nullptr : value);
    TestReport report;
    report.SetConnection(connection.get());
    report.PreConfigure();
    EXPECT_EQ(report.GetStartALFID(), c.start);
    EXPECT_EQ(report.GetLogCacheSize(), c.size);
  }
}

TEST_F(Configure, PathsComeFromTheConfigurationOnlyWhenUnset) {
  ConfigFile* config = connection->GetInstanceConfiguration();
  const std::string base = env.Dir();
  config->SetProperty("work.path", (base + "//work///reports/").c_str());
  config->SetProperty("sysstorage.path", "{DATA_DIR}{/}sys");
  {
    TestReport report;
    report.SetConnection(connection.get());
    report.PreConfigure();
    EXPECT_EQ(report.GetWorkPath(), base + "/work/reports");
    std::string dataDir;
    config->GetProperty(dataDir, "DATA_DIR", nullptr, true);
    EXPECT_EQ(report.GetSysStoragePath(), dataDir + "/sys");
    EXPECT_EQ(report.GetLogCachePath(), dataDir + "/cache");
  }
  {
    TestReport report;
    report.SetConnection(connection.get());
    report.SetWorkPath(base + "/mine");
    report.SetSysStoragePath(base + "/stg");
    report.PreConfigure();
    EXPECT_EQ(report.GetWorkPath(), base + "/mine");
    EXPECT_EQ(report.GetSysStoragePath(), base + "/stg");
    EXPECT_EQ(report.GetLogCachePath(), base + "/mine/cache");
  }
}

TEST_F(Configure, NeedsAConnection) {
  TestReport report;
  EXPECT_EQ(qevtest::KeyOf([&] { report.PreConfigure(); }), "QEV0158E");
  report.SetConnection(connection.get());
  EXPECT_EQ(report.ConstructALFIDParameterName(false), "startlog.SAMPLE.0");
  EXPECT_EQ(report.ConstructALFIDParameterName(true), "startlog.sample.0");
}

TEST(WorkDirectory, IsCreatedAndProbed) {
  qevtest::TempDir dir;
  TestReport report;
  report.SetWorkPath(dir / "a/b/c");
  report.CheckWorkDir();
  struct stat st {};
  EXPECT_EQ(stat((dir / "a/b/c/writechk").c_str(), &st), 0);

  // A path through a file cannot be a directory.
  qevtest::WriteFile(dir / "file", "x");
  report.SetWorkPath(dir / "file/sub");
  EXPECT_EQ(qevtest::KeyOf([&] { report.CheckWorkDir(); }), "QEV0261E");
  // The probe cannot be written into a directory without write permission
  // (unless the tests run with privileges that ignore it).
  ASSERT_EQ(mkdir((dir / "ro").c_str(), 0500), 0);
  report.SetWorkPath(dir / "ro");
  if (access((dir / "ro").c_str(), W_OK) != 0) {
    EXPECT_EQ(qevtest::KeyOf([&] { report.CheckWorkDir(); }), "QEV0261E");
  }
  chmod((dir / "ro").c_str(), 0700);
}

TEST(WorkDirectory, DotIsTheCurrentDirectory) {
  qevtest::TempDir dir;
  char old[PATH_MAX];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  TestReport report;
  report.SetWorkPath(".");
  report.CheckWorkDir();
  struct stat st {};
  EXPECT_EQ(stat("writechk", &st), 0);
  ASSERT_EQ(chdir(old), 0);
}

TEST_F(Configure, TableListIsQualified) {
  {
    TestReport report;
    report.SetConnection(connection.get());
    report.SetTableList("T1, HR.T2 'Mixed'");
    report.AdjustTableList();
    const icu::UnicodeString schema = report.getDefaultSchemaName();
    ASSERT_FALSE(schema.isEmpty());
    ASSERT_EQ(report.GetTableList().size(), 3u);
    EXPECT_EQ(report.GetTableList()[0], schema + "." + U("T1"));
    EXPECT_EQ(report.GetTableList()[1], U("HR.T2"));
    EXPECT_EQ(report.GetTableList()[2], schema + "." + U("\"Mixed\""));
  }
  {
    TestReport report;
    report.SetConnection(connection.get());
    report.SetOwner("adm");
    report.SetTableList("T1 HR.T2");
    report.AdjustTableList();
    ASSERT_EQ(report.GetTableList().size(), 2u);
    EXPECT_EQ(report.GetTableList()[0], U("ADM.T1"));
    EXPECT_EQ(report.GetTableList()[1], U("HR.T2"));
  }
}

}  // namespace
}  // namespace summary
