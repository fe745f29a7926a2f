// Writer of a database's table-space file "SQLSPCS.1": one pool control
// block of 65536 bytes per table-space identifier, block i at byte
// i * 65536, integers in the host's byte order.
//
// Block bytes:
//      8 u16 table-space id           10 name, NUL-terminated (database code page)
//    144 u32 flags (bit value 2: DMS) 160 u32 extent size (pages)
//   1060 u32 containers              1076 s32 ranges in the map
//   1080 u32 page size               1156 u32 range stride: container slots of
//                                             every range entry (0: the first
//                                             range's container count)
//   1288 range entries, back to back, (11 + stride) u32 words each:
//        0 page limit (pool pages below it)  1 last extent (inclusive)
//        2 first stripe  3 fourth word  4 adjustment  5-9 unused
//        10 containers in this range  11.. container numbers
//  24576 container records, packed: 52 fixed bytes (nine u32 words, the
//        sixth, at byte 20, being the byte offset of the container's page 0;
//        then 16 bytes), the container path and its NUL; the next record
//        follows the NUL.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HostBytes.h"

namespace testkit {

namespace PoolBlock {
constexpr size_t kSize = 65536;
constexpr size_t kIdAt = 8;
constexpr size_t kNameAt = 10;
constexpr size_t kNameSize = 128;
constexpr size_t kFlagsAt = 144;
constexpr size_t kExtentSizeAt = 160;
constexpr size_t kContainersAt = 1060;
constexpr size_t kRangeCountAt = 1076;
constexpr size_t kPageSizeAt = 1080;
constexpr size_t kStrideAt = 1156;
constexpr size_t kRangesAt = 1288;
constexpr size_t kContainerRecordsAt = 24576;
constexpr size_t kRangeFixedWords = 11;
constexpr size_t kContainerFixedBytes = 52;
constexpr size_t kPage0OffsetAt = 20;  // within a container record
constexpr uint32_t kDmsFlag = 2;
}  // namespace PoolBlock

struct RangeSpec {
  uint32_t pageLimit = 0;
  uint32_t lastExtent = 0;
  uint32_t firstStripe = 0;
  uint32_t fourth = 0;
  uint32_t adjustment = 0;
  std::vector<uint32_t> containers;
};

struct PoolContainerSpec {
  std::string path;
  uint32_t page0Offset = 0;
  uint32_t totalPages = 0;
  uint32_t type = 0;
};

struct PoolBlockSpec {
  uint16_t id = 0;
  std::string name;
  bool dms = false;
  uint32_t pageSize = 4096;
  uint32_t extentSize = 32;
  // Container slots of each range entry; 0 writes the stride field as 0 and
  // lays the entries with the first range's container count.
  uint32_t stride = 0;
  std::vector<RangeSpec> ranges;
  std::vector<PoolContainerSpec> containers;
};

class TablespaceFileWriter {
 public:
  // One 65536-byte block.
  static Bytes Block(const PoolBlockSpec& spec);
  // Byte offset of range entry i in a block of this spec.
  static size_t RangeEntryAt(const PoolBlockSpec& spec, size_t i);
  // The whole file: each block at its identifier, zeros between them.
  static Bytes File(const std::vector<PoolBlockSpec>& blocks);
  static void Write(const std::string& path, const std::vector<PoolBlockSpec>& blocks);
};

// Whole-file helpers of the container writers.
void WriteBytes(const std::string& path, const Bytes& bytes);
Bytes ReadBytes(const std::string& path);

}  // namespace testkit
