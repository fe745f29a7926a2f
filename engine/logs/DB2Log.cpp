#include "logs/DB2Log.h"

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "foundation/BoundLogger.h"
#include "foundation/Exception.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/SigHandler.h"
#include "logs/DB2LogRecord.h"

QEV_REVISION(DB2Log);

namespace {

// The name the reader gives for its current file while it reads the active
// log; it sorts after every log file name.
const char* const ACTIVE_LOG_NAME = "ZZZZZZZZZZZZ";

}  // namespace

DB2Log::DB2Log() : DB2ArchiveLog(nullptr), m_LastArchiveLSN(ZeroLSN) {}

DB2Log::~DB2Log() = default;

void DB2Log::Dump(Registrator& reg) const {
  reg.Write("Log::Dump(...) {\n");
  reg.NextLevel();
  DB2ArchiveLog::Dump(reg);
  m_ActiveLog.Dump(reg);
  reg.PrevLevel();
  reg.Write("} Log::Dump returns nothings\n");
}

void DB2Log::SetLFIDs(std::string text) {
  BoundLogger bl("DB2Log::SetLFIDs", "%p(std::string text=\"%s\")", static_cast<void*>(this), text.c_str());
  m_nMinALFID = -1;
  m_nMaxALFID = -1;
  m_nNumLastFiles = -1;
  m_bProcessArchiveLog = true;
  m_bProcessActiveLog = true;
  if (text.empty()) return;
  const size_t colon = text.find(':');
  if (colon != std::string::npos) {
    const std::string low = text.substr(0, colon);
    const std::string high = text.substr(colon + 1);
    if (!low.empty()) m_nMinALFID = atoi(low.c_str());
    if (!high.empty() && high != "A") m_nMaxALFID = atoi(high.c_str());
    m_bProcessActiveLog = high == "A";
    return;
  }
  const size_t a = text.find('A');
  if (a == std::string::npos) {
    m_nNumLastFiles = atoi(text.c_str());
    m_bProcessActiveLog = false;
    return;
  }
  if (a > 0) m_nNumLastFiles = atoi(text.substr(0, a).c_str());
  m_bProcessArchiveLog = m_nNumLastFiles != -1;
  m_bProcessActiveLog = text.compare(a, std::string::npos, "A") == 0;
}

bool DB2Log::Open(DB2CLIConnection& conn) {
  BoundLogger bl("DB2Log::Open", "%p(DB2CLIConnection& conn=&%p)", static_cast<void*>(this),
                 static_cast<void*>(&conn));
  m_bArchiveRemains = true;
  m_bArchiveDelivered = false;
  SetError(std::string());
  if (m_bOptionX) {
    m_bProcessActiveLog = false;
    Reg.Write("OptionX: active logs rest in peace.\n");
  }
  bool archiveOk = true;
  std::string archiveError;
  if (m_bProcessArchiveLog) {
    archiveOk = DB2ArchiveLog::Open(conn);
    archiveError = GetError();
  }
  m_ActiveLog.SetError(std::string());
  bool activeOk = true;
  std::string activeError;
  if (m_bProcessActiveLog) {
    activeOk = m_ActiveLog.Open(conn);
    activeError = m_ActiveLog.GetError();
  }
  std::string error;
  if (!archiveError.empty()) error += "archive log error: " + archiveError + "\n";
  if (!activeError.empty()) error += "active log error: " + activeError + "\n";
  SetError(error);
  bool ok = archiveOk && activeOk;
  bl.SetValue_bool(ok);
  return ok;
}

bool DB2Log::Read(DB2LogRecord& rec) {
  // A cancelled run stops between two records, whichever source is read.
  if (g_bExitSignalReceived) {
    SetError("Exit signal recieved");
    return false;
  }
  bool result = false;
  if (!m_bProcessArchiveLog) {
    m_bArchiveRemains = false;
  } else if (m_bArchiveRemains) {
    result = ReadArchive(rec);
    if (result) return true;
    if (m_bArchiveRemains) return false;
  }
  if (m_bProcessActiveLog && !m_bArchiveRemains) result = ReadActive(rec);
  return result;
}

bool DB2Log::ReadArchived(DB2LogRecord& rec) {
  if (g_bExitSignalReceived) {
    SetError("Exit signal recieved");
    return false;
  }
  if (!m_bProcessArchiveLog || !m_bArchiveRemains) return false;
  return ReadArchive(rec);
}

// Files fetched through the user exit or a vendor library as they are
// reached keep the read on the main thread.
bool DB2Log::ReadsArchivedApart() const {
  if (typeid(*this) != typeid(DB2Log)) return false;
  if (!GetUseUserExit()) return true;
  return std::all_of(m_vFiles.begin(), m_vFiles.end(), [](const SFileLog& f) { return f.IsOnDisk(); });
}

bool DB2Log::ReadArchive(DB2LogRecord& rec) {
  const bool read = DB2ArchiveLog::Read(rec);
  // The file reader reads past damage (a damaged page, a file cut short) and
  // goes on at the next clean record; what lay in between is lost or
  // suspect. A caller of the whole log (a report, the catalog walk, a row
  // rebuild) would take the stream as complete, so it stops at the damage.
  if (GetDamageCount() > 0) {
    Reg.Write("archived log files damaged at \"%s\": %s\n", GetDamagedFile().c_str(), GetDamage().c_str());
    throw Exception("QEV0740E", GetDamagedFile().c_str()).AddParm(GetDamage());
  }
  if (read) {
    m_bArchiveDelivered = true;
    m_LastArchiveLSN = rec.GetRawLSN();
    return true;
  }
  if (IsAtEndOfFiles()) {
    m_bArchiveRemains = false;
    return false;
  }
  // Cancelled: the archived files are taken up again by the next read.
  if (g_bExitSignalReceived) return false;
  // Anything else stops the stream here: going on with the active log would
  // pass over the rest of the window unseen.
  std::string reason = GetError().empty() ? std::string("read error") : GetError();
  Reg.Write("archived log files fail at \"%s\": %s\n", m_strLogFullFilename.c_str(), reason.c_str());
  throw Exception("QEV0740E", m_strLogFullFilename.c_str()).AddParm(reason);
}

void DB2Log::PositionActiveLog() {
  BoundLogger bl("DB2Log::PositionActiveLog", "%p(void)", static_cast<void*>(this));
  const SUniqueID last = GetLastReadUniqueID();
  const SQLU_LSN maxPrev = GetMaxReadPrevLSN();
  if (maxPrev > m_ActiveLog.GetStartLSN()) {
    m_ActiveLog.SetStartLSN(maxPrev);
    m_ActiveLog.SkipOverlap(last);
  }
  m_bActivePositioned = true;
}

bool DB2Log::ReadActive(DB2LogRecord& rec) {
  if (!m_bActivePositioned) PositionActiveLog();
  for (;;) {
    if (!m_ActiveLog.Read(rec)) return false;
    // The identities put the active reader near the seam; a record at or
    // before the last one the files delivered (the active log may begin
    // inside the last archived file) was read already.
    if (!m_bArchiveDelivered || m_LastArchiveLSN < rec.GetRawLSN()) return true;
    Reg.Write("active log record %s delivered from the log files already\n", ToString(rec.GetRawLSN()).c_str());
    if (g_bExitSignalReceived) {
      SetError("Exit signal recieved");
      return false;
    }
  }
}

void DB2Log::Close() {
  if (m_bProcessArchiveLog) DB2ArchiveLog::Close();
  if (m_bProcessActiveLog) m_ActiveLog.Close();
}

std::string DB2Log::GetCurrentLogFileName() const {
  if (m_bArchiveRemains) return DB2ArchiveLog::GetCurrentLogFileName();
  return ACTIVE_LOG_NAME;
}

bool DB2Log::IsCurrentLogFileNameElse(const std::string& name) const {
  if (!m_bArchiveRemains) return name == ACTIVE_LOG_NAME;
  return name.empty();
}
