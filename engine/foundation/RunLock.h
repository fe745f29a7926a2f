#ifndef QEV_FOUNDATION_RUNLOCK_H
#define QEV_FOUNDATION_RUNLOCK_H

#include <string>

// A lock file held with flock(2) while a run uses a directory (the system
// storages of a database, a work directory), so that a second run on the
// same files is refused instead of breaking the first. The kernel drops the
// lock when the process ends however it ends: no lock is left stale.
//
// flock locks belong to an open file, and a process that opened the file
// twice would conflict with itself; the locks of one process are therefore
// counted per file: objects of one process share the lock (its objects run
// one at a time in one thread).
class RunLock {
 public:
  RunLock() = default;
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Takes the lock of the file at path, shared (readers) or exclusive.
  // Without create a missing file is no lock to take: nothing is written
  // (a reader that may write nothing). Another process that holds the lock
  // in a conflicting mode: "QEV0840E" with what (the directory the lock
  // guards) and the path; a file that cannot be opened or locked otherwise:
  // "QEV0201E". Taking a lock this object holds already changes nothing
  // unless an exclusive one is asked for where a shared one is held.
  void Acquire(const std::string& path, bool exclusive, bool create, const std::string& what);
  void Release();
  bool IsHeld() const { return m_nFile >= 0; }

 private:
  int m_nFile = -1;  // index of the process's entry, -1 when none is held
};

#endif
