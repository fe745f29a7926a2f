/*
 * Writes a table as an IXF export: an H, a T and one C record per column describe it, D records
 * carry the rows and an A record ends the file. Create opens the file, AddTable then computes
 * m_vColumns, and AddData follows that layout for each row, so the calls must come in this order,
 * with Flush or the destructor last. LOB values become part of the D record or go to side files
 * that the record refers to. Text is converted to Unicode for columns whose table check names a
 * code page.
 */
#include "backup/IXFFile.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <unicode/ucnv.h>

#include "foundation/BoundLogger.h"
#include "foundation/ConverterManager.h"
#include "foundation/Exception.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/TimeStamps.h"
#include "foundation/UnicodeConverter.h"

QEV_REVISION(IXFFile);

// Twelve characters, counted in the fixed lengths of the H record (51) and the A record (28). A
// text of another length would need both numbers changed.
const char* const IXFFile::c_pszProductId = "DB2    02.00";

namespace {

// Longest values of the types whose length the C record fixes.
constexpr unsigned kLongVarcharLimit = 32700;
// Caps both the length declared in the C record and the accepted value size: a CLOB of 1,000,000
// bytes is declared as 32700, one of 1000 as 1000.
constexpr unsigned kInlineLOBLimit = 32700;
constexpr unsigned kInlineDBCLOBLimit = 16350;
// Counts the link prefix and the URL together and equals the 00254 that the C record declares for
// type 396.
constexpr unsigned kLinkLimit = 254;
// A file reference: name length, data length and file option (4 bytes
// each), then the name in 255 bytes.
constexpr size_t kFileNameField = 255;
constexpr uint32_t kFileOptionOverwrite = 2;
// A null reference is as wide as the column's C record declares every
// reference (267), all zero bytes.
constexpr size_t kNullFileReference = 12 + kFileNameField;

// Text in a field of fixed width, padded with the filler.
void AppendPadded(std::string& out, std::string_view text, size_t width, char filler) {
  // Text longer than the width is cut without an error, so callers that must not lose data, such
  // as the CHAR branch of AppendValue, compare lengths first.
  const size_t n = std::min(text.size(), width);
  out.append(text.data(), n);
  out.append(width - n, filler);
}

// Host-order number bytes in little-endian order.
void AppendLittleEndian(std::string& out, std::string_view bytes) {
  // Meant for binary numbers. Packed decimals bypass this function, because their byte order does
  // not depend on the host.
  if constexpr (std::endian::native == std::endian::little)
    out.append(bytes);
  else
    out.append(bytes.rbegin(), bytes.rend());
}

// Low byte first, whatever the host: 300 (0x012C) becomes 2C 01. The length words in front of
// varying-length values are written this way.
void AppendLE16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void AppendLE32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The converter reports a failure as a marker text in place of the result, so the whole text is
// compared with both markers. US_INV builds them without depending on ICU's default converter.
bool IsFailureText(const icu::UnicodeString& text) {
  return text == icu::UnicodeString(UnicodeConverter::CONVERSION_FAILED, -1, US_INV) ||
         text == icu::UnicodeString(UnicodeConverter::UNDEFINED_TO_UNICODE, -1, US_INV);
}

// Bytes of a code page to text; false when the code page has no converter
// or the conversion fails.
bool Decode(const std::string& codepage, std::string_view bytes, icu::UnicodeString& text) {
  if (ConverterManager::getInstance()->getConverter(codepage)->getConverter() == nullptr) return false;
  ConverterManager::toUnicodeString(codepage, std::string(bytes), text);
  return !IsFailureText(text);
}

// The reverse of Decode, with the markers compared as bytes. When a conversion fails, bytes holds
// the marker text, so the caller must drop it on false.
bool Encode(const std::string& codepage, const icu::UnicodeString& text, std::string& bytes) {
  if (ConverterManager::getInstance()->getConverter(codepage)->getConverter() == nullptr) return false;
  ConverterManager::fromUnicodeString(codepage, text, bytes);
  return bytes != UnicodeConverter::CONVERSION_FAILED && bytes != UnicodeConverter::UNDEFINED_FROM_UNICODE;
}

// Types whose C record states a code page in the first five digits of the code page field. Numbers
// and BLOBs are in neither this list nor the double-byte one and get ten zeros.
bool IsSingleByteType(int ixfType) {
  switch (ixfType) {
    case 452: case 448: case 456: case 408: case 964: case 920: case 396: case 384: case 388: case 392:
      return true;
    default:
      return false;
  }
}

bool IsDoubleByteType(int ixfType) {
  switch (ixfType) {
    case 468: case 464: case 472: case 412: case 968: case 924:
      return true;
    default:
      return false;
  }
}

bool IsLOBType(int ixfType) {
  switch (ixfType) {
    case 404: case 408: case 412: case 916: case 920: case 924: case 960: case 964: case 968:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The local time is taken once as 14 digits, year to second, because the H and the A record both
// carry it and their fixed lengths count those 14 bytes.
IXFFile::IXFFile() {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char text[32];
  snprintf(text, sizeof text, "%04hu%02hu%02hu%02hu%02hu%02hu", static_cast<unsigned short>(local.tm_year + 1900),
           static_cast<unsigned short>(local.tm_mon + 1), static_cast<unsigned short>(local.tm_mday),
           static_cast<unsigned short>(local.tm_hour), static_cast<unsigned short>(local.tm_min),
           static_cast<unsigned short>(local.tm_sec));
  m_strCreationTime.assign(text, 14);
}

// An exception leaving a destructor would end the program, so a failure is only logged here. A
// caller that has to know whether the file was completed must call Flush itself.
IXFFile::~IXFFile() {
  try {
    Flush();
  } catch (Exception& e) {
    Reg.Write("IXFFile::~IXFFile -- %s\n", e.GetErrorMessage());
  }
}

void IXFFile::Dump(Registrator& reg) const {
  reg.Write("IXFFile::Dump(...) {\n");
  reg.NextLevel();
  reg.PrevLevel();
  reg.Write("} IXFFile::Dump returns nothing\n");
}

bool IXFFile::Create(const std::string& directory, const std::string& fileName, bool version7,
                     bool inlineLOBs) {
  BoundLogger bl("IXFFile::Create", "%p(%s, %s, %d, %d)", static_cast<void*>(this), directory.c_str(),
                 fileName.c_str(), version7, inlineLOBs);
  const bool opened = OpenExportFile(directory, fileName, version7, inlineLOBs, "wb");
  // Dropped whether or not the open succeeded, so that the layout of an earlier table is not
  // applied to the new file. Until AddTable fills it again, AddData rejects a row that has values.
  m_vColumns.clear();
  bl.SetValue_bool(opened);
  return opened;
}

void IXFFile::AddTable(const SQLD_TDESCREC* tdesc, const std::string& codeSet, SIDTableObject table) {
  BoundLogger bl("IXFFile::AddTable", "%p(%p, %s)", static_cast<void*>(this), static_cast<const void*>(tdesc),
                 codeSet.c_str());
  Reg.Write("IXFFile -- passed code set: %s\n", codeSet.c_str());
  if (tdesc == nullptr || m_pFile == nullptr) QEV_INTERNAL_ERROR();
  Guarded([&] {
    m_strCodeSet = codeSet;
    StoreTable(tdesc, table, true);
    const unsigned count = tdesc->numColumns;
    const char* tdescBytes = reinterpret_cast<const char*>(tdesc);
    // The descriptor is one block of memory: the fixed part, then the column array, then 12 bytes
    // for each LOB column. The offsets hold only if numColumns matches that block.
    const SQLD_COLUMN* columns = reinterpret_cast<const SQLD_COLUMN*>(tdescBytes + sizeof(SQLD_TDESCREC));
    const char* lobDescriptors = tdescBytes + sizeof(SQLD_TDESCREC) + sizeof(SQLD_COLUMN) * count;

    // Collects the H, T and C records and is written once at the end, so a column type that is
    // refused below leaves none of them in the file.
    std::string out;
    WriteHeader(static_cast<int>(count), out);
    WriteTable(static_cast<int>(count), out);
    m_vColumns.assign(count, SColumnLayout());
    m_nLOBBufferSize = 0;
    int record = 1;
    // Positions count from 1 within a D record and point at the null indicator if there is one. A
    // nullable SMALLINT at 1 takes 2 + 2 bytes, so the next column is at 5.
    int position = 1;
    unsigned lobIndex = 0;
    for (unsigned c = 0; c < count; ++c) {
      const SQLD_COLUMN_DESCR& d = columns[c].descr;
      SColumnLayout& L = m_vColumns[c];
      L.nType = d.type;
      L.nLength = d.length.clen;
      L.nPrecision = d.length.dec.precision;
      L.nScale = d.length.dec.scale;
      L.bNullable = (d.nullable & 1) != 0;
      // The stored length is already the width for the binary numbers, CHAR and GRAPHIC. The cases
      // below replace it where the written form differs.
      L.nWidth = L.nLength;
      if (IsLOB(d.type)) {
        // LOB descriptors exist for LOB columns alone, so lobIndex counts those and not all
        // columns. With an INTEGER, a CLOB and a BLOB, the BLOB's maximum is at byte 12. The copy
        // avoids assuming alignment.
        std::memcpy(&L.nMaxLOB, lobDescriptors + 12 * lobIndex++, sizeof L.nMaxLOB);
        m_nLOBBufferSize = std::max(m_nLOBBufferSize, L.nMaxLOB);
      }
      switch (d.type) {
        case ftSmallint: L.nIXFType = 500; break;
        case ftInteger: L.nIXFType = 496; break;
        case ftBigint: L.nIXFType = 492; break;
        case ftDouble:
        // Both types share 480, so the length field of the C record is what tells a 4-byte REAL
        // from an 8-byte DOUBLE.
        case ftReal: L.nIXFType = 480; break;
        case ftDecimal:
          L.nIXFType = 484;
          // Packed decimal holds two digits per byte, with the sign in the last half byte:
          // precision 5 takes 3 bytes, precision 31 takes 16.
          L.nWidth = L.nPrecision / 2u + 1u;
          break;
        case ftChar: L.nIXFType = 452; break;
        case ftVarchar:
          L.nIXFType = 448;
          // The two extra bytes are the length word in front of the data. The data area is filled
          // to its full length, so the column keeps a fixed width.
          L.nWidth = 2u + L.nLength;
          break;
        case ftLongVarchar: L.nIXFType = 456; L.bEndsRecord = true; break;
        case ftGraphic: L.nIXFType = 468; break;
        case ftVargraphic:
          L.nIXFType = 464;
          L.nWidth = 2u + L.nLength;
          break;
        case ftLongVargraphic: L.nIXFType = 472; L.bEndsRecord = true; break;
        // Dates and times are written as text, so these are character counts and not the packed
        // sizes of 4, 3 and 10 bytes that AppendValue reads.
        case ftDate: L.nIXFType = 384; L.nWidth = 10; break;
        case ftTime: L.nIXFType = 388; L.nWidth = 8; break;
        case ftTimestamp: L.nIXFType = 392; L.nWidth = 26; break;
        case ftDatalink: L.nIXFType = 396; L.bEndsRecord = true; break;
        case ftBlob:
        case ftClob:
        case ftDbclob: {
          const int offset = d.type == ftBlob ? 0 : d.type == ftClob ? 4 : 8;
          // Inline takes precedence over version 7, as it does in AppendLOB. A CLOB, with offset
          // 4, becomes 408 inline, 920 as a file reference and 964 as a location specifier.
          L.nIXFType = (m_bInlineLOBs ? 404 : m_bVersion7 ? 916 : 960) + offset;
          L.bEndsRecord = true;
          break;
        }
        default:
          L.nIXFType = d.type;
          Reg.Write("IXFFile::AddTable -- datatype %d is not supported!!!\n", d.type);
          // The C record holds a type of three digits.
          if (d.type > 999) {
            // A fourth digit would shift all later fields of the C record and break its fixed
            // length of 872.
            Exception e("QEV0739E");
            e.AddParm(static_cast<int>(c + 1));
            e.AddParm(static_cast<int>(d.type));
            throw e;
          }
          break;
      }
      // A column that ends its record has no successor there, so its varying size must not enter a
      // position. The next column starts a new D record at position 1.
      if (L.bEndsRecord) L.nWidth = 0;
      L.nRecord = record;
      L.nPosition = position;
      WriteColumn(L, c + 1, out);
      position += (L.bNullable ? 2 : 0) + static_cast<int>(L.nWidth);
      if (L.bEndsRecord) {
        ++record;
        position = 1;
      }
    }
    WriteExport(out);
  });
}

void IXFFile::AddData(std::vector<SFieldValue*>& row) {
  BoundLogger bl("IXFFile::AddData", "%p(%zu values)", static_cast<void*>(this), row.size());
  BeginRow();
  Guarded([&] {
    if (row.size() != m_vColumns.size()) QEV_INTERNAL_ERROR();
    // A missing value object is an internal error; an SQL NULL is an object with bNULL set.
    for (const SFieldValue* v : row)
      if (v == nullptr) QEV_INTERNAL_ERROR();
    m_strRow.clear();
    int column = 0;
    int record = 1;
    // Each call builds one D record and moves column and record on. For INTEGER, CLOB, INTEGER the
    // first record holds two columns and the second one. All of them are written together, so an
    // error in a column leaves no part of the row's records in the file.
    while (WriteData(row, column, record)) {
    }
    WriteExport(m_strRow);
  });
}

void IXFFile::Flush() {
  BoundLogger bl("IXFFile::Flush", "%p()", static_cast<void*>(this));
  m_LOBBuffer.clear();
  // clear alone would keep the capacity, which can be as large as the biggest LOB converted.
  m_LOBBuffer.shrink_to_fit();
  try {
    // The A record marks a complete export, so it is left out after a failure; the files are
    // closed all the same.
    if (m_pFile != nullptr && !m_bFailed) WriteApp();
  } catch (Exception&) {
    // An error while closing is dropped here, so that the rethrow below passes on the first error,
    // the one from writing the A record.
    try {
      CloseFiles();
    } catch (Exception&) {
    }
    throw;
  }
  CloseFiles();
}

void IXFFile::WriteHeader(int columns, std::string& out) const {
  // The first six digits of a record count the bytes after them. Here that is 8 for the text up to
  // 0002, 12 for the product, 14 for the time and 17 for the last format, together 51.
  out += "000051HIXF0002";
  out += c_pszProductId;
  out += m_strCreationTime;
  // The first number counts the records before the data: H, T and one C per column, so 5 for a
  // table of three columns.
  AppendFormat(out, "%05d%05d%05d  ", columns + 2, c_nSingleByteCodePage, c_nDoubleByteCodePage);
}

void IXFFile::WriteTable(int columns, std::string& out) const {
  // Capped to the field of 256 bytes, so the stated length cannot exceed the name that
  // AppendPadded keeps.
  const size_t nameLength = std::min<size_t>(m_strFileName.size(), 256);
  // The pieces below must add up to 1604 bytes from the T on. A field that changes its width needs
  // this number changed too.
  out += "001604T";
  AppendFormat(out, "%03hu", static_cast<unsigned short>(nameLength));
  AppendPadded(out, m_strFileName, 256, ' ');
  out += "000";
  out.append(256 + 12, ' ');
  out += "CMPC   I";
  AppendFormat(out, "%05d  ", columns);
  out += '\0';
  out.append(29, ' ');
  out.append(4 * 257, '\0');
}

void IXFFile::WriteColumn(const SColumnLayout& L, unsigned column, std::string& out) const {
  char name[16];
  const int nameLength = snprintf(name, sizeof name, "C%u", column);
  // As in the T record, the length is fixed: each branch below must add the same number of bytes,
  // ten for the code pages and five for the length field, or the 872 no longer holds.
  out += "000872C";
  AppendFormat(out, "%03hu", static_cast<unsigned short>(nameLength));
  AppendPadded(out, name, 256, ' ');
  out += L.bNullable ? 'Y' : 'N';
  out += "NYN";
  out += '\0';
  out += 'R';
  AppendFormat(out, "%03hu", static_cast<unsigned short>(L.nIXFType));
  // Character data states the code page of its bytes as written; dates,
  // times and links are written in ASCII.
  const bool text = L.nType == ftChar || L.nType == ftVarchar || L.nType == ftLongVarchar || L.nType == ftClob;
  if (IsSingleByteType(L.nIXFType))
    AppendFormat(out, "%05d00000", text ? SingleByteCodePageOf(column) : c_nSingleByteCodePage);
  else if (IsDoubleByteType(L.nIXFType))
    AppendFormat(out, "00000%05d", c_nDoubleByteCodePage);
  else
    out += "0000000000";
  switch (L.nIXFType) {
    case 500: case 496: case 492: case 384: case 388: case 392:
      out += "     ";
      break;
    case 484:
      // Precision and scale share the five bytes: DECIMAL(9,2) gives 00902.
      AppendFormat(out, "%03hu%02hu", static_cast<unsigned short>(L.nPrecision),
                   static_cast<unsigned short>(L.nScale));
      break;
    case 456: out += "32700"; break;
    case 472: out += "16350"; break;
    case 396: out += "00254"; break;
    // The field counts double-byte characters while nLength counts bytes: 20 bytes are declared as
    // 00010.
    case 468: case 464: AppendFormat(out, "%05d", L.nLength / 2); break;
    case 404: case 408: AppendFormat(out, "%05u", std::min<uint32_t>(L.nMaxLOB, kInlineLOBLimit)); break;
    case 412: AppendFormat(out, "%05u", std::min<uint32_t>(L.nMaxLOB, kInlineDBCLOBLimit)); break;
    // The width of a file reference: three 4-byte numbers and a name field of 255 bytes.
    case 916: case 920: case 924: out += "00267"; break;
    case 960: case 964: case 968: out += "00004"; break;
    case 480: case 452: case 448: AppendFormat(out, "%05d", L.nLength); break;
    default: out += "     "; break;
  }
  AppendFormat(out, "%03hu%06d", static_cast<unsigned short>(L.nRecord), L.nPosition);
  out.append(30, ' ');
  // The five-digit length above is capped or fixed for LOBs, so the declared maximum is kept here
  // in full, in 20 digits.
  if (IsLOBType(L.nIXFType))
    AppendFormat(out, "%020u", L.nMaxLOB);
  else
    out.append(20, '0');
  out.append(516, '0');
  out += L.nIXFType == 396 ? "UNNFFNN   " : "0000000000";
  out += "000";
}

// Builds one D record from the given column on, up to a column that ends the record or the end of
// the row. Returns true while columns are left, so a LOB in last place is not followed by an empty
// record.
bool IXFFile::WriteData(const std::vector<SFieldValue*>& row, int& column, int& record) {
  // Earlier records of the same row may already be in m_strRow, so the length is filled in at this
  // offset once the record is complete.
  const size_t start = m_strRow.size();
  m_strRow += "000000D";
  AppendFormat(m_strRow, "%03hu", static_cast<unsigned short>(record));
  const int thisRecord = record++;
  m_strRow.append(4, ' ');
  // Column positions count from here, behind the 14 bytes of length, type, record number and
  // blanks.
  m_nRecordData = m_strRow.size();
  bool remain = false;
  const int count = static_cast<int>(row.size());
  while (column < count) {
    const SColumnLayout& L = m_vColumns[static_cast<size_t>(column)];
    // Every column starts where its C record places it.
    if (L.nRecord != thisRecord || m_strRow.size() - m_nRecordData + 1 != static_cast<size_t>(L.nPosition))
      QEV_INTERNAL_ERROR();
    const SFieldValue& v = *row[static_cast<size_t>(column)];
    const bool isNull = L.bNullable && v.bNULL;
    // A NULL LOB in the location form is a location specifier of length -1
    // behind a not-null indicator.
    const bool nullLocation = isNull && IsLOB(L.nType) && !m_bInlineLOBs && !m_bVersion7;
    // FF FF marks a NULL and two zero bytes a value. The zeros come from a counted string, since a
    // literal would end at its first zero byte.
    if (L.bNullable) m_strRow.append(isNull && !nullLocation ? "\xFF\xFF" : std::string(2, '\0'));
    if (isNull && !nullLocation)
      AppendNull(L);
    else
      AppendValue(L, v, static_cast<unsigned>(column + 1));
    ++column;
    if (L.bEndsRecord) {
      remain = column < count;
      break;
    }
  }
  char length[8];
  // The six length digits do not count themselves. A record with a single non-nullable INTEGER has
  // 8 + 4 bytes behind them and gets 000012.
  snprintf(length, sizeof length, "%06d", static_cast<int>(m_strRow.size() - start - 6));
  m_strRow.replace(start, 6, length, 6);
  return remain;
}

void IXFFile::WriteApp() {
  std::string out = "000028A";
  out += c_pszProductId;
  out += 'E';
  out += m_strCreationTime;
  WriteExport(out);
}

// The filler keeps a NULL as wide as a value, so that the next column still starts at its C record
// position: a NULL VARCHAR(20) takes 2 + 20 bytes, a NULL DATE 10. A link or an inline LOB ends
// its record and needs nothing after the indicator.
void IXFFile::AppendNull(const SColumnLayout& L) {
  switch (L.nType) {
    case ftVarchar:
    case ftVargraphic:
      m_strRow.append(2, '\0');
      m_strRow.append(L.nLength, ' ');
      break;
    case ftLongVarchar:
    case ftLongVargraphic:
      m_strRow.append(2, '\0');
      break;
    case ftDatalink:
      break;
    case ftBlob:
    case ftClob:
    case ftDbclob:
      if (m_bInlineLOBs) break;
      // Version 7 form: an empty side file of its own, and no reference.
      PrepareLOBFile();
      CloseLOBFile();
      m_strRow.append(kNullFileReference, '\0');
      break;
    default:
      m_strRow.append(L.nWidth, ' ');
      break;
  }
}

void IXFFile::AppendValue(const SColumnLayout& L, const SFieldValue& v, unsigned column) {
  switch (L.nType) {
    case ftSmallint:
    case ftInteger:
    case ftBigint:
    case ftDouble:
    case ftReal:
      AppendLittleEndian(m_strRow, FixedBytes(v, column, L.nWidth));
      break;
    case ftDecimal:
      m_strRow.append(FixedBytes(v, column, L.nWidth));
      break;
    case ftChar:
    case ftGraphic: {
      const std::string bytes = L.nType == ftChar ? TextBytes(v, column) : GraphicBytes(v, column);
      // A fixed-length column has no length word, so a conversion that changes the byte count is
      // refused. One accented letter of a single-byte code page, for example, takes two bytes in
      // UTF-8.
      if (bytes.size() != Bytes(v).size()) {
        Exception e("QEV0737E");
        e.AddParm(std::to_string(m_nRows));
        e.AddParm(std::to_string(column));
        e.AddParm(std::to_string(Bytes(v).size()));
        e.AddParm(std::to_string(bytes.size()));
        throw e;
      }
      if (bytes.size() > L.nLength) ThrowTooLong(column, bytes.size(), L.nLength);
      AppendPadded(m_strRow, bytes, L.nLength, ' ');
      break;
    }
    case ftVarchar:
    case ftVargraphic:
    case ftLongVarchar:
    case ftLongVargraphic: {
      const bool graphic = L.nType == ftVargraphic || L.nType == ftLongVargraphic;
      const std::string bytes = graphic ? GraphicBytes(v, column) : TextBytes(v, column);
      // Two bytes make a character, so an odd count cannot be a whole value, and the halving below
      // would lose a byte.
      if (graphic && bytes.size() % 2 != 0) ThrowDamaged(column, bytes.size());
      const size_t limit = L.bEndsRecord ? kLongVarcharLimit : L.nLength;
      if (bytes.size() > limit) ThrowTooLong(column, bytes.size(), limit);
      // The length word counts characters for graphic data and bytes otherwise: 20 bytes of
      // VARGRAPHIC give 10. Both limits were checked on the byte count before.
      AppendLE16(m_strRow, static_cast<uint16_t>(graphic ? bytes.size() / 2 : bytes.size()));
      if (L.bEndsRecord)
        m_strRow += bytes;
      else
        AppendPadded(m_strRow, bytes, L.nLength, '\0');
      break;
    }
    case ftDate:
    case ftTime:
    case ftTimestamp: {
      const size_t packed = L.nType == ftDate ? 4 : L.nType == ftTime ? 3 : 10;
      AppendPadded(m_strRow, tstamp2str(LeadingBytes(v, column, packed).data(), L.nType), L.nWidth, ' ');
      break;
    }
    case ftBlob:
    case ftClob:
    case ftDbclob:
      // The flag can be true only for the location form, because WriteData sends the other NULLs
      // to AppendNull.
      AppendLOB(L, v, column, L.bNullable && v.bNULL);
      break;
    case ftDatalink:
      AppendLink(v, column);
      break;
    default: {
      std::string_view bytes = Bytes(v);
      if (bytes.size() > L.nWidth) ThrowTooLong(column, bytes.size(), L.nWidth);
      AppendPadded(m_strRow, bytes, L.nWidth, ' ');
      break;
    }
  }
}

void IXFFile::AppendLOB(const SColumnLayout& L, const SFieldValue& v, unsigned column, bool isNull) {
  if (m_bInlineLOBs) {
    // A current length of 4 bytes and the bytes, at the end of the record.
    std::string_view bytes = Bytes(v);
    const uint32_t limit =
        std::min<uint32_t>(L.nMaxLOB, L.nType == ftDbclob ? kInlineDBCLOBLimit : kInlineLOBLimit);
    if (bytes.size() > limit) ThrowTooLong(column, bytes.size(), limit);
    AppendLE32(m_strRow, static_cast<uint32_t>(bytes.size()));
    m_strRow.append(bytes);
    return;
  }
  PrepareLOBFile();
  uint64_t length = 0;
  if (!isNull) {
    SLOBData data = OpenLOBData(v, column, L.nMaxLOB);
    const STabCheck* check = CheckOf(column);
    const std::string* codePage =
        check == nullptr ? nullptr
        : L.nType == ftClob ? &check->strCodePage
        : L.nType == ftDbclob ? &check->strDBCSCodePage
                              : nullptr;
    // A code page entry of at most one character means that the data are copied as they are. A
    // conversion needs the whole value in memory.
    if (codePage != nullptr && codePage->size() > 1) {
      ReadLOBData(data, v.pchValue, m_LOBBuffer);
      const std::string converted = Convert(m_LOBBuffer, {"IBM-" + *codePage, m_strCodeSet},
                                            L.nType == ftClob ? "IBM-1208" : "IBM-1200", column);
      WriteLOBFile(converted);
      // The specifier or reference must describe the bytes in the side file, so this is the size
      // after conversion.
      length = converted.size();
    } else {
      length = CopyLOBData(data, v.pchValue);
    }
  }
  if (!m_bVersion7) {
    m_strRow += LocationSpecifier(isNull, length);
    return;
  }
  // Version 7 form: each value has a side file of its own, named in a file
  // reference.
  CloseLOBFile();
  // AppendPadded would cut a longer name, and the reference would then name another file.
  if (m_strLOBFileName.size() > kFileNameField) QEV_INTERNAL_ERROR();
  AppendLE32(m_strRow, static_cast<uint32_t>(m_strLOBFileName.size()));
  AppendLE32(m_strRow, static_cast<uint32_t>(length));
  AppendLE32(m_strRow, kFileOptionOverwrite);
  AppendPadded(m_strRow, m_strLOBFileName, kFileNameField, '\0');
}

void IXFFile::AppendLink(const SFieldValue& v, unsigned column) {
  const SLink link = ParseLink(v, column);
  if (link.url.empty()) {
    // Without a URL the prefix is left out too, so the link part is just a zero length. The
    // comment follows in either case with its own length word.
    AppendLE16(m_strRow, 0);
  } else {
    const char* prefix = LinkPrefix(link.nType);
    const size_t length = std::strlen(prefix) + link.url.size();
    if (length > kLinkLimit) ThrowTooLong(column, length, kLinkLimit);
    AppendLE16(m_strRow, static_cast<uint16_t>(length));
    m_strRow += prefix;
    m_strRow += link.url;
  }
  AppendLE16(m_strRow, static_cast<uint16_t>(link.comment.size()));
  m_strRow += link.comment;
}

int IXFFile::SingleByteCodePageOf(unsigned column) const {
  const STabCheck* check = CheckOf(column);
  // Must use the same test as TextBytes: this number tells a reader of the export how the bytes
  // are encoded, so it has to change exactly when they are converted.
  if (check != nullptr) return check->strCodePage.size() > 1 ? c_nSingleByteCodePage : 0;
  UConverter* database = ConverterManager::getInstance()->getConverter(ConverterManager::DATABASE)->getConverter();
  if (database == nullptr) return 0;
  UErrorCode status = U_ZERO_ERROR;
  const int ccsid = ucnv_getCCSID(database, &status);
  // The field has five digits, so a larger CCSID, like an unknown one, is given as 0.
  return U_SUCCESS(status) && ccsid > 0 && ccsid <= 99999 ? ccsid : 0;
}

const STabCheck* IXFFile::CheckOf(unsigned column) const {
  // Columns count from 1 and the checks from 0. The callers take a null result as no conversion.
  if (!m_bChecksMatch || column == 0 || column > m_Table.vChecks.size()) return nullptr;
  return &m_Table.vChecks[column - 1];
}

std::string IXFFile::TextBytes(const SFieldValue& v, unsigned column) const {
  std::string_view bytes = Bytes(v);
  const STabCheck* check = CheckOf(column);
  if (check == nullptr || check->strCodePage.size() <= 1) return std::string(bytes);
  // The check's code page only decides whether to convert; the bytes are read in the database code
  // page. GraphicBytes differs: it tries the check's code page first and then the code set.
  return Convert(bytes, {ConverterManager::DATABASE}, "IBM-1208", column);
}

std::string IXFFile::GraphicBytes(const SFieldValue& v, unsigned column) const {
  std::string_view bytes = Bytes(v);
  const STabCheck* check = CheckOf(column);
  if (check == nullptr || check->strDBCSCodePage.size() <= 1) return std::string(bytes);
  return Convert(bytes, {"IBM-" + check->strDBCSCodePage, m_strCodeSet}, "IBM-1200", column);
}

std::string IXFFile::Convert(std::string_view bytes, std::initializer_list<std::string> sources, const char* target,
                             unsigned column) const {
  icu::UnicodeString text;
  std::string out;
  // The first source that decodes is final: if its text cannot be encoded, the error is raised
  // without trying the next one. If none decodes, the error names the first source, so the list
  // must not be empty.
  for (const std::string& source : sources)
    if (Decode(source, bytes, text)) return Encode(target, text, out) ? out : ThrowNotConverted(column, source, target);
  return ThrowNotConverted(column, *sources.begin(), target);
}

// Does not return. The string result type only lets Convert use the call as a value in its return
// statements.
std::string IXFFile::ThrowNotConverted(unsigned column, const std::string& source, const char* target) const {
  Exception e("QEV0738E");
  e.AddParm(std::to_string(m_nRows));
  e.AddParm(std::to_string(column));
  e.AddParm(source);
  e.AddParm(target);
  throw e;
}
