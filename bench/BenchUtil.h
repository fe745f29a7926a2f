// What the benchmark programs share: the handling of their arguments and a
// private scratch directory for a run's files.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sql.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "foundation/FileHelpers.h"

extern char** environ;

namespace bench {

// Takes Google Benchmark's flags out of the arguments ("--help" lists them
// and ends the program). Any other argument gives the usage on standard
// error and false.
inline bool ParseArguments(int* argc, char** argv) {
  benchmark::Initialize(argc, argv);
  if (*argc <= 1) return true;
  fprintf(stderr,
          "%s: unknown argument %s\n"
          "usage: %s [--benchmark_filter=<regex>] [--benchmark_... flags; --help lists them]\n",
          argv[0], argv[1], argv[0]);
  return false;
}

// The main of a benchmark program: status 2 for arguments it does not take;
// setUp (what the benchmarks read) runs once the arguments are accepted.
inline int Main(int argc, char** argv, const std::function<void()>& setUp = {}) {
  if (!ParseArguments(&argc, argv)) return 2;
  if (setUp) setUp();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// A new private directory under TMPDIR (or /tmp). A run cannot go on
// without one: the program says why and ends with status 1.
inline std::string NewScratchPath() {
  const char* base = getenv("TMPDIR");
  std::string dir = base && *base ? base : "/tmp";
  std::string path = dir + "/qevbench.XXXXXX";
  if (!mkdtemp(path.data())) {
    int e = errno;
    fprintf(stderr, "benchmark: no scratch directory can be made in %s (TMPDIR): %s\n", dir.c_str(), strerror(e));
    exit(1);
  }
  return path;
}

// A private directory, removed with what it holds when the object ends.
class ScratchDir {
 public:
  ScratchDir() : m_path(NewScratchPath()) {}
  ~ScratchDir() { rmRF(m_path); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

// The bytes of the files together.
inline uint64_t TotalFileBytes(const std::vector<std::string>& files) {
  uint64_t total = 0;
  for (const std::string& file : files) {
    struct stat st;
    if (stat(file.c_str(), &st) == 0) total += static_cast<uint64_t>(st.st_size);
  }
  return total;
}

// The one scratch directory of a program, made on first use.
inline ScratchDir& ProgramDir() {
  static ScratchDir dir;
  return dir;
}

// Makes the stand-in instance of home the process's DB2 instance
// (DB2INSTANCE, HOME, no DB2NODE), with DB2 in manual multi-context mode as
// the front ends put it.
inline void UseInstance(const std::string& home, const char* instance = "db2inst1") {
  setenv("HOME", home.c_str(), 1);
  setenv("DB2INSTANCE", instance, 1);
  unsetenv("DB2NODE");
  sqleSetTypeCtx(SQL_CTX_MULTI_MANUAL);
}

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), -1 when missing.
inline long StatusKiB(const char* field) {
  FILE* f = fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long value = -1;
  const size_t n = strlen(field);
  while (fgets(line, sizeof line, f) != nullptr)
    if (strncmp(line, field, n) == 0) {
      value = atol(line + n);
      break;
    }
  fclose(f);
  return value;
}
inline long PeakKiB() { return StatusKiB("VmHWM:"); }
inline long CurrentKiB() { return StatusKiB("VmRSS:"); }

// Starts the peak resident memory (VmHWM) anew from the current one, where
// the kernel allows; otherwise the peak stays process-wide.
inline void ResetPeak() {
  FILE* f = fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return;
  fputs("5", f);
  fclose(f);
}

// /bin/cat of the files, its output thrown away: the yardstick of the
// benchmarks that read files. False when cat fails.
inline bool Cat(const std::vector<std::string>& files) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv = {const_cast<char*>("cat")};
  for (const std::string& f : files) argv.push_back(const_cast<char*>(f.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawn(&pid, "/bin/cat", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace bench
