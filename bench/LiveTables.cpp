// Rows per second read from a generated 100,000-row DMS table through the
// table facade (object pages through the extent maps and the range map,
// every row copied out), beside the raw read throughput of the same
// container files in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchDmsTable.h"
#include "BenchUtil.h"
#include "db2access/DB2Tables.h"
#include "foundation/QEVApplication.h"

namespace {

bench::DmsTableFixture& Bench() {
  static bench::DmsTableFixture fixture;
  return fixture;
}

void BM_FacadeRowsOfDmsTable(benchmark::State& state) {
  DB2Tables table;
  if (!table.Open(Bench().Connection(), icu::UnicodeString("BENCH"), icu::UnicodeString("ROWS"))) {
    state.SkipWithError("the table does not open");
    return;
  }
  bench::ReadEveryRow(state, table);
}
BENCHMARK(BM_FacadeRowsOfDmsTable)->Unit(benchmark::kMillisecond);

void BM_RawContainerFiles(benchmark::State& state) {
  bench::DmsTableFixture& f = Bench();
  std::vector<char> buffer(4096);
  uint64_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& path : f.Containers()) {
      FILE* file = std::fopen(path.c_str(), "rb");
      if (file == nullptr) {
        state.SkipWithError("a container does not open");
        return;
      }
      size_t n;
      while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) bytes += n;
      std::fclose(file);
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(bytes) / 4096.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawContainerFiles)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QEVApplication::getInstance(argv[0]);
  return bench::Main(argc, argv, Bench);
}
