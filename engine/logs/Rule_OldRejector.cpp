#include "logs/Rule_OldRejector.h"

#include "logs/DB2LogRecord.h"

namespace {
// Delete, full and partial masked update, insert, update, insert to an
// empty page.
const int c_RowFunctions[] = {106, 108, 114, 118, 120, 130};
}  // namespace

bool Rule_OldRejector::Match(const DB2LogRecord& record) const {
  if (record.GetType() != DB2LogRecord::RT_NORMAL || record.GetComponentId() != 1) return true;
  const int function = record.GetFunctionId();
  for (int f : c_RowFunctions) {
    if (f == function) return false;
  }
  return true;
}
