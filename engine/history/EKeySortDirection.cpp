/*
 * Names sort directions through a lookup table, whose closing row is recognised by its null name.
 */
#include "history/EKeySortDirection.h"

#include "foundation/KeyDef.h"
#include "foundation/TextUtils.h"

namespace {

const KeyDef c_KeySortDirectionNames[] = {
    {eksdAscend, "eksdAscend"},
    {eksdDescend, "eksdDescend"},
    {0, nullptr},
};

}  // namespace

std::string ToString(EKeySortDirection dir) { return ToString(c_KeySortDirectionNames, dir); }
