// The kind of catalog event a history entry records. Stored as 4 bytes in
// History records and index elements; the fixed underlying type keeps any
// stored value legal.
#ifndef QEV_HISTORY_HISTORYACTION_H
#define QEV_HISTORY_HISTORYACTION_H

#include <cstdint>
#include <string>

enum HistoryAction : int32_t {
  ha_Dummy = 0,             // no event (reset value)
  ha_CreateTable = 1,       // table created
  ha_AlterTable = 2,        // columns added to a table
  ha_AddConstraint = 3,     // unique or primary-key constraint added
  ha_DropConstraint = 4,    // constraint dropped
  ha_DropTable = 5,         // table dropped
  ha_ReorgTable = 6,        // table reorganised
  ha_CreateTablespace = 7,  // table space created
  ha_AlterTablespace = 8,   // table space altered
  ha_DropTablespace = 9,    // table space dropped
};

// The enumerator's name ("ha_CreateTable"); "unknown#<value>" for a value
// outside 0..9.
std::string ToString(const HistoryAction& action);

#endif
