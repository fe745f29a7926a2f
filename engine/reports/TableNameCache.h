#ifndef QEV_REPORTS_TABLENAMECACHE_H
#define QEV_REPORTS_TABLENAMECACHE_H

#include <unicode/unistr.h>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <unordered_map>

class Archeologist;

// The names of the tables a summary pass reports, asked of the catalog
// history once per table (table-space id, table id) and kept until the
// history may have changed: a pass invalidates the cache whenever a
// committed transaction may have changed the catalog (or the tracker
// learnt of such a change), so every answer stays the one the tracker would
// give at the commit time asked.
//
// A name the tracker cannot give stays empty, and an empty answer is kept
// like any other.
class TableNameCache {
 public:
  struct Names {
    icu::UnicodeString nodegroup;
    icu::UnicodeString tablespace;
    icu::UnicodeString owner;
    icu::UnicodeString table;
    // The number of the four names (Intern); -1 until it is given.
    int id = -1;
  };

  // The names of the table at the time: from the cache, or from the
  // tracker's node group, table space and table name lookups.
  // Asked once per operation: the answers given lately are tried first, in
  // a small table indexed by the key's hash (one load, where the map walks a
  // bucket and a node).
  const Names& Get(Archeologist& tracker, long time, uint16_t tablespaceId, uint16_t tableId) {
    const uint32_t key = static_cast<uint32_t>(tablespaceId) << 16 | tableId;
    const Recent& recent = m_recent[Slot(key)];
    if (recent.names != nullptr && recent.key == key && recent.generation == m_nGeneration) return *recent.names;
    return Find(tracker, time, tablespaceId, tableId);
  }
  // Forgets every answer (not the numbers of the names).
  void Invalidate() {
    m_names.clear();
    if (++m_nGeneration == 0) {
      // After 2^32 generations an old entry could pass for a new one.
      m_recent.fill(Recent{});
      m_nGeneration = 1;
    }
  }
  // Numbers the four names of a table: equal names get the same number for
  // the life of the cache, so that counts can be kept by number. Sets and
  // returns names.id.
  int Intern(Names& names);
  // The names of a number Intern gave; the reference stays valid.
  const Names& Interned(int id) const { return m_interned[static_cast<size_t>(id)]; }
  int GetInternedCount() const { return static_cast<int>(m_interned.size()); }
  // How many tables the tracker was asked about (for the trace).
  unsigned long GetLookups() const { return m_nLookups; }

 private:
  const Names& Find(Archeologist& tracker, long time, uint16_t tablespaceId, uint16_t tableId);

  // An answer given lately (in m_names, whose entries stay in place), valid
  // while the generation is the cache's: Invalidate starts a new one.
  struct Recent {
    uint32_t key = 0;
    uint32_t generation = 0;
    const Names* names = nullptr;
  };
  enum { kRecentBits = 6 };
  static size_t Slot(uint32_t key) { return (key * 0x9E3779B1u) >> (32 - kRecentBits); }

  std::unordered_map<uint32_t, Names> m_names;
  std::array<Recent, size_t{1} << kRecentBits> m_recent{};
  uint32_t m_nGeneration = 1;
  std::map<std::array<icu::UnicodeString, 4>, int> m_ids;
  std::deque<Names> m_interned;
  unsigned long m_nLookups = 0;
};

#endif
