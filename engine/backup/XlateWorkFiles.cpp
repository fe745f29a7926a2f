#include "backup/XlateWorkFiles.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "backup/XlateLibOption.h"
#include "foundation/Exception.h"
#include "foundation/ExceptionFileSystem.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"

QEV_REVISION(XlateWorkFiles);

namespace {
constexpr const char* kSuffix = ".TMP";
}

XlateWorkFiles::XlateWorkFiles(const std::string& workDir) : m_strDir(workDir.empty() ? "." : workDir) {
  const std::string prefix = m_strDir + "/SH_OP_" + std::to_string(::getpid()) + "_";
  std::string name = prefix + "XXXXXX" + kSuffix;
  const int fd = ::mkstemps(name.data(), 4);
  if (fd < 0) throw Exception("QEV0264E", name.c_str());
  ::close(fd);
  m_strOptionFile = name;
  const size_t from = m_strDir.size() + std::string("/SH_OP_").size();
  m_strTag = name.substr(from, name.size() - from - std::string(kSuffix).size());
  m_vFiles.push_back(name);
  Reg.Write("Option file inited: %s\n", name.c_str());
}

XlateWorkFiles::~XlateWorkFiles() { RemoveAll(); }

void XlateWorkFiles::WriteOption(const XlateLibOption& option) {
  std::ostringstream bytes;
  bytes << option;
  const std::string data = bytes.str();
  const int fd = ::open(m_strOptionFile.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw ExceptionFileSystem(m_strOptionFile.c_str(), errno);
  size_t done = 0;
  int error = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) throw ExceptionFileSystem(m_strOptionFile.c_str(), error);
}

std::string XlateWorkFiles::ObjectTableFileName(const std::string& dir, uint32_t tid, const std::string& tag) {
  return (dir.empty() ? std::string(".") : dir) + "/OT_" + std::to_string(tid) + "_" + tag + kSuffix;
}

void XlateWorkFiles::Add(const std::string& name) { m_vFiles.push_back(name); }

void XlateWorkFiles::RemoveAll() {
  for (const std::string& name : m_vFiles) {
    if (::unlink(name.c_str()) == 0) Reg.Write("removed %s\n", name.c_str());
  }
  m_vFiles.clear();
}
