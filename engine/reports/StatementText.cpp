/*
 * Builds a text in two consecutive parts, ASCII bytes and then a UTF-16 tail, and writes it out
 * for the console. A piece is appended to the bytes only in byte mode and while the tail is empty;
 * once the tail has text, later pieces must follow it there, or the order would be lost. Clear
 * sets the mode before the pieces are added. WriteTo and ToUnicode join the two parts and leave
 * them unchanged.
 */
#include "reports/StatementText.h"

#include <algorithm>
#include <cstring>

#include "foundation/AsciiCodepage.h"
#include "foundation/Revisor.h"
#include "reports/ConsoleText.h"

QEV_REVISION(StatementText);

void StatementText::Clear(bool bytes) {
  m_bByteMode = bytes;
  m_bytes.clear();
  m_tail.remove();
}

void StatementText::AppendWide(std::string_view ascii) {
  // Where char is signed, a direct cast would extend the sign, turning byte 0xE9 into 0xFFE9.
  for (char c : ascii) m_tail.append(static_cast<char16_t>(static_cast<unsigned char>(c)));
}

void StatementText::Text(const icu::UnicodeString& text, char16_t doubled, const char* newline) {
  const int32_t n = text.length();
  if (n == 0) return;
  const char16_t* units = text.getBuffer();
  if (m_bByteMode && m_tail.isEmpty() && units != nullptr) {
    // The bytes are written in place while looking whether the text is
    // ASCII and whether any character is doubled or replaced (a unit that
    // is never ASCII stands for "none"); taken back when so.
    const char16_t twice = doubled != 0 ? doubled : 0xFFFF;
    const char16_t lineBreak = newline != nullptr ? u'\n' : 0xFFFF;
    const size_t start = m_bytes.size();
    m_bytes.resize(start + static_cast<size_t>(n));
    char* copy = m_bytes.data() + start;
    char16_t all = 0;
    unsigned special = 0;
    for (int32_t i = 0; i < n; ++i) {
      const char16_t c = units[i];
      all |= c;
      special |= static_cast<unsigned>(c == twice) | static_cast<unsigned>(c == lineBreak);
      copy[i] = static_cast<char>(c);
    }
    // The OR of all units stays below 0x80 only if every unit does: 0x41 | 0xE9 gives 0xE9, which
    // sends the text to the tail.
    if (all < 0x80 && special == 0) return;
    m_bytes.resize(start);
    if (all < 0x80) {
      const size_t newlineLength = newline != nullptr ? std::strlen(newline) : 0;
      // The most bytes one unit can become, so the loop writes without checking for room. For a'b
      // with the quote doubled this is 2: six bytes are laid down, four written, and the rest cut
      // off below.
      const size_t most = std::max<size_t>(doubled != 0 ? 2 : 1, newlineLength);
      m_bytes.resize(start + static_cast<size_t>(n) * most);
      char* to = m_bytes.data() + start;
      for (int32_t i = 0; i < n; ++i) {
        const char16_t c = units[i];
        if (doubled != 0 && c == doubled) {
          *to++ = static_cast<char>(c);
          *to++ = static_cast<char>(c);
        } else if (newline != nullptr && c == u'\n') {
          std::memcpy(to, newline, newlineLength);
          to += newlineLength;
        } else {
          *to++ = static_cast<char>(c);
        }
      }
      m_bytes.resize(static_cast<size_t>(to - m_bytes.data()));
      return;
    }
  }
  if (doubled == 0 && newline == nullptr) {
    m_tail.append(text);
    return;
  }
  // Doubling a character and writing line breaks otherwise do not touch
  // each other's characters: their order does not matter.
  m_scratch = text;
  if (doubled != 0) {
    const char16_t twice[] = {doubled, doubled};
    m_scratch.findAndReplace(icu::UnicodeString(doubled), icu::UnicodeString(twice, 2));
  }
  if (newline != nullptr) m_scratch.findAndReplace(u"\n", icu::UnicodeString(newline, -1, US_INV));
  m_tail.append(m_scratch);
}

void StatementText::Utf8(const std::string& utf8) {
  if (IsAsciiOnly(utf8))
    Ascii(utf8);
  else
    Text(icu::UnicodeString::fromUTF8(utf8));
}

void StatementText::Append(const StatementText& other) {
  // The other text's bytes stay bytes only under the rule for any ASCII piece; otherwise they are
  // widened into the tail.
  if (m_tail.isEmpty() && m_bByteMode)
    m_bytes.append(other.m_bytes);
  else
    AppendWide(other.m_bytes);
  m_tail.append(other.m_tail);
}

void StatementText::Prepend(const StatementText& head) {
  if (head.m_tail.isEmpty()) {
    m_bytes.insert(0, head.m_bytes);
    return;
  }
  // Bytes cannot follow UTF-16 text, so this text's own bytes move into the tail behind the
  // head's: head "AB" + "é" before "CD" gives bytes "AB" and tail "éCD".
  m_scratch = head.m_tail;
  for (char c : m_bytes) m_scratch.append(static_cast<char16_t>(static_cast<unsigned char>(c)));
  m_scratch.append(m_tail);
  m_tail = m_scratch;
  m_bytes = head.m_bytes;
}

void StatementText::ReplaceNewlines(const char* with) {
  // The result goes to a second string, so a line break within the replacement is not itself
  // replaced.
  if (m_bytes.find('\n') != std::string::npos) {
    std::string out;
    out.reserve(m_bytes.size() + 64);
    for (char c : m_bytes) {
      if (c == '\n')
        out.append(with);
      else
        out.push_back(c);
    }
    m_bytes.swap(out);
  }
  if (m_tail.indexOf(u'\n') >= 0) m_tail.findAndReplace(u"\n", icu::UnicodeString(with, -1, US_INV));
}

bool StatementText::EndsWith(char c) const {
  if (!m_tail.isEmpty()) return m_tail.charAt(m_tail.length() - 1) == static_cast<char16_t>(c);
  return !m_bytes.empty() && m_bytes.back() == c;
}

// Removes one UTF-16 unit or byte, which is the whole character when EndsWith has just matched; an
// empty text stays empty.
void StatementText::DropLast() {
  if (!m_tail.isEmpty())
    m_tail.truncate(m_tail.length() - 1);
  else if (!m_bytes.empty())
    m_bytes.pop_back();
}

void StatementText::WriteTo(std::string& out, ConsoleText& console, bool csv) const {
  if (!csv) {
    out.append(m_bytes);
  } else {
    size_t from = 0;
    // Each round copies up to and including a quote, then adds the second one: a"b is written as
    // a" and ", then b.
    for (size_t quote; (quote = m_bytes.find('"', from)) != std::string::npos; from = quote + 1)
      out.append(m_bytes, from, quote + 1 - from).push_back('"');
    out.append(m_bytes, from, std::string::npos);
  }
  // Without byte mode the whole text goes through the converter, as the
  // text it is, even when empty (a converter that could not be opened
  // writes its marker).
  if (!m_bByteMode || !m_tail.isEmpty()) console.Append(out, m_tail, csv);
}

icu::UnicodeString StatementText::ToUnicode() const {
  icu::UnicodeString out;
  for (char c : m_bytes) out.append(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return out.append(m_tail);
}
