// Small helpers for building byte images in the host's byte order, the order
// in which DB2 on the same machine keeps its page and record structures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace testkit {

using Bytes = std::vector<uint8_t>;

template <typename T>
inline void PutHost(Bytes& b, size_t at, T v) {
  if (at + sizeof(T) > b.size()) throw std::out_of_range("testkit: write past the image");
  std::memcpy(b.data() + at, &v, sizeof(T));
}

template <typename T>
inline T GetHost(const Bytes& b, size_t at) {
  if (at + sizeof(T) > b.size()) throw std::out_of_range("testkit: read past the image");
  T v;
  std::memcpy(&v, b.data() + at, sizeof(T));
  return v;
}

inline void PutU8(Bytes& b, size_t at, uint8_t v) { PutHost<uint8_t>(b, at, v); }
inline void PutU16(Bytes& b, size_t at, uint16_t v) { PutHost<uint16_t>(b, at, v); }
inline void PutU32(Bytes& b, size_t at, uint32_t v) { PutHost<uint32_t>(b, at, v); }
inline uint16_t GetU16(const Bytes& b, size_t at) { return GetHost<uint16_t>(b, at); }
inline uint32_t GetU32(const Bytes& b, size_t at) { return GetHost<uint32_t>(b, at); }

template <typename T>
inline void AppendHost(Bytes& b, T v) {
  size_t at = b.size();
  b.resize(at + sizeof(T));
  std::memcpy(b.data() + at, &v, sizeof(T));
}

// Copies more into b from offset at on, first growing b with zeros where it
// ends sooner.
inline void PutBytes(Bytes& b, size_t at, const Bytes& more) {
  if (&b == &more) throw std::invalid_argument("testkit: an image placed into itself");
  if (b.size() < at + more.size()) b.resize(at + more.size(), 0);
  if (!more.empty()) std::memcpy(b.data() + at, more.data(), more.size());
}

inline void Append(Bytes& b, const Bytes& more) {
  if (&b == &more) {
    Bytes copy(more);
    Append(b, copy);
    return;
  }
  size_t at = b.size();
  b.resize(at + more.size());
  if (!more.empty()) std::memcpy(b.data() + at, more.data(), more.size());
}

}  // namespace testkit
