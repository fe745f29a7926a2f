/*
 * Writes and reads the set as a run of LSN items closed by ZeroLSN, so no count is stored and
 * reading stops there.
 */
#include "history/URIDSet.h"

#include "foundation/Block.h"
#include "foundation/Revisor.h"
#include "history/PackedItems.h"

QEV_REVISION(URIDSet);

void URIDSet::pack(Block& block) const {
  for (const SQLU_LSN& urid : m_Set) {
    if (urid != ZeroLSN) PackedItems::PushLSN(block, urid);
  }
  PackedItems::PushLSN(block, ZeroLSN);
}

void URIDSet::unpack(Block& block) {
  for (;;) {
    SQLU_LSN urid;
    PackedItems::ShiftLSN(block, urid);
    if (urid == ZeroLSN) return;
    m_Set.insert(urid);
  }
}
