// Message lookups per second through the registered message data.
#include <benchmark/benchmark.h>
#include <unicode/udata.h>
#include <unicode/ures.h>

#include "BenchUtil.h"
#include "qevi18n.h"

// Registers the message data with ICU under the name its bundle is then opened by, so that order
// matters; both happen once before the loop, which times only the fetch of one key.
static void BM_BundleLookup(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  udata_setAppData("qevi18n", qevi18n_dat, &status);
  UResourceBundle* bundle = ures_open("qevi18n", "", &status);
  for (auto _ : state) {
    UErrorCode st = U_ZERO_ERROR;
    int32_t len = 0;
    benchmark::DoNotOptimize(ures_getStringByKey(bundle, "QEV0004E", &len, &st));
  }
  ures_close(bundle);
}
BENCHMARK(BM_BundleLookup);

int main(int argc, char** argv) { return bench::Main(argc, argv); }
