#include "reports/ScriptFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/ExceptionFileSystem.h"
#include "foundation/Revisor.h"

QEV_REVISION(ScriptFile);

ScriptFile::~ScriptFile() { Discard(); }

bool ScriptFile::Open(const std::string& path) {
  Discard();
  m_strPath = path;
  struct stat st;
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    m_pFile = std::fopen(path.c_str(), "w");
    return m_pFile != nullptr;
  }
  m_strTemp = path + ".XXXXXX";
  const int fd = mkstemp(m_strTemp.data());
  if (fd < 0) {
    m_strTemp.clear();
    return false;
  }
  // The file gets the mode the target has, or that a new file would get.
  mode_t mode = 0;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  m_pFile = fchmod(fd, mode) == 0 ? fdopen(fd, "w") : nullptr;
  if (m_pFile == nullptr) {
    const int err = errno;
    close(fd);
    Discard();
    errno = err;
    return false;
  }
  return true;
}

void ScriptFile::Write(const std::string& bytes) {
  if (m_pFile == nullptr) Fail(EBADF);
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), m_pFile) != bytes.size()) Fail(errno);
}

void ScriptFile::Commit() {
  if (m_pFile == nullptr) Fail(EBADF);
  if (std::fflush(m_pFile) != 0) Fail(errno);
  if (!m_strTemp.empty() && fsync(fileno(m_pFile)) != 0) Fail(errno);
  std::FILE* file = m_pFile;
  m_pFile = nullptr;
  if (std::fclose(file) != 0) Fail(errno);
  if (!m_strTemp.empty()) {
    if (std::rename(m_strTemp.c_str(), m_strPath.c_str()) != 0) Fail(errno);
    m_strTemp.clear();
  }
}

void ScriptFile::Fail(int err) {
  Discard();
  throw ExceptionFileSystem(m_strPath.c_str(), err ? err : EIO);
}

void ScriptFile::Discard() {
  if (m_pFile != nullptr) {
    std::fclose(m_pFile);
    m_pFile = nullptr;
  }
  if (!m_strTemp.empty()) {
    unlink(m_strTemp.c_str());
    m_strTemp.clear();
  }
}
