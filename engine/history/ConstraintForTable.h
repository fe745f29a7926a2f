// One unique or primary-key constraint met in a catalog transaction: its
// (index) name, the table it belongs to, its kind, whether it was created or
// dropped, and its key columns in the order they were met. Applied to a
// column structure it marks or unmarks the key columns.
//
// Packed form (host byte order, strings as a u32 length and UTF-8 bytes):
// name, table owner, table name, kind (4 bytes), drop flag (1 byte), number
// of key columns (4 bytes), then each key column's packed form behind a u32
// length.
#ifndef QEV_HISTORY_CONSTRAINTFORTABLE_H
#define QEV_HISTORY_CONSTRAINTFORTABLE_H

#include <unicode/unistr.h>

#include <vector>

#include "foundation/Block.h"
#include "history/ConstraintForCell.h"
#include "history/EKeySortDirection.h"
#include "logs/EUniqColType.h"
#include "logs/SDB2LogRecordDataField.h"

class Registrator;

class ConstraintForTable {
 public:
  // Owner and table stay unset (bogus) until setTableParams.
  ConstraintForTable(const icu::UnicodeString& name, EUniqColType type, bool drop);
  // Unpacks the block; a damaged block fails in the reader.
  explicit ConstraintForTable(const Block& packed);
  ConstraintForTable(const ConstraintForTable& other) = default;
  ConstraintForTable& operator=(const ConstraintForTable& other) = default;

  void setTableParams(const icu::UnicodeString& owner, const icu::UnicodeString& table);
  // Appends a key column.
  void add(const icu::UnicodeString& column, short seqNo, EKeySortDirection dir);

  const icu::UnicodeString& getConstraintName() const { return m_ustrConstraintName; }
  const icu::UnicodeString& getTableOwner() const { return m_ustrTableOwner; }
  const icu::UnicodeString& getTableName() const { return m_ustrTableName; }
  EUniqColType getType() const { return m_eType; }
  bool isDrop() const { return m_bDrop; }
  const std::vector<ConstraintForCell>& getCells() const { return m_cells; }

  // False only for a constraint that has neither a table nor key columns.
  bool isApplicable() const;
  // Forward (backward false) adds a created constraint to the columns and
  // removes a dropped one; backward undoes the event: a created constraint
  // is removed and a dropped one restored. Nothing when not applicable.
  void applicate(std::vector<SDB2LogRecordDataField>& columns, bool backward) const;
  // Gives each column named by a key column one constraint of this name,
  // kind and the key column's position; key columns that name no column
  // are skipped.
  void applicateAdd(std::vector<SDB2LogRecordDataField>& columns) const;
  // Removes every constraint of this name from every column.
  void applicateDrop(std::vector<SDB2LogRecordDataField>& columns) const;

  Block pack() const;
  // Replaces the key columns with the stored ones. An unset owner or table
  // reads back as an empty, set text. A key-column count the remaining
  // bytes cannot hold fails with "QEV0680E" before any is read.
  void unpack(const Block& packed);
  void dump(Registrator& reg) const;

 private:
  icu::UnicodeString m_ustrConstraintName;
  icu::UnicodeString m_ustrTableOwner;
  icu::UnicodeString m_ustrTableName;
  EUniqColType m_eType = ePKConstraint;
  bool m_bDrop = false;
  std::vector<ConstraintForCell> m_cells;
};

#endif
