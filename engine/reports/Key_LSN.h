#ifndef QEV_REPORTS_KEY_LSN_H
#define QEV_REPORTS_KEY_LSN_H

#include <string>

#include "foundation/SQLU_LSN.h"

// The key of the range sets that filter reports by log position (LSN) or
// transaction id (URID): six bytes ordered as a big-endian number.
class Key_LSN {
 public:
  // The key 000000000000.
  Key_LSN();
  Key_LSN(const SQLU_LSN& lsn);  // NOLINT: a record's LSN converts freely
  // A key text as Parse reads it; any other text throws "QEV0710E" naming it.
  explicit Key_LSN(const char* text);

  // One to twelve hexadecimal digits of either case, read right-aligned
  // (1A2B is 000000001A2B). False, with out unchanged, for anything else:
  // an empty text, more than twelve digits, a blank or another character.
  static bool Parse(const std::string& text, Key_LSN& out);

  bool operator<(const Key_LSN& other) const { return m_lsn < other.m_lsn; }
  // Twelve upper-case hexadecimal digits.
  std::string ToString() const;
  const SQLU_LSN& GetLSN() const { return m_lsn; }

 private:
  SQLU_LSN m_lsn;
};

#endif
