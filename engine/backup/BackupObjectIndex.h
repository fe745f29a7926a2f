#ifndef QEV_BACKUP_BACKUPOBJECTINDEX_H
#define QEV_BACKUP_BACKUPOBJECTINDEX_H

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

// The objects of a backup image in image order, as one walk found them:
// where each object's data lies (session and byte position), its place in
// the stream, and the header fields that page and table look-ups ask for.
// Built once, it answers those look-ups without walking the image again.
class BackupObjectIndex {
 public:
  struct Entry {
    uint32_t session = 0;
    uint64_t dataAt = 0;   // byte position of the data in its session
    uint64_t ordinal = 0;  // objects delivered before it by a walk
    uint16_t tid = 0;
    uint16_t fid = 0;
    uint8_t type = 0;
    uint32_t fileOffset = 0;
    uint32_t dataSize = 0;
    std::string name;  // the object name's bytes up to its NUL
  };

  void Add(Entry entry);
  size_t Size() const { return m_entries.size(); }
  const Entry& operator[](size_t i) const { return m_entries[i]; }

  // The first object, in image order, of the table-space, table and type
  // that holds the whole page of pageSize bytes (the table is not compared
  // for the pages of a DMS table space, type 12). Page numbers and file
  // offsets count in units of pageSize.
  const Entry* FindPage(uint16_t tid, uint16_t fid, uint8_t type, uint32_t page, uint32_t pageSize) const;
  // The first object of the table, whatever its type.
  const Entry* FindTable(uint16_t tid, uint16_t fid) const;

 private:
  using Key = std::tuple<uint16_t, uint16_t, uint8_t>;
  struct Run {
    std::vector<size_t> entries;  // in image order
    // The file offsets rise in image order: the object that can hold a page
    // is found by binary search (when the objects do not overlap).
    bool rising = true;
    // For the page size asked last: per entry the largest end (first page
    // past its data) of the entries up to it.
    mutable uint32_t pageSize = 0;
    mutable std::vector<uint64_t> reach;
  };
  // The first page past the object's whole pages.
  static uint64_t End(const Entry& e, uint32_t pageSize);

  std::vector<Entry> m_entries;
  std::map<Key, Run> m_runs;
  std::map<std::pair<uint16_t, uint16_t>, size_t> m_firstOfTable;
};

#endif
