// The logalyze program over a generated instance whose database has a log of
// about 1 GB (QEV_BENCH_LOGALYZE_MB sets another size), as a DBA runs it:
// the summary (a table per transaction, report to /dev/null), then the
// detailed report with the redo SQL written to a file (-Q -q r), beside
// `cat` of the same log files in the same run. The first summary also
// builds the system storages from the log; the runs after it reuse them.
// Each run gives its time as a multiple of cat's (x_cat) and the peak
// resident memory of the logalyze process (peak_MiB).
//
// QEV_BENCH_LOGALYZE names the programs to run, separated by ':' (installed
// ones, e.g. main's and a branch's, to compare them in the same run); each
// keeps its own system storages and work files. By default the logalyze
// beside the benchmark runs.
// Goals: the summary within 8 times the time of cat, the detailed run with
// SQL within 16 times, memory flat from 256 MB of log to 1 GB.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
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
    files = bench::SettledLogFiles(instance);
    bytes = bench::TotalFileBytes(files);
  }
};

GeneratedLog& Log() {
  static GeneratedLog log;
  return log;
}

// A logalyze program to run: its path and the name its benchmarks carry.
struct Program {
  std::string path;
  std::string label;
};

std::vector<Program> Programs() {
  std::vector<Program> programs;
  const char* list = std::getenv("QEV_BENCH_LOGALYZE");
  if (list != nullptr && *list != '\0') {
    std::stringstream paths(list);
    for (std::string path; std::getline(paths, path, ':');)
      if (!path.empty()) programs.push_back({path, std::to_string(programs.size() + 1)});
  }
  if (programs.empty())
    programs.push_back({(fs::read_symlink("/proc/self/exe").parent_path() / "logalyze").string(), "build"});
  return programs;
}

// The program with the arguments, its report to /dev/null: its exit code
// (-1 when it did not end normally) and its peak resident memory in KiB.
int RunLogalyze(const Program& program, const std::vector<std::string>& args, long& peakKiB) {
  std::vector<char*> argv = {const_cast<char*>(program.path.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return -1;
  peakKiB = usage.ru_maxrss;
  return WEXITSTATUS(status);
}

// The fastest cat of the log in this run, in seconds: the yardstick.
double g_catSeconds = 0;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs the program once per iteration; its time as a multiple of cat's and
// its peak memory.
void TimeLogalyze(benchmark::State& state, const Program& program, const std::vector<std::string>& args) {
  GeneratedLog& log = Log();
  double seconds = 0;
  long peakKiB = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    long peak = 0;
    if (RunLogalyze(program, args, peak) != 0) {
      state.SkipWithError("logalyze failed");
      return;
    }
    seconds += Seconds(start);
    peakKiB = std::max(peakKiB, peak);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log.bytes));
  if (g_catSeconds > 0) state.counters["x_cat"] = seconds / static_cast<double>(state.iterations()) / g_catSeconds;
  state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024.0;
}

// The system-storage and work paths of one program.
std::vector<std::string> Paths(const Program& program) {
  const std::string base = bench::ProgramDir().path() + "/" + program.label;
  std::error_code error;
  fs::create_directories(base, error);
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

// The first summary builds the system storages (-Z).
void LogalyzeSummary(benchmark::State& state, const Program& program, bool first) {
  GeneratedLog& log = Log();
  std::vector<std::string> args = {"-d", log.instance.database.alias, "-V", "2"};
  for (const auto& a : Paths(program)) args.push_back(a);
  if (first) args.push_back("-Z");
  TimeLogalyze(state, program, args);
}

void LogalyzeDetailedRedoSQL(benchmark::State& state, const Program& program) {
  GeneratedLog& log = Log();
  const std::string script = bench::ProgramDir().path() + "/" + program.label + "/redo.sql";
  std::vector<std::string> args = {"-d", log.instance.database.alias, "-Q", "-V", "2", "-q", "r", "-f", script};
  for (const auto& a : Paths(program)) args.push_back(a);
  TimeLogalyze(state, program, args);
  std::error_code error;
  state.counters["sql_bytes"] = static_cast<double>(fs::file_size(script, error));
}

void RegisterPrograms() {
  for (const Program& p : Programs()) {
    std::printf("logalyze %s: %s\n", p.label.c_str(), p.path.c_str());
    auto summary = [p](benchmark::State& state) { LogalyzeSummary(state, p, state.range(0) == 1); };
    benchmark::RegisterBenchmark(("BM_LogalyzeSummary/" + p.label).c_str(), summary)
        ->Arg(1)
        ->Arg(0)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    auto detailed = [p](benchmark::State& state) { LogalyzeDetailedRedoSQL(state, p); };
    benchmark::RegisterBenchmark(("BM_LogalyzeDetailedRedoSQL/" + p.label).c_str(), detailed)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  return bench::Main(argc, argv, [] {
    RegisterPrograms();
    GeneratedLog& log = Log();
    bench::UseInstance(log.instance.home, log.instance.instance.c_str());
    std::printf("log: %llu bytes in %zu files, %llu records, %llu transactions\n",
                static_cast<unsigned long long>(log.bytes), log.files.size(),
                static_cast<unsigned long long>(log.instance.log.records),
                static_cast<unsigned long long>(log.instance.log.transactions));
  });
}
