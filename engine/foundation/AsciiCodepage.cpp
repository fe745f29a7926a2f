#include "foundation/AsciiCodepage.h"

#include <map>

#include "foundation/Revisor.h"
#include "foundation/UnicodeConverter.h"

QEV_REVISION(AsciiCodepage);

bool IsAsciiIdentity(UnicodeConverter& converter) {
  // The result depends on the code page alone; a converter that could not
  // be opened has a code set name of its own and converts nothing.
  thread_local std::map<std::string, bool> probed;
  const std::string& codeset = converter.getCodeset();
  auto it = probed.find(codeset);
  if (it != probed.end()) return it->second;
  std::string bytes;
  icu::UnicodeString text;
  for (int c = 0; c < 0x80; ++c) {
    bytes.push_back(static_cast<char>(c));
    text.append(static_cast<char16_t>(c));
  }
  std::string out;
  icu::UnicodeString back;
  const bool same = converter.getConverter() != nullptr && converter.fromUnicodeString(text, out) == bytes &&
                    converter.toUnicodeString(bytes, back) == text;
  probed.emplace(codeset, same);
  return same;
}

bool IsAsciiOnly(const icu::UnicodeString& text) {
  if (text.isBogus()) return false;
  const char16_t* units = text.getBuffer();
  char16_t all = 0;
  for (int32_t i = 0, n = text.length(); i < n; ++i) all |= units[i];
  return all < 0x80;
}

bool IsAsciiOnly(std::string_view bytes) {
  unsigned char all = 0;
  for (char c : bytes) all |= static_cast<unsigned char>(c);
  return all < 0x80;
}
