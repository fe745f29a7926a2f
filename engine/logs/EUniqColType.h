#ifndef QEV_LOGS_EUNIQCOLTYPE_H
#define QEV_LOGS_EUNIQCOLTYPE_H

#include <cstdint>

// The kind of a unique constraint a column takes part in. Carried as 4 bytes
// in packed forms; the fixed underlying type keeps any stored value legal.
enum EUniqColType : int32_t { ePKConstraint = 0, eUConstraint = 1 };

#endif
