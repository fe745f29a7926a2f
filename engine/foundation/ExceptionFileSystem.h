#ifndef QEV_FOUNDATION_EXCEPTIONFILESYSTEM_H
#define QEV_FOUNDATION_EXCEPTIONFILESYSTEM_H

#include <string>

#include "foundation/Exception.h"

// A failed file-system call: key "QEV0355E" (or the given key) with the path,
// the error number and the system's text for it.
class ExceptionFileSystem : public Exception {
 public:
  ExceptionFileSystem(const char* path, int err);
  ExceptionFileSystem(const char* key, const char* path, int err);
  explicit ExceptionFileSystem(const std::string& path);
};

#endif
