#ifndef QEV_REPORTS_SCONSTRINFO_H
#define QEV_REPORTS_SCONSTRINFO_H

#include <unicode/unistr.h>

#include "logs/EUniqColType.h"

// One unique or primary-key constraint met while choosing the columns that
// identify a row: the key of a count of columns per constraint. Ordered by
// name (UTF-16 code units), then by kind.
struct SConstrInfo {
  SConstrInfo() = default;
  SConstrInfo(const icu::UnicodeString& name, EUniqColType type) : m_ustrName(name), m_eType(type) {}

  icu::UnicodeString m_ustrName;
  EUniqColType m_eType = ePKConstraint;
};

bool operator<(const SConstrInfo& a, const SConstrInfo& b);

#endif
