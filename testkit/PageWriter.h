// Writer of DB2 page images: the 48-byte page header and the consistency
// bits that DB2 folds into the first byte of every 512-byte sector.
//
// Header bytes (host order):
//   0 u16 beginning offset of data (48)   2 u16 length of data
//   4 u32 page buffer descriptor index     8 u16 revision (0x0300/0x0400)
//  10 6   page LSN                        16 u32 pool-relative page
//  20 u16 object id                       22 u8  object class<<4 | type
//  23 u8  flags, bit 3 = consistency flag 24 u32 signature (database seed)
//  28 u32 object-relative page            32 u32 pool id
//  36 u32 cbit word 0                     40 u32 cbit word 1   44 u32 reserved
#pragma once

#include <array>
#include <cstdint>

#include "HostBytes.h"

namespace testkit {

struct PageHeader {
  uint16_t beginOffset = 48;
  uint16_t dataLength = 0;  // 0: page size less the beginning offset
  uint32_t bufferDescIndex = 0;
  uint16_t revision = 0x0400;
  std::array<uint8_t, 6> lsn{};
  uint32_t poolPage = 0;
  uint16_t objectId = 0;
  uint8_t objectType = 0;  // whole byte: class in the high, type in the low four bits
  uint8_t flags = 0;
  uint32_t signature = 0;
  uint32_t objectPage = 0;
  uint32_t poolId = 0;
  uint32_t cbitWord0 = 0;
  uint32_t cbitWord1 = 0;
  uint32_t reserved = 0;
};

class PageWriter {
 public:
  static constexpr size_t kHeaderSize = 48;
  static constexpr size_t kSectorSize = 512;
  static constexpr uint8_t kConsistencyFlag = 0x08;

  explicit PageWriter(uint32_t pageSize) : m_pageSize(pageSize) {}

  PageHeader& Header() { return m_header; }
  const PageHeader& Header() const { return m_header; }
  uint32_t PageSize() const { return m_pageSize; }

  // The page as DB2 means it (consistency bits restored): header, then body
  // from byte 48, the rest zero.
  Bytes Build(const Bytes& body = {}) const;
  // The page as it lies on disk.
  Bytes BuildOnDisk(const Bytes& body = {}) const;

  static void WriteHeader(Bytes& page, const PageHeader& header);
  static PageHeader ReadHeader(const Bytes& page);

  // True form to on-disk form: the low bit of the first byte of each sector
  // after the first goes into the cbit words, and the flag takes its place.
  static void Encipher(Bytes& page);
  // On-disk form to true form.
  static void Decipher(Bytes& page);
  // Word (0 or 1) and bit that keep the true bit of a sector.
  static std::array<int, 2> SectorBit(uint32_t pageSize, unsigned sector);

 private:
  uint32_t m_pageSize;
  PageHeader m_header;
};

}  // namespace testkit
