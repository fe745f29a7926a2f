#include "logs/TIDFID.h"

#include <cstdio>

bool operator<(const TIDFID& a, const TIDFID& b) { return a.TID < b.TID || (a.TID == b.TID && a.FID < b.FID); }
bool operator>(const TIDFID& a, const TIDFID& b) { return b < a; }
bool operator<=(const TIDFID& a, const TIDFID& b) { return !(b < a); }
bool operator>=(const TIDFID& a, const TIDFID& b) { return !(a < b); }
bool operator==(const TIDFID& a, const TIDFID& b) { return a.TID == b.TID && a.FID == b.FID; }
bool operator!=(const TIDFID& a, const TIDFID& b) { return !(a == b); }

std::string ToString(const TIDFID& id) {
  char buf[32];
  snprintf(buf, sizeof buf, "[%d/%d]", id.TID, id.FID);
  return buf;
}
