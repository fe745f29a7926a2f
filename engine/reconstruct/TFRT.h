#ifndef QEV_RECONSTRUCT_TFRT_H
#define QEV_RECONSTRUCT_TFRT_H

#include <cstdint>

// One masked update found by a report's summary pass ("csmpr" rows): the
// table, the row and the commit time of its transaction. The rows of a
// pass tell which slots a backup image writes into the slot cache.
struct TFRT {
  uint32_t tid = 0;
  uint32_t fid = 0;
  uint32_t rid = 0;  // page * 256 + slot
  long time = 0;     // commit time, seconds since 1970
};

#endif
