#ifndef QEV_TESTS_SUPPORT_FILESIZELIMIT_H
#define QEV_TESTS_SUPPORT_FILESIZELIMIT_H

// Stands in for a full disk: while the object lives, writes that would take
// any file past `limit` bytes fail with EFBIG (the signal that would end the
// process is ignored).
#include <sys/resource.h>

#include <csignal>

namespace qevtest {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    getrlimit(RLIMIT_FSIZE, &m_old);
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit r = m_old;
    r.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &r);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit m_old;
  void (*m_oldHandler)(int);
};

}  // namespace qevtest

#endif
