// The states of the catalog-transaction parser. Skip_CREATE, Skip_DROP2,
// Skip_ALTER, Store_ALTERCOL and Finish have names but no transition leads
// to them.
#ifndef QEV_HISTORY_AUTOMATESTATE_H
#define QEV_HISTORY_AUTOMATESTATE_H

#include <cstdint>
#include <string>

enum AutomateState : int32_t {
  Nop = 0,
  Collect_CREATE = 1,
  Collect_DROP = 2,
  Collect_DROP2 = 3,
  Collect_ALTER = 4,
  Collect_ADDCONST = 5,
  Collect_DROPCONST = 6,
  Skip_CREATE = 7,
  Skip_DROP2 = 8,
  Skip_ALTER = 9,
  Store_CREATE = 10,
  Store_DROP = 11,
  Store_ALTER = 12,
  Store_ALTERCOL = 13,
  Store_ADDCONST = 14,
  Store_DROPCONST = 15,
  CleanUp = 16,
  Finish = 17,
  Error = 18,
};

// The enumerator's name ("Collect_CREATE"); "unknown#<value>" for any other
// value.
std::string ToString(const AutomateState& state);

#endif
