#ifndef QEV_BACKUP_TABLEEXPORTDATA_H
#define QEV_BACKUP_TABLEEXPORTDATA_H

// The working record of the extraction of one table from a backup image:
// who the table is, what the image says of its table space, where its pages
// lie (the page maps of a DMS table, built from its extent maps), which
// pages have been staged in the page caches, the table description that
// decodes its rows, and the export file that receives them.
//
// Page numbers are the numbers under which pages are staged and looked up:
// pool-relative in a DMS table space, the page's position inside its object
// in an SMS table space (which is then its own logical number). They are
// 32 bits throughout.

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backup/SIDTableObject.h"
#include "db2access/DB2PageFormat.h"
#include "db2access/SFieldValue.h"

class DB2Page;
class DB2TablePage;
class ExportFile;

// The kinds of page cache.
enum EExportCacheType : int { ectData = 0, ectLOB = 1, ectLongField = 2 };

// Column kinds of a table description record: 1 LONG VARCHAR (type 260 or
// 514), 2 LOB (264, 265 or 515); any other kind matches no column.
bool IsLongColumnType(const SQLD_TDESCREC* tdesc, uint16_t column, int16_t kind);
bool HasLongColumnType(const SQLD_TDESCREC* tdesc, int16_t kind);

class TableExportData {
 public:
  // Table-space types.
  enum ETSpace : int { tsSMS = 1, tsDMS = 2 };
  // No table has more data pages than a record identifier can address (24
  // bits of page number): an extent map that lists more is damaged.
  static constexpr uint32_t c_nMaxMappedPages = 1u << 24;

  TableExportData();
  TableExportData(SIDTableObject table, std::string exportPath, std::string exportFormat);
  // Flushes and deletes the export file; a failure to flush is traced only
  // (FlushExportFile reports it).
  ~TableExportData();
  TableExportData(const TableExportData&) = delete;
  TableExportData& operator=(const TableExportData&) = delete;

  // Creates the export file "[tid].[fid].ixf" (format "IXF") or
  // "[tid].[fid].del" in the export path; the writer's result.
  bool CreateExportFile();
  // Writes the table header of the export file (nothing without one).
  void AddTable();
  void AddData(std::vector<SFieldValue*>& row);
  // Closes the export file; its write failure ("QEV0732E") is thrown.
  void FlushExportFile();

  bool SetOTR(const char* record, uint32_t length);
  // Loads the page that holds the table description record.
  bool SetNullPage(const char* page, uint32_t length);
  // On data page 0: true when the description slot holds a pointer record,
  // which then names the null data page and slot.
  bool CheckPointerRec(DB2TablePage& page);

  // The page maps from the extent map extent that starts at the page.
  void LoadDatEMP(uint32_t page);
  void LoadLfEMP(uint32_t page);
  void LoadLobEMP(uint32_t page);

  // Loads a staged page; false when it is missing or unreadable. Never
  // throws.
  bool ReadCachePage(EExportCacheType kind, DB2Page& page, uint32_t n) const;

  // Page classification.
  bool IsDatPage(uint32_t p) const;
  bool IsLfPage(uint32_t p) const { return m_LFPages.count(p) != 0; }
  bool IsLobPage(uint32_t p) const { return m_LOBPages.count(p) != 0; }
  uint32_t GetDatPage(uint32_t p) const;
  bool IsNullDatPage(uint32_t p) const;
  bool IsNullPage() const { return m_pNullPage != nullptr; }
  bool IsCacheDATPages() const { return m_bLF || m_bLOB || !IsNullPage(); }

  // Staged data and LOB pages.
  void AddCDatPage(uint32_t p) { m_vCachedDatPages.push_back(p); }
  uint32_t GetCDatPage(size_t i) const { return m_vCachedDatPages.at(i); }
  size_t GetCDatPageCount() const { return m_vCachedDatPages.size(); }
  void SortCDatPages();
  void ClearCDatPages() { m_vCachedDatPages.clear(); }
  bool DatPageInCache(uint32_t p) const;
  void AddCLobPage(uint32_t p) { m_vCachedLOBPages.push_back(p); }
  void SortCLobPages();
  bool LobPageInCache(uint32_t logical) const;
  // Logical page to staged page.
  uint32_t GetCLfPage(uint32_t i) const;
  uint32_t GetCLobPage(uint32_t i) const;
  uint32_t GetCLobPageCount() const;

  // The LOB object file, open for reading while staged rows are written.
  TableExportData& SetLOBFile(FILE* file);
  FILE* GetLOBFile() const { return m_pLOBFile; }
  void CloseLOBFile();

  // Rows and data pages that could not be read. A row is named by its
  // record identifier (page number * 256 + slot), a data page by its logical
  // number.
  void NoteRowLeftOut(uint32_t page, uint32_t slot);
  uint64_t GetRowsLeftOut() const { return m_nRowsLeftOut; }
  uint64_t GetFirstRIDLeftOut() const { return m_nFirstRIDLeftOut; }
  // A data page whose rows were decoded (its logical number).
  void NoteDecodedPage(uint32_t logical) { m_vDecodedPages.push_back(logical); }
  // A data page of an SMS table that the image holds (a page the table's
  // file never held, a hole, is not one of them).
  void NoteHeldPage(uint32_t logical) { m_vHeldPages.push_back(logical); }
  // Logical data pages below the data page count whose rows were never
  // decoded; first tells the lowest. Of an SMS table only the pages the
  // image holds count: its file need not hold every page below the count.
  uint32_t GetMissingDataPages(uint32_t& first);

  // Accessors.
  uint16_t GetTID() const { return m_Table.nSourceTablespaceId; }
  uint16_t GetFID() const { return m_Table.nSourceTableId; }
  const SIDTableObject& GetTable() const { return m_Table; }
  uint32_t GetPageSize() const { return m_nPageSize; }
  TableExportData& SetPageSize(uint32_t size) { m_nPageSize = size; return *this; }
  uint32_t GetExtSize() const { return m_nExtSize; }
  TableExportData& SetExtSize(uint32_t size) { m_nExtSize = size; return *this; }
  // Extent size of the LONG table space, used by the walks of its maps; 0
  // for the table's own.
  uint32_t GetLONGExtSize() const { return m_nLONGExtSize; }
  TableExportData& SetLONGExtSize(uint32_t size) { m_nLONGExtSize = size; return *this; }
  int GetType() const { return m_eType; }
  TableExportData& SetType(int type) { m_eType = type; return *this; }
  bool IsVersion7() const { return m_bV7; }
  TableExportData& SetVersion7(bool v7) { m_bV7 = v7; return *this; }
  const std::string& GetCodePage() const { return m_strCodePage; }
  TableExportData& SetCodePage(const std::string& codePage) { m_strCodePage = codePage; return *this; }
  std::string GetExportPath() const { return m_strExportPath; }
  std::string GetExportFormat() const { return m_strExportFormat; }
  std::string GetExportFile() const { return m_strExportFile; }
  ExportFile* GetExportFileObject() const { return m_pExportFile.get(); }
  const std::string& GetCacheRoot() const { return m_strCacheRoot; }
  TableExportData& SetCacheRoot(const std::string& root) { m_strCacheRoot = root; return *this; }
  bool GetLF() const { return m_bLF; }
  TableExportData& SetLF(bool lf) { m_bLF = lf; return *this; }
  bool GetLOB() const { return m_bLOB; }
  TableExportData& SetLOB(bool lob) { m_bLOB = lob; return *this; }
  bool IsExtLONG() const { return m_bExtLONG; }
  TableExportData& SetExtLONG(bool ext) { m_bExtLONG = ext; return *this; }
  // True: extent map pages come from the data page cache; false: from the
  // LONG VARCHAR page cache.
  TableExportData& SetLoadDatEMP(bool fromData) { m_bLoadDatEMP = fromData; return *this; }
  bool GetLoadDatEMP() const { return m_bLoadDatEMP; }
  uint32_t GetLONGTID() const { return m_nLONGTID; }
  TableExportData& SetLONGTID(uint32_t tid) { m_nLONGTID = tid; return *this; }
  uint32_t GetLFFID() const { return m_nLFFID; }
  TableExportData& SetLFFID(uint32_t fid) { m_nLFFID = fid; return *this; }
  uint32_t GetLOBFID() const { return m_nLOBFID; }
  TableExportData& SetLOBFID(uint32_t fid) { m_nLOBFID = fid; return *this; }
  uint16_t GetLOBPageSize() const { return m_nLOBPageSize; }
  TableExportData& SetLOBPageSize(uint16_t size) { m_nLOBPageSize = size; return *this; }
  // Page size of the long-field object; the table's page size until set.
  uint32_t GetLFPageSize() const { return m_nLFPageSize != 0 ? m_nLFPageSize : m_nPageSize; }
  TableExportData& SetLFPageSize(uint32_t size) { m_nLFPageSize = size; return *this; }
  uint32_t GetDatPageCount() const { return m_nDatPageCount; }
  uint32_t GetNullDatPage() const { return m_nNullDatPage; }
  uint32_t GetNullDatSlot() const { return m_nNullDatSlot; }
  const unsigned char* GetOTR() const { return m_OTR.empty() ? nullptr : m_OTR.data(); }
  uint32_t GetOTRLength() const { return m_OTR.empty() ? 0 : static_cast<uint32_t>(m_OTR.size() - 1); }
  const SQLD_TDESCREC* GetTDESC() const { return m_pTDesc; }
  const std::map<uint32_t, uint32_t>& GetDatPageMap() const { return m_DatPages; }
  const std::map<uint32_t, uint32_t>& GetLfPageMap() const { return m_LFPages; }
  const std::map<uint32_t, uint32_t>& GetLobPageMap() const { return m_LOBPages; }
  const std::vector<uint32_t>& GetLfPageList() const { return m_vLFPages; }

  // Staged page files: directory and name of page n of a kind below a
  // cache root ("datpages/[7].dat", "lobpages/[7].lb", "lfpages/[7].lf").
  static const char* CacheDirName(EExportCacheType kind);
  static std::string CachePageFile(EExportCacheType kind, uint32_t page);
  static std::string CachePageName(EExportCacheType kind, uint32_t page);
  // Reads a whole page file: 0, or why not (1 missing, 2 empty, 3 cannot be
  // opened, 4 cannot be read whole, 5 too long for a page).
  enum EPageFileStatus { pfOK = 0, pfMissing = 1, pfEmpty = 2, pfNotOpened = 3, pfShortRead = 4, pfTooLong = 5 };
  static EPageFileStatus ReadPageFile(const std::string& path, std::vector<char>& bytes);

 private:
  // The extent map walk; the counter runs over the whole walk.
  void LoadEMPL0(std::map<uint32_t, uint32_t>& map, uint32_t first, EExportCacheType kind);
  // false when the walk is to stop (a map page missing, or the map full).
  bool LoadEMPL1(std::map<uint32_t, uint32_t>& map, uint32_t first, uint32_t& counter, EExportCacheType kind);
  bool LoadEMPL2(std::map<uint32_t, uint32_t>& map, uint32_t first, uint32_t& counter, EExportCacheType kind);
  bool MapExtent(std::map<uint32_t, uint32_t>& map, uint32_t start, uint32_t& counter, EExportCacheType kind);
  uint32_t WalkExtentSize() const;
  EExportCacheType WalkSource() const { return m_bLoadDatEMP ? ectData : ectLongField; }

  std::string m_strCacheRoot;
  SIDTableObject m_Table;
  uint32_t m_nExtSize = 0;
  uint32_t m_nDatPageCount = 0;
  uint32_t m_nPageSize = 0;
  uint16_t m_nLOBPageSize = 0;
  uint32_t m_nNullDatPage = 0;
  uint32_t m_nNullDatSlot = 3;
  uint32_t m_nLONGTID = 0;
  uint32_t m_nLFFID = 0;
  uint32_t m_nLOBFID = 0;
  std::string m_strExportPath;
  std::string m_strExportFormat;
  std::string m_strExportFile;
  std::string m_strCodePage;
  bool m_bV7 = false;
  bool m_bLF = false;
  bool m_bLOB = false;
  bool m_bExtLONG = false;
  bool m_bLoadDatEMP = true;
  int m_eType = tsSMS;
  std::unique_ptr<ExportFile> m_pExportFile;
  // The object table record and a zero byte behind it.
  std::vector<unsigned char> m_OTR;
  SQLD_TDESCREC* m_pTDesc = nullptr;
  std::unique_ptr<DB2TablePage> m_pNullPage;
  FILE* m_pLOBFile = nullptr;
  std::map<uint32_t, uint32_t> m_DatPages;
  std::map<uint32_t, uint32_t> m_LFPages;
  std::map<uint32_t, uint32_t> m_LOBPages;
  std::map<uint32_t, uint32_t> m_LOBLogical;
  std::vector<uint32_t> m_vCachedDatPages;
  std::vector<uint32_t> m_vCachedLOBPages;
  std::vector<uint32_t> m_vLFPages;

  uint32_t m_nLONGExtSize = 0;
  uint32_t m_nLFPageSize = 0;
  uint64_t m_nRowsLeftOut = 0;
  uint64_t m_nFirstRIDLeftOut = 0;
  std::vector<uint32_t> m_vDecodedPages;
  std::vector<uint32_t> m_vHeldPages;
};

#endif
