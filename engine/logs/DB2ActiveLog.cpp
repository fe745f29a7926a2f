/*
 * Walks the active log one record at a time through sqlurlog_api. Open queries the bounds of the
 * log; Read and SkipOverlap then ask for single records from m_StartLSN on and move that position
 * just past the record they took. Position, info block and buffer are members shared by these
 * calls, so Open has to come first. After Close, which drops the buffer, Read returns false and
 * SkipOverlap does nothing.
 */
#include "logs/DB2ActiveLog.h"

#include <cstring>

#include "foundation/BoundLogger.h"
#include "foundation/ExceptionDataBase.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "logs/DB2LogRecord.h"

QEV_REVISION(DB2ActiveLog);

namespace {

const sqluint32 RLOG_READ_SINGLE = 2;
const sqluint32 RLOG_QUERY = 3;
const int SQLCODE_REPEAT = 2653;

// Offsets in the buffer after a single-record read: the record's LSN, then
// its log-manager header.
const unsigned PREV_TRAN_LSN_AT = 14;
const unsigned URID_AT = 20;

struct sqlca NewSqlca() {
  struct sqlca ca;
  std::memset(&ca, 0, sizeof ca);
  return ca;
}

}  // namespace

DB2ActiveLog::DB2ActiveLog() : m_StartLSN(ZeroLSN), m_EndLSN(MaxLSN) { std::memset(&m_Info, 0, sizeof m_Info); }

DB2ActiveLog::~DB2ActiveLog() { DB2ActiveLog::Close(); }

void DB2ActiveLog::Dump(Registrator& reg) const {
  reg.Write("DB2ActiveLog::Dump(...) {\n");
  reg.NextLevel();
  reg.PrevLevel();
  reg.Write("} DB2ActiveLog::Dump returns nothings\n");
}

void DB2ActiveLog::Call(sqluint32 action) {
  struct sqlca ca = NewSqlca();
  sqlurlog_api(action, &m_StartLSN, &m_EndLSN, m_pBuffer.get(), m_nBufferSize, &m_Info, &ca);
  if (ca.sqlcode == SQLCODE_REPEAT) {
    Reg.Write("read-log call %u answered SQL2653W: issued once more\n", unsigned(action));
    ca = NewSqlca();
    sqlurlog_api(action, &m_StartLSN, &m_EndLSN, m_pBuffer.get(), m_nBufferSize, &m_Info, &ca);
  }
  ExceptionDataBase::CheckError(ca);
}

bool DB2ActiveLog::Open(DB2CLIConnection& conn) {
  BoundLogger bl("DB2ActiveLog::Open", "%p(DB2CLIConnection& conn=&%p)", static_cast<void*>(this),
                 static_cast<void*>(&conn));
  SetError(std::string());
  m_pConnection = &conn;
  // Close leaves no buffer and a size of 0, so a reopened object allocates here; an Open without a
  // Close before it keeps its buffer.
  if (m_nBufferSize == 0 || !m_pBuffer) {
    m_nBufferSize = BUFFER_SIZE;
    m_pBuffer.reset(new char[BUFFER_SIZE]);
  }
  std::memset(&m_Info, 0, sizeof m_Info);
  m_StartLSN = ZeroLSN;
  m_EndLSN = MaxLSN;
  struct sqlca ca = NewSqlca();
  sqlurlog_api(RLOG_QUERY, &m_StartLSN, &m_EndLSN, m_pBuffer.get(), m_nBufferSize, &m_Info, &ca);
  if (ca.sqlcode == SQLCODE_REPEAT) {
    Reg.Write("read-log query answered SQL2653W: issued once more\n");
    // The bounds are passed by pointer, so they are set back to the whole range before the repeat.
    m_StartLSN = ZeroLSN;
    m_EndLSN = MaxLSN;
    ca = NewSqlca();
    sqlurlog_api(RLOG_QUERY, &m_StartLSN, &m_EndLSN, m_pBuffer.get(), m_nBufferSize, &m_Info, &ca);
  }
  ExceptionDataBase::CheckError(ca);
  m_StartLSN = m_Info.initialLSN;
  m_EndLSN = m_Info.curActiveLSN;
  // Cleared only after the bounds were taken from it, so that no byte count of the query is left
  // for ReturnedBytes.
  std::memset(&m_Info, 0, sizeof m_Info);
  bl("start %s, end %s", ToString(m_StartLSN).c_str(), ToString(m_EndLSN).c_str());
  bl.SetValue_bool(true);
  return true;
}

unsigned DB2ActiveLog::ReturnedBytes() const {
  // The interface tells how many bytes it returned; never more than the
  // buffer holds.
  if (m_Info.logBytesWritten == 0 || m_Info.logBytesWritten > m_nBufferSize) return m_nBufferSize;
  return m_Info.logBytesWritten;
}

bool DB2ActiveLog::Read(DB2LogRecord& rec) {
  if (!m_pBuffer) return false;
  // The end found by Open is dropped, so records written after Open are delivered too.
  m_EndLSN = MaxLSN;
  Call(RLOG_READ_SINGLE);
  if (m_Info.logRecsWritten != 1) return false;
  SQLU_LSN next = m_Info.lastReadLSN;
  IncrementLSN(next);
  // The buffer holds the record's own LSN, then its header and body; the
  // record is decoded within the bytes returned.
  rec.Open(m_pBuffer.get(), ReturnedBytes());
  // Moved last: if decoding throws, the position has not passed this record.
  m_StartLSN = next;
  return true;
}

void DB2ActiveLog::SkipOverlap(const SUniqueID& id) {
  BoundLogger bl("DB2ActiveLog::SkipOverlap", "%p(id %s)", static_cast<void*>(this), ToString(id).c_str());
  if (!m_pBuffer) return;
  int skipped = 0;
  while (!(m_StartLSN > m_EndLSN)) {
    Call(RLOG_READ_SINGLE);
    // The URID fills six bytes from offset 20, so fewer than 26 returned bytes hold no whole
    // identity.
    if (m_Info.logRecsWritten != 1 || ReturnedBytes() < URID_AT + 6) break;
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(m_pBuffer.get());
    SUniqueID read(ToLSN(raw + URID_AT), ToLSN(raw + PREV_TRAN_LSN_AT));
    // The position still names this record, so the next Read delivers it.
    if (read > id) break;
    SQLU_LSN next = m_Info.lastReadLSN;
    IncrementLSN(next);
    m_StartLSN = next;
    // The log may grow while overlap is skipped; the end follows it, or the loop would stop at the
    // bound taken in Open.
    if (m_Info.curActiveLSN > m_EndLSN) m_EndLSN = m_Info.curActiveLSN;
    ++skipped;
    if (read == id) break;
  }
  bl.SetValue_int(skipped);
}

void DB2ActiveLog::Close() {
  m_pBuffer.reset();
  m_nBufferSize = 0;
}
