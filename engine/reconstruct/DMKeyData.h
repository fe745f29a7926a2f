#ifndef QEV_RECONSTRUCT_DMKEYDATA_H
#define QEV_RECONSTRUCT_DMKEYDATA_H

#include <cstdint>
#include <vector>

#include "reconstruct/DMAllocEntry.h"
#include "reconstruct/DMDataEntry.h"

// The key a long-data store has selected: where its data entry lies, the
// entry as last read or written, and the runs of its value in chain order
// (for a reference, the runs of the value it shares).
struct DMKeyData {
  bool bSelected = false;
  uint64_t nEntryPos = 0;
  DMDataEntry DataEntry;
  std::vector<DMAllocEntry> vAllocEntries;
  // The value's capacity up to and including each run, so that a read or an
  // append finds its run without walking the chain.
  std::vector<uint64_t> vRunEnds;

  void Reset() {
    bSelected = false;
    nEntryPos = 0;
    DataEntry = DMDataEntry();
    vAllocEntries.clear();
    vRunEnds.clear();
  }
};

#endif
