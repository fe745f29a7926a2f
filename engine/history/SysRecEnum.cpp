/*
 * Turns a record class into its enumerator's name by a lookup in a constant table.
 */
#include "history/SysRecEnum.h"

#include "foundation/KeyDef.h"
#include "foundation/TextUtils.h"

namespace {

// A value added to the enum without a row here would come out as "unknown#<value>". The closing
// row shares value 0 with sre_IGNORE, so only its null name tells the two apart.
const KeyDef c_SysRecEnumNames[] = {
    {sre_IGNORE, "sre_IGNORE"},
    {sre_SYSTABLES_INSERT, "sre_SYSTABLES_INSERT"},
    {sre_SYSTABLES_DELETE, "sre_SYSTABLES_DELETE"},
    {sre_SYSTABLES_UPDATE, "sre_SYSTABLES_UPDATE"},
    {sre_SYSCOLUMNS_INSERT, "sre_SYSCOLUMNS_INSERT"},
    {sre_SYSCOLUMNS_DELETE, "sre_SYSCOLUMNS_DELETE"},
    {sre_SYSCOLUMNS_UPDATE, "sre_SYSCOLUMNS_UPDATE"},
    {sre_SYSTABLESPACES_INSERT, "sre_SYSTABLESPACES_INSERT"},
    {sre_SYSTABLESPACES_DELETE, "sre_SYSTABLESPACES_DELETE"},
    {sre_SYSTABLESPACES_UPDATE, "sre_SYSTABLESPACES_UPDATE"},
    {sre_SYSINDEXCOLUSE_INSERT, "sre_SYSINDEXCOLUSE_INSERT"},
    {sre_SYSINDEXCOLUSE_DELETE, "sre_SYSINDEXCOLUSE_DELETE"},
    {sre_SYSINDEXES_INSERT, "sre_SYSINDEXES_INSERT"},
    {sre_SYSINDEXES_DELETE, "sre_SYSINDEXES_DELETE"},
    {sre_REORG, "sre_REORG"},
    {sre_EOT, "sre_EOT"},
    {sre_EOS, "sre_EOS"},
    {0, nullptr},
};

}  // namespace

// The two arguments select the overload for KeyDef tables, so this is no recursion.
std::string ToString(const SysRecEnum& value) { return ToString(c_SysRecEnumNames, value); }
