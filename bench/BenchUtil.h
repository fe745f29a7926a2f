// What the benchmark programs share: a private scratch directory for a run's
// files.
#pragma once

#include <sql.h>
#include <stdlib.h>

#include <string>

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

}  // namespace bench
