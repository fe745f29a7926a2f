/*
 * Packs column constraints into bytes and reads them back. PushTo and ShiftFrom work on a caller's
 * cursor, so pack and unpack can use them for a block of one constraint while an enclosing form
 * embeds the same fields in its own. Both must keep the same field order, as the bytes carry no
 * field tags.
 */
#include "logs/SColConstraint.h"

#include "foundation/Pusher.h"
#include "foundation/Revisor.h"
#include "foundation/Shifter.h"
#include "logs/PackedText.h"

QEV_REVISION(SColConstraint);

void SColConstraint::PushTo(Pusher& p) const {
  p.PushInt(static_cast<int>(m_eType));
  p.PushString(PackedText::ToUTF8(m_usName));
  p.PushInt(m_nIndex);
}

void SColConstraint::ShiftFrom(Shifter& s) {
  m_eType = static_cast<EUniqColType>(s.ShiftInt());
  m_usName = PackedText::FromUTF8(s.ShiftString());
  // The index travels as a 32-bit int, so -1 is widened on packing and narrowed back to -1 here.
  m_nIndex = static_cast<short>(s.ShiftInt());
}

Block SColConstraint::pack() const {
  Pusher p(4096);
  PushTo(p);
  return Block(p.GetSize(), p.GetBase());
}

void SColConstraint::unpack(const Block& block) {
  Shifter s(block);
  ShiftFrom(s);
}

bool operator==(const SColConstraint& a, const SColConstraint& b) {
  return a.m_eType == b.m_eType && a.m_usName == b.m_usName && a.m_nIndex == b.m_nIndex;
}

Block& operator<<(Block& block, const std::vector<SColConstraint>& v) {
  block.PushSize(static_cast<unsigned int>(v.size()));
  for (const SColConstraint& c : v) block.Push(c.pack());
  return block;
}

Block& operator>>(Block& block, std::vector<SColConstraint>& v) {
  v.clear();
  const unsigned int n = block.ShiftSize();
  for (unsigned int i = 0; i < n; ++i) {
    SColConstraint c;
    c.unpack(block.Shift());
    // Appended only once unpacked: if a later item fails, v keeps the constraints read before it.
    v.push_back(c);
  }
  return block;
}
