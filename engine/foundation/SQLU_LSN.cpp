#include "foundation/SQLU_LSN.h"

#include <cstring>

#include "foundation/Revisor.h"

QEV_REVISION(SQLU_LSN);

// Constant-initialised, so they hold their values before any dynamic
// initialiser of another unit can look at them.
const SQLU_LSN ZeroLSN = {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
const SQLU_LSN MaxLSN = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};


namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;  // blanks, and characters the callers never pass
}

}  // namespace

SQLU_LSN ToLSN(const std::string& text) {
  // Right-align in twelve characters; a longer text keeps its first twelve.
  char field[12];
  std::memset(field, ' ', sizeof field);
  size_t used = text.size() < sizeof field ? text.size() : sizeof field;
  std::memcpy(field + sizeof field - used, text.data(), used);
  SQLU_LSN lsn;
  for (int i = 0; i < 6; ++i) {
    lsn.lsnChar[i] = static_cast<unsigned char>(HexDigit(field[2 * i]) * 16 + HexDigit(field[2 * i + 1]));
  }
  return lsn;
}

SQLU_LSN ToURID(const std::string& text) { return ToLSN(text); }

SQLU_LSN operator+(const SQLU_LSN& a, const SQLU_LSN& b) {
  SQLU_LSN sum;
  unsigned carry = 0;
  for (int i = 5; i >= 0; --i) {
    carry += a.lsnChar[i] + b.lsnChar[i];
    sum.lsnChar[i] = static_cast<unsigned char>(carry & 0xFF);
    carry >>= 8;
  }
  return sum;  // a carry out of byte 0 is dropped: arithmetic modulo 2^48
}

SQLU_LSN operator-(const SQLU_LSN& a) {
  SQLU_LSN inverted;
  for (int i = 0; i < 6; ++i) inverted.lsnChar[i] = static_cast<unsigned char>(~a.lsnChar[i]);
  return inverted + ToLSN(1);
}

SQLU_LSN operator-(const SQLU_LSN& a, const SQLU_LSN& b) { return a + (-b); }

SQLU_LSN& operator+=(SQLU_LSN& a, uint64_t n) {
  a = a + ToLSN(n);
  return a;
}

SQLU_LSN& IncrementLSN(SQLU_LSN& lsn) {
  for (int i = 5; i >= 0; --i) {
    if (lsn.lsnChar[i] != 0xFF) {
      ++lsn.lsnChar[i];
      break;
    }
    lsn.lsnChar[i] = 0x00;
  }
  return lsn;
}

void WriteDigits(const SQLU_LSN& lsn, char* to) {
  static const char digits[] = "0123456789ABCDEF";
  for (int i = 0; i < 6; ++i) {
    to[2 * i] = digits[lsn.lsnChar[i] >> 4];
    to[2 * i + 1] = digits[lsn.lsnChar[i] & 0x0F];
  }
}

std::string ToString(const SQLU_LSN& lsn) {
  std::string text(12, '0');
  WriteDigits(lsn, text.data());
  return text;
}
