// What the benchmark programs share: a private scratch directory for a run's
// files.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/FileHelpers.h"

namespace bench {

// A new private directory under TMPDIR (or /tmp); a run cannot go on without
// one.
inline std::string NewScratchPath() {
  const char* base = getenv("TMPDIR");
  std::string path = std::string(base && *base ? base : "/tmp") + "/qevbench.XXXXXX";
  if (!mkdtemp(path.data())) abort();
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

}  // namespace bench
