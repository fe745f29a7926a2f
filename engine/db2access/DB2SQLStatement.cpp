/*
 * Runs SQL through a DB2 CLI statement handle and delivers each row as text. A statement is either
 * prepared, given parameters and executed, or executed directly from its text; both ways lead to
 * BindColumns, which ties one SColumn buffer to each result column. FetchRow then fills these
 * buffers, the accessors read them by column number, and Finish releases cursor, bindings and
 * parameters. After construction, the methods that call the driver attach the connection's context
 * first, so the connection must outlive the statement.
 */
#include "db2access/DB2SQLStatement.h"

#include <cstdio>
#include <cstring>

#include "db2access/DB2CLIConnection.h"
#include "foundation/BoundLogger.h"
#include "foundation/Exception.h"
#include "foundation/ExceptionDataBase.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"

QEV_REVISION(DB2SQLStatement);

SColumn::SColumn() : labelLength(0), type(0), indicator(0) {
  std::memset(label, 0, sizeof label);
  std::memset(value, 0, sizeof value);
}

// Emptying the text matters for NULL: the driver then sets the indicator but leaves the buffer
// alone, and the value of the row before would show through.
void SColumn::ResetData() {
  value[0] = '\0';
  indicator = 0;
}

DB2SQLStatement::DB2SQLStatement(DB2CLIConnection& connection) : m_pConnection(&connection) {
  SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, connection.GetConnectionHandle(), &m_hStmt);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) m_hStmt = SQL_NULL_HSTMT;
  // The diagnostics are read from the connection handle, because a failed allocation leaves no
  // statement handle to ask.
  ExceptionDataBase::CheckError(rc, SQL_HANDLE_DBC, connection.GetConnectionHandle());
}

DB2SQLStatement::~DB2SQLStatement() {
  if (m_hStmt != SQL_NULL_HSTMT) {
    try {
      m_pConnection->AttachToContext();
    } catch (const Exception&) {
      // Destruction goes on without the context; the calls below then fail
      // quietly.
    }
    // The result is ignored, as closing fails when no cursor is open, which is an ordinary state
    // here.
    SQLCloseCursor(m_hStmt);
    SQLFreeHandle(SQL_HANDLE_STMT, m_hStmt);
  }
}

void DB2SQLStatement::Check(SQLRETURN rc) {
  ExceptionDataBase::CheckError(rc, SQL_HANDLE_STMT, m_hStmt);
}

// The text is copied because the driver takes a non-const pointer. m_bBound is left as it is;
// Finish clears it, so call that before preparing a different text, or Execute will keep the old
// column bindings.
void DB2SQLStatement::Prepare(const std::string& text) {
  BoundLogger bl("DB2SQLStatement::Prepare", "%p(text=%s)", this, text.c_str());
  m_pConnection->AttachToContext();
  std::vector<SQLCHAR> bytes(text.begin(), text.end());
  bytes.push_back('\0');
  Check(SQLPrepare(m_hStmt, bytes.data(), static_cast<SQLINTEGER>(text.size())));
  bl.SetValue_void();
}

// The driver keeps the address and reads the value at execution, so the variable must live until
// then. Changing it between two executions passes the new value without binding again.
void DB2SQLStatement::BindParam(unsigned short number, unsigned short* value) {
  m_pConnection->AttachToContext();
  Check(SQLBindParameter(m_hStmt, number, SQL_PARAM_INPUT, SQL_C_SHORT, SQL_SMALLINT, 0, 0, value,
                         sizeof *value, nullptr));
}

// The string is read at execution too and must stay in place until then. Without a length
// indicator the driver takes it up to its NUL.
void DB2SQLStatement::BindParam(unsigned short number, const char* value) {
  m_pConnection->AttachToContext();
  Check(SQLBindParameter(m_hStmt, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 0, 0,
                         const_cast<char*>(value), value ? static_cast<SQLLEN>(std::strlen(value)) : 0,
                         nullptr));
}

void DB2SQLStatement::BindParam(unsigned short number, int* value) {
  m_pConnection->AttachToContext();
  Check(SQLBindParameter(m_hStmt, number, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, value,
                         sizeof *value, nullptr));
}

void DB2SQLStatement::Execute() {
  BoundLogger bl("DB2SQLStatement::Execute", "%p()", this);
  m_pConnection->AttachToContext();
  Check(SQLExecute(m_hStmt));
  // Column bindings survive a repeated execution of the same prepared statement, so they are made
  // once and reused until Finish.
  if (!m_bBound) BindColumns();
  bl.SetValue_void();
}

void DB2SQLStatement::Execute(const std::string& text) {
  BoundLogger bl("DB2SQLStatement::Execute", "%p(text=%s)", this, text.c_str());
  m_pConnection->AttachToContext();
  std::vector<SQLCHAR> bytes(text.begin(), text.end());
  bytes.push_back('\0');
  Check(SQLExecDirect(m_hStmt, bytes.data(), SQL_NTS));
  // Each text may have a different result shape, so the columns are bound anew every time.
  BindColumns();
  bl.SetValue_void();
}

// Entry 0 stands for the CLI bookmark column, so m_columns[k] is result column k counted from 1;
// three result columns give four entries. m_bBound becomes true only at the end, so an exception
// on the way makes the next Execute bind again.
void DB2SQLStatement::BindColumns() {
  SQLSMALLINT count = 0;
  Check(SQLNumResultCols(m_hStmt, &count));
  m_columns.clear();
  m_bBound = false;
  m_nColumns = count;
  for (SQLSMALLINT k = 0; k <= count; ++k) {
    // Allocated one by one because the driver keeps the addresses of value and indicator, which
    // must not move when the vector grows.
    auto column = std::make_unique<SColumn>();
    SQLSMALLINT labelLength = 0;
    Check(SQLColAttribute(m_hStmt, static_cast<SQLUSMALLINT>(k), SQL_COLUMN_LABEL, column->label,
                          sizeof column->label, &labelLength, nullptr));
    column->labelLength = labelLength;
    SQLLEN type = 0;
    Check(SQLColAttribute(m_hStmt, static_cast<SQLUSMALLINT>(k), SQL_COLUMN_TYPE, nullptr, 0,
                          nullptr, &type));
    column->type = static_cast<std::int32_t>(type);
    // Binding as SQL_C_CHAR makes the driver convert every SQL type to text.
    Check(SQLBindCol(m_hStmt, static_cast<SQLUSMALLINT>(k), SQL_C_CHAR, column->value,
                     sizeof column->value, &column->indicator));
    m_columns.push_back(std::move(column));
  }
  m_bBound = true;
}

// The buffers are emptied before anything else, so after the last row the columns read as empty
// and not as the previous row.
bool DB2SQLStatement::FetchRow() {
  for (auto& column : m_columns) column->ResetData();
  // A statement without result columns has no rows to fetch.
  if (m_bBound && m_nColumns == 0) return false;
  m_pConnection->AttachToContext();
  SQLRETURN rc = SQLFetch(m_hStmt);
  if (rc == SQL_NO_DATA) return false;
  if (rc == SQL_SUCCESS_WITH_INFO) {
    // A value is never handed on cut to its buffer.
    for (std::size_t k = 1; k < m_columns.size(); ++k) {
      const SColumn& column = *m_columns[k];
      // The indicator holds the full length, and the NUL needs one byte: in a 10-byte buffer a
      // length of 9 fits while 10 is cut. The cast keeps the comparison signed, so the negative
      // indicator of a NULL is not taken for a huge length.
      if (column.indicator >= static_cast<SQLLEN>(sizeof column.value)) {
        SQLCHAR sqlstate[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER native = 0;
        SQLCHAR text[1025] = {};
        SQLSMALLINT length = 0;
        SQLRETURN diag = SQLGetDiagRec(SQL_HANDLE_STMT, m_hStmt, 1, sqlstate, &native, text,
                                       sizeof text, &length);
        // With no diagnostic record to be had, a substitute is built with 01004, the SQLSTATE for
        // truncated string data.
        if (diag != SQL_SUCCESS && diag != SQL_SUCCESS_WITH_INFO) {
          native = -99999;
          std::memcpy(sqlstate, "01004", 6);
          std::snprintf(reinterpret_cast<char*>(text), sizeof text,
                        "The value of column %zu does not fit its buffer", k);
        }
        // A truncation is only a warning to the driver, so its code may be zero or positive; it is
        // replaced to make the exception carry a negative one.
        throw ExceptionDataBase(native < 0 ? native : -99999,
                                reinterpret_cast<const char*>(sqlstate),
                                reinterpret_cast<const char*>(text));
      }
    }
  }
  // Any other code is an error, not the end of the rows.
  Check(rc);
  return true;
}

// SQLCloseCursor reports an error when no cursor is open, so this belongs after a statement that
// opened one. The prepared text stays with the handle, but its parameters must be bound again
// before the next Execute.
void DB2SQLStatement::Finish() {
  BoundLogger bl("DB2SQLStatement::Finish", "%p()", this);
  m_pConnection->AttachToContext();
  Check(SQLCloseCursor(m_hStmt));
  Check(SQLFreeStmt(m_hStmt, SQL_UNBIND));
  Check(SQLFreeStmt(m_hStmt, SQL_RESET_PARAMS));
  // Must follow SQL_UNBIND, since the driver would otherwise still hold addresses inside the freed
  // columns.
  m_columns.clear();
  m_bBound = false;
  bl.SetValue_void();
}

// Accepts 0 to the number of result columns; before execution and after Finish there are no
// entries and every number is an internal error.
const SColumn& DB2SQLStatement::Column(int k) const {
  if (k < 0 || static_cast<std::size_t>(k) >= m_columns.size()) QEV_INTERNAL_ERROR();
  return *m_columns[static_cast<std::size_t>(k)];
}

// The pointer leads into the column's buffer: the next FetchRow overwrites it, and Finish or a new
// binding frees it.
const char* DB2SQLStatement::operator[](unsigned short k) const { return Column(k).value; }

void DB2SQLStatement::GetData(unsigned short k, std::string& text) const { text = Column(k).value; }

// The text of a fixed buffer: up to its first NUL, and no longer than a
// length the driver gave (a negative one gives none).
template <std::size_t N>
static icu::UnicodeString BufferText(const char (&buffer)[N], long long given) {
  std::size_t length = strnlen(buffer, N);
  if (given >= 0 && static_cast<unsigned long long>(given) < length) length = static_cast<std::size_t>(given);
  return icu::UnicodeString(buffer, static_cast<int32_t>(length));
}

icu::UnicodeString& DB2SQLStatement::getValue(int k, icu::UnicodeString& text) const {
  const SColumn& column = Column(k);
  // For NULL the indicator is negative and sets no limit, and the emptied buffer gives an empty
  // string.
  text = BufferText(column.value, column.indicator);
  return text;
}

icu::UnicodeString DB2SQLStatement::getValue(int k) const {
  icu::UnicodeString text;
  return getValue(k, text);
}

icu::UnicodeString& DB2SQLStatement::getName(int k, icu::UnicodeString& text) const {
  const SColumn& column = Column(k);
  // The driver reports the label's full length even when it had to cut it, so the buffer's own end
  // limits the text as well.
  text = BufferText(column.label, column.labelLength);
  return text;
}

icu::UnicodeString DB2SQLStatement::getName(int k) const {
  icu::UnicodeString text;
  return getName(k, text);
}

const char* DB2SQLStatement::GetColumnLabel(unsigned short k) const { return Column(k).label; }

int DB2SQLStatement::GetColumnLabelLength(unsigned short k) const { return Column(k).labelLength; }

int DB2SQLStatement::GetColumnType(unsigned short k) const { return Column(k).type; }

void DB2SQLStatement::Dump(Registrator& reg) const {
  reg.Write("DB2SQLStatement::Dump(...) {\n");
  reg.NextLevel();
  for (std::size_t k = 0; k < m_columns.size(); ++k) {
    reg.Write("%u: \"%s\" = '%s'\n", static_cast<unsigned>(k), m_columns[k]->label,
              m_columns[k]->value);
  }
  reg.PrevLevel();
  reg.Write("} DB2SQLStatement::Dump returns nothings\n");
}
