// Writer of the long-field object of a table (its LONG VARCHAR and LONG
// VARGRAPHIC values) and of the descriptors its rows hold.
//
// The object is a byte stream cut into pages of the table space's page size
// with no page headers; a value lies at a position counted in 512-byte
// units from the object's start and may run on over any number of pages.
// Descriptor, as the column's bytes in a row (24 bytes):
//   0 u32 length of the value in bytes   4 u32 0
//   8 u32 position in units of 512 bytes 12 12 bytes of 0
#pragma once

#include <cstdint>
#include <vector>

#include "HostBytes.h"

namespace testkit {

class LongFieldWriter {
 public:
  static constexpr uint32_t kUnit = 512;

  static Bytes Descriptor(uint32_t length, uint32_t position);
  // Appends the value at the next 512-byte boundary; its descriptor.
  Bytes Add(const Bytes& value);
  // Puts the value at the position (in 512-byte units), over whatever lies
  // there; its descriptor.
  Bytes AddAt(uint32_t position, const Bytes& value);
  const Bytes& Content() const { return m_content; }
  // The object as pages: the content padded with zeros to whole pages.
  std::vector<Bytes> Pages(uint32_t pageSize) const;

 private:
  Bytes m_content;
};

}  // namespace testkit
