#include "db2access/SFieldValue.h"

#include "foundation/Revisor.h"

QEV_REVISION(SFieldValue);

char* SFieldValue::Allocate(size_t n) {
  apValue.release();
  apValue.set(new char[n == 0 ? 1 : n]());
  pchValue = apValue.get();
  return pchValue;
}
