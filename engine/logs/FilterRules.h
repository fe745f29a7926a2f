#ifndef QEV_LOGS_FILTERRULES_H
#define QEV_LOGS_FILTERRULES_H

#include <cstddef>
#include <vector>

class DB2LogRecord;
class Rule_Generic;

// An ordered list of filter rules and a default verdict: the first rule that
// matches a record decides whether it is wanted; when none matches, the
// default does. An empty list allows every record.
class FilterRules {
 public:
  explicit FilterRules(bool defaultVerdict);
  ~FilterRules();

  FilterRules(const FilterRules&) = delete;
  FilterRules& operator=(const FilterRules&) = delete;

  // Appends the rule; the list owns it from then on. A null rule is an
  // internal error and leaves the list as it was.
  void Add(Rule_Generic* rule);
  bool Allow(const DB2LogRecord& record) const;
  // Frees every rule and empties the list.
  void Clear();
  // Empties the list without freeing the rules.
  void Reset();

  bool GetDefault() const { return m_bDefault; }
  size_t GetCount() const { return m_Rules.size(); }

 private:
  // Asked for every record a transaction delivers: a vector, read in order.
  std::vector<Rule_Generic*> m_Rules;
  bool m_bDefault;
};

#endif
