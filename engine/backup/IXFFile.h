#ifndef QEV_BACKUP_IXFFILE_H
#define QEV_BACKUP_IXFFILE_H

// The PC/IXF export writer. The file is a sequence of records, each a
// six-digit length of the bytes that follow, then its type letter: one H
// (header), one T (table) and one C (column) record per column, written by
// AddTable; one or more D (data) records per row; and the A (application)
// record that Flush writes last. Numbers in H, T, C and A records are
// zero-padded decimal text; numbers in D records are little-endian.
//
// Every column has a fixed place in the D records of a row: the C record
// names the D record and the position of its first byte. LONG VARCHAR, LONG
// VARGRAPHIC, DATALINK and LOB columns end their D record, so their values
// need no fixed width. A value that does not fit its fixed place is refused
// with the row and column ("QEV0733E"); the row is not written. Each row is
// built whole in memory and written in one piece.
//
// LOB values go to side files as in the DEL writer: a LOB location
// specifier by default, or, with the version 7 flag, a file reference (name
// length, LOB length, file option 2, the name in 255 bytes) to a side file
// of the value's own.
//
// After a failure the writer leaves the A record out, so a file that misses
// rows never ends like a complete export.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "backup/ExportFile.h"

class IXFFile : public ExportFile {
 public:
  // The product identifier of the H and A records.
  static const char* const c_pszProductId;
  // Code pages the H and C records name.
  static constexpr int c_nSingleByteCodePage = 1208;
  static constexpr int c_nDoubleByteCodePage = 1200;

  IXFFile();
  // Flushes, so that an export file still open gets its A record.
  ~IXFFile() override;

  void Dump(Registrator& reg) const override;

  bool Create(const std::string& directory, const std::string& fileName, bool version7,
              bool inlineLOBs) override;
  // Writes the H, T and C records. The code set is the source database's:
  // graphic and LOB values fall back to it when the column's code page has
  // no converter.
  void AddTable(const SQLD_TDESCREC* tdesc, const std::string& codeSet, SIDTableObject table) override;
  void AddData(std::vector<SFieldValue*>& row) override;
  // Writes the A record (unless the writer failed), closes the files and
  // releases the LOB buffer.
  void Flush() override;

  // The creation time of the H and A records: YYYYMMDDHHMMSS, local time.
  const std::string& GetCreationTime() const { return m_strCreationTime; }

 private:
  // Where one column lies in the D records of a row.
  struct SColumnLayout {
    uint16_t nType = 0;
    uint16_t nLength = 0;  // the column length of the table description
    uint8_t nPrecision = 0;
    uint8_t nScale = 0;
    bool bNullable = false;
    int nIXFType = 0;
    uint32_t nMaxLOB = 0;  // maximum LOB length
    int nRecord = 1;       // D record of the row, from 1
    int nPosition = 1;     // first byte in that record's column data, from 1
    // Bytes after the null indicator; 0 for a column that ends its record.
    unsigned nWidth = 0;
    bool bEndsRecord = false;
  };

  void WriteHeader(int columns, std::string& out) const;
  void WriteTable(int columns, std::string& out) const;
  void WriteColumn(const SColumnLayout& layout, unsigned column, std::string& out) const;
  // Appends one D record of the row, from the column index on, with the
  // record number; advances both. True while columns remain.
  bool WriteData(const std::vector<SFieldValue*>& row, int& column, int& record);
  void WriteApp();

  void AppendNull(const SColumnLayout& layout);
  void AppendValue(const SColumnLayout& layout, const SFieldValue& v, unsigned column);
  void AppendLOB(const SColumnLayout& layout, const SFieldValue& v, unsigned column, bool isNull);
  void AppendLink(const SFieldValue& v, unsigned column);
  // The value's bytes in the code page the file names for the column, when
  // the column checks ask for a conversion.
  // CHAR, VARCHAR, LONG VARCHAR: from the database's code page to UTF-8.
  std::string TextBytes(const SFieldValue& v, unsigned column) const;
  // The graphic types: from the column's double-byte code page (or the code
  // set when that has no converter) to UTF-16.
  std::string GraphicBytes(const SFieldValue& v, unsigned column) const;
  // The column's check when the checks match the table; null otherwise.
  const STabCheck* CheckOf(unsigned column) const;
  // The single-byte code page of a character column's bytes as written:
  // UTF-8 (1208) when the checks ask for the conversion, 0 for a column
  // without a code page (FOR BIT DATA), else the database's own (the CCSID
  // of "generic:database"; 0 when it has none).
  int SingleByteCodePageOf(unsigned column) const;
  // Decodes with the first source code page that has a converter and
  // encodes in target ("QEV0738E" when none decodes or the encoding fails).
  std::string Convert(std::string_view bytes, std::initializer_list<std::string> sources, const char* target,
                      unsigned column) const;
  [[noreturn]] std::string ThrowNotConverted(unsigned column, const std::string& source, const char* target) const;

  std::string m_strCreationTime;
  std::string m_strCodeSet;
  std::vector<SColumnLayout> m_vColumns;
  // The row being built: its D records, each with its length.
  std::string m_strRow;
  // Start of the current D record's column data in m_strRow.
  size_t m_nRecordData = 0;
  // Holds one LOB value read whole for its conversion; released by Flush.
  std::string m_LOBBuffer;
  // The largest maximum LOB length of the table's columns.
  uint32_t m_nLOBBufferSize = 0;
};

#endif
