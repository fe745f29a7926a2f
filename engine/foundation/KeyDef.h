#ifndef QEV_FOUNDATION_KEYDEF_H
#define QEV_FOUNDATION_KEYDEF_H

#include <cstdint>

// One row of a value-name table through which enumerations are printed. A
// table ends with a row whose name is null.
struct KeyDef {
  int32_t value;
  const char* name;
};

#endif
