#include "reports/ReportWriter.h"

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

}  // namespace

ReportWriter::ReportWriter() { SetType(TYPE_REPORT); }

ReportWriter::ReportWriter(const char* key) : UIFormattedMessage(key) { SetType(TYPE_REPORT); }

ReportWriter::~ReportWriter() { DeleteColumns(); }

void ReportWriter::DeleteColumns() {
  for (UIColumn* c : m_columns) delete c;
  m_columns.clear();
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
void ReportWriter::AddColumn(const icu::UnicodeString& key) { m_columns.push_back(new UIColumn(key)); }

UIColumn& ReportWriter::Column(int column) {
  // Indexes come from the engine's own code: one out of range is a fault there.
  if (column < 0 || static_cast<size_t>(column) >= m_columns.size()) QEV_INTERNAL_ERROR();
  return *m_columns[static_cast<size_t>(column)];
}

void ReportWriter::SetValue(int column, const icu::Formattable& value) {
  Column(column).SetValue(value);
  m_bRowDone = false;
}

void ReportWriter::SetColumnValue(int column, int value) {
  SetValue(column, icu::Formattable(static_cast<int32_t>(value)));
}
void ReportWriter::SetColumnValue(int column, const char* text) {
  if (text == nullptr) text = "";
  SetValue(column, icu::Formattable(FromDefaultCodepage(text, strlen(text))));
}
void ReportWriter::SetColumnValue(int column, const std::string& text) {
  SetValue(column, icu::Formattable(FromDefaultCodepage(text.data(), text.size())));
}
void ReportWriter::SetColumnValue(int column, const icu::UnicodeString& text) {
  SetValue(column, icu::Formattable(text));
}
void ReportWriter::SetColumnValueDate(int column, long time) {
  SetValue(column, icu::Formattable(static_cast<UDate>(time) * 1000.0, icu::Formattable::kIsDate));
}
void ReportWriter::SetColumnValueRB(int column, const std::string& key) {
  icu::UnicodeString text;
  SetValue(column, icu::Formattable(GetBasicRBMessage(key, text)));
}
void ReportWriter::SetColumnWidth(int column, int width) { Column(column).SetWidth(width); }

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

void ReportWriter::Delivered() {
  if (!m_columns.empty()) m_bHeaderDone = m_bRowDone = true;
  m_bPrintFooterDivider = false;
}
