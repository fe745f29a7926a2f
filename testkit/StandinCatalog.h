// The SYSIBM catalog of one stand-in database: the catalog file the DB2
// stand-in attaches as schema SYSIBM, with the tables of SystemCatalog. Adds
// and drops tables, columns, indexes and table spaces as DB2's DDL changes
// the catalog, each with every catalog row it involves, so the live catalog
// stays consistent: a table's SYSCOLUMNS rows and COLCOUNT, a primary key's
// KEYCOLUMNS, KEYOBID and KEYSEQ, an index's SYSINDEXCOLUSE rows.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SystemCatalog.h"

struct sqlite3_stmt;

namespace db2standin {
class Db;
}

namespace testkit {

class StandinCatalog {
 public:
  // Opens an existing catalog file (SampleDatabase::CatalogFile()).
  // codepage: the database's code page, given to its character columns.
  explicit StandinCatalog(const std::string& catalogFile, int codepage = 1208);
  ~StandinCatalog();
  StandinCatalog(const StandinCatalog&) = delete;
  StandinCatalog& operator=(const StandinCatalog&) = delete;

  // Creates the catalog tables in a new catalog file.
  static void CreateSchema(const std::string& catalogFile);

  int Codepage() const { return m_codepage; }

  // A table's SYSTABLES row and one SYSCOLUMNS row per column.
  void AddTables(const std::vector<CatalogTable>& tables);
  void AddTable(const CatalogTable& table) { AddTables({table}); }
  // A column at the end of an existing table (its COLNO, unless given: one
  // more than the largest), counted into the table's COLCOUNT.
  void AddColumn(const std::string& creator, const std::string& table, const CatalogColumn& column);
  // An index with its key columns (IID, unless given: the next free one of
  // its table); a primary key also marks its table and key columns.
  void AddIndex(const CatalogIndex& index);
  // Adds a table space, or replaces the one of the same identifier.
  void AddTablespace(const CatalogTablespace& tablespace);
  // A table with its columns and its indexes.
  void DropTable(const std::string& creator, const std::string& name);
  void DropIndex(const std::string& schema, const std::string& name);
  void DropTablespace(const std::string& name);

  // The rows of a catalog table that match a condition on its columns
  // (SQL, with the given texts bound to its markers), in rowid order.
  std::vector<CatalogRow> Rows(const std::string& table, const std::string& where = "1 = 1",
                               const std::vector<std::string>& args = {});

 private:
  template <class Body>
  void InTransaction(Body&& body);
  void Insert(const std::string& table, const CatalogRow& row, bool replace = false);
  void Run(const std::string& sql, const std::vector<std::string>& args);
  [[noreturn]] void Fail(const std::string& what) const;
  // Marks the index's table and key columns with it as their primary key
  // (KEYCOLUMNS, KEYOBID, KEYSEQ), or clears the marks.
  void MarkPrimaryKey(const CatalogIndex& index, bool set);

  std::unique_ptr<db2standin::Db> m_db;
  int m_codepage;
  std::map<std::string, sqlite3_stmt*> m_inserts;
};

}  // namespace testkit
