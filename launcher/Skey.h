#ifndef QEV_LAUNCHER_SKEY_H
#define QEV_LAUNCHER_SKEY_H

#include <string>

// The name of a key that was never given one.
extern const char* const szInitString;

// One option of a command line: its letter and its ordinal number among the
// options given. Keys are ordered by ordinal number alone; a key without one
// (-1) is neither less nor greater than any other.
struct Skey {
  std::string m_strName = szInitString;
  int m_nIndex = -1;

  Skey() = default;
  Skey(const std::string& name, int index) : m_strName(name), m_nIndex(index) {}
};

bool operator<(const Skey& a, const Skey& b);
bool operator>(const Skey& a, const Skey& b);

#endif
