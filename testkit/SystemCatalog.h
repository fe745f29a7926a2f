// The SYSIBM catalog tables whose rows DDL changes: SYSTABLES, SYSCOLUMNS,
// SYSINDEXES, SYSINDEXCOLUSE and SYSTABLESPACES, as the stand-in keeps them
// in a database's catalog file and as DB2 logs their rows.
//
// DB2 logs a catalog row like any row, in the normal row layout of its
// catalog table, and a reader decodes it with that table's columns as
// SYSCOLUMNS describes them, then reads the values by column position. The
// column lists below are therefore in DB2's own column order for these
// tables; the ones readers depend on:
//   SYSTABLES       0 NAME, 1 CREATOR, 8 FID, 9 TID, 22 TBSPACE,
//                   23 INDEX_TBSPACE, 24 LONG_TBSPACE
//   SYSCOLUMNS      0 NAME, 1 TBNAME, 2 TBCREATOR, 5 NULLS, 6 CODEPAGE,
//                   7 DBCSCODEPG, 8 LENGTH, 9 SCALE, 10 COLNO, 16 TYPENAME,
//                   29 GENERATED, 35 IDENTITY
//   SYSTABLESPACES  0 TBSPACE, 1 DEFINER, 3 TBSPACEID, 11 NGNAME, 13 PAGESIZE
//   SYSINDEXES      0 NAME, 1 CREATOR, 2 TBNAME, 3 TBCREATOR, 5 UNIQUERULE
//   SYSINDEXCOLUSE  0 INDSCHEMA, 1 INDNAME, 2 COLNAME, 3 COLSEQ, 4 COLORDER
//
// The catalog objects a test describes (tables with their columns, indexes,
// table spaces) turn into rows here, so the live catalog (StandinCatalog)
// and the logged rows (CatalogLogWriter) hold the same values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RowWriter.h"

namespace testkit {

// Creation time of the sample's catalog, in the CLI's timestamp layout
// ("yyyy-mm-dd hh:mm:ss.ffffff"), the layout of every timestamp here.
inline constexpr const char* kCatalogCreated = "2004-03-01 10:00:00.000000";

// One column of a table as SYSIBM.SYSCOLUMNS describes it.
struct CatalogColumn {
  std::string name;
  std::string typeName = "INTEGER";  // TYPENAME: "SMALLINT", "CHARACTER", "VARCHAR", "DECIMAL", ...
  int length = 4;                    // bytes of a character type, characters of a graphic
                                     // type, precision of a DECIMAL
  int scale = 0;
  bool nullable = true;
  bool forBitData = false;  // character data without a code page (CODEPAGE 0)
  char generated = ' ';     // 'A' generated always, 'D' by default, ' ' not generated
  bool identity = false;
  bool logged = true;       // a LOB column whose changes are logged (LOGGED 'Y'; 'N' for NOT LOGGED)
  int colno = -1;           // COLNO; -1: the column's place in its table's list

  // The column of a row layout, with its catalog type name and length.
  static CatalogColumn Of(const std::string& name, const Column& layout);
  // The row layout of a value of this column.
  Column Layout() const;
  bool IsGraphic() const;
  // A character or graphic type, which has a code page unless it is FOR BIT
  // DATA.
  bool HasCodepage() const;
};

// One row of SYSIBM.SYSTABLES, with the table's columns (SYSCOLUMNS).
struct CatalogTable {
  std::string creator;
  std::string name;
  std::string type = "T";  // "T" table, "V" view
  int tid = 0;
  int fid = 0;
  std::string tbspace;  // empty: NULL
  std::string indexTbspace;
  std::string longTbspace;
  std::string ctime = kCatalogCreated;
  std::vector<CatalogColumn> columns = {};
  bool dataCapture = false;  // DATA CAPTURE CHANGES: updates are logged with whole row images

  // COLNO of column i.
  int ColumnNumber(size_t i) const;
};

// A key column of an index. order: 'A' ascending, 'D' descending, 'I' an
// INCLUDE column (stored, not part of the key).
struct CatalogKeyColumn {
  std::string name;
  char order = 'A';
};

// An index of a table (SYSINDEXES) with its columns (SYSINDEXCOLUSE). A
// primary key is an index of unique rule 'P', a unique constraint one of
// 'U'; 'D' allows duplicates.
struct CatalogIndex {
  std::string schema;  // the index's own schema (SYSINDEXES.CREATOR)
  std::string name;
  std::string tableCreator;
  std::string tableName;
  char uniqueRule = 'D';
  std::vector<CatalogKeyColumn> columns = {};
  int iid = 0;  // IID within the table; 0: the next free one
  std::string ctime = kCatalogCreated;

  // Key columns without the INCLUDE columns.
  int KeyCount() const;
  // 1-based place of a column among the key columns, 0 when it is none.
  int KeySeq(const std::string& column) const;
};

// One row of SYSIBM.SYSTABLESPACES.
struct CatalogTablespace {
  std::string name;
  int id = 0;
  char type = 'S';      // TBSPACETYPE: 'S' SMS, 'D' DMS
  char dataType = 'A';  // DATATYPE: 'A' any, 'L' long data only, 'T' system temporary
  int pageSize = 4096;
  int extentSize = 32;
  int prefetchSize = 32;
  std::string ngname = "IBMDEFAULTGROUP";
  std::string definer = "SYSIBM";
  std::string ctime = kCatalogCreated;
  int bufferpoolId = 1;
};

// One value of a catalog row: NULL, a number, a floating-point number or a
// text (timestamps as text in the CLI's layout, CHAR values unpadded).
struct CatalogValue {
  enum class Kind { kNull, kInt, kReal, kText };
  Kind kind = Kind::kNull;
  int64_t number = 0;
  double real = 0;
  std::string text;

  static CatalogValue Null() { return {}; }
  static CatalogValue Int(int64_t v) { return {Kind::kInt, v, 0, {}}; }
  static CatalogValue Real(double v) { return {Kind::kReal, 0, v, {}}; }
  static CatalogValue Text(std::string v) { return {Kind::kText, 0, 0, std::move(v)}; }
  // Empty text is NULL.
  static CatalogValue TextOrNull(const std::string& v) { return v.empty() ? Null() : Text(v); }
  bool operator==(const CatalogValue& other) const;
};

// A row of a catalog table, one value per column in column order.
using CatalogRow = std::vector<CatalogValue>;

class SystemCatalog {
 public:
  // "SYSTABLES", "SYSCOLUMNS", "SYSINDEXES", "SYSINDEXCOLUSE",
  // "SYSTABLESPACES": the catalog tables DDL changes, by table id.
  static const std::vector<std::string>& TableNames();
  // Table id within table space 0: 2 to 6 in the order above.
  static int Fid(const std::string& table);
  // The columns in DB2's order; an unknown table throws.
  static const std::vector<CatalogColumn>& Columns(const std::string& table);
  // Position of a column in its table; an unknown one throws.
  static size_t Position(const std::string& table, const std::string& column);
  // The row layout of the table.
  static std::vector<Column> Layout(const std::string& table);
  // The SYSTABLES rows of the five tables (table space 0, SYSCATSPACE) with
  // their columns.
  static std::vector<CatalogTable> Tables();
  // SQLite statements creating the five tables and the SYSDUMMY1 of a
  // catalog file.
  static std::string SchemaSql();

  // The row each object gives. primaryKey: the table's primary key, or
  // null; codepage: the database's code page, for character columns.
  static CatalogRow TableRow(const CatalogTable& table, const CatalogIndex* primaryKey = nullptr);
  static CatalogRow ColumnRow(const std::string& creator, const std::string& table, const CatalogColumn& column,
                              int colno, int codepage, const CatalogIndex* primaryKey = nullptr);
  static CatalogRow IndexRow(const CatalogIndex& index);
  static CatalogRow IndexColumnRow(const CatalogIndex& index, size_t key);
  static CatalogRow TablespaceRow(const CatalogTablespace& tablespace);

  // The row in the normal row layout of its catalog table, as DB2 logs it.
  static Bytes Image(const std::string& table, const CatalogRow& row);
};

}  // namespace testkit
