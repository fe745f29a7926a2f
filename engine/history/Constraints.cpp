/*
 * Manages the constraints of one event as a list searched by name. addConstraint has to come
 * first, since addColumn and linkToTable quietly do nothing for a name not yet in the list.
 * applicate passes a column structure through each constraint in turn, and pack and unpack store
 * the list as a count followed by nested blocks.
 */
#include "history/Constraints.h"

#include "foundation/Pusher.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/Shifter.h"
#include "history/PackedItems.h"

QEV_REVISION(Constraints);

namespace {

// The bytes one constraint takes at least in the packed form: its length
// word and a constraint without names or key columns.
unsigned int MinConstraintBytes() {
  // An empty constraint takes 4 bytes of length, 12 for three empty strings, 4 for the kind, 1 for
  // the drop flag and 4 for the column count, 25 in all.
  static const unsigned int n = PackedItems::SizeOf(
      [](Block& b) { b.Push(ConstraintForTable(icu::UnicodeString(), ePKConstraint, false).pack()); });
  return n;
}

}  // namespace

void Constraints::addConstraint(const icu::UnicodeString& name, EUniqColType type, bool drop) {
  if (!getConstraintRef(name)) m_constraints.emplace_back(name, type, drop);
}

void Constraints::addColumn(const icu::UnicodeString& constraint, const icu::UnicodeString& column, short seqNo,
                            EKeySortDirection dir) {
  if (ConstraintForTable* c = getConstraintRef(constraint)) c->add(column, seqNo, dir);
}

void Constraints::linkToTable(const icu::UnicodeString& constraint, const icu::UnicodeString& owner,
                              const icu::UnicodeString& table) {
  if (ConstraintForTable* c = getConstraintRef(constraint)) c->setTableParams(owner, table);
}

ConstraintForTable* Constraints::getConstraintRef(const icu::UnicodeString& name) {
  for (ConstraintForTable& c : m_constraints)
    if (c.getConstraintName() == name) return &c;
  return nullptr;
}

const ConstraintForTable* Constraints::getConstraintRef(const icu::UnicodeString& name) const {
  // Casting const away is harmless here because the other overload only searches and changes
  // nothing.
  return const_cast<Constraints*>(this)->getConstraintRef(name);
}

void Constraints::applicate(std::vector<SDB2LogRecordDataField>& columns, bool backward) const {
  // Each constraint touches only marks of its own name, so with unique names the list order
  // affects just the order of marks within a column.
  for (const ConstraintForTable& c : m_constraints) c.applicate(columns, backward);
}

Block Constraints::pack() const {
  Pusher p(4096);
  p.PushSize(static_cast<unsigned int>(m_constraints.size()));
  for (const ConstraintForTable& c : m_constraints) p.Push(c.pack());
  return Block(p.GetSize(), p.GetBase());
}

void Constraints::unpack(const Block& packed) {
  // Emptied before reading, so old constraints do not survive a failed read.
  m_constraints.clear();
  Shifter s(packed);
  PackedItems::ShiftNested(s, m_constraints, MinConstraintBytes(), "constraints");
}

void Constraints::dump(Registrator& reg) const {
  reg.WriteStr("{");
  reg.NextLevel();
  reg.Write("m_constraints =\n{// %d items \n", static_cast<int>(m_constraints.size()));
  reg.NextLevel();
  for (const ConstraintForTable& c : m_constraints) c.dump(reg);
  reg.PrevLevel();
  reg.WriteStr("}");
  reg.PrevLevel();
  reg.WriteStr("}");
}
