#ifndef QEV_TESTS_FOUNDATION_MESSAGETESTSUPPORT_H
#define QEV_TESTS_FOUNDATION_MESSAGETESTSUPPORT_H

// Fixtures for the tests of message texts: the application's bundle replaced
// for one scope by one of the small test tables of the bundle (which lack some
// fallback messages), and standard error captured for one scope.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

#include <unicode/resbund.h>
#include <unicode/unistr.h>

#include "TestUtil.h"
#include "foundation/QEVApplication.h"

namespace qevtest {

class ScopedBundleTable {
 public:
  // table: a table of "QevTestTables", or null to keep the real bundle.
  explicit ScopedBundleTable(const char* table)
      : m_bundle(QEVApplication::GetInstance()->GetResourceBundle()), m_saved(*m_bundle) {
    if (table == nullptr) return;
    UErrorCode status = U_ZERO_ERROR;
    icu::ResourceBundle tables = m_saved.get("QevTestTables", status);
    icu::ResourceBundle chosen = tables.get(table, status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("no test table ") + table);
    *m_bundle = chosen;
  }
  ~ScopedBundleTable() { *m_bundle = m_saved; }
  ScopedBundleTable(const ScopedBundleTable&) = delete;
  ScopedBundleTable& operator=(const ScopedBundleTable&) = delete;

 private:
  icu::ResourceBundle* m_bundle;
  icu::ResourceBundle m_saved;
};

class StderrCapture {
 public:
  StderrCapture() : m_path(m_dir / "stderr") {
    std::cerr.flush();
    fflush(stderr);
    m_saved = dup(STDERR_FILENO);
    int fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~StderrCapture() { Restore(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // What was written to standard error so far.
  std::string Text() {
    std::cerr.flush();
    fflush(stderr);
    return ReadFile(m_path);
  }

 private:
  void Restore() {
    if (m_saved < 0) return;
    std::cerr.flush();
    fflush(stderr);
    dup2(m_saved, STDERR_FILENO);
    close(m_saved);
    m_saved = -1;
  }

  TempDir m_dir;
  std::string m_path;
  int m_saved = -1;
};

inline std::string Utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace qevtest

#endif
