/*
 * Defines the tables of the instance state, builds the paths where state and databases live, and
 * wraps SQLite for access to them. A Db owns the connection, and a Stmt owns one statement on it:
 * values are bound, Step moves from row to row, and the column readers return the current row.
 * Failures to open, prepare, step or execute are thrown as Error. Statements must be gone before
 * their connection closes; those kept by Prepared are released by the Db itself.
 */
#include "StandinState.h"

#include <cctype>
#include <cstdio>

namespace db2standin {

// Every table is created only if absent, so the script can run again on an existing state. It does
// not alter a table already there, so a column added here does not reach older state files. Run it
// through Db::Exec, as a Stmt would compile only the first statement.
const char* InstanceSchemaSql() {
  return R"SQL(
CREATE TABLE IF NOT EXISTS instance (
  key   TEXT PRIMARY KEY,
  value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS partitions (
  number INTEGER PRIMARY KEY,
  host   TEXT NOT NULL DEFAULT 'localhost');
CREATE TABLE IF NOT EXISTS registry (
  name  TEXT PRIMARY KEY,
  value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS dbm_cfg (
  token INTEGER PRIMARY KEY,
  type  TEXT NOT NULL,
  value TEXT NOT NULL,
  size  INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS db_cfg (
  dbname TEXT NOT NULL,
  token  INTEGER NOT NULL,
  type   TEXT NOT NULL,
  value  TEXT NOT NULL,
  size   INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (dbname, token));
CREATE TABLE IF NOT EXISTS db_directory (
  alias          TEXT PRIMARY KEY,
  dbname         TEXT NOT NULL,
  type           TEXT NOT NULL,
  drive          TEXT NOT NULL DEFAULT '',
  node           TEXT NOT NULL DEFAULT '',
  cat_node       INTEGER NOT NULL DEFAULT 0,
  comment        TEXT NOT NULL DEFAULT '',
  authentication INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS node_directory (
  node        TEXT PRIMARY KEY,
  protocol    INTEGER NOT NULL,
  hostname    TEXT NOT NULL DEFAULT '',
  service     TEXT NOT NULL DEFAULT '',
  instance    TEXT NOT NULL DEFAULT '',
  comment     TEXT NOT NULL DEFAULT '',
  server_home TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS local_db_directory (
  drive    TEXT NOT NULL,
  dbname   TEXT NOT NULL,
  alias    TEXT NOT NULL,
  intname  TEXT NOT NULL,
  type     TEXT NOT NULL DEFAULT '0',
  cat_node INTEGER NOT NULL DEFAULT 0,
  comment  TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (drive, dbname));
CREATE TABLE IF NOT EXISTS admin_node_directory (
  node        TEXT PRIMARY KEY,
  protocol    INTEGER NOT NULL,
  system_name TEXT NOT NULL DEFAULT '',
  hostname    TEXT NOT NULL DEFAULT '',
  comment     TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS messages (
  sqlcode INTEGER PRIMARY KEY,
  result  INTEGER NOT NULL,
  text    TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS tablespaces (
  dbname      TEXT NOT NULL,
  tid         INTEGER NOT NULL,
  name        TEXT NOT NULL,
  flags       INTEGER NOT NULL,
  page_size   INTEGER NOT NULL,
  extent_size INTEGER NOT NULL,
  prefetch    INTEGER NOT NULL DEFAULT 0,
  total_pages INTEGER NOT NULL DEFAULT 0,
  state       INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (dbname, tid));
CREATE TABLE IF NOT EXISTS containers (
  dbname      TEXT NOT NULL,
  tid         INTEGER NOT NULL,
  seq         INTEGER NOT NULL,
  name        TEXT NOT NULL,
  type        INTEGER NOT NULL,
  total_pages INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (dbname, tid, seq));
CREATE TABLE IF NOT EXISTS log_positions (
  dbname      TEXT PRIMARY KEY,
  initial_lsn TEXT NOT NULL DEFAULT '000000000000',
  current_lsn TEXT NOT NULL DEFAULT '000000000000');
CREATE TABLE IF NOT EXISTS arranged_results (
  api     TEXT NOT NULL,
  action  INTEGER NOT NULL,
  sqlcode INTEGER NOT NULL,
  times   INTEGER NOT NULL DEFAULT -1,
  PRIMARY KEY (api, action));
CREATE TABLE IF NOT EXISTS journal (
  seq    INTEGER PRIMARY KEY AUTOINCREMENT,
  api    TEXT NOT NULL,
  dbname TEXT NOT NULL DEFAULT '',
  args   TEXT NOT NULL DEFAULT '',
  at     TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE IF NOT EXISTS history (
  hid           INTEGER PRIMARY KEY AUTOINCREMENT,
  dbname        TEXT NOT NULL,
  node          INTEGER NOT NULL DEFAULT 0,
  operation     TEXT NOT NULL,
  object        TEXT NOT NULL DEFAULT 'D',
  optype        TEXT NOT NULL DEFAULT '',
  status        TEXT NOT NULL DEFAULT 'A',
  device_type   TEXT NOT NULL DEFAULT '',
  object_part   TEXT NOT NULL,
  end_time      TEXT NOT NULL DEFAULT '',
  first_log     TEXT NOT NULL DEFAULT '',
  last_log      TEXT NOT NULL DEFAULT '',
  backup_id     TEXT NOT NULL DEFAULT '',
  tbl_qualifier TEXT NOT NULL DEFAULT '',
  tbl_name      TEXT NOT NULL DEFAULT '',
  location      TEXT NOT NULL DEFAULT '',
  comment       TEXT NOT NULL DEFAULT '',
  cmd_text      TEXT NOT NULL DEFAULT '',
  tablespaces   TEXT NOT NULL DEFAULT '',
  last_lsn      TEXT NOT NULL DEFAULT '000000000000',
  sqlcode       INTEGER NOT NULL DEFAULT 0,
  sqlstate      TEXT NOT NULL DEFAULT '00000',
  fetch_sqlcode INTEGER NOT NULL DEFAULT 0);
)SQL";
}

std::string StatePath(const std::string& home) {
  return home + "/sqllib/" + kStateFile;
}

std::string DatabasePath(const std::string& drive, const std::string& instance, int partition,
                         const std::string& dirName) {
  char node[16];
  // The number is held to four digits and a negative one counts as 0: 7 gives NODE0007, 12345
  // gives NODE2345 and -1 gives NODE0000.
  std::snprintf(node, sizeof node, "NODE%04d", partition < 0 ? 0 : partition % 10000);
  // Trailing slashes are dropped, so "/data//" and "/data" lead to the same directory. The size
  // test keeps the last character and guards back() against an empty string.
  std::string base = drive;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/" + instance + "/" + node + "/" + dirName + "/";
}

bool IsRegistryName(std::string_view name) {
  if (name.empty() || name.size() > 256) return false;
  for (char c : name) {
    // The cast is needed because isalnum is undefined for negative char values, which bytes above
    // 127 can be.
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  }
  return true;
}

// When preparing fails, SQLite leaves no statement behind, so throwing here leaks nothing although
// the destructor will not run.
Stmt::Stmt(sqlite3* db, const std::string& sql) : m_db(db) {
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &m_stmt, nullptr) !=
      SQLITE_OK) {
    throw Error(std::string("state query failed: ") + sqlite3_errmsg(db));
  }
}

Stmt::~Stmt() { sqlite3_finalize(m_stmt); }

// Parameters count from 1, unlike columns. SQLITE_TRANSIENT makes SQLite copy the bytes, so the
// string may go before the statement is stepped.
Stmt& Stmt::Bind(int index, const std::string& value) {
  sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()),
                    SQLITE_TRANSIENT);
  return *this;
}

Stmt& Stmt::Bind(int index, std::int64_t value) {
  sqlite3_bind_int64(m_stmt, index, value);
  return *this;
}

Stmt& Stmt::BindNull(int index) {
  sqlite3_bind_null(m_stmt, index);
  return *this;
}

// Anything but a row or the normal end is thrown, including a lock that outlasts the busy timeout
// set in Db.
bool Stmt::Step() {
  int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw Error(std::string("state query failed: ") + sqlite3_errmsg(m_db));
}

// Rows are discarded, which suits statements run for their effect.
void Stmt::Run() {
  while (Step()) {
  }
}

std::string Stmt::Text(int column) const {
  // The text must be fetched before its length: the first call may convert the value, and the byte
  // count then belongs to the converted text. NULL comes back as an empty string, so use IsNull to
  // tell the two apart.
  const unsigned char* text = sqlite3_column_text(m_stmt, column);
  int length = sqlite3_column_bytes(m_stmt, column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length))
              : std::string();
}

// NULL reads as 0.
std::int64_t Stmt::Int(int column) const { return sqlite3_column_int64(m_stmt, column); }

bool Stmt::IsNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

void Stmt::Reset() {
  sqlite3_reset(m_stmt);
  // sqlite3_reset keeps the bound values. Clearing them makes a parameter forgotten in the next
  // use NULL instead of a leftover.
  sqlite3_clear_bindings(m_stmt);
}

Db::Db(const std::string& path, Mode mode) {
  // Only Create makes a missing file; the other two modes fail on it.
  int flags = mode == Mode::ReadOnly    ? SQLITE_OPEN_READONLY
              : mode == Mode::ReadWrite ? SQLITE_OPEN_READWRITE
                                        : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
    // SQLite usually gives a handle even when opening fails. The message is read from it before it
    // is closed, and it is closed here because the destructor does not run after a throwing
    // constructor.
    std::string why = m_db ? sqlite3_errmsg(m_db) : "out of memory";
    sqlite3_close(m_db);
    m_db = nullptr;
    throw Error("cannot open " + path + ": " + why);
  }
  // Waits up to 10 seconds for another connection's lock before a statement fails as busy.
  sqlite3_busy_timeout(m_db, 10000);
  // The instance state needs no durability across a machine crash; a sync
  // at every write (the journal takes a row per call) would cost more than
  // the call itself.
  if (mode != Mode::ReadOnly) sqlite3_exec(m_db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
}

Db::~Db() {
  // Kept statements are finalized before the connection closes.
  m_prepared.clear();
  // SQLite refuses to close a connection with live statements, so any Stmt made on Handle() must
  // be gone by now as well.
  sqlite3_close(m_db);
}

// Keyed by the exact SQL text. The same text always yields the same Stmt, so two overlapping uses
// would disturb each other's rows and bindings. The reference stays valid as the map grows and
// ends with the Db.
Stmt& Db::Prepared(const std::string& sql) {
  auto it = m_prepared.find(sql);
  if (it == m_prepared.end()) it = m_prepared.emplace(sql, std::make_unique<Stmt>(m_db, sql)).first;
  return *it->second;
}

// Accepts several statements in one text. If one fails, those before it stay in effect unless the
// text or the caller opened a transaction.
void Db::Exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    // SQLite allocated the message, so it is copied before being freed.
    std::string why = message ? message : "unknown error";
    sqlite3_free(message);
    throw Error("state update failed: " + why);
  }
}

// The argument goes to parameter 1 and only the first row is read. A NULL in that row gives an
// empty string, not an empty optional.
std::optional<std::string> Db::QueryText(const std::string& sql, const std::string& arg) {
  Stmt stmt(m_db, sql);
  stmt.Bind(1, arg);
  if (!stmt.Step()) return std::nullopt;
  return stmt.Text(0);
}

}  // namespace db2standin
