/*
 * Assigns and orders keys made of three names.
 */
#include "logs/SColConstraintKey.h"

SColConstraintKey& SColConstraintKey::operator=(const SColConstraintKey& other) {
  if (this != &other) {
    m_usCreator = other.m_usCreator;
    m_usTable = other.m_usTable;
    m_usColumn = other.m_usColumn;
  }
  return *this;
}

bool SColConstraintKey::operator<(const SColConstraintKey& o) const {
  // A nonzero result settles the order at once: creator "A" with table "Z" sorts before creator
  // "B" with table "A".
  if (int c = m_usCreator.compare(o.m_usCreator)) return c < 0;
  if (int c = m_usTable.compare(o.m_usTable)) return c < 0;
  return m_usColumn.compare(o.m_usColumn) < 0;
}
