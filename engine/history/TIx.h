// One element of the History store's indexes: an entry's time, identity,
// record number and action, and, in the table-space index, the entry's
// table-space identifier (-1 in a table's list).
//
// Packed form: six items of a non-raw block: tstamp [4], ix [4], tsid [4],
// URID [6], previous-transaction LSN [6], action [4]. A vector of elements
// is a count item [4] followed by each element's items.
#ifndef QEV_HISTORY_TIX_H
#define QEV_HISTORY_TIX_H

#include <cstdint>
#include <vector>

#include "foundation/SQLU_LSN.h"
#include "history/HistoryAction.h"
#include "logs/SUniqueID.h"

class Block;
class Registrator;

struct TIx {
  TIx() = default;
  TIx(long tstamp, const SUniqueID& uid, int ix, HistoryAction action, int tsid)
      : tstamp(tstamp), uid(uid), ix(ix), tsid(tsid), action(action) {}

  long tstamp = 0;
  SUniqueID uid{ZeroLSN, ZeroLSN};
  int32_t ix = -1;    // record number in the History store
  int32_t tsid = -1;  // table-space identifier in the table-space index
  HistoryAction action = ha_Dummy;
};

Block& operator<<(Block& block, const TIx& x);
// Fails with the block's keys when an item is missing or of the wrong width.
Block& operator>>(Block& block, TIx& x);
Block& operator<<(Block& block, const std::vector<TIx>& v);
// Empties v, then appends the stored elements in stored order. A count the
// remaining bytes cannot hold fails with "QEV0680E" before any is read.
Block& operator>>(Block& block, std::vector<TIx>& v);

// Trace line of one element: record number, action, identity, time.
void DumpLine(Registrator& reg, const TIx& x);
// One such line per element.
Registrator& operator<<(Registrator& reg, const std::vector<TIx>& v);

#endif
