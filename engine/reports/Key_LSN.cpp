/*
 * Turns hexadecimal text into a six-byte log key and back; the throwing constructor relies on
 * Parse, which changes its target only after every check has passed.
 */
#include "reports/Key_LSN.h"

#include <cctype>

#include "foundation/Exception.h"
#include "foundation/Revisor.h"

QEV_REVISION(Key_LSN);

namespace {

// Digits of a key text: the twelve of six bytes.
const size_t c_nMaxDigits = 2 * sizeof(SQLU_LSN);

}  // namespace

Key_LSN::Key_LSN() : m_lsn(ZeroLSN) {}

Key_LSN::Key_LSN(const SQLU_LSN& lsn) : m_lsn(lsn) {}

Key_LSN::Key_LSN(const char* text) : m_lsn(ZeroLSN) {
  // A null text becomes the empty one, which Parse refuses, so it throws too.
  const std::string given = text ? text : "";
  if (!Parse(given, *this)) throw Exception("QEV0710E", given.c_str());
}

bool Key_LSN::Parse(const std::string& text, Key_LSN& out) {
  if (text.empty() || text.size() > c_nMaxDigits) return false;
  for (unsigned char c : text)
    if (!std::isxdigit(c)) return false;
  out.m_lsn = ToLSN(text);
  return true;
}

std::string Key_LSN::ToString() const { return ::ToString(m_lsn); }
