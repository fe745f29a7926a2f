#ifndef QEV_REPORTS_REPORTWRITER_H
#define QEV_REPORTS_REPORTWRITER_H

#include <unicode/fmtable.h>
#include <unicode/unistr.h>

#include <string>
#include <string_view>
#include <vector>

#include "foundation/UIFormattedMessage.h"

class UIColumn;

// One line of a report as a UI event (type 3): a message key with its
// parameters, or a small table (columns named by bundle keys, one row of
// values), followed by plain bundle texts and free text. The text is
// composed from the bundle when a listener asks for it (GetMessage); asking
// changes nothing, so every listener of one delivery gets the same text.
// Once the event has been delivered (UIDirector::fireStatusEvent), the
// table's header and row and the footer divider count as printed: firing the
// writer again after new values prints only the new row.
//
// A table starts with a blank line, then an optional line of "=", the
// column titles each padded to width + 1 bytes, an underline of "-" per
// column, and the row. A footer divider is a line of "-" as long as the
// titles (75 characters when they were printed earlier).
class ReportWriter : public UIFormattedMessage {
 public:
  ReportWriter();
  explicit ReportWriter(const char* key);
  ~ReportWriter() override;
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  // A new message of the key: the writer is emptied first (close).
  void NewReport(const char* key);
  // No key, no parameters, flags cleared, appended text, bundle texts and
  // columns dropped: ready for a new line or table.
  void close();
  // The next message prints the column titles again; the columns, their
  // looked-up titles and widths, and the settings stay.
  void RepeatHeader();

  // Bundle keys whose plain texts follow the message, each after a blank.
  void AddRBKey(const char* key);
  void AddRBKey(const std::string& key);
  // Free text at the very end: bytes in the process default code page, or
  // Unicode; or the pattern of key formatted with value as argument 0.
  void Append(const char* text);
  void Append(const std::string& text);
  void Append(const icu::UnicodeString& text);
  void Append(const char* key, icu::Formattable value);

  // A new column; a key given as bytes is read through "generic:console".
  void AddColumn(const char* key);
  void AddColumn(const std::string& key);
  void AddColumn(const icu::UnicodeString& key);
  int GetColumnCount() const { return static_cast<int>(m_columns.size()); }

  // Values of the current row, by column index (from 0, in the order the
  // columns were added). Every setter starts a new row to be printed.
  void SetColumnValue(int column, int value);
  void SetColumnValue(int column, const char* text);
  void SetColumnValue(int column, const std::string& text);
  void SetColumnValue(int column, const icu::UnicodeString& text);
  // The same without a copy: text stays alive and unchanged until the
  // writer is delivered (UIDirector::fireStatusEvent) or the column set anew.
  // It shows in the next row delivered only; a later row shows the column
  // empty unless it is set again.
  void SetColumnValueRef(int column, const icu::UnicodeString& text);
  // The same for a text of printable ASCII (0x20-0x7E) given as its bytes,
  // a byte a character.
  void SetColumnValuePrintableRef(int column, std::string_view bytes);
  // A time in seconds since 1970, as a date.
  void SetColumnValueDate(int column, long time);
  // The plain bundle text of key.
  void SetColumnValueRB(int column, const std::string& key);
  // Raises the column's width to width bytes.
  void SetColumnWidth(int column, int width);
  // Every column back to the width it had when added and looked up, so that
  // a writer reused for the next table of the same columns sizes them anew.
  // The header is composed again only when the widths come out different.
  void ResetColumnWidths();

  void SetPrintHeaderDivider(bool on) { m_bPrintHeaderDivider = on; }
  void SetPrintFooterDivider(bool on) { m_bPrintFooterDivider = on; }

  icu::UnicodeString& GetMessage(icu::UnicodeString& out) override;
  // The same text as UTF-8, composed from cells formatted straight into
  // bytes; the column titles and underline are composed once per table.
  bool GetMessageUTF8(std::string& out) override;
  // The same, appended to out (false: what it appended is unspecified).
  bool AppendMessageUTF8(std::string& out);
  // The same, with what composing found out about the bytes appended
  // (UIEvent::KNOWN_* bits) in known.
  bool AppendMessageUTF8(std::string& out, unsigned& known);
  void Delivered() override;
  // The locale a new table's cells are formatted in on the calling thread.
  // Null (the default): ICU's default locale, asked for at every table. A
  // thread that formats tables without end names the default locale it took
  // for a stretch of them instead: ICU takes a lock for every asking.
  static void SetThreadTableLocale(const char* locale);

 private:
  // Several cells a line, line after line: inline.
  UIColumn& Column(int column) {
    // Indexes come from the engine's own code: one out of range is a fault there.
    if (column < 0 || static_cast<size_t>(column) >= m_columns.size()) ColumnOutOfRange();
    return *m_columns[static_cast<size_t>(column)];
  }
  [[noreturn]] static void ColumnOutOfRange();
  void SetValue(int column, const icu::Formattable& value);
  // A text value from bytes in the default code page.
  void SetBytes(int column, const char* bytes, size_t length);
  void DeleteColumns();
  // Text from bytes in the default code page.
  static icu::UnicodeString FromBytes(const char* bytes, size_t length);
  // Looks the columns up in the bundle and composes the title line and
  // underline as UTF-8 unless they are composed already.
  void ComposeHeader();

  bool m_bHeaderDone = false;
  bool m_bRowDone = false;
  bool m_bPrintHeaderDivider = false;
  bool m_bPrintFooterDivider = false;
  icu::UnicodeString m_ustrAppended;
  std::vector<std::string> m_rbKeys;
  std::vector<UIColumn*> m_columns;
  // The composed title line (UTF-8, with its length in UTF-16 units for
  // the dividers) and underline, each with its line end, and the widths
  // they were composed for; dropped when the columns change.
  bool m_bHeaderComposed = false;
  // Whether every column was resolved since it was added or its width reset.
  bool m_bColumnsResolved = false;
  std::vector<int> m_composedWidths;
  bool m_bHeaderExact = false;
  // What is known of the title line's bytes (UIEvent::KNOWN_* bits).
  unsigned m_nHeaderKnown = 0;
  int32_t m_nTitlesLength = 0;
  std::string m_strHeaderLines;
};

#endif
