// logalyze end to end on the sample instance: the summary at each report
// level and under each filter agrees with what the workload committed, and
// matches its golden report; runs after the first reuse the system
// storages, -Z rebuilds them.
#include <gtest/gtest.h>

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "LogRecordBuilder.h"
#include "LogalyzeFixture.h"
#include "Workload.h"
#include "WorkloadWriter.h"
#include "foundation/SQLU_LSN.h"
#include "reports/DB2LRStorage.h"

namespace {

using qevtest::LogalyzeSample;
using qevtest::ProgramRun;
using qevtest::TableCounts;
using Tx = testkit::ExpectedTransaction;
using Table = testkit::ExpectedTable;

// yyyymmddhhmmss of a time, in UTC (the fixture's zone).
std::string UserTime(time_t t) {
  struct tm tm;
  gmtime_r(&t, &tm);
  char text[32];
  strftime(text, sizeof text, "%Y%m%d%H%M%S", &tm);
  return text;
}

// The operations on the first APP.AUDIT, dropped and created again under
// the same ids, are named from the catalog history the report walks: the
// live catalog names only the second one.
TEST_F(LogalyzeSample, SummaryReportsTheTablesDroppedLater) {
  const ProgramRun run = Run({"-d", "SAMPLE", "-V", "3"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(FooterCounts(run.out), TruthCounts());
}

TEST_F(LogalyzeSample, SummaryAtEachLevelCountsWhatTheWorkloadCommitted) {
  const TableCounts expected = TruthCounts();
  ASSERT_GT(expected.size(), 5u);
  for (int level = 0; level <= 4; ++level) {
    SCOPED_TRACE("-V " + std::to_string(level));
    const ProgramRun run = Run({"-d", "SAMPLE", "-V", std::to_string(level)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    if (level == 4) {
      EXPECT_EQ(run.out, "") << "level 4 prints no report lines";
      continue;
    }
    const TableCounts counts = FooterCounts(run.out);
    EXPECT_EQ(counts, expected);
    if (counts == TruthCounts()) ExpectGolden("summary-V" + std::to_string(level) + ".txt", run.out);
  }
}

TEST_F(LogalyzeSample, FiltersSelectWhatTheWorkloadDid) {
  // A window of commit times from the fifth committed transaction to the
  // fifth before the last.
  std::vector<uint32_t> commits;
  for (const auto& tx : Truth().transactions)
    if (tx.end == Tx::End::kCommitted) commits.push_back(tx.commitTime);
  ASSERT_GT(commits.size(), 12u);
  const uint32_t begin = commits[4], end = commits[commits.size() - 5];

  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::function<bool(const Tx&, const Table&)> keep;
  };
  const std::vector<Case> cases = {
      {"owner-table", {"-o", "APP", "-n", "ORDERS"},
       [](const Tx&, const Table& t) { return t.FullName() == "APP.ORDERS"; }},
      {"table-list", {"-l", "APP.CUSTOMER,HR.EMPNAME"},
       [](const Tx&, const Table& t) { return t.FullName() == "APP.CUSTOMER" || t.FullName() == "HR.EMPNAME"; }},
      {"authid", {"-U", "ALICE"}, [](const Tx& tx, const Table&) { return tx.authId == "ALICE"; }},
      {"period", {"-b", UserTime(begin), "-e", UserTime(end)},
       [&](const Tx& tx, const Table&) { return tx.commitTime >= begin && tx.commitTime <= end; }},
      {"updates-deletes", {"-a", "ud", "-o", "APP"},
       [](const Tx&, const Table& t) { return t.creator == "APP"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-d", "SAMPLE", "-V", "3"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun run = Run(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto expect = [&](bool dropped) {
      TableCounts expected = TruthCounts(c.keep, dropped);
      if (c.name == "updates-deletes")
        for (auto& [table, actions] : expected) actions.erase('I');
      std::erase_if(expected, [](const auto& entry) { return entry.second.empty(); });
      return expected;
    };
    ASSERT_FALSE(expect(true).empty());
    const TableCounts counts = FooterCounts(run.out);
    EXPECT_EQ(counts, expect(true));
    if (counts == expect(true)) ExpectGolden("summary-" + c.name + ".txt", run.out);
  }
}

// A file range whose last file ends inside a record: the record, which
// runs on into the next archived file, is left out of the run and the
// console says so, naming it.
TEST_F(LogalyzeSample, ARecordCutAtTheEndOfTheFileRangeIsSaid) {
  const testkit::LoggedRecord* cut = nullptr;
  for (const testkit::LoggedRecord& r : Truth().records)
    if (cut == nullptr && r.file < r.lastFile && r.lastFile < Truth().firstActiveFile) cut = &r;
  ASSERT_NE(cut, nullptr) << "no record runs on from one archived file into the next";
  const ProgramRun run = Run({"-d", "SAMPLE", "-V", "3", "-P", "0:" + std::to_string(cut->file)});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string said = "The log record at LSN " + ToString(LSNFromNumber(cut->lsn)) + " begins in ";
  EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(testkit::LogFileName(cut->file) + ", the last log file of the range read, and runs on "
                         "into a later file: it is left out."),
            std::string::npos)
      << run.err;
}

TEST_F(LogalyzeSample, LaterRunsReuseTheSystemStoragesAndZRebuildsThem) {
  qevtest::ScopedEnv trace("REGISTRATOR_FILE", (Dir() + "/trace.txt").c_str());
  const ProgramRun first = Run({"-d", "SAMPLE", "-V", "3"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  for (const bool rebuild : {false, true}) {
    SCOPED_TRACE(rebuild ? "-Z" : "second run");
    unlink((Dir() + "/trace.txt").c_str());
    std::vector<std::string> args = {"-d", "SAMPLE", "-V", "3"};
    if (rebuild) args.push_back("-Z");
    const ProgramRun run = Run(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Normalized(run.out), Normalized(first.out));
    const std::string traced = qevtest::ReadFile(Dir() + "/trace.txt");
    EXPECT_NE(traced.find(rebuild ? "catalog history: rebuild 1" : "catalog history: rebuild 0"), std::string::npos);
  }
}

}  // namespace

namespace {

// The operations a redo or undo script holds, per user table and action,
// from the comment before each statement ("-- REDO INSERT INTO "APP"."T"
// ...", "-- UNDO UPDATE "APP"."T" ...").
TableCounts ScriptCounts(const std::string& script, const std::string& mode) {
  TableCounts counts;
  const std::string lead = "-- " + mode + " ";
  std::istringstream in(script);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(lead, 0) != 0) continue;
    std::string rest = line.substr(lead.size());
    char action = 0;
    for (const char* a : {"INSERT ", "DELETE ", "UPDATE "})
      if (rest.rfind(a, 0) == 0) action = a[0];
    if (action == 0) continue;
    rest = rest.substr(7);
    for (const char* word : {"INTO ", "FROM "})
      if (rest.rfind(word, 0) == 0) rest = rest.substr(5);
    // "schema"."table"
    if (rest.empty() || rest[0] != '"') continue;
    const size_t schemaEnd = rest.find('"', 1);
    if (schemaEnd == std::string::npos || rest.compare(schemaEnd, 3, "\".\"") != 0) continue;
    const size_t tableEnd = rest.find('"', schemaEnd + 3);
    if (tableEnd == std::string::npos) continue;
    const std::string schema = rest.substr(1, schemaEnd - 1);
    if (schema == "SYSIBM") continue;
    ++counts[schema + "." + rest.substr(schemaEnd + 3, tableEnd - schemaEnd - 3)][action];
  }
  return counts;
}

TEST_F(LogalyzeSample, DetailedRunsWriteAStatementForEveryCommittedOperation) {
  TableCounts expected = TruthCounts();
  std::erase_if(expected, [](const auto& entry) { return entry.first.rfind("SYSIBM.", 0) == 0; });
  for (const std::string mode : {"r", "u"}) {
    SCOPED_TRACE("-q " + mode);
    const std::string script = Dir() + (mode == "r" ? "/redo.sql" : "/undo.sql");
    const ProgramRun run = Run({"-d", "SAMPLE", "-Q", "-V", mode == "r" ? "1" : "4", "-q", mode, "-f", script});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    if (mode == "r") {
      EXPECT_NE(run.out.find("Detailed log analysis"), std::string::npos) << "no detailed report";
    }
    EXPECT_EQ(ScriptCounts(qevtest::ReadFile(script), mode == "r" ? "REDO" : "UNDO"), expected);
  }
}

// Every operation on the sample's user tables is reported with the rows
// the workload had before and after it: masked updates rebuilt from the
// online backup, the live table or the log, LONG VARCHAR and LOB values from
// the log or, for the values before an update or a delete, the backup.
// Only what the log cannot hold differs: a NOT LOGGED LOB value of an
// insert reads "<NOT LOGGED>". No operation is left without images.
TEST_F(LogalyzeSample, DetailedRunShowsEveryRowAsTheWorkloadWroteIt) {
  const ProgramRun run = Run({"-d", "SAMPLE", "-Q", "-V", "4"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err.find("cannot be rebuilt"), std::string::npos) << run.err;

  size_t expectedMasked = 0;
  for (const testkit::ExpectedOperation& op : Truth().operations) {
    const bool masked = op.function == 108 || op.function == 114;
    const Tx& tx = Truth().transactions.at(op.transaction);
    if (masked && tx.end == Tx::End::kCommitted && !op.compensated) ++expectedMasked;
  }
  ASSERT_GT(expectedMasked, 5u);

  DB2LRStorage details;
  details.Open((Work() + "/csdetail").c_str(), somReadOnly);
  size_t masked = 0, compared = 0, notLogged = 0;
  for (int i = 0; i + 6 < details.GetNumRecords(); i += 7) {
    std::vector<icu::UnicodeString> operation;
    details.Read(i, operation, nullptr);
    ASSERT_GT(operation.size(), 8u);
    std::string lsnText;
    operation[8].toUTF8String(lsnText);
    const testkit::ExpectedOperation* op = Truth().OperationAt(std::stoull(lsnText, nullptr, 16));
    ASSERT_NE(op, nullptr) << lsnText;
    const Table& table = Truth().tables.at(op->table);
    if (table.catalog) continue;
    ++compared;
    if (op->function == 108 || op->function == 114) ++masked;
    std::vector<std::string> after = op->after;
    if (op->action == 'I')
      for (size_t c = 0; c < after.size() && c < table.columns.size(); ++c)
        if (!table.columns[c].logged && after[c] != "<NULL>") {
          after[c] = "<NOT LOGGED>";
          ++notLogged;
        }
    EXPECT_EQ(qevtest::DetailValues(details, i + 5), op->before) << table.FullName() << " before LSN " << lsnText;
    EXPECT_EQ(qevtest::DetailValues(details, i + 6), after) << table.FullName() << " after LSN " << lsnText;
  }
  EXPECT_EQ(masked, expectedMasked);
  EXPECT_GT(compared, 50u);
  EXPECT_GT(notLogged, 0u);
}

// The sample's log with one more transaction whose operation no statement
// can stand for.
class LogalyzeLeftOut : public LogalyzeSample {
 protected:
  void SetUp() override { SetUpWithALeftOutOperation(); }
};

TEST_F(LogalyzeLeftOut, AnOperationLeftOutEndsTheRunWithCodeOneAfterTheWholeReportAndScript) {
  TableCounts expected = TruthCounts();
  std::erase_if(expected, [](const auto& entry) { return entry.first.rfind("SYSIBM.", 0) == 0; });
  const std::string script = Dir() + "/redo.sql";
  const ProgramRun run = Run({"-d", "SAMPLE", "-Q", "-V", "1", "-q", "r", "-f", script});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  // The report and the script are whole.
  const size_t detailed = run.out.find("Detailed log analysis");
  ASSERT_NE(detailed, std::string::npos) << "no detailed report: " << run.err;
  const size_t end = run.out.rfind("End of report");
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(ScriptCounts(qevtest::ReadFile(script), "REDO"), expected);
  // The detailed report's footer counts the operation left out, just
  // before its last line.
  const size_t counted = run.out.rfind("1 operations could not be reported whole");
  ASSERT_NE(counted, std::string::npos) << run.out.substr(run.out.size() > 2000 ? run.out.size() - 2000 : 0);
  EXPECT_GT(counted, detailed);
  EXPECT_EQ(run.out.find('\n', counted), run.out.rfind('\n', end));
  // The warning names it, and the last console line says how many.
  EXPECT_NE(run.err.find("whose other piece is missing"), std::string::npos) << run.err;
  std::string err = run.err;
  while (!err.empty() && err.back() == '\n') err.pop_back();
  const std::string last = err.substr(err.rfind('\n') + 1);
  EXPECT_EQ(last.rfind("QEV0779E The report and the script are complete except for 1 operations", 0), 0u) << run.err;
}

}  // namespace
