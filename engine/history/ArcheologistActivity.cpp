// Activity queries: which catalog events of a table, or of every table
// matching a set of filters, lie in a span of time or of log positions.
#include <algorithm>

#include "foundation/BoundLogger.h"
#include "foundation/FileStorage.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/TextUtils.h"
#include "history/Archeologist.h"

// Answers activity queries by two routes. Queries for one table, or for all groups at once, walk
// the per-table entry lists in m_TFTMap and read a full history entry only where its content is
// needed. Filtered queries scan the history store itself, starting at a position found by binary
// search in m_historyBounds, the running maxima of time and log position that ExtendHistoryBounds
// brings up to date first. Both ends of a span are inclusive, and results are appended to the
// caller's vector without clearing it.
QEV_REVISION(ArcheologistActivity);

namespace {

bool IsSet(const icu::UnicodeString& s) { return !s.isBogus() && !s.isEmpty(); }

}  // namespace

// A null or empty list means no restriction. Otherwise the table must equal one list element
// exactly in the form creator.name, so creator A and name T1 match only "A.T1".
bool CompliantTable(const std::vector<icu::UnicodeString>* tables, const icu::UnicodeString& creator,
                    const icu::UnicodeString& name) {
  if (tables == nullptr || tables->empty()) return true;
  const icu::UnicodeString full = creator + icu::UnicodeString(u".") + name;
  for (const icu::UnicodeString& t : *tables)
    if (t == full) return true;
  return false;
}

// Only create, drop, reorg and alter can make the result true; any other action in the set is
// passed over by the default case. The list walk relies on ascending time stamps, since it stops
// at the first one beyond to.
bool Archeologist::CARD_HasElementOf(int tid, int fid, long from, long to, const std::set<HistoryAction>& actions) {
  BoundLogger bl("Archeologist::CARD_HasElementOf", "%d, %d, %ld, %ld", tid, fid, from, to);
  if (from > to) return false;
  const std::vector<TIx>* list = m_TFTMap.GetList(tid, fid);
  if (list == nullptr) return false;
  auto it = list->begin();
  while (it != list->end() && it->tstamp < from) ++it;
  HistoryEntry e;
  for (; it != list->end() && it->tstamp <= to; ++it) {
    if (actions.count(it->action) == 0) continue;
    switch (it->action) {
      case ha_CreateTable:
      case ha_DropTable:
      case ha_ReorgTable:
        bl.SetValue_bool(true);
        return true;
      // An alter counts only if it changed the number of structure elements: 5 before and 6 after
      // returns true, while 5 and 5 lets the search go on to later entries.
      case ha_AlterTable:
        // This break leaves only the switch, so a later create, drop or reorg in the span can
        // still give true without the store.
        if (m_pHistory == nullptr) break;
        ReadHistoryEntry(it->ix, e);
        if (e.structure.size() != e.old_structure.size()) {
          bl.SetValue_bool(true);
          return true;
        }
        break;
      default:
        break;
    }
  }
  bl.SetValue_bool(false);
  return false;
}

void Archeologist::GetTimeframeActivity(long from, long to, const TFIxes& list, std::vector<HistoryEntry>& out) {
  if (from > to || m_pHistory == nullptr) return;
  const std::vector<TIx>& v = list.GetList();
  HistoryEntry e;
  for (size_t i = static_cast<size_t>(list.Get_LE_Pos(from)); i < v.size(); ++i) {
    // The start position is only a starting point; this test is what keeps entries before from out
    // of the result.
    if (v[i].tstamp < from) continue;
    if (v[i].tstamp > to) break;
    ReadHistoryEntry(v[i].ix, e);
    out.push_back(e);
  }
}

void Archeologist::GetTimeframeActivity(long from, long to, int tid, int fid, std::vector<HistoryEntry>& out) {
  BoundLogger bl("Archeologist::GetTimeframeActivity", "%ld, %ld, %d, %d", from, to, tid, fid);
  // Here 0/0 selects every group, unlike the collectors below, where -1 is the wildcard. The
  // output is then ordered group by group, not by time across all tables.
  if (tid == 0 && fid == 0) {
    for (const TFIxes& group : m_TFTMap.GetRootList()) GetTimeframeActivity(from, to, group, out);
    return;
  }
  const TFIxes* group = m_TFTMap.GetListEnvelope(tid, fid);
  if (group == nullptr) {
    bl("no History of [%d/%d]", tid, fid);
    return;
  }
  GetTimeframeActivity(from, to, *group, out);
}

void Archeologist::ExtendHistoryBounds() {
  HistoryBounds& b = m_historyBounds;
  const int count = m_pHistory != nullptr ? m_pHistory->GetNumRecords() : 0;
  // Another store, or one cut back or emptied since: counted afresh.
  if (b.of != m_pHistory || static_cast<int>(b.maxTime.size()) > count) b = HistoryBounds{m_pHistory, {}, {}};
  HistoryEntry e;
  // Only entries not yet covered are loaded: with 3 maxima held and 5 records, just entries 3 and
  // 4 are read.
  for (int i = static_cast<int>(b.maxTime.size()); i < count; ++i) {
    LoadHistoryEntry(i, e);
    const SUniqueID id = e.GetUniqueID();
    // Storing the maximum so far, not the entry's own time, keeps the vector non-decreasing, which
    // the binary searches require. Times 10, 30, 20, 40 become 10, 30, 30, 40.
    b.maxTime.push_back(b.maxTime.empty() ? e.tstamp : std::max(b.maxTime.back(), static_cast<long>(e.tstamp)));
    b.maxID.push_back(b.maxID.empty() || b.maxID.back() < id ? id : b.maxID.back());
  }
}

bool Archeologist::HasHistoryBetween(long from, long to) {
  if (m_bAmnesic || m_pHistory == nullptr || from > to) return false;
  ExtendHistoryBounds();
  // The History is in log order; the first entry whose running maximum
  // time reaches from is the first entry at or after from, and its time is
  // that maximum.
  const auto& maxTime = m_historyBounds.maxTime;
  const auto first = std::lower_bound(maxTime.begin(), maxTime.end(), from);
  return first != maxTime.end() && *first <= to;
}

// Shared scan for both collectors; before and after decide what lies outside the span, whether by
// time or by log position. For tid and fid, -1 means any, and a bogus or empty string switches its
// filter off.
template <class Before, class After>
void Archeologist::CollectActivity(std::vector<HistoryEntry>& out, int first, Before before, After after, int tid,
                                   int fid,
                                   const icu::UnicodeString& nodeGroup, const icu::UnicodeString& tablespace,
                                   const icu::UnicodeString& creator, const icu::UnicodeString& name,
                                   std::vector<icu::UnicodeString>* tables) {
  BoundLogger bl("Archeologist::AdvancedActivityCollector", "%d, %d", tid, fid);
  if (m_bAmnesic) return;
  if (m_pHistory == nullptr) {
    bl("no History");
    return;
  }
  const bool byPlace = IsSet(nodeGroup) || IsSet(tablespace);
  HistoryEntry e;
  const int count = m_pHistory->GetNumRecords();
  for (int i = first; i < count; ++i) {
    ReadHistoryEntry(i, e);
    if (after(e)) break;  // the History is in log order
    // Still needed although the scan starts at first: with times 10, 30, 20, 40 and from 25 it
    // starts at the 30, and the 20 behind it must be skipped.
    if (before(e)) continue;
    if ((tid != -1 && e.TID != tid) || (fid != -1 && e.FID != fid)) continue;
    if ((IsSet(creator) && e.Creator != creator) || (IsSet(name) && e.Name != name)) continue;
    if (!CompliantTable(tables, e.Creator, e.Name)) continue;
    // The place lookup comes last, so it runs only for entries that passed the other filters. An
    // entry whose place can't be determined is left out of the result.
    if (byPlace) {
      icu::UnicodeString group, space;
      const ArcheoRet ret = GetCorrectNGTS(e.GetUniqueID(), e.TID, e.FID, &group, &space, nullptr, nullptr);
      if (ret != aret_Success) {
        if (bl.IsActive()) {
          bl("no node group and table space for the entry at %d: %s", i, ToString(ret).c_str());
          e.Dump(Reg);
        }
        continue;
      }
      if ((IsSet(nodeGroup) && group != nodeGroup) || (IsSet(tablespace) && space != tablespace)) continue;
    }
    out.push_back(e);
  }
}

void Archeologist::AdvancedActivityCollector(std::vector<HistoryEntry>& out, long from, long to, int tid, int fid,
                                             const icu::UnicodeString& nodeGroup,
                                             const icu::UnicodeString& tablespace, const icu::UnicodeString& creator,
                                             const icu::UnicodeString& name, std::vector<icu::UnicodeString>* tables) {
  ExtendHistoryBounds();
  const auto& maxTime = m_historyBounds.maxTime;
  // If from lies beyond every maximum, first equals the record count and the scan reads nothing.
  const int first = static_cast<int>(std::lower_bound(maxTime.begin(), maxTime.end(), from) - maxTime.begin());
  CollectActivity(
      out, first, [from](const HistoryEntry& e) { return e.tstamp < from; },
      [to](const HistoryEntry& e) { return e.tstamp > to; }, tid, fid, nodeGroup, tablespace, creator, name, tables);
}

void Archeologist::AdvancedActivityCollector(std::vector<HistoryEntry>& out, SUniqueID from, SUniqueID to, int tid,
                                             int fid, const icu::UnicodeString& nodeGroup,
                                             const icu::UnicodeString& tablespace, const icu::UnicodeString& creator,
                                             const icu::UnicodeString& name, std::vector<icu::UnicodeString>* tables) {
  ExtendHistoryBounds();
  const auto& maxID = m_historyBounds.maxID;
  // Same search over log positions; maxID never falls, so no entry ahead of first can have a
  // position at or after from.
  const int first = static_cast<int>(std::lower_bound(maxID.begin(), maxID.end(), from) - maxID.begin());
  CollectActivity(
      out, first, [&from](const HistoryEntry& e) { return e.GetUniqueID() < from; },
      [&to](const HistoryEntry& e) { return e.GetUniqueID() > to; }, tid, fid, nodeGroup, tablespace, creator, name,
      tables);
}
