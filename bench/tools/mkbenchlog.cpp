// mkbenchlog <dir>: builds below dir the generated instance the logalyze
// benchmark analyses (a recoverable database SAMPLE whose log is about
// QEV_BENCH_LOGALYZE_MB MB, 1 GB by default, written a minute ago) and
// prints the HOME and DB2INSTANCE to use it, so that scripts can run
// programs over the same log as the benchmark.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "BenchUtil.h"
#include "GeneratedInstance.h"

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: mkbenchlog <dir>\n");
    return 2;
  }
  try {
    std::filesystem::create_directories(argv[1]);
    const testkit::GeneratedInstance instance =
        bench::BuildRecoverableInstance(std::filesystem::absolute(argv[1]).string(), "QEV_BENCH_LOGALYZE_MB");
    const std::vector<std::string> files = bench::SettledLogFiles(instance);
    std::printf("HOME=%s DB2INSTANCE=%s\n", instance.home.c_str(), instance.instance.c_str());
    std::printf("log: %llu bytes in %zu files, %llu records, %llu transactions\n",
                static_cast<unsigned long long>(bench::TotalFileBytes(files)), files.size(),
                static_cast<unsigned long long>(instance.log.records),
                static_cast<unsigned long long>(instance.log.transactions));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkbenchlog: %s\n", e.what());
    return 1;
  }
  return 0;
}
