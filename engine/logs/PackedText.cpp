/*
 * Converts between ICU strings and UTF-8 bytes; since a bogus text packs as empty, it reads back
 * empty and no longer bogus.
 */
#include "logs/PackedText.h"

#include <unicode/stringpiece.h>

namespace PackedText {

std::string ToUTF8(const icu::UnicodeString& text) {
  std::string out;
  if (!text.isBogus()) text.toUTF8String(out);
  return out;
}

icu::UnicodeString FromUTF8(const std::string& bytes) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())));
}

}  // namespace PackedText
