// The History store read back: the entry of a table or table space in force
// at a time or log position, and the printout of a time range.
#include <cstdio>
#include <string>

#include "foundation/Block.h"
#include "foundation/BoundLogger.h"
#include "foundation/FileStorage.h"
#include "foundation/Revisor.h"
#include "foundation/TextUtils.h"
#include "history/Archeologist.h"

QEV_REVISION(ArcheologistHistory);

namespace {

// Entries kept read; past this many the cache starts afresh.
constexpr size_t kEntryCacheSize = 4096;

// The answer for the entry in force; after and before tell how the entry
// stands to the moment asked.
ArcheoRet Verdict(const HistoryEntry& e, bool after, bool before, BoundLogger& bl) {
  switch (e.action) {
    case ha_CreateTable:
    case ha_ReorgTable:
      return after ? aret_NoDataFound : aret_Success;  // not yet created
    case ha_DropTable:
      return before ? aret_NotExists : aret_Success;  // dropped before; or the table as it was
    case ha_AlterTable:
    case ha_AddConstraint:
    case ha_DropConstraint:
      return aret_Success;
    default:
      bl("unexpected action %s in the table index", ToString(e.action).c_str());
      return aret_NoDataFound;
  }
}

}  // namespace

const HistoryEntry& Archeologist::HistoryEntryAt(int pos) {
  auto it = m_entryCache.find(pos);
  if (it != m_entryCache.end()) return it->second;
  HistoryEntry e;
  LoadHistoryEntry(pos, e);
  if (m_entryCache.size() >= kEntryCacheSize) m_entryCache.clear();
  return m_entryCache.emplace(pos, std::move(e)).first->second;
}

void Archeologist::ReadHistoryEntry(int pos, HistoryEntry& out) { out = HistoryEntryAt(pos); }

void Archeologist::LoadHistoryEntry(int pos, HistoryEntry& out) {
  Block b;
  m_pHistory->ReadBlock(pos, &b, nullptr);
  b >> out;
}

const HistoryEntry* Archeologist::HistoryEntryInForce(int tid, int fid, long t, ArcheoRet& ret, int* position) {
  BoundLogger bl("Archeologist::GetHistoryEntry", "%d, %d, %ld", tid, fid, t);
  ret = aret_NoDataFound;
  const int p = m_TFTMap.GetIndex(tid, fid, t);
  if (position != nullptr) *position = p;
  if (p < 0 || m_pHistory == nullptr) return nullptr;
  const HistoryEntry& e = HistoryEntryAt(p);
  ret = Verdict(e, e.tstamp > t, e.tstamp < t, bl);
  bl.SetValue_int(ret);
  return &e;
}

const HistoryEntry* Archeologist::HistoryEntryInForce(int tid, int fid, const SUniqueID& u, ArcheoRet& ret,
                                                      int* position) {
  BoundLogger bl("Archeologist::GetHistoryEntry", "%d, %d, %s", tid, fid, ToString(u).c_str());
  ret = aret_NoDataFound;
  const int p = m_TFTMap.GetIndex(tid, fid, u);
  if (position != nullptr) *position = p;
  if (p < 0 || m_pHistory == nullptr) return nullptr;
  const HistoryEntry& e = HistoryEntryAt(p);
  const SUniqueID id = e.GetUniqueID();
  ret = Verdict(e, id > u, id < u, bl);
  bl.SetValue_int(ret);
  return &e;
}

ArcheoRet Archeologist::GetHistoryEntry(HistoryEntry& out, int tid, int fid, long t) {
  ArcheoRet ret;
  if (const HistoryEntry* e = HistoryEntryInForce(tid, fid, t, ret)) out = *e;
  return ret;
}

ArcheoRet Archeologist::GetHistoryEntry(HistoryEntry& out, int tid, int fid, const SUniqueID& u) {
  ArcheoRet ret;
  if (const HistoryEntry* e = HistoryEntryInForce(tid, fid, u, ret)) out = *e;
  return ret;
}

namespace {

// The position of a table space's entry in force: the last element before
// the moment, or the first one at or after it when that is the moment
// itself or a drop (which holds the table space as it was). -1 when none.
template <class Before, class Exact>
int TablespacePosition(const std::vector<TIx>& index, int tsid, Before before, Exact exact) {
  int pos = -1;
  for (const TIx& x : index) {
    if (x.tsid != tsid) continue;
    if (before(x)) {
      pos = x.ix;
      continue;
    }
    if (x.action == ha_DropTablespace || exact(x)) pos = x.ix;
    break;
  }
  return pos;
}

}  // namespace

ArcheoRet Archeologist::GetSTSEntry(HistoryEntry& out, int tsid, long t) {
  BoundLogger bl("Archeologist::GetSTSEntry", "%d, %ld", tsid, t);
  const int p = TablespacePosition(
      m_TSIxs, tsid, [t](const TIx& x) { return x.tstamp < t; }, [t](const TIx& x) { return x.tstamp == t; });
  if (p < 0 || m_pHistory == nullptr) return aret_NoDataFound;
  ReadHistoryEntry(p, out);
  return aret_Success;
}

ArcheoRet Archeologist::GetSTSEntry(HistoryEntry& out, int tsid, const SUniqueID& u) {
  BoundLogger bl("Archeologist::GetSTSEntry", "%d, %s", tsid, ToString(u).c_str());
  const int p = TablespacePosition(
      m_TSIxs, tsid, [&u](const TIx& x) { return x.uid < u; }, [&u](const TIx& x) { return x.uid == u; });
  if (p < 0 || m_pHistory == nullptr) return aret_NoDataFound;
  ReadHistoryEntry(p, out);
  return aret_Success;
}

void Archeologist::PrintHistory(FILE* out, bool withStructure, long from, long to) {
  BoundLogger bl("Archeologist::PrintHistory", "%d, %ld, %ld", withStructure, from, to);
  if (m_pHistory == nullptr) {
    std::fprintf(out, "history not initialized\n");
    return;
  }
  HistoryEntry e;
  for (int i = 0; i < m_pHistory->GetNumRecords(); ++i) {
    LoadHistoryEntry(i, e);
    if (e.tstamp < from) continue;
    if (e.tstamp > to) break;  // the History is in the order of the log
    std::fprintf(out, "%s\n", ToString(e.GenerateDDLComment(), nullptr).c_str());
    std::fprintf(out, "%s\n", ToString(e.GenerateInfoComment(), nullptr).c_str());
    std::fprintf(out, "%s\n", ToString(e.GenerateDDLStatement(), nullptr).c_str());
    if (withStructure) std::fprintf(out, "%s\n", ToString(e.structure).c_str());
    std::fprintf(out, "\n\n");
  }
}
