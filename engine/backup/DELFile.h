#ifndef QEV_BACKUP_DELFILE_H
#define QEV_BACKUP_DELFILE_H

// The delimited-ASCII (DEL) export writer: one line per row, ended by a line
// feed, values separated by commas, no header line. Character values are
// converted from the database's code page to the console's, their double
// quotes doubled and the value enclosed in double quotes; numbers, dates and
// DECIMAL values are written bare.
//
// LOB values go to side files in the export directory. In the default form
// the field is a LOB location specifier in double quotes,
// "<side file>.<offset>.<length>/" (length -1 for NULL), and one side file
// collects the values of many rows; with the version 7 flag each value gets
// a side file of its own and the field is its name in double quotes (NULL is
// an empty field). In inline mode the LOB bytes themselves are the field.

#include <string>
#include <string_view>
#include <vector>

#include "backup/ExportFile.h"

class DELFile : public ExportFile {
 public:
  DELFile();
  ~DELFile() override;

  void Dump(Registrator& reg) const override;

  bool Create(const std::string& directory, const std::string& fileName, bool version7,
              bool inlineLOBs) override;
  // Writes nothing; the code set is not used.
  void AddTable(const SQLD_TDESCREC* tdesc, const std::string& codeSet, SIDTableObject table) override;
  void AddData(std::vector<SFieldValue*>& row) override;
  void Flush() override;

 private:
  void AppendValue(const SFieldValue& v, unsigned column);
  // Converted to the console's code page, quotes doubled, in double quotes.
  void AppendText(std::string_view bytes);
  // The bytes in double quotes, each double quote among them doubled.
  void AppendQuoted(std::string_view bytes);
  void AppendDecimal(const SFieldValue& v, unsigned column);
  void AppendLOB(const SFieldValue& v, unsigned column, bool isNull);
  void AppendLink(const SFieldValue& v, unsigned column);

  // The line being built.
  std::string m_strLine;
};

#endif
