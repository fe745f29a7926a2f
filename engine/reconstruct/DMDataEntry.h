#ifndef QEV_RECONSTRUCT_DMDATAENTRY_H
#define QEV_RECONSTRUCT_DMDATAENTRY_H

#include <cstdint>
#include <cstring>

// The data entry of one key in the entry files, 14 bytes:
//   0 owner flag (1: holds its own value, 0: a reference; written, not read)
//   1 reference flag
//   2 position (u64): the referenced data entry, or the first allocation
//     entry of an own value (0 while it has no block)
//  10 size of the value (u32)
struct DMDataEntry {
  static constexpr uint32_t SIZE = 14;

  uint8_t bOwner = 1;
  uint8_t bReference = 0;
  uint64_t nPosition = 0;
  uint32_t nSize = 0;

  void Encode(char* out) const {
    out[0] = static_cast<char>(bOwner);
    out[1] = static_cast<char>(bReference);
    std::memcpy(out + 2, &nPosition, 8);
    std::memcpy(out + 10, &nSize, 4);
  }

  void Decode(const char* in) {
    bOwner = static_cast<uint8_t>(in[0]);
    bReference = static_cast<uint8_t>(in[1]);
    std::memcpy(&nPosition, in + 2, 8);
    std::memcpy(&nSize, in + 10, 4);
  }
};

#endif
