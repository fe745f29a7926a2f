/*
 * Holds one key column of a constraint and converts it to and from a flat block. The block carries
 * no field tags, so pack and unpack depend on using the same field order and widths.
 */
#include "history/ConstraintForCell.h"

#include <utility>

#include "foundation/Pusher.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/Shifter.h"
#include "foundation/TextUtils.h"
#include "logs/PackedText.h"

QEV_REVISION(ConstraintForCell);

ConstraintForCell::ConstraintForCell(icu::UnicodeString name, short seqNo, EKeySortDirection dir)
    : m_ustrName(std::move(name)), m_nSeqNo(seqNo), m_eDir(dir) {}

ConstraintForCell::ConstraintForCell(const Block& packed) { unpack(packed); }

Block ConstraintForCell::pack() const {
  Pusher p(2 * static_cast<unsigned int>(m_ustrName.length()) + 8);
  p.PushString(PackedText::ToUTF8(m_ustrName));
  p << m_nSeqNo << m_eDir;
  return Block(p.GetSize(), p.GetBase());
}

// Overwrites all three fields, so nothing of the previous column remains after a complete read.
void ConstraintForCell::unpack(const Block& packed) {
  Shifter s(packed);
  m_ustrName = PackedText::FromUTF8(s.ShiftString());
  s >> m_nSeqNo >> m_eDir;
}

void ConstraintForCell::dump(Registrator& reg) const {
  reg.WriteStr("{");
  reg.NextLevel();
  reg.Write("m_ustrName = \"%s\"\n", ToString(m_ustrName, nullptr).c_str());
  reg.Write("m_nSeqNo = %d\n", m_nSeqNo);
  reg.Write("m_eDir = %s\n", ToString(m_eDir).c_str());
  reg.PrevLevel();
  reg.WriteStr("}");
}
