/*
 * Orders keys by index; with -1 on either side both comparisons are false, so neither comes first.
 */
#include "Skey.h"

const char* const szInitString = "Nothing";

bool operator<(const Skey& a, const Skey& b) {
  if (a.m_nIndex == -1 || b.m_nIndex == -1) return false;
  return a.m_nIndex < b.m_nIndex;
}

bool operator>(const Skey& a, const Skey& b) {
  if (a.m_nIndex == -1 || b.m_nIndex == -1) return false;
  return a.m_nIndex > b.m_nIndex;
}
