#ifndef QEV_REPORTS_STABLENAMES_H
#define QEV_REPORTS_STABLENAMES_H

#include <unicode/unistr.h>

#include <cstdint>

// A reported table: its partition group, table space, schema and name, the
// action it stands for and its ids. It keys the per-table counters of the
// reports, so the comparisons look at the four names only: two records that
// differ only in action or ids are the same key.
struct STableNames {
  icu::UnicodeString m_ustrNodegroup;
  icu::UnicodeString m_ustrTablespace;
  icu::UnicodeString m_ustrSchema;
  icu::UnicodeString m_ustrTable;
  char m_cAction = '?';  // 'I', 'U', 'D', or '?' for all actions
  uint16_t m_nTablespaceId = 0;
  uint16_t m_nTableId = 0;

  STableNames() = default;
  // Note the order: the table comes before its schema.
  STableNames(const icu::UnicodeString& nodegroup, const icu::UnicodeString& tablespace,
              const icu::UnicodeString& table, const icu::UnicodeString& schema, char action);
  STableNames(uint16_t tablespaceId, uint16_t tableId, char action);
  STableNames(const STableNames& other) = default;
  STableNames& operator=(const STableNames& other) = default;
};

// Ordered by partition group, table space, schema and table, in that order,
// each by UTF-16 code units.
bool operator<(const STableNames& a, const STableNames& b);
bool operator>(const STableNames& a, const STableNames& b);
bool operator==(const STableNames& a, const STableNames& b);
bool operator!=(const STableNames& a, const STableNames& b);

#endif
