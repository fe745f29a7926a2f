/*
 * Turns column definitions and values into row and table description bytes. The constructor fixes
 * each column's offset in the fixed part, and both Descriptors and Normal use those offsets, so a
 * description and the normal rows from one object agree. Values arrive already encoded, for
 * example by the static encoders; Normal checks fixed-length ones against the column size, while
 * Compressed places them by offset alone. Each record's length field is filled in once its size is
 * known.
 */
#include "RowWriter.h"

#include <cstring>
#include <stdexcept>

namespace testkit {

namespace FieldType {
const std::vector<uint16_t> kAll = {kSmallint, kInteger, kDecimal, kDouble,   kReal,    kBigint,
                                    kChar,     kVarchar, kLongVarchar, kDate, kTime,    kTimestamp,
                                    kBlob,     kClob,    kDatalink, kGraphic, kVargraphic, kLongVargraphic,
                                    kDbclob};

bool IsLob(uint16_t type) { return type == kBlob || type == kClob || type == kDbclob; }

bool IsLongField(uint16_t type) { return type == kLongVarchar || type == kLongVargraphic; }

bool IsVariable(uint16_t type) {
  switch (type) {
    case kVarchar: case kLongVarchar: case kBlob: case kClob: case kDatalink:
    case kVargraphic: case kLongVargraphic: case kDbclob:
      return true;
    default:
      return false;
  }
}
}  // namespace FieldType

Column Column::Of(uint16_t type, uint16_t length, bool nullable) {
  Column c;
  c.type = type;
  c.nullable = nullable;
  switch (type) {
    case FieldType::kSmallint: c.length = 2; break;
    case FieldType::kInteger: c.length = 4; break;
    case FieldType::kDouble: c.length = 8; break;
    case FieldType::kReal: c.length = 4; break;
    case FieldType::kBigint: c.length = 8; break;
    case FieldType::kDate: c.length = 4; break;
    case FieldType::kTime: c.length = 3; break;
    case FieldType::kTimestamp: c.length = 10; break;
    // The default branch would lose precision and scale, so DECIMAL has to come through Decimal.
    case FieldType::kDecimal: throw std::invalid_argument("testkit: use Column::Decimal");
    default: c.length = length; break;
  }
  return c;
}

Column Column::Decimal(uint8_t precision, uint8_t scale, bool nullable) {
  Column c;
  c.type = FieldType::kDecimal;
  c.precision = precision;
  c.scale = scale;
  c.length = static_cast<uint16_t>(precision | (scale << 8));
  c.nullable = nullable;
  return c;
}

uint16_t Column::ValueSize() const {
  // One nibble per digit plus one for the sign, rounded up to whole bytes: precision 5 takes 3
  // bytes, precision 6 takes 4.
  if (type == FieldType::kDecimal) return static_cast<uint16_t>(precision / 2 + 1);
  if (FieldType::IsVariable(type)) return 4;
  return length;
}

uint16_t Column::EntrySize() const { return static_cast<uint16_t>(ValueSize() + (nullable ? 1 : 0)); }

RowWriter::RowWriter(std::vector<Column> columns) : m_columns(std::move(columns)) {
  size_t at = 0;
  for (const Column& c : m_columns) {
    m_offsets.push_back(static_cast<uint16_t>(at));
    at += c.EntrySize();
  }
  // The offsets above were already cut to 16 bits, but a total over 32767 throws here, so no
  // finished object holds a wrapped one.
  if (at > 0x7FFF) throw std::length_error("testkit: fixed part too long");
}

uint16_t RowWriter::FixedLength(size_t columnsWritten) const {
  size_t n = 0;
  for (size_t c = 0; c < columnsWritten && c < m_columns.size(); ++c) n += m_columns[c].EntrySize();
  return static_cast<uint16_t>(n);
}

Bytes RowWriter::Descriptors() const {
  Bytes d;
  for (size_t i = 0; i < m_columns.size(); ++i) {
    const Column& c = m_columns[i];
    AppendHost<uint16_t>(d, c.type);
    if (c.type == FieldType::kDecimal) {
      d.push_back(c.precision);
      d.push_back(c.scale);
    } else {
      AppendHost<uint16_t>(d, c.length);
    }
    AppendHost<uint16_t>(d, c.nullable ? 1 : 2);
    AppendHost<uint16_t>(d, m_offsets[i]);
  }
  return d;
}

Bytes RowWriter::DescriptionRecord(uint8_t recordType, bool lobDescriptors) const {
  Bytes r(8, 0);
  r[0] = recordType;
  PutU16(r, 6, static_cast<uint16_t>(m_columns.size()));
  Append(r, Descriptors());
  for (const Column& c : m_columns) {
    if (!lobDescriptors || !FieldType::IsLob(c.type)) continue;
    Bytes lob(12, 0);
    PutU32(lob, 0, c.length);
    Append(r, lob);
  }
  PutU16(r, 2, static_cast<uint16_t>(r.size()));
  return r;
}

Bytes RowWriter::DescriptionRecord(uint8_t recordType, const std::vector<uint32_t>& lobMaxLengths) const {
  // This call appends no LOB descriptors, since lobDescriptors defaults to false; the loop below
  // adds them, and the record length has to be written again afterwards.
  Bytes r = DescriptionRecord(recordType);
  size_t k = 0;
  for (const Column& c : m_columns) {
    if (c.type != FieldType::kBlob && c.type != FieldType::kClob && c.type != FieldType::kDbclob) continue;
    Bytes d(12, 0);
    // k counts LOB columns only, so the list is matched by LOB order and not by column index;
    // surplus lengths are ignored.
    PutU32(d, 0, k < lobMaxLengths.size() ? lobMaxLengths[k] : 1u << 20);
    ++k;
    Append(r, d);
  }
  PutU16(r, 2, static_cast<uint16_t>(r.size()));
  return r;
}

Bytes RowWriter::Normal(const std::vector<Value>& values, const NormalOptions& o) const {
  size_t written = o.columnsWritten < 0 ? m_columns.size() : static_cast<size_t>(o.columnsWritten);
  if (written > m_columns.size() || values.size() < written)
    throw std::invalid_argument("testkit: a value for every column written is needed");
  // Needed before the loop because variable data starts behind the whole fixed part. INTEGER plus
  // a nullable VARCHAR gives 4 + 5 = 9, so "abc" gets offset 9 and length 3, and the row is 8 + 9
  // + 3 = 20 bytes.
  const uint16_t fixedLength = FixedLength(written);
  Bytes fixed(fixedLength, 0);
  Bytes variable;
  for (size_t i = 0; i < written; ++i) {
    const Column& c = m_columns[i];
    const Value& v = values[i];
    const size_t at = m_offsets[i];
    if (v.kind == Value::Kind::kDefault) throw std::invalid_argument("testkit: the normal layout has no default mark");
    if (v.kind == Value::Kind::kNull) {
      if (!c.nullable) throw std::invalid_argument("testkit: NULL in a column that is not nullable");
      // The indicator follows the value's bytes, which stay zero for NULL; for data it keeps its
      // initial 0.
      fixed[at + c.ValueSize()] = 1;
      continue;
    }
    if (FieldType::IsVariable(c.type)) {
      size_t dataOffset = fixedLength + variable.size();
      // Offset and length are stored as u16. The 8 header bytes are not in this sum, so the whole
      // row is checked again at the end.
      if (dataOffset + v.bytes.size() > 0xFFFF) throw std::length_error("testkit: row too long");
      PutU16(fixed, at, static_cast<uint16_t>(dataOffset));
      PutU16(fixed, at + 2, static_cast<uint16_t>(v.bytes.size()));
      Append(variable, v.bytes);
    } else {
      if (v.bytes.size() != c.ValueSize()) throw std::invalid_argument("testkit: value size differs from its column");
      if (!v.bytes.empty()) std::memcpy(fixed.data() + at, v.bytes.data(), v.bytes.size());
    }
  }
  Bytes r(8, 0);
  r[0] = o.recordType;
  r[4] = o.layout;
  PutU16(r, 6, fixedLength);
  Append(r, fixed);
  Append(r, variable);
  if (r.size() > 0xFFFF) throw std::length_error("testkit: row too long");
  PutU16(r, 2, static_cast<uint16_t>(r.size()));
  return r;
}

Bytes RowWriter::Compressed(const std::vector<Value>& values, uint8_t recordType) const {
  const size_t n = m_columns.size();
  if (values.size() != n) throw std::invalid_argument("testkit: a value for every column is needed");
  Bytes offsets;
  Bytes data;
  // The offset table has n + 1 entries and the data starts behind it. For "abc" and a NULL, base
  // is 6, the offsets are 6, 0x8009 and 10, and the row takes 18 bytes.
  const size_t base = 2 * (n + 1);  // positions count from byte 8
  for (size_t i = 0; i < n; ++i) {
    const Value& v = values[i];
    size_t pos = base + data.size();
    if (v.kind == Value::Kind::kData) {
      AppendHost<uint16_t>(offsets, static_cast<uint16_t>(pos));
      Append(data, v.bytes);
    } else {
      AppendHost<uint16_t>(offsets, static_cast<uint16_t>(0x8000 | pos));
      data.push_back(v.kind == Value::Kind::kNull ? 1 : 4);
    }
  }
  size_t end = base + data.size();
  // Positions must stay below 0x8000, as bit 15 is the attribute mark. Offsets cut short in the
  // loop never leave the method, because this throws first.
  if (8 + end > 0x7FFF) throw std::length_error("testkit: row too long");
  // The closing offset gives the last value its end, so a length is the distance to the next
  // position, with bit 15 masked off.
  AppendHost<uint16_t>(offsets, static_cast<uint16_t>(end));
  Bytes r(8, 0);
  r[0] = recordType;
  r[4] = 2;
  PutU16(r, 6, static_cast<uint16_t>(n));
  Append(r, offsets);
  Append(r, data);
  PutU16(r, 2, static_cast<uint16_t>(r.size()));
  return r;
}

Bytes RowWriter::Int16(int16_t v) { Bytes b; AppendHost(b, v); return b; }
Bytes RowWriter::Int32(int32_t v) { Bytes b; AppendHost(b, v); return b; }
Bytes RowWriter::Int64(int64_t v) { Bytes b; AppendHost(b, v); return b; }
Bytes RowWriter::Double(double v) { Bytes b; AppendHost(b, v); return b; }
Bytes RowWriter::Real(float v) { Bytes b; AppendHost(b, v); return b; }

Bytes RowWriter::Packed(int64_t unscaled, uint8_t precision) {
  const size_t size = precision / 2 + 1;
  // The last nibble is the sign, so at precision 5 the value 12345 becomes 12 34 5C and -123
  // becomes 00 12 3D.
  const size_t digits = 2 * size - 1;
  bool negative = unscaled < 0;
  // Negating as unsigned keeps the smallest int64_t well defined, since its magnitude has no
  // signed form.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(unscaled) : static_cast<uint64_t>(unscaled);
  std::vector<uint8_t> nibbles(2 * size, 0);
  nibbles.back() = negative ? 0xD : 0xC;
  for (size_t i = 0; i < digits; ++i) {
    nibbles[digits - 1 - i] = static_cast<uint8_t>(magnitude % 10);
    magnitude /= 10;
  }
  if (magnitude != 0) throw std::invalid_argument("testkit: value exceeds its precision");
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(nibbles[2 * i] << 4 | nibbles[2 * i + 1]);
  return b;
}

namespace {
// Fills the digits from the right, pads with zeros and drops those above the width: 7 in two
// digits gives 07. digits must be even, since the last loop packs pairs and would leave out a
// single digit at the end.
void PutBcd(Bytes& b, int value, int digits) {
  std::string s(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value /= 10) s[static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
  for (size_t i = 0; i + 1 < s.size(); i += 2) b.push_back(static_cast<uint8_t>((s[i] - '0') << 4 | (s[i + 1] - '0')));
}
}  // namespace

Bytes RowWriter::Date(int year, int month, int day) {
  Bytes b;
  PutBcd(b, year, 4);
  PutBcd(b, month, 2);
  PutBcd(b, day, 2);
  return b;
}

Bytes RowWriter::Time(int hour, int minute, int second) {
  Bytes b;
  PutBcd(b, hour, 2);
  PutBcd(b, minute, 2);
  PutBcd(b, second, 2);
  return b;
}

Bytes RowWriter::Timestamp(int y, int mo, int d, int h, int mi, int s, int micro) {
  // 4 date, 3 time and 3 microsecond bytes make the 10 that Column::Of sets for TIMESTAMP and
  // Normal insists on.
  Bytes b = Date(y, mo, d);
  Append(b, Time(h, mi, s));
  PutBcd(b, micro, 6);
  return b;
}

Bytes RowWriter::Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes RowWriter::Char(const std::string& s, size_t length) {
  if (s.size() > length) throw std::invalid_argument("testkit: text longer than its column");
  Bytes b(s.begin(), s.end());
  b.resize(length, 0x20);
  return b;
}

Bytes RowWriter::Datalink(int16_t linkType, const std::string& url, const std::string& comment) {
  Bytes b(54, 0);
  PutHost<int16_t>(b, 12, linkType);
  PutHost<int16_t>(b, 18, static_cast<int16_t>(url.size()));
  // The comment gets no length field here; it is what remains of the value behind the URL.
  Append(b, Text(url + comment));
  return b;
}

Bytes RowWriter::Ucs2(const std::u16string& s) {
  Bytes b;
  // Writes each 16-bit unit high byte first whatever the host order; a surrogate pair is two units
  // and so takes four bytes.
  for (char16_t ch : s) {
    b.push_back(static_cast<uint8_t>(ch >> 8));
    b.push_back(static_cast<uint8_t>(ch & 0xFF));
  }
  return b;
}

}  // namespace testkit
