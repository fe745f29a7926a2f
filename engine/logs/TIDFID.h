#ifndef QEV_LOGS_TIDFID_H
#define QEV_LOGS_TIDFID_H

#include <cstdint>
#include <string>

// A table inside a database: its table-space identifier and its table
// identifier within that table space. Ordered by TID, then FID, both
// signed.
struct TIDFID {
  TIDFID() = default;
  TIDFID(int32_t tid, int32_t fid) : TID(tid), FID(fid) {}

  int32_t TID = 0;
  int32_t FID = 0;
};

bool operator<(const TIDFID& a, const TIDFID& b);
bool operator>(const TIDFID& a, const TIDFID& b);
bool operator<=(const TIDFID& a, const TIDFID& b);
bool operator>=(const TIDFID& a, const TIDFID& b);
bool operator==(const TIDFID& a, const TIDFID& b);
bool operator!=(const TIDFID& a, const TIDFID& b);

// "[TID/FID]", for example [3/12].
std::string ToString(const TIDFID& id);

#endif
