// A target database for translated recoveries, in the sample's client
// instance: TARGET, whose tables carry other table-space and table ids than
// the sample's, some with the columns of a sample table and some without:
//   TGTSMS (5)  SMS, extent size 2: DEPT2 (7, DEPARTMENT's columns),
//               ODDSMS (8, other columns)
//   TGTDMS (6)  DMS, extent size 2, an object table with its control
//               records: ORD2 (9, ORDERS's columns), ORDLOG2 (40,
//               ORDERLOG's columns, object-table page 256), ODDDMS (10,
//               other columns), INV.PARTS (12, the sample's INV.PARTS)
// and its own disk backups (below <home>/tbackups), each listed in its
// recovery history with TGTSMS and TGTDMS, in the order given (the last
// is the latest).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SampleBackups.h"
#include "SampleInstance.h"
#include "SampleTablespaces.h"

namespace testkit {

struct TargetBackup {
  std::string timestamp;
  bool online = false;
  uint16_t logLayout = 7;       // of the online image's log buffer object
  uint32_t bufferSize = kSampleBackupBuffer;
  uint32_t logBufferBytes = 16384;  // 0: no log buffer object
};

struct SampleTarget {
  SampleDatabase database;
  std::vector<SampleTable> tables;
  std::vector<SampleBackup> backups;
};

// The default backups: offline, then online of layout 5, then online of
// layout 7 (the latest).
std::vector<TargetBackup> DefaultTargetBackups();
// A log buffer object of the layout: 6-byte positions at data bytes 464
// (the backup's), 42, 34 and 36 told apart by their values.
BackupObjectSpec TargetLogBuffer(uint16_t layout, uint32_t bytes);
SampleTarget AddSampleTarget(SampleInstance& instance, const std::vector<TargetBackup>& backups = DefaultTargetBackups());

}  // namespace testkit
