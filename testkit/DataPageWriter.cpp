/*
 * Assembles a data page from records, stacking them from the end of the page downwards while the
 * slot directory grows upwards with two bytes a slot. Slot offsets count from the start of the
 * directory, not of the page. Adding and deleting change m_slots and m_nextTop; Build then derives
 * the header fields and writes everything over the page from m_page. The static helpers make
 * control records and read a built page back.
 */
#include "DataPageWriter.h"

#include <algorithm>

#include <cstring>
#include <stdexcept>

namespace testkit {

DataPageWriter::DataPageWriter(uint32_t pageSize) : m_page(pageSize) {
  if (pageSize < 1024) throw std::invalid_argument("testkit: data page too small");
  m_nextTop = AreaEnd();
}

uint16_t DataPageWriter::AreaEnd() const { return static_cast<uint16_t>(PageSize() - kSlotDirectoryAt - 1); }

// With m_nextTop at 3999, a record of 100 bytes gets offset 3900 and m_nextTop becomes 3899.
uint16_t DataPageWriter::AddRecord(const Bytes& record) {
  if (record.size() < 4) throw std::invalid_argument("testkit: a record holds at least its header");
  if (record.size() > m_nextTop + 1u) throw std::length_error("testkit: record does not fit the page");
  Slot s;
  s.record = record;
  s.offset = static_cast<uint16_t>(m_nextTop + 1 - record.size());
  // The directory must have room for the new entry too: with three slots present the offset has to
  // be at least 8.
  if (s.offset < 2 * (m_slots.size() + 1)) throw std::length_error("testkit: record reaches the slot directory");
  m_nextTop = static_cast<uint16_t>(s.offset - 1);
  m_slots.push_back(std::move(s));
  return static_cast<uint16_t>(m_slots.size() - 1);
}

uint16_t DataPageWriter::AddEmptySlot() {
  Slot s;
  s.empty = true;
  m_slots.push_back(s);
  return static_cast<uint16_t>(m_slots.size() - 1);
}

// Sets a mark without moving m_nextTop, so the record's place is not used again. Its bytes count
// as free in FreeBytes, still count in LargestRecord and are still written by Build, under a slot
// entry of -1.
void DataPageWriter::DeleteRecord(uint16_t slot) { m_slots.at(slot).deleted = true; }

int16_t DataPageWriter::SlotEntry(uint16_t slot) const {
  const Slot& s = m_slots.at(slot);
  return (s.empty || s.deleted) ? -1 : static_cast<int16_t>(s.offset);
}

uint16_t DataPageWriter::FreeBytes() const {
  size_t used = 2 * m_slots.size();
  for (const Slot& s : m_slots)
    if (!s.empty && !s.deleted) used += s.record.size();
  return static_cast<uint16_t>(PageSize() - kSlotDirectoryAt - used);
}

uint16_t DataPageWriter::TopOfFreeSpace() const { return m_nextTop; }

uint16_t DataPageWriter::LargestRecord() const {
  size_t largest = 0;
  for (const Slot& s : m_slots)
    if (!s.empty && s.record.size() > largest) largest = s.record.size();
  return static_cast<uint16_t>(largest);
}

Bytes DataPageWriter::Build() const {
  Bytes page = m_page.Build();
  PutU16(page, kDataHeaderAt + 0, SlotCount());
  PutU16(page, kDataHeaderAt + 2, FreeBytes());
  PutU32(page, kDataHeaderAt + 4, m_carried4);
  PutU16(page, kDataHeaderAt + 8, LargestRecord());
  PutU16(page, kDataHeaderAt + 10, TopOfFreeSpace());
  std::memcpy(page.data() + kDataHeaderAt + 12, m_carried12.data(), 8);
  for (size_t i = 0; i < m_slots.size(); ++i) {
    const Slot& s = m_slots[i];
    PutU16(page, kSlotDirectoryAt + 2 * i, static_cast<uint16_t>(SlotEntry(static_cast<uint16_t>(i))));
    if (!s.empty) std::memcpy(page.data() + kSlotDirectoryAt + s.offset, s.record.data(), s.record.size());
  }
  if (m_fscrSlot) {
    const Slot& f = m_slots.at(*m_fscrSlot);
    // Picks this page's entry within its group; entries of two bytes follow the record's 4-byte
    // header, so index 3 lies at bytes 10 and 11 and needs a record of at least 12. Patching comes
    // after the copy loop, which would otherwise overwrite it.
    uint32_t index = Header().objectPage % kFreeSpaceGroup;
    size_t at = kSlotDirectoryAt + f.offset + 4 + 2 * index;
    if (f.empty || f.deleted || 4 + 2 * index + 2 > f.record.size())
      throw std::logic_error("testkit: free space record does not cover this page");
    PutU16(page, at, FreeBytes());
  }
  return page;
}

Bytes DataPageWriter::BuildOnDisk() const {
  Bytes page = Build();
  PageWriter::Encipher(page);
  return page;
}

// The length at bytes 2 and 3 includes the 4-byte header, so a body of 6 bytes gives 10.
Bytes DataPageWriter::ControlRecord(const Bytes& body, uint8_t type) {
  Bytes r(4 + body.size(), 0);
  r[0] = type;
  std::copy(body.begin(), body.end(), r.begin() + 4);
  if (r.size() > 0xFFFF) throw std::length_error("testkit: record too long");
  PutU16(r, 2, static_cast<uint16_t>(r.size()));
  return r;
}

// length covers the whole record: 4 bytes of header, 4 of page count, then zeros.
Bytes DataPageWriter::DataObjectHeaderRecord(uint32_t pageCount, size_t length) {
  if (length < 8) throw std::invalid_argument("testkit: header control record too short");
  Bytes body(length - 4, 0);
  PutU32(body, 0, pageCount);
  return ControlRecord(body);
}

Bytes DataPageWriter::FreeSpaceRecord(const std::vector<uint16_t>& freeBytes) {
  Bytes body;
  for (uint16_t f : freeBytes) AppendHost<uint16_t>(body, f);
  return ControlRecord(body);
}

uint16_t DataPageWriter::FreeSpaceEntry(const Bytes& page, size_t recordAt, uint32_t index) {
  return GetU16(page, recordAt + 4 + 2 * index);
}

// The result counts from the page start, as FreeSpaceEntry expects; -1 means no record and must be
// ruled out first.
long DataPageWriter::RecordAt(const Bytes& page, uint16_t slot) {
  int16_t entry = static_cast<int16_t>(GetU16(page, kSlotDirectoryAt + 2 * slot));
  return entry <= 0 ? -1 : static_cast<long>(kSlotDirectoryAt) + entry;
}

}  // namespace testkit
