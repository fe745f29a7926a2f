// The structures of the catalog tables of table space 0: one STSRec per
// table, read once from the live catalog and kept in the file "STSPkg.bin"
// of the database's system-storage directory, from which later runs read
// them back.
//
// File form: one block, a length word L, then L bytes holding the packed
// records one after another (STSRec). No signature and no version; bytes
// after the block are not read. A file of four zero bytes is a valid empty
// package.
#ifndef QEV_HISTORY_STSPACKAGE_H
#define QEV_HISTORY_STSPACKAGE_H

#include <unicode/unistr.h>

#include <list>

#include "history/STSRec.h"

class DB2CLIConnection;

class STSPackage {
 public:
  STSPackage() { Clear(); }
  STSPackage(const STSPackage&) = delete;
  STSPackage& operator=(const STSPackage&) = delete;

  void Clear();
  bool HasData() const { return m_bHasData; }

  // Replaces the content with every table of table space 0 in ascending
  // identifier order, each with the columns of the SYSIBM table of its name
  // (none when there is no such table). Database failures throw; the
  // package then holds no data. Returns true.
  bool Load(DB2CLIConnection& conn);
  // Replaces the content with the package of a file. False (with a trace
  // line, the package empty) when the file cannot be opened or its block
  // cannot be read in full; a body that does not split into records fails
  // with the block's keys, the package left empty.
  bool Load(const char* fileName);
  // Writes the package whole (a temporary file renamed into place). False
  // when the package holds no data or the file cannot be written.
  bool Save(const char* fileName) const;

  // The first record of that identifier; none: "QEV0440E" with the
  // identifier.
  const STSRec* operator[](int fid) const;
  // The first record of exactly that name; none: "QEV0441E" with the name.
  const STSRec& operator[](const icu::UnicodeString& name) const;

  const std::list<STSRec>& GetTables() const { return m_Tables; }

 private:
  std::list<STSRec> m_Tables;
  bool m_bHasData = false;
};

#endif
