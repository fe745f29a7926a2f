#ifndef QEV_FOUNDATION_EXCEPTIONARGS_H
#define QEV_FOUNDATION_EXCEPTIONARGS_H

#include "foundation/Exception.h"

// A command-line or argument error; the tools print their usage text after it.
class ExceptionArgs : public Exception {
 public:
  explicit ExceptionArgs(const char* key) : Exception(key) {}
};

#endif
