/*
 * Packs LOB values into one growing byte stream and returns, for each value, the descriptor its
 * row has to hold. Add and AddExtended split a value into segments, Segment appends each to
 * m_content and reports its block, and Head makes the fixed part that the block numbers follow.
 * Block numbers count from the start of the stream, so descriptors belong to the writer that made
 * them.
 */
#include "LobWriter.h"

#include <algorithm>
#include <stdexcept>

#include "TableImageWriter.h"

namespace testkit {

namespace {

Bytes Head(bool extended, uint32_t entries, uint32_t length, uint8_t m, uint8_t k, uint32_t last) {
  if (entries > 255) throw std::length_error("testkit: a LOB directory holds at most 255 entries");
  Bytes d(56, 0);
  if (extended) {
    d[0] = 0x49;
    d[1] = 6;
  }
  d[2] = static_cast<uint8_t>(entries);
  PutU32(d, 8, length);
  d[20] = m;
  d[21] = k;
  PutU32(d, 28, last);
  return d;
}

}  // namespace

// The block number is exact because the stream is a multiple of 1024 bytes between calls.
uint32_t LobWriter::Segment(const Bytes& value, size_t from, size_t size, uint32_t segmentSize) {
  const uint32_t block = static_cast<uint32_t>(m_content.size() / kBlock);
  Bytes segment(segmentSize, 0xEE);
  std::copy(value.begin() + static_cast<long>(from), value.begin() + static_cast<long>(from + size), segment.begin());
  Append(m_content, segment);
  // Keeps the next segment on a block boundary; a segment size that is a multiple of 1024 needs no
  // padding here.
  m_content.resize((m_content.size() + kBlock - 1) / kBlock * kBlock, 0xEE);
  return block;
}

// With k = 0, 5000 bytes go into segments of 1024, 2048 and 4096 bytes at blocks 0, 1 and 3 of an
// empty stream. The last holds 1928 bytes, which is the size recorded, not 4096. An empty value
// gets a bare 56-byte descriptor.
Bytes LobWriter::Add(const Bytes& value, uint8_t k) {
  std::vector<uint32_t> directory;
  uint32_t segment = kBlock << k;
  size_t at = 0;
  uint32_t last = 0;
  while (at < value.size()) {
    const size_t n = std::min<size_t>(segment, value.size() - at);
    directory.push_back(Segment(value, at, n, segment));
    last = static_cast<uint32_t>(n);
    at += n;
    segment = Next(segment);
  }
  Bytes d = Head(false, static_cast<uint32_t>(directory.size()), static_cast<uint32_t>(value.size()), 0, k, last);
  for (uint32_t block : directory) AppendHost<uint32_t>(d, block);
  return d;
}

// With k = 0, one regular segment and used = {true, false, true}, 4000 bytes split into 1024, 1024
// and 1952. In an empty stream the directory is 0, 1, 0xFFFFFFFF, 2, with N = 2 and M = 2.
Bytes LobWriter::AddExtended(const Bytes& value, uint8_t k, uint32_t regular, const std::vector<bool>& used) {
  if (used.empty() || used.size() > 256) throw std::invalid_argument("testkit: an extended part of 1 to 256 entries");
  std::vector<uint32_t> directory;
  uint32_t segment = kBlock << k;
  size_t at = 0;
  for (uint32_t e = 0; e < regular; ++e) {
    if (value.size() - at < segment) throw std::invalid_argument("testkit: the value does not fill its segments");
    directory.push_back(Segment(value, at, segment, segment));
    at += segment;
    segment = Next(segment);
  }
  // Counted from the back, so a result equal to the size means no entry is used.
  const size_t lastUsed = static_cast<size_t>(std::find(used.rbegin(), used.rend(), true) - used.rbegin());
  if (lastUsed == used.size()) throw std::invalid_argument("testkit: an extended part without a used entry");
  const size_t lastIndex = used.size() - 1 - lastUsed;
  uint32_t last = 0;
  segment = kBlock;
  for (size_t l = 0; l < used.size(); ++l) {
    if (!used[l]) {
      directory.push_back(0xFFFFFFFF);
    } else {
      const size_t n = l == lastIndex ? value.size() - at : segment;
      // Refuses a rest too big for the last used segment and a value that ends before an earlier
      // one is full.
      if (n > segment || value.size() - at < n) throw std::invalid_argument("testkit: the value does not fit");
      directory.push_back(Segment(value, at, n, segment));
      at += n;
      if (l == lastIndex) last = static_cast<uint32_t>(n);
    }
    // Unused entries advance the size too, since an entry's position alone determines its segment
    // size.
    segment = Next(segment);
  }
  Bytes d = Head(true, regular + 1, static_cast<uint32_t>(value.size()), static_cast<uint8_t>(used.size() - 1), k,
                 last);
  for (uint32_t block : directory) AppendHost<uint32_t>(d, block);
  return d;
}

std::vector<Bytes> LobWriter::Pages(uint32_t pageSize) const { return TableImageWriter::RawPages(m_content, pageSize); }

}  // namespace testkit
