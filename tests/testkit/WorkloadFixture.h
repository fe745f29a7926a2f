// The sample instance whose database SAMPLE holds the standard workload,
// built once for a test program's workload tests, with a connection to
// SAMPLE and the whole log as the engine's readers give it back.
#ifndef QEV_TESTS_TESTKIT_WORKLOADFIXTURE_H
#define QEV_TESTS_TESTKIT_WORKLOADFIXTURE_H

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SampleEnv.h"
#include "SampleWorkload.h"
#include "TestUtil.h"
#include "db2access/DB2CLIConnection.h"
#include "logs/DB2ActiveLog.h"
#include "logs/DB2ArchiveLog.h"
#include "logs/DB2LogRecord.h"
#include "logs/SDB2LogRecordDataField.h"

namespace workloadtest {

// A record as a reader gave it, with the log file it came from (-1: the
// read-log interface).
struct ReadRecord {
  int file = -1;
  DB2LogRecord record;
};

inline uint64_t Num(const SQLU_LSN& lsn) { return LSNToNumber(lsn); }

inline std::string Bytes(const char* p, size_t n) { return p ? std::string(p, n) : std::string(); }
inline std::string Bytes(const testkit::Bytes& b) { return std::string(b.begin(), b.end()); }

// The sample instance whose database SAMPLE holds the workload Make
// writes, built once for a test suite.
template <testkit::Workload (*Make)()>
class WorkloadSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_workload = std::make_unique<testkit::Workload>(Make());
    s_env = std::make_unique<qevtest::SampleEnv>(s_workload.get());
  }
  static void TearDownTestSuite() {
    s_env.reset();
    s_workload.reset();
  }

  static const testkit::WorkloadTruth& Truth() { return *s_env->Layout().workload; }
  static const testkit::SampleLayout& Layout() { return s_env->Layout(); }

 private:
  static inline std::unique_ptr<testkit::Workload> s_workload;
  static inline std::unique_ptr<qevtest::SampleEnv> s_env;
};

class WorkloadTest : public WorkloadSuite<testkit::SampleWorkload> {
 protected:
  void SetUp() override {
    m_conn = std::make_unique<DB2CLIConnection>("SAMPLE", nullptr, nullptr);
    m_conn->Connect();
    m_conn->AttachToContext();
  }
  void TearDown() override {
    if (m_conn) m_conn->Disconnect();
  }

  DB2CLIConnection& Connection() { return *m_conn; }

  // The archived files through the recovery history, then the active log
  // through the read-log interface.
  std::vector<ReadRecord> ReadLog() {
    DB2ArchiveLog::SetUseUserExit(true);
    DB2ArchiveLog::Cache_SetBase(m_cache.path().c_str());
    std::vector<ReadRecord> out;
    DB2ArchiveLog archive;
    archive.SetSysStoragePath(m_cache.path());
    EXPECT_TRUE(archive.Open(*m_conn)) << archive.GetError();
    DB2LogRecord r;
    while (archive.Read(r)) out.push_back({r.GetALFID(), r});
    EXPECT_EQ(archive.GetError(), "No more files.");
    DB2ActiveLog active;
    EXPECT_TRUE(active.Open(*m_conn)) << active.GetError();
    while (active.Read(r)) out.push_back({-1, r});
    return out;
  }

  // The columns of a table at a log position as a column list describes
  // them.
  static std::vector<SDB2LogRecordDataField> Columns(const testkit::ExpectedTable& table, uint64_t lsn) {
    std::vector<SDB2LogRecordDataField> out;
    for (size_t i = 0; i < table.ColumnsAt(lsn); ++i) {
      const testkit::CatalogColumn& c = table.columns[i];
      SDB2LogRecordDataField f;
      f.m_usName = icu::UnicodeString::fromUTF8(c.name);
      f.m_usTypeName = icu::UnicodeString::fromUTF8(c.typeName);
      f.m_nTypeCode = SDB2LogRecordDataField::getTypeCodeByName(f.m_usTypeName);
      f.m_nLength = c.length;
      f.m_nScale = c.scale;
      f.m_bNullable = c.nullable;
      f.m_bBinary = c.forBitData;
      f.m_strCodepage = c.IsGraphic() ? "1200" : "1208";
      out.push_back(f);
    }
    return out;
  }

  static bool IsLong(const testkit::CatalogColumn& c) {
    const uint16_t type = c.Layout().type;
    return testkit::FieldType::IsLongField(type) || testkit::FieldType::IsLob(type);
  }

 private:
  qevtest::TempDir m_cache;
  std::unique_ptr<DB2CLIConnection> m_conn;
};

}  // namespace workloadtest

#endif
