// The disk backups of the sample database SAMPLE, as its recovery history
// lists them (SampleInstance.cpp), below the instance home:
//   20040301120000  offline full backup, two sessions: backups/ and backups2/
//   20040302113000  online full backup, one session in backups/, with a log
//                   buffer object behind the table data
// Version 8 images with read buffers of 128 KiB. Each holds SYSCATSPACE (0,
// SMS) with the backup's catalog table SYSIBM.SYSTABLES (0/2, one row per
// table and view of the sample's catalog, SampleCatalog.h: the live sample
// keeps its catalog in the stand-in's catalog file), USERSPACE1 (2) and
// DMSSPACE1 (3) with the tables of SampleTablespaces.h, page for page as
// their containers hold them.
#pragma once

#include <string>
#include <vector>

#include "BackupImageWriter.h"
#include "SampleInstance.h"
#include "SystemCatalog.h"
#include "SampleTablespaces.h"

namespace testkit {

constexpr const char* kSampleOfflineBackup = "20040301120000";
constexpr const char* kSampleOnlineBackup = "20040302113000";
constexpr uint32_t kSampleBackupBuffer = 128 * 1024;

// The names of the table spaces of the sample backups, in image order.
std::vector<std::string> SampleBackupTablespaceNames();

struct SampleBackup {
  std::string timestamp;
  bool online = false;
  std::vector<std::string> files;  // session files, in session order
};

// SYSIBM.SYSTABLES as a backup's catalog table space holds it: a table of
// table space 0 and table id 2 with the SYSTABLES rows of the tables.
TableImage BackupSysTables(const std::vector<CatalogTable>& tables, uint32_t seed);
// The rows of the sample's catalog (user tables of creator).
std::vector<CatalogTable> SampleCatalogTables(const std::string& creator);

// The name a backup gives the objects of an SMS table: "SQLnnnnn".
std::string BackupObjectName(uint16_t fid);
// The catalog table space of a backup: SMS, no tables (the sample's backups
// add SYSIBM.SYSTABLES to it).
BackupTablespace CatalogBackupTablespace(const SampleDatabase& database);
// The log buffer object an online image carries behind its table data.
BackupObjectSpec OnlineLogBuffer();
// The table spaces of a backup of the sample database.
std::vector<BackupTablespace> SampleBackupTablespaces(const SampleDatabase& database,
                                                      const SampleTablespaceContent& content);
// The media header of a sample backup.
MediaHeaderSpec SampleBackupHeader(const SampleDatabase& database, const std::string& timestamp, bool online);
// Writes both backups below home.
std::vector<SampleBackup> WriteSampleBackups(const std::string& home, const SampleDatabase& database,
                                             const SampleTablespaceContent& content);

}  // namespace testkit
