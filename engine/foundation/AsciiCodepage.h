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

#endif
