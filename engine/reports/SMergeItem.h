#ifndef QEV_REPORTS_SMERGEITEM_H
#define QEV_REPORTS_SMERGEITEM_H

#include <unicode/unistr.h>

class FileStorage;

// One minilog taking part in a merge: its store (owned by the merge), the
// index of its next record to merge and the names of its table.
struct SMergeItem {
  SMergeItem(FileStorage* storage, int position, const icu::UnicodeString& nodegroup,
             const icu::UnicodeString& tablespace, const icu::UnicodeString& owner, const icu::UnicodeString& table)
      : m_pStorage(storage),
        m_nPosition(position),
        m_ustrNodeGroup(nodegroup),
        m_ustrTableSpace(tablespace),
        m_ustrTableOwner(owner),
        m_ustrTableName(table) {}

  bool operator<(const SMergeItem&) const { return false; }
  bool operator>(const SMergeItem&) const { return false; }
  bool operator==(const SMergeItem&) const { return false; }
  bool operator!=(const SMergeItem&) const { return true; }

  FileStorage* m_pStorage;
  int m_nPosition;
  icu::UnicodeString m_ustrNodeGroup;
  icu::UnicodeString m_ustrTableSpace;
  icu::UnicodeString m_ustrTableOwner;
  icu::UnicodeString m_ustrTableName;
};

#endif
