#ifndef QEV_FOUNDATION_OBJECT_H
#define QEV_FOUNDATION_OBJECT_H

#include <cstdarg>
#include <string>

class Registrator;

// Process-wide debug level; objects report the larger of it and their own.
extern int g_nDebugLevel;

// Root of most engine classes: a last-error text that a method can set
// instead of throwing, a trace dump and a type number.
class Object {
 public:
  enum { ERROR_BUFFER_SIZE = 4096 };

  Object();
  Object(const Object& other);
  Object& operator=(const Object& other);
  virtual ~Object();

  virtual void Reset();
  virtual void Dump(Registrator& reg) const;
  virtual int TypeOf() const;

  // The error text becomes the printf result, cut to 4095 characters.
  void SetError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void SetErrorV(const char* format, va_list args);
  void SetError(const std::string& text);
  const std::string& GetError() const { return m_strError; }

  Object& SetObjectDebugLevel(int level);
  int GetDebugLevel() const;

 private:
  int m_nDebugLevel = 0;
  std::string m_strError;
};

#endif
