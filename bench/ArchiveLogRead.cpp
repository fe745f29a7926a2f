// Reading a generated log of 256 MiB record by record, beside plain read()
// of the same files in the same run (hot cache), with the peak memory of
// each pass; a log of 64 MiB shows that the reader's memory does not grow
// with the log. The logs are written to temporary directories when first
// needed and removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchLogDatabase.h"
#include "BenchUtil.h"
#include "LogFileWriter.h"
#include "logs/DB2ArchiveLog.h"
#include "logs/DB2LogRecord.h"

namespace {


using BenchDatabase = bench::BenchLogDatabase;

struct GeneratedLog {
  bench::ScratchDir scratch;
  std::string dir, logs, sys;
  std::vector<std::string> files;
  uint64_t fileBytes = 0;
  uint64_t records = 0;

  explicit GeneratedLog(uint64_t logBytes) {
    dir = scratch.path();
    logs = dir + "/logs";
    sys = dir + "/sys";
    mkdir(logs.c_str(), 0700);
    mkdir(sys.c_str(), 0700);
    testkit::LogFileOptions o;
    o.pagesPerFile = 1024;  // 4 MiB of pages a file
    testkit::LogFileWriter w(logs, o);
    // Record sizes of a data-manager workload: mostly small rows, a few
    // large ones that run over pages.
    static const size_t sizes[] = {60, 120, 250, 400, 90, 1500, 180, 3000, 75, 700};
    std::string body(3000, 'r');
    testkit::LogRecordFields f;
    f.type = 0x4E;
    uint64_t written = 0;
    for (uint64_t i = 0; written < logBytes; ++i) {
      f.urid = 0x1000 + i / 8;
      size_t n = sizes[i % 10];
      testkit::PlacedLogRecord at = w.Add(f, body.substr(0, n));
      f.prevLsn = at.lsn;
      written += at.size;
      ++records;
    }
    w.Finish();
    files = w.Files();
    fileBytes = bench::TotalFileBytes(files);
  }
};

// The log of about mib MiB, written on first use.
GeneratedLog& Log(int64_t mib) {
  static std::map<int64_t, std::unique_ptr<GeneratedLog>> logs;
  std::unique_ptr<GeneratedLog>& log = logs[mib];
  if (!log) log = std::make_unique<GeneratedLog>(static_cast<uint64_t>(mib) << 20);
  return *log;
}

using bench::CurrentKiB;
using bench::PeakKiB;
using bench::ResetPeak;

void BM_RawRead(benchmark::State& state) {
  GeneratedLog& log = Log(state.range(0));
  std::vector<char> buf(1 << 20);
  long before = CurrentKiB();
  ResetPeak();
  for (auto _ : state) {
    uint64_t total = 0;
    for (const std::string& file : log.files) {
      int fd = open(file.c_str(), O_RDONLY);
      ssize_t n;
      while ((n = read(fd, buf.data(), buf.size())) > 0) total += static_cast<uint64_t>(n);
      close(fd);
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log.fileBytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * log.records));
  state.counters["log_MiB"] = static_cast<double>(log.fileBytes) / (1 << 20);
  state.counters["peak_growth_KiB"] = static_cast<double>(PeakKiB() - before);
  state.counters["peak_rss_KiB"] = static_cast<double>(PeakKiB());
}

void BM_ArchiveLogRead(benchmark::State& state) {
  GeneratedLog& log = Log(state.range(0));
  BenchDatabase db;
  db.logPath = log.logs;
  db.logHead = testkit::LogFileName(static_cast<uint32_t>(log.files.size()));
  DB2ArchiveLog::Cache_SetBase(log.sys.c_str());
  long before = CurrentKiB();
  ResetPeak();
  uint64_t records = 0;
  for (auto _ : state) {
    DB2ArchiveLog reader;
    reader.SetSysStoragePath(log.sys);
    if (!reader.Open(db)) {
      state.SkipWithError(reader.GetError().c_str());
      return;
    }
    DB2LogRecord rec;
    records = 0;
    uint64_t bodyBytes = 0;
    while (reader.Read(rec)) {
      ++records;
      bodyBytes += rec.GetDataBufferSize();
    }
    benchmark::DoNotOptimize(bodyBytes);
    if (records != log.records) {
      state.SkipWithError(("record count differs: " + reader.GetError()).c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log.fileBytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records));
  state.counters["log_MiB"] = static_cast<double>(log.fileBytes) / (1 << 20);
  state.counters["peak_growth_KiB"] = static_cast<double>(PeakKiB() - before);
  state.counters["peak_rss_KiB"] = static_cast<double>(PeakKiB());
}

// Hot cache: the raw pass of a log runs first, and each pass is repeated.
// The reader's peak memory is the same for a log four times larger.
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(256);
BENCHMARK(BM_ArchiveLogRead)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(256);
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(256);
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(64);
BENCHMARK(BM_ArchiveLogRead)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(64);

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv); }
