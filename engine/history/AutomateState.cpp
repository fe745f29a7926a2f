/*
 * Gives each parser state its printable name by passing a value-to-name table to the ToString
 * lookup over KeyDef rows.
 */
#include "history/AutomateState.h"

#include "foundation/KeyDef.h"
#include "foundation/TextUtils.h"

namespace {

// Nop and the closing row both have key 0, so only the null name marks the end. A state added to
// the enum needs its row above that one.
const KeyDef c_AutomateStateNames[] = {
    {Nop, "Nop"},
    {Collect_CREATE, "Collect_CREATE"},
    {Collect_DROP, "Collect_DROP"},
    {Collect_DROP2, "Collect_DROP2"},
    {Collect_ALTER, "Collect_ALTER"},
    {Collect_ADDCONST, "Collect_ADDCONST"},
    {Collect_DROPCONST, "Collect_DROPCONST"},
    {Skip_CREATE, "Skip_CREATE"},
    {Skip_DROP2, "Skip_DROP2"},
    {Skip_ALTER, "Skip_ALTER"},
    {Store_CREATE, "Store_CREATE"},
    {Store_DROP, "Store_DROP"},
    {Store_ALTER, "Store_ALTER"},
    {Store_ALTERCOL, "Store_ALTERCOL"},
    {Store_ADDCONST, "Store_ADDCONST"},
    {Store_DROPCONST, "Store_DROPCONST"},
    {CleanUp, "CleanUp"},
    {Finish, "Finish"},
    {Error, "Error"},
    {0, nullptr},
};

}  // namespace

std::string ToString(const AutomateState& state) { return ToString(c_AutomateStateNames, state); }
