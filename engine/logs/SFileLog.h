#ifndef QEV_LOGS_SFILELOG_H
#define QEV_LOGS_SFILELOG_H

#include <cstdint>
#include <ctime>
#include <string>

#include "foundation/SQLU_LSN.h"

class Registrator;
struct SDB2LogHeader;

// Where a log file of the file list comes from.
enum LogArchMethod {
  lam_NONE = 0,      // found in a log directory
  lam_DISK = 1,      // named by the recovery history (archived to disk)
  lam_USEREXIT = 2,  // to be fetched through the user exit
  lam_TSM = 3,       // to be fetched from TSM
  lam_VENDOR = 4     // to be fetched through a vendor library
};

std::string ToString(LogArchMethod method);

// One entry of the log file list of an archived-log reader.
struct SFileLog {
  std::string m_strFilename;  // full path, where the file is or will be fetched to
  uint32_t m_nID;             // file number
  uint32_t m_cid;             // header cid
  uint32_t m_pid;             // header pid
  time_t m_nCreatTime;        // status-change time of the file
  SQLU_LSN m_FirstLSN;        // header first LSN
  time_t m_nModifyTime;       // modification time of the file
  int32_t m_nFileSize;        // bytes
  LogArchMethod m_Method;

  SFileLog() { Reset(); }
  SFileLog(const std::string& name, unsigned long id, long ctime, long mtime);

  void Reset();
  // Takes the file number, cid, pid and first LSN from a header copy.
  void SetUp(const SDB2LogHeader& header);
  // The file is in a directory of its own (not fetched from outside).
  bool IsOnDisk() const { return m_Method == lam_NONE || m_Method == lam_DISK; }
  void Dump(Registrator& reg) const;
};

// Entries are ordered by file number alone.
inline bool operator<(const SFileLog& a, const SFileLog& b) { return a.m_nID < b.m_nID; }
inline bool operator>(const SFileLog& a, const SFileLog& b) { return a.m_nID > b.m_nID; }
inline bool operator==(const SFileLog& a, const SFileLog& b) { return a.m_nID == b.m_nID; }
inline bool operator!=(const SFileLog& a, const SFileLog& b) { return a.m_nID != b.m_nID; }

#endif
