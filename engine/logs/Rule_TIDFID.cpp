/*
 * Checks the type before the identifiers, so records of other types are never asked for them.
 */
#include "logs/Rule_TIDFID.h"

#include "logs/DB2LogRecord.h"

bool Rule_TIDFID::Match(const DB2LogRecord& record) const {
  if (record.GetType() != DB2LogRecord::RT_NORMAL) return false;
  return record.GetTablespaceId() == m_nTID && record.GetTableId() == m_nFID;
}
