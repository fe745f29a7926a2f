// The five catalog tables whose rows the catalog-transaction parser reads
// (SYSIBM.SYSTABLES, SYSCOLUMNS, SYSTABLESPACES, SYSINDEXCOLUSE and
// SYSINDEXES): their table identifiers within table space 0 and their column
// structures, copied once from a tracker's catalog-table structures. Each
// table's structure also holds the values of the row last decoded into it,
// which the parser then reads by column position.
//
// Every tracker keeps its own set: two databases, or a version 7 and a
// version 8 catalog, in one process are each classified and decoded with
// the structures of their own catalog.
#ifndef QEV_HISTORY_SYSTABLES_H
#define QEV_HISTORY_SYSTABLES_H

#include <unicode/unistr.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "history/SysRecEnum.h"
#include "logs/SDB2LogRecordDataField.h"

class DB2LogRecord;
class STSPackage;

enum ESysTable : int32_t {
  est_SYSTABLES = 0,
  est_SYSCOLUMNS = 1,
  est_SYSTABLESPACES = 2,
  est_SYSINDEXCOLUSE = 3,
  est_SYSINDEXES = 4,
  est_Count = 5,
};

class SysTables {
 public:
  // The table's name without schema ("SYSTABLES").
  static const char16_t* Name(ESysTable table);
  // The table whose row a class of record changes; est_Count for the
  // classes that name no row.
  static ESysTable TableOf(SysRecEnum cls);

  // Copies the identifiers and structures of the five tables from the
  // package. A table the package does not hold fails with "QEV0441E" and
  // leaves the set as it was.
  void Load(const STSPackage& package);
  bool IsLoaded() const { return m_bLoaded; }
  void Clear();

  // The class of a log record by its type, function, table space and table
  // (see MakeSRE). A record too short to name its table is traced and
  // ignored.
  SysRecEnum Classify(const DB2LogRecord& record) const;

  // Decodes the row image of an insert or delete record into the table's
  // structure. False, with a trace line, when the image cannot be read with
  // the structure (cut image, a column type the row format does not know),
  // or when the structure has fewer columns than the positions read from
  // rows of that table; the values are then not to be read.
  bool Decode(DB2LogRecord& record, ESysTable table);

  // Values of the row last decoded into the table, by column position: a
  // text without trailing blanks (empty for NULL), the text as it stands,
  // a number, the first character (' ' for NULL).
  icu::UnicodeString Text(ESysTable table, size_t position) const;
  icu::UnicodeString RawText(ESysTable table, size_t position) const;
  int Int(ESysTable table, size_t position) const;
  char Char(ESysTable table, size_t position) const;
  const std::vector<SDB2LogRecordDataField>& Row(ESysTable table) const { return m_Rows[table]; }

  int GetFID(ESysTable table) const { return m_FIDs[table]; }

 private:
  const SDB2LogRecordDataField& Value(ESysTable table, size_t position) const;

  std::array<int32_t, est_Count> m_FIDs{};
  std::array<std::vector<SDB2LogRecordDataField>, est_Count> m_Rows;
  bool m_bLoaded = false;
};

// The class of a log record, with the identifiers of the five tables looked
// up in the package ("QEV0441E" for one it does not hold):
//   - a record that is not a normal record (type 78): sre_IGNORE;
//   - function 35, a table reorganisation, of any table: sre_REORG;
//   - a table space other than 0: sre_IGNORE;
//   - by table and function (118 insert, 106 delete, 114 and 120 update) an
//     insert, delete or update of that catalog table's row; SYSINDEXES and
//     SYSINDEXCOLUSE rows are never updated; anything else sre_IGNORE.
SysRecEnum MakeSRE(const DB2LogRecord& record, const STSPackage& package);

#endif
