// The summary pass of the log report over a generated log of about 1 GB
// (QEV_BENCH_SUMMARY_MB sets another size): about 1,000,000 records of
// 50 tables in 100,000 transactions, read by the log reader from the
// archived files of a stand-in instance, at report
// levels 0 (a line per record) and 2 (a table per transaction), beside
// `cat` of the same files in the same run. Every report line is formatted
// as the console would format it, then dropped. Table names come from a
// tracker that answers from the generated tables (the catalog walk is
// measured elsewhere); the pass writes its work storages as in a real run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "GeneratedLogBench.h"
#include "SampleInstance.h"
#include "Workload.h"
#include "WorkloadGenerator.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/Exception.h"
#include "foundation/QEVApplication.h"
#include "foundation/UIDirector.h"
#include "foundation/UIEvent.h"
#include "foundation/UIListener.h"
#include "history/Archeologist.h"
#include "history/ArcheologistFactory.h"
#include "logs/DB2ArchiveLog.h"
#include "reports/DB2LogReport.h"


namespace {

using bench::BM_CatLog;
using bench::FormattingListener;
using bench::GeneratedLogInstance;
using bench::GeneratedTablesFactory;
using bench::Log;

BENCHMARK(BM_CatLog)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SummaryPass(benchmark::State& state) {
  GeneratedLogInstance& log = Log();
  const int level = static_cast<int>(state.range(0));
  const std::string work = bench::ProgramDir().path() + "/work";
  GeneratedTablesFactory trackers(log.instance.log.tables);
  FormattingListener listener;
  DB2ArchiveLog::Cache_SetBase((bench::ProgramDir().path() + "/cache").c_str());
  int inserts = 0, updates = 0, deletes = 0;
  for (auto _ : state) {
    try {
      DB2CLIConnection connection(log.instance.database.alias.c_str(), nullptr, nullptr);
      connection.Connect();
      connection.AttachToContext();
      DB2LogReport report;
      report.SetConnection(&connection);
      report.SetWorkPath(work);
      report.SetSysStoragePath(bench::ProgramDir().path() + "/sysstorage");
      report.SetUserLogPath(log.archive);
      report.SetAmnesic(true);
      report.SetOptionX();  // archived files only
      report.SetVerbose(level);
      report.PreConfigure();
      report.Open();
      report.PrintBody();
      inserts = report.GetTotalInserts();
      updates = report.GetTotalUpdates();
      deletes = report.GetTotalDeletes();
      report.Close();
      connection.Disconnect();
    } catch (Exception& e) {
      state.SkipWithError(e.GetErrorMessage());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log.bytes));
  state.counters["records"] = static_cast<double>(log.instance.log.records);
  state.counters["transactions"] = static_cast<double>(log.instance.log.transactions);
  state.counters["operations"] = inserts + updates + deletes;
  state.counters["lines"] = static_cast<double>(listener.lines) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SummaryPass)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return bench::RunOverGeneratedLog(argc, argv); }
