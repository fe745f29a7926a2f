#ifndef QEV_LOGS_TIDFID_H
#define QEV_LOGS_TIDFID_H

#include <cstdint>
#include <string>

// A table's identity inside a database: its table-space identifier (TID)
// and its table identifier inside the table space (FID). Ordered by TID,
// then by FID, both compared signed.
struct TIDFID {
  int32_t TID = 0;
  int32_t FID = 0;

  TIDFID() = default;
  TIDFID(int tid, int fid) : TID(tid), FID(fid) {}
};

inline bool operator<(const TIDFID& a, const TIDFID& b) {
  return a.TID < b.TID || (a.TID == b.TID && a.FID < b.FID);
}
inline bool operator>(const TIDFID& a, const TIDFID& b) { return b < a; }
inline bool operator<=(const TIDFID& a, const TIDFID& b) { return !(b < a); }
inline bool operator>=(const TIDFID& a, const TIDFID& b) { return !(a < b); }
inline bool operator==(const TIDFID& a, const TIDFID& b) { return a.TID == b.TID && a.FID == b.FID; }
inline bool operator!=(const TIDFID& a, const TIDFID& b) { return !(a == b); }

// "[TID/FID]", for example [3/12].
std::string ToString(const TIDFID& id);

#endif
