#ifndef QEV_LOGS_SUNIQUEID_H
#define QEV_LOGS_SUNIQUEID_H

#include <string>

#include "foundation/SQLU_LSN.h"

// The identity of a log record: its transaction identifier (URID) and the
// LSN of the previous record of the same transaction. Ordered by URID, then
// by PrevTranLSN.
struct SUniqueID {
  SQLU_LSN URID;
  SQLU_LSN PrevTranLSN;

  // Both values unset.
  SUniqueID() = default;
  SUniqueID(const SQLU_LSN& urid, const SQLU_LSN& prevTranLSN) : URID(urid), PrevTranLSN(prevTranLSN) {}

  // Sets each of the six 16-bit words of the two values to v; 0 gives the
  // lowest identity.
  void Initialize(unsigned short v);
};

bool operator<(const SUniqueID& a, const SUniqueID& b);
bool operator>(const SUniqueID& a, const SUniqueID& b);
bool operator<=(const SUniqueID& a, const SUniqueID& b);
bool operator>=(const SUniqueID& a, const SUniqueID& b);
bool operator==(const SUniqueID& a, const SUniqueID& b);
bool operator!=(const SUniqueID& a, const SUniqueID& b);

// "{" URID ":" PrevTranLSN "}", each as twelve hexadecimal digits.
std::string ToString(const SUniqueID& id);

#endif
