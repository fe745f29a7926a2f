#ifndef QEV_BACKUP_SLFLOCATOR_H
#define QEV_BACKUP_SLFLOCATOR_H

#include <cstdint>

// Where the value of one LONG VARCHAR (or LONG VARGRAPHIC) column of a row
// lies in the table's long-field object, as the column's descriptor gives
// it: the length in bytes and the position in units of 512 bytes.
struct SLFLocator {
  bool bNULL = false;
  uint32_t nLength = 0;
  uint32_t nPosition = 0;
};

#endif
