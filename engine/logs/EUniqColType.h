#ifndef QEV_LOGS_EUNIQCOLTYPE_H
#define QEV_LOGS_EUNIQCOLTYPE_H

#include <cstdint>
#include <string>

// The kind of a unique constraint a column takes part in. Carried as 4 bytes
// in packed forms; the fixed underlying type keeps any stored value legal
// (the catalog parser stores 2 for an index that is neither kind).
enum EUniqColType : int32_t { ePKConstraint = 0, eUConstraint = 1 };

// "ePKConstraint" or "eUConstraint"; "unknown#<value>" for any other value.
std::string ToString(EUniqColType type);

#endif
