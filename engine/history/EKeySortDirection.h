// Sort direction of an index key column in the catalog history's constraint
// and index records. Packed records carry it as 4 bytes; the fixed underlying
// type lets any stored value be read back without undefined behaviour.
#ifndef QEV_HISTORY_EKEYSORTDIRECTION_H
#define QEV_HISTORY_EKEYSORTDIRECTION_H

#include <cstdint>

enum EKeySortDirection : int32_t {
  eksdAscend = 0,
  eksdDescend = 1,
};

#endif
