#ifndef QEV_BACKUP_BACKUPFORMAT_H
#define QEV_BACKUP_BACKUPFORMAT_H

// The structures of a DB2 backup image, in the host's byte order: the media
// header that begins every session, the header of each backup object, and
// the entries of the table-space list. Fields are read by offset, with the
// offsets checked against the bytes that hold them.

#include <cstddef>
#include <cstdint>
#include <cstring>

// The media header: 4096 bytes at the start of every session.
namespace mediahdr {
constexpr size_t kSize = 4096;
constexpr size_t kEyecatcherAt = 0x000, kEyecatcherShown = 13;
constexpr size_t kAliasAt = 0x010, kAliasSize = 9;
constexpr size_t kTimestampAt = 0x019, kTimestampSize = 15;
constexpr size_t kNodeAt = 0x028;
constexpr size_t kInstanceAt = 0x02a, kInstanceSize = 10;
constexpr size_t kSessionAt = 0x034;
constexpr size_t kSizeAt = 0x038;
constexpr size_t kReleaseIdAt = 0x03c;
constexpr size_t kDatabaseAt = 0x03e, kDatabaseSize = 10;
constexpr size_t kSeedAt = 0x048;
constexpr size_t kCommentCodepageAt = 0x04c;
constexpr size_t kCommentAt = 0x04e, kCommentSize = 32;
constexpr size_t kSystemCommentCodepageAt = 0x06e;
constexpr size_t kSystemCommentAt = 0x070, kSystemCommentSize = 31;
constexpr size_t kAuthenticationAt = 0x08f;
constexpr size_t kModeAt = 0x090;
constexpr size_t kCompressedAt = 0x091;
constexpr size_t kStatusFlagsAt = 0x092;
constexpr size_t kGranularityAt = 0x094;
constexpr size_t kTypeAt = 0x095;
constexpr size_t kCodesetAt = 0x096, kCodesetSize = 17;
constexpr size_t kTerritoryAt = 0x0a8, kTerritorySize = 33;
constexpr size_t kLogIdAt = 0x0cc;
constexpr size_t kLogPathAt = 0x0d0, kLogPathSize = 260;
constexpr size_t kBufferSizeAt = 0x1d4;
constexpr size_t kSessionsAt = 0x1d8;
// From here on a version 7 header lies 8 bytes further than a version 8 one.
constexpr size_t kV7Shift = 8;
constexpr size_t kPlatformAt = 0x1dc;
constexpr size_t kCatalogIncludedAt = 0x1e0;
constexpr size_t kClientAliasAt = 0x1e2, kClientAliasSize = 10;
constexpr size_t kCatalogNodeAt = 0x1ec;
constexpr size_t kValidateRawAt = 0x1ee;
constexpr size_t kRawHeadExtentAt = 0x1f0;
constexpr size_t kStartTimeAt = 0x1f4;  // version 8 only
// Release ids of DB2 version 7 (both ends included); every other id is read
// in the version 8 layout.
constexpr uint16_t kV7FirstRelease = 2300, kV7LastRelease = 2499;
}  // namespace mediahdr

// The header of a backup object: 512 bytes, then its data.
namespace bobj {
constexpr size_t kHeaderSize = 512;
constexpr size_t kEyecatcherAt = 0x000, kEyecatcherCompared = 13;
constexpr char kEyecatcher[] = "SQLUBROBJHEAD";
// The tail of an image: this text and a NUL.
constexpr char kTail[] = "SQLUBRCKTAIL  ";
constexpr size_t kHeaderSizeAt = 0x010;
constexpr size_t kDataSizeAt = 0x014;
constexpr size_t kFileSizeAt = 0x018;
constexpr size_t kFidAt = 0x01c;
constexpr size_t kTypeAt = 0x01e;
constexpr size_t kBackupModeAt = 0x020;
constexpr size_t kNameAt = 0x022, kNameSize = 258;
constexpr size_t kFlagsAt = 0x124;
constexpr size_t kFileOffsetAt = 0x128;
constexpr size_t kTidAt = 0x12c;
constexpr size_t kOriginalSizeAt = 0x130;

// Object types the reader tells apart.
enum : uint8_t {
  kSmsData = 0,
  kLogBuffer = 8,
  kTablespaceList = 9,
  kTablespaceDefinitions = 11,
  kDmsPages = 12,
  kSmsLob = 16,
  kInitialDataStart = 19,
  kInitialDataEnd = 31,
};
// A table-space definition block of the initial data.
constexpr size_t kDefinitionBlockSize = 65536;
}  // namespace bobj

// One entry of the table-space list (an object of type 9): 72 bytes in a
// version 7 image, 48 in a version 8 one.
struct BACKUP_TABLESPACE_LIST_ENTRY_V7 {
  char name[20];
  uint32_t id;
  uint32_t type;      // 1 SMS, 2 DMS
  uint32_t dataType;  // 0 any, 16 system temporary, 32 long, 64 user temporary
  uint8_t reserved[32];
  uint32_t usedPages;
  uint32_t containers;
} __attribute__((packed));
static_assert(sizeof(BACKUP_TABLESPACE_LIST_ENTRY_V7) == 72, "version 7 list entry is 72 bytes");

struct BACKUP_TABLESPACE_LIST_ENTRY_V8 {
  char name[20];
  uint32_t id;
  uint32_t type;
  uint32_t dataType;
  uint8_t reserved[8];
  uint32_t usedPages;
  uint32_t containers;
} __attribute__((packed));
static_assert(sizeof(BACKUP_TABLESPACE_LIST_ENTRY_V8) == 48, "version 8 list entry is 48 bytes");

namespace backupfmt {
template <typename T>
inline T Get(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
inline void Put(unsigned char* p, T v) {
  std::memcpy(p, &v, sizeof v);
}
// The bytes of a text field up to its first NUL, never past the field.
inline size_t TextLength(const unsigned char* p, size_t size) {
  const void* nul = std::memchr(p, 0, size);
  return nul ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - p) : size;
}
}  // namespace backupfmt

#endif
