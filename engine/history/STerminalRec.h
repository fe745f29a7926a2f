#ifndef QEV_HISTORY_STERMINALREC_H
#define QEV_HISTORY_STERMINALREC_H

#include <unicode/unistr.h>

#include <cstdint>

// The terminal (commit or abort) record of a transaction as the log catalog
// keeps it: its time, the authorization id it carries and its record type.
// Records compare by their authorization ids alone, in code-unit order.
class STerminalRec {
 public:
  STerminalRec() = default;
  STerminalRec(int32_t time, const icu::UnicodeString& authId, int16_t type)
      : m_nRecTime(time), m_usAuthID(authId), m_nType(type) {}

  void erase();

  void SetRecTime(int32_t time) { m_nRecTime = time; }
  void SetAuthID(const icu::UnicodeString& authId) { m_usAuthID = authId; }
  void SetType(int16_t type) { m_nType = type; }
  int32_t GetRecTime() const { return m_nRecTime; }
  icu::UnicodeString GetAuthID() const { return m_usAuthID; }
  const icu::UnicodeString& AuthID() const { return m_usAuthID; }
  int16_t GetType() const { return m_nType; }

 private:
  int32_t m_nRecTime = 0;
  icu::UnicodeString m_usAuthID;
  int16_t m_nType = 0;
};

bool operator<(const STerminalRec& a, const STerminalRec& b);
bool operator>(const STerminalRec& a, const STerminalRec& b);
bool operator==(const STerminalRec& a, const STerminalRec& b);
bool operator!=(const STerminalRec& a, const STerminalRec& b);

#endif
