#ifndef QEV_REPORTS_SFILEPOOLITEM_H
#define QEV_REPORTS_SFILEPOOLITEM_H

#include <string>

class FileStorage;

// One minilog store opened by a build: the store (owned by the pool, closed
// and deleted when the build ends) and its name without extension, by which
// the build finds it again.
struct SFilePoolItem {
  SFilePoolItem(FileStorage* storage, const std::string& path) : m_pStorage(storage), m_strPath(path) {}

  bool operator<(const SFilePoolItem&) const { return false; }
  bool operator>(const SFilePoolItem&) const { return false; }
  bool operator==(const SFilePoolItem&) const { return false; }
  bool operator!=(const SFilePoolItem&) const { return true; }

  FileStorage* m_pStorage;
  std::string m_strPath;
};

#endif
