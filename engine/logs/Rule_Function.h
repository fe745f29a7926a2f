#ifndef QEV_LOGS_RULE_FUNCTION_H
#define QEV_LOGS_RULE_FUNCTION_H

#include "logs/Rule_Generic.h"

// Matches the normal records of one function identifier.
class Rule_Function : public Rule_Generic {
 public:
  Rule_Function(int function, bool allow) : Rule_Generic(allow), m_nFunction(function) {}
  bool Match(const DB2LogRecord& record) const override;

 private:
  int m_nFunction;
};

#endif
