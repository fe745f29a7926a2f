// The export page caches of DB2BackupImage: the cache root of one table's
// extraction and its page directories, staging and reading single pages,
// preparing and finishing a table, and the object table record and page
// maps of a DMS table built from the pages the first pass staged.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "backup/DB2BackupImage.h"
#include "backup/ExportHelpers.h"
#include "backup/ExtentMapPage.h"
#include "backup/ObjectTableRecord.h"
#include "backup/TableExportData.h"
#include "db2access/DB2TablePage.h"
#include "db2access/Tablespace.h"
#include "foundation/BoundLogger.h"
#include "foundation/Exception.h"
#include "foundation/ExceptionFileSystem.h"
#include "foundation/FileHelpers.h"
#include "foundation/Glob.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"

QEV_REVISION(DB2BackupImageExportCache);

namespace {

// Page sizes DB2 gives its table spaces; a page's length is carried in 16
// bits.
bool IsPageSize(uint32_t size) { return size >= 512 && size <= 32768; }

// The object table record of a table and the pages it was found with.
struct SFoundOTR {
  DB2Page otEmp;          // staged page 1: the object table's extent map page
  DB2TablePage otPage;    // the object table page that holds the record
  std::vector<char> record;
};

}  // namespace

// ------------------------------------------------------------ directories

void DB2BackupImage::ConstructECacheDirs() {
  BoundLogger bl("DB2BackupImage::ConstructECacheDirs", "%p(void)", static_cast<void*>(this));
  // The root is made (mkdtemp, owner only) as its name is chosen, so no
  // other extraction and no other user can take or prepare it.
  const std::string work = m_strWorkDir.empty() ? std::string(".") : m_strWorkDir;
  const std::string root = ConstructUniqueName(work, "");
  if (root.empty()) {
    // Only a directory whose every name is taken lacks a unique name; one
    // that takes no new entry (read-only, missing, not a directory) says
    // why.
    const int err = errno;
    if (err != 0 && err != EEXIST) throw ExceptionFileSystem("QEV0856E", work.c_str(), err);
    throw Exception("QEV0216E");
  }
  m_strCacheRoot = root;
  m_strDatCacheDir = root + "/" + TableExportData::CacheDirName(ectData);
  m_strLOBCacheDir = root + "/" + TableExportData::CacheDirName(ectLOB);
  m_strLFCacheDir = root + "/" + TableExportData::CacheDirName(ectLongField);
  m_nStagedPages = 0;
  bl.SetValue_string(root);
}

namespace {

const std::string* CacheDirOf(EExportCacheType kind, const std::string& dat, const std::string& lob,
                              const std::string& lf) {
  switch (kind) {
    case ectData: return &dat;
    case ectLOB: return &lob;
    case ectLongField: return &lf;
  }
  return nullptr;
}

}  // namespace

bool DB2BackupImage::CreateECacheDir(EExportCacheType kind) {
  const std::string* dir = CacheDirOf(kind, m_strDatCacheDir, m_strLOBCacheDir, m_strLFCacheDir);
  if (dir == nullptr || dir->empty()) return false;
  std::string& made = m_aMadeCacheDirs[kind];
  if (made == *dir) return true;
  if (!DirectoryExists(dir->c_str()) && !CreateDir(*dir, nullptr)) return false;
  made = *dir;
  return true;
}

// ------------------------------------------------------------ page files

void DB2BackupImage::WriteCachePage(EExportCacheType kind, const char* bytes, uint32_t length, uint32_t page) {
  if (bytes == nullptr || length == 0) throw Exception("QEV0217E", "").AddParm(static_cast<int>(length));
  const std::string* dir = CacheDirOf(kind, m_strDatCacheDir, m_strLOBCacheDir, m_strLFCacheDir);
  if (dir == nullptr) throw Exception("QEV0218E", static_cast<int>(kind));
  const std::string path = *dir + "/" + TableExportData::CachePageFile(kind, page);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw Exception("QEV0219E", path.c_str());
  const bool written = std::fwrite(bytes, 1, length, f) == length;
  // A full disk may show only when the file is closed.
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) throw Exception("QEV0220E", path.c_str());
  ++m_nStagedPages;
}

std::unique_ptr<char[]> DB2BackupImage::ReadCachePage(EExportCacheType kind, uint32_t page, uint32_t& length) {
  const std::string* dir = CacheDirOf(kind, m_strDatCacheDir, m_strLOBCacheDir, m_strLFCacheDir);
  if (dir == nullptr) throw Exception("QEV0221E", static_cast<int>(kind));
  const std::string path = *dir + "/" + TableExportData::CachePageFile(kind, page);
  std::vector<char> bytes;
  switch (TableExportData::ReadPageFile(path, bytes)) {
    case TableExportData::pfOK: break;
    case TableExportData::pfMissing: throw Exception("QEV0222E", path.c_str());
    case TableExportData::pfEmpty: throw Exception("QEV0223E", path.c_str());
    case TableExportData::pfNotOpened: throw Exception("QEV0225E", path.c_str());
    case TableExportData::pfShortRead: throw Exception("QEV0226E", path.c_str());
    case TableExportData::pfTooLong: throw Exception("QEV0227E", path.c_str());
  }
  std::unique_ptr<char[]> buffer(new char[bytes.size() + 1]);
  std::memcpy(buffer.get(), bytes.data(), bytes.size());
  buffer[bytes.size()] = '\0';
  length = static_cast<uint32_t>(bytes.size());
  return buffer;
}

void DB2BackupImage::ReadCachePage(EExportCacheType kind, DB2Page& page, uint32_t n) {
  uint32_t length = 0;
  std::unique_ptr<char[]> bytes = ReadCachePage(kind, n, length);
  if (!page.Open(bytes.get(), static_cast<unsigned short>(length))) {
    const std::string* dir = CacheDirOf(kind, m_strDatCacheDir, m_strLOBCacheDir, m_strLFCacheDir);
    throw Exception("QEV0227E", (*dir + "/" + TableExportData::CachePageFile(kind, n)).c_str());
  }
}

// ------------------------------------------------------------ one table

void DB2BackupImage::PrepareToExport(TableExportData& data) {
  BoundLogger bl("DB2BackupImage::PrepareToExport", "%p(TableExportData& data=%p)", static_cast<void*>(this),
                 static_cast<void*>(&data));
  const std::string path = data.GetExportPath();
  if (!DirectoryExists(path.c_str()) && !CreateDir(path, nullptr)) throw Exception("QEV0228E", path.c_str());
  data.SetVersion7(GetMediaHeader().IsVersion7());
  if (!data.CreateExportFile())
    throw Exception("QEV0229E", data.GetExportFile().c_str()).AddParm(path).AddParm(data.GetExportFormat());
  ConstructECacheDirs();
  data.SetCacheRoot(m_strCacheRoot);
  data.SetCodePage(GetMediaHeader().GetCodepage());
  const STbsEntry* block = GetTablespaceInfo(data.GetTID());
  if (block == nullptr) throw Exception("QEV0230E", static_cast<int>(data.GetTID()));
  if (!IsPageSize(block->GetPageSize()))
    throw Exception("QEV0697E", static_cast<int>(data.GetTID())).AddParm(std::to_string(block->GetPageSize()));
  const bool dms = block->IsDMS();
  if (dms && block->GetExtentSize() == 0)
    throw Exception("QEV0763E", static_cast<int>(data.GetTID())).AddParm(std::to_string(block->GetExtentSize()));
  data.SetType(dms ? TableExportData::tsDMS : TableExportData::tsSMS);
  data.SetExtSize(block->GetExtentSize());
}

void DB2BackupImage::FinalizeExport() {
  BoundLogger bl("DB2BackupImage::FinalizeExport", "%p(void)", static_cast<void*>(this));
  if (!m_strCacheRoot.empty()) rmRF(m_strCacheRoot);
  m_strCacheRoot.clear();
  m_strDatCacheDir.clear();
  m_strLOBCacheDir.clear();
  m_strLFCacheDir.clear();
  for (std::string& made : m_aMadeCacheDirs) made.clear();
  Close();
}

// ------------------------------------------------------------ maps

namespace {

// Finds the object table record of table fid among the staged pages of a
// kind: page 1 is the object table's extent map page.
SFoundOTR FindObjectTableRecord(DB2BackupImage& image, EExportCacheType kind, uint32_t pageSize,
                                uint32_t extentSize, uint32_t fid) {
  SFoundOTR found;
  image.ReadCachePage(kind, found.otEmp, 1);
  uint32_t page = UINT32_MAX, slot = UINT32_MAX;
  CalcDmsTbsOtrRid(fid, pageSize, page, slot);
  const ExtentMapPage map(found.otEmp);
  const uint32_t extent = extentSize != 0 ? page / extentSize : UINT32_MAX;
  if (extent >= map.GetEntryCount())
    throw Exception("QEV0231E", static_cast<int>(extent), static_cast<int>(map.GetStoredCount()));
  image.ReadCachePage(kind, found.otPage, map.GetEntry(extent) + page % extentSize);
  const unsigned short size = slot <= 0xFFFF ? found.otPage.GetSlotSize(static_cast<unsigned short>(slot)) : 0;
  if (size == 0) throw Exception("QEV0232E");
  found.record.resize(size);
  found.otPage.GetSlotImage(static_cast<unsigned short>(slot), found.record.data());
  return found;
}

ObjectTableRecord View(const std::vector<char>& record) {
  return ObjectTableRecord(reinterpret_cast<const unsigned char*>(record.data()),
                           static_cast<uint32_t>(record.size()));
}

// The record's checks shared by both forms of LoadEMPPages: the object
// table page against its map, the data object's state and its extent map
// page. Returns the data extent anchor.
uint32_t CheckDataObject(DB2BackupImage& image, SFoundOTR& found, uint32_t extentSize) {
  if (!VerifyOTagainstOTEMP(found.otPage, found.otEmp, extentSize)) throw Exception("QEV0234E");
  const ObjectTableRecord otr = View(found.record);
  if (otr.GetDataState() == 0) throw Exception("QEV0235E");
  const uint32_t anchor = otr.GetDataExtentAnchor();
  DB2Page emp;
  image.ReadCachePage(ectData, emp, anchor);
  if (!VerifyDATEMPagainstOTR(emp, otr, anchor)) throw Exception("QEV0238E");
  return anchor;
}

// Reads and checks the extent map page of the long-field (or LOB) object.
void CheckLongObjectMap(DB2BackupImage& image, const ObjectTableRecord& otr, bool longField) {
  const uint32_t anchor = longField ? otr.GetLfExtentAnchor() : otr.GetLobExtentAnchor();
  DB2Page emp;
  image.ReadCachePage(ectData, emp, anchor);
  if (longField ? !VerifyLFEMPagainstOTR(emp, otr, anchor) : !VerifyLOBEMPagainstOTR(emp, otr, anchor))
    throw Exception(longField ? "QEV0239E" : "QEV0240E");
}

// Reads a map page of the walk from the data page cache; false when it was
// never staged: of a map extent often only the first page holds a map, and
// the walk of that level then ends, as the export's own walk does.
bool ReadMapPage(DB2BackupImage& image, DB2Page& page, uint32_t n) {
  struct stat st;
  const std::string path = image.GetDatCacheDir() + "/" + TableExportData::CachePageFile(ectData, n);
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return false;
  image.ReadCachePage(ectData, page, n);
  return true;
}

// Every page of every extent the map page lists gets the next logical
// number; a map that would pass the most pages a table can have stops.
void MapListedExtents(DB2BackupImage::PageMap& map, const ExtentMapPage& emp, uint32_t& counter,
                      uint32_t extentSize) {
  for (uint32_t k = 0; k < emp.GetEntryCount(); ++k)
    for (uint32_t j = 0; j < extentSize && counter < TableExportData::c_nMaxMappedPages; ++j)
      map[emp.GetEntry(k) + j] = counter++;
}

}  // namespace

void DB2BackupImage::LoadEMPPages(TableExportData& data, uint32_t pageSize) {
  BoundLogger bl("DB2BackupImage::LoadEMPPages", "%p(TableExportData& data=%p, uint32_t pageSize=%u)",
                 static_cast<void*>(this), static_cast<void*>(&data), pageSize);
  data.SetLoadDatEMP(true);
  SFoundOTR found = FindObjectTableRecord(*this, ectData, pageSize, data.GetExtSize(), data.GetFID());
  if (!data.SetOTR(found.record.data(), static_cast<uint32_t>(found.record.size())))
    throw Exception("QEV0233E", static_cast<int>(found.record.size()));
  const uint32_t anchor = CheckDataObject(*this, found, data.GetExtSize());
  const ObjectTableRecord otr = View(found.record);
  RegObjTAB(found.record.data(), found.record.size());

  const bool lf = otr.HasLf(), lob = otr.HasLob();
  const uint16_t tid = data.GetTID();
  data.SetLF(lf).SetLOB(lob);
  data.SetExtLONG((lf && otr.GetLfPoolId() != 0 && otr.GetLfPoolId() != tid) ||
                  (lob && otr.GetLobPoolId() != 0 && otr.GetLobPoolId() != tid));
  data.SetLONGTID(lf && otr.GetLfPoolId() != 0 ? otr.GetLfPoolId() : otr.GetLobPoolId());
  data.SetLFFID(otr.GetLfObjectId()).SetLOBFID(otr.GetLobObjectId());

  data.SetPageSize(pageSize).SetCacheRoot(m_strCacheRoot);
  data.LoadDatEMP(anchor);
  if (lf && !data.IsExtLONG()) {
    CreateECacheDir(ectLongField);
    CheckLongObjectMap(*this, otr, true);
    data.LoadLfEMP(otr.GetLfExtentAnchor());
  }
  if (lob && !data.IsExtLONG()) {
    CreateECacheDir(ectLOB);
    CheckLongObjectMap(*this, otr, false);
    data.LoadLobEMP(otr.GetLobExtentAnchor());
  }
  bl("%zu data, %zu long-field and %zu LOB pages mapped", data.GetDatPageMap().size(), data.GetLfPageMap().size(),
     data.GetLobPageMap().size());
}

void DB2BackupImage::LoadEMPPages(uint32_t pageSize, uint32_t extentSize, unsigned short tid, unsigned short fid,
                                  PageMap* dataMap, PageMap* longFieldMap, PageMap* lobMap) {
  BoundLogger bl("DB2BackupImage::LoadEMPPages", "%p(pageSize=%u, extentSize=%u, tid=%hu, fid=%hu)",
                 static_cast<void*>(this), pageSize, extentSize, tid, fid);
  for (PageMap* map : {dataMap, longFieldMap, lobMap})
    if (map != nullptr) map->clear();
  SFoundOTR found = FindObjectTableRecord(*this, ectData, pageSize, extentSize, fid);
  const uint32_t anchor = CheckDataObject(*this, found, extentSize);
  const ObjectTableRecord otr = View(found.record);
  if (dataMap != nullptr) LoadEMPL0(*dataMap, anchor, extentSize);
  if (otr.HasLf() && longFieldMap != nullptr) {
    CheckLongObjectMap(*this, otr, true);
    LoadEMPL0(*longFieldMap, otr.GetLfExtentAnchor(), extentSize);
  }
  if (otr.HasLob() && lobMap != nullptr) {
    CheckLongObjectMap(*this, otr, false);
    LoadEMPL0(*lobMap, otr.GetLobExtentAnchor(), extentSize);
  }
}

void DB2BackupImage::LoadLONGEMPPages(TableExportData& data, uint32_t pageSize, bool longField) {
  BoundLogger bl("DB2BackupImage::LoadLONGEMPPages", "%p(TableExportData& data=%p, pageSize=%u, longField=%d)",
                 static_cast<void*>(this), static_cast<void*>(&data), pageSize, longField ? 1 : 0);
  data.SetLoadDatEMP(false);
  if (longField ? !data.GetLF() : !data.GetLOB()) return;
  // The object table and the maps lie in the LONG table space's extents.
  const STbsEntry* block = GetTablespaceInfo(static_cast<unsigned short>(data.GetLONGTID()));
  const uint32_t extentSize = block != nullptr && block->GetExtentSize() != 0 ? block->GetExtentSize()
                                                                             : data.GetExtSize();
  data.SetLONGExtSize(extentSize);
  SFoundOTR found = FindObjectTableRecord(*this, ectLongField, pageSize, extentSize,
                                          longField ? data.GetLFFID() : data.GetLOBFID());
  const ObjectTableRecord otr = View(found.record);
  // A record without the object maps nothing: its anchor names no map.
  if (longField ? !otr.HasLf() : !otr.HasLob()) return;
  if (longField) {
    data.SetLFPageSize(pageSize);
    data.LoadLfEMP(otr.GetLfExtentAnchor());
  } else {
    CreateECacheDir(ectLOB);
    data.LoadLobEMP(otr.GetLobExtentAnchor());
  }
}

void DB2BackupImage::LoadEMPL0(PageMap& map, uint32_t first, uint32_t extentSize) {
  map.clear();
  uint32_t counter = 0;
  for (uint32_t i = 0; i < extentSize; ++i) {
    DB2Page page;
    if (!ReadMapPage(*this, page, first + i)) break;
    const ExtentMapPage emp(page);
    if (i + 1 < extentSize) {
      MapListedExtents(map, emp, counter, extentSize);
    } else {
      for (uint32_t k = 0; k < emp.GetFirstLevelCount(); ++k) LoadEMPL1(map, emp.GetEntry(k), counter, extentSize);
      for (uint32_t k = emp.SecondLevelFrom(); k < emp.GetEntryCount(); ++k)
        LoadEMPL2(map, emp.GetEntry(k), counter, extentSize);
    }
  }
}

void DB2BackupImage::LoadEMPL1(PageMap& map, uint32_t first, uint32_t& counter, uint32_t extentSize) {
  for (uint32_t i = 0; i < extentSize && counter < TableExportData::c_nMaxMappedPages; ++i) {
    DB2Page page;
    if (!ReadMapPage(*this, page, first + i)) return;
    MapListedExtents(map, ExtentMapPage(page), counter, extentSize);
  }
}

void DB2BackupImage::LoadEMPL2(PageMap& map, uint32_t first, uint32_t& counter, uint32_t extentSize) {
  for (uint32_t i = 0; i < extentSize && counter < TableExportData::c_nMaxMappedPages; ++i) {
    DB2Page page;
    if (!ReadMapPage(*this, page, first + i)) return;
    const ExtentMapPage emp(page);
    for (uint32_t k = 0; k < emp.GetEntryCount(); ++k) LoadEMPL1(map, emp.GetEntry(k), counter, extentSize);
  }
}
