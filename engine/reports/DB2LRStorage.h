#ifndef QEV_REPORTS_DB2LRSTORAGE_H
#define QEV_REPORTS_DB2LRSTORAGE_H

#include "foundation/FileStorage.h"

// The store of the reports' name rows (csnames) and masked-update rows
// (csmpr): a file store whose rows are written and read with the generic
// record operations.
class DB2LRStorage : public FileStorage {
 public:
  // Bytes of rows a work store holds back before writing them: each write
  // is large enough to cost few system calls and small enough to be written
  // while the bytes are still in the processor's cache.
  static constexpr size_t c_nWorkStoreBuffer = 1 << 18;

  DB2LRStorage();
  ~DB2LRStorage() override;

  void Dump(Registrator& reg) const override;
};

#endif
