#include "reports/UIColumn.h"

#include <unicode/fieldpos.h>
#include <unicode/datefmt.h>
#include <unicode/timezone.h>
#include <unicode/msgfmt.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "foundation/ConverterManager.h"
#include "foundation/Exception.h"
#include "foundation/Revisor.h"
#include "foundation/TimeStamps.h"
#include "foundation/UIEvent.h"

QEV_REVISION(UIColumn);

namespace {

// The formatter of a column pattern in the default locale. Building one
// (with its number and date formats) costs far more than formatting a
// value, and a report formats the same few patterns for every line, so each
// thread keeps the formatters it built. Null for a pattern ICU refuses.
// A clock formatter's date and time parts show the fields of a date taken as
// GMT, so a value built from local clock fields shows them unchanged,
// whatever zone ICU assumes.
const icu::MessageFormat* FormatterOf(const icu::UnicodeString& pattern, bool clock) {
  thread_local std::map<std::tuple<std::string, icu::UnicodeString, bool>, std::unique_ptr<icu::MessageFormat>> cache;
  const icu::Locale& locale = icu::Locale::getDefault();
  auto [it, added] = cache.try_emplace({locale.getName(), pattern, clock});
  if (!added) return it->second.get();
  UErrorCode status = U_ZERO_ERROR;
  auto format = std::make_unique<icu::MessageFormat>(pattern, locale, status);
  if (U_FAILURE(status)) return nullptr;
  // The array of parts is valid only until the next call to the format.
  std::vector<std::pair<int32_t, std::unique_ptr<icu::DateFormat>>> dates;
  int32_t count = 0;
  const icu::Format** parts = clock ? format->getFormats(count) : nullptr;
  for (int32_t i = 0; parts != nullptr && i < count; ++i)
    if (const auto* date = dynamic_cast<const icu::DateFormat*>(parts[i])) dates.emplace_back(i, date->clone());
  for (auto& [i, date] : dates) {
    date->setTimeZone(*icu::TimeZone::getGMT());
    format->setFormat(i, *date);
  }
  it->second = std::move(format);
  return it->second.get();
}

icu::UnicodeString FormatWith(const icu::MessageFormat* format, const icu::Formattable& value) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text;
  if (format == nullptr) return text;
  icu::FieldPosition position(0);
  format->format(&value, 1, text, position, status);
  return text;
}

// The decimal text of a number, as UTF-16.
icu::UnicodeString Decimal(int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return icu::UnicodeString(digits, static_cast<int32_t>(end - digits), icu::UnicodeString::kInvariant);
}

// Whether the formatter writes any 32-bit integer as its plain decimal
// text (no grouping, ASCII digits and minus sign, nothing around it), so
// that the text can be had without ICU. Probed once per formatter with
// numbers that hold every digit, both signs and zero.
bool WritesPlainIntegers(const icu::MessageFormat* format) {
  thread_local std::map<const icu::MessageFormat*, bool> known;
  auto [it, added] = known.try_emplace(format, false);
  if (added && format != nullptr) {
    bool plain = true;
    for (int32_t probe : {0, 7, 1234567890, -1234567890, -9})
      plain = plain && FormatWith(format, icu::Formattable(probe)) == Decimal(probe);
    it->second = plain;
  }
  return it->second;
}

// The value through the formatter; integers the formatter writes plainly
// without it.
icu::UnicodeString FormatValue(const icu::MessageFormat* format, const icu::Formattable& value) {
  if (value.getType() == icu::Formattable::kLong && WritesPlainIntegers(format)) return Decimal(value.getLong());
  return FormatWith(format, value);
}

icu::UnicodeString FormatOne(const icu::UnicodeString& pattern, const icu::Formattable& value) {
  return FormatValue(FormatterOf(pattern, false), value);
}

// Column patterns of a date or a time of day whose text can be made by
// arithmetic on the seconds: "yyyy-MM-dd" and "HH:mm:ss" of the GMT fields.
enum class ClockText { kNone, kDate, kTime };

// Two decimal digits of a number from 0 to 99.
char* TwoDigits(char* p, int value) {
  p[0] = static_cast<char>('0' + value / 10);
  p[1] = static_cast<char>('0' + value % 10);
  return p + 2;
}

// The fields of a time in seconds since 1970 read as GMT, by arithmetic on
// the day number (proleptic Gregorian calendar): "yyyy-MM-dd" or
// "HH:mm:ss" as printf's "%04lld-%02d-%02d" and "%02d:%02d:%02d" write them.
// Printable ASCII into text; returns the length.
size_t ClockChars(int64_t seconds, ClockText kind, char (&text)[32]) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  char* end = text;
  if (kind == ClockText::kTime) {
    end = TwoDigits(end, static_cast<int>(rest / 3600));
    *end++ = ':';
    end = TwoDigits(end, static_cast<int>(rest / 60 % 60));
    *end++ = ':';
    end = TwoDigits(end, static_cast<int>(rest % 60));
  } else {
    // Days to civil date (H. Hinnant's algorithm).
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    if (year >= 0 && year <= 9999) {
      end = TwoDigits(end, static_cast<int>(year / 100));
      end = TwoDigits(end, static_cast<int>(year % 100));
    } else {
      end += std::snprintf(text, sizeof text, "%04lld", static_cast<long long>(year));
    }
    *end++ = '-';
    end = TwoDigits(end, static_cast<int>(month));
    *end++ = '-';
    end = TwoDigits(end, static_cast<int>(day));
  }
  return static_cast<size_t>(end - text);
}

icu::UnicodeString ClockFields(int64_t seconds, ClockText kind) {
  char text[32];
  const size_t n = ClockChars(seconds, kind, text);
  return icu::UnicodeString(text, static_cast<int32_t>(n), icu::UnicodeString::kInvariant);
}

// Whether the clock formatter of the pattern writes what ClockFields
// writes; probed once per formatter with times across leap days, century
// ends and both sides of 1970.
ClockText ClockTextOf(const icu::MessageFormat* format, const icu::UnicodeString& pattern) {
  thread_local std::map<const icu::MessageFormat*, ClockText> known;
  auto [it, added] = known.try_emplace(format, ClockText::kNone);
  if (!added || format == nullptr) return it->second;
  ClockText kind = ClockText::kNone;
  if (pattern == icu::UnicodeString(u"{0,date,yyyy-MM-dd}"))
    kind = ClockText::kDate;
  else if (pattern == icu::UnicodeString(u"{0,time,HH:mm:ss}"))
    kind = ClockText::kTime;
  for (int64_t probe : {int64_t{0}, int64_t{951868799}, int64_t{951868800}, int64_t{1078913045}, int64_t{-31536001},
                        int64_t{4107542399}, int64_t{1709251199}}) {
    if (kind == ClockText::kNone) break;
    if (FormatWith(format, icu::Formattable(static_cast<UDate>(probe) * 1000.0, icu::Formattable::kIsDate)) !=
        ClockFields(probe, kind))
      kind = ClockText::kNone;
  }
  it->second = kind;
  return kind;
}

// Whether every unit is printable ASCII (blank to tilde), each a column
// wide; tested without branches so that the compiler can vectorise it.
bool IsPrintableAscii(const char16_t* p, int32_t n) {
  unsigned outside = 0;
  for (int32_t k = 0; k < n; ++k) outside |= static_cast<uint16_t>(p[k] - 0x20) >= 0x5F ? 1U : 0U;
  return outside == 0;
}

}  // namespace

int DisplayWidth(const icu::UnicodeString& text) {
  const char16_t* p = text.getBuffer();
  const int32_t n = text.length();
  if (p == nullptr) return 0;
  if (IsPrintableAscii(p, n)) return n;
  int32_t i = 0;
  while (i < n && p[i] >= 0x20 && p[i] < 0x7F) ++i;
  if (i == n) return n;
  int width = i;
  while (i < n) {
    UChar32 c;
    U16_NEXT(p, i, n, c);
    const int8_t category = static_cast<int8_t>(u_charType(c));
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR ||
        category == U_CONTROL_CHAR || c == 0x200B)
      continue;
    const int eaw = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    width += eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH ? 2 : 1;
  }
  return width;
}

UIColumn::UIColumn(const icu::UnicodeString& key) : m_ustrKey(key) {}

UIColumn::~UIColumn() = default;

void UIColumn::SetWidth(int width) {
  if (width > m_nWidth) m_nWidth = width;
}

void UIColumn::SetValue(const icu::Formattable& value) {
  switch (value.getType()) {
    case icu::Formattable::kString:
      SetText(value.getString());
      break;
    case icu::Formattable::kLong:
      SetInteger(value.getLong());
      break;
    case icu::Formattable::kDate:
      SetDate(value.getDate());
      break;
    default:
      m_kind = Kind::kOther;
      m_other = value;
      break;
  }
}

icu::Formattable UIColumn::GetValue() const {
  switch (m_kind) {
    case Kind::kText:
      return icu::Formattable(Text());
    case Kind::kInteger:
      return icu::Formattable(m_nInteger);
    case Kind::kDate:
      return icu::Formattable(m_date, icu::Formattable::kIsDate);
    default:
      return m_other;
  }
}

namespace {

// What the bundle says of a column key: its title, pattern and width, or
// that it lacks the key (status).
struct ColumnEntry {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString title, format;
  int32_t width = 0;
};

ColumnEntry LookUpColumn(const icu::ResourceBundle* bundle, const std::string& key) {
  ColumnEntry out;
  if (bundle == nullptr) {
    out.status = U_MISSING_RESOURCE_ERROR;
    return out;
  }
  icu::ResourceBundle entry = bundle->get(key.c_str(), out.status);
  out.title = entry.getStringEx("header", out.status);
  out.format = entry.getStringEx("format", out.status);
  out.width = entry.get("width", out.status).getInt(out.status);
  return out;
}

// Reports make a table's columns anew for every transaction or operation,
// so the entries looked up are kept per thread, by bundle and column key. A
// bundle is told by its address, its table key and its locale name (the
// latter two as the addresses ICU keeps them at: a bundle object given other
// contents has another table key).
const ColumnEntry& CachedColumn(const icu::ResourceBundle* bundle, const icu::UnicodeString& key) {
  using Id = std::tuple<const void*, const void*, const void*, icu::UnicodeString>;
  thread_local std::map<Id, ColumnEntry> cache;
  const void* table = bundle != nullptr ? bundle->getKey() : nullptr;
  const void* locale = bundle != nullptr ? bundle->getLocale().getName() : nullptr;
  auto it = cache.find(Id{bundle, table, locale, key});
  if (it == cache.end()) {
    std::string name;
    ConverterManager::fromUnicodeString(ConverterManager::CONSOLE, key, name);
    it = cache.emplace(Id{bundle, table, locale, key}, LookUpColumn(bundle, name)).first;
  }
  return it->second;
}

}  // namespace

void UIColumn::ResolveFirst(const icu::ResourceBundle* bundle) {
  m_bResolved = true;
  // Each column is looked up on its own: a key missing from the bundle
  // affects its own column only.
  const ColumnEntry& entry = CachedColumn(bundle, m_ustrKey);
  if (U_SUCCESS(entry.status)) {
    m_ustrTitle = entry.title;
    m_ustrFormat = entry.format;
    SetWidth(entry.width);
    m_nResolvedWidth = std::max(entry.width, 0);
  } else if (entry.status == U_MISSING_RESOURCE_ERROR) {
    m_ustrTitle = m_ustrKey;
    if (m_nWidth == 0) m_nWidth = m_ustrKey.length() + 1;
    m_ustrFormat = icu::UnicodeString(u"{0}");
    m_bKeyWidth = true;
  }
  if (m_ustrTitle.isEmpty()) m_ustrTitle = m_ustrKey;
  m_bFormatterSet = false;
  NewTable();
  m_bPlainPattern = IsPlainPattern(m_ustrFormat);
  const icu::UnicodeString& title = m_ustrTitle.isEmpty() ? m_ustrKey : m_ustrTitle;
  m_strTitleUTF8.clear();
  m_bTitleExact = UIEvent::AppendUTF8(title, m_strTitleUTF8);
  m_nTitleKnown = UIEvent::KnownOf(title);
  m_nTitleLength = title.length();
  m_nTitleWidth = DisplayWidth(title);
}

icu::UnicodeString UIColumn::Pad(const icu::UnicodeString& text) const {
  icu::UnicodeString cell(text);
  // By the columns the text takes on a terminal: a letter of several bytes
  // takes one, a wide East Asian letter two. A longer text still keeps a
  // blank before the next column.
  const int n = DisplayWidth(text);
  cell.padTrailing(cell.length() + (n <= m_nWidth ? m_nWidth + 1 - n : 1), u' ');
  return cell;
}

void UIColumn::AppendPadding(int columns, std::string& out) const {
  out.append(static_cast<size_t>(columns <= m_nWidth ? m_nWidth + 1 - columns : 1), ' ');
}

void UIColumn::PutPadded(std::string_view bytes, int columns, std::string& out, size_t& at) const {
  const size_t padding = static_cast<size_t>(columns <= m_nWidth ? m_nWidth + 1 - columns : 1);
  const size_t end = at + bytes.size() + padding;
  // Past the room laid down, more spaces.
  if (end > out.size()) out.resize(end, ' ');
  if (!bytes.empty()) std::memcpy(out.data() + at, bytes.data(), bytes.size());
  at = end;
}

bool UIColumn::PutPadded(const icu::UnicodeString& text, std::string& out, size_t& at, unsigned& known) const {
  const char16_t* p = text.getBuffer();
  const int32_t n = text.length();
  if (p != nullptr) {
    // Printable ASCII is a byte and a column a unit: the text and its
    // padding in one go, checked while copied; anything else is taken back.
    const size_t padding = static_cast<size_t>(n <= m_nWidth ? m_nWidth + 1 - n : 1);
    const size_t end = at + static_cast<size_t>(n) + padding;
    if (end > out.size()) out.resize(end, ' ');
    if (NarrowPrintable(p, n, out.data() + at)) {
      at = end;
      return true;
    }
  }
  // Appended at the end, the room after the cell given up.
  out.resize(at);
  const bool appended = AppendTextPadded(text, at, out, known);
  at = out.size();
  return appended;
}

bool UIColumn::AppendTextPadded(const icu::UnicodeString& text, size_t start, std::string& out,
                                unsigned& known) const {
  if (!UIEvent::AppendUTF8(text, out)) return false;
  known &= UIEvent::KnownOf(text);
  // Printable ASCII takes a column a byte; anything else is counted as
  // DisplayWidth counts it.
  size_t i = start;
  while (i < out.size() && static_cast<unsigned char>(out[i]) >= 0x20 && static_cast<unsigned char>(out[i]) < 0x7F)
    ++i;
  AppendPadding(i == out.size() ? static_cast<int>(out.size() - start) : DisplayWidth(text), out);
  return true;
}

const icu::MessageFormat* UIColumn::Formatter(bool clock, const char* locale) const {
  if (locale == nullptr) locale = icu::Locale::getDefault().getName();
  if (!m_bFormatterSet || m_bFormatterClock != clock || m_strFormatterLocale != locale) {
    m_pFormatter = FormatterOf(m_ustrFormat, clock);
    NewTable();
    m_bFormatterSet = true;
    m_bFormatterClock = clock;
    m_strFormatterLocale = locale;
  }
  return m_pFormatter;
}

icu::UnicodeString UIColumn::TitleCell() const { return Pad(m_ustrTitle.isEmpty() ? m_ustrKey : m_ustrTitle); }


namespace {

const icu::UnicodeString& PlainPattern() {
  static const icu::UnicodeString c_plain(u"{0}");
  return c_plain;
}

}  // namespace

// The text of a date cell, kept per formatter for the last time it showed:
// the operations of one transaction share its time.
// A text made by ClockChars is kept as its bytes alone (printable ASCII:
// exact, a column a byte) until asked for as text.
struct UIColumn::DateCell {
  bool known = false;
  UDate clock = 0;
  icu::UnicodeString text;
  bool textKnown = false;
  std::string utf8;
  int width = 0;
  bool exact = false;
  unsigned utf8Known = 0;  // UIEvent::KNOWN_* bits of utf8
};

namespace {

using DateCell = UIColumn::DateCell;

// The local clock fields of a time in seconds since 1970, as seconds of a
// GMT clock (the C library's zone, as localtime_r gives them).
time_t LocalClock(time_t seconds) {
  // The clock fields read back as GMT are the time plus the zone's offset
  // at that time (timegm of them, without its normalising search).
  std::tm tm{};
  if (ToLocal(static_cast<long>(seconds), tm)) return seconds + tm.tm_gmtoff;
  return timegm(&tm);
}

// The date cell kept for the formatter.
DateCell& DateCellFor(const icu::MessageFormat* format) {
  thread_local std::map<const icu::MessageFormat*, DateCell> last;
  return last[format];
}

// The local clock fields of the time (as the C library's zone gives them),
// shown through a formatter that reads them back as GMT; cell is the
// formatter's (DateCellFor).
const DateCell& DateCellOf(DateCell& cell, const icu::MessageFormat* format, const icu::UnicodeString& pattern,
                           UDate date) {
  const time_t clockSeconds = LocalClock(static_cast<time_t>(date / 1000));
  const UDate clock = static_cast<UDate>(clockSeconds) * 1000.0;
  if (!cell.known || cell.clock != clock) {
    cell.known = true;
    cell.clock = clock;
    const ClockText kind = ClockTextOf(format, pattern);
    if (kind != ClockText::kNone) {
      char text[32];
      const size_t n = ClockChars(static_cast<int64_t>(clockSeconds), kind, text);
      cell.utf8.assign(text, n);
      cell.textKnown = false;
      cell.exact = true;
      cell.utf8Known = UIEvent::KNOWN_PLAIN;
      cell.width = static_cast<int>(n);
    } else {
      cell.text = FormatWith(format, icu::Formattable(clock, icu::Formattable::kIsDate));
      cell.textKnown = true;
      cell.utf8.clear();
      cell.exact = UIEvent::AppendUTF8(cell.text, cell.utf8);
      cell.utf8Known = UIEvent::KnownOf(cell.text);
      cell.width = DisplayWidth(cell.text);
    }
  }
  return cell;
}

// The cell's text (made from its bytes when only they are kept).
const icu::UnicodeString& DateCellText(DateCell& cell) {
  if (!cell.textKnown) {
    cell.text = icu::UnicodeString(cell.utf8.data(), static_cast<int32_t>(cell.utf8.size()),
                                   icu::UnicodeString::kInvariant);
    cell.textKnown = true;
  }
  return cell.text;
}

}  // namespace

bool UIColumn::IsPlainPattern(const icu::UnicodeString& format) { return format == PlainPattern(); }


icu::UnicodeString UIColumn::ValueText() const {
  if (ShownPlain()) {
    // A value that is no text is shown as "{0}" would show it.
    if (m_kind == Kind::kText) return Text();
    return FormatOne(PlainPattern(), GetValue());
  }
  if (m_kind == Kind::kDate) {
    const icu::MessageFormat* format = Formatter(true);
    DateCell& cell = DateCellFor(format);
    DateCellOf(cell, format, m_ustrFormat, m_date);
    return DateCellText(cell);
  }
  return FormatValue(Formatter(false), GetValue());
}

icu::UnicodeString UIColumn::Format() const { return Pad(ValueText()); }

bool UIColumn::PlainIntegers(bool plain, const char* locale) const {
  if (plain) {
    if (m_nPlainDefault < 0) m_nPlainDefault = WritesPlainIntegers(FormatterOf(PlainPattern(), false)) ? 1 : 0;
    return m_nPlainDefault == 1;
  }
  if (m_nPlainIntegers < 0) m_nPlainIntegers = WritesPlainIntegers(Formatter(false, locale)) ? 1 : 0;
  return m_nPlainIntegers == 1;
}

bool UIColumn::PutCell(std::string& out, size_t& at, const char* locale, unsigned& bits) const {
  const bool plain = ShownPlain();
  if (m_kind == Kind::kText && plain) {
    if (m_bPrintable && m_pTextRef == nullptr) {
      // A column a byte, as PutPadded copies printable ASCII.
      const std::string_view bytes = PrintableBytes();
      PutPadded(bytes, static_cast<int>(bytes.size()), out, at);
      return true;
    }
    return PutPadded(Text(), out, at, bits);
  }
  // The table's answer once known, asked for otherwise.
  const int8_t known = plain ? m_nPlainDefault : m_nPlainIntegers;
  if (m_kind == Kind::kInteger && (known >= 0 ? known == 1 : PlainIntegers(plain, locale))) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, m_nInteger).ptr;
    PutPadded(std::string_view(digits, static_cast<size_t>(end - digits)), static_cast<int>(end - digits), out, at);
    return true;
  }
  if (m_kind == Kind::kDate && !plain) {
    if (m_pDateCell == nullptr) {
      // The cell kept for the formatter is looked up again only when the
      // formatter changed since the last table.
      const icu::MessageFormat* format = Formatter(true, locale);
      if (format != m_pDateFormatter || m_pKeptDateCell == nullptr) m_pKeptDateCell = &DateCellFor(format);
      m_pDateFormatter = format;
      m_pDateCell = m_pKeptDateCell;
    }
    const DateCell& cell = DateCellOf(*m_pDateCell, m_pDateFormatter, m_ustrFormat, m_date);
    if (!cell.exact) return false;
    bits &= cell.utf8Known;
    PutPadded(cell.utf8, cell.width, out, at);
    return true;
  }
  return PutPadded(ValueText(), out, at, bits);
}
