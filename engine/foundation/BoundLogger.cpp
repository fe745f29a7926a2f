#include "foundation/BoundLogger.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "foundation/BLConfig.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"

QEV_REVISION(BoundLogger);

namespace {
// printf-style formatting into the logger's bounded buffer; longer texts are cut.
std::string FormatV(const char* format, va_list args) {
  if (format == nullptr) return std::string();
  char buf[BoundLogger::BUFFER_SIZE];
  vsnprintf(buf, sizeof buf, format, args);
  return buf;
}
}  // namespace

BoundLogger::BoundLogger(const std::string& method, const char* format, ...)
    : m_strMethod(method), m_bActive(BLConf.IsActive(method.c_str())) {
  if (!m_bActive) return;
  va_list args;
  va_start(args, format);
  m_strText = FormatV(format, args);
  va_end(args);
  m_nCheckpoint = 0;
  Reg.Write("%s(%s)\n{\n", m_strMethod.c_str(), m_strText.c_str());
  Reg.NextLevel();
}

BoundLogger::~BoundLogger() {
  if (!m_bActive) return;
  Reg.PrevLevel();
  if (m_strValue.empty())
    Reg.Write("}\n");
  else
    Reg.Write("} %s(%s) returned %s\n", m_strMethod.c_str(), m_strText.c_str(), m_strValue.c_str());
}

void BoundLogger::SetValue_fmt(const char* type, const char* format, ...) {
  if (!m_bActive) return;
  va_list args;
  va_start(args, format);
  std::string value = FormatV(format, args);
  va_end(args);
  if (type != nullptr)
    m_strValue = std::string(type) + "(" + value + ")";
  else
    m_strValue = value;
}

void BoundLogger::operator()(const char* format, ...) {
  if (!m_bActive) return;
  if (format == nullptr) {
    Reg.Write("checkpoint#%d.\n", m_nCheckpoint++);
    return;
  }
  va_list args;
  va_start(args, format);
  std::string line = FormatV(format, args);
  va_end(args);
  Reg.Write("%s\n", line.c_str());
}

void BoundLogger::ResetValue() {
  if (m_bActive) m_strValue.clear();
}

void BoundLogger::SetValue_void() {
  if (m_bActive) m_strValue = "nothings";
}

void BoundLogger::SetValue_pchar(const char* v) { SetValue_fmt("char*", "\"%s\"", v ? v : "(null)"); }

void BoundLogger::SetValue_string(const std::string& v) { SetValue_fmt("string", "\"%s\"", v.c_str()); }

void BoundLogger::SetValue_bool(bool v) { SetValue_fmt("bool", "%s", v ? "true" : "false"); }

void BoundLogger::SetValue_int(int v) { SetValue_fmt("int", "%d", v); }

void BoundLogger::SetValue_size_t(unsigned int v) { SetValue_fmt("size_t", "%u", v); }

void BoundLogger::SetValue_double(double v) { SetValue_fmt("double", "%f", v); }

void BoundLogger::SetValue_time_t(long v) {
  if (!m_bActive) return;
  time_t t = static_cast<time_t>(v);
  struct tm tmv;
  char buf[27] = "";
  if (localtime_r(&t, &tmv) != nullptr) strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S.000000", &tmv);
  SetValue_fmt("time_t", "%s", buf);
}

void BoundLogger::SetValue_by_ix(const char* type, int index, const char** names) {
  if (!m_bActive) return;
  SetValue_fmt(type, "%s", names[index]);
}

void BoundLogger::SetValue_by_key(const char* type, int value, const KeyDef* table) {
  if (!m_bActive) return;
  for (const KeyDef* k = table; k != nullptr && k->name != nullptr; ++k) {
    if (k->value == value) {
      SetValue_fmt(type, "%d:%s", value, k->name);
      return;
    }
  }
  SetValue_fmt(type, "%d:???", value);
}

void BoundLogger::SetValue_ptr(const char* type, const void* p) { SetValue_fmt(type, "@%p", p); }
