// The catalog-history walk over a generated log of about 1,000,000 records
// in a stand-in instance, full and lite, beside bare archived-log reading of
// the same files in the same run; a second run with no new records over
// that log and over one ten times smaller (it must not re-read the log, so
// both take about the same time); and the peak memory of a walk whose
// transactions hold some hundred thousand records each (one bulk
// transaction open at a time).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sql.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "BenchUtil.h"
#include "WorkloadGenerator.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/FileHelpers.h"
#include "history/Archeologist.h"
#include "logs/DB2ArchiveLog.h"
#include "logs/DB2LogRecord.h"

namespace {

// A generated instance, made the process's DB2 instance while it is used.
struct Instance {
  bench::ScratchDir scratch;
  testkit::GeneratedInstance g;
  std::unique_ptr<DB2CLIConnection> conn;

  explicit Instance(const testkit::GeneratorOptions& o) : g(testkit::BuildGeneratedInstance(scratch.path(), o)) {}
  DB2CLIConnection& Connect() {
    if (!conn) {
      bench::UseInstance(g.home, g.instance.c_str());
      conn = std::make_unique<DB2CLIConnection>("SAMPLE", nullptr, nullptr);
      conn->Connect();
      conn->AttachToContext();
    }
    return *conn;
  }
  std::string Cache() const { return scratch.path() + "/cache"; }
  std::string Storage(const char* name) const { return scratch.path() + "/" + name; }
};

// Logs by size: "1M" about 1,000,000 records, "100K" a tenth of it, "bulk"
// transactions of about 100,000 operations (up to 200,000).
Instance& Log(const std::string& name) {
  static std::map<std::string, std::unique_ptr<Instance>> logs;
  std::unique_ptr<Instance>& log = logs[name];
  if (!log) {
    testkit::GeneratorOptions o;
    o.pagesPerFile = 4000;  // 16 MiB files
    if (name == "1M") o.targetBytes = 340ull << 20;
    if (name == "100K") o.targetBytes = 34ull << 20;
    if (name == "bulk") {
      // The first transaction alone passes the target; the active log
      // holds a few more of the same size.
      o.targetBytes = 1ull << 20;
      o.operationsPerTransaction = 100000;
      o.rollbackEvery = 0;
      o.tables = 4;
    }
    log = std::make_unique<Instance>(o);
  }
  return *log;
}

using bench::ResetPeak;
using bench::StatusKiB;

// One front-end run: initialise and walk incrementally.
uint32_t Walk(Instance& log, const std::string& storage, bool lite) {
  Archeologist a(log.Connect(), 0, storage, false);
  a.SetLogCacheBase(log.Cache());
  a.InitializeSysStorages(false);
  a.CreateSysStorages(true, lite);
  return static_cast<uint32_t>(log.g.log.records);
}

void Counters(benchmark::State& state, Instance& log, long before) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * log.g.log.records));
  state.counters["records"] = static_cast<double>(log.g.log.records);
  state.counters["peak_growth_KiB"] = static_cast<double>(StatusKiB("VmHWM:") - before);
}

void BM_BareArchiveRead(benchmark::State& state, const char* name) {
  Instance& log = Log(name);
  DB2CLIConnection& conn = log.Connect();
  DB2ArchiveLog::SetUseUserExit(true);
  DB2ArchiveLog::Cache_SetBase(log.Cache().c_str());
  const long before = StatusKiB("VmRSS:");
  ResetPeak();
  for (auto _ : state) {
    DB2ArchiveLog reader;
    reader.SetSysStoragePath(log.Cache());
    if (!reader.Open(conn)) {
      state.SkipWithError(reader.GetError().c_str());
      return;
    }
    DB2LogRecord rec;
    uint64_t n = 0;
    while (reader.Read(rec)) ++n;
    benchmark::DoNotOptimize(n);
  }
  Counters(state, log, before);
}

void BM_Walk(benchmark::State& state, const char* name, bool lite) {
  Instance& log = Log(name);
  const std::string storage = log.Storage(lite ? "lite" : "full");
  DB2ArchiveLog::SetUseUserExit(true);
  const long before = StatusKiB("VmRSS:");
  ResetPeak();
  for (auto _ : state) {
    state.PauseTiming();
    rmRF(storage);
    Archeologist::SetNextSaveTime(0);
    state.ResumeTiming();
    Walk(log, storage, lite);
  }
  Counters(state, log, before);
}

// The storages are built once before the timing; each pass is a run that
// finds no new record.
void BM_SecondRun(benchmark::State& state, const char* name) {
  Instance& log = Log(name);
  const std::string storage = log.Storage("second");
  DB2ArchiveLog::SetUseUserExit(true);
  rmRF(storage);
  Walk(log, storage, false);
  for (auto _ : state) Walk(log, storage, false);
  state.counters["records"] = static_cast<double>(log.g.log.records);
}

BENCHMARK_CAPTURE(BM_BareArchiveRead, 1M, "1M")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_Walk, full_1M, "1M", false)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Walk, lite_1M, "1M", true)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_SecondRun, 100K, "100K")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_SecondRun, 1M, "1M")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Walk, full_100K, "100K", false)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Walk, full_bulk, "bulk", false)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv); }
