#ifndef QEV_REPORTS_UICOLUMN_H
#define QEV_REPORTS_UICOLUMN_H

#include <unicode/fmtable.h>
#include <unicode/msgfmt.h>
#include <unicode/resbund.h>
#include <unicode/unistr.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// The columns a text takes on a terminal: none for combining marks and
// format or control characters, two for wide and full-width East Asian
// characters, one for every other character.
int DisplayWidth(const icu::UnicodeString& text);

// Copies n UTF-16 units to n bytes, a byte each, and tells whether every
// unit is printable ASCII (blank to tilde: then the bytes are the text's
// UTF-8, a column a byte); otherwise the bytes are of no use. Short texts
// (most cells) four units at a time in a word, longer ones in a loop the
// compiler vectorises.
inline bool NarrowPrintable(const char16_t* p, int32_t n, char* to) {
  int32_t k = 0;
  uint64_t outside = 0;
  if (n >= 16) {
    unsigned any = 0;
    for (; k < n; ++k) {
      any |= static_cast<uint16_t>(p[k] - 0x20) >= 0x5F ? 1U : 0U;
      to[k] = static_cast<char>(p[k]);
    }
    return any == 0;
  }
  if constexpr (std::endian::native == std::endian::little) {
    // Four units of 16 bits: any at 0x80 or above; then, below it, any
    // under 0x20 (no carry into bit 7 on adding 0x60) or at 0x7F (a carry
    // into bit 7 on adding 1). No sum leaves its unit while none is at
    // 0x80 or above.
    constexpr uint64_t kHigh = 0xFF80FF80FF80FF80ULL, kBit7 = 0x0080008000800080ULL;
    for (; k + 4 <= n; k += 4) {
      uint64_t w;
      std::memcpy(&w, p + k, sizeof w);
      outside |= (w & kHigh) | (~(w + 0x0060006000600060ULL) & kBit7) | ((w + 0x0001000100010001ULL) & kBit7);
      uint64_t x = w & 0x00FF00FF00FF00FFULL;
      x = (x | (x >> 8)) & 0x0000FFFF0000FFFFULL;
      const uint32_t four = static_cast<uint32_t>(x | (x >> 16));
      std::memcpy(to + k, &four, sizeof four);
    }
  }
  for (; k < n; ++k) {
    outside |= static_cast<uint16_t>(p[k] - 0x20) >= 0x5F ? 1U : 0U;
    to[k] = static_cast<char>(p[k]);
  }
  return outside == 0;
}

// One column of a report table: a resource-bundle key whose table entry
// gives the title ("header"), the value pattern ("format", ICU MessageFormat
// with the value as argument 0) and the width ("width", in terminal columns,
// DisplayWidth), and the value of the current row. Cells are left-aligned
// and padded with blanks to width + 1 columns; a longer text is printed
// whole, followed by one blank.
class UIColumn {
 public:
  explicit UIColumn(const icu::UnicodeString& key);
  virtual ~UIColumn();

  const icu::UnicodeString& GetKey() const { return m_ustrKey; }
  int GetWidth() const { return m_nWidth; }
  // Keeps the larger width.
  void SetWidth(int width);
  // Back to the width a new column of the key would have once looked up:
  // the bundle's width, or (for a key the bundle lacks) none until Resolve
  // gives the key's length plus one unless a width is set before.
  void ResetWidth() { m_nWidth = m_bResolved ? m_nResolvedWidth : 0; }
  void SetFormat(const icu::UnicodeString& format) {
    m_ustrFormat = format;
    m_bFormatterSet = false;
    m_bPlainPattern = IsPlainPattern(format);
    NewTable();
  }
  const icu::UnicodeString& GetFormat() const { return m_ustrFormat; }
  void SetValue(const icu::Formattable& value);
  // The same as SetValue of a text, a 32-bit integer or a date in
  // milliseconds since 1970, without building a Formattable.
  void SetText(const icu::UnicodeString& text) {
    m_kind = Kind::kText;
    m_text = text;
    m_pTextRef = nullptr;
    m_bPrintable = false;
    m_pPrintableRef = nullptr;
  }
  // A text shown without a copy: the caller keeps it unchanged until the
  // column is set anew or its row delivered (DropTextRef).
  void SetTextRef(const icu::UnicodeString& text) {
    m_kind = Kind::kText;
    m_pTextRef = &text;
    m_bPrintable = false;
    m_pPrintableRef = nullptr;
  }
  // A text of printable ASCII (0x20-0x7E) given as its bytes: kept as they
  // are, made a Unicode text only when asked for as one.
  void SetPrintableText(const char* bytes, size_t length) {
    m_kind = Kind::kText;
    m_pTextRef = nullptr;
    m_pPrintableRef = nullptr;
    m_strPrintable.assign(bytes, length);
    m_bPrintable = true;
    m_bPrintableText = false;
  }
  // The same without a copy: the caller keeps the bytes unchanged until the
  // column is set anew or its row delivered (DropTextRef).
  void SetPrintableTextRef(std::string_view bytes) {
    m_kind = Kind::kText;
    m_pTextRef = nullptr;
    m_pPrintableRef = bytes.data();
    m_nPrintableRef = bytes.size();
    m_bPrintable = true;
    m_bPrintableText = false;
  }
  // A text held by reference is let go (an empty text in its place): the
  // row it was shown in is printed already.
  void DropTextRef() {
    if (m_pPrintableRef != nullptr) {
      m_pPrintableRef = nullptr;
      m_bPrintable = false;
      m_text.remove();
      return;
    }
    if (m_pTextRef == nullptr) return;
    m_pTextRef = nullptr;
    m_text.remove();
  }
  void SetInteger(int32_t value) {
    m_kind = Kind::kInteger;
    m_nInteger = value;
  }
  void SetDate(UDate date) {
    m_kind = Kind::kDate;
    m_date = date;
  }
  icu::Formattable GetValue() const;

  // Takes the column's title, pattern and width from the bundle the first
  // time it is asked; later calls change nothing. A key the bundle lacks
  // gives the key as title, the pattern "{0}" and, unless a width was set,
  // the key's length plus one.
  void Resolve(const icu::ResourceBundle* bundle) {
    if (!m_bResolved) return ResolveFirst(bundle);
    // A column whose width was reset takes the key's width again.
    if (m_bKeyWidth && m_nWidth == 0) m_nWidth = m_ustrKey.length() + 1;
  }
  // The padded title cell (the key when no title was found).
  icu::UnicodeString TitleCell() const;
  // The padded value cell.
  icu::UnicodeString Format() const;
  // The value cell as UTF-8 bytes, written at `at` of out, whose bytes from
  // `at` on are spaces (a row's room laid down at once): out grows only
  // where the room ends, and `at` moves past the cell's padding. False
  // (out then holds part of the cell) when UTF-8 cannot carry the text
  // exactly. locale is the name of the default locale as the caller read
  // it just now (null: read it when needed); a writer reads it once for
  // the first row of a table rather than once for each of its columns.
  // bits (UIEvent::KNOWN_* bits) keeps only what is true of the bytes
  // written too.
  bool PutCell(std::string& out, size_t& at, const char* locale, unsigned& bits) const;
  // PutCell decides once per table, not per cell, whether integers are
  // written plainly and which formatter shows dates, in the default locale
  // of the time; a new table (its titles printed again) decides anew.
  void NewTable() const {
    m_nPlainIntegers = -1;
    m_nPlainDefault = -1;
    m_pDateCell = nullptr;
  }
  // The title as UTF-8 (exact: UTF-8 carries it), its length in UTF-16
  // units and its display width; known once resolved.
  const std::string& GetTitleUTF8() const { return m_strTitleUTF8; }
  bool IsTitleExact() const { return m_bTitleExact; }
  int32_t GetTitleLength() const { return m_nTitleLength; }
  int GetTitleWidth() const { return m_nTitleWidth; }
  // What is known of the title's UTF-8 bytes (UIEvent::KNOWN_* bits).
  unsigned GetTitleKnown() const { return m_nTitleKnown; }

  // The text of a date cell kept for a formatter (UIColumn.cpp).
  struct DateCell;

 private:
  enum class Kind : uint8_t { kText, kInteger, kDate, kOther };

  void ResolveFirst(const icu::ResourceBundle* bundle);
  static bool IsPlainPattern(const icu::UnicodeString& format);
  icu::UnicodeString Pad(const icu::UnicodeString& text) const;
  // Appends the UTF-8 form of text that is not all printable ASCII and its
  // padding at start, the end of out.
  bool AppendTextPadded(const icu::UnicodeString& text, size_t start, std::string& out, unsigned& known) const;
  void AppendPadding(int columns, std::string& out) const;
  // Writes the UTF-8 form of text and its padding at `at` (as PutCell).
  bool PutPadded(const icu::UnicodeString& text, std::string& out, size_t& at, unsigned& known) const;
  // Writes bytes that take the given columns, and their padding, at `at`.
  void PutPadded(std::string_view bytes, int columns, std::string& out, size_t& at) const;
  // The cell text before padding, as Format shows it.
  icu::UnicodeString ValueText() const;
  // Whether the value is shown by the plain pattern "{0}" (or none).
  bool ShownPlain() const { return m_ustrFormat.isEmpty() || (m_kind == Kind::kText && m_bPlainPattern); }
  // Whether integers are written as their plain decimal text: through
  // "{0}" when plain, else through the column's pattern.
  bool PlainIntegers(bool plain, const char* locale = nullptr) const;
  // The column pattern's formatter, looked up again only when the pattern,
  // the kind of formatter or the default locale (its name, read now unless
  // given) changed.
  const icu::MessageFormat* Formatter(bool clock, const char* locale = nullptr) const;

  icu::UnicodeString m_ustrKey;
  int m_nWidth = 0;
  icu::UnicodeString m_ustrFormat;
  Kind m_kind = Kind::kText;
  mutable icu::UnicodeString m_text;
  // The text shown instead of m_text, when set by reference.
  const icu::UnicodeString* m_pTextRef = nullptr;
  // A printable ASCII text's bytes (SetPrintableText), and whether m_text
  // holds them as text already.
  std::string m_strPrintable;
  bool m_bPrintable = false;
  mutable bool m_bPrintableText = false;
  // Printable bytes held by reference (SetPrintableTextRef) instead.
  const char* m_pPrintableRef = nullptr;
  size_t m_nPrintableRef = 0;
  std::string_view PrintableBytes() const {
    return m_pPrintableRef != nullptr ? std::string_view(m_pPrintableRef, m_nPrintableRef)
                                      : std::string_view(m_strPrintable);
  }
  const icu::UnicodeString& Text() const {
    if (m_pTextRef != nullptr) return *m_pTextRef;
    if (m_bPrintable && !m_bPrintableText) {
      const std::string_view bytes = PrintableBytes();
      m_text = icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())));
      m_bPrintableText = true;
    }
    return m_text;
  }
  int32_t m_nInteger = 0;
  UDate m_date = 0;
  icu::Formattable m_other;
  bool m_bResolved = false;
  // The width Resolve gave (ResetWidth), and whether an unset width takes
  // the key's length plus one (a key the bundle lacks).
  int m_nResolvedWidth = 0;
  bool m_bKeyWidth = false;
  // Whether m_ustrFormat is "{0}".
  bool m_bPlainPattern = false;
  icu::UnicodeString m_ustrTitle;
  std::string m_strTitleUTF8;
  bool m_bTitleExact = true;
  int32_t m_nTitleLength = 0;
  int m_nTitleWidth = 0;
  unsigned m_nTitleKnown = 0;
  mutable bool m_bFormatterSet = false;
  mutable bool m_bFormatterClock = false;
  mutable const icu::MessageFormat* m_pFormatter = nullptr;
  mutable std::string m_strFormatterLocale;
  // Whether the column's formatter, and the plain pattern's, write
  // integers plainly: -1 not yet asked in this table.
  mutable int8_t m_nPlainIntegers = -1;
  mutable int8_t m_nPlainDefault = -1;
  // The date formatter of this table and its kept cell; null until asked.
  mutable const icu::MessageFormat* m_pDateFormatter = nullptr;
  mutable DateCell* m_pDateCell = nullptr;
  // The cell of m_pDateFormatter, kept from one table to the next.
  mutable DateCell* m_pKeptDateCell = nullptr;
};

#endif
