// Writer of DB2 table rows in both record layouts, and of the column
// descriptors and table description record that describe them.
//
// Normal layout (byte 4 = 0 or 1):
//   0 record header (u8 type 0/4, u8, u16 length)   4 u8 layout  5 u8
//   6 u16 length of the fixed part                  8 fixed part, then the
//   variable part. A column's entry lies at byte 8 + its descriptor offset:
//   fixed-length types hold the value, DECIMAL precision/2+1 packed bytes,
//   variable-length types a u16 data offset (from byte 8) and a u16 data
//   length; a nullable column has one indicator byte after its entry
//   (1 = NULL).
// Value-compressed layout (byte 4 = 2):
//   6 u16 column count   8 u16 offsets[n+1], each counted from byte 8;
//   bit 15 marks an attribute byte at that position (1 NULL, 4 default).
// Column descriptor, 8 bytes: u16 type, u16 length (DECIMAL: byte precision,
//   byte scale), u16 nullable (1 nullable, 2 not null), u16 fixed offset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HostBytes.h"

namespace testkit {

namespace FieldType {
constexpr uint16_t kSmallint = 0, kInteger = 1, kDecimal = 2, kDouble = 3, kReal = 4, kBigint = 5;
constexpr uint16_t kChar = 256, kVarchar = 257, kLongVarchar = 260, kDate = 261, kTime = 262, kTimestamp = 263;
constexpr uint16_t kBlob = 264, kClob = 265, kDatalink = 270;
constexpr uint16_t kGraphic = 512, kVargraphic = 513, kLongVargraphic = 514, kDbclob = 515;
// Every type code a table descriptor can carry.
extern const std::vector<uint16_t> kAll;
bool IsVariable(uint16_t type);
bool IsLob(uint16_t type);        // BLOB, CLOB, DBCLOB
bool IsLongField(uint16_t type);  // LONG VARCHAR, LONG VARGRAPHIC
}  // namespace FieldType

struct Column {
  uint16_t type = FieldType::kInteger;
  uint16_t length = 4;  // declared length in bytes (not used for DECIMAL)
  uint8_t precision = 0;
  uint8_t scale = 0;
  bool nullable = false;

  // The type's own length for SMALLINT, INTEGER, DOUBLE, REAL, BIGINT, DATE,
  // TIME and TIMESTAMP; the given one for the others.
  static Column Of(uint16_t type, uint16_t length = 0, bool nullable = false);
  static Column Decimal(uint8_t precision, uint8_t scale, bool nullable = false);
  Column Nullable(bool n = true) const {
    Column c = *this;
    c.nullable = n;
    return c;
  }
  // Bytes of the value itself in the fixed part (without an indicator).
  uint16_t ValueSize() const;
  // Bytes of the column's entry in the fixed part (with its indicator).
  uint16_t EntrySize() const;
};

struct Value {
  enum class Kind { kData, kNull, kDefault };
  Kind kind = Kind::kData;
  Bytes bytes;

  static Value Data(Bytes b) { return Value{Kind::kData, std::move(b)}; }
  static Value Null() { return Value{Kind::kNull, {}}; }
  static Value Default() { return Value{Kind::kDefault, {}}; }
};

struct NormalOptions {
  uint8_t recordType = 0;  // 0 or 4
  uint8_t layout = 0;      // 0 or 1
  // A short row, written before the later columns were added: only this many
  // columns have entries. -1: all.
  int columnsWritten = -1;
};

class RowWriter {
 public:
  explicit RowWriter(std::vector<Column> columns);

  const std::vector<Column>& Columns() const { return m_columns; }
  uint16_t Offset(size_t column) const { return m_offsets.at(column); }
  uint16_t FixedLength(size_t columnsWritten) const;

  // n column descriptors of 8 bytes.
  Bytes Descriptors() const;
  // Table description record: header, u16 at 4 (0), u16 column count at 6,
  // descriptors from byte 8; with lobDescriptors, then one 12-byte LOB
  // descriptor per BLOB, CLOB or DBCLOB column, in column order, whose
  // first u32 is the column's maximum length (the column's length).
  Bytes DescriptionRecord(uint8_t recordType = 1, bool lobDescriptors = false) const;
  // The same with the LOB descriptors' maximum lengths given: lobMaxLengths
  // holds one length per LOB column (missing ones: 1 MiB).
  Bytes DescriptionRecord(uint8_t recordType, const std::vector<uint32_t>& lobMaxLengths) const;

  Bytes Normal(const std::vector<Value>& values, const NormalOptions& options = {}) const;
  Bytes Compressed(const std::vector<Value>& values, uint8_t recordType = 0) const;

  // Value encoders.
  static Bytes Int16(int16_t v);
  static Bytes Int32(int32_t v);
  static Bytes Int64(int64_t v);
  static Bytes Double(double v);
  static Bytes Real(float v);
  // Packed decimal of precision/2+1 bytes: digits as nibbles, sign nibble
  // 0xC or 0xD last.
  static Bytes Packed(int64_t unscaled, uint8_t precision);
  static Bytes Date(int year, int month, int day);                         // 4 bytes BCD yyyymmdd
  static Bytes Time(int hour, int minute, int second);                     // 3 bytes BCD hhmmss
  static Bytes Timestamp(int y, int mo, int d, int h, int mi, int s, int micro);  // 10 bytes BCD
  static Bytes Text(const std::string& s);
  static Bytes Char(const std::string& s, size_t length);  // blank padded
  static Bytes Ucs2(const std::u16string& s);              // two bytes a character, high byte first
  // A DATALINK value: s16 link type at 12, s16 URL length at 18, the URL
  // from 54 and the comment right behind it.
  static Bytes Datalink(int16_t linkType, const std::string& url, const std::string& comment);

 private:
  std::vector<Column> m_columns;
  std::vector<uint16_t> m_offsets;
};

}  // namespace testkit
