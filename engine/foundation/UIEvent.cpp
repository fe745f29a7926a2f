// Events that carry report lines, warnings and questions to the user.
#include "foundation/UIEvent.h"

#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <climits>
#include <cstring>

#include "foundation/Revisor.h"

// Keeps one message as UTF-16 together with its type, level and answer texts, and turns its
// display text into UTF-8 on request. Bytes come in through FromDefaultCodepage and go out through
// AppendUTF8. GetMessageUTF8 takes its text from the virtual GetMessage, so a derived event that
// overrides only GetMessage gets matching UTF-8 too. The base versions of PreparedUTF8,
// PreparedKnown and Delivered report nothing prepared and do nothing, which leaves them as hooks
// for derived events.
QEV_REVISION(UIEvent);

UIEvent::UIEvent() : m_nType(TYPE_STATUS), m_eLevel(LEVEL_OUTPUT) {}

UIEvent::UIEvent(const icu::UnicodeString& message)
    : m_nType(TYPE_STATUS), m_eLevel(LEVEL_OUTPUT), m_message(message) {}

UIEvent::UIEvent(const std::string& message)
    : m_nType(TYPE_STATUS),
      m_eLevel(LEVEL_OUTPUT),
      m_message(FromDefaultCodepage(message.data(), message.size())) {}

UIEvent::~UIEvent() = default;

icu::UnicodeString UIEvent::FromDefaultCodepage(const char* bytes, size_t length) {
  if (bytes == nullptr || length == 0) return icu::UnicodeString();
  // ICU counts in signed 32 bits, so longer input is cut here; otherwise the cast below could give
  // a negative length, and ICU reads -1 as "up to the terminating zero".
  if (length > static_cast<size_t>(INT32_MAX)) length = INT32_MAX;
  // A null code-page name selects ICU's default converter.
  return icu::UnicodeString(bytes, static_cast<int32_t>(length), static_cast<const char*>(nullptr));
}

icu::UnicodeString& UIEvent::getMessage(icu::UnicodeString& out) const {
  out = m_message;
  return out;
}

icu::UnicodeString& UIEvent::GetMessage(icu::UnicodeString& out) { return getMessage(out); }

bool UIEvent::PreparedUTF8(std::string_view&) const { return false; }

unsigned UIEvent::PreparedKnown() const { return 0; }

unsigned UIEvent::KnownOf(const icu::UnicodeString& text) {
  const char16_t* p = text.getBuffer();
  const int32_t n = text.length();
  if (p == nullptr) return KNOWN_PLAIN;
  // UTF-8 writes a zero byte for U+0000 alone, and ASCII for units below
  // 0x80 alone.
  unsigned zero = 0;
  // Collects the bits of all units, so one test after the loop covers the whole text: 'A' (0x41)
  // with U+00E9 gives 0xE9, not below 0x80, and KNOWN_ASCII stays off.
  char16_t all = 0;
  for (int32_t k = 0; k < n; ++k) {
    zero |= p[k] == 0 ? 1U : 0U;
    all |= p[k];
  }
  return (zero == 0 ? KNOWN_NO_ZERO : 0U) | (all < 0x80 ? KNOWN_ASCII : 0U);
}

bool UIEvent::GetMessageUTF8(std::string& out) {
  icu::UnicodeString text;
  out.clear();
  return AppendUTF8(GetMessage(text), out);
}

bool UIEvent::AppendUTF8(const icu::UnicodeString& text, std::string& out) {
  const char16_t* p = text.getBuffer();
  const int32_t n = text.length();
  // A bogus string has no buffer; it counts as a failure and leaves out as it was.
  if (p == nullptr) return !text.isBogus();
  int32_t i = 0;
  while (i < n && p[i] < 0x80) ++i;
  const size_t start = out.size();
  // ASCII: one byte a unit.
  out.resize(start + static_cast<size_t>(i));
  for (int32_t k = 0; k < i; ++k) out[start + static_cast<size_t>(k)] = static_cast<char>(p[k]);
  while (i < n) {
    UChar32 c;
    // Joins a surrogate pair into one code point and moves i past both units; an unpaired
    // surrogate comes back as itself, which the next test catches.
    U16_NEXT(p, i, n, c);
    if (U_IS_SURROGATE(c)) return false;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // U+1F600, for example, becomes F0 9F 98 80.
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return true;
}

bool UIEvent::DefaultCodepageKeepsASCII() {
  // Per thread: the answer and the default code page it was found for.
  thread_local std::string name;
  thread_local bool keeps = false;
  const char* current = ucnv_getDefaultName();
  if (current == nullptr) current = "";
  // An empty name is not taken as a hit, because name is also empty before the first answer has
  // been worked out.
  if (name == current && !name.empty()) return keeps;
  name = current;
  char ascii[128];
  for (int c = 0; c < 128; ++c) ascii[c] = static_cast<char>(c);
  const icu::UnicodeString text = FromDefaultCodepage(ascii, sizeof ascii);
  keeps = text.length() == 128;
  for (int32_t c = 0; keeps && c < 128; ++c) keeps = text.charAt(c) == c;
  return keeps;
}

void UIEvent::Delivered() {}

void UIEvent::setMessage(const icu::UnicodeString& message) { m_message = message; }

void UIEvent::addPrompt(const std::string& answer) { m_prompts.push_back(answer); }

std::string UIEvent::getPrompt(int i) const {
  if (i < 0 || static_cast<size_t>(i) >= m_prompts.size()) return std::string();
  return m_prompts[static_cast<size_t>(i)];
}

int UIEvent::getPromptCount() const { return static_cast<int>(m_prompts.size()); }

UIEvent& UIEvent::SetType(int type) {
  m_nType = type;
  return *this;
}

UIEvent& UIEvent::SetLevel(eLevel level) {
  m_eLevel = level;
  return *this;
}
