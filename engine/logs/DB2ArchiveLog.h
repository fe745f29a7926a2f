#ifndef QEV_LOGS_DB2ARCHIVELOG_H
#define QEV_LOGS_DB2ARCHIVELOG_H

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Object.h"
#include "foundation/SQLU_LSN.h"
#include "logs/DB2LogFormat.h"
#include "logs/PageReadAhead.h"
#include "logs/SFileLog.h"
#include "logs/SUniqueID.h"

class DB2CLIConnection;
class DB2LogRecord;
class LogDatabaseInfo;
class Registrator;

// Policy of the log cache. The system runs with cm_UseCache: fetched files
// stay until evicted. cm_NonCached removes a fetched file once it has been
// read; cm_KeepAll never evicts.
enum CacheMode { cm_NonCached = 0, cm_UseCache = 1, cm_KeepAll = 2 };

std::string ToString(CacheMode mode);

// The database's creation time (seconds since 1970) from the catalog: the
// creation time of SYSIBM.SYSTABLES; 0 when the catalog has no such row.
time_t GetDBBirthday(DB2CLIConnection& conn);

// Reads DB2 log records out of the log files of one database partition in
// the order of their file numbers. The reader holds the ordered list of the
// files (from the user's log directories, the database's log path and the
// recovery history), a window over that list, and one open file with one
// loaded page; it turns the page stream into log records.
//
// Open and Read return false at the normal end of the data and on file
// errors, with the reason in GetError(); faults of the format or of the
// chain of files throw Exception.
//
// Damage the reader can read past is reported and reading goes on: a file
// cut short is read up to its last whole page, and the stream resumes at the
// first record that begins after the missing pages ("QEV0206W"); a page
// whose LSN range does not continue the previous page's, or whose first
// record index disagrees with where the records begin, is reported once
// ("QEV0207W"). Each report is a trace line and a warning event.
class DB2ArchiveLog : public Object {
 public:
  typedef std::vector<SFileLog> SFileLogVector;
  typedef SFileLogVector::iterator SFLVIterator;
  typedef SFileLogVector::const_iterator SFLVCIterator;

  // A null name reads the log of a database (Open(DB2CLIConnection&)); a
  // file name reads that one file.
  explicit DB2ArchiveLog(const char* file = nullptr);
  ~DB2ArchiveLog() override;
  DB2ArchiveLog(const DB2ArchiveLog&) = delete;
  DB2ArchiveLog& operator=(const DB2ArchiveLog&) = delete;

  void Reset() override;
  void Dump(Registrator& reg) const override;

  // What an open of a database's log learns before it chooses its window:
  // the file list (CreateFileList) and what fetching needs (PrepareRetrieval).
  // Readers that share one learn it once, from the first open: the readers
  // of one report's row rebuilds open again and again over the same files,
  // which do not change while the report runs. It serves only readers of
  // the same database, node, system storage path, search paths and
  // options; another reader makes it afresh.
  struct ListingFiles;
  struct Listing;
  static std::shared_ptr<Listing> NewListing();
  // A listing that starts from what another learnt (its files), without
  // the catalog and answer its readers kept; null when it learnt nothing.
  static std::shared_ptr<Listing> CopyListing(const std::shared_ptr<Listing>& listing);
  void SetSharedListing(std::shared_ptr<Listing> listing) { m_pListing = std::move(listing); }

  // --- Opening and reading ---
  // Reads the one log file at the path.
  bool Open(const char* path);
  // Builds the file list of the connection's database and positions at the
  // first record.
  virtual bool Open(DB2CLIConnection& conn);
  // The same with the database's answers given by db.
  virtual bool Open(LogDatabaseInfo& db);
  // The next record; false at the end of the files of the window, on a read
  // error or when the exit flag is set.
  virtual bool Read(DB2LogRecord& rec);
  // The next n bytes of the record stream. False also when the bytes would
  // run over the missing pages of a cut file; the reader then stands at the
  // first record that begins after them.
  bool Read(char* buf, unsigned n);
  // Closes the current file and empties the list.
  virtual void Close();
  // Reads the pages of each file ahead on a thread of its own while on
  // (a reader that has other work to do between its pages); off reads them
  // on the reading thread. The reader reads on where it stands either way.
  // Off where no thread can be had.
  void SetReadAhead(bool on);

  // --- Files and pages ---
  bool OpenFile();
  bool OpenFile(const char* path);
  void CloseFile();
  bool ReadFilePage();
  virtual bool RollToStartOfRecord();
  void InvalidateLoadedData();

  // Makes file id current; with exact false an unlisted number picks the
  // nearest lower listed file.
  virtual bool SetCurALFID(unsigned long id, bool exact);
  int ALFID2Ix(unsigned long id, bool exact);
  // The number no archived log file has.
  static constexpr uint32_t NO_ALFID = 0xFFFFFFFFu;
  // Number of the current file while one is open, else NO_ALFID (inline:
  // asked at every record read).
  unsigned long GetCurALFID() const {
    if (!m_bFileOpen || !IsValidSFLVCIterator(m_itCurrent)) return NO_ALFID;
    return m_itCurrent->m_nID;
  }

  SQLU_LSN GetLSN() const { return m_CurLSN; }
  // Positioning by LSN is not supported: always false.
  bool SetLSN(SQLU_LSN) { return false; }
  SQLU_LSN GetMaxReadPrevLSN() const { return m_MaxReadPrevLSN; }
  SUniqueID GetLastReadUniqueID() const { return m_LastReadUniqueID; }

  bool GetCurrentLogFile(SFileLog* out) const;
  virtual std::string GetCurrentLogFileName() const;
  virtual std::string GetCurrentLogFirstLSN() const;
  virtual unsigned long GetCurrentLogFileID() const;
  time_t GetCurrentLogFileModifyTime() const;

  bool IsValidSFLVIterator(const SFLVIterator& it) const;
  // Inline: the summary pass asks for the current file at every record.
  bool IsValidSFLVCIterator(const SFLVCIterator& it) const {
    return !m_vFiles.empty() && it >= m_vFiles.cbegin() && it < m_vFiles.cend();
  }

  // --- The file list ---
  // False, with the reason in GetError(), when a log directory to search
  // (a user log directory or the database's log path) cannot be listed: the
  // files in it would silently be missing from the log.
  bool CreateFileList(LogDatabaseInfo& db);
  bool AddLogFile(const std::string& path, LogArchMethod method);
  // False, with the reason in GetError(), when the directory cannot be
  // listed.
  bool AddLogFilesFromDir(const std::string& dir);
  void AddFilesFromOutside(LogDatabaseInfo& db, const std::string& base, unsigned long from, unsigned long to);
  SFLVIterator Insert(const SFileLog& entry);
  bool CreateRecord(const std::string& path, SFileLog* entry);
  bool ConsistencyCheck(const SFileLog& prev, const SFileLog& next);
  // Computes the window over the list from the start file, the last n
  // files, the file-number range and the time period (asked of the log
  // catalog, or searched in the files themselves).
  void AdjustFileList(LogDatabaseInfo& db);

  // Makes a list entry available for reading: a file present at its path is
  // refreshed from its header; a missing file archived through the user
  // exit, TSM or a vendor library is fetched into the cache first (room is
  // made by evicting the lowest-numbered fetched files).
  bool CheckElement(SFLVIterator it);
  bool CheckElement(unsigned index);
  // Releases an entry after reading; with cm_UseCache the file stays.
  void UncheckElement(SFLVIterator it);
  void UncheckElement(unsigned index);

  // --- Log retrieval ---
  // Brings file id into place; true when the file is there afterwards.
  bool Fetch(unsigned long id);
  // Fetches the file at path through the user exit "db2uext2".
  bool RetrieveFile(const char* path);
  // Fetches an entry's file from TSM or a vendor library.
  bool RetrieveFileFromVendor(const SFileLog& entry);

  void SetUserLogPath(const char* list);
  bool AddSearchPath(const std::string& dir);
  const std::vector<std::string>& GetSearchPaths() const { return m_vSearchPaths; }
  void SetSysStoragePath(std::string path) { m_strSysStoragePath = std::move(path); }
  void SetOptionX(bool on) { m_bOptionX = on; }

  const SFileLogVector& GetFileList() const { return m_vFiles; }
  const std::string& GetLogHeadFilename() const { return m_strLogHeadFilename; }
  unsigned long GetLogHeadID() const { return m_nLogHeadID; }

  // --- The log cache ---
  static void Cache_SetBase(const char* base);
  static const std::string& Cache_GetBase() { return m_strCacheBase; }
  // Sets the size limit; the free room changes by the difference.
  static void Cache_ChangeSize(unsigned long long size);
  // Sets the largest expected log file size; the free room changes by the
  // difference.
  static void Cache_ChangeMaxFileSize(unsigned long size);
  static unsigned long long Cache_GetSize() { return m_nCacheSize; }
  static unsigned long Cache_GetMaxFileSize() { return m_nMaxFileSize; }
  static long long Cache_GetBalance() { return m_nCacheBalance; }
  static CacheMode Cache_GetMode() { return m_CacheMode; }
  static void Cache_SetMode(CacheMode mode) { m_CacheMode = mode; }
  // Forgets size limit, largest file size, free room and base (a new
  // process's settings).
  static void Cache_ResetSettings();
  void Cache_ConstructPath();
  const std::string& GetCacheDir() const { return m_strCacheDir; }
  // Recomputes the free room from the fetched files present.
  void Cache_Scan();
  // Evicts fetched files, lowest number first, until the free room is not
  // negative; false when the list ends first.
  bool Cache_Check();
  // all: every "*.LOG" file directly in the cache directory; otherwise the
  // fetched files of the list.
  void Cache_Clear(bool all);
  void Cache_LoadDBBirthday();
  void Cache_SaveDBBirthday();
  // Binds the cache to the database: a stored creation time that differs
  // from the database's clears the cache.
  void Cache_CheckBirthday(DB2CLIConnection& conn);
  void Cache_CheckBirthday(LogDatabaseInfo& db);
  time_t GetBirthday() const { return m_nBirthday; }

  // --- The reading window ---
  // The time period [begin, end] in seconds since 1970 (0 and 0x7fffffff:
  // open); begin after end throws "QEV0116E" and leaves the period open.
  void SetPeriodTime(long begin, long end);
  long GetBeginTime() const { return m_nBeginTime; }
  long GetEndTime() const { return m_nEndTime; }
  // The file-number range, both ends included (-1: open); a minimum above a
  // set maximum throws "QEV0176E" and stores nothing.
  void SetALFIDs(int min, int max);
  int GetMinALFID() const { return m_nMinALFID; }
  int GetMaxALFID() const { return m_nMaxALFID; }
  // The first file to read (INT_MIN: unset); -n reads the last n files. After
  // an open, the first file the window chose for a negative start.
  void SetStartALFID(int id) { m_nStartALFID = id; }
  int GetStartALFID() const { return m_nStartALFID; }
  void SetNumLastFiles(int n) { m_nNumLastFiles = n; }
  int GetNumLastFiles() const { return m_nNumLastFiles; }
  // Warn ("QEV0003W") when the begin time lies before the catalogued log.
  void SetThrowTimeWarning(bool on) { m_bThrowTimeWarning = on; }
  bool GetThrowTimeWarning() const { return m_bThrowTimeWarning; }
  // Never ask the log catalog; a period is searched in the files.
  void SetAmnesic(bool on) { m_bAmnesic = on; }
  bool IsAmnesic() const { return m_bAmnesic; }
  bool GetOptionX() const { return m_bOptionX; }

  // Moves the window's start to the newest file whose first commit lies
  // before the begin time, probing files with doubling steps from the
  // newest backwards.
  void SearchForMaxLTCTime(unsigned step);
  void SearchForMaxLTCTime(unsigned step, unsigned lo, unsigned hi);
  // The time of the first commit record of list entry index.
  bool Dig(unsigned index, long* time);

  // Number of the window's first file, 0xFFFFFFFF when there is none.
  unsigned long GetFirstLogFileID() const;
  // Number of the window's last file when the window ends before the end of
  // the list, else 0xFFFFFFFF (no upper limit).
  unsigned long GetLastLogFileID() const;
  // Whether a log file name's number lies in the window's bounds.
  bool IsLogFileContained(const char* name) const;
  // Path of the window's last file; "" when there is none.
  std::string GetLastALFileName() const;
  void SendBeginTimeIgnoredWarning();

  // True once reading has run past the window's last file: the normal end of
  // the archived files, as opposed to a failure.
  bool IsAtEndOfFiles() const { return m_bEndOfFiles; }

  // Damage reported since the open (a damaged page or a file cut short):
  // how many reports, and the file and words of the first one.
  unsigned GetDamageCount() const { return m_nDamageReports; }
  const std::string& GetDamagedFile() const { return m_strDamagedFile; }
  const std::string& GetDamage() const { return m_strDamage; }
  // Records left out since the open because they begin in the window's last
  // file and run on into a file after the window.
  unsigned GetLeftOutCount() const { return m_nLeftOut; }

  // Fetching missing files from outside (user exit, TSM, vendor library) is
  // allowed; an open with OptionX switches it off for the process.
  static bool GetUseUserExit() { return m_bUseUserExit; }
  static void SetUseUserExit(bool on) { m_bUseUserExit = on; }

 protected:
  bool IsFileOpen() const { return m_bFileOpen; }

  // File list and window.
  SFileLogVector m_vFiles;
  SFLVIterator m_itFirst;
  SFLVIterator m_itLast;
  SFLVIterator m_itCurrent;

  // Open file.
  FILE* m_pFile = nullptr;
  std::unique_ptr<char[]> m_pStreamBuffer;  // buffer of the open stream, kept for the next file
  // While reading ahead (SetReadAhead), the pages of the open file come
  // from here instead of the stream.
  std::unique_ptr<PageReadAhead> m_pReadAhead;
  // The page in hand into m_Page, before the buffer it lies in goes back.
  void KeepPage();
  bool m_bFileOpen = false;
  std::string m_strLogFullFilename;
  SDB2LogHeader m_aHeaders[2];  // the first 82 bytes of each copy are read
  const SDB2LogHeader* m_pHeader = nullptr;
  uint32_t m_nPagesLeft = 0;
  uint32_t m_nPageNo = 0;  // pages of the current file read so far
  bool m_bFileCut = false;  // the open file holds fewer pages than its header announces
  bool m_bEndOfFiles = false;  // the last file open found no further file in the window
  // The first active log file, when it lies in a directory read: a record
  // that begins in the last archived file and runs on into it is read to
  // its end there (the active log's reader starts at the first record that
  // begins in that file, and would miss it). No record is taken that begins
  // in it.
  std::string m_strLogHeadPath;
  bool m_bInRecord = false;     // the bytes of a record are being read
  bool m_bReadingTail = false;  // the open file is the first active one

  // Loaded page: m_Page, or the page read ahead where it lies (m_pPage).
  SDB2LogPage m_Page;
  const SDB2LogPage* m_pPage = &m_Page;
  unsigned m_nBytesLeft = 0;
  const unsigned char* m_pReadPos = nullptr;
  SQLU_LSN m_CurLSN;
  // Checks of the page stream: the loaded page was read in sequence (the
  // next page must continue its LSN range); a record begins in it; the last
  // page read came after the missing pages of a cut file.
  bool m_bPageInStream = false;
  bool m_bRecordStartInPage = false;
  bool m_bCrossedGap = false;
  // Damage reported so far (file path and page; the page -1 for a cut file).
  std::set<std::pair<std::string, uint32_t>> m_setReported;
  unsigned m_nDamageReports = 0;
  unsigned m_nLeftOut = 0;  // records cut at the window's end
  std::string m_strDamagedFile;  // the file of the first report
  std::string m_strDamage;       // what the first report said

  // Read progress.
  SUniqueID m_LastReadUniqueID;
  SQLU_LSN m_MaxReadPrevLSN;

  // Options and identity.
  std::vector<std::string> m_vSearchPaths;
  std::string m_strSysStoragePath;
  std::string m_strDatabaseAlias;
  std::string m_strDatabase;
  unsigned short m_nNode = 0;
  unsigned short m_nCatalogNode = 0;
  std::string m_strLogHeadFilename;
  unsigned long m_nLogHeadID = 0xFFFFFFFFul;
  long m_nBeginTime = 0;
  long m_nEndTime = 0x7fffffff;
  int m_nStartALFID = static_cast<int>(0x80000000u);
  int m_nMinALFID = -1;
  int m_nMaxALFID = -1;
  int m_nNumLastFiles = -1;
  bool m_bAmnesic = false;
  bool m_bOptionX = false;
  bool m_bThrowTimeWarning = false;
  bool m_bDeferRetrieval = true;
  bool m_bSingleFile = false;
  std::string m_strCacheDir;
  time_t m_nBirthday = 0;

  // What fetching needs of the database, taken at open.
  std::string m_strInstancePath;
  bool m_bDBMWindows = false;
  bool m_bDBM64Bit = false;
  std::string m_strVendorLibrary;  // from the first log archive method
  bool m_bHasTsmLib32 = false;
  std::string m_strTsmLib32;
  bool m_bHasVendorLib32 = false;
  std::string m_strVendorLib32;

  std::shared_ptr<Listing> m_pListing;

  static bool m_bUseUserExit;
  static std::string m_strCacheBase;
  static CacheMode m_CacheMode;
  static unsigned long long m_nCacheSize;
  static unsigned long m_nMaxFileSize;
  static long long m_nCacheBalance;

 private:
  void ChooseHeader();
  void SetWholeWindow();
  // PrepareRetrieval and CreateFileList, or what they found for the shared
  // listing when it serves this reader; false as CreateFileList.
  bool ListFiles(LogDatabaseInfo& db);
  // Prepares the cache and takes what fetching needs of the database.
  void PrepareRetrieval(LogDatabaseInfo& db);
  bool IsInCache(const SFileLog& entry) const;
  // The library that serves an entry archived to TSM or a vendor; "" when
  // there is none.
  std::string VendorLibraryOf(const SFileLog& entry) const;
  [[noreturn]] void ThrowDamaged(const std::string& detail) const;
  // Read(buf, n) for a part of a record; when the part runs over the missing
  // pages of a cut file, the record is dropped (traced) and false returned
  // with m_bCrossedGap set.
  bool ReadRecordPart(char* buf, unsigned n);
  // ReadRecordPart, done in place where the n bytes lie in the loaded page
  // (the usual case), with the same reader state after. TakeRecordBytes
  // gives where the bytes are: in the page, or read into spare; null where
  // ReadRecordPart fails.
  bool TakeRecordPart(char* buf, unsigned n);
  const unsigned char* TakeRecordBytes(unsigned n, unsigned char* spare);
  // Compares the first record index of the loaded page with a record that
  // begins at the read position, when it is the first to begin in the page.
  void NoteRecordStart();
  bool OpenLogHeadTail();
  // Reports damage of the loaded page of the open file once.
  void ReportPage(const std::string& detail);
  // Reports once that the open file holds fewer pages than announced.
  void ReportCutFile(uint32_t announced, uint64_t present);
  // Counts a damage report; the first one is kept for GetDamage().
  void NoteDamage(const std::string& what);
  void ForgetDamage();
  // A record whose read ended at the window's end: when the window ends
  // before the list does, the record at lsn runs on into a file the window
  // leaves out; it is counted and said. Returns false, the read's result.
  bool EndInsideRecord(const SQLU_LSN& lsn);
  // Applies a start file number to the list: a negative one picks the last
  // files; a positive one drops the files below it unless a region is set.
  void ApplyStartALFID();
  // Narrows the window to the period; false when it left the window empty.
  bool ApplyPeriod(LogDatabaseInfo& db);
  // Asks the log catalog of the system storage which files hold the
  // period's transactions; false when it cannot tell.
  bool AskLogCatalog(LogDatabaseInfo& db, unsigned long& first, unsigned long& last, bool& outOfRange,
                     long& earliest);
  // The first entry at or after from (before to) whose number is not below,
  // or above, n.
  SFLVIterator FirstNotBelow(SFLVIterator from, SFLVIterator to, uint32_t n);
  SFLVIterator FirstAbove(SFLVIterator from, SFLVIterator to, uint32_t n);
};

#endif
