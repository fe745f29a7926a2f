/*
 * Read walks the bytes one record at a time and fills a single File. C records build the column
 * list, and D records are held back until their row is complete; then DecodeCell turns each column
 * into a Cell, using that list. The C records therefore have to come before the first D record.
 * Most mismatches are only noted in errors and reading goes on, so a caller should look at errors
 * before relying on the rows. A bad record length ends the loop, since the start of the next
 * record is then unknown.
 */
#ifndef QEV_TESTS_BACKUP_IXFREADER_H
#define QEV_TESTS_BACKUP_IXFREADER_H

// A small PC/IXF reader written from the published layout of the format,
// independent of the engine's writer: it splits a file into its records,
// checks every field of the H, T, C, D and A records, and decodes the
// columns of each row from the D records by the record number and position
// that the column's C record gives. What does not follow the layout is
// collected in errors, one line each.
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace ixf {

struct Header {
  std::string version, product, date, time;
  // Counts the H, T and C records together, so a table with 3 columns has 5 here. Read checks this
  // at the end.
  int headingCount = 0;
  int singleByteCodePage = 0;
  int doubleByteCodePage = 0;
};

struct TableRecord {
  std::string name;
  // The count that the T record declares, which Read compares with the C records it found.
  int columnCount = 0;
};

struct ColumnRecord {
  std::string name;
  bool nullable = false;
  // Selects the branch in DecodeCell; a field that is not a number leaves -1, which ends in the
  // unknown type error.
  int type = 0;
  int singleByteCodePage = 0;
  int doubleByteCodePage = 0;
  // Kept as text because its meaning depends on the type: "00010" is a length of 10, but for type
  // 484 "01002" is precision 10 and scale 2.
  std::string length;  // IXFCLENG as written
  // Counts from 1 within the row's D records.
  int record = 0;
  // Counts from 1 within the D record's column data; for a nullable column it is the place of the
  // null indicator.
  int position = 0;
  std::string lobLength;
  std::string datalinkProperties;
};

// One column of one row: NULL, or its value in a plain text form: numbers
// in decimal, DECIMAL as sign, digits and point, strings as their bytes,
// dates and times as written, a DATALINK as link and "|" and comment, a
// file reference as "<name>:<length>", a location specifier as written.
struct Cell {
  // A null cell has empty text, except for a location specifier, which keeps its text as well;
  // operator== compares both members.
  bool null = false;
  std::string text;
  bool operator==(const Cell& o) const { return null == o.null && text == o.text; }
};

struct File {
  Header header;
  TableRecord table;
  std::vector<ColumnRecord> columns;
  // Cells stand in column order. A row is shorter than columns when one of its columns could not
  // be decoded.
  std::vector<std::vector<Cell>> rows;
  std::vector<std::string> recordTypes;  // "H", "T", "C", ..., in file order
  std::vector<std::string> errors;
};

namespace detail {

inline bool Digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Returns -1 after an error, a value that no valid field can give, so later range checks also
// reject it. The fields passed in are at most six digits wide and fit an int.
inline int Number(File& f, const std::string& field, const std::string& what) {
  if (!Digits(field)) {
    f.errors.push_back(what + " is not a number: '" + field + "'");
    return -1;
  }
  return std::stoi(field);
}

inline std::string Trimmed(const std::string& s) {
  size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

// Starts from the last byte, the most significant one: the bytes 34 12 (hex) give 0x1234, which is
// 4660. An empty string gives 0.
inline uint64_t LittleEndian(const std::string& b) {
  uint64_t v = 0;
  for (size_t i = b.size(); i-- > 0;) v = v << 8 | static_cast<unsigned char>(b[i]);
  return v;
}

// Each byte holds two decimal digits, except that the low half of the last byte is the sign. With
// scale 2, the bytes 01 23 4C give the digits 01234, then 1234 without the leading zero, then
// 12.34.
inline std::string PackedText(const std::string& b, int scale) {
  std::string digits;
  for (size_t i = 0; i < b.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(b[i]);
    digits += static_cast<char>('0' + (c >> 4));
    if (i + 1 < b.size()) digits += static_cast<char>('0' + (c & 15));
  }
  const unsigned sign = static_cast<unsigned char>(b.back()) & 15;
  // Any other sign value reads as positive.
  const bool negative = sign == 0xB || sign == 0xD;
  while (digits.size() > static_cast<size_t>(scale) + 1 && digits[0] == '0') digits.erase(0, 1);
  // The stripping above leaves scale + 1 digits at least, so there is always one before the point:
  // 00005 with scale 2 becomes 005 and then 0.05.
  if (scale > 0) digits.insert(digits.size() - static_cast<size_t>(scale), ".");
  return (negative ? "-" : "") + digits;
}

// The bytes of one D record's column data.
struct DRecord {
  int id = 0;
  std::string data;
};

// Decodes column c of a row from its D records; false with an error when
// the column does not lie inside its record.
inline bool DecodeCell(File& f, const ColumnRecord& c, const std::vector<DRecord>& records, Cell& cell,
                       size_t& end) {
  if (c.record < 1 || static_cast<size_t>(c.record) > records.size()) {
    f.errors.push_back(c.name + ": D record " + std::to_string(c.record) + " is missing");
    return false;
  }
  const std::string& d = records[static_cast<size_t>(c.record) - 1].data;
  size_t at = static_cast<size_t>(c.position) - 1;
  // Reads the next n bytes into out and moves at past them. On failure it notes an error and
  // leaves both as they were.
  auto take = [&](size_t n, std::string& out) {
    if (at + n > d.size()) {
      f.errors.push_back(c.name + ": needs " + std::to_string(n) + " bytes at " + std::to_string(at) +
                         " of a record of " + std::to_string(d.size()));
      return false;
    }
    out = d.substr(at, n);
    at += n;
    return true;
  };
  std::string b;
  if (c.nullable) {
    if (!take(2, b)) return false;
    // FF FF means null and 00 00 means a value follows; anything else is an error.
    if (b == std::string("\xFF\xFF", 2)) {
      cell.null = true;
    } else if (b != std::string(2, '\0')) {
      f.errors.push_back(c.name + ": bad null indicator");
      return false;
    }
  }
  const int clen = Digits(c.length) ? std::stoi(c.length) : 0;
  // Bytes the column takes after its indicator when it is not last in its
  // record.
  auto fixed = [&](size_t n) {
    // A null value still fills its full width, so the callers take the bytes before they look at
    // cell.null. Otherwise end would fall short and finishRow would report bytes without an owner.
    if (!take(n, b)) return false;
    return true;
  };
  switch (c.type) {
    case 500: case 496: case 492: {
      const size_t n = c.type == 500 ? 2 : c.type == 496 ? 4 : 8;
      if (!fixed(n)) return false;
      if (!cell.null) {
        const uint64_t u = LittleEndian(b);
        // The cast to the signed type of the same width restores the sign: FF FF is 65535 unsigned
        // and becomes -1 as int16_t.
        const int64_t v = n == 2 ? static_cast<int16_t>(u) : n == 4 ? static_cast<int32_t>(u) : static_cast<int64_t>(u);
        cell.text = std::to_string(v);
      }
      break;
    }
    case 480: {
      if (!fixed(static_cast<size_t>(clen))) return false;
      if (!cell.null) {
        char text[64];
        if (clen == 4) {
          const uint32_t u = static_cast<uint32_t>(LittleEndian(b));
          float v;
          std::memcpy(&v, &u, 4);
          // Nine significant digits identify every float, and the 17 below every double, so
          // distinct values do not collapse into the same text.
          snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
        } else {
          const uint64_t u = LittleEndian(b);
          double v;
          std::memcpy(&v, &u, 8);
          snprintf(text, sizeof text, "%.17g", v);
        }
        cell.text = text;
      }
      break;
    }
    case 484: {
      const int precision = std::stoi(c.length.substr(0, 3));
      const int scale = std::stoi(c.length.substr(3, 2));
      // Room for the digits and the half-byte sign: precision 10 takes 6 bytes, that is 11 digits
      // and the sign.
      if (!fixed(static_cast<size_t>(precision / 2 + 1))) return false;
      if (!cell.null) cell.text = PackedText(b, scale);
      break;
    }
    case 452:
      if (!fixed(static_cast<size_t>(clen))) return false;
      if (!cell.null) cell.text = b;
      break;
    case 468:
      // The length counts characters of two bytes each.
      if (!fixed(static_cast<size_t>(clen) * 2)) return false;
      if (!cell.null) cell.text = b;
      break;
    case 448: case 464: {
      const size_t unit = c.type == 464 ? 2 : 1;
      // The column always takes its maximum size: a two-byte current length, then room for clen
      // units. With type 448, clen 10 and a current length of 3, 12 bytes are consumed and 3
      // become the text.
      if (!fixed(2 + static_cast<size_t>(clen) * unit)) return false;
      if (!cell.null) {
        const size_t n = LittleEndian(b.substr(0, 2)) * unit;
        if (n > static_cast<size_t>(clen) * unit) {
          f.errors.push_back(c.name + ": current length beyond the maximum");
          return false;
        }
        cell.text = b.substr(2, n);
      }
      break;
    }
    case 456: case 472: {
      // Unlike 448 and 464, only the current length is stored. The length field is there for a
      // null too, but its value is then ignored.
      if (!take(2, b)) return false;
      const size_t n = LittleEndian(b) * (c.type == 472 ? 2 : 1);
      if (!cell.null && !take(n, cell.text)) return false;
      break;
    }
    case 384: case 388: case 392:
      if (!fixed(c.type == 384 ? 10 : c.type == 388 ? 8 : 26)) return false;
      if (!cell.null) cell.text = b;
      break;
    case 396: {
      // A null here takes nothing beyond its indicator.
      if (cell.null) break;
      std::string link, comment;
      // The order matters: b is reused, so each length must be consumed before the next one is
      // read into it. The left-to-right evaluation of || ensures that and stops at the first
      // failure.
      if (!take(2, b) || !take(LittleEndian(b), link) || !take(2, b) || !take(LittleEndian(b), comment)) return false;
      cell.text = link + "|" + comment;
      break;
    }
    case 916: case 920: case 924: {
      if (cell.null) {
        // A null reference takes the declared width too, all zero bytes.
        if (!take(267, b) || b.find_first_not_of('\0') != std::string::npos)
          f.errors.push_back(c.name + ": a null file reference is not 267 zero bytes");
        break;
      }
      // Three four-byte numbers (name length, data length, file option) come before a name field
      // of 255 bytes, 267 in all.
      if (!take(12, b)) return false;
      const size_t nameLength = LittleEndian(b.substr(0, 4));
      const uint64_t dataLength = LittleEndian(b.substr(4, 4));
      if (LittleEndian(b.substr(8, 4)) != 2) f.errors.push_back(c.name + ": file option is not 2");
      std::string name;
      if (nameLength > 255 || !take(255, name)) {
        f.errors.push_back(c.name + ": bad file reference");
        return false;
      }
      // The name must fill exactly nameLength bytes, with zeros after it. For length 5, a zero
      // among the first five bytes or another value after them is an error.
      if (name.find_first_not_of('\0', nameLength) != std::string::npos || name.find('\0') < nameLength)
        f.errors.push_back(c.name + ": name length does not match the name");
      cell.text = name.substr(0, nameLength) + ":" + std::to_string(dataLength);
      break;
    }
    case 960: case 964: case 968:
      // A location specifier is the last field of its D record; it runs to
      // the record's end.
      // A length of -1 marks NULL.
      cell.text = d.substr(at);
      at = d.size();
      if (cell.text.size() >= 4 && cell.text.compare(cell.text.size() - 4, 4, ".-1/") == 0) cell.null = true;
      break;
    default:
      f.errors.push_back(c.name + ": unknown type " + std::to_string(c.type));
      return false;
  }
  // Set only on success: the offset just past the column, which finishRow uses to check the next
  // one.
  end = at;
  return true;
}

}  // namespace detail

inline File Read(const std::string& bytes) {
  using namespace detail;
  File f;
  size_t at = 0;
  std::vector<DRecord> row;
  // Decodes the collected D records into one row and empties the buffer. It does nothing when
  // there are none, so it can be called wherever a row might end.
  auto finishRow = [&] {
    if (row.empty()) return;
    std::vector<Cell> cells;
    // For each D record, the offset up to which columns have claimed its data.
    std::vector<size_t> used(row.size(), 0);
    for (const ColumnRecord& c : f.columns) {
      Cell cell;
      size_t end = 0;
      // The row keeps the cells decoded so far, and the unclaimed rest of its records may add
      // further errors below.
      if (!DecodeCell(f, c, row, cell, end)) break;
      // Columns follow each other without overlapping.
      size_t& u = used[static_cast<size_t>(c.record) - 1];
      // A nullable type 496 column at position 1 takes 2 + 4 bytes, so u is 6 and the next column
      // may start at position 7 but not at 6.
      if (static_cast<size_t>(c.position) - 1 < u) f.errors.push_back(c.name + ": overlaps the column before");
      u = end;
      cells.push_back(cell);
    }
    for (size_t r = 0; r < row.size(); ++r)
      if (used[r] != row[r].data.size())
        f.errors.push_back("D record " + std::to_string(r + 1) + " of row " + std::to_string(f.rows.size() + 1) +
                           " has " + std::to_string(row[r].data.size() - used[r]) + " bytes no column owns");
    f.rows.push_back(cells);
    row.clear();
  };
  while (at < bytes.size()) {
    // Six length digits and the type letter are the least a record can have.
    if (at + 7 > bytes.size()) {
      f.errors.push_back("truncated record at " + std::to_string(at));
      break;
    }
    // The length does not count its own six digits: an H record of 57 bytes states 51.
    const int length = Number(f, bytes.substr(at, 6), "record length");
    if (length < 1 || at + 6 + static_cast<size_t>(length) > bytes.size()) {
      f.errors.push_back("record at " + std::to_string(at) + " runs past the end");
      break;
    }
    const std::string r = bytes.substr(at, 6 + static_cast<size_t>(length));
    at += r.size();
    const std::string type(1, r[6]);
    f.recordTypes.push_back(type);
    // Offsets count from the start of the record, length digits included, so the type is at 6 and
    // the first field at 7.
    auto field = [&](size_t offset, size_t width) { return r.substr(offset, width); };
    // Has to run before the record is handled, because a C record would change the columns the
    // pending row is decoded with.
    if (type != "D") finishRow();
    if (type == "H") {
      if (r.size() != 57) f.errors.push_back("H record of " + std::to_string(r.size()) + " bytes");
      if (field(7, 3) != "IXF") f.errors.push_back("H identifier is not IXF");
      f.header.version = field(10, 4);
      f.header.product = field(14, 12);
      f.header.date = field(26, 8);
      f.header.time = field(34, 6);
      f.header.headingCount = Number(f, field(40, 5), "heading count");
      f.header.singleByteCodePage = Number(f, field(45, 5), "H single-byte code page");
      f.header.doubleByteCodePage = Number(f, field(50, 5), "H double-byte code page");
    } else if (type == "T") {
      if (r.size() != 1610) f.errors.push_back("T record of " + std::to_string(r.size()) + " bytes");
      const int nameLength = Number(f, field(7, 3), "table name length");
      // The clamp turns the -1 of an unreadable length into an empty name and keeps a large one
      // inside the 256-byte field.
      f.table.name = field(10, static_cast<size_t>(std::max(0, std::min(nameLength, 256))));
      if (Trimmed(field(10, 256)) != f.table.name) f.errors.push_back("T name is not padded with blanks");
      if (field(266, 3) != "000") f.errors.push_back("T qualifier length");
      if (field(537, 1) != "C" || field(538, 1) != "M" || field(539, 5) != "PC   " || field(544, 1) != "I")
        f.errors.push_back("T data convention, format, machine format or location");
      f.table.columnCount = Number(f, field(545, 5), "column count");
    } else if (type == "C") {
      if (r.size() != 878) f.errors.push_back("C record of " + std::to_string(r.size()) + " bytes");
      ColumnRecord c;
      const int nameLength = Number(f, field(7, 3), "column name length");
      c.name = field(10, static_cast<size_t>(std::max(0, std::min(nameLength, 256))));
      const std::string nullable = field(266, 1);
      if (nullable != "Y" && nullable != "N") f.errors.push_back(c.name + ": null flag");
      c.nullable = nullable == "Y";
      if (field(268, 1) != "Y") f.errors.push_back(c.name + ": not selected");
      if (field(271, 1) != "R") f.errors.push_back(c.name + ": class is not R");
      c.type = Number(f, field(272, 3), "column type");
      c.singleByteCodePage = Number(f, field(275, 5), "C single-byte code page");
      c.doubleByteCodePage = Number(f, field(280, 5), "C double-byte code page");
      c.length = field(285, 5);
      c.record = Number(f, field(290, 3), "D record id");
      c.position = Number(f, field(293, 6), "position");
      c.lobLength = field(329, 20);
      if (!Digits(c.lobLength)) f.errors.push_back(c.name + ": LOB length");
      c.datalinkProperties = field(865, 10);
      f.columns.push_back(c);
    } else if (type == "D") {
      const int id = Number(f, field(7, 3), "D record id");
      if (field(10, 4) != "    ") f.errors.push_back("D filler");
      // Rows have no mark of their own; id 1 closes the previous row. The ids 1, 2, 1, 2 are two
      // rows of two records.
      if (id == 1) finishRow();
      if (id != static_cast<int>(row.size()) + 1) f.errors.push_back("D record id " + std::to_string(id) + " out of order");
      // The data starts after 6 length digits, the type, 3 id digits and 4 blanks. A record out of
      // order is still stored, at the next place.
      row.push_back({id, r.substr(14)});
    } else if (type == "A") {
      if (field(7, 12).size() != 12) f.errors.push_back("A record without application id");
    } else {
      f.errors.push_back("unknown record type " + type);
    }
  }
  // A file that ends with a D record still has its last row pending here.
  finishRow();
  if (f.recordTypes.size() < 2 || f.recordTypes[0] != "H" || f.recordTypes[1] != "T")
    f.errors.push_back("the file does not begin with H and T records");
  if (f.header.headingCount != static_cast<int>(f.columns.size()) + 2)
    f.errors.push_back("heading count does not match the C records");
  if (f.table.columnCount != static_cast<int>(f.columns.size())) f.errors.push_back("column count mismatch");
  return f;
}

}  // namespace ixf

#endif
