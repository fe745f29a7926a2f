#ifndef QEV_LOGS_RULE_TIDFID_H
#define QEV_LOGS_RULE_TIDFID_H

#include "logs/Rule_Generic.h"

// Matches the normal records of one table (table-space and table identifier).
class Rule_TIDFID : public Rule_Generic {
 public:
  Rule_TIDFID(int tablespaceId, int tableId, bool allow)
      : Rule_Generic(allow), m_nTID(tablespaceId), m_nFID(tableId) {}
  // A normal record too short for its identifiers fails with the
  // record's exception.
  bool Match(const DB2LogRecord& record) const override;

 private:
  int m_nTID;
  int m_nFID;
};

#endif
