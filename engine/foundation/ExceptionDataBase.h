#ifndef QEV_FOUNDATION_EXCEPTIONDATABASE_H
#define QEV_FOUNDATION_EXCEPTIONDATABASE_H

#include <string>

#include <sqlca.h>
#include <sqlcli1.h>

#include "foundation/Exception.h"

// A DB2 error: key "QEV0348E" with DB2's message text as its one parameter,
// plus the SQLCODE (or the CLI's native error code) and the SQLSTATE.
class ExceptionDataBase : public Exception {
 public:
  ExceptionDataBase(int sqlcode, const char* sqlstate, const char* message);
  ExceptionDataBase(const ExceptionDataBase& other);
  ~ExceptionDataBase() override;

  virtual int GetSqlCode() const;
  // The 5 SQLSTATE characters, not terminated.
  virtual const char* GetSqlState() const;
  virtual ExceptionDataBase& operator=(const ExceptionDataBase& other);

  // The check after every administrative call: false when there is nothing
  // to report, true for a warning (its text in message, and in the trace);
  // an error throws ExceptionDataBase, also when DB2 cannot give its text.
  static bool CheckError(struct sqlca& ca, std::string& message);
  static bool CheckError(struct sqlca& ca);

  // The check after every CLI call, from its return code and the handle it
  // used: 0 passes, 1 is a warning, anything else throws.
  static bool CheckError(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle,
                         std::string& message);
  static bool CheckError(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle);

 protected:
  int m_nSqlCode;
  char m_chaSqlState[5];
};

#endif
