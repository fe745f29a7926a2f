#ifndef QEV_TESTS_BACKUP_EXPORTTESTSUPPORT_H
#define QEV_TESTS_BACKUP_EXPORTTESTSUPPORT_H

// Fixtures of the export writer tests: tables described and rows written by
// testkit and parsed by the engine's row parser, as the export driver hands
// them over; single values built by hand for damaged input; and the LOB
// data files that stand in for the driver's temporary value files.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <unicode/ucnv.h>

#include "RowWriter.h"
#include "TestUtil.h"
#include "backup/ExportFile.h"
#include "backup/SIDTableObject.h"
#include "db2access/RowFormat.h"
#include "db2access/SFieldValue.h"
#include "foundation/ConverterManager.h"
#include "foundation/Exception.h"

namespace exporttest {

using testkit::Bytes;
using testkit::Column;
using testkit::FieldType::kBigint;
using testkit::FieldType::kBlob;
using testkit::FieldType::kChar;
using testkit::FieldType::kClob;
using testkit::FieldType::kDatalink;
using testkit::FieldType::kDate;
using testkit::FieldType::kDbclob;
using testkit::FieldType::kDecimal;
using testkit::FieldType::kDouble;
using testkit::FieldType::kGraphic;
using testkit::FieldType::kInteger;
using testkit::FieldType::kLongVarchar;
using testkit::FieldType::kLongVargraphic;
using testkit::FieldType::kReal;
using testkit::FieldType::kSmallint;
using testkit::FieldType::kTime;
using testkit::FieldType::kTimestamp;
using testkit::FieldType::kVarchar;
using testkit::FieldType::kVargraphic;
using testkit::RowWriter;
using testkit::Value;

inline Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline std::string S(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A number's bytes in the host's order, as the row parser gives them.
template <class T>
std::string Host(T v) {
  std::string s(sizeof v, '\0');
  std::memcpy(s.data(), &v, sizeof v);
  return s;
}

inline bool IsLOBType(uint16_t t) { return t == kBlob || t == kClob || t == kDbclob; }

// One row of values, deleted with it.
struct Row {
  std::vector<SFieldValue*> v;
  Row() = default;
  Row(Row&& other) noexcept : v(std::move(other.v)) {}
  Row& operator=(Row&&) = delete;
  ~Row() { CleanVectorP(v); }
  SFieldValue& operator[](size_t i) { return *v.at(i); }
};

// A table description record as it stands on a page: the column
// descriptors, then one 12-byte LOB descriptor per LOB column whose first
// word is the column's maximum length.
class Table {
 public:
  explicit Table(std::vector<Column> columns, std::vector<uint32_t> lobMaxLengths = {})
      : m_writer(std::move(columns)) {
    m_record = m_writer.DescriptionRecord();
    size_t k = 0;
    for (const Column& c : m_writer.Columns()) {
      if (!IsLOBType(c.type)) continue;
      Bytes d(12, 0);
      testkit::PutU32(d, 0, k < lobMaxLengths.size() ? lobMaxLengths[k] : 1u << 20);
      ++k;
      testkit::Append(m_record, d);
    }
    testkit::PutU16(m_record, 2, static_cast<uint16_t>(m_record.size()));
  }

  const SQLD_TDESCREC* TDesc() const { return reinterpret_cast<const SQLD_TDESCREC*>(m_record.data()); }
  Bytes& Record() { return m_record; }
  const std::vector<Column>& Columns() const { return m_writer.Columns(); }

  // The row written by testkit in the normal layout and parsed by the
  // engine; LOB columns get the path of their data file instead of their
  // descriptor, as the export driver hands them on.
  Row Parse(const std::vector<Value>& values, const std::vector<std::string>& lobPaths = {}) const {
    Bytes record = m_writer.Normal(values);
    std::vector<char> exact(record.begin(), record.end());
    Row row;
    const Bytes d = m_writer.Descriptors();
    if (!ParseSlot(static_cast<unsigned short>(Columns().size()), reinterpret_cast<const SQLD_COLUMN*>(d.data()),
                   exact.data(), exact.size(), row.v))
      throw std::runtime_error("row does not parse");
    size_t k = 0;
    for (size_t i = 0; i < row.v.size(); ++i) {
      if (!IsLOBType(Columns()[i].type) || row.v[i]->bNULL) continue;
      const std::string& path = lobPaths.at(k++);
      std::memcpy(row.v[i]->Allocate(path.size() + 1), path.c_str(), path.size() + 1);
    }
    return row;
  }

 private:
  RowWriter m_writer;
  Bytes m_record;
};

// A value built by hand: type, length (for DECIMAL precision and scale),
// nullable flag and bytes, or NULL.
inline SFieldValue* MakeValue(uint16_t type, uint16_t length, bool nullable, const std::string* bytes) {
  auto* v = new SFieldValue;
  v->Field.type = type;
  v->Field.length.clen = length;
  v->Field.nullable = nullable ? 1 : 2;
  if (bytes == nullptr) {
    v->bNULL = true;
  } else {
    v->nSize = static_cast<unsigned short>(bytes->size());
    if (!bytes->empty()) std::memcpy(v->Allocate(bytes->size() + 1), bytes->data(), bytes->size());
  }
  return v;
}

inline uint16_t DecimalLength(uint8_t precision, uint8_t scale) {
  SQLD_COLUMN_DESCR d{};
  d.length.dec.precision = precision;
  d.length.dec.scale = scale;
  return d.length.clen;
}

// A DATALINK value: link type at 12, URL length at 18, URL from 54, the
// comment behind it.
inline Bytes Datalink(int16_t linkType, const std::string& url, const std::string& comment) {
  return testkit::RowWriter::Datalink(linkType, url, comment);
}

// The export writers convert character data through the console's code
// page; UTF-8 for the scope, whatever the test machine's locale.
class ConsoleUtf8 {
 public:
  ConsoleUtf8() { ConverterManager::getInstance()->setAlias(ConverterManager::CONSOLE, "UTF-8"); }
  ~ConsoleUtf8() {
    const char* name = ucnv_getDefaultName();
    ConverterManager::getInstance()->setAlias(ConverterManager::CONSOLE, name != nullptr ? name : "");
  }
};

// Little-endian numbers of a byte string, for golden bytes.
inline std::string LE16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
inline std::string LE32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// Writes rows of one nullable BLOB column, each value given by its bytes
// (none: NULL), into the export file name in dir; returns the file's bytes.
inline std::string WriteBlobRows(ExportFile& f, const qevtest::TempDir& dir, const std::string& name,
                                 const std::vector<std::optional<std::string>>& values, bool version7) {
  Table table({Column::Of(kBlob, 24, true)}, {1000});
  if (!f.Create(dir.path(), name, version7, false)) throw std::runtime_error("cannot create " + name);
  f.AddTable(table.TDesc(), "UTF-8", SIDTableObject(2, 15, 0, 0));
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string path = dir / ("value." + std::to_string(i));
    if (values[i]) qevtest::WriteFile(path, *values[i]);
    Row row = table.Parse({values[i] ? Value::Data(B("descriptor")) : Value::Null()}, {path});
    f.AddData(row.v);
  }
  f.Flush();
  return qevtest::ReadFile(dir / name);
}

// Exports a table of ten rows into /dev/full and returns the key of the
// failure ("" without one); the writer is closed afterwards.
inline std::string ExportToFullDisk(ExportFile& f) {
  Table table({Column::Of(kInteger), Column::Of(kVarchar, 100)});
  if (!f.Create("/dev", "full", false, false)) return "cannot open /dev/full";
  std::string key;
  try {
    f.AddTable(table.TDesc(), "UTF-8", SIDTableObject());
    for (int i = 0; i < 10; ++i) {
      Row row = table.Parse({Value::Data(RowWriter::Int32(i)), Value::Data(B(std::string(50, 'x')))});
      f.AddData(row.v);
    }
    f.Flush();
  } catch (const Exception& e) {
    key = e.GetKey();
  }
  // Closing after the failure may report it again.
  try {
    f.Flush();
  } catch (const Exception&) {
  }
  return key;
}

// Parameter i of an exception as text.
inline std::string ParamText(const Exception& e, int i) {
  icu::UnicodeString u;
  std::string text;
  e.GetParam(i).getString(u).toUTF8String(text);
  return text;
}

// Bytes as hexadecimal pairs, for readable failures.
inline std::string Hex(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace exporttest

#endif
