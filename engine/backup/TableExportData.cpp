/*
 * Carries one table through its export: it finds the table description, works out which staged
 * pages belong to the table, and hands rows to an IXF or DEL writer. For a DMS table the extent
 * maps are walked first, which gives maps from staged page to logical page; SetNullPage uses the
 * data map to locate the description. When data page 0 holds only a pointer record,
 * CheckPointerRec moves the target page and slot, and SetNullPage then expects that page. Decoded,
 * held and unreadable pages or rows are noted along the way, so that losses can be told at the
 * end.
 */
#include "backup/TableExportData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "backup/DELFile.h"
#include "backup/ExtentMapPage.h"
#include "backup/IXFFile.h"
#include "db2access/DB2TablePage.h"
#include "foundation/BoundLogger.h"
#include "foundation/Exception.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"

QEV_REVISION(TableExportData);

namespace {

// The column type codes of the two kinds.
bool IsOfKind(uint16_t type, int16_t kind) {
  switch (kind) {
    case 1: return type == 260 || type == 514;
    case 2: return type == 515 || type == 264 || type == 265;
    default: return false;
  }
}

// The column array lies directly behind the fixed part of the record, so tdesc + 1 is its first
// element. The caller checks tdesc for null and keeps the index below numColumns.
const SQLD_COLUMN* Columns(const SQLD_TDESCREC* tdesc) { return reinterpret_cast<const SQLD_COLUMN*>(tdesc + 1); }

}  // namespace

bool IsLongColumnType(const SQLD_TDESCREC* tdesc, uint16_t column, int16_t kind) {
  if (tdesc == nullptr || column >= tdesc->numColumns) return false;
  return IsOfKind(Columns(tdesc)[column].descr.type, kind);
}

bool HasLongColumnType(const SQLD_TDESCREC* tdesc, int16_t kind) {
  if (tdesc == nullptr) return false;
  for (uint16_t i = 0; i < tdesc->numColumns; ++i)
    if (IsOfKind(Columns(tdesc)[i].descr.type, kind)) return true;
  return false;
}

TableExportData::TableExportData() = default;

TableExportData::TableExportData(SIDTableObject table, std::string exportPath, std::string exportFormat)
    : m_Table(std::move(table)), m_strExportPath(std::move(exportPath)), m_strExportFormat(std::move(exportFormat)) {}

TableExportData::~TableExportData() {
  CloseLOBFile();
  // The table description points into the null page: forget it first.
  m_pTDesc = nullptr;
  // Frees the page that m_pTDesc pointed into, which is why the pointer had to be cleared before
  // this.
  m_pNullPage.reset();
  // An export that did not end (FlushExportFile) leaves no file behind
  // that could be taken for a whole one.
  if (m_pExportFile) m_pExportFile->Discard();
}

bool TableExportData::CreateExportFile() {
  BoundLogger bl("TableExportData::CreateExportFile", "%p(void)", static_cast<void*>(this));
  // The old writer is destroyed before the new one is created, because both may use the same file
  // name.
  m_pExportFile.reset();
  // The comparison is exact: every other format string, "ixf" in lower case included, selects the
  // DEL writer.
  const bool ixf = m_strExportFormat == "IXF";
  if (ixf)
    m_pExportFile = std::make_unique<IXFFile>();
  else
    m_pExportFile = std::make_unique<DELFile>();
  // Both ids are 16 bits wide, so the longest name is "[65535].[65535].ixf" and fits with room to
  // spare.
  char name[64];
  std::snprintf(name, sizeof name, "[%u].[%u].%s", static_cast<unsigned>(GetTID()), static_cast<unsigned>(GetFID()),
                ixf ? "ixf" : "del");
  m_strExportFile = name;
  const bool ok = m_pExportFile->Create(m_strExportPath, m_strExportFile, m_bV7, false);
  bl.SetValue_bool(ok);
  return ok;
}

// The description is null until SetNullPage has succeeded, so that call has to come first.
void TableExportData::AddTable() {
  if (m_pExportFile) m_pExportFile->AddTable(m_pTDesc, m_strCodePage, m_Table);
}

void TableExportData::AddData(std::vector<SFieldValue*>& row) {
  if (m_pExportFile) m_pExportFile->AddData(row);
}

void TableExportData::FlushExportFile() {
  if (m_pExportFile) m_pExportFile->Flush();
}

bool TableExportData::SetOTR(const char* record, uint32_t length) {
  m_OTR.clear();
  if (record == nullptr) return false;
  try {
    m_OTR.assign(record, record + length);
    // The closing zero is not part of the record, and GetOTRLength subtracts it again. A record of
    // length 0 therefore still gives a non-null GetOTR with length 0.
    m_OTR.push_back(0);
  } catch (const std::bad_alloc&) {
    m_OTR.clear();
    return false;
  }
  return true;
}

// ------------------------------------------------------------ null page

bool TableExportData::SetNullPage(const char* page, uint32_t length) {
  BoundLogger bl("TableExportData::SetNullPage", "%p(const char* page=%p, uint32_t length=%u)",
                 static_cast<void*>(this), static_cast<const void*>(page), length);
  // Everything learned from an earlier page is dropped before the new one is checked, so a failed
  // call does not leave an old description in use. The page count is kept aside because only data
  // page 0 carries it.
  const uint32_t remembered = m_nDatPageCount;
  m_nDatPageCount = 0;
  m_pTDesc = nullptr;
  m_pNullPage.reset();
  // A page's length is carried in 16 bits: a longer buffer is no page.
  if (page == nullptr || length == 0 || length > 0xFFFF) {
    bl.SetValue_bool(false);
    return false;
  }
  auto nullPage = std::make_unique<DB2TablePage>();
  if (!nullPage->Open(page, static_cast<unsigned short>(length))) {
    bl.SetValue_bool(false);
    return false;
  }
  // Data page 0 has to show its object header and its table directory record before its page count
  // is believed.
  if (m_nNullDatPage == 0) {
    const SQLD_DF_HDR_REC* header = nullPage->GetDataObjectHeaderControl(0);
    if (header == nullptr || nullPage->GetTableDirectoryRecord() == nullptr) {
      bl.SetValue_bool(false);
      return false;
    }
    m_nDatPageCount = header->pageCount;
  } else {
    // The description lies on another page, which has no object header to read. The count that
    // CheckPointerRec took from page 0 stays valid.
    m_nDatPageCount = remembered;
  }
  SQLD_TDESCREC* tdesc = nullptr;
  // In a DMS table space the page is first looked up under its logical number, which needs the
  // data map loaded by LoadDatEMP. When that finds nothing, the page number is tried as it stands.
  if (m_eType == tsDMS) {
    auto mapped = m_DatPages.find(m_nNullDatPage);
    if (mapped != m_DatPages.end()) tdesc = nullPage->GetTableDescriptionRecord(mapped->second, m_nNullDatSlot);
  }
  if (tdesc == nullptr) tdesc = nullPage->GetTableDescriptionRecord(m_nNullDatPage, m_nNullDatSlot);
  // A record that points further is no description: pointers are only
  // followed from data page 0.
  if (tdesc == nullptr || reinterpret_cast<const uint8_t*>(tdesc)[4] != 0) {
    bl.SetValue_bool(false);
    return false;
  }
  // Moving the unique_ptr does not move the page object, so tdesc still points into it.
  m_pNullPage = std::move(nullPage);
  m_pTDesc = tdesc;
  // These two flags also make IsCacheDATPages true, so a table with long or LOB columns has its
  // data pages staged even though its description is known.
  m_bLF = HasLongColumnType(m_pTDesc, 1);
  m_bLOB = HasLongColumnType(m_pTDesc, 2);
  bl.SetValue_bool(true);
  return true;
}

// Changes m_nNullDatPage and m_nNullDatSlot only when a pointer is found; a false result leaves
// both as they were.
bool TableExportData::CheckPointerRec(DB2TablePage& page) {
  BoundLogger bl("TableExportData::CheckPointerRec", "%p(DB2TablePage& page=%p)", static_cast<void*>(this),
                 static_cast<void*>(&page));
  const SQLD_DF_HDR_REC* header = page.GetDataObjectHeaderControl(0);
  if (header == nullptr && m_nNullDatPage == 0) {
    bl.SetValue_bool(false);
    return false;
  }
  const SQLD_TDESCREC* record = page.GetTableDescriptionRecord(m_nNullDatPage, m_nNullDatSlot);
  if (record == nullptr || reinterpret_cast<const uint8_t*>(record)[4] == 0) {
    bl.SetValue_bool(false);
    return false;
  }
  // This has to happen before m_nNullDatPage is overwritten, since afterwards the test for page 0
  // would fail and the count would be lost to SetNullPage.
  if (m_nNullDatPage == 0 && header != nullptr) m_nDatPageCount = header->pageCount;
  // The record identifier holds the slot in its low 8 bits and the page above them: 1283 gives
  // page 5, slot 3. It is copied out with memcpy because the record need not be aligned.
  uint32_t rid;
  std::memcpy(&rid, reinterpret_cast<const char*>(record) + 4, sizeof rid);
  m_nNullDatPage = rid / 256;
  m_nNullDatSlot = rid % 256;
  bl("the table description is on page %u, slot %u", m_nNullDatPage, m_nNullDatSlot);
  bl.SetValue_bool(true);
  return true;
}

// ------------------------------------------------------------ extent maps

uint32_t TableExportData::WalkExtentSize() const {
  // The LONG table space's extent size applies only when the map pages themselves come from the
  // long-field cache; with 0 set, the table's own size is used there too.
  return !m_bLoadDatEMP && m_nLONGExtSize != 0 ? m_nLONGExtSize : m_nExtSize;
}

void TableExportData::LoadDatEMP(uint32_t page) { LoadEMPL0(m_DatPages, page, ectData); }
void TableExportData::LoadLfEMP(uint32_t page) { LoadEMPL0(m_LFPages, page, ectLongField); }
void TableExportData::LoadLobEMP(uint32_t page) { LoadEMPL0(m_LOBPages, page, ectLOB); }

// Gives each page of one extent the next logical number. With an extent size of 4, entries 100 and
// 200 map pages 100 to 103 to 0 to 3, and pages 200 to 203 to 4 to 7. The result is false once the
// limit is reached, which ends the whole walk.
bool TableExportData::MapExtent(std::map<uint32_t, uint32_t>& map, uint32_t start, uint32_t& counter,
                                EExportCacheType kind) {
  const uint32_t extent = WalkExtentSize();
  for (uint32_t j = 0; j < extent; ++j) {
    if (counter >= c_nMaxMappedPages) {
      Reg.Write("TableExportData: the extent map lists more than %u pages; the rest is not mapped\n",
                c_nMaxMappedPages);
      return false;
    }
    const uint32_t page = start + j;
    map[page] = counter;
    if (kind == ectLongField) m_vLFPages.push_back(page);
    // LOB data is looked up by logical number, so the reverse direction is recorded as well.
    if (kind == ectLOB) m_LOBLogical[counter] = page;
    ++counter;
  }
  return true;
}

// Walks the first extent of a map. With an extent size of 4, the first three pages list extents
// directly, and the fourth lists first-level map extents followed by second-level ones. The order
// of the walk matters, because the shared counter turns it into logical page numbers.
void TableExportData::LoadEMPL0(std::map<uint32_t, uint32_t>& map, uint32_t first, EExportCacheType kind) {
  BoundLogger bl("TableExportData::LoadEMPL0", "%p(uint32_t first=%u, kind=%d)", static_cast<void*>(this), first,
                 static_cast<int>(kind));
  // The side lists are cleared together with the map, so loading a map again does not mix old and
  // new pages.
  map.clear();
  if (kind == ectLongField) m_vLFPages.clear();
  if (kind == ectLOB) m_LOBLogical.clear();
  uint32_t counter = 0;
  const uint32_t extent = WalkExtentSize();
  bool go = true;
  for (uint32_t i = 0; go && i < extent; ++i) {
    DB2Page page;
    // Logical numbers depend on the pages before them, so the walk does not go on past an
    // unreadable page of this extent.
    if (!ReadCachePage(WalkSource(), page, first + i)) break;
    const ExtentMapPage emp(page);
    if (i + 1 < extent) {
      for (uint32_t k = 0; go && k < emp.GetEntryCount(); ++k) go = MapExtent(map, emp.GetEntry(k), counter, kind);
    } else {
      for (uint32_t k = 0; go && k < emp.GetFirstLevelCount(); ++k)
        go = LoadEMPL1(map, emp.GetEntry(k), counter, kind);
      for (uint32_t k = emp.SecondLevelFrom(); go && k < emp.GetEntryCount(); ++k)
        go = LoadEMPL2(map, emp.GetEntry(k), counter, kind);
    }
  }
  if (kind == ectLongField) std::sort(m_vLFPages.begin(), m_vLFPages.end());
  bl("%zu pages mapped", map.size());
}

// The entries of these map pages start extents of the object itself. The counter is passed by
// reference, so numbering goes on where the direct entries ended.
bool TableExportData::LoadEMPL1(std::map<uint32_t, uint32_t>& map, uint32_t first, uint32_t& counter,
                                EExportCacheType kind) {
  const uint32_t extent = WalkExtentSize();
  for (uint32_t i = 0; i < extent; ++i) {
    DB2Page page;
    if (!ReadCachePage(WalkSource(), page, first + i)) return true;
    const ExtentMapPage emp(page);
    for (uint32_t k = 0; k < emp.GetEntryCount(); ++k)
      if (!MapExtent(map, emp.GetEntry(k), counter, kind)) return false;
  }
  return true;
}

// One level deeper: each entry here starts a map extent that LoadEMPL1 walks in turn, still with
// the same counter.
bool TableExportData::LoadEMPL2(std::map<uint32_t, uint32_t>& map, uint32_t first, uint32_t& counter,
                                EExportCacheType kind) {
  const uint32_t extent = WalkExtentSize();
  for (uint32_t i = 0; i < extent; ++i) {
    DB2Page page;
    if (!ReadCachePage(WalkSource(), page, first + i)) return true;
    const ExtentMapPage emp(page);
    for (uint32_t k = 0; k < emp.GetEntryCount(); ++k)
      if (!LoadEMPL1(map, emp.GetEntry(k), counter, kind)) return false;
  }
  return true;
}

// ------------------------------------------------------------ staged pages

const char* TableExportData::CacheDirName(EExportCacheType kind) {
  switch (kind) {
    case ectData: return "datpages";
    case ectLOB: return "lobpages";
    case ectLongField: return "lfpages";
  }
  return nullptr;
}

std::string TableExportData::CachePageFile(EExportCacheType kind, uint32_t page) {
  const char* suffix = kind == ectData ? "dat" : kind == ectLOB ? "lb" : "lf";
  char name[32];
  std::snprintf(name, sizeof name, "[%u].%s", page, suffix);
  return name;
}

std::string TableExportData::CachePageName(EExportCacheType kind, uint32_t page) {
  return std::string(CacheDirName(kind)) + "/" + CachePageFile(kind, page);
}

TableExportData::EPageFileStatus TableExportData::ReadPageFile(const std::string& path, std::vector<char>& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A missing file is kept apart from one that exists but cannot be opened, so a caller can tell
  // an unstaged page from a file system error.
  if (fd < 0) return errno == ENOENT ? pfMissing : pfNotOpened;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return pfNotOpened;
  }
  if (st.st_size == 0) {
    ::close(fd);
    return pfEmpty;
  }
  // Page lengths are passed on as 16-bit numbers: a file of 65536 bytes would be cut to length 0.
  if (st.st_size > 0xFFFF) {
    ::close(fd);
    return pfTooLong;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  bytes.resize(size);
  size_t got = 0;
  // A read may return fewer bytes than asked for or be interrupted by a signal, so it is repeated
  // until the size is reached. End of file before that is reported as pfShortRead.
  while (got < size) {
    const ssize_t r = ::read(fd, bytes.data() + got, size - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  return got == size ? pfOK : pfShortRead;
}

bool TableExportData::ReadCachePage(EExportCacheType kind, DB2Page& page, uint32_t n) const {
  // An unknown kind has no directory name, and CachePageName would build a string from a null
  // pointer.
  if (CacheDirName(kind) == nullptr) return false;
  const std::string path = m_strCacheRoot + "/" + CachePageName(kind, n);
  Reg.Write("Read cache page: %s\n", path.c_str());
  std::vector<char> bytes;
  if (ReadPageFile(path, bytes) != pfOK) return false;
  try {
    if (!page.Open(bytes.data(), static_cast<unsigned short>(bytes.size()))) return false;
  } catch (Exception&) {
    // An exception from opening the page becomes a plain false, which the map walks handle like a
    // missing page.
    return false;
  }
  Reg.Write("Read success\n");
  return true;
}

// ------------------------------------------------------------ classification

bool TableExportData::IsDatPage(uint32_t p) const {
  auto it = m_DatPages.find(p);
  if (it == m_DatPages.end()) return false;
  // Extents are mapped whole and may reach past the last used page. Once the description is
  // loaded, the count cuts them off: with a count of 10, logical page 12 is no data page. Before
  // that the count is not known and every mapped page passes.
  return !IsNullPage() || it->second < m_nDatPageCount;
}

uint32_t TableExportData::GetDatPage(uint32_t p) const {
  if (m_eType != tsDMS) return p;
  auto it = m_DatPages.find(p);
  // An unmapped page gives 0, which is also the number of the first logical page, so IsDatPage or
  // IsNullDatPage has to tell the two apart.
  return it == m_DatPages.end() ? 0 : it->second;
}

bool TableExportData::IsNullDatPage(uint32_t p) const {
  if (m_eType != tsDMS) return p == 0;
  auto it = m_DatPages.find(p);
  // The map is searched directly because GetDatPage returns 0 for unmapped pages as well.
  return it != m_DatPages.end() && it->second == 0;
}

void TableExportData::SortCDatPages() { std::sort(m_vCachedDatPages.begin(), m_vCachedDatPages.end()); }

bool TableExportData::DatPageInCache(uint32_t p) const {
  // A linear search, so it works whether or not SortCDatPages has been called.
  return std::find(m_vCachedDatPages.begin(), m_vCachedDatPages.end(), p) != m_vCachedDatPages.end();
}

void TableExportData::SortCLobPages() { std::sort(m_vCachedLOBPages.begin(), m_vCachedLOBPages.end()); }

// Cached LOB pages are listed under their staged numbers, so a logical number is translated first
// in a DMS table space.
bool TableExportData::LobPageInCache(uint32_t logical) const {
  uint32_t page = logical;
  if (m_eType == tsDMS) {
    auto it = m_LOBLogical.find(logical);
    if (it == m_LOBLogical.end()) return false;
    page = it->second;
  }
  // The binary search needs a sorted list: SortCLobPages has to run after the last AddCLobPage.
  return std::binary_search(m_vCachedLOBPages.begin(), m_vCachedLOBPages.end(), page);
}

uint32_t TableExportData::GetCLfPage(uint32_t i) const {
  if (m_eType != tsDMS) return i;
  // An index past the list gives UINT32_MAX, unlike GetCLobPage, which gives 0 for an unmapped
  // page.
  return i < m_vLFPages.size() ? m_vLFPages[i] : UINT32_MAX;
}

uint32_t TableExportData::GetCLobPage(uint32_t i) const {
  if (m_eType != tsDMS) return i;
  auto it = m_LOBLogical.find(i);
  return it == m_LOBLogical.end() ? 0 : it->second;
}

uint32_t TableExportData::GetCLobPageCount() const {
  if (m_eType == tsDMS) return static_cast<uint32_t>(m_LOBPages.size());
  // Staged pages 0, 1 and 5 give 6, since holes count too. The last element is the highest only
  // after SortCLobPages.
  return m_vCachedLOBPages.empty() ? 0 : m_vCachedLOBPages.back() + 1;
}

// Takes over the handle: it is closed by the next SetLOBFile, by CloseLOBFile or by the
// destructor, and not by the caller.
TableExportData& TableExportData::SetLOBFile(FILE* file) {
  CloseLOBFile();
  m_pLOBFile = file;
  return *this;
}

void TableExportData::CloseLOBFile() {
  if (m_pLOBFile != nullptr) std::fclose(m_pLOBFile);
  m_pLOBFile = nullptr;
}

// ------------------------------------------------------------ losses

void TableExportData::NoteRowLeftOut(uint32_t page, uint32_t slot) {
  // Widened to 64 bits before multiplying, because a 32-bit page number times 256 may overflow.
  const uint64_t rid = uint64_t{page} * 256 + slot;
  // Keeps the first row reported, which is not necessarily the one with the lowest identifier.
  if (m_nRowsLeftOut++ == 0) m_nFirstRIDLeftOut = rid;
  Reg.Write("TableExportData: the row at RID %llu of table %u.%u cannot be read or written and is left out\n",
            static_cast<unsigned long long>(rid), static_cast<unsigned>(GetTID()), static_cast<unsigned>(GetFID()));
}

uint32_t TableExportData::GetMissingDataPages(uint32_t& first) {
  // Pages may be noted in any order and more than once. The binary search and the early breaks
  // below need sorted lists, and a held page listed twice would be counted twice.
  auto sortUnique = [](std::vector<uint32_t>& pages) {
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  };
  sortUnique(m_vDecodedPages);
  uint32_t missing = 0;
  first = 0;
  // For SMS the held pages are checked one by one against the decoded ones: held 0, 1, 5 and
  // decoded 0, 5 give one missing page, with first set to 1.
  if (m_eType != tsDMS) {
    sortUnique(m_vHeldPages);
    for (uint32_t logical : m_vHeldPages) {
      if (logical >= m_nDatPageCount) break;
      if (std::binary_search(m_vDecodedPages.begin(), m_vDecodedPages.end(), logical)) continue;
      if (missing++ == 0) first = logical;
    }
    return missing;
  }
  // For DMS every logical page below the count is expected, so gaps are counted. With 0, 1 and 4
  // decoded and a count of 6, the gap before 4 adds pages 2 and 3, the tail adds page 5, and the
  // result is 3 with first set to 2.
  uint32_t expected = 0;
  for (uint32_t logical : m_vDecodedPages) {
    if (logical >= m_nDatPageCount) break;
    if (logical > expected) {
      if (missing == 0) first = expected;
      missing += logical - expected;
    }
    expected = logical + 1;
  }
  if (expected < m_nDatPageCount) {
    if (missing == 0) first = expected;
    missing += m_nDatPageCount - expected;
  }
  return missing;
}
