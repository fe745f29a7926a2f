// Sort direction of an index key column in the catalog history's constraint
// and index records. Packed records carry it as 4 bytes; the fixed underlying
// type lets any stored value be read back without undefined behaviour.
#ifndef QEV_HISTORY_EKEYSORTDIRECTION_H
#define QEV_HISTORY_EKEYSORTDIRECTION_H

#include <cstdint>
#include <string>

enum EKeySortDirection : int32_t {
  eksdAscend = 0,
  eksdDescend = 1,
};

// "eksdAscend" or "eksdDescend"; "unknown#<value>" for any other value.
std::string ToString(EKeySortDirection dir);

#endif
