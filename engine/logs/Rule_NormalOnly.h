#ifndef QEV_LOGS_RULE_NORMALONLY_H
#define QEV_LOGS_RULE_NORMALONLY_H

#include "logs/Rule_Generic.h"

// Allows the normal records (type 0x4E).
class Rule_NormalOnly : public Rule_Generic {
 public:
  Rule_NormalOnly() : Rule_Generic(true) {}
  bool Match(const DB2LogRecord& record) const override;
};

#endif
