#ifndef QEV_BACKUP_EXCEPTIONEXTRACT_H
#define QEV_BACKUP_EXCEPTIONEXTRACT_H

#include "foundation/Exception.h"

// Thrown when a backup image cannot be opened for the extraction of tables
// or for the slot cache; its parameter is the image's return code. Handlers
// catch it as Exception.
class ExceptionExtract : public Exception {
 public:
  ExceptionExtract(const char* key, int n);
  ExceptionExtract(const ExceptionExtract& other);
  ~ExceptionExtract() override;
};

#endif
