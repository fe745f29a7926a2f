#ifndef QEV_LOGS_RULE_PASSREDO_H
#define QEV_LOGS_RULE_PASSREDO_H

#include "logs/Rule_Generic.h"

// Allows the redo records (type 0x52).
class Rule_PassREDO : public Rule_Generic {
 public:
  Rule_PassREDO() : Rule_Generic(true) {}
  bool Match(const DB2LogRecord& record) const override;
};

#endif
