/*
 * Checks the outcome of DB2 calls and fetches the message text, through sqlaintp for an SQLCA and
 * SQLGetDiagRec for a CLI handle. Errors leave as a thrown ExceptionDataBase, which carries the
 * code and state beside the base class's text parameter; warnings go to the trace and into the
 * caller's string. The CheckError forms without a message argument run the full ones and drop the
 * text.
 */
#include "foundation/ExceptionDataBase.h"

#include <sql.h>

#include <cstdio>
#include <cstring>

#include "foundation/BoundLogger.h"
#include "foundation/Revisor.h"

QEV_REVISION(ExceptionDataBase);

namespace {

constexpr int kMessageBufferSize = 1024;

void TraceWarning(const std::string& message) {
  BoundLogger bl("ExceptionDataBase::CheckError", "%s", "");
  // The message is passed as an argument, not as the format, because a percent sign in DB2's text
  // would otherwise be read as a conversion.
  bl("%s", message.c_str());
}

// What an error says when DB2 gives no text for it.
std::string NoTextFor(int sqlcode, const char* sqlstate) {
  char text[96];
  std::snprintf(text, sizeof text, "SQLCODE %d, SQLSTATE %.5s (no message text available)",
                sqlcode, sqlstate);
  return text;
}

}  // namespace

ExceptionDataBase::ExceptionDataBase(int sqlcode, const char* sqlstate, const char* message)
    : Exception("QEV0348E"), m_nSqlCode(sqlcode) {
  AddParm(message ? message : "");
  std::memset(m_chaSqlState, 0, sizeof m_chaSqlState);
  // Copies at most 5 characters and leaves the rest zero, as does a null state. A full state such
  // as "02000" fills the array without a terminator, so readers must limit themselves to 5
  // characters.
  if (sqlstate) std::memcpy(m_chaSqlState, sqlstate, strnlen(sqlstate, sizeof m_chaSqlState));
}

ExceptionDataBase::ExceptionDataBase(const ExceptionDataBase& other)
    : Exception(other), m_nSqlCode(other.m_nSqlCode) {
  std::memcpy(m_chaSqlState, other.m_chaSqlState, sizeof m_chaSqlState);
}

ExceptionDataBase::~ExceptionDataBase() {}

int ExceptionDataBase::GetSqlCode() const { return m_nSqlCode; }

const char* ExceptionDataBase::GetSqlState() const { return m_chaSqlState; }

ExceptionDataBase& ExceptionDataBase::operator=(const ExceptionDataBase& other) {
  if (this == &other) return *this;
  Exception::operator=(other);
  m_nSqlCode = other.m_nSqlCode;
  std::memcpy(m_chaSqlState, other.m_chaSqlState, sizeof m_chaSqlState);
  return *this;
}

bool ExceptionDataBase::CheckError(struct sqlca& ca, std::string& message) {
  int sqlcode = ca.sqlcode;
  // These codes return before message is touched, so the caller's string keeps its former content.
  if (sqlcode == 0 || sqlcode == 1 || sqlcode == 100) return false;

  char buffer[kMessageBufferSize + 1] = {};
  int rc = sqlaintp(buffer, kMessageBufferSize, 0, &ca);
  char sqlstate[6] = {};
  // The SQLCA holds the state as 5 characters without a terminator; the sixth, zeroed byte
  // supplies it.
  std::memcpy(sqlstate, ca.sqlstate, 5);
  if (rc > 0) {
    // DB2 tells the full length of a message it had to cut.
    message.assign(buffer, strnlen(buffer, static_cast<size_t>(rc < kMessageBufferSize ? rc : kMessageBufferSize)));
  } else if (rc == -1 || rc == -3) {
    message = buffer;
  } else if (rc == -5) {
    // This comes before the sign of the SQLCODE is looked at, so even a warning ends in an
    // exception here.
    throw Exception("QEV0370E");
  } else {
    // No text could be had (0, -2, -4): an error stays an error.
    if (sqlcode < 0) {
      message = NoTextFor(sqlcode, sqlstate);
      throw ExceptionDataBase(sqlcode, sqlstate, message.c_str());
    }
    // A positive code without text is reported as nothing to report, and no trace is written.
    return false;
  }
  if (sqlcode < 0) throw ExceptionDataBase(sqlcode, sqlstate, message.c_str());
  TraceWarning(message);
  return true;
}

bool ExceptionDataBase::CheckError(struct sqlca& ca) {
  std::string ignored;
  return CheckError(ca, ignored);
}

// Only SQL_SUCCESS and SQL_SUCCESS_WITH_INFO return normally. SQL_NO_DATA throws too, unlike
// SQLCODE 100 in the SQLCA form, so a caller that expects the end of a result must test for it
// before calling this.
bool ExceptionDataBase::CheckError(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle,
                                   std::string& message) {
  if (rc == SQL_SUCCESS) return false;

  SQLCHAR sqlstate[SQL_SQLSTATE_SIZE + 1] = {};
  SQLINTEGER native = 0;
  SQLCHAR text[kMessageBufferSize + 1] = {};
  SQLSMALLINT length = 0;
  // Only the first diagnostic record is read. SQL_SUCCESS_WITH_INFO is accepted as well, since it
  // means that the text was cut to fit the buffer.
  SQLRETURN diag = SQLGetDiagRec(handleType, handle, 1, sqlstate, &native, text,
                                 static_cast<SQLSMALLINT>(sizeof text), &length);
  if (diag != SQL_SUCCESS && diag != SQL_SUCCESS_WITH_INFO) {
    // No diagnostic record: say so instead of reading undefined buffers.
    std::memcpy(sqlstate, rc == SQL_NO_DATA ? "02000" : "HY000", 6);
    native = rc == SQL_NO_DATA ? SQL_NO_DATA : -99999;
    std::snprintf(reinterpret_cast<char*>(text), sizeof text,
                  "CLI return code %d without a diagnostic record", rc);
  }
  const char* body = reinterpret_cast<const char*>(text);
  if (rc != SQL_SUCCESS_WITH_INFO) {
    throw ExceptionDataBase(native, reinterpret_cast<const char*>(sqlstate), body);
  }
  message.assign(body, strnlen(body, kMessageBufferSize));
  TraceWarning(message);
  return true;
}

bool ExceptionDataBase::CheckError(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle) {
  std::string ignored;
  return CheckError(rc, handleType, handle, ignored);
}
