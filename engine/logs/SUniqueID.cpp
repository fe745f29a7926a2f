/*
 * Fills, orders and prints log record identities. The two less-than tests in operator< decide
 * everything; the other ordering operators are derived from it, so a change to the order is made
 * there alone.
 */
#include "logs/SUniqueID.h"

#include <cstring>

void SUniqueID::Initialize(unsigned short v) {
  for (SQLU_LSN* lsn : {&URID, &PrevTranLSN}) {
    // Three words of two bytes cover the six bytes of each LSN.
    for (int word = 0; word < 3; ++word) std::memcpy(lsn->lsnChar + 2 * word, &v, sizeof v);
  }
}

bool operator<(const SUniqueID& a, const SUniqueID& b) {
  if (a.URID < b.URID) return true;
  if (b.URID < a.URID) return false;
  return a.PrevTranLSN < b.PrevTranLSN;
}
bool operator>(const SUniqueID& a, const SUniqueID& b) { return b < a; }
bool operator<=(const SUniqueID& a, const SUniqueID& b) { return !(b < a); }
bool operator>=(const SUniqueID& a, const SUniqueID& b) { return !(a < b); }
bool operator==(const SUniqueID& a, const SUniqueID& b) {
  return a.URID == b.URID && a.PrevTranLSN == b.PrevTranLSN;
}
bool operator!=(const SUniqueID& a, const SUniqueID& b) { return !(a == b); }

std::string ToString(const SUniqueID& id) {
  std::string text;
  // 27 is three punctuation characters plus twice twelve digits.
  text.reserve(27);
  text.append(1, '{').append(ToString(id.URID)).append(1, ':').append(ToString(id.PrevTranLSN)).append(1, '}');
  return text;
}
