#ifndef QEV_FOUNDATION_FILE_H
#define QEV_FOUNDATION_FILE_H

#include <string>

// A path: parents, canonical form, directory and executable tests, and the
// process's working directory.
class File {
 public:
  static const std::string SEPARATOR;
  static const std::string ALT_SEPARATOR;
  static const std::string PATH_SEPARATOR;
  static const char SEPARATOR_CHAR = '/';
  static const char ALT_SEPARATOR_CHAR = '/';
  static const char PATH_SEPARATOR_CHAR = ':';

  explicit File(const char* path);
  explicit File(const std::string& path);
  File(const std::string& directory, const std::string& name);
  virtual ~File();

  std::string GetPath() const { return m_strPath; }
  // Stores the path up to its last '/' in parent and returns it; null when
  // the path holds no '/'.
  const char* GetParent(std::string& parent) const;
  // Absolute path with ".", ".." and symbolic links resolved; a missing
  // entry stays as it is written.
  std::string GetCanonicalPath() const;
  bool IsDirectory() const;
  bool IsExecutable() const;

  static std::string GetCurrentWorkingDirectory();
  static std::string GetSymbolicLink(const std::string& link, long expected);

 private:
  std::string m_strPath;
};

#endif
