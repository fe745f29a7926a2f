// A name-sorted listing of one directory's entries, optionally filtered by a
// file-name mask ('*' accepts the rest, '#' one digit, '?' any character;
// compared from the right). Entry names are full paths: the normalised
// directory, "/", the entry's name. No two entries share a name.
#ifndef QEV_FOUNDATION_GLOB_H
#define QEV_FOUNDATION_GLOB_H

#include <string>
#include <vector>

#include "foundation/FileInfo.h"

typedef std::vector<FileInfo*> FileInfoPV;
typedef FileInfoPV::iterator FileInfoPVI;
typedef FileInfoPV::const_iterator FileInfoPVCI;

class Glob {
 public:
  Glob() = default;
  explicit Glob(const std::string& dir);
  Glob(const std::string& dir, const std::string& mask);
  ~Glob();
  Glob(const Glob&) = delete;
  Glob& operator=(const Glob&) = delete;

  void Clear();
  void Reset() {}
  void MakeList(const std::string& dir, bool newList);
  void MakeList(const std::string& dir, const std::string& mask, bool newList);
  // Takes ownership and inserts in name order; a duplicate name is dropped.
  void InsertPFI(FileInfo* fi);
  void AddList(const Glob& src);
  unsigned int GetSize() const;
  FileInfo* operator[](int i) const;
  FileInfoPVI FindByName(const std::string& fullName);
  FileInfoPVCI FindByNameConst(const std::string& fullName) const;
  FileInfo* operator[](const std::string& fullName) const;

  FileInfoPVCI begin() const { return m_list.begin(); }
  FileInfoPVCI end() const { return m_list.end(); }

 private:
  FileInfoPV m_list;
};

// Makes and returns a fresh directory dir/prefix + six unique characters
// (mkdtemp, mode 0700): the name is reserved by its creation. The empty text
// when none can be made, with errno telling why.
std::string ConstructUniqueName(const std::string& dir, const std::string& prefix);

#endif
