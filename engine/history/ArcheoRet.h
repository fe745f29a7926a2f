// The result of the catalog-history lookups of the tracker.
#ifndef QEV_HISTORY_ARCHEORET_H
#define QEV_HISTORY_ARCHEORET_H

#include <cstdint>
#include <string>

enum ArcheoRet : int32_t {
  aret_Success = 0,
  aret_NotExists = 1,    // the table was dropped before the time asked
  aret_NoDataFound = 2,  // no source knows the table at that time
  aret_IntError = 3,
};

// "aret_Success" ...; "unknown#<value>" for any other value.
std::string ToString(ArcheoRet ret);

#endif
