// Extraction through the object translator: the sample backups' tables come
// out as IXF and DEL files holding the rows that made them, whether the map
// names the target by ids or by name (with or without a schema) or the
// owner and table filters name the table; a target name the target
// database lacks, a time no image has and an unknown format are refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ExceptionKey.h"
#include "ExportDriverSupport.h"
#include "SampleBackups.h"
#include "SampleEnv.h"
#include "SampleTablespaces.h"
#include "backup/DB2ObjTranslator.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/Exception.h"

namespace fs = std::filesystem;
using namespace exportdriver;

namespace {

class ObjTranslatorExtract : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Work());
    m_source = std::make_unique<DB2CLIConnection>("SAMPLE", nullptr, nullptr);
  }
  void TearDown() override { m_source.reset(); }

  std::string Work() const { return m_dir.path() + "/work"; }
  std::string Out() const { return m_dir.path() + "/out"; }
  std::string Expected() const { return m_dir.path() + "/expected"; }

  // Runs an extraction as the tool does; the key of its failure, "" without.
  std::string Run(const char* time, const char* format, const char* map, const char* owner = nullptr,
                  const char* table = nullptr) {
    DB2ObjTranslator t;
    t.SetConnection(m_source.get());
    t.SetWorkPath(Work());
    t.SetOutputFileName(Out().c_str());
    t.SetExportFormat(format);
    try {
      t.SetSourceTime(time);
      if (map != nullptr) t.SetTranslationMap(map);
      if (owner != nullptr) t.SetOwner(owner);
      if (table != nullptr) t.SetTablename(table);
      t.Open();
      t.Extract();
      t.Close();
    } catch (const Exception& e) {
      m_last = std::make_unique<Exception>(e);
      return e.GetKey();
    }
    return "";
  }

  void WriteExpectedOf(const char* name, const std::string& format) {
    WriteSampleExpected(name, format, Expected(), m_written.path());
  }

  qevtest::SampleEnv m_env;
  qevtest::TempDir m_dir;
  qevtest::TempDir m_written;
  std::unique_ptr<DB2CLIConnection> m_source;
  std::unique_ptr<Exception> m_last;
  exporttest::ConsoleUtf8 m_console;
};

TEST_F(ObjTranslatorExtract, SampleTablesUnderTargetNames) {
  for (const char* format : {"IXF", "DEL"}) {
    SCOPED_TRACE(format);
    fs::remove_all(Out());
    fs::remove_all(Expected());
    fs::create_directories(Expected());
    // EMPLOYEE by schema and name, ORDERS by its name in the current
    // schema, DEPARTMENT by its ids.
    ASSERT_EQ(Run(testkit::kSampleOfflineBackup, format == std::string("IXF") ? "ixf" : "del",
                  "2:5-DB2INST1.EMPLOYEE 3:4-orders 2:4-2:4"),
              "")
        << (m_last ? m_last->GetErrorMessage() : "");
    for (const char* table : {"EMPLOYEE", "ORDERS", "DEPARTMENT"}) WriteExpectedOf(table, format);
    ExpectSameExport(Out(), Expected());
    EXPECT_TRUE(Entries(Work()).empty() || Entries(Work()) == std::vector<std::string>{"writechk"});
  }
}

TEST_F(ObjTranslatorExtract, OwnerAndTableFiltersNameTheTable) {
  fs::create_directories(Expected());
  ASSERT_EQ(Run(testkit::kSampleOnlineBackup, "DEL", nullptr, "DB2INST1", "STAFF"), "")
      << (m_last ? m_last->GetErrorMessage() : "");
  WriteExpectedOf("STAFF", "DEL");
  ExpectSameExport(Out(), Expected());
}

TEST_F(ObjTranslatorExtract, RefusalsNameWhatIsWrong) {
  EXPECT_EQ(Run(testkit::kSampleOfflineBackup, "DEL", "2:5-DB2INST1.NOSUCH"), "QEV0149E");
  EXPECT_EQ(exporttest::ParamText(*m_last, 0), "DB2INST1.NOSUCH");
  EXPECT_EQ(Run("20040301120001", "DEL", "2:5"), "QEV0103E");
  EXPECT_EQ(Run(testkit::kSampleOfflineBackup, "XML", "2:5"), "QEV0182E");
  EXPECT_EQ(exporttest::ParamText(*m_last, 0), "XML");
  EXPECT_EQ(Run(testkit::kSampleOfflineBackup, "DEL", nullptr, "DB2INST1", "NOSUCH"), "QEV0174E");
  EXPECT_EQ(Run(testkit::kSampleOfflineBackup, "DEL", nullptr), "QEV0149E");
  EXPECT_FALSE(fs::exists(Out()) && !Entries(Out()).empty());
}

TEST_F(ObjTranslatorExtract, OpenWithoutAnyConnection) {
  DB2ObjTranslator t;
  m_source.reset();
  EXPECT_EQ(qevtest::KeyOf([&] { t.Open(); }), "QEV0349E");
}

}  // namespace
