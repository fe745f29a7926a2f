// Column values of a scripted workload: the value a script gives a column
// (Cell), the bytes a row holds for it, and the text a log reader shows for
// it, in the reader's conventions:
//   NULL                  "<NULL>"
//   SMALLINT, INTEGER     "%d"; BIGINT "%lld"
//   DOUBLE                "%15.14E"; REAL "%6.5E"
//   DECIMAL(p,s)          the digits with the point s places from the right,
//                         p taken up to the next odd number, leading zeros
//                         dropped while more than one digit stays before the
//                         point, "-" in front of a negative value: 0.50,
//                         -123.45, 42. (scale 0), .5 (scale = precision)
//   CHAR                  the bytes with their blanks; VARCHAR, CLOB and LONG
//                         VARCHAR the bytes (UTF-8 in a UTF-8 database)
//   FOR BIT DATA, BLOB    X'...' with two upper-case hexadecimal digits a byte
//   GRAPHIC, VARGRAPHIC   the characters (as UTF-8); GRAPHIC with its blanks
//   DATE, TIME, TIMESTAMP "yyyy-mm-dd", "hh.mm.ss", "yyyy-mm-dd-hh.mm.ss.ffffff"
//
// A cell holds a number (SMALLINT, INTEGER, BIGINT; the unscaled digits of
// a DECIMAL), a floating-point number (DOUBLE, REAL) or text: the characters
// or bytes of the character, graphic (as UTF-8), binary, LONG VARCHAR and
// LOB types, and DATE, TIME and TIMESTAMP values in their text form above.
//
// LONG VARCHAR and LOB values are not in the row: the row holds a
// descriptor of where they lie in the table's long-field or LOB object.
//   long-field descriptor (24 bytes)  u32 length at 0, u32 position in
//                                     512-byte units at 8
//   LOB descriptor (56 + 4n bytes)    u8 entry count n at 2, u32 length at 8,
//                                     u8 last extended entry at 20 (0), u8 k
//                                     at 21 (the first segment holds 1024 x
//                                     2^k bytes; 0 here), u32 size of the
//                                     last segment at 28, from 56 one u32 per
//                                     segment: the 1024-byte block of the LOB
//                                     object where it starts. Segment i holds
//                                     1024 x 2^i bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HostBytes.h"
#include "SystemCatalog.h"

namespace testkit {

struct Cell {
  enum class Kind : uint8_t { kNull, kNumber, kReal, kText };
  Kind kind = Kind::kNull;
  int64_t number = 0;
  double real = 0;
  std::string text;

  static Cell Null() { return {}; }
  static Cell Int(int64_t v) { return {Kind::kNumber, v, 0, {}}; }
  static Cell Real(double v) { return {Kind::kReal, 0, v, {}}; }
  static Cell Text(std::string v) { return {Kind::kText, 0, 0, std::move(v)}; }
  bool IsNull() const { return kind == Kind::kNull; }
  bool operator==(const Cell& other) const {
    return kind == other.kind && number == other.number && real == other.real && text == other.text;
  }
};

using CellRow = std::vector<Cell>;

class ValueCodec {
 public:
  static constexpr const char* kNullText = "<NULL>";
  static constexpr size_t kLongFieldDescriptorSize = 24;
  static constexpr size_t kLobDescriptorFixed = 56;
  static constexpr uint32_t kLobBlock = 1024;

  // The row bytes of a value of a column that is neither LONG nor LOB.
  static Bytes Encode(const CatalogColumn& column, const Cell& cell);
  // The text a log reader shows for the value.
  static std::string Text(const CatalogColumn& column, const Cell& cell);
  static std::string Hex(const std::string& bytes);

  static Bytes LongFieldDescriptor(uint32_t length, uint32_t position);
  // blocks: the first block of each segment, in segment order.
  static Bytes LobDescriptor(uint32_t length, const std::vector<uint32_t>& blocks);
  // Bytes segment i of a LOB holds, and how many segments a length needs.
  static uint32_t LobSegmentSize(size_t segment) { return kLobBlock << segment; }
  static size_t LobSegments(uint32_t length);

  // The row-format type code of a column.
  static uint16_t TypeOf(const CatalogColumn& column) { return column.Layout().type; }
};

}  // namespace testkit
