#ifndef QEV_FOUNDATION_SQLU_LSN_H
#define QEV_FOUNDATION_SQLU_LSN_H

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <string>

// DB2's log sequence number: six bytes, byte 0 most significant. Every
// operation below treats it as an unsigned 48-bit number stored big-endian,
// whatever the host byte order; arithmetic is modulo 2^48. Transaction
// identifiers (URIDs) have the same form and are kept in this type too.
#ifndef QEV_SQLU_LSN_DEFINED
#define QEV_SQLU_LSN_DEFINED
struct SQLU_LSN {
  unsigned char lsnChar[6];
};
#endif

static_assert(sizeof(SQLU_LSN) == 6, "an LSN is six bytes on disk");

// All zeros and all 0xFF: the open lower and upper bounds of LSN ranges.
extern const SQLU_LSN ZeroLSN;
extern const SQLU_LSN MaxLSN;

// The number as a 64-bit value (the low 48 bits). LSNs are compared once
// or more per log record: as numbers, in a few instructions, inline.
inline uint64_t LSNToNumber(const SQLU_LSN& lsn) {
  uint32_t high;
  uint16_t low;
  std::memcpy(&high, lsn.lsnChar, 4);
  std::memcpy(&low, lsn.lsnChar + 4, 2);
  if constexpr (std::endian::native == std::endian::little) {
    high = __builtin_bswap32(high);
    low = __builtin_bswap16(low);
  }
  return (static_cast<uint64_t>(high) << 16) | low;
}

inline bool operator<(const SQLU_LSN& a, const SQLU_LSN& b) { return LSNToNumber(a) < LSNToNumber(b); }
inline bool operator==(const SQLU_LSN& a, const SQLU_LSN& b) {
  // Compared as numbers too: a memcmp of six bytes is a library call.
  return LSNToNumber(a) == LSNToNumber(b);
}
inline bool operator>(const SQLU_LSN& a, const SQLU_LSN& b) { return b < a; }
inline bool operator<=(const SQLU_LSN& a, const SQLU_LSN& b) { return !(b < a); }
inline bool operator>=(const SQLU_LSN& a, const SQLU_LSN& b) { return !(a < b); }
inline bool operator!=(const SQLU_LSN& a, const SQLU_LSN& b) { return !(a == b); }

// The number in the low 48 bits, big-endian (bytes 0 and 1 are zero for any
// 32-bit value). Any integer type is taken, so ToLSN(0) is not mistaken for
// the byte-pointer form.
inline SQLU_LSN LSNFromNumber(uint64_t value) {
  uint32_t high = static_cast<uint32_t>(value >> 16);
  uint16_t low = static_cast<uint16_t>(value);
  if constexpr (std::endian::native == std::endian::little) {
    high = __builtin_bswap32(high);
    low = __builtin_bswap16(low);
  }
  SQLU_LSN lsn;
  std::memcpy(lsn.lsnChar, &high, 4);
  std::memcpy(lsn.lsnChar + 4, &low, 2);
  return lsn;
}
template <std::integral T>
inline SQLU_LSN ToLSN(T value) {
  return LSNFromNumber(static_cast<uint64_t>(value));
}
// A copy of the six bytes at the pointer.
inline SQLU_LSN ToLSN(const unsigned char* bytes) {
  SQLU_LSN lsn;
  std::memcpy(lsn.lsnChar, bytes, sizeof lsn.lsnChar);
  return lsn;
}
// Up to twelve hexadecimal digits: the text right-aligned in a field of
// twelve characters (a longer text keeps its first twelve), blanks read as
// '0'. A character that is neither a hexadecimal digit nor a blank reads as 0.
SQLU_LSN ToLSN(const std::string& text);
SQLU_LSN ToURID(const std::string& text);
inline SQLU_LSN ToURID(const unsigned char* bytes) { return ToLSN(bytes); }

SQLU_LSN operator+(const SQLU_LSN& a, const SQLU_LSN& b);
SQLU_LSN operator-(const SQLU_LSN& a);
SQLU_LSN operator-(const SQLU_LSN& a, const SQLU_LSN& b);
SQLU_LSN& operator+=(SQLU_LSN& a, uint64_t n);
SQLU_LSN& IncrementLSN(SQLU_LSN& lsn);

// Twelve upper-case hexadecimal digits, byte 0 first: 000012AB00FF.
std::string ToString(const SQLU_LSN& lsn);
// The same twelve digits written at to (no terminating zero).
void WriteDigits(const SQLU_LSN& lsn, char* to);

#endif
