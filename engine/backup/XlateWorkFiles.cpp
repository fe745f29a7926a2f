/*
 * Creates, fills and removes the temporary files of one run. The constructor settles an absolute
 * directory, makes the option file there and cuts the tag out of the name it got; WriteOption
 * later replaces that file's contents. Names and exit slots sit in two parallel vectors, which Add
 * extends together and RemoveAll empties, at the latest on destruction.
 */
#include "backup/XlateWorkFiles.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "backup/XlateLibOption.h"
#include "foundation/Exception.h"
#include "foundation/ExceptionFileSystem.h"
#include "foundation/File.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/SigHandler.h"

QEV_REVISION(XlateWorkFiles);

namespace {
constexpr const char* kSuffix = ".TMP";
}

XlateWorkFiles::XlateWorkFiles(const std::string& workDir) : m_strDir(workDir) {
  if (m_strDir.empty() || m_strDir[0] != '/') {
    const std::string current = File::GetCurrentWorkingDirectory();
    // With the current directory "/home/u", "tmp" becomes "/home/u/tmp"; with "/" it becomes
    // "/tmp", not "//tmp".
    m_strDir = m_strDir.empty() || m_strDir == "." ? current : (current == "/" ? "" : current) + "/" + m_strDir;
  }
  const std::string prefix = m_strDir + "/SH_OP_" + std::to_string(::getpid()) + "_";
  std::string name = prefix + "XXXXXX" + kSuffix;
  // The 4 is the length of kSuffix and must change with it. The X's are replaced in place, so name
  // then holds the real file name.
  const int fd = ::mkstemps(name.data(), 4);
  if (fd < 0) throw Exception("QEV0264E", name.c_str());
  ::close(fd);
  m_strOptionFile = name;
  // For "/w/SH_OP_123_abcdef.TMP" from is 2 + 7 = 9, and 23 - 9 - 4 = 10 characters give
  // "123_abcdef".
  const size_t from = m_strDir.size() + std::string("/SH_OP_").size();
  m_strTag = name.substr(from, name.size() - from - std::string(kSuffix).size());
  Add(name);
  Reg.Write("Option file inited: %s\n", name.c_str());
}

XlateWorkFiles::~XlateWorkFiles() { RemoveAll(); }

void XlateWorkFiles::WriteOption(const XlateLibOption& option) {
  std::ostringstream bytes;
  bytes << option;
  const std::string data = bytes.str();
  // Without O_CREAT a file that has vanished is an error rather than made anew; O_TRUNC drops a
  // block written earlier.
  const int fd = ::open(m_strOptionFile.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw ExceptionFileSystem(m_strOptionFile.c_str(), errno);
  size_t done = 0;
  int error = 0;
  while (done < data.size()) {
    // A write may take only part of the data, so done advances by what was accepted.
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // The descriptor is closed on the error path too, and the first error is the one reported.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) throw ExceptionFileSystem(m_strOptionFile.c_str(), error);
}

std::string XlateWorkFiles::ObjectTableFileName(const std::string& dir, uint32_t tid, const std::string& tag) {
  return (dir.empty() ? std::string(".") : dir) + "/OT_" + std::to_string(tid) + "_" + tag + kSuffix;
}

void XlateWorkFiles::Add(const std::string& name) {
  m_vFiles.push_back(name);
  m_vExitSlots.push_back(SigHandler::AddExitFile(name.c_str()));
}

void XlateWorkFiles::RemoveAll() {
  for (size_t i = 0; i < m_vFiles.size(); ++i) {
    if (::unlink(m_vFiles[i].c_str()) == 0) Reg.Write("removed %s\n", m_vFiles[i].c_str());
    // The slot is given up only after the unlink, so a signal in between still finds the file
    // listed.
    SigHandler::RemoveExitFile(m_vExitSlots[i]);
  }
  m_vFiles.clear();
  m_vExitSlots.clear();
}
