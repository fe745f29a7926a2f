#ifndef QEV_TESTS_TRACEFILE_H
#define QEV_TESTS_TRACEFILE_H

// A trace registry writing into a private file, for tests that compare the
// trace dumps of engine objects with golden texts; and the global trace
// sent to a private file for one scope.
#include <string>

#include "TestUtil.h"
#include "foundation/BLConfig.h"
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

// Every method's trace (or, with false, only what is written outside the
// methods' scopes) into the global registry's private file while it lives.
class ScopedTrace {
 public:
  explicit ScopedTrace(bool scopes = true) : m_path(m_dir / "trace.txt") {
    Reg.WriteTo(m_path.c_str(), nullptr);
    BLConf.SetAll(scopes);
  }
  ~ScopedTrace() {
    BLConf.reset();
    Reg.Clear(false);
    Reg.WriteTo(nullptr, nullptr);
  }
  ScopedTrace(const ScopedTrace&) = delete;
  ScopedTrace& operator=(const ScopedTrace&) = delete;
  std::string Text() const { return ReadFile(m_path); }

 private:
  TempDir m_dir;
  std::string m_path;
};

}  // namespace qevtest

#endif
