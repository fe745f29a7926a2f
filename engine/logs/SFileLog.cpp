/*
 * Fills, clears and prints the entries of a log file list. An entry gets its data in two steps:
 * the constructor stores what the file system tells, and SetUp later adds what the log header
 * tells. Neither sets the file size or the method, which stay at Reset's values until assigned
 * directly.
 */
#include "logs/SFileLog.h"

#include "foundation/KeyDef.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/TextUtils.h"
#include "foundation/TimeStamps.h"
#include "logs/DB2LogFormat.h"

QEV_REVISION(SFileLog);

namespace {
// The null name ends the table; a new method goes before it.
const KeyDef c_LogArchMethodNames[] = {{lam_NONE, "lam_NONE"},         {lam_DISK, "lam_DISK"},
                                       {lam_USEREXIT, "lam_USEREXIT"}, {lam_TSM, "lam_TSM"},
                                       {lam_VENDOR, "lam_VENDOR"},     {0, nullptr}};
}

std::string ToString(LogArchMethod method) { return ToString(c_LogArchMethodNames, method); }

SFileLog::SFileLog(const std::string& name, unsigned long id, long ctime, long mtime) {
  // The members have no initialisers, so without this call those not passed in would be
  // indeterminate.
  Reset();
  m_strFilename = name;
  m_nID = static_cast<uint32_t>(id);
  m_nCreatTime = ctime;
  m_nModifyTime = mtime;
}

void SFileLog::Reset() {
  m_strFilename.clear();
  m_nID = 0;
  m_cid = 0;
  m_pid = 0;
  m_nCreatTime = 0;
  m_FirstLSN = ZeroLSN;
  m_nModifyTime = 0;
  m_nFileSize = 0;
  m_Method = lam_NONE;
}

void SFileLog::SetUp(const SDB2LogHeader& header) {
  // Replaces the number given to the constructor, and with it the entry's place in the order.
  m_nID = header.extnum;
  m_cid = header.cid;
  m_pid = header.pid;
  m_FirstLSN = header.firstlsn;
}

void SFileLog::Dump(Registrator& reg) const {
  reg.Write(
      "m_strFilename = \"%s\"\nm_nID         = %d\nm_cid         = %s\nm_pid         = %s\nm_nCreatTime  = %s\n"
      "m_FirstLSN    = %s\nm_nModifyTime = %s\nm_nFileSize   = %d\nm_Method      = %s\n",
      m_strFilename.c_str(), static_cast<int>(m_nID), TSStr(static_cast<long>(m_cid)).c_str(),
      TSStr(static_cast<long>(m_pid)).c_str(), TSStr(static_cast<long>(m_nCreatTime)).c_str(),
      ToString(m_FirstLSN).c_str(), TSStr(static_cast<long>(m_nModifyTime)).c_str(), static_cast<int>(m_nFileSize),
      ToString(m_Method).c_str());
}
