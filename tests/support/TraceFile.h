#ifndef QEV_TESTS_TRACEFILE_H
#define QEV_TESTS_TRACEFILE_H

// A trace registry writing into a private file, for tests that compare the
// trace dumps of engine objects with golden texts.
#include <string>

#include "TestUtil.h"
#include "foundation/Registrator.h"

namespace qevtest {

class TraceFile {
 public:
  TraceFile() : m_path(m_dir / "trace"), m_reg(m_path.c_str(), nullptr) {}
  Registrator& reg() { return m_reg; }
  std::string Text() const { return ReadFile(m_path); }

 private:
  TempDir m_dir;
  std::string m_path;
  Registrator m_reg;
};

}  // namespace qevtest

#endif
