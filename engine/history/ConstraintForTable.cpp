/*
 * Keeps one constraint with its key columns and marks or unmarks those columns in a table
 * structure. The parser's data comes in through the constructor, setTableParams and add; applicate
 * then turns event kind and direction into either applicateAdd or applicateDrop. Adding matches
 * columns by name, while removing looks only at the constraint name. pack and unpack nest each key
 * column as a block of its own.
 */
#include "history/ConstraintForTable.h"

#include <algorithm>

#include "foundation/Pusher.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/Shifter.h"
#include "foundation/TextUtils.h"
#include "history/PackedItems.h"
#include "logs/PackedText.h"

QEV_REVISION(ConstraintForTable);

namespace {

// A bogus string differs from an empty one, which lets isApplicable tell a table that was never
// set from one with an empty name.
icu::UnicodeString Unset() {
  icu::UnicodeString s;
  s.setToBogus();
  return s;
}

// The bytes one key column takes at least in the packed form: its length
// word and an empty name.
unsigned int MinCellBytes() {
  // Measured once by packing an empty key column: 4 bytes of length, then 4 + 2 + 4 for the empty
  // name, position and direction, 14 in all. It follows the packed form if that changes.
  static const unsigned int n =
      PackedItems::SizeOf([](Block& b) { b.Push(ConstraintForCell(icu::UnicodeString(), 0, eksdAscend).pack()); });
  return n;
}

}  // namespace

ConstraintForTable::ConstraintForTable(const icu::UnicodeString& name, EUniqColType type, bool drop)
    : m_ustrConstraintName(name), m_ustrTableOwner(Unset()), m_ustrTableName(Unset()), m_eType(type), m_bDrop(drop) {}

ConstraintForTable::ConstraintForTable(const Block& packed) { unpack(packed); }

void ConstraintForTable::setTableParams(const icu::UnicodeString& owner, const icu::UnicodeString& table) {
  m_ustrTableOwner = owner;
  m_ustrTableName = table;
}

void ConstraintForTable::add(const icu::UnicodeString& column, short seqNo, EKeySortDirection dir) {
  m_cells.emplace_back(column, seqNo, dir);
}

bool ConstraintForTable::isApplicable() const {
  // A table without key columns is enough, because removal works by constraint name alone.
  return !(m_ustrTableOwner.isBogus() && m_ustrTableName.isBogus() && m_cells.empty());
}

void ConstraintForTable::applicate(std::vector<SDB2LogRecordDataField>& columns, bool backward) const {
  if (!isApplicable()) return;
  // Equal flags mean the constraint must be present afterwards: created and going forward (false,
  // false), or dropped and being undone (true, true). The two mixed cases must leave it absent.
  if (m_bDrop == backward)
    applicateAdd(columns);
  else
    applicateDrop(columns);
}

void ConstraintForTable::applicateAdd(std::vector<SDB2LogRecordDataField>& columns) const {
  for (SDB2LogRecordDataField& column : columns) {
    for (const ConstraintForCell& cell : m_cells) {
      // A key of A at 1 and B at 2 marks those two columns and leaves C alone. Marks are appended
      // without looking for an existing one, so a second call adds a second mark.
      if (cell.getName() == column.getName())
        column.getColConstraints().emplace_back(m_eType, m_ustrConstraintName, cell.getSeqNo());
    }
  }
}

void ConstraintForTable::applicateDrop(std::vector<SDB2LogRecordDataField>& columns) const {
  for (SDB2LogRecordDataField& column : columns) {
    std::vector<SColConstraint>& v = column.getColConstraints();
    std::erase_if(v, [this](const SColConstraint& c) { return c.getName() == m_ustrConstraintName; });
  }
}

Block ConstraintForTable::pack() const {
  Pusher p(2096);
  p.PushString(PackedText::ToUTF8(m_ustrConstraintName));
  p.PushString(PackedText::ToUTF8(m_ustrTableOwner));
  p.PushString(PackedText::ToUTF8(m_ustrTableName));
  p << m_eType << m_bDrop;
  // The count precedes the cells because unpack needs it to know how many nested blocks follow.
  p.PushSize(static_cast<unsigned int>(m_cells.size()));
  for (const ConstraintForCell& cell : m_cells) p.Push(cell.pack());
  return Block(p.GetSize(), p.GetBase());
}

void ConstraintForTable::unpack(const Block& packed) {
  Shifter s(packed);
  m_ustrConstraintName = PackedText::FromUTF8(s.ShiftString());
  m_ustrTableOwner = PackedText::FromUTF8(s.ShiftString());
  m_ustrTableName = PackedText::FromUTF8(s.ShiftString());
  s >> m_eType >> m_bDrop;
  m_cells.clear();
  PackedItems::ShiftNested(s, m_cells, MinCellBytes(), "key columns");
}

void ConstraintForTable::dump(Registrator& reg) const {
  reg.WriteStr("{");
  reg.NextLevel();
  reg.Write("m_ustrConstraintName = %s\n", ToString(m_ustrConstraintName, nullptr).c_str());
  reg.Write("m_ustrTableOwner =  %s\n", ToString(m_ustrTableOwner, nullptr).c_str());
  reg.Write("m_ustrTableName =  %s\n", ToString(m_ustrTableName, nullptr).c_str());
  reg.Write("m_eType = %s\n", ToString(m_eType).c_str());
  reg.Write("m_cells =\n{// %d items \n", static_cast<int>(m_cells.size()));
  reg.NextLevel();
  for (const ConstraintForCell& cell : m_cells) cell.dump(reg);
  reg.PrevLevel();
  reg.WriteStr("}");
  reg.PrevLevel();
  reg.WriteStr("}");
}
