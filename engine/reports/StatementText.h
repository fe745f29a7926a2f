#ifndef QEV_REPORTS_STATEMENTTEXT_H
#define QEV_REPORTS_STATEMENTTEXT_H

#include <unicode/unistr.h>

#include <string>
#include <string_view>

class ConsoleText;

// The text of a generated statement or comment line, built piece by piece
// into buffers that are kept from one statement to the next.
//
// The text is held as ASCII bytes followed by UTF-16 text: while every piece
// is ASCII and the output code page writes ASCII as it is, the pieces go
// straight into the bytes; from the first piece with another character on,
// the rest is kept as UTF-16 and converted once, when the text is written
// out. A code page that keeps ASCII converts an ASCII start and the text
// after it as it converts the whole, so the bytes written are those of
// converting the whole text at once. Without byte mode (an output code page
// that changes ASCII, or a caller that wants the text itself) everything is
// UTF-16 and the text is exactly the appended pieces.
class StatementText {
 public:
  // Empties the text. With bytes, ASCII pieces are kept as bytes.
  void Clear(bool bytes);
  // Empties the text, keeping the mode.
  void Clear() { Clear(m_bByteMode); }
  bool IsByteMode() const { return m_bByteMode; }
  bool IsEmpty() const { return m_bytes.empty() && m_tail.isEmpty(); }

  // Appends ASCII text.
  void Ascii(std::string_view ascii) {
    if (m_tail.isEmpty() && m_bByteMode)
      m_bytes.append(ascii);
    else
      AppendWide(ascii);
  }
  // Appends text; doubled (when not 0) is written twice wherever it occurs,
  // and with newline every line break is written as that text instead. A
  // bogus text adds nothing.
  void Text(const icu::UnicodeString& text, char16_t doubled = 0, const char* newline = nullptr);
  // Appends UTF-8 bytes as text.
  void Utf8(const std::string& utf8);
  // Appends the other text after this one.
  void Append(const StatementText& other);
  // Puts the other text in front of this one.
  void Prepend(const StatementText& head);
  // Writes every line break of the text as the given text instead.
  void ReplaceNewlines(const char* with);
  // Whether the text ends with the ASCII character, and dropping it.
  bool EndsWith(char c) const;
  void DropLast();

  // Appends the text in the bytes of the console code page; with csv every
  // double quote is written twice.
  void WriteTo(std::string& out, ConsoleText& console, bool csv) const;
  // The text itself.
  icu::UnicodeString ToUnicode() const;

 private:
  void AppendWide(std::string_view ascii);

  bool m_bByteMode = false;
  std::string m_bytes;      // ASCII only
  icu::UnicodeString m_tail;  // the text from the first piece not kept as bytes
  mutable icu::UnicodeString m_scratch;
};

#endif
