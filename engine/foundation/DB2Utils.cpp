/*
 * Tests object-type bytes, formats printf-style text into strings and appends debug lines to one
 * file per thread. The variadic functions open a va_list, pass it by reference to the va_list form
 * of format_str and end it themselves.
 */
#include "foundation/DB2Utils.h"

#include <pthread.h>

#include <cstdio>

#include "foundation/Revisor.h"

QEV_REVISION(DB2Utils);

bool ConsistBits() { return true; }

bool CompareObjectType(unsigned char objectType) {
  unsigned char low = objectType & 0x0F;
  return low <= 5 || low == 14;
}

std::string format_str(const char* fmt, va_list& args) {
  if (fmt == nullptr) return std::string();
  char buffer[4096];
  int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
  if (n < 0) return std::string();
  // vsnprintf returns the length the whole text needs, not what it stored: a text of 5,000
  // characters gives n = 5000, and the string then takes the 4,095 characters before the
  // terminator.
  return std::string(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
}

std::string format_str(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = format_str(fmt, args);
  va_end(args);
  return text;
}

void Trace(const char* tag, const char* fmt, ...) {
  long thread = static_cast<long>(pthread_self());
  std::string text;
  if (fmt != nullptr) {
    va_list args;
    va_start(args, fmt);
    text = format_str(fmt, args);
    va_end(args);
  }
  char name[64];
  std::snprintf(name, sizeof name, "%s_%ld.log", "c:/pagexl", thread);
  FILE* file = std::fopen(name, "a");
  if (file == nullptr) return;
  std::fprintf(file, "tid: %ld %s: %s", thread, tag != nullptr ? tag : "", text.c_str());
  std::fclose(file);
}
