// The long-data store on disk: a million new keys of 100 bytes each, random
// lookups among them, and copies of values built from 1 KiB appends, whose
// time must grow in proportion to the value's size.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <random>
#include <string>

#include "BenchUtil.h"
#include "foundation/SQLU_LSN.h"
#include "reconstruct/DataManager.h"
#include "reconstruct/LongDataKey.h"

namespace {

using bench::ScratchDir;

LongDataKey KeyOf(uint64_t i) { return LongDataKey(ToLSN(i / 4 + 1), ToLSN(i + 1), true, static_cast<unsigned short>(i % 4)); }

constexpr uint64_t kMillion = 1000000;

// The store of a million keys, built by the first benchmark and read by the
// lookup benchmark.
struct MillionStore {
  ScratchDir dir;
  DataManager<LongDataKey> dm;
  bool built = false;
};
MillionStore& Million() {
  static MillionStore store;
  return store;
}

void BuildMillion(MillionStore& s) {
  s.dm.SetLocation(s.dir.path() + "/lfdm");
  s.dm.Create();
  s.dm.Open();
  const std::string value(100, 'v');
  for (uint64_t i = 0; i < kMillion; ++i) {
    s.dm.SetCurrentKey(KeyOf(i));
    s.dm.AppendData(value.data(), static_cast<uint32_t>(value.size()));
  }
  s.built = true;
}

void BM_MillionNewKeysOf100Bytes(benchmark::State& state) {
  for (auto _ : state) BuildMillion(Million());
  state.SetItemsProcessed(static_cast<int64_t>(kMillion));
}
BENCHMARK(BM_MillionNewKeysOf100Bytes)->Iterations(1)->Unit(benchmark::kSecond);

void BM_RandomLookupAmongMillion(benchmark::State& state) {
  MillionStore& s = Million();
  if (!s.built) BuildMillion(s);
  std::mt19937_64 rng(5);
  char buffer[100];
  for (auto _ : state) {
    s.dm.SetCurrentKey(KeyOf(rng() % kMillion));
    uint32_t count = 0;
    s.dm.GetData(buffer, 0, sizeof buffer, count);
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomLookupAmongMillion)->Unit(benchmark::kMicrosecond);

void BM_CopyValueBuiltFrom1KiBAppends(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  ScratchDir dir;
  DataManager<LongDataKey> dm;
  dm.SetLocation(dir.path() + "/lfdm");
  dm.Create();
  dm.Open();
  const std::string piece(1024, 'c');
  dm.SetCurrentKey(KeyOf(0));
  for (uint32_t done = 0; done < size; done += 1024) dm.AppendData(piece.data(), 1024);
  uint64_t next = 1;
  for (auto _ : state) {
    dm.SetCurrentKey(KeyOf(next++));
    dm.CopyData(KeyOf(0));
    benchmark::DoNotOptimize(dm.GetDataSize());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
  state.SetComplexityN(size);
}
BENCHMARK(BM_CopyValueBuiltFrom1KiBAppends)
    ->Arg(1 << 20)
    ->Arg(2 << 20)
    ->Arg(5 << 20)
    ->Arg(10 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv); }
