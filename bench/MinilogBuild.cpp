// Minilog builds over a generated log of about 1 GB (QEV_BENCH_SUMMARY_MB
// sets another size) of 50 tables, read from the archived files of a
// stand-in instance, beside `cat` of the same files in the same run:
//   BM_MinilogFirstBuild   every table's minilog built from an empty
//                          minilog directory
//   BM_MinilogSecondBuild  the build that extends minilogs built up to 90%
//                          of the log's time by the last 10% (the first
//                          build is not timed); both builds select the
//                          generated table space, so the second starts at
//                          the minilogs' end of coverage
// Table names come from a tracker that answers from the generated tables.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "BenchUtil.h"
#include "GeneratedLogBench.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/Exception.h"
#include "logs/DB2ArchiveLog.h"
#include "reports/DB2MinilogSet.h"

namespace {

using bench::BM_CatLog;
using bench::GeneratedLogInstance;
using bench::GeneratedTablesFactory;
using bench::Log;
namespace fs = std::filesystem;

BENCHMARK(BM_CatLog)->Unit(benchmark::kMillisecond)->UseRealTime();

// One build into the directory; the end time 0 leaves the period open.
// Returns the operations the catalog counts.
long Build(GeneratedLogInstance& log, const std::string& minilogs, long end) {
  DB2CLIConnection connection(log.instance.database.alias.c_str(), nullptr, nullptr);
  connection.Connect();
  connection.AttachToContext();
  DB2MinilogSet set;
  set.SetConnection(&connection);
  set.SetWorkPath(bench::ProgramDir().path() + "/work");
  set.SetSysStoragePath(bench::ProgramDir().path() + "/sysstorage");
  set.SetMinilogsPath(minilogs);
  set.SetUserLogPath(log.archive);
  set.SetAmnesic(true);
  set.SetOptionX();  // archived files only
  set.SetNeverAccessBackups(true);
  set.SetTablespace("GENSPACE");
  set.SetVerbose(4);
  if (end != 0) set.SetEndDateTime(static_cast<time_t>(end));
  set.PreConfigure();
  set.Open(false);
  set.Build();
  set.Close(true);
  long operations = 0;
  for (const SCatalogItem& item : set.GetCatalog())
    operations += item.GetInserts() + item.GetDeletes() + item.GetUpdates();
  connection.Disconnect();
  return operations;
}

void BM_MinilogFirstBuild(benchmark::State& state) {
  GeneratedLogInstance& log = Log();
  GeneratedTablesFactory trackers(log.instance.log.tables);
  DB2ArchiveLog::Cache_SetBase((bench::ProgramDir().path() + "/cache").c_str());
  const std::string minilogs = bench::ProgramDir().path() + "/minilogs";
  long operations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(minilogs);
    state.ResumeTiming();
    try {
      operations = Build(log, minilogs, 0);
    } catch (Exception& e) {
      state.SkipWithError(e.GetErrorMessage());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log.bytes));
  state.counters["operations"] = static_cast<double>(operations);
  state.counters["log_operations"] = static_cast<double>(log.instance.log.operations);
}
BENCHMARK(BM_MinilogFirstBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_MinilogSecondBuild(benchmark::State& state) {
  GeneratedLogInstance& log = Log();
  GeneratedTablesFactory trackers(log.instance.log.tables);
  DB2ArchiveLog::Cache_SetBase((bench::ProgramDir().path() + "/cache").c_str());
  const std::string minilogs = bench::ProgramDir().path() + "/minilogs";
  const long first = static_cast<long>(testkit::GeneratorOptions().startTime);
  const long last = static_cast<long>(log.instance.log.lastTime);
  const long cut = first + (last - first) * 9 / 10;
  long before = 0, after = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(minilogs);
    try {
      before = Build(log, minilogs, cut);
    } catch (Exception& e) {
      state.SkipWithError(e.GetErrorMessage());
      return;
    }
    state.ResumeTiming();
    try {
      after = Build(log, minilogs, 0);
    } catch (Exception& e) {
      state.SkipWithError(e.GetErrorMessage());
      return;
    }
  }
  state.counters["operations_added"] = static_cast<double>(after - before);
  state.counters["operations"] = static_cast<double>(after);
}
BENCHMARK(BM_MinilogSecondBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return bench::RunOverGeneratedLog(argc, argv); }
