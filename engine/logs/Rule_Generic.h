#ifndef QEV_LOGS_RULE_GENERIC_H
#define QEV_LOGS_RULE_GENERIC_H

class DB2LogRecord;

// A filter rule: it matches a log record or not, and carries the verdict
// (allow or deny) that applies to the records it matches. The root rule
// matches every record.
class Rule_Generic {
 public:
  // Results of CheckRecord.
  enum { NO_MATCH = 0, ALLOW = 1, DENY = 2 };

  explicit Rule_Generic(bool allow) : m_bAllow(allow) {}
  virtual ~Rule_Generic() = default;

  virtual bool Match(const DB2LogRecord& record) const;
  // NO_MATCH when the rule does not match, else ALLOW or DENY by the verdict.
  int CheckRecord(const DB2LogRecord& record) const {
    if (!Match(record)) return NO_MATCH;
    return m_bAllow ? ALLOW : DENY;
  }

  bool GetVerdict() const { return m_bAllow; }

 private:
  bool m_bAllow;
};

#endif
