#include "logs/Rule_Generic.h"

bool Rule_Generic::Match(const DB2LogRecord&) const { return true; }

int Rule_Generic::CheckRecord(const DB2LogRecord& record) const {
  if (!Match(record)) return NO_MATCH;
  return m_bAllow ? ALLOW : DENY;
}
