#ifndef QEV_LOGS_DB2ARCHIVELOG_H
#define QEV_LOGS_DB2ARCHIVELOG_H

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/SQLU_LSN.h"
#include "logs/DB2LogFormat.h"
#include "logs/SFileLog.h"
#include "logs/SUniqueID.h"

class DB2CLIConnection;
class DB2LogRecord;
class LogDatabaseInfo;
class Registrator;

// Reads DB2 log records out of the log files of one database partition in
// the order of their file numbers. The reader holds the ordered list of the
// files (from the user's log directories, the database's log path and the
// recovery history), a window over that list, and one open file with one
// loaded page; it turns the page stream into log records.
//
// Open and Read return false at the normal end of the data and on file
// errors, with the reason in GetError(); faults of the format or of the
// chain of files throw Exception.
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
  // The next n bytes of the record stream.
  bool Read(char* buf, unsigned n);
  // Closes the current file and empties the list.
  virtual void Close();

  // --- Files and pages ---
  bool OpenFile();
  bool OpenFile(const char* path);
  void CloseFile();
  bool ReadFilePage();
  bool RollToStartOfRecord();
  void InvalidateLoadedData();

  // Makes file id current; with exact false an unlisted number picks the
  // nearest lower listed file.
  bool SetCurALFID(unsigned long id, bool exact);
  int ALFID2Ix(unsigned long id, bool exact);
  // Number of the current file while one is open, else 0xFFFFFFFF.
  unsigned long GetCurALFID() const;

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
  bool IsValidSFLVCIterator(const SFLVCIterator& it) const;

  // --- The file list ---
  void CreateFileList(LogDatabaseInfo& db);
  bool AddLogFile(const std::string& path, LogArchMethod method);
  void AddLogFilesFromDir(const std::string& dir);
  void AddFilesFromOutside(LogDatabaseInfo& db, const std::string& base, unsigned long from, unsigned long to);
  SFLVIterator Insert(const SFileLog& entry);
  bool CreateRecord(const std::string& path, SFileLog* entry);
  bool ConsistencyCheck(const SFileLog& prev, const SFileLog& next);
  // The whole list is the window; narrowing it by options is the window's.
  void AdjustFileList(LogDatabaseInfo& db);

  // Makes a list entry available for reading: a file present at its path is
  // refreshed from its header. Fetching from outside is log retrieval's.
  bool CheckElement(SFLVIterator it);
  bool CheckElement(unsigned index);
  void UncheckElement(SFLVIterator it);
  void UncheckElement(unsigned index);

  void SetUserLogPath(const char* list);
  bool AddSearchPath(const std::string& dir);
  const std::vector<std::string>& GetSearchPaths() const { return m_vSearchPaths; }
  void SetSysStoragePath(std::string path) { m_strSysStoragePath = std::move(path); }
  void SetOptionX(bool on) { m_bOptionX = on; }

  const SFileLogVector& GetFileList() const { return m_vFiles; }
  const std::string& GetLogHeadFilename() const { return m_strLogHeadFilename; }
  unsigned long GetLogHeadID() const { return m_nLogHeadID; }

  // --- Log cache location ---
  static void Cache_SetBase(const char* base);
  void Cache_ConstructPath();
  const std::string& GetCacheDir() const { return m_strCacheDir; }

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
  bool m_bFileOpen = false;
  std::string m_strLogFullFilename;
  SDB2LogHeader m_aHeaders[2];  // the first 82 bytes of each copy are read
  const SDB2LogHeader* m_pHeader = nullptr;
  uint32_t m_nPagesLeft = 0;
  uint32_t m_nPageNo = 0;  // pages of the current file read so far

  // Loaded page.
  SDB2LogPage m_Page;
  unsigned m_nBytesLeft = 0;
  const unsigned char* m_pReadPos = nullptr;
  SQLU_LSN m_CurLSN;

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

  static bool m_bUseUserExit;
  static std::string m_strCacheBase;

 private:
  void ChooseHeader();
  void SetWholeWindow();
  [[noreturn]] void ThrowDamaged(const std::string& detail) const;
};

#endif
