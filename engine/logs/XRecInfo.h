#ifndef QEV_LOGS_XRECINFO_H
#define QEV_LOGS_XRECINFO_H

#include <cstdint>

#include "foundation/SQLU_LSN.h"

// One record of an open transaction: where it lies in the log, where the
// transaction's store keeps it, and whether a later compensation record of
// the transaction undid it. Records of a transaction arrive in log order, so
// a transaction's entries ascend by LSN.
//
// In the splitter's state file an entry takes 20 bytes: LSN (6),
// PrevTranLSN (6), index (32-bit, host order), compensated (1 byte, 0 or 1)
// and 3 bytes of padding.
struct XRecInfo {
  enum { PACKED_SIZE = 20 };

  SQLU_LSN LSN{};
  SQLU_LSN PrevTranLSN{};
  uint32_t nIndex = 0;        // position of the record in the transaction's store
  bool bCompensated = false;  // undone by a later compensation record
};

// Entries compare by their LSN alone.
inline bool operator<(const XRecInfo& a, const XRecInfo& b) { return a.LSN < b.LSN; }
inline bool operator>(const XRecInfo& a, const XRecInfo& b) { return a.LSN > b.LSN; }
inline bool operator==(const XRecInfo& a, const XRecInfo& b) { return a.LSN == b.LSN; }
inline bool operator!=(const XRecInfo& a, const XRecInfo& b) { return a.LSN != b.LSN; }

#endif
