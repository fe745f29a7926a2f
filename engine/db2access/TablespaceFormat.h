#ifndef QEV_DB2ACCESS_TABLESPACEFORMAT_H
#define QEV_DB2ACCESS_TABLESPACEFORMAT_H

// DB2's table-space structures as the table-space file, the DMS containers
// and backup images hold them, in the host's byte order. Fields are read
// through these definitions with their offsets checked against the bytes
// that hold them.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// One container control block in memory: nine 32-bit words, 16 bytes and
// the container path. The word at byte 20 is the byte offset of the
// container's page 0 in the container (the container tag lies before it);
// the other bytes are carried unchanged.
struct SQLB_POOLCONT_CB {
  uint32_t carried0[5];
  uint32_t page0Offset;
  uint32_t carried24[3];
  uint8_t carried36[16];
  char path[256];
} __attribute__((packed));
static_assert(sizeof(SQLB_POOLCONT_CB) == 308, "container control block is 308 bytes");

// One range of a DMS table space's map.
struct TBS_RANGE {
  uint32_t pageLimit = 0;    // pool pages below it (and at or above the previous range's limit)
  uint32_t lastExtent = 0;   // last extent of the range, inclusive
  uint32_t firstStripe = 0;  // stripe at which the range begins
  uint32_t fourth = 0;       // carried
  uint32_t adjustment = 0;   // added to an extent's offset in the range before striping
  std::vector<uint32_t> containers;  // the range's stripe set
};

// The stored pool control block of one table space: 65536 bytes.
namespace poolcb {
constexpr size_t kSize = 65536;
constexpr size_t kIdAt = 8;           // u16
constexpr size_t kNameAt = 10;        // NUL-terminated, database code page
constexpr size_t kFlagsAt = 144;      // u32, bit value 2: DMS
constexpr size_t kExtentSizeAt = 160;
constexpr size_t kContainersAt = 1060;
constexpr size_t kRangeCountAt = 1076;  // s32
constexpr size_t kPageSizeAt = 1080;
constexpr size_t kStrideAt = 1156;
constexpr size_t kRangesAt = 1288;
constexpr size_t kContainerRecordsAt = 24576;
constexpr uint32_t kDmsFlag = 2;
// A range entry: (11 + stride) words. Words 0-4 are the TBS_RANGE fields,
// word 10 the number of containers, words 11.. the container numbers.
constexpr size_t kRangeFixedWords = 11;
constexpr size_t kRangeContainersWord = 10;
// A packed container record: 52 fixed bytes, then the path and its NUL.
constexpr size_t kContainerFixedBytes = 52;
}  // namespace poolcb

struct SQLB_POOL_CB_ON_DISK {
  unsigned char bytes[poolcb::kSize];

  uint16_t U16(size_t at) const {
    uint16_t v;
    std::memcpy(&v, bytes + at, sizeof v);
    return v;
  }
  uint32_t U32(size_t at) const {
    uint32_t v;
    std::memcpy(&v, bytes + at, sizeof v);
    return v;
  }
  uint16_t GetId() const { return U16(poolcb::kIdAt); }
  bool IsDMS() const { return (U32(poolcb::kFlagsAt) & poolcb::kDmsFlag) != 0; }
  uint32_t GetExtentSize() const { return U32(poolcb::kExtentSizeAt); }
  uint32_t GetContainers() const { return U32(poolcb::kContainersAt); }
  int32_t GetRangeCount() const { return static_cast<int32_t>(U32(poolcb::kRangeCountAt)); }
  uint32_t GetPageSize() const { return U32(poolcb::kPageSizeAt); }
  uint32_t GetStride() const { return U32(poolcb::kStrideAt); }
  // The name's bytes: up to its NUL, and never past the flags that follow it.
  size_t GetNameLength() const {
    const void* nul = std::memchr(bytes + poolcb::kNameAt, 0, poolcb::kFlagsAt - poolcb::kNameAt);
    return nul ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - (bytes + poolcb::kNameAt))
               : poolcb::kFlagsAt - poolcb::kNameAt;
  }
  const char* GetName() const { return reinterpret_cast<const char*>(bytes + poolcb::kNameAt); }
};

// The object-table record of a DMS table (the slot image of an object-table
// data page, record header included), in its two layouts: the first one
// marked by "OBJTAB00" and a NUL at bytes 6-14, the second any other.
namespace objtab {
constexpr size_t kMarkAt = 6;
constexpr char kMark[9] = {'O', 'B', 'J', 'T', 'A', 'B', '0', '0', '\0'};
// First layout: five 24-byte descriptors.
constexpr size_t kV7Data = 20, kV7Inx = 44, kV7Lf = 68, kV7Lob = 92, kV7LobAlloc = 116;
// Within a descriptor.
constexpr size_t kPoolId = 0, kObjectId = 2, kExtentAnchor = 4, kPoolPage0 = 8, kState = 12, kType = 14;
// Second layout: data as a two-part descriptor at 8, index and long field as
// descriptors at 44 and 68, LOB and LOB allocation together at 92.
constexpr size_t kV8Data = 8, kV8Inx = 44, kV8Lf = 68, kV8LobAndLoba = 92;
// Within a two-part descriptor.
constexpr size_t kD2PoolId = 0, kD2ObjectId = 2, kD2ExtentAnchor1 = 4, kD2ExtentAnchor2 = 8, kD2PoolPage01 = 12,
                 kD2PoolPage02 = 16, kD2State1 = 20, kD2State2 = 22, kD2Type = 24;

inline bool IsFirstLayout(const unsigned char* record, size_t length) {
  return length >= kMarkAt + sizeof kMark && std::memcmp(record + kMarkAt, kMark, sizeof kMark) == 0;
}
}  // namespace objtab

// Extent map page: fields of the working space (after the 48-byte page
// header), and from working-space byte 40 one 32-bit pool page per extent.
namespace emp {
constexpr size_t kVersion = 0, kLevel = 4, kUnFmtChild = 8, kEntries = 12, kFirstEntry = 40;
}  // namespace emp

// The extent bitmap of a space-map page, as the extent helpers see it: the
// word at 8 is the first bitmap word to search, the word at 12 a counter
// every mark increments, and from byte 40 the bitmap, each word covering 8
// extents with 4 bits each (the most significant group first; the lowest
// bit of a group set: the extent is in use).
struct PCP_SMP {
  enum { kWords = 1000 };
  uint32_t carried0[2];
  uint32_t firstWord;
  uint32_t counter;
  uint32_t carried16[6];
  uint32_t bitmap[kWords];
};
static_assert(sizeof(PCP_SMP) == 40 + 4 * PCP_SMP::kWords, "the bitmap begins at byte 40");

#endif
