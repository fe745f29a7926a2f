// Value formatting of the detailed report: display texts of a column, the
// graphic-type test, delimiter doubling and hexadecimal decoding.
#include <cstdint>
#include <string_view>

#include "foundation/TextUtils.h"
#include "foundation/UnicodeConverter.h"
#include "reports/DB2DetLogReport.h"

namespace {

constexpr std::u16string_view c_nullText = u"<NULL>";

bool IsGraphicTypeName(const icu::UnicodeString& type) {
  const std::u16string_view t = UnitsOf(type);
  return t == u"GRAPHIC" || t == u"VARGRAPHIC" || t == u"LONG VARGRAPHIC" || t == u"DBCLOB";
}

// The value of one hexadecimal digit as the report's own texts write them
// (upper case only).
int HexDigit(char c) { return c <= '9' ? c - '0' : c - 55; }

}  // namespace

// False for a null image, a negative n and an n past the last column, so callers need not test
// these first.
bool IsGraphicField(const std::vector<SDB2LogRecordDataField>* image, int n) {
  return image != nullptr && n >= 0 && static_cast<size_t>(n) < image->size() &&
         IsGraphicTypeName((*image)[static_cast<size_t>(n)].getTypeName());
}

void DoubleSeparator(icu::UnicodeString& text, const icu::UnicodeString& separator) {
  if (separator.isEmpty()) return;
  // With one double quote as separator, a"b becomes a""b. The search goes on after each
  // replacement, so the new pair is not doubled again.
  icu::UnicodeString doubled(separator);
  doubled.append(separator);
  text.findAndReplace(separator, doubled);
}

// Two digits make one byte: 4A gives 4 * 16 + 10 = 74. The output is cleared before the input is
// read, so hex and bytes must be different strings.
void HexToString(const std::string& hex, std::string& bytes) {
  bytes.clear();
  bytes.reserve(hex.size() / 2);
  // Testing i + 1 avoids a subtraction that would wrap for an empty text, and drops an odd last
  // digit: 414 gives the single byte 0x41.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>((HexDigit(hex[i]) << 4) + HexDigit(hex[i + 1])));
}

icu::UnicodeString DB2DetLogReport::HexToUString(const std::string& hex, const char* codepage) const {
  std::string bytes;
  HexToString(hex, bytes);
  return GraphicConverter(codepage ? codepage : "")->toUnicodeString(bytes);
}

void DB2DetLogReport::PrepareValues(const std::vector<SDB2LogRecordDataField>* before,
                                    const std::vector<SDB2LogRecordDataField>* after, int n,
                                    icu::UnicodeString& beforeText, icu::UnicodeString& afterText) const {
  beforeText.remove();
  afterText.remove();
  if (n < 0) return;
  const size_t i = static_cast<size_t>(n);
  if (before != nullptr && i < before->size()) {
    const SDB2LogRecordDataField& column = (*before)[i];
    beforeText = column.getValue();
    // The before side puts the comment in double quotes as it stands: value V with comment C gives
    // V "C". A null value gets no comment.
    if (UnitsOf(column.getTypeName()) == u"DATALINK" && UnitsOf(beforeText) != c_nullText &&
        !column.getComment().isEmpty())
      beforeText.append(u" \"").append(column.getComment()).append(u"\"");
  }
  if (after != nullptr && i < after->size()) {
    const SDB2LogRecordDataField& column = (*after)[i];
    const icu::UnicodeString& value = column.getValue();
    if (UnitsOf(column.getTypeName()) == u"DATALINK") {
      afterText = value;
      if (UnitsOf(value) != c_nullText && !column.getComment().isEmpty()) {
        // DoubleSeparator edits in place, so it needs a copy of the column's comment. Unlike the
        // before side, no quotes are put around it.
        icu::UnicodeString comment(column.getComment());
        DoubleSeparator(comment, m_ustrStringDelimiter);
        afterText.append(u" ").append(comment);
      }
    } else if (!(IsGraphicTypeName(column.getTypeName()) && UnitsOf(value) == c_nullText)) {
      // Skipped only for a null graphic value, whose after text stays empty while the before side
      // still shows <NULL>.
      afterText = value;
    }
  }
}

// Saves copying: for an ordinary column the pointers lead to the images' own values, and the
// scratch strings are filled only when PrepareValues must compose a text. The pointers hold only
// while the images and scratch strings live unchanged.
void DB2DetLogReport::ShownValues(const std::vector<SDB2LogRecordDataField>* before,
                                  const std::vector<SDB2LogRecordDataField>* after, int n,
                                  const icu::UnicodeString*& beforeText, const icu::UnicodeString*& afterText,
                                  icu::UnicodeString& beforeScratch, icu::UnicodeString& afterScratch) const {
  static const icu::UnicodeString c_empty;
  // A negative n wraps to a huge index here; the n >= 0 tests below come before i is used.
  const size_t i = static_cast<size_t>(n);
  const SDB2LogRecordDataField* b = before != nullptr && n >= 0 && i < before->size() ? &(*before)[i] : nullptr;
  const SDB2LogRecordDataField* a = after != nullptr && n >= 0 && i < after->size() ? &(*after)[i] : nullptr;
  // A DATALINK with its comment, and a null graphic value after, are
  // composed as PrepareValues makes them (the type codes of the names
  // "DATALINK", and "GRAPHIC", "VARGRAPHIC", "LONG VARGRAPHIC", "DBCLOB").
  constexpr uint16_t kDatalink = 270;
  bool composed = b != nullptr && static_cast<uint16_t>(b->getTypeCode()) == kDatalink;
  // Only the after image is tested for a null graphic value, since PrepareValues shows one before
  // as its plain value.
  if (!composed && a != nullptr) {
    const uint16_t type = static_cast<uint16_t>(a->getTypeCode());
    composed = type == kDatalink || (type >= 512 && type <= 515 && UnitsOf(a->getValue()) == c_nullText);
  }
  if (composed) {
    PrepareValues(before, after, n, beforeScratch, afterScratch);
    beforeText = &beforeScratch;
    afterText = &afterScratch;
    return;
  }
  beforeText = b != nullptr ? &b->getValue() : &c_empty;
  afterText = a != nullptr ? &a->getValue() : &c_empty;
}
