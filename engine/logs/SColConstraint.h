#ifndef QEV_LOGS_SCOLCONSTRAINT_H
#define QEV_LOGS_SCOLCONSTRAINT_H

#include <unicode/unistr.h>

#include <vector>

#include "foundation/Block.h"
#include "logs/EUniqColType.h"

class Pusher;
class Shifter;

// A unique or primary-key constraint a column takes part in: its kind, the
// name of the index that enforces it and the column's 1-based position in
// the constraint's key.
//
// Packed form: u32 kind, u32 n, n bytes of the name in UTF-8, the index
// sign-extended to 32 bits; host byte order.
struct SColConstraint {
  SColConstraint() = default;
  SColConstraint(EUniqColType type, const icu::UnicodeString& name, short index)
      : m_eType(type), m_usName(name), m_nIndex(index) {}

  EUniqColType getConstType() const { return m_eType; }
  icu::UnicodeString getName() const { return m_usName; }
  short getConstIdx() const { return m_nIndex; }
  void setConstType(EUniqColType type) { m_eType = type; }
  void setName(const icu::UnicodeString& name) { m_usName = name; }
  void setConstIdx(short index) { m_nIndex = index; }

  Block pack() const;
  // Fails with the read cursor's exception when the block is too short.
  void unpack(const Block& block);

  // The packed fields written to, or read from, a cursor shared with an
  // enclosing packed form.
  void PushTo(Pusher& p) const;
  void ShiftFrom(Shifter& s);

  EUniqColType m_eType = ePKConstraint;
  icu::UnicodeString m_usName;
  short m_nIndex = 0;
};

bool operator==(const SColConstraint& a, const SColConstraint& b);

// A 4-byte count item, then one item per constraint holding its packed form.
Block& operator<<(Block& block, const std::vector<SColConstraint>& v);
// Empties v, then reads the count and the items back; a malformed block
// fails with the block's exceptions.
Block& operator>>(Block& block, std::vector<SColConstraint>& v);

#endif
