#ifndef QEV_TESTS_SAMPLEENV_H
#define QEV_TESTS_SAMPLEENV_H

// The sample instances in a private directory (with the db2set and
// db2uext2 stand-ins), made the process's DB2
// instance (HOME, DB2INSTANCE) for the life of the object, with DB2 in
// manual multi-context mode as the front ends put it.
#include <sql.h>

#include <memory>
#include <string>

#include "SampleInstance.h"
#include "TestUtil.h"

namespace qevtest {

class SampleEnv {
 public:
  // With a workload, SAMPLE's log is the workload's (BuildSample).
  explicit SampleEnv(const testkit::Workload* workload = nullptr)
      : m_layout(testkit::BuildSample(m_dir.path(), QEV_BINARY_DIR "/bin/db2set", QEV_BINARY_DIR "/bin/db2uext2",
                                      workload)),
        m_home("HOME", m_layout.clientHome.c_str()),
        m_instance("DB2INSTANCE", m_layout.clientInstance.c_str()),
        m_node("DB2NODE", nullptr) {
    sqleSetTypeCtx(SQL_CTX_MULTI_MANUAL);
  }

  const std::string& Dir() const { return m_dir.path(); }
  const testkit::SampleLayout& Layout() const { return m_layout; }
  // Opens the client (or server) instance to change it.
  std::unique_ptr<testkit::SampleInstance> Client() const {
    return std::make_unique<testkit::SampleInstance>(m_layout.clientHome, m_layout.clientInstance);
  }
  std::unique_ptr<testkit::SampleInstance> Server() const {
    return std::make_unique<testkit::SampleInstance>(m_layout.serverHome, m_layout.serverInstance);
  }

 private:
  TempDir m_dir;
  testkit::SampleLayout m_layout;
  ScopedEnv m_home;
  ScopedEnv m_instance;
  ScopedEnv m_node;
};

}  // namespace qevtest

#endif
