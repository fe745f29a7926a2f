// File storage against the raw system calls on the same bytes: appends and
// random reads per second on a store of 1,000,000 records of 200 bytes,
// beside write() of each record's bytes and pread() of a random record from
// a plain file. Also: interleaved push and shift on blocks of growing size,
// whose cost per operation must stay flat.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "foundation/Block.h"
#include "foundation/FileHelpers.h"
#include "foundation/FileStorage.h"

namespace {

constexpr int kRecords = 1000000;
constexpr unsigned int kRecordBytes = 200;
constexpr size_t kOnDisk = kRecordBytes + 8;  // time, length, bytes

std::string StoreName() { return bench::ProgramDir().path() + "/store"; }
std::string RawName() { return bench::ProgramDir().path() + "/raw"; }

Block Record() {
  std::string bytes(kRecordBytes, 'r');
  return Block(kRecordBytes, bytes.data());
}

const std::vector<int>& RandomIndexes() {
  static std::vector<int> v = [] {
    std::mt19937 gen(42);
    std::uniform_int_distribution<int> pick(0, kRecords - 1);
    std::vector<int> out(kRecords);
    for (int& i : out) i = pick(gen);
    return out;
  }();
  return v;
}

void BM_StoreAppend(benchmark::State& state) {
  FileStorage s;
  s.Open(StoreName().c_str(), somCreate);
  Block rec = Record();
  long t = 0;
  for (auto _ : state) s.AddBlock(rec, t++);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kOnDisk));
}

void BM_RawWrite(benchmark::State& state) {
  int fd = open(RawName().c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  char buf[kOnDisk];
  memset(buf, 'r', sizeof buf);
  for (auto _ : state) {
    if (write(fd, buf, sizeof buf) != static_cast<ssize_t>(sizeof buf)) state.SkipWithError("write failed");
  }
  close(fd);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kOnDisk));
}

void BM_StoreRandomRead(benchmark::State& state) {
  FileStorage s;
  s.Open(StoreName().c_str(), somReadOnly);
  if (s.GetNumRecords() != kRecords) {
    state.SkipWithError("run BM_StoreAppend first");
    return;
  }
  const std::vector<int>& idx = RandomIndexes();
  Block b;
  long t;
  size_t i = 0;
  for (auto _ : state) {
    s.ReadBlock(idx[i++ % idx.size()], &b, &t);
    benchmark::DoNotOptimize(b.GetPtr());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RawPread(benchmark::State& state) {
  int fd = open(RawName().c_str(), O_RDONLY);
  const std::vector<int>& idx = RandomIndexes();
  char buf[kOnDisk];
  size_t i = 0;
  for (auto _ : state) {
    off_t at = static_cast<off_t>(idx[i++ % idx.size()]) * static_cast<off_t>(kOnDisk);
    if (pread(fd, buf, sizeof buf, at) != static_cast<ssize_t>(sizeof buf)) state.SkipWithError("pread failed");
    benchmark::DoNotOptimize(buf);
  }
  close(fd);
  state.SetItemsProcessed(state.iterations());
}

// A queue holding range(0) bytes in 64-byte items: one push and one shift per
// iteration.
void BM_BlockQueue(benchmark::State& state) {
  std::string item(60, 'q');
  Block b;
  for (int64_t held = 0; held < state.range(0); held += 64) b.Push(item);
  for (auto _ : state) {
    b.Push(item);
    benchmark::DoNotOptimize(b.ShiftString());
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_StoreAppend)->Iterations(kRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawWrite)->Iterations(kRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreRandomRead)->Iterations(kRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPread)->Iterations(kRecords)->Unit(benchmark::kMillisecond);
// Long enough that first touches of fresh buffer pages do not dominate.
BENCHMARK(BM_BlockQueue)->RangeMultiplier(16)->Range(1 << 10, 1 << 26)->MinTime(2);

int main(int argc, char** argv) { return bench::Main(argc, argv); }
