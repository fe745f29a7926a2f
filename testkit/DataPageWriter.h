// Writer of DB2 data pages: page header, data-page header, slot directory and
// records packed from the end of the page downwards.
//
// Data-page header at page byte 48 (host order):
//   0 u16 slot count        2 u16 free bytes        4 u32 (carried)
//   8 u16 largest record   10 u16 top of free space 12 8 bytes (carried)
//  20 slot directory: one s16 per slot, the record's offset from page byte
//     68 (the start of the directory); -1 marks an empty slot.
// Every record starts with a 4-byte header: u8 type (low four bits), u8,
// u16 record length including the header.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "HostBytes.h"
#include "PageWriter.h"

namespace testkit {

class DataPageWriter {
 public:
  static constexpr size_t kDataHeaderAt = 48;
  static constexpr size_t kSlotDirectoryAt = 68;
  static constexpr uint16_t kEmptySlot = 0xFFFF;
  // Record types: 0 and 4 hold table rows; the control records of a table's
  // first page carry a type of their own.
  static constexpr uint8_t kRowRecord = 0;
  static constexpr uint8_t kControlRecord = 1;
  // A free space control record sits on object page 0 (slot 1) and on every
  // object page that is a non-zero multiple of this (slot 0).
  static constexpr uint32_t kFreeSpaceGroup = 500;

  explicit DataPageWriter(uint32_t pageSize);

  PageHeader& Header() { return m_page.Header(); }
  const PageHeader& Header() const { return m_page.Header(); }
  uint32_t PageSize() const { return m_page.PageSize(); }

  // Appends a slot holding the record, placed below the records before it.
  uint16_t AddRecord(const Bytes& record);
  // Appends a slot with no record.
  uint16_t AddEmptySlot();
  // Empties a slot the way DB2 deletes: the record's bytes stay where they
  // were and count as free space.
  void DeleteRecord(uint16_t slot);
  // Values of the data-page header fields the engine carries unchanged.
  void SetCarried(uint32_t at4, const std::array<uint8_t, 8>& at12) {
    m_carried4 = at4;
    m_carried12 = at12;
  }
  // The free space control record in this slot gets this page's free-byte
  // count in the entry of this page's object page (its number modulo 500).
  void TrackFreeSpaceIn(uint16_t slot) { m_fscrSlot = slot; }

  Bytes Build() const;        // the page as DB2 means it
  Bytes BuildOnDisk() const;  // with the consistency bits in on-disk form

  // Layout of the page Build writes.
  uint16_t SlotCount() const { return static_cast<uint16_t>(m_slots.size()); }
  int16_t SlotEntry(uint16_t slot) const;
  uint16_t FreeBytes() const;
  uint16_t TopOfFreeSpace() const;
  uint16_t LargestRecord() const;
  uint16_t AreaEnd() const;  // record-area offset of the page's last byte

  // Control records.
  static Bytes ControlRecord(const Bytes& body, uint8_t type = kControlRecord);
  // Data object header control record: bytes 4-7 the object's page count.
  static Bytes DataObjectHeaderRecord(uint32_t pageCount, size_t length = 48);
  // Free space control record: one u16 free-byte count per page of its group.
  static Bytes FreeSpaceRecord(const std::vector<uint16_t>& freeBytes);
  static uint16_t FreeSpaceEntry(const Bytes& page, size_t recordAt, uint32_t index);
  // Page-byte position of a slot's record in a built page (-1 if empty).
  static long RecordAt(const Bytes& page, uint16_t slot);

 private:
  struct Slot {
    Bytes record;
    bool deleted = false;
    bool empty = false;
    uint16_t offset = 0;  // record-area offset, valid unless empty
  };
  PageWriter m_page;
  std::vector<Slot> m_slots;
  uint16_t m_nextTop;  // record-area offset of the last byte still unused
  uint32_t m_carried4 = 0;
  std::array<uint8_t, 8> m_carried12{};
  std::optional<uint16_t> m_fscrSlot;
};

}  // namespace testkit
