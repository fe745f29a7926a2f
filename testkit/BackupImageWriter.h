// Writer of DB2 backup images: the session files of a disk backup (or the
// objects a vendor library serves), each a 4096-byte media header followed
// by read buffers of the header's buffer size, every buffer a run of backup
// objects (a 512-byte object header, then the object's data) padded with
// zeros. An object never crosses a buffer; the objects of the stream fill
// the buffers in order and the buffers fill the sessions in order.
//
// Media header bytes (host order; texts NUL-terminated unless full):
//   0x000 16 eye-catcher        0x010  9 alias             0x019 15 timestamp (14 digits)
//   0x028 s16 node              0x02a 10 instance          0x034 u16 session number
//   0x038 u32 size              0x03c u16 release id       0x03e 10 database name
//   0x048 u32 database seed     0x04c s16 comment code page 0x04e 32 comment
//   0x06e s16 system comment cp 0x070 31 system comment    0x08f u8 authentication
//   0x090 u8 mode (1 online)    0x091 u8 compressed (v8)   0x092 u16 status flags
//   0x094 u8 granularity        0x095 u8 type (0 db, 3 ts) 0x096 17 code set
//   0x0a8 33 territory          0x0cc u32 log id           0x0d0 260 log path
//   0x1d4 u32 buffer size       0x1d8 u32 sessions
//   then, 8 bytes later in a version 7 header (release ids 2300-2499):
//   0x1dc u32 platform          0x1e0 u16 catalog included 0x1e2 10 client alias
//   0x1ec s16 catalog node      0x1ee u16 validate raw     0x1f0 u32 raw head extent
//   0x1f4 u32 start time (version 8 only)
// Object header bytes:
//   0x000 16 eye-catcher "SQLUBROBJHEAD" (the tail: "SQLUBRCKTAIL  " and a NUL)
//   0x010 u32 header size (512)  0x014 u32 data size        0x018 u32 file size
//   0x01c u16 object id          0x01e u8 type              0x020 u16 backup mode
//   0x022 258 name               0x124 u16 flags            0x128 u32 file offset
//   0x12c u32 table-space id     0x130 u32 original size
// Object types written: 19 start of the initial data, 5 and 7 passed over,
// 9 table-space list, 11 definition blocks (65536 bytes each), 31 end of the
// initial data; 0 data, 1 index, 2 long field, 4 LOB allocation (units of
// the page size) and 16 LOB data (units of 1024 bytes) of SMS tables;
// 12 pool pages of DMS table spaces (no object id); 8 the log buffer.
// Table-space list entry: 20-byte name, u32 id, type (1 SMS, 2 DMS), data
// type, then used pages and containers at 0x40/0x44 (72 bytes, version 7)
// or 0x28/0x2c (48 bytes, version 8).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "DmsTablespaceWriter.h"
#include "HostBytes.h"
#include "TableImageWriter.h"
#include "TablespaceFileWriter.h"

namespace testkit {

namespace BackupLayout {
constexpr size_t kMediaHeaderSize = 4096;
constexpr size_t kObjectHeaderSize = 512;
constexpr size_t kDefinitionBlockSize = 65536;
constexpr uint16_t kReleaseV7 = 2400;
constexpr uint16_t kReleaseV8 = 2600;
constexpr size_t kV7Shift = 8;
// Media header.
constexpr size_t kAliasAt = 0x010, kTimestampAt = 0x019, kNodeAt = 0x028, kInstanceAt = 0x02a,
                 kSessionAt = 0x034, kSizeAt = 0x038, kReleaseAt = 0x03c, kDatabaseAt = 0x03e, kSeedAt = 0x048,
                 kCommentCpAt = 0x04c, kCommentAt = 0x04e, kSysCommentCpAt = 0x06e, kSysCommentAt = 0x070,
                 kAuthAt = 0x08f, kModeAt = 0x090, kCompressedAt = 0x091, kStatusAt = 0x092,
                 kGranularityAt = 0x094, kTypeAt = 0x095, kCodesetAt = 0x096, kTerritoryAt = 0x0a8,
                 kLogIdAt = 0x0cc, kLogPathAt = 0x0d0, kBufferSizeAt = 0x1d4, kSessionsAt = 0x1d8,
                 kPlatformAt = 0x1dc, kCatalogIncludedAt = 0x1e0, kClientAliasAt = 0x1e2, kCatalogNodeAt = 0x1ec,
                 kValidateRawAt = 0x1ee, kRawHeadAt = 0x1f0, kStartTimeAt = 0x1f4;
// Object header.
constexpr size_t kObjHeaderSizeAt = 0x010, kObjDataSizeAt = 0x014, kObjFileSizeAt = 0x018, kObjFidAt = 0x01c,
                 kObjTypeAt = 0x01e, kObjModeAt = 0x020, kObjNameAt = 0x022, kObjNameSize = 258,
                 kObjFlagsAt = 0x124, kObjFileOffsetAt = 0x128, kObjTidAt = 0x12c, kObjOriginalAt = 0x130;
constexpr char kObjectEyecatcher[] = "SQLUBROBJHEAD";
constexpr char kTailEyecatcher[] = "SQLUBRCKTAIL  ";
enum : uint8_t {
  kSmsData = 0, kSmsIndex = 1, kSmsLongField = 2, kSmsLobAlloc = 4, kSmsLob = 16, kDmsPages = 12,
  kLogBuffer = 8, kTablespaceList = 9, kDefinitions = 11, kInitialStart = 19, kInitialEnd = 31,
  kPassedOver5 = 5, kPassedOver7 = 7
};
}  // namespace BackupLayout

struct MediaHeaderSpec {
  bool v7 = false;
  uint16_t releaseId = 0;  // 0: kReleaseV7 or kReleaseV8
  std::string eyecatcher = "SQLUBRMEDIAHEAD";
  std::string alias = "SAMPLE";
  std::string timestamp = "20040301120000";
  int16_t node = 0;
  std::string instance = "db2inst1";
  uint32_t size = 0;
  std::string database = "SAMPLE";
  uint32_t seed = 0;
  int16_t commentCodepage = 1208;
  std::string comment;
  int16_t systemCommentCodepage = 1208;
  std::string systemComment;
  uint8_t authentication = 0;
  uint8_t mode = 0;  // 1 online
  uint8_t compressed = 0;
  uint16_t statusFlags = 0;
  uint8_t granularity = 0;
  uint8_t type = 0;
  std::string codeset = "UTF-8";
  std::string territory = "US";
  uint32_t logId = 0;
  std::string logPath;
  uint32_t platform = 30;
  uint16_t catalogIncluded = 1;
  std::string clientAlias = "SAMPLE";
  int16_t catalogNode = 0;
  uint16_t validateRaw = 0;
  uint32_t rawHeadExtent = 0;
  uint32_t startTime = 0;  // version 8
};

struct BackupObjectSpec {
  uint8_t type = 0;
  uint16_t tid = 0;
  uint16_t fid = 0;
  uint32_t fileOffset = 0;
  std::string name;
  uint16_t backupMode = 0;
  uint16_t flags = 0;
  uint32_t fileSize = 0;
  uint32_t originalSize = 0;
  Bytes data;
};

struct TablespaceEntrySpec {
  std::string name;  // up to 20 bytes; 20 leave no NUL
  uint32_t id = 0;
  uint32_t type = 1;  // 1 SMS, 2 DMS
  uint32_t dataType = 0;
  uint32_t usedPages = 0;
  uint32_t containers = 1;
};

// A table space as a backup holds it: its list entry, its definition block
// and its contents (the objects of its SMS tables, or its DMS pool pages).
struct BackupTablespace {
  TablespaceEntrySpec entry;
  Bytes definitionBlock;  // 65536 bytes (TablespaceFileWriter::Block)
  uint32_t pageSize = 4096;
  struct Table {
    std::string name;  // the objects' name
    TableObjects objects;
  };
  std::vector<Table> tables;
  // Pool page -> page (true form), as DmsTablespaceWriter laid it out.
  std::map<uint32_t, DmsTablespaceWriter::PoolPage> poolPages;
};

// Where an object went: its session (from 1) and the byte of its header in
// the session.
struct PlacedObject {
  uint32_t session = 0;
  uint64_t at = 0;
  uint8_t type = 0;
  uint16_t tid = 0;
  uint16_t fid = 0;
  uint32_t fileOffset = 0;
  uint32_t dataSize = 0;
};

class BackupImageWriter {
 public:
  BackupImageWriter(MediaHeaderSpec header, uint32_t bufferSize);

  static Bytes MediaHeader(const MediaHeaderSpec& spec, uint32_t bufferSize, uint16_t session, uint32_t sessions);
  static Bytes ObjectHeader(const BackupObjectSpec& object);
  static Bytes TailHeader();
  static Bytes TablespaceList(bool v7, const std::vector<TablespaceEntrySpec>& entries);
  // <dir>/<alias>.<type>.<instance>.NODEnnnn.CATNnnnn.<timestamp>.<nnn>
  static std::string FileName(const std::string& dir, const MediaHeaderSpec& header, uint32_t session);
  // The name the vendor library stand-in serves a session under.
  static std::string VendorObjectName(const MediaHeaderSpec& header, uint32_t session);

  // Appends an object to the current buffer, or to a new one when it does
  // not fit (throws when no buffer can hold it).
  void Add(const BackupObjectSpec& object);
  // Appends bytes as a run of objects of the base's kind, each at most
  // maxUnits units (0: as many as a buffer holds), file offsets counting in
  // units from firstUnit.
  void AddData(const BackupObjectSpec& base, uint32_t firstUnit, const Bytes& data, uint32_t unitBytes,
               uint32_t maxUnits = 0);
  // The initial data of a backup of these table spaces: start, a passed-over
  // object, the list, one object per definition block, the end; the buffer
  // is then closed.
  void AddInitialData(const std::vector<BackupTablespace>& spaces);
  // The contents of a table space: its SMS tables' objects (an empty page
  // of an object is a hole the image leaves out) or its DMS pool pages (a
  // run of objects per run of consecutive pool pages).
  void AddTablespaceData(const BackupTablespace& space, uint32_t maxUnits = 0);
  void AddTail();
  // The next object starts a new buffer; NextSession also a new session.
  void EndBuffer();
  void NextSession();

  // The session images: header and buffers. Without explicit session
  // breaks the buffers are spread evenly over `sessions` sessions (later
  // ones may hold only their header). padLast=false leaves each session's
  // last buffer as long as its objects and one zero byte.
  std::vector<Bytes> Sessions(uint32_t sessions = 1, bool padLast = true);
  const std::vector<PlacedObject>& Placed() const { return m_placed; }
  uint32_t BufferSize() const { return m_bufferSize; }
  const MediaHeaderSpec& Header() const { return m_header; }

  // Writes the sessions, session i into dirs[(i - 1) % dirs.size()], and
  // returns their paths.
  std::vector<std::string> WriteDisk(const std::vector<std::string>& dirs, uint32_t sessions = 1,
                                     bool padLast = true);
  // Writes the sessions below a vendor stand-in's store for the database.
  std::vector<std::string> WriteVendor(const std::string& store, uint32_t sessions = 1);

 private:
  struct Buffer {
    uint32_t session = 0;  // explicit session (from 1), 0 when spread
    Bytes bytes;
    std::vector<PlacedObject> objects;  // at: offset in the buffer
  };
  Buffer& Room(size_t bytes);

  MediaHeaderSpec m_header;
  uint32_t m_bufferSize;
  std::vector<Buffer> m_buffers;
  bool m_newBuffer = true;
  uint32_t m_session = 1;
  bool m_explicitSessions = false;
  std::vector<PlacedObject> m_placed;
};

// The local time of 14 digits as seconds since 1970.
uint32_t LocalSeconds(const std::string& timestamp);

}  // namespace testkit
