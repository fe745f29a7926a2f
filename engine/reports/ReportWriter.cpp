#include "reports/ReportWriter.h"

#include <algorithm>
#include <cstring>

#include "foundation/ConverterManager.h"
#include "foundation/Exception.h"
#include "foundation/Revisor.h"
#include "reports/UIColumn.h"

QEV_REVISION(ReportWriter);

namespace {

icu::UnicodeString Repeat(char16_t c, int32_t n) {
  icu::UnicodeString s;
  if (n > 0) s.padTrailing(n, c);
  return s;
}

constexpr int32_t kFooterWidth = 75;

// The thread's locale for new tables; null for ICU's default at each.
thread_local const char* t_tableLocale = nullptr;

}  // namespace

ReportWriter::ReportWriter() { SetType(TYPE_REPORT); }

ReportWriter::ReportWriter(const char* key) : UIFormattedMessage(key) { SetType(TYPE_REPORT); }

ReportWriter::~ReportWriter() { DeleteColumns(); }

void ReportWriter::DeleteColumns() {
  for (UIColumn* c : m_columns) delete c;
  m_columns.clear();
  m_bHeaderComposed = false;
  m_bColumnsResolved = false;
}

void ReportWriter::NewReport(const char* key) {
  close();
  NewMessage(key);
}

void ReportWriter::RepeatHeader() { m_bHeaderDone = false; }

void ReportWriter::close() {
  SetArgCount(0);
  SetMessageKey("");
  m_bHeaderDone = m_bRowDone = m_bPrintHeaderDivider = m_bPrintFooterDivider = false;
  m_ustrAppended.remove();
  m_rbKeys.clear();
  DeleteColumns();
}

void ReportWriter::AddRBKey(const char* key) { m_rbKeys.emplace_back(key != nullptr ? key : ""); }
void ReportWriter::AddRBKey(const std::string& key) { m_rbKeys.push_back(key); }

void ReportWriter::Append(const char* text) {
  if (text != nullptr) m_ustrAppended += FromDefaultCodepage(text, strlen(text));
}
void ReportWriter::Append(const std::string& text) { m_ustrAppended += FromDefaultCodepage(text.data(), text.size()); }
void ReportWriter::Append(const icu::UnicodeString& text) { m_ustrAppended += text; }
void ReportWriter::Append(const char* key, icu::Formattable value) {
  icu::UnicodeString text;
  m_ustrAppended += AdhocFormat(key, value, text);
}

void ReportWriter::AddColumn(const char* key) { AddColumn(std::string(key != nullptr ? key : "")); }
void ReportWriter::AddColumn(const std::string& key) {
  AddColumn(ConverterManager::toUnicodeString(ConverterManager::CONSOLE, key));
}
void ReportWriter::AddColumn(const icu::UnicodeString& key) {
  m_columns.push_back(new UIColumn(key));
  m_bHeaderComposed = false;
  m_bColumnsResolved = false;
}

void ReportWriter::ColumnOutOfRange() { QEV_INTERNAL_ERROR(); }

void ReportWriter::SetValue(int column, const icu::Formattable& value) {
  Column(column).SetValue(value);
  m_bRowDone = false;
}

icu::UnicodeString ReportWriter::FromBytes(const char* bytes, size_t length) {
  // ASCII reads the same in every code page that keeps it; the common case
  // (ids, log positions) needs no converter.
  size_t i = 0;
  while (i < length && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  if (i == length && length != 0 && DefaultCodepageKeepsASCII())
    return icu::UnicodeString::fromUTF8(icu::StringPiece(bytes, static_cast<int32_t>(length)));
  return FromDefaultCodepage(bytes, length);
}

void ReportWriter::SetColumnValue(int column, int value) {
  Column(column).SetInteger(static_cast<int32_t>(value));
  m_bRowDone = false;
}
void ReportWriter::SetBytes(int column, const char* bytes, size_t length) {
  UIColumn& c = Column(column);
  m_bRowDone = false;
  // Printable ASCII reads the same in every code page that keeps ASCII:
  // kept as bytes (ids, log positions), shown without a round trip
  // through Unicode.
  size_t i = 0;
  while (i < length && static_cast<unsigned char>(bytes[i]) - 0x20U < 0x5FU) ++i;
  if (i == length && length != 0 && DefaultCodepageKeepsASCII()) {
    c.SetPrintableText(bytes, length);
    return;
  }
  c.SetText(FromBytes(bytes, length));
}
void ReportWriter::SetColumnValue(int column, const char* text) {
  if (text == nullptr) text = "";
  SetBytes(column, text, strlen(text));
}
void ReportWriter::SetColumnValue(int column, const std::string& text) { SetBytes(column, text.data(), text.size()); }
void ReportWriter::SetColumnValue(int column, const icu::UnicodeString& text) {
  Column(column).SetText(text);
  m_bRowDone = false;
}
void ReportWriter::SetColumnValueRef(int column, const icu::UnicodeString& text) {
  Column(column).SetTextRef(text);
  m_bRowDone = false;
}
void ReportWriter::SetColumnValuePrintableRef(int column, std::string_view bytes) {
  Column(column).SetPrintableTextRef(bytes);
  m_bRowDone = false;
}
void ReportWriter::SetColumnValueDate(int column, long time) {
  Column(column).SetDate(static_cast<UDate>(time) * 1000.0);
  m_bRowDone = false;
}
void ReportWriter::SetColumnValueRB(int column, const std::string& key) {
  icu::UnicodeString text;
  SetValue(column, icu::Formattable(GetBasicRBMessage(key, text)));
}
void ReportWriter::SetColumnWidth(int column, int width) { Column(column).SetWidth(width); }

void ReportWriter::ResetColumnWidths() {
  m_bColumnsResolved = false;
  for (UIColumn* c : m_columns) c->ResetWidth();
}

icu::UnicodeString& ReportWriter::GetMessage(icu::UnicodeString& out) {
  out.remove();
  icu::UnicodeString titles;
  bool titlesBuilt = false;
  if (!m_columns.empty()) {
    for (UIColumn* c : m_columns) c->Resolve(m_pBundle);
    if (!m_bHeaderDone) {
      out += u'\n';
      icu::UnicodeString underline;
      for (const UIColumn* c : m_columns) {
        titles += c->TitleCell();
        underline += Repeat(u'-', c->GetWidth());
        underline += u' ';
      }
      titlesBuilt = true;
      if (m_bPrintHeaderDivider) {
        out += Repeat(u'=', titles.length() - 1);
        out += u'\n';
      }
      out += titles;
      out += u'\n';
      out += underline;
      out += u'\n';
    }
    if (!m_bRowDone) {
      for (const UIColumn* c : m_columns) out += c->Format();
      out += u'\n';
    }
  }
  if (m_bPrintFooterDivider) {
    out += Repeat(u'-', titlesBuilt ? titles.length() - 1 : kFooterWidth);
    out += u'\n';
  }
  if (!m_strKey.empty()) {
    GetFormatMessage(out);
    if (m_rbKeys.empty() && m_ustrAppended.isEmpty()) out += u'\n';
  }
  if (!m_rbKeys.empty()) {
    icu::UnicodeString text;
    for (const std::string& key : m_rbKeys) {
      out += u' ';
      out += GetBasicRBMessage(key, text);
    }
    out += u'\n';
  }
  out += m_ustrAppended;
  return out;
}

void ReportWriter::ComposeHeader() {
  // Resolving changes nothing more once every column was resolved since
  // it was added or its width reset.
  if (!m_bColumnsResolved)
    for (UIColumn* c : m_columns) c->Resolve(m_pBundle);
  m_bColumnsResolved = true;
  const size_t count = m_columns.size();
  if (m_bHeaderComposed && m_composedWidths.size() == count) {
    bool same = true;
    for (size_t i = 0; same && i < count; ++i) same = m_composedWidths[i] == m_columns[i]->GetWidth();
    if (same) return;
  }
  m_bHeaderComposed = true;
  m_composedWidths.resize(count);
  m_bHeaderExact = true;
  m_nHeaderKnown = UIEvent::KNOWN_PLAIN;
  m_nTitlesLength = 0;
  // Each title padded as UIColumn::TitleCell pads it: to width + 1 columns,
  // or one blank after a longer title. The sizes first, then the bytes in
  // place: the table of an operation's images is sized anew for each.
  size_t titles = 0, underline = 0;
  for (size_t i = 0; i < count; ++i) {
    const UIColumn* c = m_columns[i];
    const int width = c->GetWidth();
    const int title = c->GetTitleWidth();
    const int32_t padding = title <= width ? width + 1 - title : 1;
    m_bHeaderExact = m_bHeaderExact && c->IsTitleExact();
    m_nHeaderKnown &= c->GetTitleKnown();
    m_nTitlesLength += c->GetTitleLength() + padding;
    titles += c->GetTitleUTF8().size() + static_cast<size_t>(padding);
    underline += static_cast<size_t>(std::max(width, 0)) + 1;
    m_composedWidths[i] = width;
  }
  // The title line and the underline, each with its line end, in one.
  m_strHeaderLines.assign(titles + 1 + underline + 1, '-');
  char* t = m_strHeaderLines.data();
  char* u = t + titles + 1;
  t[titles] = '\n';
  u[underline] = '\n';
  for (size_t i = 0; i < count; ++i) {
    const UIColumn* c = m_columns[i];
    const std::string& title = c->GetTitleUTF8();
    const size_t width = static_cast<size_t>(std::max(m_composedWidths[i], 0));
    const int titleWidth = c->GetTitleWidth();
    const size_t padding =
        static_cast<size_t>(titleWidth <= m_composedWidths[i] ? m_composedWidths[i] + 1 - titleWidth : 1);
    std::memcpy(t, title.data(), title.size());
    std::memset(t + title.size(), ' ', padding);
    t += title.size() + padding;
    u[width] = ' ';
    u += width + 1;
  }
}

bool ReportWriter::GetMessageUTF8(std::string& out) {
  out.clear();
  return AppendMessageUTF8(out);
}

bool ReportWriter::AppendMessageUTF8(std::string& out) {
  unsigned known = 0;
  return AppendMessageUTF8(out, known);
}

bool ReportWriter::AppendMessageUTF8(std::string& out, unsigned& known) {
  const size_t start = out.size();
  // Dividers, blanks and line ends are plain ASCII; the titles and cells
  // say what they add.
  known = KNOWN_PLAIN;
  // The line composed as text, in place of what was appended of it.
  auto asText = [this, &out, start, &known] {
    out.resize(start);
    known = 0;
    icu::UnicodeString text;
    return AppendUTF8(GetMessage(text), out);
  };
  // Appended text alone (a blank line, say) is the whole text.
  if (m_strKey.empty() && m_rbKeys.empty() && m_columns.empty() && !m_bPrintFooterDivider) {
    known = KnownOf(m_ustrAppended);
    return AppendUTF8(m_ustrAppended, out);
  }
  // Messages of a key, bundle texts and appended text are composed as text.
  if (!m_strKey.empty() || !m_rbKeys.empty() || !m_ustrAppended.isEmpty()) return asText();
  bool titlesBuilt = false;
  // The default locale's name for the cells of a new table's first row,
  // read once for all its columns.
  const char* locale = nullptr;
  if (!m_columns.empty()) {
    if (m_bHeaderDone) {
      // Only the row: the titles are not needed, and the columns need
      // resolving only when added or reset since.
      if (!m_bColumnsResolved)
        for (UIColumn* c : m_columns) c->Resolve(m_pBundle);
      m_bColumnsResolved = true;
    } else {
      ComposeHeader();
      // A new table: its cells are formatted in the locale of now.
      for (const UIColumn* c : m_columns) c->NewTable();
      locale = t_tableLocale != nullptr ? t_tableLocale : icu::Locale::getDefault().getName();
      if (!m_bHeaderExact) return asText();
      out += '\n';
      if (m_bPrintHeaderDivider && m_nTitlesLength > 1) out.append(static_cast<size_t>(m_nTitlesLength - 1), '=');
      if (m_bPrintHeaderDivider) out += '\n';
      out += m_strHeaderLines;
      known &= m_nHeaderKnown;
      titlesBuilt = true;
    }
    if (!m_bRowDone) {
      // The row's room is laid down in spaces at once, as wide as its
      // columns; the cells are written over it, and their padding is there
      // already.
      size_t room = 1;
      for (const UIColumn* c : m_columns) room += static_cast<size_t>(std::max(c->GetWidth(), 0)) + 1;
      size_t at = out.size();
      out.resize(at + room, ' ');
      for (const UIColumn* c : m_columns)
        if (!c->PutCell(out, at, locale, known)) return asText();
      out.resize(at);
      out += '\n';
    }
  }
  if (m_bPrintFooterDivider) {
    const int32_t n = titlesBuilt ? m_nTitlesLength - 1 : kFooterWidth;
    if (n > 0) out.append(static_cast<size_t>(n), '-');
    out += '\n';
  }
  return true;
}

void ReportWriter::SetThreadTableLocale(const char* locale) { t_tableLocale = locale; }

void ReportWriter::Delivered() {
  if (!m_columns.empty()) m_bHeaderDone = m_bRowDone = true;
  // Texts set by reference need not outlive the row they were printed in.
  for (UIColumn* c : m_columns) c->DropTextRef();
  m_bPrintFooterDivider = false;
}
