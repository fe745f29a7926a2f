#ifndef QEV_DB2ACCESS_DB2PAGEFORMAT_H
#define QEV_DB2ACCESS_DB2PAGEFORMAT_H

// DB2's on-disk page and record structures, in the host's byte order. All of
// them are packed (alignment 1): records start at any byte of a page, so the
// fields are read through these structures wherever they lie.

#include <cstdint>

#include "foundation/CleanVectorP.h"
#include "foundation/auto_p.h"
#include "foundation/SQLU_LSN.h"

// The first 48 bytes of every page.
struct SQLB_PAGE_HEAD {
  uint16_t pageDataOffset;  // beginning offset of data: 48 (50 in the older format)
  uint16_t pageDataLength;  // page size less the beginning offset
  uint32_t pageBufDescIndex;
  uint16_t revision;  // 0x0300 or 0x0400 (0x0100 or 0x0200 in the older format)
  SQLU_LSN pageLSN;
  uint32_t poolPageNum;
  uint16_t objectId;
  uint8_t objectType;  // class in the high, type in the low four bits
  uint8_t flags;       // bit 3: the consistency-bit flag
  uint32_t signature;  // the database seed
  uint32_t objectPageNum;
  uint32_t poolId;
  uint32_t cbits[2];  // true bits of sectors 1-31 and 32-63
  uint32_t future;
} __attribute__((packed));
static_assert(sizeof(SQLB_PAGE_HEAD) == 48, "page header is 48 bytes");

namespace db2page {
constexpr unsigned kHeaderSize = 48;
constexpr unsigned kOldHeaderSize = 50;
constexpr unsigned kSectorSize = 512;
constexpr unsigned kMaxSectors = 64;  // two 32-bit words of consistency bits
constexpr uint8_t kConsistencyFlag = 0x08;
// Data pages: the data-page header follows the page header; the slot
// directory and the record area begin right after it.
constexpr unsigned kDataHeaderSize = 20;
constexpr unsigned kRecordAreaAt = kHeaderSize + kDataHeaderSize;  // 68
constexpr int16_t kEmptySlot = -1;
constexpr uint32_t kFreeSpaceGroup = 500;
}  // namespace db2page

// Data-page header, at page byte 48.
struct SQLD_DPG_DATA {
  uint16_t slotCount;
  uint16_t freeBytes;
  uint8_t carried4[4];
  uint16_t largestRecord;
  uint16_t topOfFreeSpace;  // record-area offset of the last free byte below the records
  uint8_t carried12[8];
} __attribute__((packed));
static_assert(sizeof(SQLD_DPG_DATA) == 20, "data-page header is 20 bytes");

// The first 4 bytes of every record.
struct SQLD_REC_HDR {
  uint8_t rec_type;  // low four bits; 0 and 4 are table rows
  uint8_t reserved;
  uint16_t rec_length;  // with this header
} __attribute__((packed));

// A column's type, length and null flag.
struct SQLD_COLUMN_DESCR {
  uint16_t type;
  union {
    uint16_t clen;
    struct {
      uint8_t precision;
      uint8_t scale;
    } dec;
  } length;
  uint16_t nullable;  // bit 0: the column allows NULL
} __attribute__((packed));

// One column descriptor of a table description record.
struct SQLD_COLUMN {
  SQLD_COLUMN_DESCR descr;
  uint16_t offset;  // of the column's entry in the fixed part, from record byte 8
} __attribute__((packed));
static_assert(sizeof(SQLD_COLUMN) == 8, "column descriptor is 8 bytes");

// Data object header control record (object page 0, slot 0).
struct SQLD_DF_HDR_REC {
  SQLD_REC_HDR rec_hdr;
  uint32_t pageCount;
} __attribute__((packed));

// Free space control record: one free-byte count per page of its group.
struct SQLD_FREE_SP_REC {
  SQLD_REC_HDR rec_hdr;
  // followed by uint16_t entries
} __attribute__((packed));

// Table directory record (object page 0, slot 2); its fields belong to the
// table readers.
struct SQLD_TDIRREC {
  SQLD_REC_HDR rec_hdr;
} __attribute__((packed));

// Table description record: column count and column descriptors.
struct SQLD_TDESCREC {
  SQLD_REC_HDR rec_hdr;
  uint16_t info;  // non-zero byte 4: bytes 4-7 point at the real record
  uint16_t numColumns;
  // followed by numColumns SQLD_COLUMN
} __attribute__((packed));
static_assert(sizeof(SQLD_TDESCREC) == 8, "description record header is 8 bytes");

// A table row in the normal layout: fixed part from byte 8, then variable part.
struct SQLD_TDATAREC {
  SQLD_REC_HDR rec_hdr;
  struct {
    uint8_t rectype;  // 0 or 1; 2 is the value-compressed layout
    uint8_t reserved;
  } header;
  uint16_t fxlen;
} __attribute__((packed));

// A table row in the value-compressed layout: offset array from byte 8.
struct SQLD_TDATAREC_V8 {
  SQLD_REC_HDR rec_hdr;
  struct {
    uint8_t rectype;  // 2
    uint8_t reserved;
  } dmsRecHeader;
  union {
    uint16_t dmsRecNumCols;
    uint16_t dmsRecFixedLen;
  };
} __attribute__((packed));
static_assert(sizeof(SQLD_TDATAREC_V8) == 8, "row header is 8 bytes");

#endif
