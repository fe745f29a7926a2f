/*
 * Resets a terminal record to its default values and compares records; two with different times or
 * types are equal when their authorization ids match.
 */
#include "history/STerminalRec.h"

void STerminalRec::erase() {
  m_nRecTime = 0;
  m_usAuthID.remove();
  m_nType = 0;
}

bool operator<(const STerminalRec& a, const STerminalRec& b) { return a.AuthID().compare(b.AuthID()) < 0; }
bool operator>(const STerminalRec& a, const STerminalRec& b) { return a.AuthID().compare(b.AuthID()) > 0; }
bool operator==(const STerminalRec& a, const STerminalRec& b) { return a.AuthID() == b.AuthID(); }
bool operator!=(const STerminalRec& a, const STerminalRec& b) { return !(a == b); }
