/*
 * Reads the pages of an SMS table out of a backup image. No extent map is involved: the three page
 * readers differ only in the object type they give ReadSourcePage, which asks the image by table
 * space, table, type and page number. Open sets the identifiers these reads depend on, and
 * GetTableName fills in missing names from the image when it can.
 */
#include "db2access/DB2BackupSMSTable.h"

#include "backup/DB2BackupImage.h"
#include "db2access/DB2BackupTablespace.h"
#include "foundation/BoundLogger.h"
#include "foundation/Revisor.h"

QEV_REVISION(DB2BackupSMSTable);

namespace {

enum : unsigned char { kDataObject = 0, kIndexObject = 1, kLongFieldObject = 2 };

}  // namespace

DB2BackupSMSTable::DB2BackupSMSTable() = default;

DB2BackupSMSTable::~DB2BackupSMSTable() = default;

void DB2BackupSMSTable::Dump(Registrator&) const {}

void DB2BackupSMSTable::GetTableContainersPath(std::vector<std::string>& paths) { paths.clear(); }

DB2BackupImage* DB2BackupSMSTable::GetBackupImage() const { return DB2BackupTablespace::ImageOf(m_pTablespace); }

bool DB2BackupSMSTable::FileOpen() { return m_nFID != 0xFFFF && m_pTablespace != nullptr; }

bool DB2BackupSMSTable::Open(Tablespace* tablespace, unsigned short fid) {
  BoundLogger bl("DB2BackupSMSTable::Open", "%p(Tablespace* pTbs=%p, unsigned short nFID=%d)",
                 static_cast<void*>(this), static_cast<void*>(tablespace), fid);
  bool result = Table::Open(tablespace, fid) && FileOpen() && GetBackupImage() != nullptr;
  if (result) {
    DB2TablePage first;
    // The page itself is thrown away; the read only shows that the image holds this table's data.
    result = ReadDatPage(first, 0);
  }
  bl.SetValue_bool(result);
  return result;
}

// Shares the lookup of the DMS table: the seed found is stored in m_nDBSeed and reused.
uint32_t DB2BackupSMSTable::GetDBSeed() { return DB2BackupTablespace::SeedOf(m_pTablespace, m_nDBSeed); }

bool DB2BackupSMSTable::GetTableName() {
  BoundLogger bl("DB2BackupSMSTable::GetTableName", "%p(void)", static_cast<void*>(this));
  bool result = true;
  // One missing name is enough to ask the image; when both are set, no image is needed.
  if (m_strOwner.isEmpty() || m_strName.isEmpty()) {
    DB2BackupImage* image = GetBackupImage();
    icu::UnicodeString full;
    if (image == nullptr) {
      result = false;
    } else if (!image->GetMediaHeader().IsVersion7()) {
      // True does not promise names here, so a caller that needs them must test for empty ones.
      result = true;
    } else if (!image->GetTableNameByIds(full, static_cast<unsigned short>(GetTID()), m_nFID)) {
      result = false;
    } else {
      // The split is at the first full stop (0x2E). "SCHEMA.TABLE" has point = 6: six characters
      // make the owner and 12 - 6 - 1 = 5 the name. "A.B.C" gives "A" and "B.C"; ".T" fails
      // because its owner is empty.
      const int32_t point = full.indexOf(static_cast<UChar>(0x2E));
      if (point < 0) {
        result = false;
      } else {
        m_strOwner.append(full, 0, point);
        m_strName.append(full, point + 1, full.length() - point - 1);
        result = !m_strOwner.isEmpty() && !m_strName.isEmpty();
      }
    }
  }
  bl.SetValue_bool(result);
  return result;
}

void DB2BackupSMSTable::CheckSplitAcross(std::vector<unsigned short>& tablespaces) {
  // The list is not searched first, so an id already in it appears twice.
  tablespaces.push_back(static_cast<unsigned short>(GetTID()));
}

bool DB2BackupSMSTable::ReadSourcePage(uint32_t objectPage, unsigned char objectType, DB2Page* page) {
  DB2BackupImage* image = GetBackupImage();
  if (page == nullptr || image == nullptr) return false;
  // This overload takes the place within the object, whereas the DMS table asks by pool page.
  return image->ReadPage(static_cast<unsigned short>(GetTID()), m_nFID, objectType, objectPage, *page);
}

bool DB2BackupSMSTable::ReadDatPage(DB2TablePage& page, uint32_t objectPage) {
  return ReadSourcePage(objectPage, kDataObject, &page);
}

bool DB2BackupSMSTable::ReadInxPage(DB2Page& page, uint32_t objectPage) {
  return ReadSourcePage(objectPage, kIndexObject, &page);
}

bool DB2BackupSMSTable::ReadLfPage(DB2Page& page, uint32_t objectPage) {
  return ReadSourcePage(objectPage, kLongFieldObject, &page);
}
