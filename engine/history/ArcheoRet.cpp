/*
 * Gives lookup results their names for traces; the table ends at the null name, since 0 is itself
 * aret_Success.
 */
#include "history/ArcheoRet.h"

#include "foundation/KeyDef.h"
#include "foundation/TextUtils.h"

namespace {

const KeyDef c_ArcheoRetNames[] = {
    {aret_Success, "aret_Success"},
    {aret_NotExists, "aret_NotExists"},
    {aret_NoDataFound, "aret_NoDataFound"},
    {aret_IntError, "aret_IntError"},
    {0, nullptr},
};

}  // namespace

std::string ToString(ArcheoRet ret) { return ToString(c_ArcheoRetNames, ret); }
