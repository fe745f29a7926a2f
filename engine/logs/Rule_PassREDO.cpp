/*
 * Decides by type alone; other records are left to later rules, not denied.
 */
#include "logs/Rule_PassREDO.h"

#include "logs/DB2LogRecord.h"

bool Rule_PassREDO::Match(const DB2LogRecord& record) const { return record.GetType() == DB2LogRecord::RT_REDO; }
