#ifndef QEV_LOGS_XACTIONSTATE_H
#define QEV_LOGS_XACTIONSTATE_H

#include <cstdint>

#include "foundation/SQLU_LSN.h"

// The bookkeeping of one open transaction of the splitter.
//
// In the splitter's state file it takes 32 bytes, numbers in host order:
// started before (1 byte, 0 or 1), open (1 byte, 0 or 1), URID (6), first
// LSN (6), last LSN (6), first log file (signed 32-bit), last log file
// (signed 32-bit), commit time (signed 32-bit).
struct XActionState {
  enum { PACKED_SIZE = 32 };

  // The first record seen had a PrevTranLSN other than zero: the transaction
  // began before the records read.
  bool bStartedBefore = false;
  // True until the transaction's terminal record is seen.
  bool bOpen = false;
  SQLU_LSN URID{};
  SQLU_LSN FirstLSN{};  // LSN of the first record seen
  SQLU_LSN LastLSN{};   // LSN of the latest record seen
  // Log-file number of the first record seen; -1 when it came from the
  // active log through the read-log interface.
  int32_t nFirstLogFile = -1;
  // Log-file number of the latest record seen that came from a log file;
  // starts equal to the first log file.
  int32_t nLastLogFile = -1;
  int32_t nCommitTime = -1;  // seconds since 1970, set at the commit
};

#endif
