#ifndef QEV_REPORTS_TABLENAMECACHE_H
#define QEV_REPORTS_TABLENAMECACHE_H

#include <unicode/unistr.h>

#include <cstdint>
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
  };

  // The names of the table at the time: from the cache, or from the
  // tracker's node group, table space and table name lookups.
  const Names& Get(Archeologist& tracker, long time, uint16_t tablespaceId, uint16_t tableId);
  // Forgets every answer.
  void Invalidate() { m_names.clear(); }
  // How many tables the tracker was asked about (for the trace).
  unsigned long GetLookups() const { return m_nLookups; }

 private:
  std::unordered_map<uint32_t, Names> m_names;
  unsigned long m_nLookups = 0;
};

#endif
