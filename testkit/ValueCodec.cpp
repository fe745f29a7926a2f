/*
 * Turns a cell of a catalog column into the bytes a row stores (Encode) and into its printed text
 * (Text). Both choose by the column's type and fetch the value through TextOf, NumberOf or RealOf,
 * which throw through Refuse when the cell holds another kind. Long-field and LOB values do not
 * pass through Encode: LongFieldDescriptor and LobDescriptor build the descriptors, and
 * LobSegments tells how many blocks a LOB descriptor must be given.
 */
#include "ValueCodec.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "RowWriter.h"

namespace testkit {
namespace {

// Being noreturn, it can end a function or a switch branch that would otherwise have to return a
// value.
[[noreturn]] void Refuse(const CatalogColumn& c, const std::string& why) {
  throw std::invalid_argument("testkit: column " + c.name + " (" + c.typeName + "): " + why);
}

// The reference points into the cell, so it lives no longer than the cell does.
const std::string& TextOf(const CatalogColumn& c, const Cell& cell) {
  if (cell.kind != Cell::Kind::kText) Refuse(c, "needs a text value");
  return cell.text;
}

int64_t NumberOf(const CatalogColumn& c, const Cell& cell) {
  if (cell.kind != Cell::Kind::kNumber) Refuse(c, "needs a number");
  return cell.number;
}

double RealOf(const CatalogColumn& c, const Cell& cell) {
  if (cell.kind == Cell::Kind::kReal) return cell.real;
  // Whole numbers are accepted for floating-point columns too.
  if (cell.kind == Cell::Kind::kNumber) return static_cast<double>(cell.number);
  Refuse(c, "needs a floating-point number");
}

// The digits of a date, time or timestamp text at the given places.
std::vector<int> Fields(const CatalogColumn& c, const std::string& text, const char* layout) {
  // Each 9 in the layout takes a run of one or more digits, whatever its length; any other
  // character must match exactly. "9-9-9" over "2024-02-29" gives 2024, 2, 29.
  std::vector<int> fields;
  size_t at = 0;
  for (const char* p = layout; *p; ++p) {
    if (*p == '9') {
      size_t end = at;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
      if (end == at) Refuse(c, "not a value of the form " + std::string(layout) + ": " + text);
      fields.push_back(std::atoi(text.substr(at, end - at).c_str()));
      at = end;
    } else if (at < text.size() && text[at] == *p) {
      ++at;
    } else {
      Refuse(c, "not a value of the form " + std::string(layout) + ": " + text);
    }
  }
  // Text left over after the layout is used up is refused as well.
  if (at != text.size()) Refuse(c, "not a value of the form " + std::string(layout) + ": " + text);
  return fields;
}

// UTF-8 text as the characters of a graphic value (the basic plane only).
std::u16string Utf16(const CatalogColumn& c, const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    // The lead byte gives the sequence length and the top bits, and each following byte adds six
    // more. E2 82 AC becomes 2, then 0x82, then 0x20AC.
    const unsigned char b = static_cast<unsigned char>(text[i]);
    uint32_t ch = 0;
    size_t n = 0;
    if (b < 0x80) {
      ch = b;
      n = 1;
    } else if ((b & 0xE0) == 0xC0) {
      ch = b & 0x1F;
      n = 2;
    } else if ((b & 0xF0) == 0xE0) {
      ch = b & 0x0F;
      n = 3;
    } else {
      // Lead bytes of four-byte sequences end here, as does a continuation byte standing where a
      // character should start.
      Refuse(c, "graphic text beyond the basic plane");
    }
    // Must come before the loop below, which reads up to n - 1 bytes past the lead byte.
    if (i + n > text.size()) Refuse(c, "graphic text is not UTF-8");
    for (size_t k = 1; k < n; ++k) ch = ch << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(static_cast<char16_t>(ch));
    i += n;
  }
  return out;
}

size_t Characters(const std::string& utf8) {
  size_t n = 0;
  // Continuation bytes have the form 10xxxxxx and are skipped, so a two-byte character counts
  // once.
  for (char ch : utf8) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  return n;
}

std::string Decimal(const CatalogColumn& c, int64_t unscaled) {
  // Packed decimals hold an odd number of digits, so an even precision gains one: 6 is printed
  // from 7 digits.
  const int precision = c.length % 2 == 0 ? c.length + 1 : c.length;
  // Negating in unsigned arithmetic keeps the smallest int64_t value defined, whose magnitude does
  // not fit the signed type.
  const uint64_t magnitude = unscaled < 0 ? 0 - static_cast<uint64_t>(unscaled) : static_cast<uint64_t>(unscaled);
  std::string digits = std::to_string(magnitude);
  if (static_cast<int>(digits.size()) > precision) Refuse(c, "value exceeds its precision");
  // Zeros on the left bring the digits to full precision, so the point can be set by position even
  // for small values.
  digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
  const size_t point = static_cast<size_t>(precision - c.scale);
  std::string text = digits.substr(0, point) + "." + digits.substr(point);
  // Leading zeros go, except the last digit before the point. With precision 5 and scale 2, 5
  // becomes "000.05" and then "0.05"; -1234 becomes "012.34" and then "-12.34". Scale 0 leaves the
  // point at the end.
  size_t lead = 0;
  while (lead + 1 < point && text[lead] == '0') ++lead;
  text.erase(0, lead);
  return unscaled < 0 ? "-" + text : text;
}

}  // namespace

std::string ValueCodec::Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(2 * bytes.size());
  for (char ch : bytes) {
    // Without the cast a byte of 0x80 or more could be negative as a char and index outside the
    // digit table.
    const unsigned char b = static_cast<unsigned char>(ch);
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

Bytes ValueCodec::Encode(const CatalogColumn& c, const Cell& cell) {
  const Column layout = c.Layout();
  switch (layout.type) {
    case FieldType::kSmallint: return RowWriter::Int16(static_cast<int16_t>(NumberOf(c, cell)));
    case FieldType::kInteger: return RowWriter::Int32(static_cast<int32_t>(NumberOf(c, cell)));
    case FieldType::kBigint: return RowWriter::Int64(NumberOf(c, cell));
    case FieldType::kDouble: return RowWriter::Double(RealOf(c, cell));
    case FieldType::kReal: return RowWriter::Real(static_cast<float>(RealOf(c, cell)));
    // The cell holds the unscaled integer: 12.34 in a column of scale 2 is 1234.
    case FieldType::kDecimal: return RowWriter::Packed(NumberOf(c, cell), layout.precision);
    case FieldType::kChar: return RowWriter::Char(TextOf(c, cell), layout.length);
    case FieldType::kVarchar:
      // The limit here is in bytes, while the graphic types below count UTF-16 units.
      if (TextOf(c, cell).size() > layout.length) Refuse(c, "value longer than the column");
      return RowWriter::Text(cell.text);
    case FieldType::kGraphic: {
      std::u16string s = Utf16(c, TextOf(c, cell));
      if (s.size() > static_cast<size_t>(c.length)) Refuse(c, "value longer than the column");
      // Fixed-length graphic values are filled with blanks to the column length; the varying type
      // below keeps its own length.
      s.resize(static_cast<size_t>(c.length), u' ');
      return RowWriter::Ucs2(s);
    }
    case FieldType::kVargraphic: {
      const std::u16string s = Utf16(c, TextOf(c, cell));
      if (s.size() > static_cast<size_t>(c.length)) Refuse(c, "value longer than the column");
      return RowWriter::Ucs2(s);
    }
    case FieldType::kDate: {
      const std::vector<int> f = Fields(c, TextOf(c, cell), "9-9-9");
      return RowWriter::Date(f[0], f[1], f[2]);
    }
    case FieldType::kTime: {
      const std::vector<int> f = Fields(c, TextOf(c, cell), "9.9.9");
      return RowWriter::Time(f[0], f[1], f[2]);
    }
    case FieldType::kTimestamp: {
      const std::vector<int> f = Fields(c, TextOf(c, cell), "9-9-9-9.9.9.9");
      return RowWriter::Timestamp(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
    }
    // Types without a case above, such as BLOB, cannot be encoded from their content.
    default: Refuse(c, "kept apart from the row; its row value is a descriptor");
  }
}

std::string ValueCodec::Text(const CatalogColumn& c, const Cell& cell) {
  if (cell.IsNull()) return kNullText;
  const uint16_t type = TypeOf(c);
  // Large enough for every number printed here; the longest double takes 22 characters.
  char text[64];
  switch (type) {
    case FieldType::kSmallint:
    case FieldType::kInteger:
      std::snprintf(text, sizeof text, "%d", static_cast<int>(NumberOf(c, cell)));
      return text;
    case FieldType::kBigint:
      std::snprintf(text, sizeof text, "%" PRId64, NumberOf(c, cell));
      return text;
    case FieldType::kDouble:
      // One digit before the point and 14 after it: 1.5 prints as 1.50000000000000E+00.
      std::snprintf(text, sizeof text, "%15.14E", RealOf(c, cell));
      return text;
    case FieldType::kReal:
      // Narrowed to float first, as Encode does, so the text shows the value the row holds.
      std::snprintf(text, sizeof text, "%6.5E", static_cast<double>(static_cast<float>(RealOf(c, cell))));
      return text;
    case FieldType::kDecimal: return Decimal(c, NumberOf(c, cell));
    case FieldType::kChar: {
      const std::string& v = TextOf(c, cell);
      // The blanks are added before the conversion, so they show as 20: "AB" in a column of length
      // 3 gives X'414220'.
      if (c.forBitData) return "X'" + Hex(v + std::string(static_cast<size_t>(c.length) - v.size(), ' ')) + "'";
      return v + std::string(static_cast<size_t>(c.length) - v.size(), ' ');
    }
    case FieldType::kVarchar:
      return c.forBitData ? "X'" + Hex(TextOf(c, cell)) + "'" : TextOf(c, cell);
    case FieldType::kGraphic: {
      const std::string& v = TextOf(c, cell);
      // Padding counts characters, not bytes, because the text is UTF-8 and the column length is
      // in characters.
      return v + std::string(static_cast<size_t>(c.length) - Characters(v), ' ');
    }
    case FieldType::kBlob: return "X'" + Hex(TextOf(c, cell)) + "'";
    // Dates, times, timestamps and the remaining text types come out as the cell holds them,
    // without a check of their form.
    default: return TextOf(c, cell);
  }
}

Bytes ValueCodec::LongFieldDescriptor(uint32_t length, uint32_t position) {
  // Only the length and the position are set; the other bytes stay 0.
  Bytes d(kLongFieldDescriptorSize, 0);
  PutU32(d, 0, length);
  PutU32(d, 8, position);
  return d;
}

size_t ValueCodec::LobSegments(uint32_t length) {
  size_t n = 0;
  // Kept in 64 bits so that the sum cannot wrap when the length is near the 32-bit limit. Segments
  // are added until they cover the length, so length 0 needs none.
  uint64_t capacity = 0;
  while (capacity < length) capacity += LobSegmentSize(n++);
  return n;
}

Bytes ValueCodec::LobDescriptor(uint32_t length, const std::vector<uint32_t>& blocks) {
  // The count is stored in the single byte d[2], hence the limit of 255.
  if (blocks.size() != LobSegments(length) || blocks.size() > 255)
    throw std::invalid_argument("testkit: a LOB descriptor needs one block a segment");
  Bytes d(kLobDescriptorFixed + 4 * blocks.size(), 0);
  d[2] = static_cast<uint8_t>(blocks.size());
  PutU32(d, 8, length);
  uint64_t before = 0;
  // Adds up every segment but the last. Writing the test as i + 1 avoids the wrap that size() - 1
  // would give for an empty list.
  for (size_t i = 0; i + 1 < blocks.size(); ++i) before += LobSegmentSize(i);
  // What remains is the number of bytes used in the last segment, or 0 for an empty LOB.
  PutU32(d, 28, static_cast<uint32_t>(length - before));
  for (size_t i = 0; i < blocks.size(); ++i) PutU32(d, kLobDescriptorFixed + 4 * i, blocks[i]);
  return d;
}

}  // namespace testkit
