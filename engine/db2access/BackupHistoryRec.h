#ifndef QEV_DB2ACCESS_BACKUPHISTORYREC_H
#define QEV_DB2ACCESS_BACKUPHISTORYREC_H

#include <cstdint>
#include <vector>

#include "db2access/BackupInfo.h"

// One backup of the recovery history: its files in the order of the
// history, and its start time (seconds since 1970).
struct BackupHistoryRec {
  std::vector<BackupInfo> m_vFiles;
  std::int64_t m_tStart = 0;

  bool operator==(const BackupHistoryRec& other) const = default;
};

#endif
