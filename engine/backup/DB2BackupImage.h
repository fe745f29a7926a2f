#ifndef QEV_BACKUP_DB2BACKUPIMAGE_H
#define QEV_BACKUP_DB2BACKUPIMAGE_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <db2ApiDf.h>
#include <unicode/unistr.h>

#include "backup/BackupSessionStream.h"
#include "backup/DB2BackupMediaHdr.h"
#include "backup/DB2BackupTablespaceEntry.h"
#include "backup/ParsedBackupFName.h"
#include "backup/SIDTableObject.h"
#include "backup/STbsEntry.h"
#include "db2access/HistoryData.h"
#include "foundation/Block.h"
#include "foundation/Object.h"
#include "logs/TIDFID.h"

class BackupObjectIndex;
class DB2BackupObject;
class DB2BackupTablespace;
class DB2Page;
class TableExportData;
struct SFieldValue;
struct SLFLocator;
enum EExportCacheType : int;

// One DB2 backup image of one database partition: its identity (instance,
// database, partition, type, mode, granularity, start and end time), where
// its sessions are (session files on disk, or the TSM or vendor library
// that serves them), and the stream of backup objects that runs through
// its sessions in ascending session order.
//
// A walk of the objects goes through the image's own stream: Open, then
// GetNextObject until it answers something other than 21, then Close. The
// look-ups (initial data, table-space blocks, pages, table names, the media
// header) read through streams of their own, so they may be asked while a
// walk is under way without moving it. The objects are indexed by the
// first look-up that needs them; later page reads go to the object's bytes
// directly (disk) or walk to it (TSM and vendor libraries).
class DB2BackupImage : public Object {
 public:
  enum EMedia : char { MEDIA_DISK = 'D', MEDIA_TSM = 'A', MEDIA_VENDOR = 'O' };
  enum EType : unsigned char { TYPE_DATABASE = 0, TYPE_TABLESPACE = 3 };
  enum { MODE_OFFLINE = 0, MODE_ONLINE = 1, GRANULARITY_FULL = 0, GRANULARITY_INCREMENTAL = 16,
         GRANULARITY_DELTA = 48, NOT_KNOWN = 255 };

  // True when the image's start time equals the time.
  struct FindByTimestamp {
    long time;
    explicit FindByTimestamp(long t) : time(t) {}
    bool operator()(const DB2BackupImage* image) const { return image != nullptr && image->m_tStart == time; }
  };
  // Definition blocks by table-space id and by name.
  struct FindTbsById {
    unsigned short id;
    explicit FindTbsById(unsigned short i) : id(i) {}
    bool operator()(const STbsEntry* entry) const { return entry != nullptr && entry->GetId() == id; }
  };
  struct FindTbsByName {
    icu::UnicodeString name;
    explicit FindTbsByName(const icu::UnicodeString& n) : name(n) {}
    bool operator()(const STbsEntry* entry) const;
  };

  DB2BackupImage();
  // An image described directly: one session.
  DB2BackupImage(const std::string& instance, const std::string& database, short node, short catalogNode,
                 unsigned char type, long start, char media, const std::vector<std::string>& locations);
  // The image of one recovery-history entry. Throws "QEV0212E" for an
  // operation type that is no backup's.
  DB2BackupImage(const std::string& instance, const std::string& database, short node, short catalogNode,
                 const db2HistoryData& entry);
  // The image named by the path of its first session file
  // (<dir>/<alias>.<type>.<instance>.NODEnnnn.CATNnnnn.<timestamp>.001).
  // Throws "QEV0213E" for any other name.
  explicit DB2BackupImage(const std::string& firstSessionFile);
  // The disk image of these session files, named as DB2 names them; its
  // identity comes from the first name. Throws "QEV0248E" for a backup type
  // other than 0 (database) or 3 (table space).
  explicit DB2BackupImage(const std::vector<std::string>& sessionFiles);
  // Identity, locations and media header; no session, buffer or cache.
  DB2BackupImage(const DB2BackupImage& that);
  DB2BackupImage& operator=(const DB2BackupImage& that);
  ~DB2BackupImage() override;

  void Reset() override;
  void Dump(Registrator& reg) const override;
  // The definition block of a table space, loading the initial data first;
  // null when there is none. The block stays the image's.
  virtual STbsEntry* GetTablespaceInfo(unsigned short tid);
  // By name, given in the process's code page; matched exactly.
  virtual STbsEntry* GetTablespaceInfo(const char* name);

  // Identity and search.
  bool less_than(const DB2BackupImage& that) const;
  // Same database, partition, start time and media.
  bool equal(const DB2BackupImage& that) const;
  static DB2BackupImage* Find(const std::vector<DB2BackupImage*>& images, long time);
  // The latest image that started before the time.
  static DB2BackupImage* FindBefore(const std::vector<DB2BackupImage*>& images, long time);
  // The earliest image that started after the time.
  static DB2BackupImage* FindAfter(const std::vector<DB2BackupImage*>& images, long time);

  const std::string& GetInstance() const { return m_strInstance; }
  const std::string& GetDatabase() const { return m_strDatabase; }
  short GetNode() const { return m_nNode; }
  short GetCatalogNode() const { return m_nCatalogNode; }
  unsigned char GetType() const { return m_nType; }
  bool IsDatabase() const { return m_nType == TYPE_DATABASE; }
  bool IsTablespace() const { return m_nType == TYPE_TABLESPACE; }
  long GetStartTimestamp() const { return m_tStart; }
  long GetEndTimestamp() const { return m_tEnd; }
  char GetMediaType() const { return m_cMediaType; }
  unsigned long GetSessions() const { return m_nSessions; }
  const icu::UnicodeString& GetComment() const { return m_strComment; }
  const std::string& GetFirstLog() const { return m_strFirstLog; }
  const std::string& GetLastLog() const { return m_strLastLog; }
  // Mode and granularity: read from the media header when not yet known.
  unsigned char GetGranularity();
  bool IsFull() { return GetGranularity() == GRANULARITY_FULL; }
  bool IsIncremental() { return GetGranularity() == GRANULARITY_INCREMENTAL; }
  bool IsDelta() { return GetGranularity() == GRANULARITY_DELTA; }
  unsigned char GetMode();
  bool IsOffline() { return GetMode() == MODE_OFFLINE; }
  bool IsOnline() { return GetMode() == MODE_ONLINE; }
  std::vector<std::string>& GetLocations(std::vector<std::string>& locations) const;
  const std::vector<std::string>& Locations() const { return m_vLocations; }
  // The file of a disk session (sessions count from 1); "" otherwise.
  std::string GetFileName(unsigned long session) const;
  const std::vector<icu::UnicodeString>& GetTablespaceNames() const { return m_vTablespaceNames; }
  const std::vector<HistoryData>& GetHistoryEntries() const { return m_vHistory; }
  bool IsOpen() const;

  // Disk: one path per session ("QEV0214E" otherwise); TSM and vendor:
  // exactly one entry, the library ("QEV0215E" otherwise).
  void SetLocations(char media, const std::vector<std::string>& locations);
  // A further session: a disk file, or the library again ("QEV0102E" for
  // another one).
  void AddLocation(const char* location);
  // Appends the normalised path unless it is there; the session count stays.
  bool AddLocation(const std::string& path);

  // The object stream.
  // Makes session 1 current and opens it.
  int Open(bool read = true);
  // 0, or 6 (disk file missing), 11 (cannot be opened, damaged header, no
  // such session) or the vendor's code; GetError tells why. Throws
  // "QEV0210E" for TSM and vendor media without a connection attached to
  // its instance on this thread.
  int Open(unsigned long& session, bool read);
  // Opens the session and copies its 4096-byte media header to buffer.
  int Open(char* buffer, unsigned long session);
  // 21 with the cursor on the next object; 22 after the last session; 25 on
  // a read error; a session's open code or the vendor's code otherwise.
  // Throws "QEV0180E" (compressed), "QEV0690E" and "QEV0695E" (damaged).
  int GetNextObject(DB2BackupObject& cursor, bool initialDataOnly);
  // The next raw buffer of a session; size holds the buffer's capacity on
  // entry (at least the image's buffer size) and the bytes read on return.
  // 21 full buffer, 23 short one, 25 read error, 30 no buffer.
  int GetNextBuffer(unsigned long session, int& size, char* buffer);
  int Close();
  unsigned long GetCurrentSession() const;
  // The media header of the last session read; session 1's, read on first
  // use (its failure throws "QEV0103E"). Sets mode and granularity.
  DB2BackupMediaHdr& GetMediaHeader();

  // Initial data, pages and tables.
  bool LoadInitialData();
  // Reads the initial data with a cursor of a walk of this image, from the
  // object it stands on (or the first object); the cursor is left on the
  // last object read.
  bool ReadInitialData(DB2BackupObject& cursor);
  bool ContainsTablespace(unsigned short tid);
  bool ContainsTablespace(const icu::UnicodeString& name);
  // A page of an object of a table (object types of the backup objects; the
  // page counts in the object type's unit); false when the image holds no
  // such page.
  bool ReadPage(unsigned short tid, unsigned short fid, unsigned char type, uint32_t page, DB2Page& out);
  // A pool page of a DMS table space.
  bool ReadPage(unsigned short tid, uint32_t page, DB2Page& out);
  // The size of one page of the object's data; 0 for no valid object.
  uint32_t GetPageSize(const DB2BackupObject& object);
  // Version 7 images only: the name ("SCHEMA.TABLE") of a table of an SMS
  // table space, and the ids of a table by name.
  bool GetTableNameByIds(icu::UnicodeString& name, unsigned short tid, unsigned short fid);
  bool GetTableIdsByName(const icu::UnicodeString& schema, const icu::UnicodeString& table, unsigned short& tid,
                         unsigned short& fid);
  // The image keeps no list of backup table-space objects: null.
  DB2BackupTablespace* GetBackupTablespace(unsigned short tid);
  DB2BackupTablespace* GetBackupTablespace(const DB2BackupObject& object);
  const std::vector<DB2BackupTablespaceEntry>& GetTablespaceList() const { return m_vTablespaceList; }
  const std::vector<STbsEntry*>& GetTablespaceBlocks() const { return m_vTbsEntries; }

  // Discovery. The session files of disk backups directly inside the base
  // paths, grouped by backup time (ascending), each group in sequence
  // order; an empty alias and node or catalog node -1 take any. Files whose
  // names do not parse or do not match are dropped (traced).
  static void ScanBackupFiles(std::vector<std::vector<ParsedBackupFName>>& groups,
                              const std::vector<std::string>& basePaths, const std::string& alias, short node,
                              short catalogNode);
  static void ScanBackupFiles(std::vector<std::vector<std::string>>& groups, const std::vector<std::string>& basePaths,
                              const std::string& alias, short node, short catalogNode);
  // The image of one scanned group of session files: every session present
  // and each header of this database (an empty or null alias: any) and
  // backup time. False otherwise; the image is reset first either way.
  virtual bool Open(const std::vector<std::string>& sessionFiles, const char* alias);
  // Whether the session file's media header is of the image's database and
  // start time; sessions receives the header's session count.
  bool CheckBackupAlias(const std::string& path, uint32_t& sessions);
  // The image of the recovery-history entries of one backup (its sessions
  // or locations). Disk sessions are looked for in the entries' locations
  // and must all be there. False without entries or sessions; throws
  // "QEV0212E" for an operation type that is no backup's.
  bool Open(const std::vector<HistoryData>& entries, const std::string& instance, const std::string& alias,
            short node, short catalogNode);
  // Extraction of tables into export files. Each table is read from the
  // image in one to three passes; pages it needs later are staged in page
  // caches, one file per page, below a cache root made uniquely for the
  // table in the work directory and removed when the table is done.
  using PageMap = std::map<uint32_t, uint32_t>;
  // Extracts the tables one after the other, in order, into exportPath with
  // the format ("IXF", any other text DEL), staging below workDir (null:
  // "."). Returns the number of tables. The first table that fails ends the
  // call with its exception; the tables before it stay exported. Rows or
  // data pages that could not be read are reported ("QEV0760E",
  // "QEV0761E") once every table is done, for the first table that lost
  // any.
  size_t Extract(std::vector<SIDTableObject> tables, const char* exportPath, const char* exportFormat,
                 const char* workDir);
  // One table, with the format and work directory set before; reports its
  // losses as above.
  void Extract(SIDTableObject table, const std::string& exportPath);
  // The passes over the image.
  void ReadExportData(TableExportData& data);
  // Decodes the staged data pages of a table with long columns.
  bool WriteExportData(TableExportData& data);
  // Decodes data pages into rows: the staged data pages in page order and,
  // direct, then the page given by its bytes.
  void ProcessExportPages(TableExportData& data, const char* page, uint32_t length, uint32_t pageNumber,
                          bool direct);
  // Fills one LONG VARCHAR value from the staged long-field pages.
  bool FillExportLongData(TableExportData& data, SLFLocator* locator, SFieldValue* value);
  // Assembles the table's LOB object from the staged LOB pages in the file
  // "lbfile" of the LOB page directory.
  void GenerateExportLOBFile(TableExportData& data);
  // Writes the LOB object of a table into the file, each page at its place;
  // returns the bytes written.
  uint64_t WriteLOBImage(unsigned short tid, unsigned short fid, FILE* out);

  // Export page caches.
  // Makes a new cache root (mkdtemp) in the work directory and names the
  // page directories below it: "QEV0856E" with the system's error when the
  // work directory takes no new directory (read-only, missing), "QEV0216E"
  // when every name is taken.
  void ConstructECacheDirs();
  bool CreateECacheDir(EExportCacheType kind);
  // Stages one page: its bytes as they stand in the image.
  void WriteCachePage(EExportCacheType kind, const char* bytes, uint32_t length, uint32_t page);
  // A staged page's bytes with a zero byte behind them; length without it.
  std::unique_ptr<char[]> ReadCachePage(EExportCacheType kind, uint32_t page, uint32_t& length);
  void ReadCachePage(EExportCacheType kind, DB2Page& page, uint32_t n);
  void PrepareToExport(TableExportData& data);
  // Removes the cache root with everything below it (never following a
  // link) and closes the image.
  void FinalizeExport();
  // The object table record and page maps of a DMS table, from the pages
  // the first pass staged.
  void LoadEMPPages(TableExportData& data, uint32_t pageSize);
  void LoadEMPPages(uint32_t pageSize, uint32_t extentSize, unsigned short tid, unsigned short fid, PageMap* data,
                    PageMap* longField, PageMap* lob);
  // The long-field (true) or LOB map of objects in another table space.
  void LoadLONGEMPPages(TableExportData& data, uint32_t pageSize, bool longField);
  // The extent map walk over the data page cache. A map page that was
  // never staged ends the walk of its level; one that cannot be read
  // throws.
  void LoadEMPL0(PageMap& map, uint32_t first, uint32_t extentSize);
  void LoadEMPL1(PageMap& map, uint32_t first, uint32_t& counter, uint32_t extentSize);
  void LoadEMPL2(PageMap& map, uint32_t first, uint32_t& counter, uint32_t extentSize);

  const std::string& GetWorkDir() const { return m_strWorkDir; }
  // The directory below which cache roots are made ("" stands for ".").
  void SetWorkDir(const std::string& dir) { m_strWorkDir = dir.empty() ? std::string(".") : dir; }
  const std::string& GetCacheRoot() const { return m_strCacheRoot; }
  const std::string& GetDatCacheDir() const { return m_strDatCacheDir; }
  const std::string& GetLOBCacheDir() const { return m_strLOBCacheDir; }
  const std::string& GetLFCacheDir() const { return m_strLFCacheDir; }
  // Pages staged since the last cache root was made.
  uint64_t GetStagedPageCount() const { return m_nStagedPages; }

  // Slot cache: the records of the requested rows, and the LSNs of their
  // pages, copied out of the image into small files below cachePath (the
  // layout is BackupSlotCache's) for row reconstruction.
  // The RIDs wanted of each table (table space id, table id); a RID is
  // page * 256 + slot, the page pool-relative in DMS table spaces.
  using SlotCacheMap = std::map<TIDFID, std::vector<uint32_t>>;
  // Reads the image through (twice when a DMS table space is wanted) and
  // writes the slot and page LSN files of the wanted rows. True once the
  // image was read through; false when a cache directory cannot be made
  // or a wanted DMS table space has no definition block. Image errors
  // throw (ExceptionExtract "QEV0352E" when the image does not open,
  // "QEV0114E", the page cache's exceptions, "QEV0231E", "QEV0235E").
  bool CacheSlots(SlotCacheMap slots, const std::string& cachePath);
  // The table page maps (pool page to logical page) of the tables of one
  // DMS table space, from its pages in the "dat" page cache; a table whose
  // object table slot is empty gets none.
  void ProcessDMS(const std::vector<unsigned long>& fids);
  // The extent map walk over the "dat" page cache with the extent size set
  // before; the flag has no effect.
  void GenerateMapDatPagesL0(PageMap& map, unsigned long anchor, bool flag);
  void GenerateMapDatPagesL1(PageMap& map, unsigned long first, unsigned long& index, bool flag);
  void GenerateMapDatPagesL2(PageMap& map, unsigned long first, unsigned long& index, bool flag);
  void SetEDatCacheDir(const std::string& dir) { m_strDatCacheDir = dir; }
  void SetPageSize(unsigned long size) { m_nSlotPageSize = size; }
  void SetExtentSize(unsigned long size) { m_nSlotExtentSize = size; }
  unsigned long GetPageSize() const { return m_nSlotPageSize; }
  unsigned long GetExtentSize() const { return m_nSlotExtentSize; }
  const std::map<unsigned long, PageMap>& GetTablePageMaps() const { return m_mTablePageMaps; }

 protected:
  // The state every constructor but the default one starts from.
  void Init();

 private:
  friend class BackupSessionStream;
  using TableKey = std::pair<unsigned short, unsigned short>;

  void CopyIdentity(const DB2BackupImage& that);
  // Init, and nothing left of an image this object described before.
  void StartDiscovery();
  // Identity the first accepted session header gives a scanned image.
  void TakeScannedHeader(const DB2BackupMediaHdr& header);
  // Init, then who and where the image is.
  void SetIdentity(const std::string& instance, const std::string& database, short node, short catalogNode);
  // A session's header, read by a stream of a look-up, becomes the image's
  // when the image has none yet.
  void AdoptMediaHeader(const DB2BackupMediaHdr& header);
  void SetModeFromOperation(char operation);
  bool ReadInitialData(BackupSessionStream& stream, DB2BackupObject& cursor);
  void TakeTablespaceList(const DB2BackupObject& object);
  void TakeDefinitionBlocks(const DB2BackupObject& object);
  // The page size of an object type of a table space.
  uint32_t PageSizeOf(unsigned short tid, unsigned char type);
  // The index of the objects; null when session 1 cannot be opened.
  const BackupObjectIndex* Index();
  // Copies bytes of an indexed object's data.
  bool ReadObjectBytes(size_t entry, uint64_t offset, uint32_t size, std::vector<char>& bytes);
  void ForgetIndex();

  std::vector<STbsEntry*> m_vTbsEntries;
  bool m_bInitialData = false;
  std::string m_strWorkDir = ".";
  std::string m_strInstance;
  std::string m_strDatabase;
  short m_nNode = -1;
  short m_nCatalogNode = -1;
  unsigned char m_nGranularity = NOT_KNOWN;
  unsigned char m_nMode = NOT_KNOWN;
  unsigned char m_nType = TYPE_DATABASE;
  long m_tStart = -1;
  long m_tEnd = -1;
  std::vector<std::string> m_vLocations;
  std::vector<icu::UnicodeString> m_vTablespaceNames;
  char m_cMediaType = MEDIA_DISK;
  unsigned long m_nSessions = 0;
  icu::UnicodeString m_strComment;
  std::string m_strFirstLog;
  std::string m_strLastLog;
  std::vector<HistoryData> m_vHistory;
  std::map<TableKey, Block> m_Page0Cache;
  std::map<TableKey, icu::UnicodeString> m_TableNames;
  DB2BackupMediaHdr m_MediaHeader;
  std::unique_ptr<BackupSessionStream> m_pStream;
  std::unique_ptr<BackupObjectIndex> m_pIndex;
  bool m_bIndexComplete = false;
  std::vector<DB2BackupTablespaceEntry> m_vTablespaceList;

  // Extraction: the export format handed to each table, the cache root of
  // the table being extracted and its page directories (the work
  // directory above is their base).
  std::string m_strExportFormat;
  std::string m_strCacheRoot;
  std::string m_strDatCacheDir;
  std::string m_strLOBCacheDir;
  std::string m_strLFCacheDir;
  // The page directories known to exist, by kind: staging does not ask
  // the file system again for each page.
  std::string m_aMadeCacheDirs[3];
  uint64_t m_nStagedPages = 0;

  // Slot cache: the page and extent size of the DMS table space mapped
  // last, a scratch page map and the page maps of its tables.
  unsigned long m_nSlotPageSize = 0;
  unsigned long m_nSlotExtentSize = 0;
  PageMap m_mPageMap;
  std::map<unsigned long, PageMap> m_mTablePageMaps;
};

#endif
