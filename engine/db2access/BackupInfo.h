#ifndef QEV_DB2ACCESS_BACKUPINFO_H
#define QEV_DB2ACCESS_BACKUPINFO_H

#include <cstdint>
#include <string>

// One file (session) of a backup as the recovery history records it: where
// it was written, the partition whose history holds it, its sequence number
// within the backup and its history entry number.
struct BackupInfo {
  std::string m_strLocation;
  std::uint16_t m_nNode = 0;
  std::uint16_t m_nSequence = 0;
  std::uint32_t m_nHistoryID = 0;

  bool operator==(const BackupInfo& other) const = default;
};

#endif
