/*
 * Wraps one file descriptor for transfers at explicit offsets. Create or Open must succeed first;
 * with m_fd at -1 the reads, writes and End return false. A transfer counts as successful only
 * when every byte asked for was moved.
 */
#include "reconstruct/DMFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "foundation/Revisor.h"

QEV_REVISION(DMFile);

namespace {

// Offsets of the store stay far below this; one beyond it cannot be named to
// the system and fails the transfer.
bool OffsetUsable(uint64_t offset, size_t count) {
  const uint64_t max = static_cast<uint64_t>(std::numeric_limits<off_t>::max());
  // Subtracting avoids the wrap that offset + count could suffer: at offset max - 10, a count of
  // 10 passes and 11 fails.
  return offset <= max && count <= max - offset;
}

}  // namespace

bool DMFile::Create(const std::string& path) {
  Close();
  // Opened for writing only, so ReadAt needs a later Open.
  m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return m_fd >= 0;
}

bool DMFile::Open(const std::string& path) {
  Close();
  m_fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  return m_fd >= 0;
}

void DMFile::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

bool DMFile::ReadAt(uint64_t offset, void* buffer, size_t count) {
  if (m_fd < 0 || !OffsetUsable(offset, count)) return false;
  char* p = static_cast<char*>(buffer);
  while (count > 0) {
    const ssize_t n = ::pread(m_fd, p, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // Zero means end of file, so a short read fails, though the buffer may already be partly
    // filled.
    if (n <= 0) return false;
    p += n;
    offset += static_cast<uint64_t>(n);
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool DMFile::WriteAt(uint64_t offset, const void* buffer, size_t count) {
  if (m_fd < 0 || !OffsetUsable(offset, count)) return false;
  const char* p = static_cast<const char*>(buffer);
  while (count > 0) {
    const ssize_t n = ::pwrite(m_fd, p, count, static_cast<off_t>(offset));
    // An interrupted call is repeated. After a partial write of 60 out of 100 bytes, the next
    // round writes 40 at offset + 60.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += static_cast<uint64_t>(n);
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool DMFile::End(uint64_t& end) {
  if (m_fd < 0) return false;
  // Moving the file position disturbs nothing, since pread and pwrite ignore it.
  const off_t e = ::lseek(m_fd, 0, SEEK_END);
  if (e < 0) return false;
  end = static_cast<uint64_t>(e);
  return true;
}
