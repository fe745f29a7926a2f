/*
 * Names constraint kinds from a table.
 */
#include "logs/EUniqColType.h"

#include "foundation/KeyDef.h"
#include "foundation/TextUtils.h"

namespace {

// The last row's 0 equals ePKConstraint; only its null name sets it apart.
const KeyDef c_UniqColTypeNames[] = {
    {ePKConstraint, "ePKConstraint"},
    {eUConstraint, "eUConstraint"},
    {0, nullptr},
};

}  // namespace

std::string ToString(EUniqColType type) { return ToString(c_UniqColTypeNames, type); }
