/*
 * Exports table rows as delimited text, one line per row. Create opens the output and AddTable
 * stores the description; AddData then builds each row in m_strLine, passing every value through
 * AppendValue, and writes the finished line. LOB values go into the line itself, into a side file
 * of their own, or into a side file that the field points to, as m_bInlineLOBs and m_bVersion7
 * decide. Flush closes the files, and the destructor calls it as well.
 */
#include "backup/DELFile.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "foundation/BoundLogger.h"
#include "foundation/ConverterManager.h"
#include "foundation/Exception.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/TextUtils.h"
#include "foundation/TimeStamps.h"

QEV_REVISION(DELFile);

namespace {

// Longest inline LOB field, in bytes.
constexpr size_t kInlineLOBLimit = 32700;
constexpr size_t kInlineDBCLOBLimit = 16350;

// Copies the value out because field bytes need not be aligned for T. The view must hold at least
// sizeof(T) bytes; callers request exactly that many from FixedBytes.
template <class T>
T HostValue(std::string_view b) {
  T v;
  std::memcpy(&v, b.data(), sizeof v);
  return v;
}

// The text of a DB2 packed decimal of the precision and scale: digits as
// they are stored (leading zeros dropped up to the one before the point),
// the point always written, "-" in front unless the sign nibble is 0xC.
std::string DecimalText(std::string_view packed, unsigned precision, unsigned scale) {
  // An even precision is stored with a leading zero digit.
  if (precision % 2 == 0) ++precision;
  // For precision 5 and scale 2 the bytes 12 34 5C give point 3: digits 1 2 3 fill places 0 to 2,
  // place 3 is skipped for the point, 4 and 5 follow, and the sign nibble lands last. The result
  // is 123.45.
  const size_t point = precision - scale;
  std::string text(precision + 2, ' ');
  size_t pos = 0;
  for (size_t i = 0; i < (precision + 2) / 2; ++i) {
    const unsigned byte = static_cast<unsigned char>(packed[i]);
    for (unsigned nibble : {byte >> 4u, byte & 0x0Fu}) {
      if (pos == point) ++pos;
      text[pos++] = static_cast<char>(nibble + '0');
    }
  }
  text[point] = '.';
  size_t first = 0;
  while (first + 1 < point && text[first] == '0') ++first;
  // The sign nibble went through the same conversion as the digits, and 0xC + '0' is 60, the
  // character '<'.
  const bool negative = text.back() != '<';
  text.pop_back();
  std::string out(negative ? "-" : "");
  out.append(text, first, std::string::npos);
  return out;
}

}  // namespace

DELFile::DELFile() = default;

DELFile::~DELFile() {
  // An exception must not leave a destructor, so a failure to close is only logged. Call Flush
  // directly to learn of it.
  try {
    Flush();
  } catch (Exception& e) {
    Reg.Write("DELFile::~DELFile -- %s\n", e.GetErrorMessage());
  }
}

void DELFile::Dump(Registrator& reg) const {
  reg.Write("DELFile::Dump(...) {\n");
  reg.NextLevel();
  reg.PrevLevel();
  reg.Write("} DELFile::Dump returns nothing\n");
}

bool DELFile::Create(const std::string& directory, const std::string& fileName, bool version7,
                     bool inlineLOBs) {
  BoundLogger bl("DELFile::Create", "%p(%s, %s, %d, %d)", static_cast<void*>(this), directory.c_str(),
                 fileName.c_str(), version7, inlineLOBs);
  const bool opened = OpenExportFile(directory, fileName, version7, inlineLOBs, "w");
  bl.SetValue_bool(opened);
  return opened;
}

// The code set is not used; AppendText converts from the converter manager's database code page
// instead.
void DELFile::AddTable(const SQLD_TDESCREC* tdesc, const std::string& /*codeSet*/, SIDTableObject table) {
  BoundLogger bl("DELFile::AddTable", "%p(%p)", static_cast<void*>(this), static_cast<const void*>(tdesc));
  Guarded([&] { StoreTable(tdesc, table, false); });
}

void DELFile::AddData(std::vector<SFieldValue*>& row) {
  BoundLogger bl("DELFile::AddData", "%p(%zu values)", static_cast<void*>(this), row.size());
  BeginRow();
  Guarded([&] {
    // The line is written only when every value has been added, so a value that throws leaves no
    // partial row in the main file. LOB bytes copied before the failure are already in their side
    // file.
    m_strLine.clear();
    for (size_t i = 0; i < row.size(); ++i) {
      if (row[i] == nullptr) QEV_INTERNAL_ERROR();
      if (i > 0) m_strLine += ',';
      // Columns are numbered from 1 in error reports.
      AppendValue(*row[i], static_cast<unsigned>(i + 1));
    }
    m_strLine += '\n';
    WriteExport(m_strLine);
  });
}

void DELFile::Flush() {
  BoundLogger bl("DELFile::Flush", "%p()", static_cast<void*>(this));
  CloseFiles();
}

void DELFile::AppendValue(const SFieldValue& v, unsigned column) {
  const uint16_t type = v.Field.type;
  // A NULL leaves nothing between its commas, so the row 1, NULL, 3 becomes 1,,3. An empty string
  // gives a pair of quotes and can be told apart from it.
  const bool isNull = IsNull(v);
  // A NULL LOB in the default form still takes a location specifier.
  if (isNull && (m_bVersion7 || m_bInlineLOBs || !IsLOB(type))) return;
  switch (type) {
    case ftSmallint:
      AppendFormat(m_strLine, "%d", HostValue<int16_t>(FixedBytes(v, column, 2)));
      break;
    case ftInteger:
      AppendFormat(m_strLine, "%d", HostValue<int32_t>(FixedBytes(v, column, 4)));
      break;
    case ftBigint:
      AppendFormat(m_strLine, "%" PRId64, HostValue<int64_t>(FixedBytes(v, column, 8)));
      break;
    case ftDouble:
      // Gives 15 significant digits, so 1.5 is written as 1.50000000000000E+00; ftReal below gets
      // six.
      AppendFormat(m_strLine, "%15.14E", HostValue<double>(FixedBytes(v, column, 8)));
      break;
    case ftReal:
      AppendFormat(m_strLine, "%6.5E", static_cast<double>(HostValue<float>(FixedBytes(v, column, 4))));
      break;
    case ftDecimal:
      AppendDecimal(v, column);
      break;
    case ftChar:
    case ftVarchar:
    case ftLongVarchar:
    case ftGraphic:
    case ftVargraphic:
    case ftLongVargraphic:
      AppendText(Bytes(v));
      break;
    case ftDate: {
      // The date is turned into text, split at its dashes and written again without them or
      // quotes: 2024-03-07 becomes 20240307.
      const std::string text = tstamp2str(LeadingBytes(v, column, 4).data(), ftDate);
      int year = 0, month = 0, day = 0;
      sscanf(text.c_str(), "%d-%d-%d", &year, &month, &day);
      AppendFormat(m_strLine, "%04hu%02hu%02hu", static_cast<unsigned short>(year),
                   static_cast<unsigned short>(month), static_cast<unsigned short>(day));
      break;
    }
    case ftTime:
    case ftTimestamp:
      m_strLine += '"';
      m_strLine += tstamp2str(LeadingBytes(v, column, type == ftTime ? 3 : 10).data(), type);
      m_strLine += '"';
      break;
    case ftBlob:
    case ftClob:
    case ftDbclob:
      AppendLOB(v, column, isNull);
      break;
    case ftDatalink:
      AppendLink(v, column);
      break;
    default:
      // The field stays empty but its comma is kept, so later columns hold their places.
      Reg.Write("DELFile::AddData -- datatype %d is not supported!!!\n", type);
      break;
  }
}

void DELFile::AppendText(std::string_view bytes) {
  std::string text;
  ConverterManager::convertString(ConverterManager::DATABASE, ConverterManager::CONSOLE, std::string(bytes), text);
  // In UTF-8 a double quote is the one byte 0x22, which no other character
  // contains: the quotes are doubled on the bytes. Other code pages go
  // through their characters.
  if (ConverterManager::getInstance()->getConverter(ConverterManager::CONSOLE)->getCodeset() == "UTF-8") {
    AppendQuoted(text);
    return;
  }
  // Inner quotes are doubled before the enclosing ones are added; in the other order the enclosing
  // quotes would be doubled too.
  DoubleChars(&text, "\"", ConverterManager::CONSOLE);
  QuoteString(&text, ConverterManager::CONSOLE);
  m_strLine += text;
}

void DELFile::AppendQuoted(std::string_view bytes) {
  m_strLine += '"';
  for (char c : bytes) {
    if (c == '"') m_strLine += '"';
    m_strLine += c;
  }
  m_strLine += '"';
}

void DELFile::AppendDecimal(const SFieldValue& v, unsigned column) {
  const unsigned precision = v.Field.length.dec.precision;
  const unsigned scale = v.Field.length.dec.scale;
  // Two digits fit in a byte and the sign takes a nibble, so precisions 4 and 5 both need 3 bytes.
  std::string_view packed = FixedBytes(v, column, precision / 2 + 1);
  // DecimalText subtracts the scale from the precision in unsigned arithmetic, where a larger
  // scale would wrap to a huge position.
  if (scale > precision) ThrowDamaged(column, packed.size());
  m_strLine += DecimalText(packed, precision, scale);
}

void DELFile::AppendLOB(const SFieldValue& v, unsigned column, bool isNull) {
  if (m_bInlineLOBs) {
    // The bytes as they are, in double quotes with inner quotes doubled, so
    // that commas and line feeds in the value keep to their field.
    std::string_view b = Bytes(v);
    const size_t limit = v.Field.type == ftDbclob ? kInlineDBCLOBLimit : kInlineLOBLimit;
    if (b.size() > limit) ThrowTooLong(column, b.size(), limit);
    AppendQuoted(b);
    return;
  }
  PrepareLOBFile();
  // A NULL copies nothing and keeps length 0; isNull is what tells it from an empty LOB in the
  // location specifier.
  uint64_t length = 0;
  if (!isNull) {
    SLOBData data = OpenLOBData(v, column, UINT64_MAX);
    length = CopyLOBData(data, v.pchValue);
  }
  m_strLine += '"';
  // No NULL gets here in this form, since AppendValue has already returned. The file name must
  // still be set after CloseLOBFile, because the field is written from it.
  if (m_bVersion7) {
    // One side file per value, named in the field.
    CloseLOBFile();
    m_strLine += m_strLOBFileName;
  } else {
    m_strLine += LocationSpecifier(isNull, length);
  }
  m_strLine += '"';
}

void DELFile::AppendLink(const SFieldValue& v, unsigned column) {
  const SLink link = ParseLink(v, column);
  // A link without an address leaves the field empty, just like a NULL, and its comment is
  // dropped.
  if (link.url.empty()) return;
  m_strLine += LinkPrefix(link.nType);
  m_strLine += link.url;
  if (!link.comment.empty()) {
    m_strLine += ";\"";
    m_strLine += link.comment;
    m_strLine += '"';
  }
}
