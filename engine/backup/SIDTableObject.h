#ifndef QEV_BACKUP_SIDTABLEOBJECT_H
#define QEV_BACKUP_SIDTABLEOBJECT_H

#include <cstdint>
#include <string>
#include <vector>

#include "backup/STabCheck.h"

// One table to extract or translate: the table in the source (the backup
// image) by table-space and table identifier and, for translated recovery,
// the table of the target database it becomes. A target table-space id of 0
// marks a translation-map entry whose target is still to be found by name.
// Extraction uses the source pair only. The column checks, one per column of
// the target table in column order, are copied with the record.
struct SIDTableObject {
  uint16_t nSourceTablespaceId = 0;
  uint16_t nSourceTableId = 0;
  uint16_t nTargetTablespaceId = 0;
  uint16_t nTargetTableId = 0;
  std::string strSchema;
  std::string strTable;
  std::vector<STabCheck> vChecks;

  SIDTableObject() = default;
  SIDTableObject(uint16_t sourceTablespaceId, uint16_t sourceTableId, uint16_t targetTablespaceId,
                 uint16_t targetTableId)
      : nSourceTablespaceId(sourceTablespaceId),
        nSourceTableId(sourceTableId),
        nTargetTablespaceId(targetTablespaceId),
        nTargetTableId(targetTableId) {}
};

#endif
