/*
 * Names history actions through a table ended by a null name, as 0 is itself a valid action.
 */
#include "history/HistoryAction.h"

#include "foundation/KeyDef.h"
#include "foundation/TextUtils.h"

namespace {

// A new enumerator needs a row here, or it is printed as an unknown number.
const KeyDef c_HistoryActionNames[] = {
    {ha_Dummy, "ha_Dummy"},
    {ha_CreateTable, "ha_CreateTable"},
    {ha_AlterTable, "ha_AlterTable"},
    {ha_AddConstraint, "ha_AddConstraint"},
    {ha_DropConstraint, "ha_DropConstraint"},
    {ha_DropTable, "ha_DropTable"},
    {ha_ReorgTable, "ha_ReorgTable"},
    {ha_CreateTablespace, "ha_CreateTablespace"},
    {ha_AlterTablespace, "ha_AlterTablespace"},
    {ha_DropTablespace, "ha_DropTablespace"},
    {0, nullptr},
};

}  // namespace

std::string ToString(const HistoryAction& action) { return ToString(c_HistoryActionNames, action); }
