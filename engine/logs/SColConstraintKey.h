#ifndef QEV_LOGS_SCOLCONSTRAINTKEY_H
#define QEV_LOGS_SCOLCONSTRAINTKEY_H

#include <unicode/unistr.h>

#include <utility>

// A column of a table named by creator, table and column: the key of the
// map from columns to their constraints. Ordered by creator, then table,
// then column, each in UTF-16 code-unit order.
struct SColConstraintKey {
  SColConstraintKey() = default;
  SColConstraintKey(icu::UnicodeString creator, icu::UnicodeString table, icu::UnicodeString column)
      : m_usCreator(std::move(creator)), m_usTable(std::move(table)), m_usColumn(std::move(column)) {}
  SColConstraintKey(const SColConstraintKey& other) = default;
  SColConstraintKey& operator=(const SColConstraintKey& other);

  bool operator<(const SColConstraintKey& other) const;

  icu::UnicodeString m_usCreator;
  icu::UnicodeString m_usTable;
  icu::UnicodeString m_usColumn;
};

#endif
