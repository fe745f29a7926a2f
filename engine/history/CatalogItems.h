// The items that the log catalog's records share in their packed form: a
// URID as one item of its six bytes, and a list of table ids as a count item
// followed by two 4-byte items (table-space id, table id) per table. Reading
// checks every item's size, so a record of another layout or a damaged one
// is refused with the block's message keys instead of being misread.
#ifndef QEV_HISTORY_CATALOGITEMS_H
#define QEV_HISTORY_CATALOGITEMS_H

#include <cstdint>
#include <vector>

#include "foundation/Block.h"
#include "foundation/Exception.h"
#include "foundation/SQLU_LSN.h"
#include "logs/TIDFID.h"

namespace catalog_items {

inline void PushLSN(Block& block, const SQLU_LSN& lsn) { block.Push(6u, lsn.lsnChar); }

inline SQLU_LSN ShiftLSN(Block& block) {
  SQLU_LSN lsn;
  // The item must hold exactly the six bytes.
  unsigned char bytes[7] = {};
  if (block.ShiftTo(bytes, sizeof bytes) != 6) throw Exception("QEV0191E");
  for (int i = 0; i < 6; ++i) lsn.lsnChar[i] = bytes[i];
  return lsn;
}

inline void PushTableIDs(Block& block, const std::vector<TIDFID>& ids) {
  block.PushSize(static_cast<unsigned int>(ids.size()));
  for (const TIDFID& id : ids) {
    block.Push(static_cast<int>(id.TID));
    block.Push(static_cast<int>(id.FID));
  }
}

// Replaces ids with the list at the front of the block.
inline void ShiftTableIDs(Block& block, std::vector<TIDFID>& ids) {
  ids.clear();
  // The count comes from outside: nothing is reserved for it, so a damaged
  // count ends at the end of the block, not in a huge allocation.
  for (unsigned int k = block.ShiftSize(); k > 0; --k) {
    const int tid = block.ShiftInt();
    const int fid = block.ShiftInt();
    ids.emplace_back(tid, fid);
  }
}

}  // namespace catalog_items

#endif
