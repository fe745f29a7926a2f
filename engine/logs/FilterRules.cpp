/*
 * Asks an ordered list of owned rules about a record; the first ALLOW or DENY ends the walk, and
 * the rules behind it are not consulted.
 */
#include "logs/FilterRules.h"

#include "foundation/Exception.h"
#include "foundation/Revisor.h"
#include "logs/Rule_Generic.h"

QEV_REVISION(FilterRules);

FilterRules::FilterRules(bool defaultVerdict) : m_bDefault(defaultVerdict) { Reset(); }

FilterRules::~FilterRules() { Clear(); }

void FilterRules::Add(Rule_Generic* rule) {
  if (rule == nullptr) QEV_INTERNAL_ERROR();
  m_Rules.push_back(rule);
}

bool FilterRules::Allow(const DB2LogRecord& record) const {
  // Needed before the loop: an empty list would otherwise give m_bDefault, which may be false.
  if (m_Rules.empty()) return true;
  for (const Rule_Generic* rule : m_Rules) {
    switch (rule->CheckRecord(record)) {
      case Rule_Generic::ALLOW:
        return true;
      case Rule_Generic::DENY:
        return false;
      default:
        break;
    }
  }
  return m_bDefault;
}

void FilterRules::Clear() {
  // The rules are freed first because Reset only drops the pointers.
  for (Rule_Generic* rule : m_Rules) delete rule;
  Reset();
}

void FilterRules::Reset() { m_Rules.clear(); }
