#include "reports/DB2LRStorage.h"

#include "foundation/Registrator.h"
#include "foundation/Revisor.h"

QEV_REVISION(DB2LRStorage);

// A pass writes its rows in bulk, on the store's writer thread, and reads
// them through this object; the pass flushes at its end for readers of the
// files.
DB2LRStorage::DB2LRStorage() {
  SetWriteBehind(c_nWorkStoreBuffer);
  SetBackgroundWrites(true);
}

DB2LRStorage::~DB2LRStorage() = default;

void DB2LRStorage::Dump(Registrator& reg) const {
  reg.Write("DB2LRStorage::Dump(...) {\n");
  reg.NextLevel();
  FileStorage::Dump(reg);
  reg.PrevLevel();
  reg.Write("} DB2LRStorage::Dump returns nothing\n");
}
