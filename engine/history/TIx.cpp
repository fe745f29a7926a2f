/*
 * Packs index elements as block items, reads them back and writes their trace lines. The vector
 * operators work through the single-element ones, so the item order is set in one place only; the
 * writer and the reader of an element have to change together.
 */
#include "history/TIx.h"

#include "foundation/Block.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/TimeStamps.h"
#include "history/HistoryEntry.h"
#include "history/PackedItems.h"

QEV_REVISION(TIx);

namespace {

// The bytes one element takes in a packed vector (all its items are fixed).
unsigned int ElementBytes() {
  // Measured from the writer itself, so the size follows when an item is added, and computed only
  // on the first call.
  static const unsigned int n = PackedItems::SizeOf([](Block& b) { b << TIx(); });
  return n;
}

}  // namespace

Block& operator<<(Block& block, const TIx& x) {
  block.Push(static_cast<int>(x.tstamp));
  block.Push(static_cast<int>(x.ix));
  block.Push(static_cast<int>(x.tsid));
  block << x.uid;
  block.Push(static_cast<int>(x.action));
  return block;
}

Block& operator>>(Block& block, TIx& x) {
  x.tstamp = block.ShiftInt();
  x.ix = block.ShiftInt();
  x.tsid = block.ShiftInt();
  block >> x.uid;
  x.action = static_cast<HistoryAction>(block.ShiftInt());
  return block;
}

Block& operator<<(Block& block, const std::vector<TIx>& v) {
  block.PushSize(static_cast<unsigned int>(v.size()));
  for (const TIx& x : v) block << x;
  return block;
}

Block& operator>>(Block& block, std::vector<TIx>& v) {
  v.clear();
  const unsigned int n = block.ShiftSize();
  // Has to come before reserve, or a damaged count could ask for a huge amount of memory.
  PackedItems::CheckCount(n, block.GetSize(), ElementBytes(), "index elements");
  v.reserve(n);
  for (unsigned int i = 0; i < n; ++i) {
    TIx x;
    block >> x;
    v.push_back(x);
  }
  return block;
}

void DumpLine(Registrator& reg, const TIx& x) {
  reg.Write("%d %s %s %s\n", x.ix, ToString(x.action).c_str(), ToString(x.uid).c_str(),
            tstamp2str(x.tstamp, 2).c_str());
}

Registrator& operator<<(Registrator& reg, const std::vector<TIx>& v) {
  for (const TIx& x : v) DumpLine(reg, x);
  return reg;
}
