/*
 * Builds table records from names or from ids and compares them as keys. The four operators share
 * one three-way comparison, so they agree on which records are equal.
 */
#include "reports/STableNames.h"

#include "foundation/Revisor.h"

QEV_REVISION(STableNames);

STableNames::STableNames(const icu::UnicodeString& nodegroup, const icu::UnicodeString& tablespace,
                         const icu::UnicodeString& table, const icu::UnicodeString& schema, char action)
    : m_ustrNodegroup(nodegroup),
      m_ustrTablespace(tablespace),
      m_ustrSchema(schema),
      m_ustrTable(table),
      m_cAction(action) {}

// The names stay empty here, so two records built from ids compare equal whatever their ids.
STableNames::STableNames(uint16_t tablespaceId, uint16_t tableId, char action)
    : m_cAction(action), m_nTablespaceId(tablespaceId), m_nTableId(tableId) {}

namespace {

// Negative, zero or positive as a sorts before, with or after b.
int CompareNames(const STableNames& a, const STableNames& b) {
  // The first name that differs decides: with equal groups, table spaces "A" and "B" give a
  // negative result before schema or table is looked at.
  if (int8_t c = a.m_ustrNodegroup.compare(b.m_ustrNodegroup)) return c;
  if (int8_t c = a.m_ustrTablespace.compare(b.m_ustrTablespace)) return c;
  if (int8_t c = a.m_ustrSchema.compare(b.m_ustrSchema)) return c;
  return a.m_ustrTable.compare(b.m_ustrTable);
}

}  // namespace

bool operator<(const STableNames& a, const STableNames& b) { return CompareNames(a, b) < 0; }
bool operator>(const STableNames& a, const STableNames& b) { return CompareNames(a, b) > 0; }
bool operator==(const STableNames& a, const STableNames& b) { return CompareNames(a, b) == 0; }
bool operator!=(const STableNames& a, const STableNames& b) { return CompareNames(a, b) != 0; }
