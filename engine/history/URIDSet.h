// The URIDs of the committed catalog transactions already parsed, so that a
// transaction met again after a restart is skipped.
//
// Packed form: one 6-byte item per URID in ascending order, then an item of
// six zero bytes that ends the set. A zero URID cannot be told from that
// end and is therefore left out of the packing (it stays in the set in
// memory).
#ifndef QEV_HISTORY_URIDSET_H
#define QEV_HISTORY_URIDSET_H

#include <set>

#include "foundation/SQLU_LSN.h"

class Block;

class URIDSet {
 public:
  bool exists(const SQLU_LSN& urid) const { return m_Set.count(urid) != 0; }
  // Nothing when present.
  void add(const SQLU_LSN& urid) { m_Set.insert(urid); }
  // Nothing when absent.
  void del(const SQLU_LSN& urid) { m_Set.erase(urid); }
  int size() const { return static_cast<int>(m_Set.size()); }
  void clear() { m_Set.clear(); }
  const std::set<SQLU_LSN>& GetSet() const { return m_Set; }

  void pack(Block& block) const;
  // Adds the stored URIDs to those the set holds. An item that is not 6
  // bytes long fails with "QEV0191E", a set without its end item with the
  // block's "QEV0188E"; the URIDs read before stay added.
  void unpack(Block& block);

 private:
  std::set<SQLU_LSN> m_Set;
};

#endif
