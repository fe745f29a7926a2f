/*
 * Turns a catalog table's record into block items and back, prints it with its columns, and orders
 * and equates records by identifier.
 */
#include "history/STSRec.h"

#include "foundation/Block.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/TextUtils.h"
#include "history/HistoryEntry.h"
#include "history/PackedItems.h"
#include "logs/PackedText.h"

QEV_REVISION(STSRec);

void STSRec::Pack(Block& block) const {
  block.Push(static_cast<int>(FID));
  block.Push(PackedText::ToUTF8(Name));
  block << structure;
}

void STSRec::Unpack(Block& block) {
  // The shifts must keep the order of the pushes in Pack, since the items are taken from the front
  // by position.
  FID = block.ShiftInt();
  Name = PackedText::FromUTF8(block.ShiftString());
  PackedItems::ShiftColumns(block, structure);
}

void STSRec::Dump(Registrator& reg) const {
  reg.Write("structure of SYSIBM.%s [0/%d]\n", ToString(Name, nullptr).c_str(), FID);
  reg.NextLevel();
  ::Dump(reg, structure, true);
  reg.PrevLevel();
}

bool operator<(const STSRec& a, const STSRec& b) { return a.FID < b.FID; }
bool operator==(const STSRec& a, const STSRec& b) { return a.FID == b.FID; }
