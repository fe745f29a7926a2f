/*
 * Groups index elements by table, with the groups sorted by TIDFID, and passes each search on to
 * the group of its table. FindPos serves both insertion and lookup, so every change to the list
 * must keep it sorted and free of duplicate identities. Unpack does not sort: it relies on the
 * order in which Pack wrote the groups.
 */
#include "history/TFTMap.h"

#include "foundation/Block.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "history/PackedItems.h"

QEV_REVISION(TFTMap);

namespace {

// The bytes one group takes at least when packed: identity and an empty
// list.
unsigned int MinGroupBytes() {
  // Measured once by packing an empty group, so it follows any change to the packed form.
  static const unsigned int n = PackedItems::SizeOf([](Block& b) { TFIxes().Pack(b); });
  return n;
}

}  // namespace

// Returns the group's position, or where it would have to be inserted, so callers must compare the
// identity themselves. With groups a < b < c and an id between b and c, lo moves to 2, hi to 2,
// and the result is 2, in front of c.
int TFTMap::FindPos(const TIDFID& id) const {
  const int n = static_cast<int>(m_Root.size());
  if (n == 0 || !(m_Root[0].GetTIDFID() < id)) return 0;
  int lo = 0, hi = n;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const TIDFID& at = m_Root[mid].GetTIDFID();
    if (at < id)
      lo = mid + 1;
    else if (at == id)
      return mid;
    else
      hi = mid;
  }
  return lo;
}

void TFTMap::Add(int tid, int fid, long tstamp, const SUniqueID& uid, int ix, HistoryAction action) {
  const TIDFID id(tid, fid);
  const int pos = FindPos(id);
  // The size test must come first: for an id above all groups, pos is one past the end.
  if (pos == static_cast<int>(m_Root.size()) || m_Root[pos].GetTIDFID() != id)
    m_Root.insert(m_Root.begin() + pos, TFIxes(id));
  m_Root[pos].Add(tstamp, uid, ix, action);
}

const TFIxes* TFTMap::GetListEnvelope(int tid, int fid) const {
  const TIDFID id(tid, fid);
  const int pos = FindPos(id);
  // The pointer goes into m_Root, so an Add that inserts a new group, a Clear or an Unpack can
  // leave it dangling.
  if (pos < static_cast<int>(m_Root.size()) && m_Root[pos].GetTIDFID() == id) return &m_Root[pos];
  return nullptr;
}

const std::vector<TIx>* TFTMap::GetList(int tid, int fid) const {
  const TFIxes* group = GetListEnvelope(tid, fid);
  return group ? &group->GetList() : nullptr;
}

int TFTMap::GetIndex(int tid, int fid, long t) const {
  const TFIxes* group = GetListEnvelope(tid, fid);
  return group ? group->GetIndex(t) : -1;
}

int TFTMap::GetIndex(int tid, int fid, const SUniqueID& u) const {
  const TFIxes* group = GetListEnvelope(tid, fid);
  return group ? group->GetIndex(u) : -1;
}

int TFTMap::GetSize() const {
  int n = 0;
  for (const TFIxes& group : m_Root) n += group.GetSize();
  // Counts elements over all groups, whereas Dump prints the number of groups.
  return n;
}

void TFTMap::Pack(Block& block) const {
  block.PushSize(static_cast<unsigned int>(m_Root.size()));
  for (const TFIxes& group : m_Root) group.Pack(block);
}

void TFTMap::Unpack(Block& block) {
  m_Root.clear();
  const unsigned int n = block.ShiftSize();
  // The stored count is checked against the block's size before reserve uses it, so a damaged
  // count does not first lead to a huge allocation.
  PackedItems::CheckCount(n, block.GetSize(), MinGroupBytes(), "table groups");
  m_Root.reserve(n);
  for (unsigned int i = 0; i < n; ++i) {
    // Each group is unpacked in place, so a failure midway leaves the groups read so far and a
    // partly filled last one.
    m_Root.emplace_back();
    m_Root.back().Unpack(block);
  }
}

void TFTMap::Dump(Registrator& reg) const {
  const char* line = "--------------------------------------------------------\n";
  reg.Write("TFTMap with %d groups\n", static_cast<int>(m_Root.size()));
  reg.Write("%s", line);
  reg.NextLevel();
  for (const TFIxes& group : m_Root) group.Dump(reg);
  reg.PrevLevel();
  reg.Write("%s", line);
}
