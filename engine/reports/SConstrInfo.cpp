/*
 * Compares two constraints by name first, so the kind decides only between namesakes.
 */
#include "reports/SConstrInfo.h"

#include "foundation/Revisor.h"

QEV_REVISION(SConstrInfo);

bool operator<(const SConstrInfo& a, const SConstrInfo& b) {
  const int8_t byName = a.m_ustrName.compare(b.m_ustrName);
  if (byName != 0) return byName < 0;
  return a.m_eType < b.m_eType;
}
