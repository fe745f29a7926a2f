#include "reports/UIColumn.h"

#include <unicode/fieldpos.h>
#include <unicode/gregocal.h>
#include <unicode/msgfmt.h>

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "foundation/ConverterManager.h"
#include "foundation/Exception.h"
#include "foundation/Revisor.h"

QEV_REVISION(UIColumn);

namespace {

// Bytes of the text in the process default code page.
int ByteLength(const icu::UnicodeString& text) { return static_cast<int>(ToDefaultCodepage(text).size()); }

// The formatter of a column pattern in the default locale. Building one
// (with its number and date formats) costs far more than formatting a
// value, and a report formats the same few patterns for every line, so each
// thread keeps the formatters it built. Null for a pattern ICU refuses.
const icu::MessageFormat* FormatterOf(const icu::UnicodeString& pattern) {
  thread_local std::map<std::pair<std::string, icu::UnicodeString>, std::unique_ptr<icu::MessageFormat>> cache;
  const icu::Locale& locale = icu::Locale::getDefault();
  auto [it, added] = cache.try_emplace({locale.getName(), pattern});
  if (added) {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::MessageFormat>(pattern, locale, status);
    if (U_SUCCESS(status)) it->second = std::move(format);
  }
  return it->second.get();
}

icu::UnicodeString FormatOne(const icu::UnicodeString& pattern, const icu::Formattable& value) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text;
  const icu::MessageFormat* format = FormatterOf(pattern);
  if (format == nullptr) return text;
  icu::FieldPosition position(0);
  format->format(&value, 1, text, position, status);
  return text;
}

}  // namespace

UIColumn::UIColumn(const icu::UnicodeString& key) : m_ustrKey(key), m_value(icu::UnicodeString()) {}

UIColumn::~UIColumn() = default;

void UIColumn::SetWidth(int width) {
  if (width > m_nWidth) m_nWidth = width;
}

void UIColumn::Resolve(const icu::ResourceBundle* bundle) {
  if (m_bResolved) return;
  m_bResolved = true;
  std::string key;
  ConverterManager::fromUnicodeString(ConverterManager::CONSOLE, m_ustrKey, key);
  // Each column is looked up on its own: a key missing from the bundle
  // affects its own column only.
  UErrorCode status = bundle != nullptr ? U_ZERO_ERROR : U_MISSING_RESOURCE_ERROR;
  icu::UnicodeString title, format;
  int32_t width = 0;
  if (bundle != nullptr) {
    icu::ResourceBundle entry = bundle->get(key.c_str(), status);
    title = entry.getStringEx("header", status);
    format = entry.getStringEx("format", status);
    width = entry.get("width", status).getInt(status);
  }
  if (U_SUCCESS(status)) {
    m_ustrTitle = title;
    m_ustrFormat = format;
    SetWidth(width);
  } else if (status == U_MISSING_RESOURCE_ERROR) {
    m_ustrTitle = m_ustrKey;
    if (m_nWidth == 0) m_nWidth = m_ustrKey.length() + 1;
    m_ustrFormat = icu::UnicodeString(u"{0}");
  }
  if (m_ustrTitle.isEmpty()) m_ustrTitle = m_ustrKey;
}

icu::UnicodeString UIColumn::Pad(const icu::UnicodeString& text) const {
  icu::UnicodeString cell(text);
  const int n = ByteLength(text);
  if (n <= m_nWidth) cell.padTrailing(cell.length() + (m_nWidth + 1 - n), u' ');
  return cell;
}

icu::UnicodeString UIColumn::TitleCell() const { return Pad(m_ustrTitle.isEmpty() ? m_ustrKey : m_ustrTitle); }

icu::UnicodeString UIColumn::Format() const {
  icu::UnicodeString text;
  if (m_ustrFormat.isEmpty()) {
    // A value that is no text is shown as "{0}" would show it.
    if (m_value.getType() == icu::Formattable::kString)
      text = m_value.getString();
    else
      text = FormatOne(icu::UnicodeString(u"{0}"), m_value);
  } else if (m_value.getType() == icu::Formattable::kDate) {
    // The local clock fields of the time, formatted in ICU's calendar.
    const time_t seconds = static_cast<time_t>(m_value.getDate() / 1000);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(tm.tm_year + 1900, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                                    status);
    const UDate date = calendar.getTime(status);
    if (U_SUCCESS(status)) text = FormatOne(m_ustrFormat, icu::Formattable(date, icu::Formattable::kIsDate));
  } else {
    text = FormatOne(m_ustrFormat, m_value);
  }
  return Pad(text);
}
