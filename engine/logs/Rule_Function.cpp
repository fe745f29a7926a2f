/*
 * Tests the type first, so the function identifier is read only from normal records.
 */
#include "logs/Rule_Function.h"

#include "logs/DB2LogRecord.h"

bool Rule_Function::Match(const DB2LogRecord& record) const {
  return record.GetType() == DB2LogRecord::RT_NORMAL && record.GetFunctionId() == m_nFunction;
}
