#ifndef QEV_DB2ACCESS_SFIELDVALUE_H
#define QEV_DB2ACCESS_SFIELDVALUE_H

#include <cstddef>
#include <vector>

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

  // A new owned, zero-filled buffer of n bytes behind pchValue (the owned
  // buffer of a value made again, where it is large enough).
  char* Allocate(size_t n);
  // Makes the value as a new one for the row parser's next value: no
  // descriptor, size, bytes or NULL. The owned buffer stays for Allocate.
  void Clear();

  // Bytes of the owned buffer, while apValue owns it.
  size_t nCapacity = 0;
};

// Values of parsed rows kept for the next rows: a caller that parses row
// after row hands its values back (Give) instead of deleting them, and the
// row parser takes its new values from here (Take). Keeps a bounded number
// of values and buffers.
class FieldValuePool {
 public:
  FieldValuePool() = default;
  ~FieldValuePool();
  FieldValuePool(const FieldValuePool&) = delete;
  FieldValuePool& operator=(const FieldValuePool&) = delete;

  // A value as new, made when none is kept.
  SFieldValue* Take();
  // Takes the values back and empties the vector.
  void Give(std::vector<SFieldValue*>& values);

 private:
  std::vector<SFieldValue*> m_spare;
};

#endif
