// One key column of a unique or primary-key constraint: the column's name,
// its 1-based position in the key and its sort direction.
//
// Packed form (host byte order): the name as a u32 length and its UTF-8
// bytes, the position as 2 bytes, the direction as 4 bytes.
#ifndef QEV_HISTORY_CONSTRAINTFORCELL_H
#define QEV_HISTORY_CONSTRAINTFORCELL_H

#include <unicode/unistr.h>

#include "foundation/Block.h"
#include "history/EKeySortDirection.h"

class Registrator;

class ConstraintForCell {
 public:
  ConstraintForCell(icu::UnicodeString name, short seqNo, EKeySortDirection dir);
  // Unpacks the block; a block shorter than its fields fails in the reader.
  explicit ConstraintForCell(const Block& packed);
  ConstraintForCell(const ConstraintForCell& other) = default;
  ConstraintForCell& operator=(const ConstraintForCell& other) = default;

  const icu::UnicodeString& getName() const { return m_ustrName; }
  short getSeqNo() const { return m_nSeqNo; }
  EKeySortDirection getDir() const { return m_eDir; }

  Block pack() const;
  void unpack(const Block& packed);
  void dump(Registrator& reg) const;

 private:
  icu::UnicodeString m_ustrName;
  short m_nSeqNo = 0;
  EKeySortDirection m_eDir = eksdAscend;
};

#endif
