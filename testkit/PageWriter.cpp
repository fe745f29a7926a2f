/*
 * Builds page images in two forms. Build lays out header and body in true form; BuildOnDisk passes
 * that page through Encipher, which moves one bit of each sector after the first into the header
 * words at 36 and 40. Decipher reads those words to put the bits back. Both take the mapping from
 * SectorBit, so a change there affects both directions.
 */
#include "PageWriter.h"

#include <cstring>
#include <stdexcept>

namespace testkit {

namespace {

unsigned SectorCount(size_t pageSize) {
  // Zero passes the remainder test and needs its own check. The cap of 64 sectors leaves at most
  // 63 bits to keep, which two 32-bit words can hold.
  if (pageSize % PageWriter::kSectorSize != 0 || pageSize == 0 || pageSize > 64 * PageWriter::kSectorSize)
    throw std::invalid_argument("testkit: page size must be 512 to 32768 in steps of 512");
  return static_cast<unsigned>(pageSize / PageWriter::kSectorSize);
}

}  // namespace

std::array<int, 2> PageWriter::SectorBit(uint32_t pageSize, unsigned sector) {
  unsigned n = SectorCount(pageSize);
  if (sector == 0 || sector >= n) throw std::out_of_range("testkit: sector has no consistency bit");
  // Walk the sectors in order: word 0 from bit ((n-1) mod 32) - 1 down to
  // bit 0, then each further word from bit 31 down.
  int word = 0;
  // With 4096-byte pages n is 8, so sector 1 gets word 0 bit 6 and sector 7 bit 0. With 32768
  // bytes, sector 1 gets bit 30, sector 31 bit 0 and sector 32 word 1 bit 31.
  int bit = static_cast<int>((n - 1) % 32) - 1;
  for (unsigned s = 1; s < sector; ++s) {
    if (--bit < 0) {
      ++word;
      bit = 31;
    }
  }
  return {word, bit};
}

void PageWriter::WriteHeader(Bytes& page, const PageHeader& h) {
  if (page.size() < kHeaderSize) throw std::invalid_argument("testkit: page shorter than its header");
  PutU16(page, 0, h.beginOffset);
  // A length of 0 is filled in, 4096 - 48 = 4048 for instance, and ReadHeader then returns 4048,
  // not 0.
  PutU16(page, 2, h.dataLength ? h.dataLength : static_cast<uint16_t>(page.size() - h.beginOffset));
  PutU32(page, 4, h.bufferDescIndex);
  PutU16(page, 8, h.revision);
  std::memcpy(page.data() + 10, h.lsn.data(), 6);
  PutU32(page, 16, h.poolPage);
  PutU16(page, 20, h.objectId);
  PutU8(page, 22, h.objectType);
  PutU8(page, 23, h.flags);
  PutU32(page, 24, h.signature);
  PutU32(page, 28, h.objectPage);
  PutU32(page, 32, h.poolId);
  PutU32(page, 36, h.cbitWord0);
  PutU32(page, 40, h.cbitWord1);
  PutU32(page, 44, h.reserved);
}

PageHeader PageWriter::ReadHeader(const Bytes& page) {
  PageHeader h;
  h.beginOffset = GetU16(page, 0);
  h.dataLength = GetU16(page, 2);
  h.bufferDescIndex = GetU32(page, 4);
  h.revision = GetU16(page, 8);
  std::memcpy(h.lsn.data(), page.data() + 10, 6);
  h.poolPage = GetU32(page, 16);
  h.objectId = GetU16(page, 20);
  h.objectType = page.at(22);
  h.flags = page.at(23);
  h.signature = GetU32(page, 24);
  h.objectPage = GetU32(page, 28);
  h.poolId = GetU32(page, 32);
  h.cbitWord0 = GetU32(page, 36);
  h.cbitWord1 = GetU32(page, 40);
  h.reserved = GetU32(page, 44);
  return h;
}

Bytes PageWriter::Build(const Bytes& body) const {
  SectorCount(m_pageSize);
  if (kHeaderSize + body.size() > m_pageSize) throw std::invalid_argument("testkit: page body too long");
  Bytes page(m_pageSize, 0);
  WriteHeader(page, m_header);
  if (!body.empty()) std::memcpy(page.data() + kHeaderSize, body.data(), body.size());
  return page;
}

Bytes PageWriter::BuildOnDisk(const Bytes& body) const {
  Bytes page = Build(body);
  Encipher(page);
  return page;
}

// Must run only once on a page: a second run would collect the flag bits and overwrite the true
// ones in the words.
void PageWriter::Encipher(Bytes& page) {
  unsigned n = SectorCount(page.size());
  uint8_t flag = (page.at(23) & kConsistencyFlag) ? 1 : 0;
  uint32_t words[2] = {0, 0};
  for (unsigned s = 1; s < n; ++s) {
    auto [word, bit] = SectorBit(static_cast<uint32_t>(page.size()), s);
    uint8_t& first = page[s * kSectorSize];
    // Save the true bit before the next line replaces it. On a 4096-byte page, 0x41 at the start
    // of sector 1 sets 0x40 in word 0 and, with the flag clear, becomes 0x40.
    if (first & 1) words[word] |= uint32_t{1} << bit;
    first = static_cast<uint8_t>((first & 0xFE) | flag);
  }
  PutU32(page, 36, words[0]);
  PutU32(page, 40, words[1]);
}

// Leaves the words in the header, so the page can still differ from Build's result in bytes 36 to
// 43.
void PageWriter::Decipher(Bytes& page) {
  unsigned n = SectorCount(page.size());
  uint32_t words[2] = {GetU32(page, 36), GetU32(page, 40)};
  for (unsigned s = 1; s < n; ++s) {
    auto [word, bit] = SectorBit(static_cast<uint32_t>(page.size()), s);
    uint8_t& first = page[s * kSectorSize];
    first = static_cast<uint8_t>((first & 0xFE) | ((words[word] >> bit) & 1));
  }
}

}  // namespace testkit
