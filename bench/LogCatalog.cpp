// The log catalog's collection beside bare reading: a generated log of about
// 1.2 million records (transactions of three data-manager records and a
// commit, four of them interleaved at a time, over some ten archived files)
// is read record by record by the archived-log reader, once alone and once
// with every record handed to MetaInformer::Process in full and in lite
// mode, in the same run. A last pass saves the full catalog the walk built.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchLogDatabase.h"
#include "BenchUtil.h"
#include "LogFileWriter.h"
#include "LogRecordBuilder.h"
#include "history/MetaInformer.h"
#include "logs/DB2ArchiveLog.h"
#include "logs/DB2LogRecord.h"

namespace {

constexpr uint64_t kTransactions = 300000;
constexpr int kInterleaved = 4;

using BenchDatabase = bench::BenchLogDatabase;

struct GeneratedLog {
  bench::ScratchDir scratch;
  std::string logs, sys;
  std::vector<std::string> files;
  uint64_t records = 0;
  uint64_t fileBytes = 0;

  GeneratedLog() {
    logs = scratch.path() + "/logs";
    sys = scratch.path() + "/sys";
    mkdir(logs.c_str(), 0700);
    mkdir(sys.c_str(), 0700);
    testkit::LogFileOptions o;
    o.pagesPerFile = 1024;  // 4 MiB of pages a file
    testkit::LogFileWriter w(logs, o);
    // Transactions t, t+1, ..., t+3 run side by side: each writes three
    // inserts into one of 40 tables, then commits.
    std::vector<uint64_t> prev(kInterleaved, 0);
    for (uint64_t t = 0; t < kTransactions; t += kInterleaved) {
      for (int step = 0; step < 4; ++step) {
        for (int k = 0; k < kInterleaved; ++k) {
          const uint64_t urid = 0x1000 + t + static_cast<uint64_t>(k);
          testkit::LogRecordFields f;
          f.urid = urid;
          f.prevLsn = step == 0 ? 0 : prev[static_cast<size_t>(k)];
          testkit::Bytes body;
          if (step < 3) {
            f.type = testkit::LogType::kNormal;
            testkit::RowTarget target;
            target.tablespace = static_cast<uint16_t>(2 + urid % 4);
            target.table = static_cast<uint16_t>(urid % 10);
            target.rid = static_cast<uint32_t>(urid);
            body = testkit::LogRecordBuilder::Insert(target, testkit::Bytes(40, 0x41));
          } else {
            f.type = testkit::LogType::kNormalCommit;
            f.flags = testkit::LogFlag::kPropagatable;
            body = testkit::LogRecordBuilder::CommitBody(f.type, 1100000000u + static_cast<uint32_t>(t), "BENCH");
          }
          prev[static_cast<size_t>(k)] = w.Add(f, std::string(body.begin(), body.end())).lsn;
          ++records;
        }
      }
    }
    w.Finish();
    files = w.Files();
    fileBytes = bench::TotalFileBytes(files);
  }
};

GeneratedLog& Log() {
  static std::unique_ptr<GeneratedLog> log;
  if (!log) log = std::make_unique<GeneratedLog>();
  return *log;
}

// Reads the whole log; with a catalog, every record goes to Process.
bool Walk(benchmark::State& state, MetaInformer* catalog, uint64_t& records) {
  GeneratedLog& log = Log();
  BenchDatabase db;
  db.logPath = log.logs;
  db.logHead = testkit::LogFileName(static_cast<uint32_t>(log.files.size()));
  DB2ArchiveLog::Cache_SetBase(log.sys.c_str());
  DB2ArchiveLog reader;
  reader.SetSysStoragePath(log.sys);
  if (!reader.Open(db)) {
    state.SkipWithError(reader.GetError().c_str());
    return false;
  }
  DB2LogRecord rec;
  records = 0;
  while (reader.Read(rec)) {
    if (catalog != nullptr) catalog->Process(&reader, &rec);
    ++records;
  }
  if (catalog != nullptr) catalog->FlashLastLog();
  if (records != log.records) {
    state.SkipWithError(("record count differs: " + reader.GetError()).c_str());
    return false;
  }
  return true;
}

void Report(benchmark::State& state, uint64_t records) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Log().fileBytes));
  state.counters["records"] = static_cast<double>(records);
  state.counters["files"] = static_cast<double>(Log().files.size());
}

void BM_ArchiveLogRead(benchmark::State& state) {
  Log();  // written before the clock runs
  uint64_t records = 0;
  for (auto _ : state)
    if (!Walk(state, nullptr, records)) return;
  Report(state, records);
}

void BM_ReadAndCatalog(benchmark::State& state) {
  const bool lite = state.range(0) != 0;
  uint64_t records = 0;
  size_t transactions = 0, logFiles = 0;
  for (auto _ : state) {
    MetaInformer catalog(lite);
    if (!Walk(state, &catalog, records)) return;
    state.PauseTiming();  // the counts copy the catalogs
    transactions = catalog.GetCatTranVec().size();
    logFiles = catalog.GetCatLogVec().size();
    state.ResumeTiming();
  }
  Report(state, records);
  state.counters["transactions"] = static_cast<double>(transactions);
  state.counters["log_files"] = static_cast<double>(logFiles);
}

void BM_SaveCatalog(benchmark::State& state) {
  MetaInformer catalog(false);
  uint64_t records = 0;
  if (!Walk(state, &catalog, records)) return;
  catalog.SetBasePath(Log().sys, 0);
  catalog.SetDatabase("BENCH");
  for (auto _ : state) catalog.SaveCatalog();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * catalog.GetCatTranVec().size()));
  state.counters["transactions"] = static_cast<double>(catalog.GetCatTranVec().size());
}

// Bare reading first and last, so the catalog passes are framed by reading
// of the same (hot) files.
BENCHMARK(BM_ArchiveLogRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadAndCatalog)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(0)->ArgName("lite");
BENCHMARK(BM_ReadAndCatalog)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(1)->ArgName("lite");
BENCHMARK(BM_ArchiveLogRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveCatalog)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv); }
