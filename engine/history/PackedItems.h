// Guards shared by the readers of the catalog history's packed forms: a
// fixed-width item must have exactly its width, and a stored element count
// must fit into the bytes that follow it before anything is read for it.
#ifndef QEV_HISTORY_PACKEDITEMS_H
#define QEV_HISTORY_PACKEDITEMS_H

#include "foundation/Block.h"
#include "foundation/SQLU_LSN.h"
#include "foundation/Shifter.h"
#include "logs/SDB2LogRecordDataField.h"

namespace PackedItems {

// Takes the next item of the block into the n bytes at p. An item of any
// other length fails with "QEV0191E"; a missing or overlong one with the
// block's "QEV0188E" or "QEV0189E".
void ShiftFixed(Block& block, void* p, unsigned int n);

// An LSN or URID as one item of its six bytes, and back.
void PushLSN(Block& block, const SQLU_LSN& lsn);
void ShiftLSN(Block& block, SQLU_LSN& lsn);

// Fails with "QEV0680E" when count elements of at least minBytes each cannot
// fit into the bytesLeft bytes that remain to be read; what names the
// elements in the message ("index elements", "constraints").
void CheckCount(unsigned int count, unsigned int bytesLeft, unsigned int minBytes, const char* what);

// The same check for a count that is the block's next item, before a
// reader of another subsystem takes it; an item that is no 4-byte count is
// left to that reader to refuse.
void CheckNextCount(const Block& block, unsigned int minBytes, const char* what);

// Reads a column vector (a count item, then one item per column) into
// columns, replacing them; a count the remaining bytes cannot hold fails
// with "QEV0680E" before any column is read.
void ShiftColumns(Block& block, std::vector<SDB2LogRecordDataField>& columns);

// The bytes that pack(block) appends to an empty block: with an element of
// the smallest form, the least an element takes in a packing.
template <class Pack>
unsigned int SizeOf(Pack pack) {
  Block b;
  pack(b);
  return b.GetSize();
}

// Reads a count, then that many nested blocks, each made into an element
// of out; minBytes is the least one nested block takes (its length word
// included).
template <class Container>
void ShiftNested(Shifter& s, Container& out, unsigned int minBytes, const char* what) {
  const unsigned int n = s.ShiftSize();
  CheckCount(n, s.GetSize(), minBytes, what);
  for (unsigned int i = 0; i < n; ++i) out.emplace_back(s.ShiftBlock());
}

}  // namespace PackedItems

#endif
