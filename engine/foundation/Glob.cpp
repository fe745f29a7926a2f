/*
 * Keeps a vector of heap-allocated FileInfo objects sorted by name, which it owns and deletes.
 * MakeList reads a directory, sorts what passed the mask and merges it into the list; InsertPFI
 * places a single object, and AddList feeds it copies of another list's entries. The lookups hand
 * out the stored pointers themselves, so these die with Clear or with a MakeList that starts a new
 * list. ConstructUniqueName stands apart and touches no list.
 */
#include "foundation/Glob.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/BoundLogger.h"
#include "foundation/FileHelpers.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/TextUtils.h"

QEV_REVISION(Glob);

namespace {

bool NameLess(const FileInfo* a, const FileInfo* b) { return a->GetName() < b->GetName(); }

}  // namespace

Glob::Glob(const std::string& dir) { MakeList(dir, true); }

Glob::Glob(const std::string& dir, const std::string& mask) { MakeList(dir, mask, true); }

Glob::~Glob() {
  BoundLogger bl("Glob::~Glob", "%p(void)", static_cast<void*>(this));
  Clear();
}

void Glob::Clear() {
  for (FileInfo* fi : m_list) delete fi;
  m_list.clear();
}

void Glob::MakeList(const std::string& dir, bool newList) {
  BoundLogger bl("Glob::MakeList", "%p(const string& strPathParam=\"%s\", bool bNewList=%s)",
                 static_cast<void*>(this), dir.c_str(), newList ? "true" : "false");
  MakeList(dir, "*", newList);
}

void Glob::MakeList(const std::string& dir, const std::string& mask, bool newList) {
  BoundLogger bl("Glob::MakeList",
                 "%p(const string& strPathParam=\"%s\", const string& strMaskParam=\"%s\", bool bNewList=%s)",
                 static_cast<void*>(this), dir.c_str(), mask.c_str(), newList ? "true" : "false");
  // Clearing comes before the directory is opened, so when opendir fails a new list ends up empty,
  // while an extended one keeps its entries. The failure itself is not reported.
  if (newList) Clear();
  std::string path = dir;
  NormalizePath(path, nullptr);
  // The slash follows the normalised directory, so an entry's name is the full path that the
  // lookups by name compare with.
  path += "/";
  DIR* d = opendir(path.c_str());
  if (!d) return;
  std::vector<FileInfo*> found;
  // The new entries stay out of m_list until the directory is read to its end. An exception on the
  // way closes the handle, frees what was gathered and leaves the list as it was.
  try {
    while (dirent* e = readdir(d)) {
      if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
      if (!match(mask.c_str(), e->d_name)) continue;
      found.push_back(new FileInfo(path + e->d_name));
    }
  } catch (...) {
    closedir(d);
    for (FileInfo* fi : found) delete fi;
    throw;
  }
  closedir(d);
  // Sorted once and merged, so a large directory is not inserted entry by
  // entry into the middle of the list.
  std::sort(found.begin(), found.end(), NameLess);
  FileInfoPV merged;
  merged.reserve(m_list.size() + found.size());
  size_t i = 0, j = 0;
  // Merges two sorted runs, taking the smaller name each time. With a, c in the list and b, c
  // found, the result is a, b, c: the found c equals the listed one and is deleted, so pointers to
  // older entries stay good.
  while (i < m_list.size() || j < found.size()) {
    if (j == found.size() || (i < m_list.size() && NameLess(m_list[i], found[j]))) {
      merged.push_back(m_list[i++]);
    } else if (i < m_list.size() && !NameLess(found[j], m_list[i])) {
      Reg.Write("skipped duplicate of '%s'\n", found[j]->GetName().c_str());
      delete found[j++];
    } else if (!merged.empty() && merged.back()->GetName() == found[j]->GetName()) {
      Reg.Write("skipped duplicate of '%s'\n", found[j]->GetName().c_str());
      delete found[j++];
    } else {
      merged.push_back(found[j++]);
    }
  }
  // The pointers now belong to the merged vector; the old one goes away without deleting the
  // objects.
  m_list.swap(merged);
}

void Glob::InsertPFI(FileInfo* fi) {
  BoundLogger bl("Glob::InsertPFI", "%p(FileInfo *pFI=%p)", static_cast<void*>(this),
                 static_cast<void*>(fi));
  if (!fi) return;
  // The binary search relies on the list being sorted by NameLess, and the place it returns is
  // also the only one where an equal name can be.
  auto at = std::lower_bound(m_list.begin(), m_list.end(), fi, NameLess);
  if (at != m_list.end() && (*at)->GetName() == fi->GetName()) {
    Reg.Write("skipped duplicate of '%s'\n", fi->GetName().c_str());
    // The object is owned from the call on, even when it is dropped, so the caller must not use it
    // after passing it in.
    delete fi;
    return;
  }
  m_list.insert(at, fi);
}

void Glob::AddList(const Glob& src) {
  BoundLogger bl("Glob::AddList", "%p(const Glob& src=&%p)", static_cast<void*>(this),
                 static_cast<const void*>(&src));
  // Each entry is copied because both lists delete their own objects.
  for (const FileInfo* fi : src.m_list) InsertPFI(new FileInfo(*fi));
}

unsigned int Glob::GetSize() const {
  BoundLogger bl("Glob::GetSize", "%p(void)", static_cast<const void*>(this));
  return static_cast<unsigned int>(m_list.size());
}

FileInfo* Glob::operator[](int i) const {
  BoundLogger bl("Glob::operator[]", "%p(int i=%d)", static_cast<const void*>(this), i);
  // The sign is tested before the cast, which would turn a negative index into a huge one.
  if (i < 0 || static_cast<size_t>(i) >= m_list.size()) return nullptr;
  return m_list[static_cast<size_t>(i)];
}

FileInfoPVI Glob::FindByName(const std::string& fullName) {
  BoundLogger bl("Glob::FindByName", "%p(const string& strFullName=\"%s\")", static_cast<void*>(this),
                 fullName.c_str());
  std::string name = fullName;
  // Entry names start with a normalised directory, so the sought name is normalised too before the
  // exact comparison.
  NormalizePath(name, nullptr);
  return std::find_if(m_list.begin(), m_list.end(),
                      [&](const FileInfo* fi) { return fi->GetName() == name; });
}

FileInfoPVCI Glob::FindByNameConst(const std::string& fullName) const {
  BoundLogger bl("Glob::FindByNameConst", "%p(const string& strFullName=\"%s\")",
                 static_cast<const void*>(this), fullName.c_str());
  std::string name = fullName;
  NormalizePath(name, nullptr);
  return std::find_if(m_list.begin(), m_list.end(),
                      [&](const FileInfo* fi) { return fi->GetName() == name; });
}

FileInfo* Glob::operator[](const std::string& fullName) const {
  BoundLogger bl("Glob::operator[]", "%p(const string& strFullName=\"%s\")",
                 static_cast<const void*>(this), fullName.c_str());
  FileInfoPVCI it = FindByNameConst(fullName);
  return it == m_list.end() ? nullptr : *it;
}

std::string ConstructUniqueName(const std::string& dir, const std::string& prefix) {
  std::string path = dir + "/" + prefix + "XXXXXX";
  NormalizePath(path, nullptr);
  // mkdtemp needs a template ending in six X characters and overwrites them in place, so path
  // holds the real name afterwards. The ending is tested after normalising, on the text that is
  // really passed.
  if (path.size() < 6 || path.compare(path.size() - 6, 6, "XXXXXX") != 0 || !mkdtemp(path.data())) {
    // The caller reads the cause in errno: the trace must not change it.
    const int err = errno;
    Reg.Write("ConstructUniqueName failed\n");
    errno = err;
    return std::string();
  }
  return path;
}
