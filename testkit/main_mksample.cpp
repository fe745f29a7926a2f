// mksample <dir>: builds the sample instances below dir (see BuildSample).
// A directory that exists must be empty or an earlier sample, which is
// replaced; anything else is refused.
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || !*argv[1]) {
    std::fprintf(stderr, "usage: mksample <dir>\n");
    return 1;
  }
  fs::path dir = fs::absolute(argv[1]);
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
