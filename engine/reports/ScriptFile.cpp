#include "reports/ScriptFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <utility>

#include "foundation/ExceptionFileSystem.h"
#include "foundation/FileHelpers.h"
#include "foundation/Revisor.h"

QEV_REVISION(ScriptFile);

namespace {

// Bytes gathered before a block goes to the writer thread, and blocks the
// thread may hold at once.
constexpr size_t c_nScriptBlock = 1 << 20;
constexpr size_t c_nScriptBlocksInFlight = 3;
// Bytes written between two requests to start writing the file back.
constexpr uint64_t c_nScriptWritebackStep = 8 << 20;

}  // namespace

ScriptFile::ScriptFile() : m_writer(c_nScriptBlocksInFlight) {}

ScriptFile::~ScriptFile() { Discard(); }

bool ScriptFile::Open(const std::string& path) {
  Discard();
  m_strPath = path;
  struct stat st;
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    m_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return m_fd >= 0;
  }
  // The file is made without a name where the file system allows it, and
  // named only on Commit: a run killed outright leaves nothing beside the
  // target. Elsewhere it has a temporary name from the start.
  int fd = OpenUnnamedBeside(path, O_WRONLY, 0600);
  m_bReplace = true;
  if (fd < 0) {
    m_strTemp = path + ".XXXXXX";
    fd = mkstemp(m_strTemp.data());
    if (fd < 0) {
      const int err = errno;
      m_strTemp.clear();
      Discard();
      errno = err;
      return false;
    }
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
  if (fchmod(fd, mode) != 0) {
    const int err = errno;
    close(fd);
    Discard();
    errno = err;
    return false;
  }
  m_fd = fd;
  return true;
}

// Gives the unnamed file a free name beside the target, from which Commit
// renames it over the target.
int ScriptFile::NameFile() {
  static const char c_letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<size_t> pick(0, sizeof c_letters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = m_strPath + '.';
    for (int i = 0; i < 6; ++i) name += c_letters[pick(random)];
    if (LinkUnnamedFile(m_fd, name)) {
      m_strTemp = std::move(name);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

void ScriptFile::Write(const char* bytes, size_t n) {
  if (m_fd < 0) Fail(EBADF);
  if (const int err = m_writer.GetError()) Fail(err);
  while (n > 0) {
    if (m_block.capacity() < c_nScriptBlock) m_block.reserve(c_nScriptBlock);
    const size_t room = c_nScriptBlock - std::min(m_block.size(), c_nScriptBlock);
    const size_t take = n < room ? n : room;
    m_block.append(bytes, take);
    bytes += take;
    n -= take;
    if (m_block.size() >= c_nScriptBlock) HandOff();
  }
}

void ScriptFile::WriteTaking(std::string& bytes) {
  if (!m_block.empty() || bytes.size() < c_nScriptBlock) {
    Write(bytes.data(), bytes.size());
    bytes.clear();
    return;
  }
  if (m_fd < 0) Fail(EBADF);
  if (const int err = m_writer.GetError()) Fail(err);
  m_block.swap(bytes);
  HandOff();
  // The spare block HandOff left in m_block goes back to the caller.
  bytes.swap(m_block);
}

void ScriptFile::HandOff() {
  std::string next;
  if (m_inFlight.size() >= c_nScriptBlocksInFlight) {
    m_writer.WaitFor(m_inFlight.front().second);
    next.swap(m_inFlight.front().first);
    m_inFlight.pop_front();
  }
  next.clear();
  m_inFlight.emplace_back(std::move(m_block), 0);
  m_block.swap(next);
  const std::string* block = &m_inFlight.back().first;
  m_inFlight.back().second = m_writer.Submit([this, block] { return WriteBlock(*block); });
}

int ScriptFile::WriteBlock(const std::string& block) {
  const char* at = block.data();
  size_t left = block.size();
  while (left > 0) {
    const ssize_t n = ::write(m_fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    at += n;
    left -= static_cast<size_t>(n);
    m_nWritten += static_cast<uint64_t>(n);
  }
  // The temporary file is flushed before it is renamed: its pages start
  // for the disk now. A failure here is only advice lost; fsync reports.
  if (m_bReplace && m_nWritten - m_nWriteback >= c_nScriptWritebackStep) {
    sync_file_range(m_fd, static_cast<off64_t>(m_nWriteback), static_cast<off64_t>(m_nWritten - m_nWriteback),
                    SYNC_FILE_RANGE_WRITE);
    m_nWriteback = m_nWritten;
  }
  return 0;
}

void ScriptFile::Commit() {
  if (m_fd < 0) Fail(EBADF);
  if (!m_block.empty()) HandOff();
  m_writer.Wait();
  if (const int err = m_writer.GetError()) Fail(err);
  if (m_bReplace && fsync(m_fd) != 0) Fail(errno);
  if (m_bReplace && m_strTemp.empty())
    if (const int err = NameFile()) Fail(err);
  const int fd = m_fd;
  m_fd = -1;
  m_writer.Stop();
  if (close(fd) != 0) Fail(errno);
  if (m_bReplace) {
    if (std::rename(m_strTemp.c_str(), m_strPath.c_str()) != 0) Fail(errno);
    m_strTemp.clear();
  }
  Discard();
}

void ScriptFile::Fail(int err) {
  Discard();
  throw ExceptionFileSystem(m_strPath.c_str(), err ? err : EIO);
}

void ScriptFile::Discard() {
  // The writer is done with the file before it closes.
  m_writer.Cancel();
  m_writer.Stop();
  m_writer.ClearError();
  m_inFlight.clear();
  std::string().swap(m_block);
  m_nWritten = m_nWriteback = 0;
  if (m_fd >= 0) {
    close(m_fd);
    m_fd = -1;
  }
  if (!m_strTemp.empty()) {
    unlink(m_strTemp.c_str());
    m_strTemp.clear();
  }
  m_bReplace = false;
}
