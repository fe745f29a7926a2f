/*
 * Answers what happened to a table between two times, both ends included. It goes through the
 * table's index elements: the yes/no test needs nothing else, while the listing also reads the
 * full entries from the History.
 */
#include <algorithm>

#include "foundation/Revisor.h"
#include "history/Archeologist.h"

QEV_REVISION(ArcheologistTimeframe);

bool Archeologist::CARD_HasElementOf(int tid, int fid, long from, long to,
                                     const std::vector<HistoryAction>& actions) const {
  if (to < from) return false;
  const std::vector<TIx>* list = m_TFTMap.GetList(tid, fid);
  if (list == nullptr) return false;
  // A table alteration is recorded only when columns were added, so every
  // ALTER entry changed the column layout.
  return std::any_of(list->begin(), list->end(), [&](const TIx& x) {
    return x.tstamp >= from && x.tstamp <= to &&
           std::find(actions.begin(), actions.end(), x.action) != actions.end();
  });
}

void Archeologist::GetTimeframeActivity(long from, long to, int tid, int fid, std::vector<HistoryEntry>& out) {
  const std::vector<TIx>* list = m_TFTMap.GetList(tid, fid);
  if (list == nullptr || to < from) return;
  for (const TIx& x : *list) {
    if (x.tstamp < from || x.tstamp > to) continue;
    HistoryEntry e;
    if (m_pHistory != nullptr && x.ix >= 0) {
      ReadHistoryEntry(x.ix, e);
    } else {
      // Without a History entry to read, only the action and the time are known from the index; no
      // other field is filled in here.
      e.action = x.action;
      e.tstamp = x.tstamp;
    }
    out.push_back(e);
  }
}
