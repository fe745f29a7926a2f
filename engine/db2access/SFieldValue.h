#ifndef QEV_DB2ACCESS_SFIELDVALUE_H
#define QEV_DB2ACCESS_SFIELDVALUE_H

#include <cstddef>

#include "db2access/DB2PageFormat.h"

// One parsed column value: the column's descriptor, the value bytes (owned)
// and the NULL flag. Made on the heap by the row parser; the holder of the
// vector deletes it.
struct SFieldValue {
  SQLD_COLUMN_DESCR Field{};
  unsigned short nSize = 0;
  char* pchValue = nullptr;
  bool bNULL = false;
  auto_p<char> apValue;

  SFieldValue() = default;
  SFieldValue(const SFieldValue&) = delete;
  SFieldValue& operator=(const SFieldValue&) = delete;
  ~SFieldValue() = default;

  // A new owned, zero-filled buffer of n bytes behind pchValue.
  char* Allocate(size_t n);
};

#endif
