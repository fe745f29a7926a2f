// Writer of the LOB object of a table (its BLOB, CLOB and DBCLOB values)
// and of the LOB descriptors its rows hold.
//
// The object is a byte stream of 1024-byte blocks (a DMS table space cuts it
// into pages of its page size, an SMS backup into objects counted in 1024
// bytes). A value is kept in segments, each starting at a block: the first
// holds 1024 * 2^k bytes, every next one twice the one before while that is
// at most 64 MiB - 1 bytes; the last holds the rest of the value. The bytes
// of a segment that the value does not fill are set to 0xEE.
// Descriptor, as the column's bytes in a row (56 bytes and the directory):
//   0 u8 0x49 and 1 u8 6: the extended form (else 0 and 0)
//   2 u8 N: directory entries     8 u32 length of the value
//  20 u8 M: last index of the extended part
//  21 u8 k                        28 u32 size of the last segment
//  56 u32 per directory entry: the block where the segment starts
// In the extended form entries 0 .. N-2 are segments as above, and the
// extended part holds M + 1 entries from entry N - 1, whose segment sizes
// start again at 1024 and double with every entry, used or not; an unused
// entry holds 0xFFFFFFFF.
#pragma once

#include <cstdint>
#include <vector>

#include "HostBytes.h"

namespace testkit {

class LobWriter {
 public:
  static constexpr uint32_t kBlock = 1024;
  static constexpr uint32_t kMaxSegment = 64u << 20;

  // Appends the value in the regular form; its descriptor.
  Bytes Add(const Bytes& value, uint8_t k = 0);
  // Appends the value in the extended form: `regular` segments from
  // 1024 * 2^k bytes, then the extended part, one entry per element of
  // `used` (false: an unused entry). The value must fill every segment but
  // the last used one.
  Bytes AddExtended(const Bytes& value, uint8_t k, uint32_t regular, const std::vector<bool>& used);
  const Bytes& Content() const { return m_content; }
  std::vector<Bytes> Pages(uint32_t pageSize) const;

 private:
  // Places size bytes of the value from `from` into a new segment of
  // segmentSize bytes; returns its block.
  uint32_t Segment(const Bytes& value, size_t from, size_t size, uint32_t segmentSize);
  static uint32_t Next(uint32_t size) { return size <= kMaxSegment - 1 ? size * 2 : size; }

  Bytes m_content;
};

}  // namespace testkit
