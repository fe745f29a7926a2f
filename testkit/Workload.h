// A scripted workload (the script a WorkloadWriter runs, with the writer's
// options) and its installation into a stand-in database:
//   log files    written into the archive location
//                <home>/archive/<instance>/<DBNAME>/NODEnnnn/C0000000/, the
//                files from the first active one on then moved to the
//                database's log path; configuration: first active log file
//                (105), log file size (92), LOGARCHMETH1 "DISK:<home>/archive/"
//                (822); the recovery history lists each archived file
//                (operation 'X', disk, its path)
//   catalog      every committed DDL applied to the database's catalog
//   backup       the online backup the script took, in <home>/backups: the
//                catalog table space and the table spaces that existed, their
//                pages as of the backup's capture (with their page LSNs), and
//                its history entry (online full backup on disk, its first and
//                last log file)
//   containers   the table spaces at the end of the log, below the database
//                directory: SMS directories <NAME>.C0, .C1, ..., DMS files
//                the same names; registered with the instance and in the
//                table-space file
// A database given to it should not have a log yet: log files already in
// its log path are removed first.
#pragma once

#include <functional>
#include <string>

#include "SampleInstance.h"
#include "WorkloadTruth.h"
#include "WorkloadWriter.h"

namespace testkit {

struct Workload {
  WorkloadOptions options;
  std::function<void(WorkloadWriter&)> script;
};

WorkloadTruth InstallWorkload(SampleInstance& instance, const SampleDatabase& database, const Workload& workload);

// Files of the installation: where a database's archived log files go, and
// its log path.
std::string ArchiveDirectory(SampleInstance& instance, const SampleDatabase& database);
std::string LogPathOf(const SampleDatabase& database);

// Moves the log files from the first active one on into the log path and
// lists the others in the recovery history as archived to disk, each at
// the time it was closed; sets the first active log file, the log file size
// and the archive method. The files lie in archive, numbered from 0.
void PlaceLogFiles(SampleInstance& instance, const SampleDatabase& database, const std::string& archive,
                   uint32_t fileCount, uint32_t firstActive, uint32_t pagesPerFile,
                   const std::map<uint32_t, uint32_t>& closeTimes);

}  // namespace testkit
