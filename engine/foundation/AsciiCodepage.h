#ifndef QEV_FOUNDATION_ASCIICODEPAGE_H
#define QEV_FOUNDATION_ASCIICODEPAGE_H

#include <string>
#include <string_view>

#include <unicode/unistr.h>

class UnicodeConverter;

// Whether the converter's code page reads and writes every ASCII character
// (NUL included) as the one byte of its code, so that ASCII text may be
// copied instead of converted with the same result. Probed once per code
// page and thread.
bool IsAsciiIdentity(UnicodeConverter& converter);

// Whether the text or the bytes hold ASCII characters alone (a bogus text
// does not).
bool IsAsciiOnly(const icu::UnicodeString& text);
bool IsAsciiOnly(std::string_view bytes);

// Writes the n code units as n bytes (each unit's low byte) at to and tells
// whether they were all ASCII; the bytes are of no use otherwise. Inline:
// most texts are a few units long.
inline bool NarrowAscii(const char16_t* from, size_t n, char* to) {
  char16_t all = 0;
  for (size_t k = 0; k < n; ++k) {
    all |= from[k];
    to[k] = static_cast<char>(from[k]);
  }
  return all < 0x80;
}

#endif
