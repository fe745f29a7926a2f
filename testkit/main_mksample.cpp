// mksample [--workload | --workload-bytes N] [--] <dir>: builds the sample
// instances below dir (see BuildSample), with --workload the sample whose
// log is the standard workload (SampleWorkload.h), with --workload-bytes an
// instance whose log is a generated workload of about N bytes (N with an
// optional K, M or G). A directory that exists must be empty or an earlier
// sample, which is replaced; anything else is refused. Other options are
// refused (a name beginning with '-' follows "--"), so no directory is made
// from one.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "SampleInstance.h"
#include "SampleWorkload.h"
#include "WorkloadGenerator.h"

namespace fs = std::filesystem;

namespace {

const char* kMarker = ".qev-sample";

// A stand-in program (db2set, db2uext2) next to this program.
std::string BesideMe(const char* program) {
  std::error_code error;
  fs::path me = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::string();
  fs::path path = me.parent_path() / program;
  return fs::exists(path, error) ? path.string() : std::string();
}

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: mksample [--workload | --workload-bytes N] [--] <dir>\n"
               "Builds the sample DB2 instances (system and database state, log files,\n"
               "table-space containers) below <dir> and prints the HOME and DB2INSTANCE\n"
               "to use them. An existing <dir> must be empty or hold an earlier sample,\n"
               "which is replaced.\n"
               "  --workload          the sample database's log is the standard workload\n"
               "  --workload-bytes N  an instance whose database SAMPLE has a generated log\n"
               "                      of about N bytes (K, M, G: KiB, MiB, GiB)\n");
}

}  // namespace

// "1500", "64K", "1G": a byte count; 0 for anything else.
uint64_t ByteCount(const std::string& text) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return 0;
  size_t end = 0;
  uint64_t n = 0;
  try {
    n = std::stoull(text, &end);
  } catch (const std::exception&) {
    return 0;
  }
  const std::string unit = text.substr(end);
  if (unit == "K" || unit == "k") return n << 10;
  if (unit == "M" || unit == "m") return n << 20;
  if (unit == "G" || unit == "g") return n << 30;
  return unit.empty() ? n : 0;
}

int main(int argc, char** argv) {
  std::string target;
  bool options = true;
  bool workload = false;
  uint64_t generated = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--workload") {
      workload = true;
    } else if (options && arg == "--workload-bytes") {
      generated = i + 1 < argc ? ByteCount(argv[++i]) : 0;
      if (generated == 0) {
        std::fprintf(stderr, "mksample: --workload-bytes needs a byte count\n");
        Usage(stderr);
        return 2;
      }
    } else if (options && (arg == "-h" || arg == "--help")) {
      Usage(stdout);
      return 0;
    } else if (options && !arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "mksample: unknown option %s\n", arg.c_str());
      Usage(stderr);
      return 2;
    } else if (!target.empty() || arg.empty()) {
      std::fprintf(stderr, "mksample: %s\n", arg.empty() ? "the directory name is empty" : "one directory only");
      Usage(stderr);
      return 2;
    } else {
      target = arg;
    }
  }
  if (target.empty()) {
    Usage(stderr);
    return 2;
  }
  fs::path dir = fs::absolute(target);
  try {
    std::error_code error;
    if (fs::exists(dir)) {
      if (!fs::is_directory(fs::symlink_status(dir))) {
        std::fprintf(stderr, "mksample: %s is not a directory\n", dir.c_str());
        return 1;
      }
      bool empty = fs::is_empty(dir);
      if (!empty && !fs::exists(dir / kMarker)) {
        std::fprintf(stderr, "mksample: %s is not empty and holds no earlier sample\n", dir.c_str());
        return 1;
      }
      // remove_all removes links themselves, never what they point to.
      for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    }
    fs::create_directories(dir);
    FILE* marker = std::fopen((dir / kMarker).c_str(), "w");
    if (marker) std::fclose(marker);
    if (generated != 0) {
      testkit::GeneratorOptions o;
      o.targetBytes = generated;
      const testkit::GeneratedInstance g = testkit::BuildGeneratedInstance(dir.string(), o, BesideMe("db2set"));
      std::printf("HOME=%s DB2INSTANCE=%s\n", g.home.c_str(), g.instance.c_str());
      std::printf("generated log: %llu bytes, %llu records, %llu transactions in %u files\n",
                  static_cast<unsigned long long>(g.log.bytes), static_cast<unsigned long long>(g.log.records),
                  static_cast<unsigned long long>(g.log.transactions), g.log.files);
      return 0;
    }
    const testkit::Workload sample = testkit::SampleWorkload();
    testkit::SampleLayout layout =
        testkit::BuildSample(dir.string(), BesideMe("db2set"), BesideMe("db2uext2"), workload ? &sample : nullptr);
    std::printf("HOME=%s DB2INSTANCE=%s\n", layout.clientHome.c_str(), layout.clientInstance.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mksample: %s\n", e.what());
    return 1;
  }
}
