#ifndef QEV_RECONSTRUCT_DMALLOCENTRY_H
#define QEV_RECONSTRUCT_DMALLOCENTRY_H

#include <cstdint>
#include <cstring>

// One run of whole blocks of a value, chained in the entry files, 20 bytes:
//   0 position of the next allocation entry (u64; 0 for the last)
//   8 blocks in the run (u32)
//  12 block-file position of the run's first byte (u64)
struct DMAllocEntry {
  static constexpr uint32_t SIZE = 20;

  uint64_t nNext = 0;
  uint32_t nBlocks = 0;
  uint64_t nPosition = 0;

  void Encode(char* out) const {
    std::memcpy(out, &nNext, 8);
    std::memcpy(out + 8, &nBlocks, 4);
    std::memcpy(out + 12, &nPosition, 8);
  }

  void Decode(const char* in) {
    std::memcpy(&nNext, in, 8);
    std::memcpy(&nBlocks, in + 8, 4);
    std::memcpy(&nPosition, in + 12, 8);
  }
};

#endif
