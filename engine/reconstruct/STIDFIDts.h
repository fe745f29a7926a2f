#ifndef QEV_RECONSTRUCT_STIDFIDTS_H
#define QEV_RECONSTRUCT_STIDFIDTS_H

#include <cstdint>

// A table of one backup image: the entries of the cached LB list, one per
// table whose LOB object was written out of an image in a print pass.
struct STIDFIDts {
  uint16_t tid = 0;
  uint16_t fid = 0;
  int32_t ts = 0;  // the image's start time
};

inline bool operator==(const STIDFIDts& a, const STIDFIDts& b) {
  return a.tid == b.tid && a.fid == b.fid && a.ts == b.ts;
}

#endif
