/*
 * Presents a table space from a backup image through the general table space interface. Fill turns
 * the image's control block into the inherited fields, for the constructor as well as for Open;
 * copies share the image pointer. The table classes reach the image and its seed through ImageOf
 * and SeedOf. GetTablespaceTable counts tables by scanning the catalog in the image, while
 * CheckSplitAcross walks the object table of a DMS table space and follows the other table spaces
 * its records name, recursively.
 */
#include "db2access/DB2BackupTablespace.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "backup/DB2BackupImage.h"
#include "backup/STbsEntry.h"
#include "db2access/DB2Page.h"
#include "db2access/DB2TablePage.h"
#include "db2access/DB2Tables.h"
#include "db2access/RowFormat.h"
#include "db2access/SFieldValue.h"
#include "foundation/BoundLogger.h"
#include "foundation/CleanVectorP.h"
#include "foundation/ConverterManager.h"
#include "foundation/Exception.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"

QEV_REVISION(DB2BackupTablespace);

namespace {

constexpr uint16_t kSystemObject = 0xFFFF;

// The column of SYSIBM.SYSTABLES that holds a table's table space.
constexpr size_t kSysTablesTidColumn = 9;

// Checks nothing: the caller must know that the page has a header and that the four bytes at the
// offset lie within the page.
uint32_t WsWord(DB2Page& page, size_t at) {
  uint32_t v;
  std::memcpy(&v, page.GetPageWsHeader() + at, sizeof v);
  return v;
}

uint16_t RecordWord(const char* record, size_t length, size_t at) {
  // A word that would run past the record reads as 0. With length 11, offset 9 is the last that is
  // read; a state word beyond the end thus counts as not in use.
  if (at + 2 > length) return 0;
  uint16_t v;
  std::memcpy(&v, record + at, sizeof v);
  return v;
}

// The pool identifiers of the objects an object-table record describes as
// in use, in record order.
std::vector<uint16_t> PoolsOfRecord(const char* record, size_t length) {
  using namespace objtab;
  // Repeats are kept, since a table often has several objects in one pool; CheckSplitAcross
  // filters them.
  std::vector<uint16_t> pools;
  auto take = [&](size_t descriptor, size_t stateAt) {
    if (RecordWord(record, length, descriptor + stateAt) != 0)
      pools.push_back(RecordWord(record, length, descriptor + kPoolId));
  };
  // The first layout has five descriptors with the state at the same offset in each. The other has
  // four, two of which keep it at kD2State1 instead.
  if (IsFirstLayout(reinterpret_cast<const unsigned char*>(record), length)) {
    for (size_t d : {kV7Data, kV7Inx, kV7Lf, kV7Lob, kV7LobAlloc}) take(d, kState);
  } else {
    take(kV8Data, kD2State1);
    take(kV8Inx, kState);
    take(kV8Lf, kState);
    take(kV8LobAndLoba, kD2State1);
  }
  return pools;
}

// The number of entries of an extent map page, or -1 when the page has no
// header or its count runs past the page.
int64_t MapEntries(DB2Page& map) {
  // The size test also keeps the unsigned subtraction below from wrapping on a very small page.
  if (map.GetHeader() == nullptr || map.GetPageWsHeader() == nullptr ||
      map.GetSize() < db2page::kHeaderSize + emp::kFirstEntry)
    return -1;
  // Entries are four bytes each: 4000 bytes after the fixed part have room for 1000, so a count of
  // 1000 passes and 1001 gives -1. Callers may then index any entry below the count without a
  // further check.
  const size_t room = (map.GetSize() - db2page::kHeaderSize - emp::kFirstEntry) / 4;
  const uint32_t entries = WsWord(map, emp::kEntries);
  return entries > room ? -1 : entries;
}

}  // namespace

DB2BackupTablespace::DB2BackupTablespace() = default;

DB2BackupTablespace::DB2BackupTablespace(DB2BackupImage* image, const SQLB_POOL_CB_ON_DISK& block)
    : m_pImage(image) {
  // Fill names the image's first location in its source text, so m_pImage has to be set by now.
  Fill(block);
}

DB2BackupTablespace::DB2BackupTablespace(const DB2BackupTablespace& that) : Tablespace(that), m_pImage(that.m_pImage) {}

DB2BackupTablespace::~DB2BackupTablespace() = default;

void DB2BackupTablespace::Reset() { Tablespace::Reset(); }

void DB2BackupTablespace::Dump(Registrator&) const {}

Tablespace& DB2BackupTablespace::operator=(const Tablespace& that) {
  // Assigning through the base type still carries the image over when the source is a backup table
  // space; from any other kind, the present image pointer stays.
  if (auto* backup = dynamic_cast<const DB2BackupTablespace*>(&that)) return operator=(*backup);
  Tablespace::operator=(that);
  return *this;
}

DB2BackupTablespace& DB2BackupTablespace::operator=(const DB2BackupTablespace& that) {
  if (this != &that) {
    Tablespace::operator=(that);
    m_pImage = that.m_pImage;
  }
  return *this;
}

void DB2BackupTablespace::Fill(const SQLB_POOL_CB_ON_DISK& block) {
  const std::string source =
      "backup image" + (m_pImage != nullptr && !m_pImage->Locations().empty() ? " " + m_pImage->Locations().front()
                                                                               : std::string());
  // The map and the container blocks first: a damaged block throws and
  // leaves the table space as it was.
  LoadPoolBlock(block, block.GetContainers(), source);
  m_nTID = block.GetId();
  // CheckSplitAcross relies on 2 meaning DMS.
  m_nType = block.IsDMS() ? 2 : 1;
  // The name is taken by its stored length, not up to a terminator.
  m_strName = ConverterManager::toUnicodeString(ConverterManager::DATABASE,
                                                std::string(block.GetName(), block.GetNameLength()));
  m_nPageSize = static_cast<int32_t>(block.GetPageSize());
  m_nExtentSize = static_cast<int32_t>(block.GetExtentSize());
  m_nContainers = static_cast<int32_t>(block.GetContainers());
}

bool DB2BackupTablespace::Open(DB2BackupImage* image, unsigned short tid) {
  BoundLogger bl("DB2BackupTablespace::Open", "%p(DB2BackupImage* pImage=%p, unsigned short nTID=%d)",
                 static_cast<void*>(this), static_cast<void*>(image), tid);
  // No image, or an id the image does not know, is an ordinary false; a damaged block throws from
  // Fill instead.
  const STbsEntry* block = image != nullptr ? image->GetTablespaceInfo(tid) : nullptr;
  if (block == nullptr) {
    bl.SetValue_bool(false);
    return false;
  }
  DB2BackupImage* previous = m_pImage;
  // Fill reads m_pImage, so the new image goes in first and the old one is put back if Fill
  // throws.
  m_pImage = image;
  try {
    Fill(*block);
  } catch (...) {
    m_pImage = previous;
    throw;
  }
  bl.SetValue_bool(true);
  return true;
}

bool DB2BackupTablespace::GetContPool(uint32_t container, SQLB_POOLCONT_CB& cb) {
  Reg.WriteStr("DB2BackupTablespace::GetContPool");
  Reg.Write("nContainer :%d\n", static_cast<int>(container));
  const bool result = container < m_ContPool.size();
  // On false, cb is left untouched.
  if (result) cb = m_ContPool[container];
  Reg.Write("Return :%s\n", result ? "TRUE" : "FALSE");
  return result;
}

bool DB2BackupTablespace::WriteDMSTablespacePage(uint32_t poolPage, DB2Page& page, std::vector<FILE*>& files) {
  uint32_t containerPage = 0, container = 0;
  if (!CalcPageAddress(poolPage, containerPage, container)) return false;
  SQLB_POOLCONT_CB cb;
  // The files are indexed by container number, as m_ContPool is; a short list or a null entry
  // fails before anything is written.
  if (!GetContPool(container, cb) || m_nPageSize <= 0 || container >= files.size() || files[container] == nullptr)
    return false;
  // Page 10 of a container with 4096-byte pages and page0Offset 8192 lies at 40960 + 8192 = 49152.
  // The product is formed in 64 bits because a container may be larger than 32 bits can address.
  const int64_t offset = int64_t{m_nPageSize} * containerPage + cb.page0Offset;
  if (fseeko(files[container], static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  // The trace shows only the low 32 bits of the offset; the seek above starts from the 64-bit
  // value.
  Reg.Write("WriteDMSTablespacePage(Page %04d\tContainer :%d\tPageInContainer :%04d\tOffset :%7X)\n",
            static_cast<int>(poolPage), static_cast<int>(container), static_cast<int>(containerPage),
            static_cast<unsigned>(offset));
  return page.Write(files[container]);
}

DB2BackupImage* DB2BackupTablespace::ImageOf(Tablespace* tablespace) {
  auto* backup = dynamic_cast<DB2BackupTablespace*>(tablespace);
  return backup != nullptr ? backup->GetBackupImage() : nullptr;
}

uint32_t DB2BackupTablespace::SeedOf(Tablespace* tablespace, int64_t& seed) {
  // A seed of -1 means not yet known. The caller's variable is filled from the media header once;
  // without an image the result is 0 and the variable stays -1, so a later call can still find it.
  if (seed == -1) {
    DB2BackupImage* image = ImageOf(tablespace);
    if (image == nullptr) return 0;
    seed = image->GetMediaHeader().GetDatabaseSeed();
  }
  return static_cast<uint32_t>(seed);
}

DB2BackupTablespace* DB2BackupTablespace::Find(std::vector<DB2BackupTablespace>& list, unsigned long tid) {
  auto it = std::find_if(list.begin(), list.end(), FindTablespaceByTID(tid));
  // The pointer leads into the list's own storage and dies when the vector reallocates.
  return it == list.end() ? nullptr : &*it;
}

int DB2BackupTablespace::GetTablespaceTable() {
  BoundLogger bl("DB2BackupTablespace::GetTablespaceTable", "%p(void)", static_cast<void*>(this));
  int count = 0;
  bool readable = true;
  const bool opened = DB2Tables::ScanBackupCatalog(m_pImage, [&](bool parsed, const std::vector<SFieldValue*>& values) {
    int16_t tid = 0;
    readable = parsed;
    // At least ten values are needed to reach column 9; a row that is shorter or has no usable
    // number there is passed over without ending the scan.
    if (parsed && values.size() > kSysTablesTidColumn && DB2Tables::SmallintOf(values[kSysTablesTidColumn], tid) &&
        tid == m_nTID)
      ++count;
    return parsed;
  });
  // A partial count is not returned: a catalog that did not open, or a last row that did not
  // parse, gives 0.
  if (!opened || !readable) count = 0;
  bl.SetValue_int(count);
  return count;
}

void DB2BackupTablespace::CheckSplitAcross(std::vector<unsigned short>& tablespaces) {
  BoundLogger bl("DB2BackupTablespace::CheckSplitAcross", "%p(std::vector<unsigned short>& vTbs)",
                 static_cast<void*>(this));
  // Only a DMS table space has an object table to walk; any other adds nothing to the list.
  if (m_nType != 2) return;
  if (m_pImage == nullptr) throw Exception("QEV0171E");
  const unsigned short tid = static_cast<unsigned short>(m_nTID);

  DB2Page header;
  // The values of pool page 0 are merely traced, yet a page that cannot be read ends the check.
  if (!m_pImage->ReadPage(tid, 0, header) || header.GetPageWsHeader() == nullptr) throw Exception("QEV0171E");
  Reg.WriteStr("DB2BackupDMSTable::Open PCP_HDR of Object table extent\n");
  Reg.NextLevel();
  Reg.Write("version = %d\n", static_cast<int>(WsWord(header, 0)));
  Reg.Write("last_init_smp_extent = %d\n", static_cast<int>(WsWord(header, 4)));
  Reg.PrevLevel();

  DB2Page map;
  if (!m_pImage->ReadPage(tid, 1, map)) throw Exception("QEV0171E");
  // Pool page 1 serves as the extent map of the object table; -1 covers both a missing header and
  // an impossible count.
  const int64_t entries = MapEntries(map);
  if (entries < 0 || m_nExtentSize <= 0) throw Exception("QEV0171E");

  // The object table's pages, extent by extent in the order of its map. A
  // count on its first page bounds the walk; an extent the map leaves out
  // (entry 0) and a page the image does not hold hold no records.
  std::vector<uint16_t> named;
  // No bound is known until object-table page 0 has been read. If that page is not held, the map's
  // entry count alone ends the walk.
  uint64_t pageCount = UINT64_MAX;
  uint64_t otPage = 0;
  // With extents of 4 pages, 3 entries and a page count of 6, the walk takes pages 0 to 3 from the
  // first extent and 4 and 5 from the second, then stops.
  for (int64_t k = 0; k < entries && otPage < pageCount; ++k) {
    const uint32_t first = WsWord(map, emp::kFirstEntry + 4 * static_cast<size_t>(k));
    for (int32_t j = 0; j < m_nExtentSize && otPage < pageCount; ++j, ++otPage) {
      // The loop runs on instead of breaking, so that otPage still counts the pages of the omitted
      // extent and later pages keep their numbers.
      if (first == 0) continue;
      DB2TablePage page;
      // Being readable is not enough: the page must also carry the system object id and class 0,
      // or its slots would be taken for object-table records.
      if (!m_pImage->ReadPage(tid, first + static_cast<uint32_t>(j), page) || page.GetHeader() == nullptr ||
          page.GetObjectId() != kSystemObject || page.GetObjectClass() != 0) {
        bl("object-table page %llu is not in the image", static_cast<unsigned long long>(otPage));
        continue;
      }
      if (otPage == 0) {
        // Only the low 16 bits of the count are used. If they are 0, the walk ends once the slots
        // of this page have been read.
        if (const SQLD_DF_HDR_REC* control = page.GetDataObjectHeaderControl(0))
          pageCount = control->pageCount % 65536;
      }
      const unsigned short slots = page.GetSlotCount();
      // The first four slots of page 0 are not read as table records, in line with
      // DB2BackupDMSTable::Open, which accepts only identifiers above 3.
      for (unsigned short s = otPage == 0 ? 4 : 0; s < slots; ++s) {
        const char* record = page.GetSlotImage(s);
        if (record == nullptr) continue;
        for (uint16_t pool : PoolsOfRecord(record, page.GetSlotSize(s))) named.push_back(pool);
      }
    }
  }

  for (uint16_t pool : named) {
    // The list doubles as the record of what has been visited, which is what ends cycles. If 5
    // names 6 and 6 names 5, a start at 5 with an empty list adds 6, then 5 from within 6, and
    // stops because 6 is already there.
    if (pool == tid || std::find(tablespaces.begin(), tablespaces.end(), pool) != tablespaces.end()) continue;
    DB2BackupTablespace other;
    if (m_pImage->GetTablespaceInfo(pool) == nullptr || !other.Open(m_pImage, pool)) {
      // Ids appended before the throw stay in the caller's list.
      throw Exception("QEV0171E");
    }
    // The id must be in the list before the recursion, or two table spaces naming each other would
    // recurse without end.
    tablespaces.push_back(pool);
    other.CheckSplitAcross(tablespaces);
  }
}
