// One file-system entry's description from its status: kind, size, times,
// and whether the process may read, write and execute (search) it. The
// status follows symbolic links, so a link reports its target.
#ifndef QEV_FOUNDATION_FILEINFO_H
#define QEV_FOUNDATION_FILEINFO_H

#include <sys/types.h>

#include <string>

struct stat;

class FileInfo {
 public:
  FileInfo() = default;
  explicit FileInfo(const std::string& path);
  // Copies the name, size, kind and access flags; the examined and exists
  // flags and the times stay cleared.
  FileInfo(const FileInfo& src);
  FileInfo& operator=(const FileInfo& src);
  ~FileInfo();

  void Reset() { Clear(); }
  void Clear();
  void AssignFName(const std::string& name);
  void Stat(const std::string& path);
  void Stat(const struct stat& buf);

  const std::string& GetName() const { return m_strName; }
  long GetSize() const { return m_nSize; }
  bool IsFile() const { return m_bIsFile; }
  bool IsDirectory() const { return m_bIsDir; }
  bool IsExamined() const { return m_bExamined; }
  bool Exists() const { return m_bExists; }
  bool IsReadable() const { return m_bReadable; }
  bool IsWritable() const { return m_bWritable; }
  bool IsExecutable() const { return m_bExecutable; }
  long GetChanged() const { return m_tChanged; }
  long GetModified() const { return m_tModified; }
  long GetAccessed() const { return m_tAccessed; }

 private:
  std::string m_strName;
  long m_nSize = 0;
  bool m_bIsFile = false;
  bool m_bIsDir = false;
  bool m_bExamined = false;
  bool m_bExists = false;
  bool m_bReadable = false;
  bool m_bWritable = false;
  bool m_bExecutable = false;
  long m_tChanged = 0;
  long m_tModified = 0;
  long m_tAccessed = 0;
};

// Whether the process belongs to the group: its effective group or one of
// its supplementary groups.
bool InGroup(unsigned int gid);

#endif
