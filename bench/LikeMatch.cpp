// LIKE matching of report filters: patterns with many '%' against texts that
// almost match. The time per match should grow with the product of the
// pattern and text lengths, never exponentially with the number of '%'.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchUtil.h"
#include "foundation/TextUtils.h"

static void BM_LikeManyPercents(benchmark::State& state) {
  icu::UnicodeString text(static_cast<int32_t>(state.range(1)), U'a', static_cast<int32_t>(state.range(1)));
  icu::UnicodeString pattern;
  for (int64_t i = 0; i < state.range(0); ++i) pattern.append(u"%a");
  pattern.append(u"%b");
  for (auto _ : state) benchmark::DoNotOptimize(like(text, pattern));
  state.SetComplexityN(state.range(0) * state.range(1));
}
BENCHMARK(BM_LikeManyPercents)->ArgsProduct({{4, 16, 64}, {64, 1024, 8192}})->Complexity(benchmark::oN);

static void BM_LikeTableName(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(like("SYSIBM.SYSCOLUMNS", "SYS%.SYS%UMNS", "UTF-8"));
}
BENCHMARK(BM_LikeTableName);

int main(int argc, char** argv) { return bench::Main(argc, argv); }
