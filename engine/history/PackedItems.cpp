#include "history/PackedItems.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/Block.h"
#include "foundation/Exception.h"

namespace PackedItems {

void ShiftFixed(Block& block, void* p, unsigned int n) {
  if (block.GetSize() >= 4) {
    uint32_t len;
    memcpy(&len, block.GetPtr(), 4);
    if (len != n) {
      block.Shift();  // an overlong length fails here with the block's own key
      throw Exception("QEV0191E");
    }
  }
  block.ShiftTo(p, n);
}

void PushLSN(Block& block, const SQLU_LSN& lsn) { block.Push(sizeof lsn.lsnChar, lsn.lsnChar); }

void ShiftLSN(Block& block, SQLU_LSN& lsn) { ShiftFixed(block, lsn.lsnChar, sizeof lsn.lsnChar); }

void CheckCount(unsigned int count, unsigned int bytesLeft, unsigned int minBytes, const char* what) {
  const unsigned int most = minBytes ? bytesLeft / minBytes : bytesLeft;
  if (count <= most) return;
  Exception e("QEV0680E");
  e.AddParm(std::to_string(count));
  e.AddParm(what);
  e.AddParm(std::to_string(bytesLeft));
  e.AddParm(std::to_string(most));
  throw e;
}

void CheckNextCount(const Block& block, unsigned int minBytes, const char* what) {
  if (block.GetSize() < 8) return;
  uint32_t len, count;
  memcpy(&len, block.GetPtr(), 4);
  if (len != 4) return;
  memcpy(&count, block.GetPtr() + 4, 4);
  CheckCount(count, block.GetSize() - 8, minBytes, what);
}

namespace {

// The least bytes one column takes in a column vector: its length word and
// a column without texts or constraints.
unsigned int MinColumnBytes() {
  static const unsigned int n = SizeOf([](Block& b) { b.Push(SDB2LogRecordDataField().pack()); });
  return n;
}

}  // namespace

void ShiftColumns(Block& block, std::vector<SDB2LogRecordDataField>& columns) {
  CheckNextCount(block, MinColumnBytes(), "columns");
  block >> columns;
}

}  // namespace PackedItems
