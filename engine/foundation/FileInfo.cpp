/*
 * Takes a snapshot of one entry's status, which stays as it was until the next Stat, AssignFName
 * or Clear. The path form of Stat stores the name, asks the system and hands the result to the
 * other form, which fills in kind, size and times and derives the access flags from the mode bits,
 * with the help of InGroup.
 */
#include "foundation/FileInfo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "foundation/BoundLogger.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"

QEV_REVISION(FileInfo);

FileInfo::FileInfo(const std::string& path) { Stat(path); }

FileInfo::FileInfo(const FileInfo& src) { *this = src; }

FileInfo& FileInfo::operator=(const FileInfo& src) {
  BoundLogger bl("FileInfo::operator=", "%p(const FileInfo& src=&%p)", static_cast<void*>(this),
                 static_cast<const void*>(&src));
  // Without this test the Clear below would wipe the very fields about to be copied.
  if (this == &src) return *this;
  Clear();
  m_strName = src.m_strName;
  m_nSize = src.m_nSize;
  m_bIsFile = src.m_bIsFile;
  m_bIsDir = src.m_bIsDir;
  m_bReadable = src.m_bReadable;
  m_bWritable = src.m_bWritable;
  m_bExecutable = src.m_bExecutable;
  return *this;
}

FileInfo::~FileInfo() { Clear(); }

void FileInfo::Clear() {
  m_strName.clear();
  m_nSize = 0;
  m_bIsFile = m_bIsDir = false;
  m_bExamined = m_bExists = false;
  m_bReadable = m_bWritable = m_bExecutable = false;
  m_tChanged = m_tModified = m_tAccessed = 0;
}

void FileInfo::AssignFName(const std::string& name) {
  BoundLogger bl("FileInfo::AssignFName", "%p(const string& strNewFName=\"%s\")",
                 static_cast<void*>(this), name.c_str());
  Clear();
  if (!name.empty()) m_strName = name;
}

void FileInfo::Stat(const std::string& path) {
  BoundLogger bl("FileInfo::Stat", "%p(const string& strNewFName=\"%s\")", static_cast<void*>(this),
                 path.c_str());
  // An empty path means the stored name is examined again; a new name first clears all earlier
  // results.
  if (!path.empty()) AssignFName(path);
  if (m_strName.empty()) {
    Reg.Write("Error! attempt to Stat for unassigned file\n");
    Clear();
    return;
  }
  struct stat st;
  if (stat(m_strName.c_str(), &st) == 0) {
    m_bExists = true;
    Stat(st);
  } else {
    m_bExists = false;
  }
  // Set whether or not the entry was found, so a missing entry is examined but does not exist.
  m_bExamined = true;
  bl.SetValue_bool(m_bExists);
}

// Leaves the examined and exists flags to the caller.
void FileInfo::Stat(const struct stat& buf) {
  BoundLogger bl("FileInfo::Stat", "%p(const struct stat& buf=&%p)", static_cast<void*>(this),
                 static_cast<const void*>(&buf));
  uid_t uid = geteuid();
  bool owner = buf.st_uid == uid;
  bool group = InGroup(buf.st_gid);
  m_nSize = static_cast<long>(buf.st_size);
  m_bIsFile = S_ISREG(buf.st_mode);
  m_bIsDir = S_ISDIR(buf.st_mode);
  // The bits of each class that applies are combined. For mode 0640, the owner gets read and
  // write, a group member only read, and others nothing.
  m_bReadable = (owner && (buf.st_mode & S_IRUSR)) || (group && (buf.st_mode & S_IRGRP)) ||
                (buf.st_mode & S_IROTH);
  m_bWritable = (owner && (buf.st_mode & S_IWUSR)) || (group && (buf.st_mode & S_IWGRP)) ||
                (buf.st_mode & S_IWOTH);
  m_bExecutable = (owner && (buf.st_mode & S_IXUSR)) || (group && (buf.st_mode & S_IXGRP)) ||
                  (buf.st_mode & S_IXOTH);
  m_tChanged = static_cast<long>(buf.st_ctime);
  m_tModified = static_cast<long>(buf.st_mtime);
  m_tAccessed = static_cast<long>(buf.st_atime);
}

bool InGroup(unsigned int gid) {
  BoundLogger bl("::InGroup", "(gid_t gid=%d)", static_cast<int>(gid));
  // False is recorded first, so the failing exits need not set it.
  bl.SetValue_bool(false);
  // Tested apart because POSIX does not promise that getgroups lists the effective group.
  if (getegid() == gid) {
    bl.SetValue_bool(true);
    return true;
  }
  // The list is sized from the count the system gives, so any number of
  // supplementary groups fits.
  int n = getgroups(0, nullptr);
  std::vector<gid_t> groups(n > 0 ? static_cast<size_t>(n) : 0);
  if (n > 0) n = getgroups(n, groups.data());
  // Catches a failure of either getgroups call; errno is saved before the logging can change it.
  if (n < 0) {
    int err = errno;
    Reg.Write("InGroup(%d): getgroups(): error#%d: %s\n", static_cast<int>(gid), err, strerror(err));
    return false;
  }
  for (int i = 0; i < n; ++i) {
    if (groups[static_cast<size_t>(i)] == gid) {
      bl.SetValue_bool(true);
      return true;
    }
  }
  return false;
}
