/*
 * Reads the pages of a DMS table out of a backup image instead of containers. Open has the
 * object-table record loaded, which supplies the anchors and object flags; the Read...Page methods
 * then pass an anchor to ReadObject, which turns an object page into a pool page through the
 * extent map and fetches it with ReadDMSPage. The maps kept in m_Maps belong to the table that is
 * open, so Reset must drop them before another is opened.
 */
#include "db2access/DB2BackupDMSTable.h"

#include <cstring>

#include "backup/DB2BackupImage.h"
#include "db2access/DB2BackupTablespace.h"
#include "foundation/BoundLogger.h"
#include "foundation/Revisor.h"

QEV_REVISION(DB2BackupDMSTable);

DB2BackupDMSTable::DB2BackupDMSTable() = default;

DB2BackupDMSTable::~DB2BackupDMSTable() { Reset(); }

void DB2BackupDMSTable::Reset() {
  for (std::unique_ptr<DB2Page>& map : m_Maps) map.reset();
  DB2DMSTable::Reset();
}

void DB2BackupDMSTable::Dump(Registrator&) const {}

void DB2BackupDMSTable::GetTableContainersPath(std::vector<std::string>& paths) { paths.clear(); }

DB2BackupImage* DB2BackupDMSTable::GetBackupImage() const { return DB2BackupTablespace::ImageOf(m_pTablespace); }

bool DB2BackupDMSTable::FileOpen() { return m_nFID != 0xFFFF && m_pTablespace != nullptr; }

// The chain stops at the first failure: the record is looked up only after the base open has
// succeeded, and identifiers 0 to 3 are refused.
bool DB2BackupDMSTable::Open(Tablespace* tablespace, unsigned short fid) {
  BoundLogger bl("DB2BackupDMSTable::Open", "%p(Tablespace* pTbs=%p, unsigned short nFID=%d)",
                 static_cast<void*>(this), static_cast<void*>(tablespace), fid);
  // Table::Open resets the table, so the kept pages of a table held before
  // go first.
  const bool result = Table::Open(tablespace, fid) && fid > 3 && FileOpen() &&
                      LoadObjectTableRecord(fid, ErrorPoints{1586, 1606, 1630});
  bl.SetValue_bool(result);
  return result;
}

// SeedOf may fill m_nDBSeed, so that a later call needs no image.
uint32_t DB2BackupDMSTable::GetDBSeed() { return DB2BackupTablespace::SeedOf(m_pTablespace, m_nDBSeed); }

bool DB2BackupDMSTable::ReadDMSPage(uint32_t poolPage, DB2Page* page) {
  DB2BackupImage* image = GetBackupImage();
  // A table space that is not a backup one yields no image, and the read fails instead of throwing
  // here.
  if (page == nullptr || image == nullptr) return false;
  return image->ReadPage(static_cast<unsigned short>(GetTID()), poolPage, *page);
}

bool DB2BackupDMSTable::ReadObject(EObject object, uint32_t anchor, uint32_t objectPage, DB2Page& page,
                                   bool refuseZero) {
  // Pool pages 0 and 1 are the table space's own; no object's map is there.
  if (anchor < 2 || m_nExtentSize == 0) return false;
  std::unique_ptr<DB2Page>& map = m_Maps[object];
  if (!map) {
    auto read = std::make_unique<DB2Page>();
    // The map is kept only after a good read, so a failed one is tried again on the next call.
    if (!ReadDMSPage(anchor, read.get())) return false;
    map = std::move(read);
  }
  const int64_t entries = MapEntries(*map, anchor);
  const uint32_t k = objectPage / m_nExtentSize;
  // Only the map page at the anchor is consulted; an object page whose extent lies beyond its
  // entries is refused.
  if (entries < 0 || k >= entries) return false;
  uint32_t first;
  std::memcpy(&first, map->GetPageWsHeader() + emp::kFirstEntry + 4 * size_t{k}, sizeof first);
  if (refuseZero && first == 0) return false;
  // With extents of 32 pages, object page 70 has k = 2; if that entry is 640, the pool page is 640
  // + 70 - 64 = 646. The sum is 64 bits wide so that a result too large for a page number is
  // caught below, not wrapped.
  const uint64_t pool = uint64_t{first} + objectPage - uint64_t{k} * m_nExtentSize;
  if (pool > UINT32_MAX) return false;
  return ReadDMSPage(static_cast<uint32_t>(pool), &page);
}

bool DB2BackupDMSTable::ReadDatPage(DB2TablePage& page, uint32_t objectPage) {
  return ReadObject(eData, GetDataExtA(), objectPage, page, false);
}

bool DB2BackupDMSTable::ReadInxPage(DB2Page& page, uint32_t objectPage) {
  return GetIsIndex() && ReadObject(eIndex, GetInxExtA(), objectPage, page, false);
}

bool DB2BackupDMSTable::ReadLfPage(DB2Page& page, uint32_t objectPage) {
  // The flag is tested first, so a table without this object never has its anchor used.
  return GetIsLF() && ReadObject(eLongField, GetLfExtA(), objectPage, page, true);
}

bool DB2BackupDMSTable::ReadLOBAPage(DB2Page& page, uint32_t objectPage) {
  return GetIsLOB() && ReadObject(eLobAlloc, GetLbaExtA(), objectPage, page, false);
}

bool DB2BackupDMSTable::ReadLBPage(DB2Page& page, uint32_t objectPage) {
  return GetIsLOB() && ReadObject(eLob, GetLbExtA(), objectPage, page, true);
}
