#ifndef QEV_TABXLAT_SKEY_H
#define QEV_TABXLAT_SKEY_H

#include <string>

// The name of a key that was never given one.
extern const char* const szInitString;

// One option of a command line: its letter and its ordinal number among the
// options given (from 0). Keys are ordered by ordinal number alone, so an
// option given twice is two keys.
struct Skey {
  std::string m_strName = szInitString;
  int m_nIndex = -1;

  Skey() = default;
  Skey(const std::string& name, int index) : m_strName(name), m_nIndex(index) {}
};

// Both throw "QEV0183E" when either key has no ordinal number (-1).
bool operator<(const Skey& a, const Skey& b);
bool operator>(const Skey& a, const Skey& b);

#endif
