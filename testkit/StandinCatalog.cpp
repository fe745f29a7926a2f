/*
 * Keeps the catalog tables of an SQLite file in step with simulated DDL. Each add or drop runs
 * inside InTransaction, so its rows change together or not at all; SystemCatalog turns the specs
 * into rows, Insert writes them through cached statements, and Run handles deletes and the changes
 * to SYSTABLES. CreateSchema has to set up the file before rows can be added. InTransaction
 * doesn't nest, because SQLite refuses BEGIN within an open transaction, so a body must not call
 * another method that starts one.
 */
#include "StandinCatalog.h"

#include <stdexcept>

#include "StandinState.h"

using db2standin::Db;
using db2standin::Stmt;

namespace testkit {
namespace {

// Insert and Rows both name the columns through this list, so value i of a CatalogRow belongs to
// column i of SystemCatalog::Columns in either direction.
std::string ColumnList(const std::string& table) {
  std::string list;
  for (const CatalogColumn& c : SystemCatalog::Columns(table)) list += (list.empty() ? "\"" : ", \"") + c.name + "\"";
  return list;
}

std::string Number(int64_t v) { return std::to_string(v); }

}  // namespace

StandinCatalog::StandinCatalog(const std::string& catalogFile, int codepage)
    : m_db(std::make_unique<Db>(catalogFile, Db::Mode::ReadWrite)), m_codepage(codepage) {
  // Test fixtures need no durability across a crash.
  m_db->Exec("PRAGMA synchronous=OFF");
}

StandinCatalog::~StandinCatalog() {
  // The statements belong to m_db's connection and are finalized while it is still open, since
  // members are destroyed after this body. A null entry, left by a failed prepare, is harmless to
  // sqlite3_finalize.
  for (auto& [key, statement] : m_inserts) sqlite3_finalize(statement);
}

void StandinCatalog::CreateSchema(const std::string& catalogFile) {
  Db catalog(catalogFile, Db::Mode::Create);
  catalog.Exec("PRAGMA synchronous=OFF; BEGIN; " + SystemCatalog::SchemaSql() + " COMMIT");
}

template <class Body>
void StandinCatalog::InTransaction(Body&& body) {
  // IMMEDIATE takes the write lock at once, so a number read in the body, such as the largest
  // COLNO, can't be made stale by another connection before the insert.
  m_db->Exec("BEGIN IMMEDIATE");
  try {
    body();
  } catch (...) {
    m_db->Exec("ROLLBACK");
    throw;
  }
  m_db->Exec("COMMIT");
}

void StandinCatalog::Insert(const std::string& table, const CatalogRow& row, bool replace) {
  // One prepared statement per table and form, reused for every row.
  sqlite3_stmt*& insert = m_inserts[table + (replace ? " replace" : "")];
  if (!insert) {
    std::string markers;
    for (size_t i = 0; i < row.size(); ++i) markers += i ? ", ?" : "?";
    const std::string sql = std::string(replace ? "INSERT OR REPLACE" : "INSERT") + " INTO " + table + " (" +
                            ColumnList(table) + ") VALUES (" + markers + ")";
    if (sqlite3_prepare_v2(m_db->Handle(), sql.c_str(), -1, &insert, nullptr) != SQLITE_OK) Fail("prepare");
  }
  sqlite3_reset(insert);
  sqlite3_clear_bindings(insert);
  for (size_t i = 0; i < row.size(); ++i) {
    const int index = static_cast<int>(i) + 1;
    const CatalogValue& v = row[i];
    switch (v.kind) {
      case CatalogValue::Kind::kNull: sqlite3_bind_null(insert, index); break;
      case CatalogValue::Kind::kInt: sqlite3_bind_int64(insert, index, v.number); break;
      case CatalogValue::Kind::kReal: sqlite3_bind_double(insert, index, v.real); break;
      case CatalogValue::Kind::kText:
        sqlite3_bind_text(insert, index, v.text.data(), static_cast<int>(v.text.size()), SQLITE_TRANSIENT);
        break;
    }
  }
  const int rc = sqlite3_step(insert);
  // Resetting before rc is checked keeps a failed insert from staying active while InTransaction
  // rolls back.
  sqlite3_reset(insert);
  if (rc != SQLITE_DONE) Fail("insert into " + table);
}

void StandinCatalog::Fail(const std::string& what) const {
  throw std::runtime_error("testkit: catalog " + what + " failed: " + sqlite3_errmsg(m_db->Handle()));
}

void StandinCatalog::Run(const std::string& sql, const std::vector<std::string>& args) {
  Stmt statement(m_db->Handle(), sql);
  for (size_t i = 0; i < args.size(); ++i) statement.Bind(static_cast<int>(i) + 1, args[i]);
  statement.Run();
}

void StandinCatalog::AddTables(const std::vector<CatalogTable>& tables) {
  InTransaction([&] {
    for (const CatalogTable& t : tables) {
      Insert("SYSTABLES", SystemCatalog::TableRow(t));
      for (size_t i = 0; i < t.columns.size(); ++i) {
        Insert("SYSCOLUMNS", SystemCatalog::ColumnRow(t.creator, t.name, t.columns[i], t.ColumnNumber(i), m_codepage));
      }
    }
  });
}

void StandinCatalog::AddColumn(const std::string& creator, const std::string& table, const CatalogColumn& column) {
  InTransaction([&] {
    int colno = column.colno;
    // A negative colno asks for the next number: columns 0 to 3 give 4, and a table with no
    // columns gives 0 because MAX is then null.
    if (colno < 0) {
      Stmt next(m_db->Handle(), "SELECT COALESCE(MAX(COLNO) + 1, 0) FROM SYSCOLUMNS WHERE TBCREATOR = ? AND TBNAME = ?");
      next.Bind(1, creator).Bind(2, table);
      next.Step();
      colno = static_cast<int>(next.Int(0));
    }
    Insert("SYSCOLUMNS", SystemCatalog::ColumnRow(creator, table, column, colno, m_codepage));
    // Recounted after the insert, so the new column is included. ?1 and ?2 are numbered markers,
    // so two arguments fill four places.
    Run("UPDATE SYSTABLES SET COLCOUNT = (SELECT COUNT(*) FROM SYSCOLUMNS WHERE TBCREATOR = ?1 AND TBNAME = ?2) "
        "WHERE CREATOR = ?1 AND NAME = ?2",
        {creator, table});
  });
}

// Starts no transaction of its own and relies on the caller's. Clearing writes 0 to KEYCOLUMNS and
// KEYOBID and null to KEYSEQ, and needs just the table's names and the key columns in index.
void StandinCatalog::MarkPrimaryKey(const CatalogIndex& index, bool set) {
  Run("UPDATE SYSTABLES SET KEYCOLUMNS = ?, KEYOBID = ? WHERE CREATOR = ? AND NAME = ?",
      {Number(set ? index.KeyCount() : 0), Number(set ? index.iid : 0), index.tableCreator, index.tableName});
  for (const CatalogKeyColumn& k : index.columns) {
    // Columns of order 'I' don't count as key columns here; their KEYSEQ is left alone.
    if (k.order == 'I') continue;
    Stmt update(m_db->Handle(), "UPDATE SYSCOLUMNS SET KEYSEQ = ? WHERE TBCREATOR = ? AND TBNAME = ? AND NAME = ?");
    if (set) {
      update.Bind(1, std::int64_t{index.KeySeq(k.name)});
    } else {
      update.BindNull(1);
    }
    update.Bind(2, index.tableCreator).Bind(3, index.tableName).Bind(4, k.name).Run();
  }
}

void StandinCatalog::AddIndex(const CatalogIndex& given) {
  InTransaction([&] {
    CatalogIndex index = given;
    // An iid of 0 or less asks for one above the table's largest: 3 gives 4, no index gives 1. It
    // is settled before any row is built, since MarkPrimaryKey also stores it as KEYOBID.
    if (index.iid <= 0) {
      Stmt next(m_db->Handle(), "SELECT COALESCE(MAX(IID), 0) + 1 FROM SYSINDEXES WHERE TBCREATOR = ? AND TBNAME = ?");
      next.Bind(1, index.tableCreator).Bind(2, index.tableName);
      next.Step();
      index.iid = static_cast<int>(next.Int(0));
    }
    Insert("SYSINDEXES", SystemCatalog::IndexRow(index));
    for (size_t k = 0; k < index.columns.size(); ++k) Insert("SYSINDEXCOLUSE", SystemCatalog::IndexColumnRow(index, k));
    if (index.uniqueRule == 'P') MarkPrimaryKey(index, true);
  });
}

void StandinCatalog::AddTablespace(const CatalogTablespace& tablespace) {
  InTransaction([&] { Insert("SYSTABLESPACES", SystemCatalog::TablespaceRow(tablespace), true); });
}

void StandinCatalog::DropTable(const std::string& creator, const std::string& name) {
  InTransaction([&] {
    // These rows are found through SYSINDEXES, so they have to go before the index rows do. For a
    // table that isn't there, the deletes match nothing and raise no error.
    Run("DELETE FROM SYSINDEXCOLUSE WHERE (INDSCHEMA, INDNAME) IN "
        "(SELECT CREATOR, NAME FROM SYSINDEXES WHERE TBCREATOR = ? AND TBNAME = ?)",
        {creator, name});
    Run("DELETE FROM SYSINDEXES WHERE TBCREATOR = ? AND TBNAME = ?", {creator, name});
    Run("DELETE FROM SYSCOLUMNS WHERE TBCREATOR = ? AND TBNAME = ?", {creator, name});
    Run("DELETE FROM SYSTABLES WHERE CREATOR = ? AND NAME = ?", {creator, name});
  });
}

void StandinCatalog::DropIndex(const std::string& schema, const std::string& name) {
  InTransaction([&] {
    Stmt query(m_db->Handle(), "SELECT TBCREATOR, TBNAME, UNIQUERULE FROM SYSINDEXES WHERE CREATOR = ? AND NAME = ?");
    query.Bind(1, schema).Bind(2, name);
    if (!query.Step()) throw std::invalid_argument("testkit: no index " + schema + "." + name);
    CatalogIndex index;
    index.tableCreator = query.Text(0);
    index.tableName = query.Text(1);
    if (query.Text(2) == "P") {
      // The key columns must be read before the deletes below, as MarkPrimaryKey needs them to
      // clear KEYSEQ. An empty COLORDER is taken as 'A'.
      Stmt columns(m_db->Handle(), "SELECT COLNAME, COLORDER FROM SYSINDEXCOLUSE WHERE INDSCHEMA = ? AND INDNAME = ?");
      columns.Bind(1, schema).Bind(2, name);
      while (columns.Step()) index.columns.push_back({columns.Text(0), columns.Text(1).empty() ? 'A' : columns.Text(1)[0]});
      MarkPrimaryKey(index, false);
    }
    Run("DELETE FROM SYSINDEXCOLUSE WHERE INDSCHEMA = ? AND INDNAME = ?", {schema, name});
    Run("DELETE FROM SYSINDEXES WHERE CREATOR = ? AND NAME = ?", {schema, name});
  });
}

void StandinCatalog::DropTablespace(const std::string& name) {
  InTransaction([&] { Run("DELETE FROM SYSTABLESPACES WHERE TBSPACE = ?", {name}); });
}

std::vector<CatalogRow> StandinCatalog::Rows(const std::string& table, const std::string& where,
                                             const std::vector<std::string>& args) {
  sqlite3_stmt* st = nullptr;
  const std::string sql = "SELECT " + ColumnList(table) + " FROM " + table + " WHERE " + where + " ORDER BY rowid";
  if (sqlite3_prepare_v2(m_db->Handle(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) Fail("query");
  for (size_t i = 0; i < args.size(); ++i) {
    sqlite3_bind_text(st, static_cast<int>(i) + 1, args[i].c_str(), -1, SQLITE_TRANSIENT);
  }
  std::vector<CatalogRow> rows;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    CatalogRow row;
    for (int k = 0; k < sqlite3_column_count(st); ++k) {
      switch (sqlite3_column_type(st, k)) {
        case SQLITE_NULL: row.push_back(CatalogValue::Null()); break;
        case SQLITE_INTEGER: row.push_back(CatalogValue::Int(sqlite3_column_int64(st, k))); break;
        case SQLITE_FLOAT: row.push_back(CatalogValue::Real(sqlite3_column_double(st, k))); break;
        default:
          row.push_back(CatalogValue::Text(reinterpret_cast<const char*>(sqlite3_column_text(st, k))));
          break;
      }
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(st);
  // The loop also ends on an error, so rc tells a complete result from a broken one; finalizing
  // first means the statement is released either way.
  if (rc != SQLITE_DONE) Fail("query");
  return rows;
}

}  // namespace testkit
