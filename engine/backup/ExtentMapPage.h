#ifndef QEV_BACKUP_EXTENTMAPPAGE_H
#define QEV_BACKUP_EXTENTMAPPAGE_H

// A view of one extent map page of a DMS object: the 48-byte page header,
// the entry count at page byte 60 and from page byte 88 one 32-bit pool page
// number per entry, each the first page of an extent of the object (or of
// an extent of further map pages). The entry area ends 8 bytes before the
// page's end, so a page of P bytes has (P - 96) / 4 slots; on the last page
// of a map extent the last 16 slots hold second-level entries.
//
// The stored entry count is not trusted: the entries read are cut to the
// slots the page has, so no entry is ever read past the page.

#include <cstdint>
#include <cstring>

#include "db2access/DB2Page.h"
#include "db2access/TablespaceFormat.h"

class ExtentMapPage {
 public:
  static constexpr uint32_t c_nEntryCountAt = 48 + emp::kEntries;  // 60
  static constexpr uint32_t c_nFirstEntryAt = 48 + emp::kFirstEntry;  // 88
  static constexpr uint32_t c_nTrailerBytes = 8;
  static constexpr uint32_t c_nSecondLevelSlots = 16;

  explicit ExtentMapPage(const DB2Page& page)
      : m_pBytes(page.GetPage()), m_nSize(page.GetPage() != nullptr ? page.GetSize() : 0) {}
  ExtentMapPage(const char* bytes, uint32_t size) : m_pBytes(bytes), m_nSize(bytes != nullptr ? size : 0) {}

  // Entry slots of a page of this size: 1000 for 4096 bytes.
  static uint32_t SlotCount(uint32_t pageSize) {
    return pageSize > c_nFirstEntryAt + c_nTrailerBytes ? (pageSize - c_nFirstEntryAt - c_nTrailerBytes) / 4 : 0;
  }
  uint32_t GetSlotCount() const { return SlotCount(m_nSize); }
  // The entry count as the page stores it; 0 for a page too short to hold it.
  uint32_t GetStoredCount() const { return m_nSize >= c_nEntryCountAt + 4 ? Word(c_nEntryCountAt) : 0; }
  // The entries that can be read: the stored count, cut to the slots.
  uint32_t GetEntryCount() const {
    const uint32_t stored = GetStoredCount(), slots = GetSlotCount();
    return stored < slots ? stored : slots;
  }
  // Entry k, k below GetEntryCount().
  uint32_t GetEntry(uint32_t k) const { return Word(c_nFirstEntryAt + 4 * k); }
  // First-level entries of the last page of a map extent: those before the
  // 16 second-level slots.
  uint32_t GetFirstLevelCount() const {
    const uint32_t n = GetEntryCount(), limit = SecondLevelFrom();
    return n < limit ? n : limit;
  }
  // Index of the first second-level slot.
  uint32_t SecondLevelFrom() const {
    const uint32_t slots = GetSlotCount();
    return slots > c_nSecondLevelSlots ? slots - c_nSecondLevelSlots : 0;
  }

 private:
  uint32_t Word(uint32_t at) const {
    uint32_t v;
    std::memcpy(&v, m_pBytes + at, sizeof v);
    return v;
  }

  const char* m_pBytes;
  uint32_t m_nSize;
};

#endif
