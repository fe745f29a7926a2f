#ifndef QEV_LOGS_PACKEDTEXT_H
#define QEV_LOGS_PACKEDTEXT_H

#include <unicode/unistr.h>

#include <string>

// Texts of the packed column definitions and constraints are kept in UTF-8.
// A bogus (unset) text packs as the empty text; bytes that are not UTF-8
// read back with U+FFFD in their place.
namespace PackedText {
std::string ToUTF8(const icu::UnicodeString& text);
icu::UnicodeString FromUTF8(const std::string& bytes);
}  // namespace PackedText

#endif
