#ifndef QEV_LOGS_DB2ACTIVELOG_H
#define QEV_LOGS_DB2ACTIVELOG_H

#include <sqlutil.h>

#include <cstdint>
#include <memory>

#include "foundation/Object.h"
#include "foundation/SQLU_LSN.h"
#include "logs/SUniqueID.h"

class DB2CLIConnection;
class DB2LogRecord;
class Registrator;

// Reads the recovery log of the connected database record by record through
// DB2's read-log interface: the part of the log that the log files cannot
// give (the active log). The caller keeps the context of the connection
// given to Open current for every call, since the read-log call reads the
// log of the database of the current context.
//
// DB2 errors (negative SQLCODEs) throw ExceptionDataBase; the warning
// SQL2653W is answered by issuing the same call once more.
class DB2ActiveLog : public Object {
 public:
  enum { BUFFER_SIZE = 204800 };

  DB2ActiveLog();
  ~DB2ActiveLog() override;
  DB2ActiveLog(const DB2ActiveLog&) = delete;
  DB2ActiveLog& operator=(const DB2ActiveLog&) = delete;

  void Dump(Registrator& reg) const override;

  // Queries the active log and stands at its first record.
  virtual bool Open(DB2CLIConnection& conn);
  // The next record of the active log; false when DB2 returns none (a later
  // Read asks again from the same position).
  virtual bool Read(DB2LogRecord& rec);
  // Frees the buffer.
  virtual void Close();
  // Moves past the records whose identity does not exceed id (those the log
  // files delivered already).
  void SkipOverlap(const SUniqueID& id);

  void SetStartLSN(const SQLU_LSN& lsn) { m_StartLSN = lsn; }
  SQLU_LSN GetStartLSN() const { return m_StartLSN; }
  SQLU_LSN GetEndLSN() const { return m_EndLSN; }

 private:
  // One call of the read-log interface, issued once more on SQL2653W, then
  // checked.
  void Call(sqluint32 action);
  // Bytes of the buffer the last read filled.
  unsigned ReturnedBytes() const;

  DB2CLIConnection* m_pConnection = nullptr;
  SQLU_LSN m_StartLSN;
  SQLU_LSN m_EndLSN;
  SQLU_RLOG_INFO m_Info;
  std::unique_ptr<char[]> m_pBuffer;
  sqluint32 m_nBufferSize = 0;
};

#endif
