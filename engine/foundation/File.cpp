/*
 * Holds a path as given and asks the file system about it anew at each call. GetCanonicalPath does
 * the main work: it starts relative paths at the working directory and replaces symbolic links by
 * their targets, and IsExecutable tests the path it returns.
 */
#include "foundation/File.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "foundation/ExceptionFileSystem.h"
#include "foundation/Revisor.h"

QEV_REVISION(File);

const std::string File::SEPARATOR = "/";
const std::string File::ALT_SEPARATOR = "/";
const std::string File::PATH_SEPARATOR = ":";

namespace {
const int kMaxLinks = 20;
}

File::File(const char* path) : m_strPath(path ? path : "") {}
File::File(const std::string& path) : m_strPath(path) {}
File::File(const std::string& directory, const std::string& name) : m_strPath(directory + SEPARATOR + name) {}
File::~File() {}

// Cuts at the last separator: "/a/b" gives "/a", and "/a" gives an empty string. Without a
// separator it returns null and leaves parent alone; otherwise the pointer belongs to the caller's
// string.
const char* File::GetParent(std::string& parent) const {
  size_t pos = m_strPath.rfind(SEPARATOR_CHAR);
  if (pos == std::string::npos) return nullptr;
  parent = m_strPath.substr(0, pos);
  return parent.c_str();
}

// Moves components from remaining to result one at a time. With "/a/l/x" and l linking to "../b",
// result goes back to "/a", remaining becomes "../b/x", and the walk ends at "/b/x".
std::string File::GetCanonicalPath() const {
  std::string result;
  if (!m_strPath.empty() && m_strPath[0] != SEPARATOR_CHAR) result = GetCurrentWorkingDirectory();
  std::string remaining = m_strPath;
  size_t pos = 0;
  int links = 0;
  for (;;) {
    while (pos < remaining.size() && remaining[pos] == SEPARATOR_CHAR) ++pos;
    if (pos >= remaining.size()) break;
    size_t end = remaining.find(SEPARATOR_CHAR, pos);
    if (end == std::string::npos) end = remaining.size();
    std::string component = remaining.substr(pos, end - pos);
    pos = end;
    if (component == ".") continue;
    if (component == "..") {
      size_t slash = result.rfind(SEPARATOR_CHAR);
      if (slash != std::string::npos) result.erase(slash);
      continue;
    }
    size_t before = result.size();
    result += SEPARATOR + component;
    struct stat st;
    if (lstat(result.c_str(), &st) != 0) {
      // A component that does not exist is kept by name, so the path of a file still to be created
      // can be resolved.
      if (errno == ENOENT) continue;
      throw ExceptionFileSystem(result.c_str(), errno);
    }
    if (!S_ISLNK(st.st_mode)) continue;
    // Links that lead back to each other would keep the loop running forever; the 21st link
    // followed ends it with ELOOP.
    if (++links > kMaxLinks) throw ExceptionFileSystem(result.c_str(), ELOOP);
    std::string target = GetSymbolicLink(result, static_cast<long>(st.st_size));
    if (target.empty() || target[0] != SEPARATOR_CHAR)
      result.erase(before);
    else
      result.clear();
    remaining = target + remaining.substr(pos);
    pos = 0;
  }
  if (result.empty()) result = SEPARATOR;
  return result;
}

bool File::IsDirectory() const {
  struct stat st;
  return stat(m_strPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool File::IsExecutable() const { return access(GetCanonicalPath().c_str(), X_OK) == 0; }

std::string File::GetCurrentWorkingDirectory() {
  std::vector<char> buf(100);
  for (;;) {
    if (getcwd(buf.data(), buf.size()) != nullptr) return std::string(buf.data());
    // ERANGE means that the buffer is too small, so it doubles from 100 to 200, 400 and so on;
    // other errors throw.
    if (errno != ERANGE) throw ExceptionFileSystem("QEV0356E", ".", errno);
    buf.resize(buf.size() * 2);
  }
}

std::string File::GetSymbolicLink(const std::string& link, long expected) {
  size_t size = expected > 0 ? static_cast<size_t>(expected) + 1 : 64;
  for (;;) {
    std::vector<char> buf(size);
    ssize_t n = readlink(link.c_str(), buf.data(), buf.size());
    if (n < 0) return std::string();
    // readlink cuts a long target silently and adds no terminator, so a completely filled buffer
    // may hold a cut target: 64 bytes read into 64 lead to another try with 128.
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    size *= 2;
  }
}
