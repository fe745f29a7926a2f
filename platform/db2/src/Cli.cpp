// The call level interface on SQLite. A connection opens a private
// in-memory database and attaches the catalog file of the database as
// schema SYSIBM, so the engine's catalog statements run as they stand.
// Values come back as text, the way DB2's CLI returns them.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "Standin.h"
#include "sql.h"
#include "sqlcli1.h"

namespace db2standin {
namespace {

// Answers CLI calls by running them on SQLite. Numeric handles lead through one locked table to
// environments, connections and statements, which are linked by plain pointers from parent to
// child and back. The exported functions run their work inside Call, which turns thrown errors
// into diagnostic records on the handle. A connection must be open before statements are
// allocated; a statement is then prepared, executed and fetched. Bound buffers belong to the
// caller and are read at execution or written at fetch, so they must stay valid until then.
struct Diag {
  std::string sqlstate;
  SQLINTEGER native;
  std::string text;
};

// The virtual destructor lets the handle table delete any kind of object through this base, and it
// makes the dynamic_cast in AddDiag possible. The type is what Find compares before it casts.
struct HandleBase {
  SQLSMALLINT type = 0;
  SQLHANDLE id = 0;
  std::vector<Diag> diags;
  virtual ~HandleBase() = default;
};

struct Statement;

struct Env : HandleBase {
  // Connections allocated under this environment, not owned: the handle table owns them. The
  // environment cannot be freed until the set is empty.
  std::set<struct Dbc*> dbcs;
};

struct Dbc : HandleBase {
  Env* env = nullptr;
  // Set through SQL_ATTR_CONN_CONTEXT; null means that the connection uses whatever context
  // ApiContext gives.
  const void* context = nullptr;
  // Serial of the context at the time it was set, checked together with the pointer before the
  // pointer is used.
  std::uint64_t contextSerial = 0;
  // Partition asked for on this connection; -1 means none was set, and the setting of the thread's
  // context is then tried.
  int connectNode = -1;
  bool autocommit = true;
  // Null while the connection is closed; the other functions test this to tell whether it is open.
  sqlite3* db = nullptr;
  std::string alias;
  std::string schema;
  std::string platform;
  // Statements allocated on the connection, not owned. Disconnect and EndTran go through them to
  // release their SQLite state.
  std::set<Statement*> stmts;
};

// A parameter as bound: the pointers are kept, not the value, so the caller may change the buffer
// between two executions and the new value is used.
struct Param {
  SQLSMALLINT ctype;
  SQLSMALLINT sqltype;
  SQLPOINTER value;
  SQLLEN length;
  SQLLEN* indicator;
};

// A result column as bound. WriteRow fills the buffer at each fetch that returns a row.
struct Col {
  SQLSMALLINT ctype;
  SQLPOINTER value;
  SQLLEN length;
  SQLLEN* indicator;
};

struct Statement : HandleBase {
  Dbc* dbc = nullptr;
  // Null until a statement is prepared, and again after Finalize or a failed Prepare.
  sqlite3_stmt* st = nullptr;
  bool open = false;  // a result is being fetched
  bool done = false;  // the result has ended
  // Keyed by marker number from 1. Both maps outlast a new Prepare and are emptied through
  // SQLFreeStmt.
  std::map<SQLUSMALLINT, Param> params;
  std::map<SQLUSMALLINT, Col> cols;
};

// Guards both the handle table and the next number.
std::mutex g_handleMutex;
std::unordered_map<SQLHANDLE, std::unique_ptr<HandleBase>> g_handles;
SQLHANDLE g_nextHandle = 1;

// A CLI failure: a diagnostic record and SQL_ERROR.
struct CliError {
  std::string sqlstate;
  SQLINTEGER native;
  std::string text;
};

// Throws, so it may be called only where the exception is caught, as it is in the body given to
// Call.
[[noreturn]] void CliFail(const char* sqlstate, SQLINTEGER native, const std::string& detail) {
  throw CliError{sqlstate, native, detail};
}

// Builds the text of a record. Native code -99999 or 0 marks an error of the interface itself,
// without an SQLCODE: with platform DB2/LINUX, a truncation reads [QEV][CLI Driver][DB2/LINUX]
// CLI0001E  String data right truncated.  SQLSTATE=01004. Other codes take their text from
// MessageText.
std::string DiagText(const std::string& sqlstate, SQLINTEGER native, const std::string& detail,
                     const std::string& platform) {
  std::string head = "[QEV][CLI Driver]";
  if (!platform.empty()) head += "[" + platform + "]";
  head += " ";
  if (native == -99999 || native == 0) {
    return head + "CLI0001E  " + detail + "  SQLSTATE=" + sqlstate;
  }
  return head + MessageText(native, sqlstate, detail);
}

// Appends a record to the handle. A statement takes the platform name from its connection; an
// environment, or a connection that was never opened, has none, and the text then lacks that part.
void AddDiag(HandleBase* h, const std::string& sqlstate, SQLINTEGER native,
             const std::string& detail) {
  std::string platform;
  if (auto* dbc = dynamic_cast<Dbc*>(h)) platform = dbc->platform;
  if (auto* stmt = dynamic_cast<Statement*>(h)) platform = stmt->dbc->platform;
  h->diags.push_back({sqlstate, native, DiagText(sqlstate, native, detail, platform)});
}

template <class T>
T* Find(SQLSMALLINT type, SQLHANDLE id) {
  std::lock_guard<std::mutex> lock(g_handleMutex);
  auto it = g_handles.find(id);
  // The type test is what makes the cast below valid: a statement handle passed as a connection
  // gives null here, and Call then returns SQL_INVALID_HANDLE.
  if (it == g_handles.end() || it->second->type != type) return nullptr;
  return static_cast<T*>(it->second.get());
}

// Runs a CLI call on a handle: its diagnostics are cleared first, a
// CliError becomes a record and SQL_ERROR.
template <class T, class Body>
SQLRETURN Call(SQLSMALLINT type, SQLHANDLE id, Body&& body) {
  T* h = Find<T>(type, id);
  if (!h) return SQL_INVALID_HANDLE;
  h->diags.clear();
  try {
    return body(h);
  } catch (const CliError& e) {
    AddDiag(h, e.sqlstate, e.native, e.text);
    return SQL_ERROR;
  } catch (const ApiError& e) {
    // Errors of the administrative helpers, such as ChoosePartition, carry an SQLCODE, which
    // becomes the native code of the record.
    AddDiag(h, e.sqlstate, e.sqlcode, e.tokens);
    return SQL_ERROR;
  } catch (const std::exception& e) {
    // Other failures, such as running out of memory, are reported as -901, so that they do not
    // pass through the C interface as exceptions.
    AddDiag(h, "58004", -901, e.what());
    return SQL_ERROR;
  }
}

// Calls that reach the database run only on the connection's context, when
// the connection has one, and only while it is current on the calling
// thread; without one, they need a context in multi-context mode.
void RequireContext(Dbc* dbc) {
  if (dbc->context) {
    // Liveness is tested first, so a context that no longer exists is reported as such and not as
    // one that is merely not in use.
    if (!IsLiveContext(dbc->context, dbc->contextSerial)) CliFail("58004", -1441, "context");
    if (ThreadContext() != dbc->context) CliFail("58004", SQLE_RC_CTX_NOTINUSE, "");
  } else {
    try {
      ApiContext();
    } catch (const ApiError& e) {
      // Keeps the SQLCODE but gives it the same SQLSTATE as the other context errors.
      CliFail("58004", e.sqlcode, "");
    }
  }
}

// SQLite's error of a statement, as DB2 would report it.
[[noreturn]] void SqliteFail(sqlite3* db, int rc) {
  // Copied at once, because the text belongs to SQLite and a later call on the connection may
  // replace it.
  std::string message = sqlite3_errmsg(db);
  // An extended result code keeps its primary code in the low byte: 2067, a unique constraint,
  // gives 19, SQLITE_CONSTRAINT.
  int primary = rc & 0xFF;
  // The message is examined before the code because SQLite reports missing tables, missing columns
  // and syntax errors all with the general SQLITE_ERROR.
  if (message.rfind("no such table", 0) == 0 || message.rfind("no such view", 0) == 0) {
    CliFail("42704", -204, message);
  }
  if (message.rfind("no such column", 0) == 0) CliFail("42703", -206, message);
  if (message.find("syntax error") != std::string::npos ||
      message.rfind("incomplete input", 0) == 0) {
    CliFail("42601", -104, message);
  }
  if (message.find("overflow") != std::string::npos) CliFail("22003", -802, message);
  if (primary == SQLITE_CONSTRAINT) CliFail("23505", -803, message);
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) CliFail("40001", -911, message);
  CliFail("58004", -901, message);
}

// Turns a text argument into a string. Null gives an empty string, SQL_NTS reads up to the
// terminator, another negative length fails with HY090, and otherwise exactly length bytes are
// taken, with no terminator needed.
std::string Text(SQLCHAR* text, SQLINTEGER length) {
  if (!text) return std::string();
  if (length == SQL_NTS) return reinterpret_cast<const char*>(text);
  if (length < 0) CliFail("HY090", -99999, "Invalid string or buffer length.");
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
}

// Turns each run of white space into one blank, drops it at both ends and raises letters to upper
// case. It also changes quoted literals, so the result serves for comparison and must not be
// executed.
std::string Collapse(const std::string& text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

// The one statement that only DB2 knows is answered from the connection.
std::string Rewrite(const std::string& text) {
  if (Collapse(text) == "SELECT CURRENT SCHEMA FROM SYSIBM.SYSDUMMY1") {
    // The column is named 1 because DB2 labels an unnamed expression by its position, and Label
    // leaves that name as it is.
    return "SELECT qev_current_schema() AS \"1\"";
  }
  return text;
}

// The SQL function behind the rewritten statement. Its user data is the connection that
// OpenDatabase registered, and SQLITE_TRANSIENT makes SQLite take its own copy of the schema name.
void CurrentSchema(sqlite3_context* context, int, sqlite3_value**) {
  auto* dbc = static_cast<Dbc*>(sqlite3_user_data(context));
  sqlite3_result_text(context, dbc->schema.c_str(), -1, SQLITE_TRANSIENT);
}

// Derives the SQL type from the declared type of the column, mostly by prefix so that lengths are
// ignored: CHAR(8) gives SQL_CHAR. Unknown declarations give SQL_VARCHAR.
SQLSMALLINT SqlType(sqlite3_stmt* st, int column) {
  const char* declared = sqlite3_column_decltype(st, column);
  std::string type = declared ? Upper(declared) : "";
  // An expression has no declared type. A count is recognised by its column name, so one that is
  // renamed with AS is described as SQL_VARCHAR.
  if (type.empty()) {
    std::string name = Upper(sqlite3_column_name(st, column));
    return name.rfind("COUNT(", 0) == 0 ? SQL_INTEGER : SQL_VARCHAR;
  }
  if (type.rfind("SMALLINT", 0) == 0) return SQL_SMALLINT;
  if (type.rfind("INTEGER", 0) == 0 || type == "INT") return SQL_INTEGER;
  if (type.rfind("BIGINT", 0) == 0) return SQL_BIGINT;
  if (type.rfind("VARCHAR", 0) == 0) return SQL_VARCHAR;
  if (type.rfind("CHAR", 0) == 0) return SQL_CHAR;
  // Must come before the test for TIME, which is a prefix of TIMESTAMP.
  if (type.rfind("TIMESTAMP", 0) == 0) return SQL_TYPE_TIMESTAMP;
  if (type.rfind("DATE", 0) == 0) return SQL_TYPE_DATE;
  if (type.rfind("TIME", 0) == 0) return SQL_TYPE_TIME;
  if (type.rfind("DEC", 0) == 0 || type.rfind("NUMERIC", 0) == 0) return SQL_DECIMAL;
  if (type.rfind("DOUBLE", 0) == 0 || type.rfind("FLOAT", 0) == 0) return SQL_DOUBLE;
  if (type.rfind("REAL", 0) == 0) return SQL_REAL;
  if (type.rfind("BLOB", 0) == 0) return SQL_BLOB;
  if (type.rfind("CLOB", 0) == 0) return SQL_CLOB;
  return SQL_VARCHAR;
}

// DB2 labels a column that is not a plain column (an expression without a
// name of its own) by its position.
std::string Label(sqlite3_stmt* st, int column) {
  const char* name = sqlite3_column_name(st, column);
  std::string label = name ? name : "";
  // SQLite gives no origin name for an expression. One whose name has just letters, digits and
  // underscores keeps it, as with AS TOTAL; COUNT(*) as the second column has other characters and
  // is labelled 2.
  if (!sqlite3_column_origin_name(st, column)) {
    bool plain = !label.empty();
    for (char c : label) {
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) plain = false;
    }
    if (!plain) label = std::to_string(column + 1);
  }
  return label;
}

bool IsCharType(SQLSMALLINT ctype) { return ctype == SQL_C_CHAR; }

// Lists the program types that both bind calls accept. A type added here needs its own case in
// BindParams and WriteRow too: without one, the first would bind 0 and the second would leave the
// buffer untouched.
bool IsKnownCType(SQLSMALLINT ctype) {
  switch (ctype) {
    case SQL_C_CHAR:
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_SBIGINT:
    case SQL_C_DOUBLE:
      return true;
    default:
      return false;
  }
}

// A number of the given width, from a bound buffer of the caller's.
template <class T>
T LoadHost(const void* value) {
  T v;
  // Copied bytewise because the caller's buffer need not be aligned for T.
  std::memcpy(&v, value, sizeof v);
  return v;
}

// Gives SQLite the current contents of the bound buffers. Markers are looked up by number, a
// marker without a binding fails with 07002, and bindings beyond the last marker are ignored.
void BindParams(Statement* s) {
  // SQLite refuses to bind to a statement that has been stepped and not reset.
  sqlite3_reset(s->st);
  sqlite3_clear_bindings(s->st);
  int count = sqlite3_bind_parameter_count(s->st);
  for (int i = 1; i <= count; ++i) {
    auto it = s->params.find(static_cast<SQLUSMALLINT>(i));
    if (it == s->params.end()) CliFail("07002", -99999, "A parameter marker is not bound.");
    const Param& p = it->second;
    // Tested before the value pointer, which may be null when the indicator says null.
    if (p.indicator && *p.indicator == SQL_NULL_DATA) {
      sqlite3_bind_null(s->st, i);
      continue;
    }
    if (!p.value) CliFail("HY009", -99999, "A parameter has no value.");
    std::int64_t number = 0;
    switch (p.ctype) {
      case SQL_C_CHAR: {
        const char* text = static_cast<const char*>(p.value);
        size_t length;
        // An indicator of 0 or more is the length in bytes. A negative one, such as SQL_NTS,
        // leaves the length to the buffer size or the terminator.
        if (p.indicator && *p.indicator >= 0) {
          length = static_cast<size_t>(*p.indicator);
        } else if (p.length > 0) {
          // Without a length indicator the text ends at its terminator,
          // and never after the buffer.
          length = strnlen(text, static_cast<size_t>(p.length));
        } else {
          length = std::strlen(text);
        }
        // SQLite copies the text, so the caller's buffer is not needed after this call.
        sqlite3_bind_text(s->st, i, text, static_cast<int>(length), SQLITE_TRANSIENT);
        continue;
      }
      case SQL_C_SHORT:
      case SQL_C_SSHORT:
        number = LoadHost<std::int16_t>(p.value);
        break;
      case SQL_C_USHORT:
        // Loaded as unsigned before it is widened, so 65535 is bound as 65535 and not as -1.
        number = LoadHost<std::uint16_t>(p.value);
        break;
      case SQL_C_LONG:
      case SQL_C_SLONG:
        number = LoadHost<std::int32_t>(p.value);
        break;
      case SQL_C_ULONG:
        number = LoadHost<std::uint32_t>(p.value);
        break;
      case SQL_C_SBIGINT: {
        std::memcpy(&number, p.value, sizeof number);
        break;
      }
      case SQL_C_DOUBLE: {
        double v;
        std::memcpy(&v, p.value, sizeof v);
        sqlite3_bind_double(s->st, i, v);
        // Already bound as a floating-point value, so the integer binding after the switch must be
        // skipped.
        continue;
      }
    }
    sqlite3_bind_int64(s->st, i, number);
  }
}

// Writes the current row into the bound columns. Returns true when a text
// was cut to its buffer.
bool WriteRow(Statement* s) {
  bool cut = false;
  int count = sqlite3_column_count(s->st);
  for (auto& [number, col] : s->cols) {
    // Column 0 is the bookmark column and gets no data. Numbers past the end can occur because
    // columns may be bound before a statement is prepared.
    if (number == 0 || number > count) continue;
    int k = number - 1;
    if (sqlite3_column_type(s->st, k) == SQLITE_NULL) {
      // Without an indicator the caller could not tell a null from a value, so the fetch fails;
      // columns with lower numbers have been written by then.
      if (!col.indicator) CliFail("22002", -99999, "A null value has no indicator.");
      *col.indicator = SQL_NULL_DATA;
      continue;
    }
    if (IsCharType(col.ctype)) {
      const unsigned char* text = sqlite3_column_text(s->st, k);
      // Asked for after the text, so that it gives the size of the converted text, even for a
      // column stored as a number.
      size_t length = static_cast<size_t>(sqlite3_column_bytes(s->st, k));
      if (col.length > 0) {
        // Leaves one byte for the terminator. With a 5-byte buffer, SYSTABLES is cut to SYST,
        // while the indicator still gets the full length, 9.
        size_t n = std::min(length, static_cast<size_t>(col.length) - 1);
        std::memcpy(col.value, text, n);
        static_cast<char*>(col.value)[n] = '\0';
        if (n < length) cut = true;
      } else {
        // There is no room even for a terminator, so the buffer is left alone and a text that is
        // not empty counts as cut.
        cut = length > 0;
      }
      if (col.indicator) *col.indicator = static_cast<SQLLEN>(length);
      continue;
    }
    std::int64_t v = sqlite3_column_int64(s->st, k);
    switch (col.ctype) {
      case SQL_C_SHORT:
      case SQL_C_SSHORT:
      case SQL_C_USHORT: {
        // The signed type serves the unsigned one too, because the bytes are the same: 40000 is
        // stored as -25536, which a caller reading an unsigned short sees as 40000.
        auto n = static_cast<std::int16_t>(v);
        std::memcpy(col.value, &n, sizeof n);
        if (col.indicator) *col.indicator = sizeof n;
        break;
      }
      case SQL_C_LONG:
      case SQL_C_SLONG:
      case SQL_C_ULONG: {
        auto n = static_cast<std::int32_t>(v);
        std::memcpy(col.value, &n, sizeof n);
        if (col.indicator) *col.indicator = sizeof n;
        break;
      }
      case SQL_C_SBIGINT:
        std::memcpy(col.value, &v, sizeof v);
        if (col.indicator) *col.indicator = sizeof v;
        break;
      case SQL_C_DOUBLE: {
        double d = sqlite3_column_double(s->st, k);
        std::memcpy(col.value, &d, sizeof d);
        if (col.indicator) *col.indicator = sizeof d;
        break;
      }
    }
  }
  return cut;
}

// Ends the result but keeps the statement prepared, so it can be executed again. As open is
// cleared, a later SQLFetch fails with 24000 instead of reporting the end of the data.
void CloseCursor(Statement* s) {
  if (s->st) sqlite3_reset(s->st);
  s->open = false;
  s->done = false;
}

void Finalize(Statement* s) {
  CloseCursor(s);
  // Does nothing for a null statement, so Finalize may be called before the first Prepare and more
  // than once.
  sqlite3_finalize(s->st);
  s->st = nullptr;
}

// Binds the parameters, starts a transaction if one is needed and runs the statement. A statement
// without result columns runs to its end here; a query is merely marked open and starts with the
// first SQLFetch, where its run-time errors therefore appear.
SQLRETURN Execute(Statement* s) {
  Dbc* dbc = s->dbc;
  // Disconnect finalizes the statements of its connection, so this also stops an execution after
  // the connection was closed.
  if (!s->st) CliFail("HY010", -99999, "The statement is not prepared.");
  CloseCursor(s);
  // Done before the BEGIN, so a missing parameter does not leave a new transaction behind.
  BindParams(s);
  // sqlite3_get_autocommit is nonzero while no transaction is open. The BEGIN is thus sent once
  // per unit of work; SQLite would reject a second one inside it.
  if (!dbc->autocommit && sqlite3_get_autocommit(dbc->db)) {
    char* error = nullptr;
    if (sqlite3_exec(dbc->db, "BEGIN", nullptr, nullptr, &error) != SQLITE_OK) {
      std::string why = error ? error : "";
      sqlite3_free(error);
      CliFail("58004", -901, why);
    }
  }
  if (sqlite3_column_count(s->st) == 0) {
    int rc;
    // Rows are not expected without result columns; the loop just makes sure that the statement
    // reaches its end.
    while ((rc = sqlite3_step(s->st)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
      sqlite3_reset(s->st);
      SqliteFail(dbc->db, rc);
    }
    sqlite3_reset(s->st);
    return SQL_SUCCESS;
  }
  s->open = true;
  return SQL_SUCCESS;
}

// Replaces the statement of the handle. The old one is finalized first, so after a failure the
// handle holds no prepared statement; its parameter and column bindings remain.
SQLRETURN Prepare(Statement* s, const std::string& text) {
  Finalize(s);
  std::string sql = Rewrite(text);
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(s->dbc->db, sql.c_str(), static_cast<int>(sql.size()), &s->st, &tail);
  if (rc != SQLITE_OK) {
    s->st = nullptr;
    SqliteFail(s->dbc->db, rc);
  }
  // SQLite accepts a text of blanks or comments and gives back no statement.
  if (!s->st) CliFail("42617", -198, "The statement text is empty.");
  // The tail is what follows the first statement. Blanks and semicolons may remain; for SELECT 1;
  // SELECT 2 the tail still holds the second query, and the whole text is rejected with -104.
  for (; tail && *tail; ++tail) {
    if (!std::isspace(static_cast<unsigned char>(*tail)) && *tail != ';') {
      Finalize(s);
      CliFail("42601", -104, "Only one statement may be given.");
    }
  }
  return SQL_SUCCESS;
}

// A missing path or a directory gives false, which OpenDatabase reports as -1036 with the path.
bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Resolves the alias, picks the partition, attaches the catalog file to a new in-memory session
// and records the connection in its context. The connection counts as open once db is set, which
// happens after the steps on the catalog have succeeded.
void OpenDatabase(Dbc* dbc, const std::string& alias, const std::string& user) {
  std::lock_guard<std::recursive_mutex> lock(StateLock());
  auto location = ResolveAlias(alias);
  // The alias is tried as written first and in upper case after that.
  if (!location) location = ResolveAlias(Upper(alias));
  if (!location) CliFail("08001", SQLE_RC_DB_NOT_FOUND, alias);

  auto state = OpenState(location->server);
  int wanted = dbc->connectNode;
  // The connection's own setting comes first, then that of the thread's context; if neither is
  // set, the negative value goes to ChoosePartition.
  if (wanted < 0 && ThreadContext()) wanted = ThreadContext()->connectNode;
  const int partition = ChoosePartition(*state, wanted);
  // The catalog is read from the catalog partition, whichever partition the connection goes to.
  std::string catalog = location->Path(location->catalogNode) + kCatalogFile;
  if (!IsFile(catalog)) CliFail("58030", -1036, catalog);

  sqlite3* db = nullptr;
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    // SQLite usually gives a handle even when opening fails, and it has to be closed.
    sqlite3_close(db);
    CliFail("58004", -901, "cannot open a session");
  }
  // Waits up to 10 seconds for a lock held by another connection before the statement fails with
  // -911.
  sqlite3_busy_timeout(db, 10000);
  sqlite3_stmt* attach = nullptr;
  // The path is bound as a parameter, so quotes in it need no escaping. The schema name lets
  // statements that name SYSIBM find the tables of the attached file.
  int rc = sqlite3_prepare_v2(db, "ATTACH DATABASE ? AS SYSIBM", -1, &attach, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(attach, 1, catalog.c_str(), -1, SQLITE_TRANSIENT);
    rc = sqlite3_step(attach);
  }
  // Comes before sqlite3_close, which refuses to close a session that still has statements; it
  // does nothing when the prepare failed.
  sqlite3_finalize(attach);
  if (rc != SQLITE_DONE) {
    std::string why = sqlite3_errmsg(db);
    sqlite3_close(db);
    CliFail("58030", -1036, why);
  }
  // The function keeps a pointer to dbc. That holds because SQLFreeHandle refuses to free a
  // connection that is still open.
  sqlite3_create_function(db, "qev_current_schema", 0, SQLITE_UTF8, dbc, CurrentSchema, nullptr,
                          nullptr);
  dbc->db = db;
  dbc->alias = alias;
  // The user name is the current schema; without one the name of the server is used.
  dbc->schema = Upper(user.empty() ? location->server.name : user);
  dbc->platform = InstanceValue(*state, "platform", "DB2/LINUX");
  // The context's current database, for the administrative calls.
  Context* context = dbc->context ? static_cast<Context*>(const_cast<void*>(dbc->context)) : ApiContext();
  // Replaces what an earlier connection recorded. The owner lets Disconnect recognise its own
  // entry.
  context->database = Context::Connection{*location, partition, dbc};
}

// Releases the statements, the context's entry, the transaction and the session, in that order.
// The statement handles stay allocated, but have nothing prepared.
void Disconnect(Dbc* dbc) {
  // sqlite3_close fails while prepared statements remain, so they go first.
  for (Statement* s : dbc->stmts) Finalize(s);
  Context* context = nullptr;
  if (dbc->context) {
    if (IsLiveContext(dbc->context, dbc->contextSerial)) context = static_cast<Context*>(const_cast<void*>(dbc->context));
  } else {
    try {
      context = ApiContext();
    } catch (const ApiError&) {
    }
  }
  // A later connection on the same context may have put its own entry here, and that one must
  // stay.
  if (context && context->database && context->database->owner == dbc) context->database.reset();
  // Work that was not committed is undone by a disconnect.
  if (!sqlite3_get_autocommit(dbc->db)) sqlite3_exec(dbc->db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(dbc->db);
  dbc->db = nullptr;
}

// Ends the open transaction of one connection; any completion other than SQL_COMMIT rolls back,
// and SQLEndTran has already checked the value.
void EndTran(Dbc* dbc, SQLSMALLINT completion) {
  if (!dbc->db) CliFail("08003", -99999, "The connection is not open.");
  RequireContext(dbc);
  // No transaction is open, so there is nothing to end, and open cursors stay as they are.
  if (sqlite3_get_autocommit(dbc->db)) return;
  // Cursors are closed by commit and rollback alike, so a fetch afterwards fails with 24000. The
  // statements stay prepared.
  for (Statement* s : dbc->stmts) CloseCursor(s);
  const char* sql = completion == SQL_COMMIT ? "COMMIT" : "ROLLBACK";
  int rc = sqlite3_exec(dbc->db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) SqliteFail(dbc->db, rc);
}

// Takes ownership of the object and gives it a number. Counting starts at 1 because 0 is the null
// handle.
SQLHANDLE NewHandle(std::unique_ptr<HandleBase> h) {
  std::lock_guard<std::mutex> lock(g_handleMutex);
  SQLHANDLE id = g_nextHandle++;
  if (g_nextHandle <= 0) g_nextHandle = 1;
  h->id = id;
  g_handles[id] = std::move(h);
  return id;
}

void DropHandle(SQLHANDLE id) {
  // Declared before the lock, so it is destroyed after the lock is released, and the object's
  // destructor does not run under the mutex.
  std::unique_ptr<HandleBase> doomed;
  std::lock_guard<std::mutex> lock(g_handleMutex);
  auto it = g_handles.find(id);
  if (it != g_handles.end()) {
    doomed = std::move(it->second);
    g_handles.erase(it);
  }
}

// Copies a text and its terminator into a caller's buffer and reports whether it was cut. With
// size 5, DB2/LINUX becomes DB2/, length gets the full 9 and cut is true. The length is capped at
// 32767, the largest value its type holds.
void CopyText(const std::string& text, SQLPOINTER out, SQLSMALLINT size, SQLSMALLINT* length,
              bool& cut) {
  if (length) *length = static_cast<SQLSMALLINT>(std::min<size_t>(text.size(), 0x7FFF));
  // Without a buffer the length is still reported, so a caller can ask for the size first.
  if (!out || size <= 0) {
    cut = !text.empty();
    return;
  }
  size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
  std::memcpy(out, text.data(), n);
  static_cast<char*>(out)[n] = '\0';
  cut = n < text.size();
}

}  // namespace
}  // namespace db2standin

using namespace db2standin;

extern "C" {

// Creates an object below its parent: an environment has none, a connection needs an environment,
// and a statement needs a connection that is open. The output is set to the null handle first, so
// it is defined after a failure too.
SQLRETURN SQL_API_FN SQLAllocHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle,
                                    SQLHANDLE* OutputHandlePtr) {
  if (!OutputHandlePtr) return SQL_ERROR;
  *OutputHandlePtr = SQL_NULL_HANDLE;
  if (HandleType == SQL_HANDLE_ENV) {
    auto env = std::make_unique<Env>();
    env->type = SQL_HANDLE_ENV;
    *OutputHandlePtr = NewHandle(std::move(env));
    return SQL_SUCCESS;
  }
  if (HandleType == SQL_HANDLE_DBC) {
    return Call<Env>(SQL_HANDLE_ENV, InputHandle, [&](Env* env) -> SQLRETURN {
      auto dbc = std::make_unique<Dbc>();
      dbc->type = SQL_HANDLE_DBC;
      dbc->env = env;
      // Taken before the move, which leaves dbc empty.
      Dbc* raw = dbc.get();
      *OutputHandlePtr = NewHandle(std::move(dbc));
      env->dbcs.insert(raw);
      return SQL_SUCCESS;
    });
  }
  if (HandleType == SQL_HANDLE_STMT) {
    return Call<Dbc>(SQL_HANDLE_DBC, InputHandle, [&](Dbc* dbc) -> SQLRETURN {
      if (!dbc->db) CliFail("08003", -99999, "The connection is not open.");
      auto stmt = std::make_unique<Statement>();
      stmt->type = SQL_HANDLE_STMT;
      stmt->dbc = dbc;
      Statement* raw = stmt.get();
      *OutputHandlePtr = NewHandle(std::move(stmt));
      dbc->stmts.insert(raw);
      return SQL_SUCCESS;
    });
  }
  return SQL_ERROR;
}

// Frees from the bottom up: an environment must have no connections left, and a connection must be
// closed. The object is unlinked from its parent inside Call but deleted after Call has returned,
// because Call still needs it to record a failure.
SQLRETURN SQL_API_FN SQLFreeHandle(SQLSMALLINT HandleType, SQLHANDLE Handle) {
  if (HandleType == SQL_HANDLE_ENV) {
    SQLRETURN rc = Call<Env>(SQL_HANDLE_ENV, Handle, [&](Env* env) -> SQLRETURN {
      if (!env->dbcs.empty()) CliFail("HY010", -99999, "Connections are still allocated.");
      return SQL_SUCCESS;
    });
    if (rc == SQL_SUCCESS) DropHandle(Handle);
    return rc;
  }
  if (HandleType == SQL_HANDLE_DBC) {
    SQLRETURN rc = Call<Dbc>(SQL_HANDLE_DBC, Handle, [&](Dbc* dbc) -> SQLRETURN {
      if (dbc->db) CliFail("HY010", -99999, "The connection is still open.");
      dbc->env->dbcs.erase(dbc);
      return SQL_SUCCESS;
    });
    if (rc == SQL_SUCCESS) DropHandle(Handle);
    return rc;
  }
  if (HandleType == SQL_HANDLE_STMT) {
    SQLRETURN rc = Call<Statement>(SQL_HANDLE_STMT, Handle, [&](Statement* s) -> SQLRETURN {
      Finalize(s);
      s->dbc->stmts.erase(s);
      return SQL_SUCCESS;
    });
    if (rc == SQL_SUCCESS) DropHandle(Handle);
    return rc;
  }
  return SQL_INVALID_HANDLE;
}

// Accepts the ODBC version, passed as an integer in the pointer argument. It is checked for 2 or 3
// and not stored, as nothing here depends on it.
SQLRETURN SQL_API_FN SQLSetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute,
                                   SQLPOINTER ValuePtr, SQLINTEGER StringLength) {
  (void)StringLength;
  return Call<Env>(SQL_HANDLE_ENV, EnvironmentHandle, [&](Env*) -> SQLRETURN {
    if (Attribute != SQL_ATTR_ODBC_VERSION) CliFail("HY092", -99999, "Attribute not supported.");
    auto version = reinterpret_cast<std::uintptr_t>(ValuePtr);
    if (version != 2 && version != 3) CliFail("HY024", -99999, "Invalid attribute value.");
    return SQL_SUCCESS;
  });
}

SQLRETURN SQL_API_FN SQLSetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute,
                                       SQLPOINTER ValuePtr, SQLINTEGER StringLength) {
  (void)StringLength;
  return Call<Dbc>(SQL_HANDLE_DBC, ConnectionHandle, [&](Dbc* dbc) -> SQLRETURN {
    switch (Attribute) {
      case SQL_ATTR_CONN_CONTEXT: {
        std::uint64_t serial = ValuePtr ? ContextSerial(ValuePtr) : 0;
        // Serial 0 stands for a pointer that is not a known context. A null pointer is allowed and
        // takes the connection off its context.
        if (ValuePtr && serial == 0) CliFail("HY024", -1441, "context");
        dbc->context = ValuePtr;
        dbc->contextSerial = serial;
        return SQL_SUCCESS;
      }
      case SQL_ATTR_CONNECT_NODE: {
        auto node = static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(ValuePtr));
        if (node < 0 || node > 999) CliFail("HY024", -99999, "Invalid partition number.");
        // The partition is chosen when the connection opens, so a later change would have no
        // effect.
        if (dbc->db) CliFail("HY011", -99999, "The connection is already open.");
        dbc->connectNode = static_cast<int>(node);
        return SQL_SUCCESS;
      }
      case SQL_ATTR_AUTOCOMMIT: {
        auto on = reinterpret_cast<std::uintptr_t>(ValuePtr);
        // Turning autocommit on commits the open transaction. Turning it off just sets the flag,
        // and the next Execute sends the BEGIN.
        if (on && dbc->db && !sqlite3_get_autocommit(dbc->db)) {
          sqlite3_exec(dbc->db, "COMMIT", nullptr, nullptr, nullptr);
        }
        dbc->autocommit = on != 0;
        return SQL_SUCCESS;
      }
      default:
        CliFail("HY092", -99999, "Attribute not supported.");
    }
  });
}

SQLRETURN SQL_API_FN SQLConnect(SQLHDBC ConnectionHandle, SQLCHAR* ServerName,
                                SQLSMALLINT NameLength1, SQLCHAR* UserName,
                                SQLSMALLINT NameLength2, SQLCHAR* Authentication,
                                SQLSMALLINT NameLength3) {
  (void)Authentication;  // the stand-in does not authenticate
  (void)NameLength3;
  return Call<Dbc>(SQL_HANDLE_DBC, ConnectionHandle, [&](Dbc* dbc) -> SQLRETURN {
    RequireContext(dbc);
    if (dbc->db) CliFail("08002", -99999, "The connection is already open.");
    // Trailing blanks are dropped, so a name from a blank-padded field works as well.
    std::string alias = RTrim(Text(ServerName, NameLength1));
    if (alias.empty()) CliFail("HY090", -99999, "Invalid string or buffer length.");
    OpenDatabase(dbc, alias, Text(UserName, NameLength2));
    return SQL_SUCCESS;
  });
}

SQLRETURN SQL_API_FN SQLDisconnect(SQLHDBC ConnectionHandle) {
  return Call<Dbc>(SQL_HANDLE_DBC, ConnectionHandle, [&](Dbc* dbc) -> SQLRETURN {
    if (!dbc->db) CliFail("08003", -99999, "The connection is not open.");
    RequireContext(dbc);
    Disconnect(dbc);
    return SQL_SUCCESS;
  });
}

SQLRETURN SQL_API_FN SQLEndTran(SQLSMALLINT HandleType, SQLHANDLE Handle,
                                SQLSMALLINT CompletionType) {
  // Rejected before a handle is looked up, so there is no diagnostic record for it.
  if (CompletionType != SQL_COMMIT && CompletionType != SQL_ROLLBACK) return SQL_ERROR;
  if (HandleType == SQL_HANDLE_DBC) {
    return Call<Dbc>(SQL_HANDLE_DBC, Handle, [&](Dbc* dbc) -> SQLRETURN {
      EndTran(dbc, CompletionType);
      return SQL_SUCCESS;
    });
  }
  if (HandleType == SQL_HANDLE_ENV) {
    return Call<Env>(SQL_HANDLE_ENV, Handle, [&](Env* env) -> SQLRETURN {
      // Connections that are not open are skipped. A failure ends the loop, and the connections
      // handled before it have already been committed or rolled back.
      for (Dbc* dbc : env->dbcs) {
        if (dbc->db) EndTran(dbc, CompletionType);
      }
      return SQL_SUCCESS;
    });
  }
  return SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API_FN SQLGetInfo(SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType,
                                SQLPOINTER InfoValuePtr, SQLSMALLINT BufferLength,
                                SQLSMALLINT* StringLengthPtr) {
  return Call<Dbc>(SQL_HANDLE_DBC, ConnectionHandle, [&](Dbc* dbc) -> SQLRETURN {
    if (!dbc->db) CliFail("08003", -99999, "The connection is not open.");
    if (!InfoValuePtr) CliFail("HY009", -99999, "No buffer was given.");
    // Numbers are written in full without regard to BufferLength, so the buffer must hold an
    // SQLUINTEGER.
    auto number = [&](SQLUINTEGER value) {
      std::memcpy(InfoValuePtr, &value, sizeof value);
      if (StringLengthPtr) *StringLengthPtr = sizeof value;
      return SQL_SUCCESS;
    };
    auto text = [&](const std::string& value) -> SQLRETURN {
      bool cut = false;
      CopyText(value, InfoValuePtr, BufferLength, StringLengthPtr, cut);
      if (cut) {
        AddDiag(dbc, "01004", -99999, "String data right truncated.");
        return SQL_SUCCESS_WITH_INFO;
      }
      return SQL_SUCCESS;
    };
    switch (InfoType) {
      case SQL_MAX_CHAR_LITERAL_LEN:
        return number(32672);
      case SQL_MAX_IDENTIFIER_LEN:
        return number(128);
      case SQL_DBMS_NAME:
        return text(dbc->platform);
      case SQL_DBMS_VER:
        return text("08.02.0000");
      default:
        CliFail("HY096", -99999, "Information type out of range.");
    }
  });
}

// Returns one record, counted from 1; a number past the last one gives SQL_NO_DATA, which ends a
// caller's loop. A cut message is signalled by the return code alone.
SQLRETURN SQL_API_FN SQLGetDiagRec(SQLSMALLINT HandleType, SQLHANDLE Handle,
                                   SQLSMALLINT RecNumber, SQLCHAR* SQLState,
                                   SQLINTEGER* NativeErrorPtr, SQLCHAR* MessageText,
                                   SQLSMALLINT BufferLength, SQLSMALLINT* TextLengthPtr) {
  if (RecNumber < 1 || BufferLength < 0) return SQL_ERROR;
  // Looks the handle up itself, because Call would clear the very records that are asked for.
  std::lock_guard<std::mutex> lock(g_handleMutex);
  auto it = g_handles.find(Handle);
  if (it == g_handles.end() || it->second->type != HandleType) return SQL_INVALID_HANDLE;
  const auto& diags = it->second->diags;
  if (static_cast<size_t>(RecNumber) > diags.size()) return SQL_NO_DATA;
  const Diag& d = diags[static_cast<size_t>(RecNumber) - 1];
  // The state is five characters and a terminator, so the buffer must hold 6 bytes.
  if (SQLState) {
    std::memcpy(SQLState, d.sqlstate.data(), std::min<size_t>(5, d.sqlstate.size()));
    SQLState[5] = '\0';
  }
  if (NativeErrorPtr) *NativeErrorPtr = d.native;
  bool cut = false;
  CopyText(d.text, MessageText, BufferLength, TextLengthPtr, cut);
  return cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

SQLRETURN SQL_API_FN SQLPrepare(SQLHSTMT StatementHandle, SQLCHAR* StatementText,
                                SQLINTEGER TextLength) {
  return Call<Statement>(SQL_HANDLE_STMT, StatementHandle, [&](Statement* s) -> SQLRETURN {
    RequireContext(s->dbc);
    if (!s->dbc->db) CliFail("08003", -99999, "The connection is not open.");
    if (!StatementText) CliFail("HY009", -99999, "No statement text was given.");
    return Prepare(s, Text(StatementText, TextLength));
  });
}

SQLRETURN SQL_API_FN SQLExecute(SQLHSTMT StatementHandle) {
  return Call<Statement>(SQL_HANDLE_STMT, StatementHandle, [&](Statement* s) -> SQLRETURN {
    RequireContext(s->dbc);
    return Execute(s);
  });
}

// Prepares and executes in one call. The statement stays prepared, so SQLExecute can run it again.
SQLRETURN SQL_API_FN SQLExecDirect(SQLHSTMT StatementHandle, SQLCHAR* StatementText,
                                   SQLINTEGER TextLength) {
  return Call<Statement>(SQL_HANDLE_STMT, StatementHandle, [&](Statement* s) -> SQLRETURN {
    RequireContext(s->dbc);
    if (!s->dbc->db) CliFail("08003", -99999, "The connection is not open.");
    if (!StatementText) CliFail("HY009", -99999, "No statement text was given.");
    Prepare(s, Text(StatementText, TextLength));
    return Execute(s);
  });
}

SQLRETURN SQL_API_FN SQLNumResultCols(SQLHSTMT StatementHandle, SQLSMALLINT* ColumnCountPtr) {
  return Call<Statement>(SQL_HANDLE_STMT, StatementHandle, [&](Statement* s) -> SQLRETURN {
    if (!s->st) CliFail("HY010", -99999, "The statement is not prepared.");
    if (!ColumnCountPtr) CliFail("HY009", -99999, "No buffer was given.");
    *ColumnCountPtr = static_cast<SQLSMALLINT>(sqlite3_column_count(s->st));
    return SQL_SUCCESS;
  });
}

// Gives -1 for a query, whose rows are not counted in advance. Otherwise the number comes from the
// connection, not from the statement, so it must be read before another statement changes rows.
SQLRETURN SQL_API_FN SQLRowCount(SQLHSTMT StatementHandle, SQLLEN* RowCountPtr) {
  return Call<Statement>(SQL_HANDLE_STMT, StatementHandle, [&](Statement* s) -> SQLRETURN {
    if (!s->st) CliFail("HY010", -99999, "The statement is not prepared.");
    if (!RowCountPtr) CliFail("HY009", -99999, "No buffer was given.");
    *RowCountPtr = sqlite3_column_count(s->st) ? -1 : sqlite3_changes(s->dbc->db);
    return SQL_SUCCESS;
  });
}

SQLRETURN SQL_API_FN SQLColAttribute(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                     SQLUSMALLINT FieldIdentifier,
                                     SQLPOINTER CharacterAttributePtr, SQLSMALLINT BufferLength,
                                     SQLSMALLINT* StringLengthPtr,
                                     SQLLEN* NumericAttributePtr) {
  return Call<Statement>(SQL_HANDLE_STMT, StatementHandle, [&](Statement* s) -> SQLRETURN {
    if (!s->st) CliFail("HY010", -99999, "The statement is not prepared.");
    int count = sqlite3_column_count(s->st);
    // Answered before the column number is checked, since the count does not belong to a column.
    if (FieldIdentifier == SQL_COLUMN_COUNT || FieldIdentifier == SQL_DESC_COUNT) {
      if (NumericAttributePtr) *NumericAttributePtr = count;
      return SQL_SUCCESS;
    }
    if (ColumnNumber > count) CliFail("07009", -99999, "Invalid column number.");
    // Column 0 is the bookmark column: no label, an integer.
    int k = static_cast<int>(ColumnNumber) - 1;
    switch (FieldIdentifier) {
      case SQL_COLUMN_LABEL:
      case SQL_COLUMN_NAME:
      case SQL_DESC_NAME: {
        // For column 0 the index k is -1 and must not reach SQLite, hence the empty text. A label
        // may be replaced by the position; a name is returned as SQLite gives it.
        std::string label = ColumnNumber == 0                    ? std::string()
                            : FieldIdentifier == SQL_COLUMN_LABEL ? Label(s->st, k)
                                                                  : sqlite3_column_name(s->st, k);
        bool cut = false;
        CopyText(label, CharacterAttributePtr, BufferLength, StringLengthPtr, cut);
        if (cut) {
          AddDiag(s, "01004", -99999, "String data right truncated.");
          return SQL_SUCCESS_WITH_INFO;
        }
        return SQL_SUCCESS;
      }
      case SQL_COLUMN_TYPE:
        if (NumericAttributePtr) {
          *NumericAttributePtr = ColumnNumber == 0 ? SQL_INTEGER : SqlType(s->st, k);
        }
        return SQL_SUCCESS;
      default:
        CliFail("HY091", -99999, "Invalid descriptor field identifier.");
    }
  });
}

SQLRETURN SQL_API_FN SQLBindCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                SQLSMALLINT TargetType, SQLPOINTER TargetValuePtr,
                                SQLLEN BufferLength, SQLLEN* StrLen_or_IndPtr) {
  return Call<Statement>(SQL_HANDLE_STMT, StatementHandle, [&](Statement* s) -> SQLRETURN {
    // A null buffer removes the binding of the column, and removing one that does not exist is no
    // error.
    if (!TargetValuePtr) {
      s->cols.erase(ColumnNumber);
      return SQL_SUCCESS;
    }
    if (!IsKnownCType(TargetType)) CliFail("HY003", -99999, "Program type out of range.");
    if (BufferLength < 0) CliFail("HY090", -99999, "Invalid string or buffer length.");
    // Can be checked only once a statement is prepared; for columns bound earlier, WriteRow skips
    // the numbers that do not exist.
    if (s->st && ColumnNumber > sqlite3_column_count(s->st)) {
      CliFail("07009", -99999, "Invalid column number.");
    }
    s->cols[ColumnNumber] = Col{TargetType, TargetValuePtr, BufferLength, StrLen_or_IndPtr};
    return SQL_SUCCESS;
  });
}

SQLRETURN SQL_API_FN SQLBindParameter(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber,
                                      SQLSMALLINT InputOutputType, SQLSMALLINT ValueType,
                                      SQLSMALLINT ParameterType, SQLULEN ColumnSize,
                                      SQLSMALLINT DecimalDigits, SQLPOINTER ParameterValuePtr,
                                      SQLLEN BufferLength, SQLLEN* StrLen_or_IndPtr) {
  (void)ColumnSize;
  (void)DecimalDigits;
  return Call<Statement>(SQL_HANDLE_STMT, StatementHandle, [&](Statement* s) -> SQLRETURN {
    if (ParameterNumber < 1) CliFail("07009", -99999, "Invalid parameter number.");
    if (InputOutputType != SQL_PARAM_INPUT) CliFail("HY105", -99999, "Invalid parameter type.");
    if (!IsKnownCType(ValueType)) CliFail("HY003", -99999, "Program type out of range.");
    // A null value pointer is accepted if the indicator says null now. BindParams tests both again
    // at execution, as the indicator may have changed.
    if (!ParameterValuePtr && !(StrLen_or_IndPtr && *StrLen_or_IndPtr == SQL_NULL_DATA)) {
      CliFail("HY009", -99999, "A parameter has no value.");
    }
    s->params[ParameterNumber] =
        Param{ValueType, ParameterType, ParameterValuePtr, BufferLength, StrLen_or_IndPtr};
    return SQL_SUCCESS;
  });
}

SQLRETURN SQL_API_FN SQLFetch(SQLHSTMT StatementHandle) {
  return Call<Statement>(SQL_HANDLE_STMT, StatementHandle, [&](Statement* s) -> SQLRETURN {
    RequireContext(s->dbc);
    if (!s->st || !s->open) CliFail("24000", -99999, "Invalid cursor state.");
    // SQLite would start the query again if it were stepped after its end, so the end is
    // remembered here.
    if (s->done) return SQL_NO_DATA;
    int rc = sqlite3_step(s->st);
    if (rc == SQLITE_DONE) {
      s->done = true;
      return SQL_NO_DATA;
    }
    if (rc != SQLITE_ROW) {
      // Fetching on after an error gives SQL_NO_DATA and does not restart the query.
      s->done = true;
      SqliteFail(s->dbc->db, rc);
    }
    if (WriteRow(s)) {
      AddDiag(s, "01004", -99999, "String data right truncated.");
      return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
  });
}

// Succeeds as well when no cursor is open.
SQLRETURN SQL_API_FN SQLCloseCursor(SQLHSTMT StatementHandle) {
  return Call<Statement>(SQL_HANDLE_STMT, StatementHandle, [&](Statement* s) -> SQLRETURN {
    RequireContext(s->dbc);
    CloseCursor(s);
    return SQL_SUCCESS;
  });
}

SQLRETURN SQL_API_FN SQLFreeStmt(SQLHSTMT StatementHandle, SQLUSMALLINT Option) {
  // Dropping deletes the statement, so it goes to SQLFreeHandle instead of running inside Call on
  // the same handle. The other options keep the handle and what is prepared on it.
  if (Option == SQL_DROP) return SQLFreeHandle(SQL_HANDLE_STMT, StatementHandle);
  return Call<Statement>(SQL_HANDLE_STMT, StatementHandle, [&](Statement* s) -> SQLRETURN {
    switch (Option) {
      case SQL_CLOSE:
        CloseCursor(s);
        return SQL_SUCCESS;
      case SQL_UNBIND:
        s->cols.clear();
        return SQL_SUCCESS;
      case SQL_RESET_PARAMS:
        s->params.clear();
        return SQL_SUCCESS;
      default:
        CliFail("HY092", -99999, "Option type out of range.");
    }
  });
}

}  // extern "C"
