// The logalyze program over a generated instance whose database has a log of
// about 1 GB (QEV_BENCH_LOGALYZE_MB sets another size), as a DBA runs it:
// the summary (a table per transaction, report to /dev/null), then the
// detailed report with the redo SQL written to a file (-Q -q r), beside
// `cat` of the same log files in the same run. The first summary also
// builds the system storages from the log; the runs after it reuse them.
// Goals: the summary within 8 times the time of cat, the detailed run with
// SQL within 16 times.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

namespace fs = std::filesystem;

namespace {

struct GeneratedLog {
  bench::ScratchDir dir;
  testkit::GeneratedInstance instance;
  std::vector<std::string> files;
  uint64_t bytes = 0;

  GeneratedLog() {
    instance = bench::BuildRecoverableInstance(dir.path(), "QEV_BENCH_LOGALYZE_MB");
    testkit::SampleInstance client(instance.home, instance.instance);
    for (const std::string& d : {testkit::ArchiveDirectory(client, instance.database),
                                 testkit::LogPathOf(instance.database)})
      bench::AddLogFiles(d, files);
    bytes = bench::TotalFileBytes(files);
    // The log was written a minute ago, as a DBA's log is written before it
    // is analysed: the read-log stand-in trusts its cache of files that have
    // settled, and reads files written moments before again at every call.
    for (const std::string& f : files)
      fs::last_write_time(f, fs::last_write_time(f) - std::chrono::minutes(1));
  }
};

GeneratedLog& Log() {
  static GeneratedLog log;
  return log;
}

// logalyze of this build (beside the benchmark) with the arguments, its
// report to /dev/null; its exit code.
int RunLogalyze(const std::vector<std::string>& args) {
  static const std::string program = fs::read_symlink("/proc/self/exe").parent_path() / "logalyze";
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The fastest cat of the log in this run, in seconds: the yardstick.
double g_catSeconds = 0;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs logalyze once per iteration; its time as a multiple of cat's.
void TimeLogalyze(benchmark::State& state, const std::vector<std::string>& args) {
  GeneratedLog& log = Log();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (RunLogalyze(args) != 0) {
      state.SkipWithError("logalyze failed");
      return;
    }
    seconds += Seconds(start);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log.bytes));
  if (g_catSeconds > 0) state.counters["x_cat"] = seconds / static_cast<double>(state.iterations()) / g_catSeconds;
}

std::vector<std::string> Paths() {
  const std::string base = bench::ProgramDir().path();
  return {"-s", base + "/sysstorage", "-w", base + "/work"};
}

void BM_CatLog(benchmark::State& state) {
  GeneratedLog& log = Log();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!bench::Cat(log.files)) {
      state.SkipWithError("cat failed");
      return;
    }
    const double seconds = Seconds(start);
    if (g_catSeconds == 0 || seconds < g_catSeconds) g_catSeconds = seconds;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log.bytes));
}
BENCHMARK(BM_CatLog)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Arg 1: the first run, which builds the system storages (-Z).
void BM_LogalyzeSummary(benchmark::State& state) {
  GeneratedLog& log = Log();
  std::vector<std::string> args = {"-d", log.instance.database.alias, "-V", "2"};
  for (const auto& a : Paths()) args.push_back(a);
  if (state.range(0) == 1) args.push_back("-Z");
  TimeLogalyze(state, args);
}
BENCHMARK(BM_LogalyzeSummary)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_LogalyzeDetailedRedoSQL(benchmark::State& state) {
  GeneratedLog& log = Log();
  std::vector<std::string> args = {"-d", log.instance.database.alias, "-Q", "-V", "2", "-q", "r", "-f",
                                   bench::ProgramDir().path() + "/redo.sql"};
  for (const auto& a : Paths()) args.push_back(a);
  TimeLogalyze(state, args);
  std::error_code error;
  state.counters["sql_bytes"] = static_cast<double>(fs::file_size(bench::ProgramDir().path() + "/redo.sql", error));
}
BENCHMARK(BM_LogalyzeDetailedRedoSQL)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return bench::Main(argc, argv, [] {
    GeneratedLog& log = Log();
    bench::UseInstance(log.instance.home, log.instance.instance.c_str());
    std::printf("log: %llu bytes in %zu files, %llu records, %llu transactions\n",
                static_cast<unsigned long long>(log.bytes), log.files.size(),
                static_cast<unsigned long long>(log.instance.log.records),
                static_cast<unsigned long long>(log.instance.log.transactions));
  });
}
