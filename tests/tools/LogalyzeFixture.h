#ifndef QEV_TESTS_TOOLS_LOGALYZEFIXTURE_H
#define QEV_TESTS_TOOLS_LOGALYZEFIXTURE_H

// The logalyze program of the build run as a child process on the sample
// instance, whose database SAMPLE has the standard workload's log; its
// system storages and work files in directories of the test; times in UTC
// like the workload's. Reports are compared with golden files after the
// report time and the test's directories are replaced by fixed texts.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LogRecordBuilder.h"
#include "ProgramRun.h"
#include "SampleEnv.h"
#include "SampleWorkload.h"
#include "TestUtil.h"
#include "WorkloadTruth.h"
#include "WorkloadWriter.h"
#include "reports/DB2LRStorage.h"

namespace qevtest {

inline const std::string kLogalyze = QEV_BINARY_DIR "/bin/logalyze";

// Counts per table ("APP.ORDERS") and action letter.
using TableCounts = std::map<std::string, std::map<char, int>>;

// The raw values of a csdetail values row, without its null flags.
inline std::vector<std::string> DetailValues(DB2LRStorage& details, int row) {
  std::vector<icu::UnicodeString> items;
  details.Read(row, items, nullptr);
  std::vector<std::string> out;
  for (size_t i = 0; i + 1 < items.size(); ++i) {
    std::string text;
    out.push_back(items[i].toUTF8String(text));
  }
  return out;
}

class LogalyzeSample : public ::testing::Test {
 protected:
  void SetUp() override {
    m_workload = std::make_unique<testkit::Workload>(testkit::SampleWorkload());
    m_env = std::make_unique<SampleEnv>(m_workload.get());
  }
  // The sample's log with one more transaction: the overflow piece of a
  // deleted row of DB2INST1.DEPARTMENT whose pointer piece is missing,
  // which no statement can stand for.
  void SetUpWithALeftOutOperation() {
    m_workload = std::make_unique<testkit::Workload>(testkit::SampleWorkload());
    const auto sample = m_workload->script;
    m_workload->script = [sample](testkit::WorkloadWriter& w) {
      sample(w);
      const uint64_t urid = w.TakeUrid();
      const uint32_t time = w.Log().Clock() + 10;
      // A row record of 48 bytes: its header (ordinary record, length) and
      // filler.
      testkit::Bytes row(48, 0x51);
      row[0] = testkit::ImageType::kOrdinary;
      row[1] = 0;
      row[2] = static_cast<uint8_t>(row.size());
      row[3] = 0;
      row[4] = 1;
      row[5] = row[6] = row[7] = 0;
      const testkit::LoggedRecord piece =
          w.Log().Add(testkit::LogType::kNormal, 0, urid, 0,
                      testkit::LogRecordBuilder::Delete({2, 4, 0x99}, testkit::LogRecordBuilder::OverflowImage(row)));
      w.Log().SetClock(time);
      w.Log().Add(testkit::LogType::kNormalCommit, testkit::LogFlag::kPropagatable, urid, piece.lsn,
                  testkit::LogRecordBuilder::CommitBody(testkit::LogType::kNormalCommit, time, "ZED"));
    };
    m_env = std::make_unique<SampleEnv>(m_workload.get());
  }

  const testkit::WorkloadTruth& Truth() const { return *m_env->Layout().workload; }
  std::string Sys() const { return m_dir / "sys"; }
  std::string Work() const { return m_dir / "work"; }
  std::string Dir() const { return m_dir.path(); }

  // logalyze with the arguments, then the test's system-storage and work
  // paths.
  ProgramRun Run(std::vector<std::string> args, const std::function<void(const ProgramRun&, pid_t)>& poke = nullptr) {
    args.insert(args.end(), {"-s", Sys(), "-w", Work()});
    return RunProgram(kLogalyze, args, poke);
  }

  // "YYYY-MM-DD hh:mm:ss"
  static bool IsTimestamp(const std::string& s) {
    const std::string form = "dddd-dd-dd dd:dd:dd";
    if (s.size() != form.size()) return false;
    for (size_t i = 0; i < s.size(); ++i)
      if (form[i] == 'd' ? !isdigit(static_cast<unsigned char>(s[i])) : s[i] != form[i]) return false;
    return true;
  }

  // The report with what changes from run to run replaced.
  std::string Normalized(const std::string& text) const {
    // "Log analysis <kind>, YYYY-MM-DD hh:mm:ss": the time of the run.
    std::string out = text;
    const std::string title = "Log analysis ";
    for (size_t at = out.find(title); at != std::string::npos; at = out.find(title, at + 1)) {
      const size_t comma = out.find(", ", at + title.size());
      if (comma == std::string::npos || out.find('\n', at) < comma) continue;
      const size_t stamp = comma + 2;
      if (out.size() < stamp + 19 || !IsTimestamp(out.substr(stamp, 19))) continue;
      out.replace(stamp, 19, "<now>");
    }
    for (size_t at; (at = out.find(m_dir.path())) != std::string::npos;) out.replace(at, m_dir.path().size(), "<dir>");
    return out;
  }

  // Compares with tests/tools/golden/<name>; QEV_UPDATE_GOLDEN=1 writes it.
  // Only reports checked against the ground truth are kept as golden files.
  void ExpectGolden(const std::string& name, const std::string& text) const {
    const std::string path = std::string(QEV_SOURCE_DIR) + "/tests/tools/golden/" + name;
    const std::string actual = Normalized(text);
    const char* update = getenv("QEV_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
      WriteFile(path, actual);
      return;
    }
    const std::string expected = ReadFile(path);
    ASSERT_FALSE(expected.empty()) << "no golden file " << path;
    EXPECT_EQ(actual, expected) << "differs from " << path;
  }

  // The per-table totals of a summary's footer: its columns are the name
  // and one for each action reported.
  static TableCounts FooterCounts(const std::string& report) {
    TableCounts counts;
    const size_t table = report.find("\nTable      ");
    if (table == std::string::npos) return counts;
    const size_t headerEnd = report.find('\n', table + 1);
    const std::string header = report.substr(table + 1, headerEnd - table - 1);
    std::vector<std::pair<size_t, char>> columns;  // where each count begins
    for (const auto& [word, action] : {std::pair{"Updates", 'U'}, {"Inserts", 'I'}, {"Deletes", 'D'}})
      if (size_t at = header.find(word); at != std::string::npos) columns.emplace_back(at, action);
    const size_t nameWidth = header.find_first_of("UID") == std::string::npos ? 0 : columns.front().first;
    const size_t dashes = report.find('\n', headerEnd + 1);
    const size_t end = report.find("Totals:", dashes);
    const std::string body = report.substr(dashes + 1, end - dashes - 1);
    size_t pos = 0;
    for (size_t nl; (nl = body.find('\n', pos)) != std::string::npos; pos = nl + 1) {
      const std::string line = body.substr(pos, nl - pos);
      if (line.size() < nameWidth) continue;
      std::string name = line.substr(0, nameWidth);
      name.erase(name.find_last_not_of(' ') + 1);
      for (const auto& [at, action] : columns) {
        const int n = line.size() > at ? std::atoi(line.substr(at, 9).c_str()) : 0;
        if (n) counts[name][action] = n;
      }
    }
    return counts;
  }

  // What the workload committed, per table and action, in the transactions
  // that pass the filter (by transaction and table); without dropped, the
  // operations on incarnations of a table that were dropped later are left
  // out.
  TableCounts TruthCounts(const std::function<bool(const testkit::ExpectedTransaction&,
                                                   const testkit::ExpectedTable&)>& keep = nullptr,
                          bool dropped = true) const {
    TableCounts counts;
    const auto& t = Truth();
    for (const auto& tx : t.transactions) {
      if (tx.end != testkit::ExpectedTransaction::End::kCommitted) continue;
      for (size_t i : tx.operations) {
        const auto& op = t.operations[i];
        if (op.compensated) continue;
        const auto& table = t.tables[op.table];
        if (keep && !keep(tx, table)) continue;
        if (!dropped && table.droppedLsn != 0) continue;
        ++counts[table.FullName()][op.action];
      }
    }
    return counts;
  }

  TempDir m_dir;
  std::unique_ptr<testkit::Workload> m_workload;
  std::unique_ptr<SampleEnv> m_env;
  ScopedEnv m_tz{"TZ", "UTC"};
};

}  // namespace qevtest

#endif
