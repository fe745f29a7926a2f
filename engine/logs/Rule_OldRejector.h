#ifndef QEV_LOGS_RULE_OLDREJECTOR_H
#define QEV_LOGS_RULE_OLDREJECTOR_H

#include "logs/Rule_Generic.h"

// Denies every record except the data-manager row changes: normal records
// of component 1 with function 106, 108, 114, 118, 120 or 130.
class Rule_OldRejector : public Rule_Generic {
 public:
  Rule_OldRejector() : Rule_Generic(false) {}
  bool Match(const DB2LogRecord& record) const override;
};

#endif
