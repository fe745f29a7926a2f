// mksample [--] <dir>: builds the sample instances below dir (see
// BuildSample). A directory that exists must be empty or an earlier sample,
// which is replaced; anything else is refused. Options are refused (a name
// beginning with '-' follows "--"), so no directory is made from one.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "SampleInstance.h"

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
               "usage: mksample [--] <dir>\n"
               "Builds the sample DB2 instances (system and database state, log files,\n"
               "table-space containers) below <dir> and prints the HOME and DB2INSTANCE\n"
               "to use them. An existing <dir> must be empty or hold an earlier sample,\n"
               "which is replaced.\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string target;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (options && arg == "--") {
      options = false;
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
    testkit::SampleLayout layout = testkit::BuildSample(dir.string(), BesideMe("db2set"), BesideMe("db2uext2"));
    std::printf("HOME=%s DB2INSTANCE=%s\n", layout.clientHome.c_str(), layout.clientInstance.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mksample: %s\n", e.what());
    return 1;
  }
}
