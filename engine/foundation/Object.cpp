/*
 * Gives derived classes a stored error text and a debug level, with plain defaults for the virtual
 * methods.
 */
#include "foundation/Object.h"

#include <cstdio>

#include "foundation/Registrator.h"
#include "foundation/Revisor.h"

QEV_REVISION(Object);

int g_nDebugLevel = 0;

Object::Object() { Object::Reset(); }

Object::Object(const Object& other) : m_nDebugLevel(other.m_nDebugLevel), m_strError(other.m_strError) {}

Object& Object::operator=(const Object& other) {
  m_nDebugLevel = other.m_nDebugLevel;
  m_strError = other.m_strError;
  return *this;
}

Object::~Object() {}

void Object::Reset() {}

void Object::Dump(Registrator& reg) const { reg.WriteStr("Object::Dump"); }

int Object::TypeOf() const { return 0; }

void Object::SetError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  SetErrorV(format, args);
  va_end(args);
}

void Object::SetErrorV(const char* format, va_list args) {
  char buf[ERROR_BUFFER_SIZE];
  // The text is formatted in a local buffer before m_strError is assigned, so an argument may
  // point into the current error text. A null format gives an empty one.
  vsnprintf(buf, sizeof buf, format ? format : "", args);
  m_strError = buf;
}

void Object::SetError(const std::string& text) { m_strError = text; }

Object& Object::SetObjectDebugLevel(int level) {
  m_nDebugLevel = level;
  return *this;
}

// With an own level of 2 and a global level of 5 the result is 5.
int Object::GetDebugLevel() const { return m_nDebugLevel > g_nDebugLevel ? m_nDebugLevel : g_nDebugLevel; }
