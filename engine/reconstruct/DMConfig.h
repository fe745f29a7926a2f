#ifndef QEV_RECONSTRUCT_DMCONFIG_H
#define QEV_RECONSTRUCT_DMCONFIG_H

#include <cstdint>
#include <cstring>

// The configuration of a long-data store, the whole content of its ".cfg"
// file: 34 bytes, host order, no gaps.
//   0 magic (u32)                      4 minimum degree of the B-tree (u16)
//   6 maximum index file size (u32)   10 maximum entry file size (u32)
//  14 maximum block file size (u32)   18 block size (u32)
//  22 index files (u32)               26 entry files (u32)
//  30 block files (u32)
struct DMConfig {
  static constexpr uint32_t SIZE = 34;
  static constexpr uint32_t MAGIC = 0x3F1C59AE;
  static constexpr uint16_t DEFAULT_DEGREE = 4;
  static constexpr uint32_t DEFAULT_MAX_FILE = 0x70000000;
  static constexpr uint32_t DEFAULT_BLOCK = 1024;

  uint32_t nMagic = MAGIC;
  uint16_t nDegree = DEFAULT_DEGREE;
  uint32_t nMaxIndexFileSize = DEFAULT_MAX_FILE;
  uint32_t nMaxFLFileSize = DEFAULT_MAX_FILE;
  uint32_t nMaxSLFileSize = DEFAULT_MAX_FILE;
  uint32_t nBlockSize = DEFAULT_BLOCK;
  uint32_t nIndexFiles = 0;
  uint32_t nFLFiles = 0;
  uint32_t nSLFiles = 0;

  void Reset() { *this = DMConfig(); }

  void Encode(char* out) const {
    std::memcpy(out, &nMagic, 4);
    std::memcpy(out + 4, &nDegree, 2);
    std::memcpy(out + 6, &nMaxIndexFileSize, 4);
    std::memcpy(out + 10, &nMaxFLFileSize, 4);
    std::memcpy(out + 14, &nMaxSLFileSize, 4);
    std::memcpy(out + 18, &nBlockSize, 4);
    std::memcpy(out + 22, &nIndexFiles, 4);
    std::memcpy(out + 26, &nFLFiles, 4);
    std::memcpy(out + 30, &nSLFiles, 4);
  }

  void Decode(const char* in) {
    std::memcpy(&nMagic, in, 4);
    std::memcpy(&nDegree, in + 4, 2);
    std::memcpy(&nMaxIndexFileSize, in + 6, 4);
    std::memcpy(&nMaxFLFileSize, in + 10, 4);
    std::memcpy(&nMaxSLFileSize, in + 14, 4);
    std::memcpy(&nBlockSize, in + 18, 4);
    std::memcpy(&nIndexFiles, in + 22, 4);
    std::memcpy(&nFLFiles, in + 26, 4);
    std::memcpy(&nSLFiles, in + 30, 4);
  }
};

#endif
