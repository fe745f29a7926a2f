/*
 * Decides by type alone; other records give NO_MATCH and go on to later rules.
 */
#include "logs/Rule_NormalOnly.h"

#include "logs/DB2LogRecord.h"

bool Rule_NormalOnly::Match(const DB2LogRecord& record) const {
  return record.GetType() == DB2LogRecord::RT_NORMAL;
}
