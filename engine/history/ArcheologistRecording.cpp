// History entries appended to the History store, with the table index, the
// table-space index and the RID map kept in step.
#include "foundation/Block.h"
#include "foundation/BoundLogger.h"
#include "foundation/Exception.h"
#include "foundation/FileStorage.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "history/Archeologist.h"
#include "history/Completisator.h"

QEV_REVISION(ArcheologistRecording);

void Archeologist::MemorizeAction(const HistoryEntry& entry) {
  BoundLogger bl("Archeologist::MemorizeAction", "%p(%s)", static_cast<void*>(this), ToString(entry.action).c_str());
  if (m_pHistory == nullptr) QEV_INTERNAL_ERROR();
  // The record count before the write is the position the entry gets, and the indexes refer to it.
  const int pos = m_pHistory->GetNumRecords();
  if (bl.IsActive()) {
    bl("position %d", pos);
    entry.Dump(Reg);
  }
  // This test and the table-space test below rely on the order of the action values: table actions
  // come before ha_CreateTablespace, and ha_DropTablespace is the last.
  if (entry.action < ha_CreateTable || entry.action > ha_DropTablespace) {
    bl("refused: no valid action");
    return;
  }
  Block record;
  record << entry;
  if (entry.action >= ha_CreateTablespace) {
    m_pHistory->AddBlock(record, -1);
    m_TSIxs.emplace_back(entry.tstamp, entry.GetUniqueID(), pos, entry.action, entry.TID);
    bl("table-space event written");
    return;
  }
  if (entry.TID == 0 && entry.FID == 0) {
    bl("refused: virtual object");
    return;
  }
  if ((entry.action == ha_CreateTable || entry.action == ha_DropTable) && entry.structure.empty()) {
    bl("refused: ghost (no columns)");
    return;
  }
  // Called ahead of the test for TID -1, so that incomplete entries are passed on with their
  // position too. RepairHistory() later asks for completed entries by that position.
  if (m_pCompletisator != nullptr) m_pCompletisator->ProcessEntry(entry, pos);
  m_pHistory->AddBlock(record, -1);
  if (entry.TID == -1) {
    bl("incomplete entry written, not indexed");
    return;
  }
  m_TFTMap.Add(entry.TID, entry.FID, entry.tstamp, entry.GetUniqueID(), pos, entry.action);
  // A drop takes the table out of the RID map; any other table action stores its entry as the
  // latest under that RID.
  if (entry.action == ha_DropTable)
    m_RIDMap.Remove(entry.RID);
  else
    *m_RIDMap.GetPtr(entry.RID, true) = entry;
  bl("table event written and indexed");
}
