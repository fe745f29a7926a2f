// The stand-in instance's state: where it lives and how it is laid out.
//
// An instance is found as a DB2 client finds it: DB2INSTANCE names it and
// HOME is the instance owner's home, whose sqllib/ holds the state database
// (kStateFile). Each database directory (<drive>/<instance>/NODEnnnn/<dir>/)
// holds the SYSIBM catalog of that database in kCatalogFile, whose tables
// the sample builder creates (the catalog tables the engine's statements
// name, as DB2 lays them out).
//
// The state is plain SQLite so that tests and the sample builder can write
// it and later features can add tables next to the ones below.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace db2standin {

inline constexpr const char* kStateFile = "instance.db";
inline constexpr const char* kCatalogFile = "syscat.db";

// Tables of the instance state (see InstanceSchemaSql for the columns):
//   instance            key/value facts of the instance (name, signature,
//                       platform, codepage, country, attach_tokens)
//   partitions          the instance's database partitions (empty: one, 0)
//   registry            registry variables, as db2set shows them
//   dbm_cfg, db_cfg     configuration values by token, with their type
//                       (u16 s16 u32 s32 u64 s64 float str) and, for texts,
//                       the largest size in bytes with the terminator
//   db_directory        the system database directory, in catalog order
//   node_directory      the node directory; server_home names the home of
//                       the instance that answers for the node
//   local_db_directory  local database directories, by drive
//   messages            message texts that override the built-in ones,
//                       with the result the message call gives for them
//   tablespaces         table spaces of each database (flags: 1 SMS, 2 DMS)
//   containers          containers of each table space, in container order
//                       (type: 0 directory, 2 file)
//   log_positions       the log positions the read-log query gives, as
//                       twelve hexadecimal digits, per database
//   arranged_results    SQLCODEs a test arranges for a utility call (api,
//                       action), used up after `times` calls (-1: always)
//   journal             calls of the utilities, for tests to read
//   history             the recovery history of each database, by
//                       partition (node) and entry number (hid); one
//                       character per code, table-space names one a line,
//                       the recorded event's result (sqlcode, sqlstate),
//                       and the SQLCODE a test arranges for fetching the
//                       entry (fetch_sqlcode: a warning still gives it)
const char* InstanceSchemaSql();

// <home>/sqllib/<kStateFile>
std::string StatePath(const std::string& home);

// The database directory of one partition:
// <drive>/<instance>/NODEnnnn/<dirName>/
std::string DatabasePath(const std::string& drive, const std::string& instance,
                         int partition, const std::string& dirName);

// True for a plain registry variable name: letters, digits and underscores.
bool IsRegistryName(std::string_view name);

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A prepared statement. Columns count from 0 as in SQLite.
class Stmt {
 public:
  Stmt(sqlite3* db, const std::string& sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& Bind(int index, const std::string& value);
  Stmt& Bind(int index, std::int64_t value);
  Stmt& BindNull(int index);
  bool Step();  // true while a row is there
  void Run();   // steps to the end
  std::string Text(int column) const;
  std::int64_t Int(int column) const;
  bool IsNull(int column) const;
  // Back to before the first step, the values unbound: ready to run again.
  void Reset();

 private:
  sqlite3* m_db;
  sqlite3_stmt* m_stmt = nullptr;
};

// An open SQLite database. Throws Error when it cannot be opened.
class Db {
 public:
  enum class Mode { ReadOnly, ReadWrite, Create };
  Db(const std::string& path, Mode mode);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  sqlite3* Handle() const { return m_db; }
  void Exec(const std::string& sql);
  // One text value, or nothing when the query yields no row.
  std::optional<std::string> QueryText(const std::string& sql, const std::string& arg);
  // The statement of the text, prepared at its first use on this connection
  // and kept; use it through CachedStmt, which resets it after use.
  Stmt& Prepared(const std::string& sql);

 private:
  sqlite3* m_db = nullptr;
  std::map<std::string, std::unique_ptr<Stmt>> m_prepared;
};

// A kept statement of a connection (Db::Prepared) for one use: reset when
// the holder goes, so that no statement keeps a transaction open between
// uses. A connection kept for many calls (the read-log calls keep theirs)
// so prepares each of its statements once.
class CachedStmt {
 public:
  CachedStmt(Db& db, const std::string& sql) : m_stmt(db.Prepared(sql)) {}
  ~CachedStmt() { m_stmt.Reset(); }
  CachedStmt(const CachedStmt&) = delete;
  CachedStmt& operator=(const CachedStmt&) = delete;
  Stmt& operator*() { return m_stmt; }
  Stmt* operator->() { return &m_stmt; }

 private:
  Stmt& m_stmt;
};

}  // namespace db2standin
