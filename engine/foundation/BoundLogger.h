#ifndef QEV_FOUNDATION_BOUNDLOGGER_H
#define QEV_FOUNDATION_BOUNDLOGGER_H

#include <string>

#include "foundation/KeyDef.h"

// A scoped trace of one method. When the method is selected (BLConf), the
// constructor writes "name(args)" and "{" and indents the trace one level;
// the destructor writes the closing line with the result set by the typed
// result setters. An inactive logger formats nothing.
class BoundLogger {
 public:
  enum { BUFFER_SIZE = 4096 };

  BoundLogger(const std::string& method, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  ~BoundLogger();

  BoundLogger(const BoundLogger&) = delete;
  BoundLogger& operator=(const BoundLogger&) = delete;

  bool IsActive() const { return m_bActive; }
  const std::string& getMethod() const { return m_strMethod; }
  const std::string& getText() const { return m_strText; }
  const std::string& getValue() const { return m_strValue; }

  void SetValue_fmt(const char* type, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // A line of the scope; a null format writes "checkpoint#<n>." instead.
  void operator()(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void ResetValue();
  void SetValue_void();

  void SetValue_pchar(const char* v);
  void SetValue_string(const std::string& v);
  void SetValue_bool(bool v);
  void SetValue_int(int v);
  void SetValue_size_t(unsigned int v);
  void SetValue_double(double v);
  void SetValue_time_t(long v);
  void SetValue_by_ix(const char* type, int index, const char** names);
  void SetValue_by_key(const char* type, int value, const KeyDef* table);
  void SetValue_ptr(const char* type, const void* p);

 private:
  std::string m_strMethod;
  std::string m_strText;
  std::string m_strValue;
  bool m_bActive;
  int m_nCheckpoint = 0;
};

#endif
