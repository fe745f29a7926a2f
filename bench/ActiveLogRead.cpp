// Reading a generated log of 16 MiB (QEV_BENCH_ACTIVELOG_MB sets another
// size) record by record through the read-log interface of the DB2
// stand-in, the way the combined reader reads the active log: one call per
// record. Every file of the log is an active one here. Beside it, the same
// files read by the log-file reader in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "GeneratedInstance.h"
#include "SampleInstance.h"
#include "Workload.h"
#include "WorkloadGenerator.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/Exception.h"
#include "foundation/QEVApplication.h"
#include "logs/DB2ActiveLog.h"
#include "logs/DB2ArchiveLog.h"
#include "logs/DB2LogRecord.h"

namespace fs = std::filesystem;

namespace {

struct ActiveLog {
  bench::ScratchDir dir;
  testkit::GeneratedInstance instance;
  std::string logPath;  // every file of the log, all of them active
  std::vector<std::string> files;
  uint64_t bytes = 0;

  ActiveLog() {
    instance = bench::BuildRecoverableInstance(dir.path(), "QEV_BENCH_ACTIVELOG_MB", 16u << 20);
    testkit::SampleInstance client(instance.home, instance.instance);
    logPath = testkit::ArchiveDirectory(client, instance.database);
    for (const auto& e : fs::directory_iterator(testkit::LogPathOf(instance.database)))
      if (e.path().extension() == ".LOG") fs::copy_file(e.path(), logPath + "/" + e.path().filename().string());
    client.SetDbConfig(instance.database.name, 103, "str", logPath + "/", 243);
    client.SetDbConfig(instance.database.name, 105, "str", testkit::LogFileName(0), 13);
    bench::AddLogFiles(logPath, files);
    bytes = bench::TotalFileBytes(files);
  }
};

ActiveLog& Log() {
  static ActiveLog log;
  return log;
}

void BM_ActiveLogRead(benchmark::State& state) {
  ActiveLog& log = Log();
  uint64_t records = 0;
  for (auto _ : state) {
    try {
      DB2CLIConnection connection(log.instance.database.alias.c_str(), nullptr, nullptr);
      connection.Connect();
      connection.AttachToContext();
      DB2ActiveLog reader;
      reader.Open(connection);
      DB2LogRecord rec;
      records = 0;
      while (reader.Read(rec)) ++records;
      reader.Close();
      connection.Disconnect();
    } catch (Exception& e) {
      state.SkipWithError(e.GetErrorMessage());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log.bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records));
  state.counters["records"] = static_cast<double>(records);
  state.counters["log_MiB"] = static_cast<double>(log.bytes) / (1 << 20);
}
BENCHMARK(BM_ActiveLogRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The same files through the log-file reader: the yardstick.
void BM_LogFilesRead(benchmark::State& state) {
  ActiveLog& log = Log();
  uint64_t records = 0;
  for (auto _ : state) {
    records = 0;
    for (const std::string& f : log.files) {
      DB2ArchiveLog file;
      if (!file.Open(f.c_str())) continue;
      DB2LogRecord rec;
      while (file.Read(rec)) ++records;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log.bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records));
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_LogFilesRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QEVApplication::getInstance(argv[0]);
  return bench::Main(argc, argv, [] {
    ActiveLog& log = Log();
    bench::UseInstance(log.instance.home, log.instance.instance.c_str());
  });
}
