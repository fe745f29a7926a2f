// The unique and primary-key constraints of one catalog event, in the order
// they were met; names are unique within the list. The catalog-transaction
// parser collects them (addConstraint for an index row, linkToTable for its
// table, addColumn for each key column) and applies them forward to the new
// column structure; rebuilding older structures applies them backward.
//
// Packed form (host byte order): the number of constraints (4 bytes), then
// each constraint's packed form behind a u32 length. An empty list packs to
// four zero bytes.
#ifndef QEV_HISTORY_CONSTRAINTS_H
#define QEV_HISTORY_CONSTRAINTS_H

#include <unicode/unistr.h>

#include <list>
#include <vector>

#include "foundation/Block.h"
#include "history/ConstraintForTable.h"

class Registrator;

class Constraints {
 public:
  // Appends a new constraint unless one of that name exists already (which
  // then keeps its kind and drop flag).
  void addConstraint(const icu::UnicodeString& name, EUniqColType type, bool drop);
  // Appends a key column to the named constraint; nothing when it is absent.
  void addColumn(const icu::UnicodeString& constraint, const icu::UnicodeString& column, short seqNo,
                 EKeySortDirection dir);
  // Gives the named constraint its table; nothing when it is absent.
  void linkToTable(const icu::UnicodeString& constraint, const icu::UnicodeString& owner,
                   const icu::UnicodeString& table);
  // The constraint of that name (names compared exactly), or null. The
  // pointer stays valid while constraints are added.
  ConstraintForTable* getConstraintRef(const icu::UnicodeString& name);
  const ConstraintForTable* getConstraintRef(const icu::UnicodeString& name) const;

  // Applies every constraint in list order (see ConstraintForTable).
  void applicate(std::vector<SDB2LogRecordDataField>& columns, bool backward) const;

  const std::list<ConstraintForTable>& getConstraints() const { return m_constraints; }
  void clear() { m_constraints.clear(); }

  Block pack() const;
  // Replaces the list with the stored constraints. A count the remaining
  // bytes cannot hold fails with "QEV0680E" before any constraint is read;
  // short data fails in the reader.
  void unpack(const Block& packed);
  void dump(Registrator& reg) const;

 private:
  std::list<ConstraintForTable> m_constraints;
};

#endif
