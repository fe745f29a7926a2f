/*
 * Appends text to a caller's byte string by a direct ASCII copy where the probed converters allow
 * it, and by real conversion otherwise. Refresh must run before the first append, because both
 * appends raise an internal error on a null converter. AppendSystem decodes bytes it cannot copy
 * directly and passes the text to Append. Conversions share scratch members, so one object must
 * not serve two threads at once.
 */
#include "reports/ConsoleText.h"

#include "foundation/AsciiCodepage.h"
#include "foundation/ConverterManager.h"
#include "foundation/Exception.h"
#include "foundation/Revisor.h"
#include "foundation/UnicodeConverter.h"

QEV_REVISION(ConsoleText);

namespace {

// The ASCII text as bytes, every double quote twice with csv.
void AppendAscii(std::string& out, const char16_t* units, int32_t n, bool csv) {
  size_t at = out.size();
  if (!csv) {
    out.resize(at + static_cast<size_t>(n));
    char* to = out.data() + at;
    for (int32_t i = 0; i < n; ++i) to[i] = static_cast<char>(units[i]);
    return;
  }
  // Only a lower bound: a"b has 3 units but gives the 4 bytes a""b, and push_back grows the string
  // for the extra quote.
  out.reserve(at + static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const char c = static_cast<char>(units[i]);
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
}

void AppendAscii(std::string& out, const std::string& bytes, bool csv) {
  if (!csv) {
    out.append(bytes);
    return;
  }
  for (char c : bytes) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
}

}  // namespace

void ConsoleText::Probe::Refresh(UnicodeConverter* now) {
  converter = now;
  ascii = IsAsciiIdentity(*converter);
}

void ConsoleText::Refresh() {
  ConverterManager* manager = ConverterManager::getInstance();
  m_console.Refresh(manager->getConsoleConverter());
  m_system.Refresh(manager->getSystemConverter());
}

void ConsoleText::Append(std::string& out, const icu::UnicodeString& text, bool csv) {
  if (m_console.converter == nullptr) QEV_INTERNAL_ERROR();
  if (m_console.ascii && !csv && !text.isBogus()) {
    // The bytes in place while looking whether the text is ASCII; taken
    // back when not.
    const char16_t* units = text.getBuffer();
    const int32_t n = text.length();
    const size_t at = out.size();
    // Room for one byte per unit; if narrowing fails, the resize back to the old length drops
    // whatever was written before the converter runs.
    out.resize(at + static_cast<size_t>(n));
    if (NarrowAscii(units, static_cast<size_t>(n), out.data() + at)) return;
    out.resize(at);
  } else if (m_console.ascii && IsAsciiOnly(text)) {
    AppendAscii(out, text.getBuffer(), text.length(), csv);
    return;
  }
  if (csv && text.indexOf(u'"') >= 0) {
    // Quotes are doubled on a copy before conversion, so the converter encodes both of them and
    // the caller's text stays unchanged.
    m_text = text;
    m_text.findAndReplace(u"\"", u"\"\"");
    out.append(m_console.converter->fromUnicodeString(m_text, m_bytes));
    return;
  }
  out.append(m_console.converter->fromUnicodeString(text, m_bytes));
}

void ConsoleText::AppendSystem(std::string& out, const std::string& bytes, bool csv) {
  if (m_system.converter == nullptr) QEV_INTERNAL_ERROR();
  // Both code pages must keep ASCII, since the bytes are read in one and written in the other.
  if (m_system.ascii && m_console.ascii && IsAsciiOnly(bytes)) {
    AppendAscii(out, bytes, csv);
    return;
  }
  icu::UnicodeString text;
  m_system.converter->toUnicodeString(bytes, text);
  Append(out, text, csv);
}
