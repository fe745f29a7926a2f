// The detailed pass of the log report over the generated log of the
// summary benchmark (about 1 GB; QEV_BENCH_SUMMARY_MB sets another size),
// beside `cat` of the same files in the same run. A summary pass stores the
// operations of every generated table once; the measured detailed pass
// replays them: each operation's column structure, its decoded before and
// after images, its report lines (formatted as the console would, then
// dropped) and its seven csdetail rows. Arguments: the report level (4:
// no report lines) and whether csdetail is written.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchUtil.h"
#include "GeneratedLogBench.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/Exception.h"
#include "foundation/QEVApplication.h"
#include "logs/DB2ArchiveLog.h"
#include "reports/DB2DetLogReport.h"

namespace {

using bench::BM_CatLog;
using bench::FormattingListener;
using bench::GeneratedLogInstance;
using bench::GeneratedTablesFactory;
using bench::Log;

// One run of the report over the generated instance's archived files: a
// summary pass, or the detailed pass over what the summary pass stored. An
// empty text, or the failure's.
std::string RunReport(const GeneratedLogInstance& log, bool detail, int level, bool detailStorage = true) {
  try {
    DB2CLIConnection connection(log.instance.database.alias.c_str(), nullptr, nullptr);
    connection.Connect();
    connection.AttachToContext();
    DB2DetLogReport report;
    report.SetConnection(&connection);
    report.SetWorkPath(bench::ProgramDir().path() + "/work");
    report.SetSysStoragePath(bench::ProgramDir().path() + "/sysstorage");
    report.SetUserLogPath(log.archive);
    report.SetAmnesic(true);
    report.SetOptionX();  // archived files only
    report.SetVerbose(level);
    report.SetDetail(detail);
    report.SetUseDetailStorage(detailStorage);
    report.PreConfigure();
    report.Open();
    report.Print();
    report.Close();
    connection.Disconnect();
  } catch (Exception& e) {
    return e.GetErrorMessage();
  }
  return "";
}

BENCHMARK(BM_CatLog)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DetailedPass(benchmark::State& state) {
  GeneratedLogInstance& log = Log();
  const int level = static_cast<int>(state.range(0));
  GeneratedTablesFactory trackers(log.instance.log.tables);
  DB2ArchiveLog::Cache_SetBase((bench::ProgramDir().path() + "/cache").c_str());
  // The work storages of one summary pass, made once for every run.
  static const std::string stored = RunReport(log, false, 4);
  if (!stored.empty()) {
    state.SkipWithError(stored.c_str());
    return;
  }
  FormattingListener listener;
  for (auto _ : state) {
    const std::string error = RunReport(log, true, level, state.range(1) != 0);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log.bytes));
  state.counters["records"] = static_cast<double>(log.instance.log.records);
  state.counters["lines"] = static_cast<double>(listener.lines) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DetailedPass)
    ->Args({0, 1})
    ->Args({4, 1})
    ->Args({4, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return bench::RunOverGeneratedLog(argc, argv); }
