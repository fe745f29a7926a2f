/*
 * Keeps one table of the lock files this process has open, shared by its RunLock objects, each of
 * which stores the index of its entry. Acquire() finds or makes the entry and counts the object
 * in; Release() counts it out, and the last one closes the file. The table has no lock of its own,
 * so the calls must not run in parallel.
 */
#include "foundation/RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/TextUtils.h"

QEV_REVISION(RunLock);

namespace {

// One open lock file of the process, with the objects that hold it.
struct LockEntry {
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  bool exclusive = false;
  // Zero marks a free slot. Entries are reused and not erased, because the objects keep indexes
  // into the table.
  int holders = 0;
};

std::vector<LockEntry>& Entries() {
  static std::vector<LockEntry> entries;
  return entries;
}

[[noreturn]] void ThrowFileError(const std::string& what, int err) {
  throw Exception("QEV0201E", format("%s error# %d: \"%s\"", what.c_str(), err, strerror(err)).c_str());
}

[[noreturn]] void ThrowInUse(const std::string& what, const std::string& path) {
  Exception e("QEV0840E", what.c_str());
  e.AddParm(path);
  throw e;
}

// flock without waiting; false when another process holds a conflicting
// lock.
bool TryLock(int fd, bool exclusive, const std::string& path) {
  while (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    ThrowFileError("flock(\"" + path + "\")", errno);
  }
  return true;
}

}  // namespace

RunLock::~RunLock() { Release(); }

void RunLock::Acquire(const std::string& path, bool exclusive, bool create, const std::string& what) {
  std::vector<LockEntry>& entries = Entries();
  if (IsHeld()) {
    LockEntry& held = entries[static_cast<size_t>(m_nFile)];
    if (exclusive && !held.exclusive) {
      if (!TryLock(held.fd, true, path)) ThrowInUse(what, path);
      held.exclusive = true;
    }
    // The path is not compared with the held one, so Release() has to come before taking another
    // file.
    return;
  }
  const int fd = open(path.c_str(), (create ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC, 0660);
  if (fd < 0) {
    if (!create && errno == ENOENT) return;
    ThrowFileError("open(\"" + path + "\")", errno);
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    ThrowFileError("fstat(\"" + path + "\")", err);
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    LockEntry& e = entries[i];
    // Device and inode tell the same file even when it is reached by another path.
    if (e.holders == 0 || e.dev != st.st_dev || e.ino != st.st_ino) continue;
    // This process holds the file already: a second lock of its own would
    // conflict with the first.
    close(fd);
    if (exclusive && !e.exclusive) {
      if (!TryLock(e.fd, true, path)) ThrowInUse(what, path);
      e.exclusive = true;
    }
    ++e.holders;
    m_nFile = static_cast<int>(i);
    return;
  }
  // The descriptor is not in the table yet, so Release() could not close it.
  try {
    if (!TryLock(fd, exclusive, path)) ThrowInUse(what, path);
  } catch (...) {
    close(fd);
    throw;
  }
  Reg.Write("RunLock: %s lock on \"%s\"\n", exclusive ? "exclusive" : "shared", path.c_str());
  size_t slot = entries.size();
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].holders == 0) slot = i;
  if (slot == entries.size()) entries.emplace_back();
  entries[slot] = LockEntry{fd, st.st_dev, st.st_ino, exclusive, 1};
  m_nFile = static_cast<int>(slot);
}

void RunLock::Release() {
  if (!IsHeld()) return;
  LockEntry& e = Entries()[static_cast<size_t>(m_nFile)];
  m_nFile = -1;
  // If one object took the file shared and a second exclusive, the entry stays exclusive after the
  // second lets go, until the first does too.
  if (--e.holders > 0) return;
  // Closing the file drops the lock.
  close(e.fd);
  e = LockEntry{};
}
