/*
 * Packs long values into one byte stream, each starting on a 512-byte unit, and returns the
 * descriptor a row keeps to find its value again.
 */
#include "LongFieldWriter.h"

#include "TableImageWriter.h"

namespace testkit {

Bytes LongFieldWriter::Descriptor(uint32_t length, uint32_t position) {
  Bytes d(24, 0);
  PutU32(d, 0, length);
  PutU32(d, 8, position);
  return d;
}

Bytes LongFieldWriter::Add(const Bytes& value) {
  // Rounds up to a whole unit: 513 bytes of content give position 2.
  const uint32_t position = static_cast<uint32_t>((m_content.size() + kUnit - 1) / kUnit);
  return AddAt(position, value);
}

Bytes LongFieldWriter::AddAt(uint32_t position, const Bytes& value) {
  PutBytes(m_content, size_t{position} * kUnit, value);
  return Descriptor(static_cast<uint32_t>(value.size()), position);
}

std::vector<Bytes> LongFieldWriter::Pages(uint32_t pageSize) const {
  return TableImageWriter::RawPages(m_content, pageSize);
}

}  // namespace testkit
