/*
 * Keeps one table's index elements sorted by identity and finds the entry in force at a time or an
 * identity. Add places elements, and Index starts its scan where LEPos puts it. The time searches
 * bisect the same list, so they need timestamps that ascend along with the identities.
 */
#include "history/TFIxes.h"

#include "foundation/Block.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"

QEV_REVISION(TFIxes);

namespace {

// The key of an element for the time searches and for the identity ones.
long KeyOf(const TIx& x, long) { return x.tstamp; }
const SUniqueID& KeyOf(const TIx& x, const SUniqueID&) { return x.uid; }

// Entries that also describe the table as it was before them.
bool HoldsEarlierStructure(HistoryAction a) {
  return a == ha_AlterTable || a == ha_DropConstraint || a == ha_DropTable;
}

}  // namespace

template <class Key>
int TFIxes::GEPos(const Key& key) const {
  const int n = GetSize();
  if (n == 0 || !(KeyOf(m_List[0], key) < key)) return 0;
  int lo = 0, hi = n;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (KeyOf(m_List[mid], key) < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  // For keys 10, 20, 30, 40 and argument 25, hi drops to 2, lo rises to 2, and the result is 2,
  // the position of 30.
  return lo;
}

template <class Key>
int TFIxes::LEPos(const Key& key) const {
  const int n = GetSize();
  if (n == 0 || !(KeyOf(m_List[0], key) < key)) return 0;
  int lo = 0, hi = n;
  // The last key below the argument stays within lo..hi, so stopping at a gap of 1 leaves lo at
  // most one short. For keys 10, 20, 30, 40 and argument 25, mid 2 sets hi to 1 and the result is
  // 0, though 20 at position 1 is also below.
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (KeyOf(m_List[mid], key) < key)
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

template <class Key>
int TFIxes::Index(const Key& key) const {
  int result = -1;
  for (int i = LEPos(key); i < GetSize(); ++i) {
    const TIx& x = m_List[i];
    const auto& k = KeyOf(x, key);
    // The scan starts at or before the last smaller key, so this meets the first of several equal
    // keys.
    if (k == key) return x.ix;
    if (key < k) {
      // A result of -1 means that no element lies below the argument, so only the very first
      // element can be taken this way.
      if (result == -1 && HoldsEarlierStructure(x.action)) result = x.ix;
      break;
    }
    result = x.ix;
  }
  return result;
}

int TFIxes::Get_GE_Pos(long t) const { return GEPos(t); }
int TFIxes::Get_GE_Pos(const SUniqueID& u) const { return GEPos(u); }
int TFIxes::Get_LE_Pos(long t) const { return LEPos(t); }
int TFIxes::Get_LE_Pos(const SUniqueID& u) const { return LEPos(u); }
int TFIxes::GetIndex(long t) const { return Index(t); }
int TFIxes::GetIndex(const SUniqueID& u) const { return Index(u); }

void TFIxes::Add(long tstamp, const SUniqueID& uid, int ix, HistoryAction action) {
  // LEPos stops before any equal identities; the loop then steps past them, which keeps them in
  // the order added.
  int pos = LEPos(uid);
  while (pos < GetSize() && !(uid < m_List[pos].uid)) ++pos;
  m_List.insert(m_List.begin() + pos, TIx(tstamp, uid, ix, action, -1));
}

void TFIxes::Pack(Block& block) const {
  // Unpack reads two ints and then the list, so widths and order must match there.
  block.Push(static_cast<int>(m_TIDFID.TID));
  block.Push(static_cast<int>(m_TIDFID.FID));
  block << m_List;
}

void TFIxes::Unpack(Block& block) {
  m_TIDFID.TID = block.ShiftInt();
  m_TIDFID.FID = block.ShiftInt();
  block >> m_List;
}

void TFIxes::Dump(Registrator& reg) const {
  reg.Write("[%d/%d]:\n", m_TIDFID.TID, m_TIDFID.FID);
  reg.NextLevel();
  reg << m_List;
  reg.PrevLevel();
}
