/*
 * Resets, stores, reloads and prints history entries. The stream operators write the fields one
 * after another without tags, so each reading operator must take them in exactly the order and
 * widths its writing partner used. Column structures and constraints are delegated to their own
 * packing code, and the Dump functions give a readable view of the same data.
 */
#include "history/HistoryEntry.h"

#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/TextUtils.h"
#include "foundation/TimeStamps.h"
#include "history/PackedItems.h"
#include "logs/PackedText.h"

QEV_REVISION(HistoryEntry);

namespace {

void PushText(Block& block, const icu::UnicodeString& text) { block.Push(PackedText::ToUTF8(text)); }

icu::UnicodeString ShiftText(Block& block) { return PackedText::FromUTF8(block.ShiftString()); }

std::string Text(const icu::UnicodeString& text) { return ToString(text, nullptr); }

}  // namespace

void HistoryEntry::Reset() {
  action = ha_Dummy;
  tstamp = TIME_UNASSIGNED;
  URID = ZeroLSN;
  RID = 0;
  PLSN = ZeroLSN;
  Creator.remove();
  Name.remove();
  Tablespace.remove();
  IndexTSpace.remove();
  LongTSpace.remove();
  constraintName.remove();
  constraints.clear();
  // Reset leaves 0 here, not the -1 that marks an incomplete entry, so Completisator would treat a
  // reset entry as complete.
  TID = 0;
  FID = 0;
  old_structure.clear();
  structure.clear();
}

// A field added, moved or widened here needs the same change in the reading operator, and blocks
// written earlier would no longer match it.
Block& operator<<(Block& block, const HistoryEntry& e) {
  block.Push(static_cast<int>(e.action));
  block.Push(static_cast<int>(e.tstamp));
  PackedItems::PushLSN(block, e.URID);
  block.PushSize(e.RID);
  PackedItems::PushLSN(block, e.PLSN);
  PushText(block, e.Creator);
  PushText(block, e.Name);
  PushText(block, e.Tablespace);
  PushText(block, e.IndexTSpace);
  PushText(block, e.LongTSpace);
  PushText(block, e.constraintName);
  block.Push(static_cast<int>(e.TID));
  block.Push(static_cast<int>(e.FID));
  block << e.old_structure << e.structure;
  // The constraints travel as one nested block, which the reader takes out whole with Shift before
  // unpacking it.
  block.Push(e.constraints.pack());
  return block;
}

Block& operator>>(Block& block, HistoryEntry& e) {
  e.action = static_cast<HistoryAction>(block.ShiftInt());
  // The time stamp is written as an int, so it is read through a 4-byte temporary; reading
  // straight into tstamp would tie the stored width to that field's own type.
  int32_t t;
  PackedItems::ShiftFixed(block, &t, sizeof t);
  e.tstamp = t;
  PackedItems::ShiftLSN(block, e.URID);
  PackedItems::ShiftFixed(block, &e.RID, sizeof e.RID);
  PackedItems::ShiftLSN(block, e.PLSN);
  e.Creator = ShiftText(block);
  e.Name = ShiftText(block);
  e.Tablespace = ShiftText(block);
  e.IndexTSpace = ShiftText(block);
  e.LongTSpace = ShiftText(block);
  e.constraintName = ShiftText(block);
  e.TID = block.ShiftInt();
  e.FID = block.ShiftInt();
  // The old structure comes before the new one, as written. Swapping the two reads would raise no
  // type error, yet it would exchange the states before and after the event.
  PackedItems::ShiftColumns(block, e.old_structure);
  PackedItems::ShiftColumns(block, e.structure);
  e.constraints.unpack(block.Shift());
  return block;
}

// Writes URID first and PrevTranLSN second; both have the same form, so only this order tells them
// apart.
Block& operator<<(Block& block, const SUniqueID& id) {
  PackedItems::PushLSN(block, id.URID);
  PackedItems::PushLSN(block, id.PrevTranLSN);
  return block;
}

Block& operator>>(Block& block, SUniqueID& id) {
  PackedItems::ShiftLSN(block, id.URID);
  PackedItems::ShiftLSN(block, id.PrevTranLSN);
  return block;
}

// The unnamed flag has no effect on the output. Columns are numbered from 0, and constraint lines
// are indented beneath their column.
void Dump(Registrator& reg, const std::vector<SDB2LogRecordDataField>& columns, bool) {
  int n = 0;
  for (const SDB2LogRecordDataField& c : columns) {
    reg.Write("#%2d: %s %s = '%s'\n", n++, Text(c.getTypeName()).c_str(), Text(c.getName()).c_str(),
              Text(c.getValue()).c_str());
    if (c.getColConstraints().empty()) continue;
    reg.NextLevel();
    for (const SColConstraint& k : c.getColConstraints())
      reg.Write("%s %d %s\n", Text(k.getName()).c_str(), k.getConstIdx(), ToString(k.getConstType()).c_str());
    reg.PrevLevel();
  }
}

void HistoryEntry::Dump(Registrator& reg) const {
  reg.Write("%s.%s [%d/%d]\n", Text(Creator).c_str(), Text(Name).c_str(), TID, FID);
  reg.NextLevel();
  reg.Write("action: %s\n", ToString(action).c_str());
  reg.Write("tstamp: %s\n", tstamp2str(tstamp, 2).c_str());
  reg.Write("URID: %s\n", ToString(URID).c_str());
  reg.Write("RID: 0x%x\n", RID);
  reg.Write("PLSN: %s\n", ToString(PLSN).c_str());
  reg.Write("Creator: \"%s\"\n", Text(Creator).c_str());
  reg.Write("Name: \"%s\"\n", Text(Name).c_str());
  reg.Write("Tablespace: \"%s\"\n", Text(Tablespace).c_str());
  reg.Write("IndexTSpace: \"%s\"\n", Text(IndexTSpace).c_str());
  reg.Write("LongTSpace: \"%s\"\n", Text(LongTSpace).c_str());
  reg.Write("constraintName: \"%s\"\n", Text(constraintName).c_str());
  reg.Write("old_structure:\n");
  // The call below needs its global qualifier, because inside the class the member Dump hides the
  // free function that takes a column list.
  reg.NextLevel();
  ::Dump(reg, old_structure, true);
  reg.PrevLevel();
  reg.Write("structure:\n");
  reg.NextLevel();
  ::Dump(reg, structure, true);
  reg.PrevLevel();
  reg.Write("constraints:\n");
  reg.NextLevel();
  constraints.dump(reg);
  reg.PrevLevel();
  reg.PrevLevel();
}
