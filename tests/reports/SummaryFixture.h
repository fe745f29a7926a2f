#ifndef QEV_TESTS_REPORTS_SUMMARYFIXTURE_H
#define QEV_TESTS_REPORTS_SUMMARYFIXTURE_H

// Pieces shared by the tests of the summary report: the sample instance
// with a connection to SAMPLE, a report whose run state a test may set and
// read, and the events of a run as key and text pairs.
#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ReportRecorder.h"
#include "SampleEnv.h"
#include "db2access/DB2CLIConnection.h"
#include "reports/DB2LogReport.h"

namespace summary {

inline icu::UnicodeString U(const char* utf8) { return icu::UnicodeString::fromUTF8(utf8); }

// The report with its per-table totals open to the test.
class TestReport : public DB2LogReport {
 public:
  using DB2LogReport::PrintHeaderSummary;
  // Counts one table's operations as a pass would.
  void Count(const char* nodegroup, const char* tablespace, const char* owner, const char* table, int inserts,
             int updates, int deletes) {
    STableCountActions& c = m_tableCounts[STableNames(U(nodegroup), U(tablespace), U(table), U(owner), '?')];
    c.m_nInserts += inserts;
    c.m_nUpdates += updates;
    c.m_nDeletes += deletes;
    m_nTotalInserts += inserts;
    m_nTotalUpdates += updates;
    m_nTotalDeletes += deletes;
  }
  const std::string& SessionPath() const { return m_strSessionStorage; }
  const std::string& NamesPath() const { return m_strNamesStorage; }
  const std::string& MprPath() const { return m_strMprStorage; }
  Archeologist* Tracker() const { return m_pArch; }
  DB2Log* Reader() const { return m_pLog; }
};

// The sample instance with a connection to SAMPLE, connected.
class SampleConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    connection = std::make_unique<DB2CLIConnection>("SAMPLE", nullptr, nullptr);
    connection->Connect();
  }
  void TearDown() override { connection.reset(); }

  qevtest::SampleEnv env;
  std::unique_ptr<DB2CLIConnection> connection;
};

// The key of every event and, for keys in texts, its text: a line of the
// report as "KEY" or "KEY|text".
inline std::vector<std::string> Lines(const qevtest::ReportRecorder& recorder,
                                      const std::vector<std::string>& texts = {}) {
  std::vector<std::string> out;
  for (const qevtest::RecordedEvent& e : recorder.events) {
    bool withText = e.key.empty();
    for (const std::string& k : texts) withText = withText || k == e.key;
    out.push_back(withText ? e.key + "|" + e.text : e.key);
  }
  return out;
}

}  // namespace summary

#endif
