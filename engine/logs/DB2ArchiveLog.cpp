/*
 * Turns a set of archived log files into one stream of log records. Open(db) lists the files,
 * narrows them to the window from m_itFirst up to, but without, m_itLast, and opens the first;
 * Read(rec) takes bytes page by page, and ReadFilePage goes on to the next file when one runs out.
 * CheckElement makes a file available just before it is opened, fetching it into the cache if need
 * be. Cache settings and balance are static, shared by the logs of the process; page, position and
 * damage notes belong to one object. Period and file number options must be set before Open(db).
 */
#include "logs/DB2ArchiveLog.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <system_error>

#include "backup/DB2BARVendorLib.h"
#include "db2access/DB2CLIConnection.h"
#include "db2access/DB2SQLStatement.h"
#include "foundation/BoundLogger.h"
#include "foundation/Exception.h"
#include "foundation/File.h"
#include "foundation/FileInfo.h"
#include "foundation/FileHelpers.h"
#include "foundation/Glob.h"
#include "foundation/LogUtils.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/SigHandler.h"
#include "foundation/TextUtils.h"
#include "foundation/TimeStamps.h"
#include "foundation/UIDirector.h"
#include "foundation/UIFormattedMessage.h"
#include "history/MetaInformer.h"
#include "history/MetaInformerFactory.h"
#include "logs/ConnectionLogInfo.h"
#include "logs/DB2LogRecord.h"
#include "logs/FName2ID.h"
#include "logs/LogDatabaseInfo.h"
#include "reports/ReportWriter.h"

QEV_REVISION(DB2ArchiveLog);

// Static like the cache settings below: an Open(db) with m_bOptionX set switches it off for every
// log of the process.
bool DB2ArchiveLog::m_bUseUserExit = true;
std::string DB2ArchiveLog::m_strCacheBase;
CacheMode DB2ArchiveLog::m_CacheMode = cm_UseCache;
unsigned long long DB2ArchiveLog::m_nCacheSize = 0;
unsigned long DB2ArchiveLog::m_nMaxFileSize = 0;
// Bytes the cache may still take after one file of the maximum size is set aside. Below zero,
// Cache_Check evicts files before the next fetch.
long long DB2ArchiveLog::m_nCacheBalance = 0;

namespace {

const long OPEN_END_TIME = 0x7fffffff;
// A start number has its own mark for "not set", since 0 is a file number and -n asks for the last
// n files.
const int UNSET_START_ALFID = INT_MIN;
// An LSN has six bytes, so differences and sums of LSNs are kept to 48 bits.
const uint64_t LSN_MASK = 0xFFFFFFFFFFFFull;
const size_t STREAM_BUFFER_SIZE = 64 * DB2LOG_BLOCK_SIZE;

// Database configuration tokens read for the file list.
const int DBCFG_LOGPATH = 103;
const int DBCFG_LOGHEAD = 105;

// Names that are no log file names give NO_ALFID, which callers test before they use the number.
uint32_t FileNumberOf(const std::string& name) { return static_cast<uint32_t>(FName2ID(name.c_str())); }

// Fields of a record can lie at any address in a page, so they are copied out rather than read
// through a cast pointer. The bytes are taken in the machine's own order.
template <typename T>
T Load(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A warning to the user, built only when somebody listens.
void Warn(const char* key, std::initializer_list<icu::Formattable> params) {
  if (!UIDirector::hasListeners()) return;
  UIFormattedMessage event(key);
  for (const icu::Formattable& p : params) event.AddParm(p);
  event.SetLevel(UIEvent::LEVEL_WARNING);
  UIDirector::fireStatusEvent(event);
}

icu::Formattable Text(const std::string& s) { return icu::Formattable(icu::UnicodeString::fromUTF8(s)); }

// An exception whose first parameter is a size too large for an int.
class SizeException : public Exception {
 public:
  SizeException(const char* key, uint64_t size) : Exception(key) {
    m_params[m_nParams++] = icu::Formattable(static_cast<int64_t>(size));
  }
};

}  // namespace

// With a file name, the list is that one entry, with no header data yet. Open(db) then neither
// lists nor adjusts anything, and CheckElement reads the headers when the file is opened.
DB2ArchiveLog::DB2ArchiveLog(const char* file) {
  DB2ArchiveLog::Reset();
  m_bThrowTimeWarning = false;
  if (file != nullptr) {
    m_bSingleFile = true;
    m_vFiles.push_back(SFileLog(file, 0, 0, 0));
    SetWholeWindow();
  }
}

DB2ArchiveLog::~DB2ArchiveLog() { Close(); }

// Brings the object back to an empty list without period, number limits or damage notes. Search
// paths, the shared listing and the read-ahead object stay, so a caller need not set them again.
void DB2ArchiveLog::Reset() {
  Object::Reset();
  // The loaded page may lie in a read-ahead buffer, so it is copied first. Read-ahead is stopped
  // next, and the file closed last, because read-ahead works on its descriptor.
  KeepPage();
  if (m_pReadAhead) m_pReadAhead->Stop();
  if (m_pFile != nullptr) fclose(m_pFile);
  m_pFile = nullptr;
  m_bFileOpen = false;
  m_strSysStoragePath.clear();
  m_nBeginTime = 0;
  m_nEndTime = OPEN_END_TIME;
  m_pHeader = nullptr;
  InvalidateLoadedData();
  m_pReadPos = nullptr;
  m_strCacheDir.clear();
  m_nMinALFID = -1;
  m_nMaxALFID = -1;
  m_nStartALFID = UNSET_START_ALFID;
  m_nNumLastFiles = -1;
  m_bAmnesic = false;
  m_bDeferRetrieval = true;
  m_LastReadUniqueID.Initialize(0);
  m_MaxReadPrevLSN = m_LastReadUniqueID.PrevTranLSN;
  m_CurLSN = ZeroLSN;
  m_bFileCut = false;
  m_bEndOfFiles = false;
  ForgetDamage();
  m_bSingleFile = false;
  m_vFiles.clear();
  // Clearing the vector invalidated its iterators; the end iterator is what OpenFile and
  // CheckElement test for.
  m_itFirst = m_itLast = m_itCurrent = m_vFiles.end();
  m_bOptionX = false;
}

void DB2ArchiveLog::Dump(Registrator& reg) const {
  reg.Write("DB2ArchiveLog::Dump(...) {\n");
  reg.NextLevel();
  reg.Write("m_strLogHeadFilename : %s\n", m_strLogHeadFilename.c_str());
  reg.Write("m_strLogFullFilename :  %s\n", m_strLogFullFilename.c_str());
  reg.PrevLevel();
  reg.Write("}\n");
}

void DB2ArchiveLog::SetWholeWindow() {
  m_itFirst = m_vFiles.begin();
  m_itLast = m_vFiles.end();
  m_itCurrent = m_itFirst;
}

void DB2ArchiveLog::ThrowDamaged(const std::string& detail) const {
  throw Exception("QEV0203E", m_strLogFullFilename.c_str()).AddParm(detail);
}

// Only the first damage since ForgetDamage keeps its file and text, but m_nDamageReports counts
// each report.
void DB2ArchiveLog::NoteDamage(const std::string& what) {
  if (m_nDamageReports++ > 0) return;
  m_strDamagedFile = m_strLogFullFilename;
  m_strDamage = what;
}

void DB2ArchiveLog::ForgetDamage() {
  m_setReported.clear();
  m_nDamageReports = 0;
  m_nLeftOut = 0;
  m_strDamagedFile.clear();
  m_strDamage.clear();
}

void DB2ArchiveLog::ReportPage(const std::string& detail) {
  // m_nPageNo was already raised when the page was loaded, so the loaded page, counted from zero,
  // is one less.
  const uint32_t page = m_nPageNo - 1;
  // A page can fail several checks, such as its LSN range and its first record index; the set lets
  // only the first of them through.
  if (!m_setReported.emplace(m_strLogFullFilename, page).second) return;
  std::string lsn = ToString(m_pPage->pagelsn);
  NoteDamage(format("page %u (page LSN %s) is damaged: %s", page, lsn.c_str(), detail.c_str()));
  Reg.Write("!!! damaged log page: file \"%s\", page %u, page LSN %s: %s\n", m_strLogFullFilename.c_str(), page,
            lsn.c_str(), detail.c_str());
  Warn("QEV0207W", {Text(m_strLogFullFilename), icu::Formattable(static_cast<int64_t>(page)), Text(lsn), Text(detail)});
}

void DB2ArchiveLog::ReportCutFile(uint32_t announced, uint64_t present) {
  // The highest page number stands for the file as a whole here, so this report does not hide
  // reports of single pages.
  if (!m_setReported.emplace(m_strLogFullFilename, 0xFFFFFFFFu).second) return;
  NoteDamage(format("the file holds %llu of the %lu log pages its header announces",
                    static_cast<unsigned long long>(present), static_cast<unsigned long>(announced)));
  Reg.Write("!!! log file \"%s\" is cut short: %lu pages announced, %llu present\n", m_strLogFullFilename.c_str(),
            static_cast<unsigned long>(announced), static_cast<unsigned long long>(present));
  Warn("QEV0206W", {Text(m_strLogFullFilename), icu::Formattable(static_cast<int64_t>(announced)),
                    icu::Formattable(static_cast<int64_t>(present))});
}

// Returns false in every case, so Read(rec) can return its result directly. The record is counted
// and reported only when the window ended while the list still has files after it: then the
// options cut the record off, not the end of the log.
bool DB2ArchiveLog::EndInsideRecord(const SQLU_LSN& lsn) {
  if (!m_bEndOfFiles || m_bSingleFile || m_itLast == m_vFiles.end()) return false;
  ++m_nLeftOut;
  const std::string at = ToString(lsn);
  Reg.Write("record at LSN %s left out: it runs on from \"%s\" past the files read\n", at.c_str(),
            m_strLogFullFilename.c_str());
  Warn("QEV0209W", {Text(at), Text(m_strLogFullFilename)});
  return false;
}

void DB2ArchiveLog::NoteRecordStart() {
  if (m_bRecordStartInPage) return;
  m_bRecordStartInPage = true;
  // Bytes already passed are bytecount - m_nBytesLeft, and firstindex counts from the page's
  // start, header included. With 4000 record bytes and 3000 left, the record begins 1000 bytes
  // after the page header.
  const unsigned at = DB2LOG_PAGE_HEADER_SIZE + m_pPage->bytecount - m_nBytesLeft;
  if (m_pPage->firstindex == at) return;
  // The zero length that ends a file's records need not count as a record.
  if (m_pPage->firstindex < DB2LOG_MIN_FIRST_INDEX && m_nBytesLeft >= 4 && Load<uint32_t>(m_pReadPos) == 0) return;
  ReportPage(format("first record index %u, but the first record of the page begins at %u",
                    unsigned(m_pPage->firstindex), at));
}

// ---------------------------------------------------------------------------
// Opening and reading

bool DB2ArchiveLog::Open(const char* path) {
  BoundLogger bl("DB2ArchiveLog::Open", "%p(const char* path=\"%s\")", static_cast<void*>(this), path ? path : "");
  std::string p = path != nullptr ? path : "";
  NormalizePath(p, nullptr);
  // Tested before Reset, so a wrong path leaves a log that is already open as it was.
  if (!FileExists(p.c_str())) {
    Reg.Write("File not exists: \"%s\"\n", p.c_str());
    bl.SetValue_bool(false);
    return false;
  }
  Reset();
  m_bSingleFile = true;
  // AddLogFile then reads the headers at once, and OpenFile makes no chain check against a
  // neighbour.
  m_bDeferRetrieval = false;
  if (!AddLogFile(p, lam_NONE)) {
    Reg.Write("AddLogFile(\"%s\") failed", p.c_str());
    bl.SetValue_bool(false);
    return false;
  }
  SetWholeWindow();
  // The file may begin with the rest of a record from the file before it, so reading starts at the
  // first record that begins in this one.
  bool ok = OpenFile() && ReadFilePage() && RollToStartOfRecord();
  bl.SetValue_bool(ok);
  return ok;
}

bool DB2ArchiveLog::Open(DB2CLIConnection& conn) {
  ConnectionLogInfo db(conn);
  return Open(db);
}

// Names and node are asked for first, because ListFiles compares them with a shared listing and
// builds the cache path from them. The list is then narrowed, the cache counted, and the first
// file opened and placed at a record start.
bool DB2ArchiveLog::Open(LogDatabaseInfo& db) {
  BoundLogger bl("DB2ArchiveLog::Open", "%p(LogDatabaseInfo& db=&%p)", static_cast<void*>(this),
                 static_cast<void*>(&db));
  SetError(std::string());
  CloseFile();
  InvalidateLoadedData();
  m_bEndOfFiles = false;
  ForgetDamage();
  if (!m_bSingleFile) {
    if (!m_bOptionX) {
      m_strDatabaseAlias = db.GetDatabaseAlias();
      m_strDatabase = db.GetDatabase();
      m_nNode = db.GetCurrentNodeNumber();
      m_nCatalogNode = db.GetCatalogNodeNumber();
    } else {
      m_bUseUserExit = false;
    }
    if (!ListFiles(db)) {
      bl.SetValue_bool(false);
      return false;
    }
    AdjustFileList(db);
    // These files are present and their headers read, so the chain can be checked as a whole
    // before reading. Without the option OpenFile checks each pair as it reaches it.
    if (m_bOptionX)
      for (size_t i = 1; i < m_vFiles.size(); ++i) ConsistencyCheck(m_vFiles[i - 1], m_vFiles[i]);
  }
  // A window without files (an empty list, or options that select none of
  // its files) opens, and the first read ends at once with "No more files.".
  if (m_vFiles.empty() || (!m_bSingleFile && m_itFirst == m_itLast)) {
    InvalidateLoadedData();
    m_itCurrent = m_itFirst;
    bl.SetValue_bool(true);
    return true;
  }
  m_itCurrent = m_itFirst;
  // Counted before OpenFile, which may fetch the first file and needs a true balance to decide on
  // evictions.
  Cache_Scan();
  // A file named in the constructor is read from its first record byte; no record start is
  // searched.
  bool ok = OpenFile() && ReadFilePage() && (m_bSingleFile || RollToStartOfRecord());
  bl.SetValue_bool(ok);
  return ok;
}

void DB2ArchiveLog::Close() {
  CloseFile();
  InvalidateLoadedData();
  ForgetDamage();
  m_vFiles.clear();
  m_itFirst = m_itLast = m_itCurrent = m_vFiles.end();
}

// Fills buf across page and file borders. On false, part of buf may be filled already and those
// bytes are consumed. m_CurLSN is the LSN of the first byte handed out, even when the rest comes
// from later pages.
bool DB2ArchiveLog::Read(char* buf, unsigned n) {
  if (g_bExitSignalReceived) {
    SetError("Exit signal recieved");
    return false;
  }
  bool first = true;
  while (n > 0) {
    if (m_nBytesLeft == 0) {
      // Cleared just before the load, so that afterwards the flag speaks of this page change
      // alone.
      m_bCrossedGap = false;
      if (!ReadFilePage()) return false;
      if (m_bCrossedGap) {
        // The bytes asked for do not go on after the missing pages.
        SetError("the record stream breaks at the missing pages of a cut log file");
        return false;
      }
      // The new page may hold no record bytes at all, so the count is tested again.
      continue;
    }
    if (first) {
      // The LSN of the first byte handed out: the page LSN belongs to the
      // page's last record byte.
      uint64_t last = LSNToNumber(m_pPage->pagelsn);
      // With page LSN 5000 and 100 bytes left, the next byte has LSN 5000 - 99 = 4901.
      m_CurLSN = LSNFromNumber((last - (m_nBytesLeft - 1)) & LSN_MASK);
      first = false;
    }
    unsigned k = n < m_nBytesLeft ? n : m_nBytesLeft;
    std::memcpy(buf, m_pReadPos, k);
    buf += k;
    m_pReadPos += k;
    m_nBytesLeft -= k;
    n -= k;
  }
  return true;
}

// Gives a pointer to the next n record bytes: into the page when they lie there whole, otherwise
// to spare, filled by way of ReadRecordPart. A pointer into the page holds only until the next
// page is loaded, since a read-ahead buffer is used again. Null means the bytes could not be had.
inline const unsigned char* DB2ArchiveLog::TakeRecordBytes(unsigned n, unsigned char* spare) {
  // Zero bytes and a pending exit signal also take the slower way, so that Read(buf, n) alone
  // decides what happens then.
  if (n == 0 || n > m_nBytesLeft || g_bExitSignalReceived)
    return ReadRecordPart(reinterpret_cast<char*>(spare), n) ? spare : nullptr;
  // What Read(buf, n) does within one page: the LSN of the first byte
  // handed out, and the bytes passed.
  const uint64_t last = LSNToNumber(m_pPage->pagelsn);
  m_CurLSN = LSNFromNumber((last - (m_nBytesLeft - 1)) & LSN_MASK);
  const unsigned char* at = m_pReadPos;
  m_pReadPos += n;
  m_nBytesLeft -= n;
  return at;
}

inline bool DB2ArchiveLog::TakeRecordPart(char* buf, unsigned n) {
  const unsigned char* at = TakeRecordBytes(n, reinterpret_cast<unsigned char*>(buf));
  if (at == nullptr) return false;
  // Bytes that crossed a page border were put into buf directly and need no copy.
  if (at != reinterpret_cast<unsigned char*>(buf)) std::memcpy(buf, at, n);
  return true;
}

// Reads one record: basic header, header extension for some types, then the body. A record that
// runs into the missing pages of a cut file is dropped and the next one tried, so true means a
// whole record. False means the end, an exit signal or an error.
bool DB2ArchiveLog::Read(DB2LogRecord& rec) {
  if (g_bExitSignalReceived) {
    SetError("Exit signal recieved");
    return false;
  }
  bool passedEnd = false;  // a zero length moved reading to the next file
  // Whatever way this read ends, no record is in progress after it.
  struct InRecord {
    bool& flag;
    ~InRecord() { flag = false; }
  } inRecord{m_bInRecord};
  // A further pass comes only after a zero length moved on to the next file or a gap cost the
  // record; any other outcome leaves the function.
  for (;;) {
    rec.Reset();
    m_bInRecord = false;
    if (m_bReadingTail) {
      // The record that ran on into the first active file was the last one.
      CloseFile();
      m_bEndOfFiles = true;
      SetError("No more files.");
      return false;
    }
    // The record begins at the next byte of the stream; its page is loaded
    // first, so that its place in the page can be checked. A gap crossed here
    // has left the reader at a record start and costs this record nothing.
    while (m_nBytesLeft == 0)
      if (!ReadFilePage()) return false;
    m_bCrossedGap = false;
    NoteRecordStart();
    m_bInRecord = true;
    // The header's fields are read where it lies (in the page, mostly),
    // not from a copy just made.
    unsigned char spare[DB2LOG_BASIC_RECORD_HEADER];
    // head may point into the page, so its fields are taken before the extension or body is read,
    // which can load another page.
    const unsigned char* head = TakeRecordBytes(sizeof spare, spare);
    if (head == nullptr) {
      if (m_bCrossedGap) continue;
      // The header's first bytes were read: their LSN is the record's.
      return EndInsideRecord(m_CurLSN);
    }
    // The record's LSN and file are those of its basic header, whatever
    // file the header extension or the body lies in.
    const SQLU_LSN lsn = m_CurLSN;
    const int32_t file = static_cast<int32_t>(GetCurALFID());
    uint32_t total = Load<uint32_t>(head);
    if (total == 0 && !passedEnd) {
      // The end of the records of this file; the next file starts with a
      // record, read without searching a record start.
      if (!OpenFile()) return false;
      // The rest of the old file was left unread, so the new page need not continue the loaded
      // page's LSNs; the checks in ReadFilePage are switched off for this step.
      m_bPageInStream = false;
      passedEnd = true;
      continue;
    }
    uint16_t type = Load<uint16_t>(head + 4);
    uint16_t flags = Load<uint16_t>(head + 6);
    SQLU_LSN prev = ToLSN(head + 8);
    SQLU_LSN urid = ToLSN(head + 14);
    SQLU_LSN compensation = ZeroLSN;
    SQLU_LSN propagatable = ZeroLSN;
    unsigned headerLen = DB2LOG_BASIC_RECORD_HEADER;
    // These types carry six more header bytes, and type 0x43 with flag 0x0002 another six.
    // headerLen grows along, since the body is what remains of the total length.
    if (type == 0x42 || type == 0x43) {
      if (!TakeRecordPart(reinterpret_cast<char*>(compensation.lsnChar), 6)) {
        if (m_bCrossedGap) continue;
        return EndInsideRecord(lsn);
      }
      headerLen += 6;
      if (type == 0x43 && (flags & 0x0002) != 0) {
        if (!TakeRecordPart(reinterpret_cast<char*>(propagatable.lsnChar), 6)) {
          if (m_bCrossedGap) continue;
          return EndInsideRecord(lsn);
        }
        headerLen += 6;
      }
    }
    // A total no larger than the header gives an empty body; subtracting without the test would
    // wrap round to a huge size.
    uint64_t bodySize = total > headerLen ? uint64_t(total) - headerLen : 0;
    // Mostly a damaged length: the message names the file and the record's LSN.
    if (bodySize > DB2LOG_MAX_BODY_SIZE) {
      // The length is tested before memory is asked for, so a damaged one leads to a message, not
      // to a giant allocation.
      SizeException e("QEV0204E", bodySize);
      e.AddParm(m_strLogFullFilename).AddParm(ToString(lsn));
      throw e;
    }

    rec.SetSize(total);
    rec.m_nHeaderLen = static_cast<int32_t>(headerLen);
    rec.m_nType = type;
    rec.m_nFlag = flags;
    rec.m_LSN = lsn;
    rec.m_PrevTranLSN = prev;
    rec.m_URID = urid;
    rec.m_CompensationLSN = compensation;
    rec.m_PropagatableLSN = propagatable;
    rec.m_nALFID = file;
    if (bodySize > 0) {
      unsigned capacity = 0;
      char* body = DB2LogRecord::NewBody(static_cast<unsigned>(bodySize), capacity);
      if (body == nullptr) throw SizeException("QEV0205E", bodySize);
      // The buffer goes to rec before it is filled, so that it has an owner if reading fails or
      // the loop starts again.
      rec.SetBody(body, static_cast<unsigned>(bodySize), capacity);
      if (!TakeRecordPart(body, static_cast<unsigned>(bodySize))) {
        if (m_bCrossedGap) continue;
        return EndInsideRecord(lsn);
      }
    }
    if (chkrec(rec)) {
      // Field by field: a whole identity built on the stack and copied in
      // wider loads than it was stored with stalls the load on every record.
      m_LastReadUniqueID.URID = urid;
      m_LastReadUniqueID.PrevTranLSN = prev;
      // The previous-record LSN may go down from one record to the next, so the highest is kept
      // beside the last one.
      if (prev > m_MaxReadPrevLSN) m_MaxReadPrevLSN = prev;
    }
    return true;
  }
}

// Returns false on a gap too, but with the error text cleared and m_bCrossedGap still set.
// Read(rec) tells by that flag whether to start again at the next record or to give up.
bool DB2ArchiveLog::ReadRecordPart(char* buf, unsigned n) {
  if (Read(buf, n)) return true;
  if (m_bCrossedGap) {
    // The record runs into the missing pages of a cut file: it is lost, and
    // reading goes on at the first record after them.
    Reg.Write("record at LSN %s dropped: it runs into the missing pages of a cut log file\n",
              ToString(m_CurLSN).c_str());
    SetError(std::string());
  }
  return false;
}

// ---------------------------------------------------------------------------
// Files and pages

bool DB2ArchiveLog::OpenFile() {
  // With a file open, closes it and takes the next element; otherwise opens the current one. Files
  // to be fetched that cannot be had are passed over only until a first one is open. After that a
  // missing file is a hole and ends reading, as does a missing file on disk at any time.
  BoundLogger bl("DB2ArchiveLog::OpenFile", "%p(void)", static_cast<void*>(this));
  bool firstOpen = true;
  SFileLog previous;
  if (m_bFileOpen) {
    // Closed before the iterator moves, because CloseFile releases the element that m_itCurrent
    // names.
    CloseFile();
    previous = *m_itCurrent;
    ++m_itCurrent;
    firstOpen = false;
  }
  m_bEndOfFiles = false;
  for (;;) {
    if (g_bExitSignalReceived) {
      SetError("Exit signal recieved");
      bl.SetValue_bool(false);
      return false;
    }
    if (m_vFiles.empty() || m_itCurrent == m_itLast || m_itCurrent == m_vFiles.end()) {
      m_bEndOfFiles = true;
      SetError("No more files.");
      bl.SetValue_bool(false);
      return false;
    }
    m_strLogFullFilename = m_itCurrent->m_strFilename;
    // CheckElement comes first: it fetches the file if need be and fills the entry from its
    // headers.
    if (CheckElement(m_itCurrent) && OpenFile(m_strLogFullFilename.c_str())) break;
    if (m_itCurrent->IsOnDisk()) {
      Reg.Write("file missing\n");
      SetError("missing file \"%s\"", m_strLogFullFilename.c_str());
      bl.SetValue_bool(false);
      return false;
    }
    if (!firstOpen) {
      Reg.Write("hole in the archivelog\n");
      SetError("Hole in archivelog at file \"%s\"", m_strLogFullFilename.c_str());
      bl.SetValue_bool(false);
      return false;
    }
    ++m_itCurrent;
  }
  // Entries whose fetch was deferred had only a number from their name; the ids compared here are
  // known once both files were opened.
  if (m_bDeferRetrieval && !firstOpen) ConsistencyCheck(previous, *m_itCurrent);
  bl.SetValue_bool(true);
  return true;
}

// The copy with the larger chk1 is taken, the second when they are equal. CreateRecord and
// IsCompleteLogFile choose the same way and have to stay in step with this.
void DB2ArchiveLog::ChooseHeader() { m_pHeader = m_aHeaders[0].chk1 > m_aHeaders[1].chk1 ? &m_aHeaders[0] : &m_aHeaders[1]; }

// Opens one file, reads both header copies and works out how many whole pages it has. On failure
// m_pFile is null and m_bFileOpen false again, so CloseFile finds nothing to release. m_nBytesLeft
// is 0 afterwards: the first page is loaded by the next ReadFilePage.
bool DB2ArchiveLog::OpenFile(const char* path) {
  m_pFile = fopen(path, "rb");
  if (m_pFile == nullptr) {
    int e = errno;
    SetError("fopen(\"%s\") error#%d: %s", path, e, strerror(e));
    return false;
  }
  m_bFileOpen = true;
  // Pages are taken from the stream one by one; a buffer of many pages
  // keeps the number of system calls low.
  if (!m_pStreamBuffer) m_pStreamBuffer.reset(new char[STREAM_BUFFER_SIZE]);
  // The C library wants this before the first read of the stream. The stream uses the buffer until
  // it is closed, so the buffer is a member and not a local.
  setvbuf(m_pFile, m_pStreamBuffer.get(), _IOFBF, STREAM_BUFFER_SIZE);
  // The file is read once from front to back: the system reads further
  // ahead of the records being worked on (a hint; nothing depends on it).
  posix_fadvise(fileno(m_pFile), 0, 0, POSIX_FADV_SEQUENTIAL);
  // The two header copies and the size are read beside the stream, so that
  // its buffer is filled first with the pages (a buffered read of the
  // headers filled it with bytes that the seek to the pages dropped again).
  errno = 0;
  const int fd = fileno(m_pFile);
  // A short read fails like an error. It sets no errno, so with errno cleared above such a file is
  // reported with error 0.
  const auto readHeader = [fd](void* header, off_t offset) {
    return pread(fd, header, DB2LOG_HEADER_SIZE, offset) == static_cast<ssize_t>(DB2LOG_HEADER_SIZE);
  };
  if (!readHeader(&m_aHeaders[0], 0) || !readHeader(&m_aHeaders[1], DB2LOG_BLOCK_SIZE)) {
    int e = errno;
    fclose(m_pFile);
    m_pFile = nullptr;
    m_bFileOpen = false;
    SetError("%s:%d: fread error#%d: %s", __FILE_NAME__, __LINE__, e, strerror(e));
    return false;
  }
  ChooseHeader();
  off_t size = -1;
  // Anything but a regular file is measured by seeking to its end; the seek to the first page
  // below puts the stream back.
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    size = st.st_size;
  else if (fseeko(m_pFile, 0, SEEK_END) == 0)
    size = ftello(m_pFile);
  // A size of -1, when neither way gave one, ends here as well.
  if (size < DB2LOG_FIRST_PAGE_OFFSET) {
    // Not even the two header blocks are whole.
    fclose(m_pFile);
    m_pFile = nullptr;
    m_bFileOpen = false;
    ThrowDamaged(format("the file holds %lld bytes, fewer than its two header blocks", static_cast<long long>(size)));
  }
  // A file cut short (a partly copied archive) is read up to its last whole
  // page.
  const uint32_t announced = m_aHeaders[0].pagecount;
  // The division drops a partial last page. With 12 pages announced and room for ten and a half
  // after the headers, present is 10, the file counts as cut and 10 pages are read.
  const uint64_t present = (uint64_t(size) - DB2LOG_FIRST_PAGE_OFFSET) / DB2LOG_BLOCK_SIZE;
  m_bFileCut = present < announced;
  m_nPagesLeft = m_bFileCut ? static_cast<uint32_t>(present) : announced;
  if (m_bFileCut) ReportCutFile(announced, present);
  if (fseek(m_pFile, DB2LOG_FIRST_PAGE_OFFSET, SEEK_SET) != 0) {
    int e = errno;
    SetError("%s:%d: fseek error#%d: %s", __FILE_NAME__, __LINE__, e, strerror(e));
    fclose(m_pFile);
    m_pFile = nullptr;
    m_bFileOpen = false;
    return false;
  }
  m_nPageNo = 0;
  m_nBytesLeft = 0;
  // Read-ahead is given only the whole pages present. It works on the stream's own descriptor, so
  // it must be stopped before the file is closed.
  if (m_pReadAhead) m_pReadAhead->Start(fd, DB2LOG_FIRST_PAGE_OFFSET, int64_t{m_nPagesLeft} * DB2LOG_BLOCK_SIZE);
  return true;
}

// May be switched in the middle of a file. Turning it on hands over the pages from the stream's
// position; turning it off moves the stream to where the pages taken ended, so no page is lost or
// read twice.
void DB2ArchiveLog::SetReadAhead(bool on) {
  if (on == (m_pReadAhead != nullptr)) return;
  if (on) {
    try {
      m_pReadAhead = std::make_unique<PageReadAhead>();
    } catch (const std::system_error&) {
      // No thread to be had: the pages are read here.
      return;
    }
    // The open file's pages from where the stream stands.
    if (m_pFile != nullptr) {
      const off_t at = ftello(m_pFile);
      // If the position is unknown or lies before the first page, read-ahead is dropped again and
      // the pages go on coming from the stream.
      if (at >= 0 && at >= DB2LOG_FIRST_PAGE_OFFSET && fseeko(m_pFile, at, SEEK_SET) == 0)
        m_pReadAhead->Start(fileno(m_pFile), at, int64_t{m_nPagesLeft} * DB2LOG_BLOCK_SIZE);
      else
        m_pReadAhead.reset();
    }
    return;
  }
  // The stream goes on where the pages read ahead were taken to.
  KeepPage();
  const int64_t at = m_pReadAhead->Stop();
  m_pReadAhead.reset();
  if (m_pFile != nullptr && at >= 0 && fseeko(m_pFile, static_cast<off_t>(at), SEEK_SET) != 0) {
    const int e = errno;
    Reg.Write("!!! Page read error #%d: %s\n", e, strerror(e));
    // The file's pages are not to be had any more: the next read ends there.
    m_nPagesLeft = 0;
    // Marked as cut so that ReadFilePage treats the change to the next file as a possible gap and
    // looks for a record start there.
    m_bFileCut = true;
  }
}

// Makes m_pPage point to the object's own m_Page. Must run before read-ahead is stopped or its
// buffer reused, since m_pPage and m_pReadPos may both point into that buffer.
void DB2ArchiveLog::KeepPage() {
  if (m_pPage == &m_Page) return;
  // The page read ahead is copied out of the buffer it lies in, which goes
  // back to be read into.
  const ptrdiff_t at = m_pReadPos != nullptr ? m_pReadPos - m_pPage->data : -1;
  std::memcpy(&m_Page, m_pPage, sizeof m_Page);
  // The read position keeps its distance from the start of the data: 120 bytes into the old page
  // becomes 120 bytes into the copy. The position just past the last byte is allowed, as a page
  // read to its end has it.
  if (at >= 0 && at <= static_cast<ptrdiff_t>(sizeof m_Page.data)) m_pReadPos = m_Page.data + at;
  m_pPage = &m_Page;
}

void DB2ArchiveLog::CloseFile() {
  KeepPage();
  if (m_pReadAhead) m_pReadAhead->Stop();
  if (m_pFile != nullptr) fclose(m_pFile);
  m_pFile = nullptr;
  // Remembered so that closing twice does not release an element twice; by the second call
  // m_itCurrent may name another file or the end.
  bool wasOpen = m_bFileOpen;
  m_bFileOpen = false;
  if (m_bReadingTail) {
    // The first active file is no element of the list.
    m_bReadingTail = false;
    return;
  }
  if (wasOpen) UncheckElement(m_itCurrent);
}

// The last archived file ends inside a record: its rest is read from the
// first active log file, which holds no record of this reader.
bool DB2ArchiveLog::OpenLogHeadTail() {
  // The rest is wanted only in the middle of a record, and only if the window reaches the end of
  // the list; otherwise the first active file does not follow the file just read.
  if (!m_bInRecord || m_bReadingTail || m_bSingleFile || m_strLogHeadPath.empty() || m_itLast != m_vFiles.end())
    return false;
  Reg.Write("record at LSN %s runs on into the first active log file \"%s\"\n", ToString(m_CurLSN).c_str(),
            m_strLogHeadPath.c_str());
  const std::string path = m_strLogHeadPath;
  if (!OpenFile(path.c_str())) return false;
  m_strLogFullFilename = path;
  m_bReadingTail = true;
  m_bEndOfFiles = false;
  return true;
}

// Loads the next page of the stream, going on to further files when needed, and checks that it
// continues the page before. A break in the LSNs is reported and the page still used; only after a
// cut file does a break count as a gap, and reading then moves to the next record start.
bool DB2ArchiveLog::ReadFilePage() {
  if (g_bExitSignalReceived) {
    SetError("Exit signal recieved");
    return false;
  }
  // The page read next follows the loaded one in the stream: the loaded
  // page's first record index must have matched a record start, and the new
  // page's LSN range must continue the loaded page's.
  const bool follows = m_bPageInStream;
  // Taken now, because loading replaces the page m_pPage points to.
  const uint64_t previousLast = LSNToNumber(m_pPage->pagelsn);
  if (follows && !m_bRecordStartInPage && m_pPage->firstindex >= DB2LOG_MIN_FIRST_INDEX)
    ReportPage(format("first record index %u, but no record begins in the page", unsigned(m_pPage->firstindex)));
  // A file without pages is passed over like a file read to its end.
  bool afterCut = false;
  while (m_nPagesLeft == 0 || !m_bFileOpen) {
    // Kept over several files: OpenFile sets m_bFileCut anew for each, and a file without pages
    // may follow the cut one.
    afterCut = afterCut || (m_bFileOpen && m_bFileCut);
    if (m_bReadingTail) {
      // A record longer than the rest of the first active file.
      CloseFile();
      m_bEndOfFiles = true;
      SetError("No more files.");
      return false;
    }
    // The first active file is tried only when the window has no further file to open.
    if (!OpenFile() && !OpenLogHeadTail()) return false;
  }
  // Pages read ahead are looked at where they lie.
  int readError = 0;
  bool read = false;
  if (m_pReadAhead) {
    const char* page = m_pReadAhead->View(DB2LOG_BLOCK_SIZE, readError);
    read = page != nullptr;
    if (read) m_pPage = reinterpret_cast<const SDB2LogPage*>(page);
  } else {
    m_pPage = &m_Page;
    read = fread(&m_Page, DB2LOG_BLOCK_SIZE, 1, m_pFile) == 1;
  }
  if (!read) {
    // The buffer of the page before may have gone back to be read into.
    m_pPage = &m_Page;
    int e = m_pReadAhead ? readError : errno;
    Reg.Write("!!! Page read error #%d: %s\n", e, strerror(e));
    return false;
  }
  --m_nPagesLeft;
  ++m_nPageNo;
  // Tested before the count is used: reading takes bytecount bytes from the page, and a larger one
  // would run past its data.
  if (m_pPage->bytecount > DB2LOG_PAGE_DATA_SIZE) {
    char detail[120];
    snprintf(detail, sizeof detail, "page %u: byte count %u exceeds %u", m_nPageNo - 1, unsigned(m_pPage->bytecount),
             unsigned(DB2LOG_PAGE_DATA_SIZE));
    ThrowDamaged(detail);
  }
  m_nBytesLeft = m_pPage->bytecount;
  m_pReadPos = m_pPage->data;
  m_bPageInStream = true;
  m_bRecordStartInPage = false;
  // Page LSN 5000 with 100 record bytes makes the first byte's LSN 4901, so the page before must
  // have ended at 4900.
  const uint64_t first = (LSNToNumber(m_pPage->pagelsn) - m_pPage->bytecount + 1) & LSN_MASK;
  const uint64_t expected = (previousLast + 1) & LSN_MASK;
  // After the last page of a cut file the stream has a gap, unless the
  // missing pages held no record bytes.
  const bool gap = afterCut && !(follows && first == expected);
  if (follows && !afterCut && first != expected)
    ReportPage(format("its record bytes begin at LSN %s, but the previous page ended at LSN %s",
                      ToString(LSNFromNumber(first)).c_str(), ToString(LSNFromNumber(previousLast)).c_str()));
  if (gap) {
    Reg.Write("the record stream goes on at the first record that begins in \"%s\"\n", m_strLogFullFilename.c_str());
    if (!RollToStartOfRecord()) return false;
    // Tells Read and ReadRecordPart that the bytes gathered so far do not go on in this page.
    m_bCrossedGap = true;
  }
  return true;
}

// Moves to the first record that begins in the loaded page or a later one. A first index below the
// minimum marks a page that only carries on an earlier record, and such pages are passed over.
// After InvalidateLoadedData the index is 0, so this call also loads the first page.
bool DB2ArchiveLog::RollToStartOfRecord() {
  while (m_pPage->firstindex < DB2LOG_MIN_FIRST_INDEX)
    if (!ReadFilePage()) return false;
  // The index counts the page header, the data does not: an index 40 above the header size skips
  // 40 bytes and leaves bytecount - 40.
  unsigned skip = m_pPage->firstindex - DB2LOG_PAGE_HEADER_SIZE;
  if (skip >= m_pPage->bytecount) {
    char detail[120];
    snprintf(detail, sizeof detail, "page %u: first record index %u lies beyond its %u record bytes", m_nPageNo - 1,
             unsigned(m_pPage->firstindex), unsigned(m_pPage->bytecount));
    ThrowDamaged(detail);
  }
  m_pReadPos = m_pPage->data + skip;
  m_nBytesLeft = m_pPage->bytecount - skip;
  // The position was taken from the index itself, so NoteRecordStart has nothing left to compare.
  m_bRecordStartInPage = true;
  return true;
}

// Makes the next read start afresh: no pages or bytes are left, a first index of 0 makes
// RollToStartOfRecord load a page, and the next page is not compared with the old one. KeepPage
// comes before the write to m_Page, or a later copy would bring the old index back.
void DB2ArchiveLog::InvalidateLoadedData() {
  m_nPagesLeft = 0;
  m_nBytesLeft = 0;
  KeepPage();
  m_Page.firstindex = 0;
  m_bPageInStream = false;
  m_bRecordStartInPage = false;
  m_bCrossedGap = false;
}

// Moves reading to the file with the given number. If a file was open, the new one is opened at
// once at its first record start; otherwise only the position changes and the next read opens the
// file.
bool DB2ArchiveLog::SetCurALFID(unsigned long id, bool exact) {
  BoundLogger bl("DB2ArchiveLog::SetCurALFID", "%p(unsigned long id=%lu, bool exact=%s)", static_cast<void*>(this),
                 id, exact ? "true" : "false");
  int ix = ALFID2Ix(id, exact);
  if (ix < 0) {
    bl.SetValue_bool(false);
    return false;
  }
  bool wasOpen = m_bFileOpen;
  // Closed while m_itCurrent still names the old file, since CloseFile releases that element.
  if (wasOpen) CloseFile();
  m_itCurrent = m_vFiles.begin() + ix;
  InvalidateLoadedData();
  m_bEndOfFiles = false;
  if (wasOpen) RollToStartOfRecord();
  bl.SetValue_bool(true);
  return true;
}

// Index of a file by number, or -1. With files 10, 12 and 15: 12 gives 1; 13 gives -1 when exact,
// otherwise 1, the file before it; 5 gives 0 and 20 gives 2 when not exact. The numbers come from
// the file names, and the search relies on the ascending order that Insert keeps.
int DB2ArchiveLog::ALFID2Ix(unsigned long id, bool exact) {
  if (m_vFiles.empty()) return -1;
  size_t stop = m_vFiles.size();
  uint32_t stopNumber = NO_ALFID;
  for (size_t i = 0; i < m_vFiles.size(); ++i) {
    uint32_t n = FileNumberOf(m_vFiles[i].m_strFilename);
    if (n == NO_ALFID) {
      Reg.Write("(!) fname '%s' not converted to valid ID. Skipped\n", m_vFiles[i].m_strFilename.c_str());
      continue;
    }
    if (n >= id) {
      stop = i;
      stopNumber = n;
      break;
    }
  }
  if (stop < m_vFiles.size() && stopNumber == id) return static_cast<int>(stop);
  if (exact) return -1;
  if (stop == m_vFiles.size()) return static_cast<int>(m_vFiles.size() - 1);
  return stop == 0 ? 0 : static_cast<int>(stop - 1);
}

bool DB2ArchiveLog::GetCurrentLogFile(SFileLog* out) const {
  if (!m_bFileOpen || !IsValidSFLVCIterator(m_itCurrent)) return false;
  *out = *m_itCurrent;
  return true;
}

std::string DB2ArchiveLog::GetCurrentLogFileName() const {
  if (!IsValidSFLVCIterator(m_itCurrent)) return std::string();
  return m_itCurrent->m_strFilename;
}

std::string DB2ArchiveLog::GetCurrentLogFirstLSN() const {
  if (!IsValidSFLVCIterator(m_itCurrent)) return std::string();
  return ToString(m_itCurrent->m_FirstLSN);
}

unsigned long DB2ArchiveLog::GetCurrentLogFileID() const {
  if (!IsValidSFLVCIterator(m_itCurrent)) return NO_ALFID;
  return m_itCurrent->m_nID;
}

time_t DB2ArchiveLog::GetCurrentLogFileModifyTime() const {
  if (!IsValidSFLVCIterator(m_itCurrent)) return 0;
  return m_itCurrent->m_nModifyTime;
}

bool DB2ArchiveLog::IsValidSFLVIterator(const SFLVIterator& it) const {
  return IsValidSFLVCIterator(SFLVCIterator(it));
}

// ---------------------------------------------------------------------------
// The file list

// What a listing learnt: copied as a whole into a listing that starts from
// it (CopyListing).
struct DB2ArchiveLog::ListingFiles {
  // Whom it serves.
  bool made = false;
  bool useUserExit = false;
  bool optionX = false;
  bool deferRetrieval = true;
  std::string database;
  unsigned short node = 0;
  std::string sysStoragePath;
  std::vector<std::string> searchPaths;
  // What PrepareRetrieval found.
  std::string cacheDir;
  time_t birthday = 0;
  std::string instancePath;
  bool dbmWindows = false;
  bool dbm64Bit = false;
  std::string vendorLibrary;
  bool hasTsmLib32 = false;
  std::string tsmLib32;
  bool hasVendorLib32 = false;
  std::string vendorLib32;
  // What CreateFileList found.
  SFileLogVector files;
  std::string logHeadFilename;
  unsigned long logHeadID = 0xFFFFFFFFul;
  std::string logHeadPath;
};

// The open catalog and its answer stand apart from ListingFiles, so that CopyListing can hand on
// the files without them.
struct DB2ArchiveLog::Listing : DB2ArchiveLog::ListingFiles {
  // The log catalog as the first question opened it, and the last answer
  // it gave: the logs that share a listing ask it again and again (a
  // rebuild per operation), often about the same period.
  std::unique_ptr<MetaInformer> catalog;
  struct Answer {
    long begin = 0;
    long end = 0;
    bool answered = false;
    unsigned long first = 0;
    unsigned long last = 0;
    bool outOfRange = false;
    long earliest = 0;
  };
  std::optional<Answer> lastAnswer;

  // Compares each setting that ListFiles stored with the listing. A new setting that changes which
  // files are found has to be added both here and there. The period is left out because the last
  // answer carries its own.
  bool Serves(const DB2ArchiveLog& log) const {
    return made && useUserExit == m_bUseUserExit && optionX == log.m_bOptionX &&
           deferRetrieval == log.m_bDeferRetrieval && database == log.m_strDatabase &&
           node == log.m_nNode && sysStoragePath == log.m_strSysStoragePath && searchPaths == log.m_vSearchPaths;
  }
};

std::shared_ptr<DB2ArchiveLog::Listing> DB2ArchiveLog::NewListing() { return std::make_shared<Listing>(); }

std::shared_ptr<DB2ArchiveLog::Listing> DB2ArchiveLog::CopyListing(const std::shared_ptr<Listing>& listing) {
  // A listing not yet filled gives null rather than an empty one, which could be taken for a log
  // without files.
  if (listing == nullptr || !listing->made) return nullptr;
  auto copy = NewListing();
  // Only the base part is assigned; the catalog has a single owner and stays with the original.
  static_cast<ListingFiles&>(*copy) = *listing;
  return copy;
}

// Takes the files from the shared listing when that was made with the same settings; otherwise
// asks the database, searches the directories and fills the listing for the next log. Reuse also
// skips PrepareRetrieval, and with it the birthday check.
bool DB2ArchiveLog::ListFiles(LogDatabaseInfo& db) {
  if (m_pListing != nullptr && m_pListing->Serves(*this)) {
    const Listing& l = *m_pListing;
    if (m_bUseUserExit) {
      m_nBirthday = l.birthday;
      m_strInstancePath = l.instancePath;
      m_bDBMWindows = l.dbmWindows;
      m_bDBM64Bit = l.dbm64Bit;
      m_strVendorLibrary = l.vendorLibrary;
      m_bHasTsmLib32 = l.hasTsmLib32;
      m_strTsmLib32 = l.tsmLib32;
      m_bHasVendorLib32 = l.hasVendorLib32;
      m_strVendorLib32 = l.vendorLib32;
    }
    m_strCacheDir = l.cacheDir;
    // A copy, since this log may erase entries and fill in headers without changing the list other
    // logs start from.
    m_vFiles = l.files;
    m_strLogHeadFilename = l.logHeadFilename;
    m_nLogHeadID = l.logHeadID;
    m_strLogHeadPath = l.logHeadPath;
    SetWholeWindow();
    return true;
  }
  if (m_bUseUserExit) PrepareRetrieval(db);
  if (!CreateFileList(db)) return false;
  if (m_pListing == nullptr) return true;
  Listing& l = *m_pListing;
  // Drops the catalog and the answer along with the old files, since they belonged to other
  // settings. It is reached only after the new list succeeded, so a failed attempt leaves the old
  // listing in place.
  l = Listing();
  l.useUserExit = m_bUseUserExit;
  l.optionX = m_bOptionX;
  l.deferRetrieval = m_bDeferRetrieval;
  l.database = m_strDatabase;
  l.node = m_nNode;
  l.sysStoragePath = m_strSysStoragePath;
  l.searchPaths = m_vSearchPaths;
  l.cacheDir = m_strCacheDir;
  l.birthday = m_nBirthday;
  l.instancePath = m_strInstancePath;
  l.dbmWindows = m_bDBMWindows;
  l.dbm64Bit = m_bDBM64Bit;
  l.vendorLibrary = m_strVendorLibrary;
  l.hasTsmLib32 = m_bHasTsmLib32;
  l.tsmLib32 = m_strTsmLib32;
  l.hasVendorLib32 = m_bHasVendorLib32;
  l.vendorLib32 = m_strVendorLib32;
  l.files = m_vFiles;
  l.logHeadFilename = m_strLogHeadFilename;
  l.logHeadID = m_nLogHeadID;
  l.logHeadPath = m_strLogHeadPath;
  // Set last: a listing whose filling was interrupted by an exception is not served.
  l.made = true;
  return true;
}

// Builds the list from the search paths, then the configured log path, then the archive. Insert
// keeps the first entry of a number, so a file in a directory wins over one that would have to be
// fetched. On return the list holds no file from the first active one on, unless m_bOptionX is
// set.
bool DB2ArchiveLog::CreateFileList(LogDatabaseInfo& db) {
  BoundLogger bl("DB2ArchiveLog::CreateFileList", "%p(LogDatabaseInfo& db=&%p)", static_cast<void*>(this),
                 static_cast<void*>(&db));
  m_vFiles.clear();
  m_itFirst = m_itLast = m_itCurrent = m_vFiles.end();
  std::vector<std::string> paths = m_vSearchPaths;
  if (!m_bOptionX) {
    std::string logPath = rtrim(db.GetDBConfig(DBCFG_LOGPATH), nullptr);
    NormalizePath(logPath, nullptr);
    if (!logPath.empty() && std::find(paths.begin(), paths.end(), logPath) == paths.end()) paths.push_back(logPath);
    std::string head = db.GetDBConfig(DBCFG_LOGHEAD);
    size_t blank = head.find(' ');
    // The configured value may carry more text after the name: "S0000012.LOG x" becomes
    // "S0000012.LOG".
    if (blank != std::string::npos) head.erase(blank);
    m_strLogHeadFilename = head;
    m_nLogHeadID = FileNumberOf(head);
    // This number bounds the archived files; without it they could not be told from the active
    // ones.
    if (m_nLogHeadID == NO_ALFID) throw Exception("QEV0177E");
  }
  for (const std::string& dir : paths)
    if (!AddLogFilesFromDir(dir)) {
      bl.SetValue_bool(false);
      return false;
    }
  if (m_bUseUserExit && !m_bOptionX) {
    if (m_strCacheDir.empty()) Cache_ConstructPath();
    AddFilesFromOutside(db, m_strCacheDir, 0, m_nLogHeadID);
  }
  if (m_bOptionX) {
    m_nLogHeadID = m_vFiles.empty() ? NO_ALFID : m_vFiles.back().m_nID;
  } else {
    // Files from the first active one on belong to the active log.
    m_strLogHeadPath.clear();
    // Kept before the entries are erased: OpenLogHeadTail needs this file when the last archived
    // one ends inside a record.
    for (const SFileLog& f : m_vFiles)
      if (f.m_nID == m_nLogHeadID && f.IsOnDisk()) m_strLogHeadPath = f.m_strFilename;
    // With 12 as the first active file, 11 is the last number that stays.
    m_vFiles.erase(std::remove_if(m_vFiles.begin(), m_vFiles.end(),
                                  [this](const SFileLog& f) { return f.m_nID >= m_nLogHeadID; }),
                   m_vFiles.end());
  }
  SetWholeWindow();
  bl("%zu files", m_vFiles.size());
  bl.SetValue_bool(true);
  return true;
}

bool DB2ArchiveLog::AddLogFilesFromDir(const std::string& dir) {
  BoundLogger bl("DB2ArchiveLog::AddLogFilesFromDir", "%p(const string& dir=\"%s\")", static_cast<void*>(this),
                 dir.c_str());
  // A directory that is gone (renamed, unmounted, mistyped) would list no
  // files, and the log would silently lack them.
  if (DIR* d = opendir(dir.c_str())) {
    closedir(d);
  } else {
    const int e = errno;
    Reg.Write("log directory \"%s\" cannot be listed: %s\n", dir.c_str(), strerror(e));
    SetError("log directory \"%s\" cannot be read: %s", dir.c_str(), strerror(e));
    bl.SetValue_bool(false);
    return false;
  }
  Glob entries(dir);
  for (unsigned i = 0; i < entries.GetSize(); ++i) {
    const std::string& name = entries[static_cast<int>(i)]->GetName();
    // Only log file names are read; anything else in the directory is no
    // concern of the log.
    if (FileNumberOf(name) == NO_ALFID) {
      bl("passed over '%s': not a log file name", name.c_str());
      continue;
    }
    // The result is not looked at: a file with unreadable headers or a number already listed is
    // passed over. A header that contradicts the file name throws, though.
    AddLogFile(name, lam_NONE);
  }
  bl.SetValue_bool(true);
  return true;
}

// Files still to be fetched enter with only path and number, taken from the name, and get their
// header data from CheckElement later. Files on disk have their headers read now. Returns false
// when that fails or the number is already listed.
bool DB2ArchiveLog::AddLogFile(const std::string& path, LogArchMethod method) {
  std::string p = path;
  NormalizePath(p, nullptr);
  SFileLog entry;
  if (m_bDeferRetrieval && (method == lam_USEREXIT || method == lam_TSM || method == lam_VENDOR)) {
    uint32_t n = FileNumberOf(p);
    if (n == NO_ALFID) return false;
    entry = SFileLog(p, n, 0, 0);
  } else if (!CreateRecord(p, &entry)) {
    return false;
  }
  entry.m_Method = method;
  return Insert(entry) != m_vFiles.end();
}

// Keeps the list ascending and free of duplicate numbers, which the binary searches here depend
// on. Returns end() when the number is taken. An insertion invalidates iterators, so the window is
// set only once the list is complete.
DB2ArchiveLog::SFLVIterator DB2ArchiveLog::Insert(const SFileLog& entry) {
  SFLVIterator it = std::lower_bound(m_vFiles.begin(), m_vFiles.end(), entry);
  if (it != m_vFiles.end() && it->m_nID == entry.m_nID) return m_vFiles.end();
  return m_vFiles.insert(it, entry);
}

// Fills an entry from the file's headers and status. Returns false, with the entry untouched, if
// the file cannot be read, and throws if its header names another number than its name does.
bool DB2ArchiveLog::CreateRecord(const std::string& path, SFileLog* entry) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  SDB2LogHeader h[2];
  struct stat st;
  bool ok = fread(&h[0], DB2LOG_HEADER_SIZE, 1, f) == 1 && fseek(f, DB2LOG_BLOCK_SIZE, SEEK_SET) == 0 &&
            fread(&h[1], DB2LOG_HEADER_SIZE, 1, f) == 1 && fstat(fileno(f), &st) == 0;
  fclose(f);
  if (!ok) return false;
  uint32_t nameNumber = FileNumberOf(path);
  int chosen = h[0].chk1 > h[1].chk1 ? 0 : 1;
  if (h[chosen].extnum != nameNumber) {
    Reg.Write("extnum(%d) != FileID(%d)\n", static_cast<int>(h[chosen].extnum), static_cast<int>(nameNumber));
    Reg.Write("content of the %s header is:\n", chosen == 0 ? "first" : "second");
    Reg.NextLevel();
    Reg.WriteStr(ToString(h[chosen]).c_str());
    Reg.PrevLevel();
    throw Exception("QEV0201E", path.c_str());
  }
  entry->m_strFilename = path;
  entry->m_nID = h[chosen].extnum;
  entry->m_nCreatTime = st.st_ctime;
  entry->m_nModifyTime = st.st_mtime;
  // The field holds 32 bits, so a file of 3 GB is recorded as 2147483647 bytes.
  entry->m_nFileSize = st.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(st.st_size);
  entry->SetUp(h[chosen]);
  return true;
}

// Adds an entry for each number from "from" up to, but without, "to" that no directory supplied.
// Nothing is fetched here: an entry only says where the file will lie and by which method it is to
// be had.
void DB2ArchiveLog::AddFilesFromOutside(LogDatabaseInfo& db, const std::string& base, unsigned long from,
                                        unsigned long to) {
  BoundLogger bl("DB2ArchiveLog::AddFilesFromOutside", "%p(const string& base=\"%s\", unsigned long from=%lu, "
                 "unsigned long to=%lu)", static_cast<void*>(this), base.c_str(), from, to);
  if (g_bExitSignalReceived || !m_bUseUserExit || from >= to) return;
  CreateDir(base, nullptr);
  std::map<unsigned long, SArchivedLog> history;
  db.GetLogArchivRecords(history);
  bool byHistory = db.GetDBMVersion() > 7 && db.GetDBMRelease() > 1;
  for (unsigned long n = from; n < to && !g_bExitSignalReceived; ++n) {
    SFileLog probe;
    probe.m_nID = static_cast<uint32_t>(n);
    SFLVIterator it = std::lower_bound(m_vFiles.begin(), m_vFiles.end(), probe);
    if (it != m_vFiles.end() && it->m_nID == n) continue;
    // Without usable history a missing number is put down to the user exit; with it, a number the
    // history lacks is left out.
    char type = 'U';
    std::string location;
    if (byHistory) {
      auto h = history.find(n);
      if (h == history.end()) {
        Reg.Write("Oops! We didn't find id=%07d in DB2RecHistory!\n", static_cast<int>(n));
        continue;
      }
      type = h->second.m_cDeviceType;
      location = h->second.m_strLocation;
    }
    std::string path;
    LogArchMethod method;
    switch (type) {
      case 'D':
        path = location;
        method = lam_DISK;
        break;
      case 'U':
        path = format("%s/S%07lu.LOG", base.c_str(), n);
        method = lam_USEREXIT;
        break;
      case 'A':
      case 'O':
        // For number 12, node 0, catalog node 3 and database SAMPLE this gives
        // base/NODE0000/SAMPLE/C0000003/S0000012.LOG. RetrieveFileFromVendor creates the same
        // directories, so the two must change together.
        path = format("%s/NODE%04d/%s/C%07d/S%07lu.LOG", base.c_str(), int(m_nNode), m_strDatabase.c_str(),
                      int(m_nCatalogNode), n);
        method = type == 'A' ? lam_TSM : lam_VENDOR;
        break;
      default:
        continue;
    }
    AddLogFile(path, method);
  }
}

// Two neighbours fit when their numbers follow each other and the later file's m_pid equals the
// earlier one's m_cid. After file 11 only 12 will do. A break throws; false is never returned.
bool DB2ArchiveLog::ConsistencyCheck(const SFileLog& prev, const SFileLog& next) {
  if (next.m_nID != prev.m_nID + 1)
    throw Exception("QEV0202E", format("break in filelist found at file '%s': ID=%u, must be %u",
                                       next.m_strFilename.c_str(), unsigned(next.m_nID), unsigned(prev.m_nID + 1))
                                    .c_str());
  if (next.m_pid != prev.m_cid)
    throw Exception("QEV0202E", format("break in filelist found at file '%s': pid=%08x, must be %08x",
                                       next.m_strFilename.c_str(), unsigned(next.m_pid), unsigned(prev.m_cid))
                                    .c_str());
  return true;
}


void DB2ArchiveLog::SetUserLogPath(const char* list) {
  std::vector<std::string> dirs;
  SplitPathsStrBySemicolon(list, dirs, false, nullptr);
  for (const std::string& d : dirs) AddSearchPath(d);
}

// Returns false for an empty path or one already listed. The order of adding counts: when two
// directories hold the same file number, the earlier one supplies the file.
bool DB2ArchiveLog::AddSearchPath(const std::string& dir) {
  std::string d = dir;
  NormalizePath(d, nullptr);
  if (d.empty() || std::find(m_vSearchPaths.begin(), m_vSearchPaths.end(), d) != m_vSearchPaths.end()) return false;
  m_vSearchPaths.push_back(d);
  return true;
}

// ---------------------------------------------------------------------------
// The reading window

void DB2ArchiveLog::SetPeriodTime(long begin, long end) {
  // A period that runs backwards removes the limits before throwing, so a caller that goes on does
  // so with the whole time range.
  if (begin > end) {
    m_nBeginTime = 0;
    m_nEndTime = OPEN_END_TIME;
    throw Exception("QEV0116E");
  }
  m_nBeginTime = begin;
  m_nEndTime = end;
}

void DB2ArchiveLog::SetALFIDs(int min, int max) {
  // A maximum of -1 means no upper limit, so it may lie below the minimum. On a throw the old
  // limits stay.
  if (min > max && max != -1) throw Exception("QEV0176E");
  m_nMinALFID = min;
  m_nMaxALFID = max;
}

// Together with FirstAbove this bounds a range that includes both limits. With files 10, 12 and 15
// and limits 12 and 12, FirstNotBelow gives 12 and FirstAbove gives 15, which leaves just file 12.
// Both return "to" when nothing matches.
DB2ArchiveLog::SFLVIterator DB2ArchiveLog::FirstNotBelow(SFLVIterator from, SFLVIterator to, uint32_t n) {
  return std::find_if(from, to, [n](const SFileLog& f) { return f.m_nID >= n; });
}

DB2ArchiveLog::SFLVIterator DB2ArchiveLog::FirstAbove(SFLVIterator from, SFLVIterator to, uint32_t n) {
  return std::find_if(from, to, [n](const SFileLog& f) { return f.m_nID > n; });
}

// Turns the start number into a shorter list or a count of last files. Needs a list that is not
// empty.
void DB2ArchiveLog::ApplyStartALFID() {
  const int last = static_cast<int>(m_vFiles.back().m_nID);
  if (m_nStartALFID < 0) {
    // -n: the last n files.
    const int n = -m_nStartALFID;
    m_nNumLastFiles = n;
    // With 20 as the last number and -3 given, n is 3 and the start 18. With 2 as the last number
    // and -5 given, the start is 0 instead of negative.
    m_nStartALFID = last < n ? 0 : last - n + 1;
  }
  if (static_cast<uint32_t>(m_nStartALFID) > static_cast<uint32_t>(last)) {
    Reg.Write("StartALFID (%u) is greater than max.available (%u)\n", unsigned(m_nStartALFID), unsigned(last));
    Reg.Write("... will ignored\n");
    m_nStartALFID = UNSET_START_ALFID;
  }
  // Any other choice of files goes before the start number. A start given as -n also ends here,
  // since it has just set m_nNumLastFiles; AdjustFileList then counts entries from the end.
  if (m_nNumLastFiles > 0 || m_nMinALFID != -1 || m_nMaxALFID != -1 || m_nStartALFID == UNSET_START_ALFID) {
    Reg.Write("region set via command line. StartALFID ignored\n");
    return;
  }
  // Files below the start leave the list, not only the window.
  m_vFiles.erase(m_vFiles.begin(), FirstNotBelow(m_vFiles.begin(), m_vFiles.end(), uint32_t(m_nStartALFID)));
}

// Narrows the list to the window in a fixed order: start number, then either the last n files or
// the number limits, then the period within what is left. Each step works on the result of the one
// before.
void DB2ArchiveLog::AdjustFileList(LogDatabaseInfo& db) {
  BoundLogger bl("DB2ArchiveLog::AdjustFileList", "%p(LogDatabaseInfo& db=&%p)", static_cast<void*>(this),
                 static_cast<void*>(&db));
  if (m_vFiles.empty()) {
    Reg.Write("??? Adjusting for an empty filelist requested.\n");
    m_itFirst = m_itLast = m_itCurrent = m_vFiles.end();
    return;
  }
  if (m_nStartALFID != UNSET_START_ALFID) ApplyStartALFID();
  // ApplyStartALFID may have erased entries, so the window iterators are taken afresh.
  SetWholeWindow();
  if (m_vFiles.empty()) return;
  if (m_nNumLastFiles > 0) {
    // With no more than n files in the list, the whole list stays the window.
    if (static_cast<size_t>(m_nNumLastFiles) < m_vFiles.size()) m_itFirst = m_vFiles.end() - m_nNumLastFiles;
  } else {
    if (m_nMinALFID != -1) m_itFirst = FirstNotBelow(m_vFiles.begin(), m_vFiles.end(), uint32_t(m_nMinALFID));
    // Searched from m_itFirst on, so the end cannot come before the beginning.
    if (m_nMaxALFID != -1) m_itLast = FirstAbove(m_itFirst, m_vFiles.end(), uint32_t(m_nMaxALFID));
  }
  if ((m_nBeginTime != 0 || m_nEndTime != OPEN_END_TIME) && !ApplyPeriod(db)) return;
  m_itCurrent = m_itFirst;
  bl("window %lu..%lu of %zu files", GetFirstLogFileID(), GetLastLogFileID(), m_vFiles.size());
}

// Narrows the window to the period by asking the log catalog; failing that, the files themselves
// may be searched for the begin time. Returns false when no file of the window is left.
bool DB2ArchiveLog::ApplyPeriod(LogDatabaseInfo& db) {
  unsigned long first = NO_ALFID, last = NO_ALFID;
  bool outOfRange = false;
  long earliest = 0;
  const bool answered = !m_bAmnesic && AskLogCatalog(db, first, last, outOfRange, earliest);
  if (answered && outOfRange) {
    // No catalogued transaction falls into the period: the last file.
    m_itFirst = m_itLast;
    if (m_itFirst != m_vFiles.begin()) --m_itFirst;
    return true;
  }
  if (answered) {
    if (m_nBeginTime != 0) {
      m_itFirst = FirstNotBelow(m_itFirst, m_itLast, static_cast<uint32_t>(first));
      m_itCurrent = m_itFirst;
      if (m_nBeginTime < earliest && m_bThrowTimeWarning) SendBeginTimeIgnoredWarning();
      if (m_itFirst == m_itLast) {
        Reg.Write("no file of the window holds the period's transactions\n");
        return false;
      }
    }
    if (m_nEndTime != OPEN_END_TIME) {
      SFLVIterator after = FirstAbove(m_itFirst, m_itLast, static_cast<uint32_t>(last));
      if (after != m_itLast) m_itLast = after;
    }
    return true;
  }
  // Without an answer only the begin time can narrow the window, and only when the log is amnesic,
  // the last n files are wanted or a minimum above 0 is set; otherwise the window stays as it is.
  if (m_nBeginTime != 0 && (m_bAmnesic || m_nNumLastFiles > 0 || m_nMinALFID > 0)) SearchForMaxLTCTime(2);
  return true;
}

void DB2ArchiveLog::SearchForMaxLTCTime(unsigned step) {
  if (m_vFiles.empty()) return;
  const size_t size = m_vFiles.size();
  size_t lo = 0, hi = size;
  if (m_nNumLastFiles >= 0) {
    // Of 50 files with the last 10 wanted, the search covers indexes 40 to 49. Fewer files than
    // wanted gives the whole list.
    lo = static_cast<size_t>(m_nNumLastFiles) < size ? size - m_nNumLastFiles : 0;
  } else {
    if (m_nMinALFID != -1)
      lo = FirstNotBelow(m_vFiles.begin(), m_vFiles.end(), uint32_t(m_nMinALFID)) - m_vFiles.begin();
    // The file numbered exactly the maximum lies outside the searched range.
    if (m_nMaxALFID != -1)
      hi = FirstNotBelow(m_vFiles.begin() + lo, m_vFiles.end(), uint32_t(m_nMaxALFID)) - m_vFiles.begin();
  }
  SearchForMaxLTCTime(step, static_cast<unsigned>(lo), static_cast<unsigned>(hi));
}

// Finds the file to start at for the begin time while fetching few files. Strides backwards double
// until a file old enough turns up; the stretch between the last two probes is searched again in
// the same way, and the few files left are looked into from the top down. The result goes to
// m_itFirst and m_itCurrent.
void DB2ArchiveLog::SearchForMaxLTCTime(unsigned step, unsigned lo, unsigned hi) {
  BoundLogger bl("DB2ArchiveLog::SearchForMaxLTCTime", "%p(unsigned step=%u, unsigned lo=%u, unsigned hi=%u)",
                 static_cast<void*>(this), step, lo, hi);
  // An empty range names no file to start at.
  if (hi <= lo || hi > m_vFiles.size()) return;
  // A margin of 300 below the begin time, so that the coarse test on m_cid does not stop too close
  // to it.
  const long limit = m_nBeginTime - 300;
  long s = step;
  long i = long(hi) - 1;
  long top = i;
  // Gallop backwards to a file that was begun well before the begin time.
  while (i > long(lo)) {
    top = i;
    if (i - long(lo) <= s) {
      i = lo;
      break;
    }
    i -= s;
    // From index 19 with step 2 the probes are 19 - 2 = 17, 17 - 4 = 13, 13 - 8 = 5. The next
    // stride of 16 would pass the lower bound, so the search goes to that bound itself.
    s *= 2;
    while (i > long(lo) && !CheckElement(static_cast<unsigned>(i))) --i;
    if (i == long(lo)) break;
    if (static_cast<int32_t>(m_vFiles[i].m_cid) < limit) break;
    // A probed file that is not the answer is released at once, so without caching the probes do
    // not pile up on disk.
    UncheckElement(static_cast<unsigned>(i));
  }
  // If the probes ended at 5 and 13 with step 2, indexes 5 to 12 are searched next. The new upper
  // bound lies below the old one, so the recursion ends.
  if (i + long(step) < top) {
    // The range between the last two probes, searched again.
    SearchForMaxLTCTime(step, static_cast<unsigned>(i), static_cast<unsigned>(top));
    return;
  }
  // The first file from the top whose earliest commit lies before the begin time becomes the
  // start. If none does, the file at i, where the strides stopped, is taken.
  for (; top > i; --top) {
    long t = 0;
    CheckElement(static_cast<unsigned>(top));
    bool dug = Dig(static_cast<unsigned>(top), &t);
    UncheckElement(static_cast<unsigned>(top));
    if (dug && m_nBeginTime > t) {
      i = top;
      break;
    }
  }
  m_itFirst = m_itCurrent = m_vFiles.begin() + i;
  bl("start at %lu", static_cast<unsigned long>(m_itFirst->m_nID));
}

// Gives the time of the first commit record in a file. A separate log object reads it, so the
// position and page of this one are not disturbed. Returns false when the file is not to be had or
// holds no commit.
bool DB2ArchiveLog::Dig(unsigned index, long* time) {
  if (index >= m_vFiles.size()) return false;
  if (!CheckElement(index)) {
    Reg.Write("CheckElement failed\n");
    return false;
  }
  DB2ArchiveLog file;
  if (!file.Open(m_vFiles[index].m_strFilename.c_str())) {
    Reg.Write("Open failed\n");
    return false;
  }
  DB2LogRecord rec;
  while (file.Read(rec)) {
    if (!IsCommitType(rec.GetType())) continue;
    *time = rec.GetTimestamp();
    return true;
  }
  return false;
}

bool DB2ArchiveLog::AskLogCatalog(LogDatabaseInfo& db, unsigned long& first, unsigned long& last, bool& outOfRange,
                                  long& earliest) {
  BoundLogger bl("DB2ArchiveLog::AskLogCatalog", "%p(period %ld..%ld)", static_cast<void*>(this), m_nBeginTime,
                 m_nEndTime);
  // A shared listing keeps the catalog open and its last answer (the
  // catalog does not change while the logs sharing it are read); else the
  // catalog lives only for this question.
  Listing* shared = m_pListing != nullptr && m_pListing->Serves(*this) ? m_pListing.get() : nullptr;
  // A question the catalog could not answer is remembered too, and is not asked again for the same
  // period.
  if (shared != nullptr && shared->lastAnswer && shared->lastAnswer->begin == m_nBeginTime &&
      shared->lastAnswer->end == m_nEndTime) {
    const Listing::Answer& a = *shared->lastAnswer;
    first = a.first;
    last = a.last;
    outOfRange = a.outOfRange;
    earliest = a.earliest;
    bl.SetValue_bool(a.answered);
    return a.answered;
  }
  std::unique_ptr<MetaInformer> own;
  // catalog only points; the object belongs to the shared listing or to own, which deletes it on
  // return.
  MetaInformer* catalog = shared != nullptr ? shared->catalog.get() : nullptr;
  if (catalog == nullptr) {
    own.reset(MetaInformerFactory::Get().Create(false));
    own->SetBasePath(m_strSysStoragePath, static_cast<short>(m_nNode));
    own->OpenCatalog(db.GetDatabase());
    catalog = own.get();
    // Only ownership moves, not the object, so catalog stays valid.
    if (shared != nullptr) shared->catalog = std::move(own);
  }
  bool answered = catalog->GetLogFilesRange(m_nBeginTime, m_nEndTime, first, last, outOfRange, earliest);
  if (shared != nullptr)
    shared->lastAnswer = Listing::Answer{m_nBeginTime, m_nEndTime, answered, first, last, outOfRange, earliest};
  bl("files %lu..%lu, out of range %d, earliest %ld", first, last, int(outOfRange), earliest);
  bl.SetValue_bool(answered);
  return answered;
}

void DB2ArchiveLog::SendBeginTimeIgnoredWarning() {
  ReportWriter warning("QEV0003W");
  warning.SetLevel(UIEvent::LEVEL_WARNING);
  UIDirector::fireStatusEvent(warning);
}

unsigned long DB2ArchiveLog::GetFirstLogFileID() const {
  if (!IsValidSFLVCIterator(m_itFirst) || m_itFirst->m_strFilename.empty()) return NO_ALFID;
  return m_itFirst->m_nID;
}

unsigned long DB2ArchiveLog::GetLastLogFileID() const {
  // m_itLast stands one past the window, so the last file is the one before it; an end at the
  // beginning of the list means there is none.
  if (!IsValidSFLVCIterator(m_itLast) || m_itLast == m_vFiles.cbegin()) return NO_ALFID;
  return (m_itLast - 1)->m_nID;
}

// Compares numbers only. In a window from 10 to 15, S0000012.LOG is contained even if the list
// lacks that file, and S0000016.LOG is not. A side of the window without a number sets no limit.
bool DB2ArchiveLog::IsLogFileContained(const char* name) const {
  const uint32_t n = static_cast<uint32_t>(FName2ID(name != nullptr ? name : ""));
  if (n == NO_ALFID) return false;
  const unsigned long first = GetFirstLogFileID();
  const unsigned long last = GetLastLogFileID();
  return (first == NO_ALFID || n >= first) && (last == NO_ALFID || n <= last);
}

std::string DB2ArchiveLog::GetLastALFileName() const {
  if (m_vFiles.empty()) return std::string();
  if (m_itLast == m_vFiles.cbegin()) return std::string();
  return (m_itLast - 1)->m_strFilename;
}

// ---------------------------------------------------------------------------
// The log cache

namespace {

// Database configuration tokens read for log retrieval.
const int DBCFG_LOGFILSIZ = 92;
const int DBCFG_LOGARCHMETH1 = 822;

const char* const BIRTHDAY_FILE = "birthday";

const KeyDef CACHE_MODE_NAMES[] = {
    {cm_NonCached, "cm_NonCached"}, {cm_UseCache, "cm_UseCache"}, {cm_KeepAll, "cm_KeepAll"}, {0, nullptr}};

// Whether a fetched file is whole: its header names the file number asked
// for and the file holds every page the header announces. A transfer that
// ended early, or a file from elsewhere, fails this and is not kept.
bool IsCompleteLogFile(const std::string& path, uint32_t id, std::string& why) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    why = "not readable";
    return false;
  }
  SDB2LogHeader h[2];
  bool read = fread(&h[0], DB2LOG_HEADER_SIZE, 1, f) == 1 && fseek(f, DB2LOG_BLOCK_SIZE, SEEK_SET) == 0 &&
              fread(&h[1], DB2LOG_HEADER_SIZE, 1, f) == 1;
  off_t size = -1;
  if (read && fseeko(f, 0, SEEK_END) == 0) size = ftello(f);
  fclose(f);
  if (!read || size < 0) {
    why = "shorter than its two headers";
    return false;
  }
  // The same choice between the two copies as ChooseHeader makes.
  const SDB2LogHeader& chosen = h[0].chk1 > h[1].chk1 ? h[0] : h[1];
  if (chosen.extnum != id) {
    why = format("header names file %u", unsigned(chosen.extnum));
    return false;
  }
  // Ten pages need ten blocks after the offset of the first page. A larger file passes, a smaller
  // one does not.
  uint64_t wanted = uint64_t(h[0].pagecount) * DB2LOG_BLOCK_SIZE + DB2LOG_FIRST_PAGE_OFFSET;
  if (uint64_t(size) < wanted) {
    why = format("%lld of %llu bytes", static_cast<long long>(size), static_cast<unsigned long long>(wanted));
    return false;
  }
  return true;
}

// Moves a fetched file into place when it is whole; removes it otherwise.
bool Install(const std::string& fetched, const std::string& path, uint32_t id) {
  std::string why;
  if (!IsCompleteLogFile(fetched, id, why)) {
    Reg.Write("fetched file '%s' not kept: %s\n", path.c_str(), why.c_str());
    unlink(fetched.c_str());
    return false;
  }
  // Both callers fetch into the target's directory or one below it, so the file is renamed, not
  // copied, and appears under its name only when whole.
  if (rename(fetched.c_str(), path.c_str()) != 0) {
    int e = errno;
    Reg.Write("fetched file '%s' not moved into place: %s\n", path.c_str(), strerror(e));
    unlink(fetched.c_str());
    return false;
  }
  return true;
}

// The exit status of a finished program, or the raw wait status when it did
// not end normally (-1 when it could not be started).
int StatusOf(int wait) {
  // On Linux a program that exits with 3 has wait status 768 and gives 3; one killed by signal 9
  // gives the raw value 9. Callers take anything but 0 as failure.
  if (wait == -1) return -1;
  if (WIFEXITED(wait)) return WEXITSTATUS(wait);
  return wait;
}

}  // namespace

std::string ToString(CacheMode mode) { return ToString(CACHE_MODE_NAMES, static_cast<int>(mode)); }

// The creation time of the catalog table SYSTABLES, which is created with the database, serves as
// the database's birthday. Returns 0 when the query gives no row, the same value that marks an
// unknown birthday in the cache.
time_t GetDBBirthday(DB2CLIConnection& conn) {
  BoundLogger bl("::GetDBBirthday", "(DB2CLIConnection& conn=&%p)", static_cast<void*>(&conn));
  DB2SQLStatement stmt(conn);
  stmt.Prepare(" SELECT CTIME FROM SYSIBM.SYSTABLES WHERE CREATOR = 'SYSIBM' AND NAME = 'SYSTABLES'");
  stmt.Execute();
  if (!stmt.FetchRow()) {
    Reg.Write("Ooops! statement has no data.\n");
    bl.SetValue_time_t(0);
    return 0;
  }
  long t = packtimestamp(stmt[1], 5);
  bl.SetValue_time_t(t);
  return t;
}

void DB2ArchiveLog::Cache_SetBase(const char* base) {
  m_strCacheBase = base != nullptr ? base : "";
  NormalizePath(m_strCacheBase, nullptr);
}

void DB2ArchiveLog::Cache_ChangeSize(unsigned long long size) {
  // The subtraction is unsigned and wraps when the cache shrinks, but the cast brings back the
  // right sign: from 100 to 60 the balance changes by -40.
  m_nCacheBalance += static_cast<long long>(size - m_nCacheSize);
  m_nCacheSize = size;
  Reg.Write("cache size changed to %llu. balance now is %lld\n", m_nCacheSize, m_nCacheBalance);
}

void DB2ArchiveLog::Cache_ChangeMaxFileSize(unsigned long size) {
  // A larger maximum leaves less room, as one such file is set aside: from 10 to 15 the balance
  // falls by 5.
  m_nCacheBalance -= static_cast<long long>(size) - static_cast<long long>(m_nMaxFileSize);
  m_nMaxFileSize = size;
  Reg.Write("max filesize changed to %lu. balance now is %lld\n", m_nMaxFileSize, m_nCacheBalance);
}

void DB2ArchiveLog::Cache_ResetSettings() {
  m_nCacheSize = 0;
  m_nMaxFileSize = 0;
  m_nCacheBalance = 0;
  m_strCacheBase.clear();
  m_CacheMode = cm_UseCache;
}

void DB2ArchiveLog::Cache_ConstructPath() {
  // The base must be set by now; PrepareRetrieval falls back to the storage path for it before it
  // calls this.
  if (m_strCacheBase.empty()) QEV_INTERNAL_ERROR();
  m_strCacheDir = format("%s/%s/NODE%04d", m_strCacheBase.c_str(), m_strDatabase.c_str(), int(m_nNode));
  NormalizePath(m_strCacheDir, nullptr);
}

// The order matters: the default cache size is a multiple of the largest file size, the path needs
// the base, and the birthday file lies in that path. Sizes and base are static, so values that are
// already set are kept.
void DB2ArchiveLog::PrepareRetrieval(LogDatabaseInfo& db) {
  BoundLogger bl("DB2ArchiveLog::PrepareRetrieval", "%p(LogDatabaseInfo& db=&%p)", static_cast<void*>(this),
                 static_cast<void*>(&db));
  if (m_nMaxFileSize == 0) {
    unsigned long pages = strtoul(db.GetDBConfig(DBCFG_LOGFILSIZ).c_str(), nullptr, 10);
    Cache_ChangeMaxFileSize(pages * DB2LOG_BLOCK_SIZE);
  }
  // Ten log files by default: with 1000 pages per file the cache may hold 10000 blocks.
  if (m_nCacheSize == 0) Cache_ChangeSize(10ull * m_nMaxFileSize);
  if (m_strCacheBase.empty()) Cache_SetBase(m_strSysStoragePath.c_str());
  Cache_ConstructPath();
  Cache_CheckBirthday(db);

  m_strInstancePath = db.GetInstancePath();
  m_bDBMWindows = db.IsDBMPlatformWindows();
  m_bDBM64Bit = db.IsDBMPlatform64Bit();
  m_strVendorLibrary.clear();
  if (db.GetDBMVersion() > 7 && db.GetDBMRelease() > 1) {
    // "VENDOR:" and the library's path; another method names no library.
    std::string method = rtrim(db.GetDBConfig(DBCFG_LOGARCHMETH1), nullptr);
    // The length test leaves out a bare "VENDOR:" without a path. From "VENDOR:/usr/lib/x.so" the
    // library becomes "/usr/lib/x.so".
    if (method.size() > 7 && strncasecmp(method.c_str(), "VENDOR:", 7) == 0) m_strVendorLibrary = method.substr(7);
  }
  // The 32-bit libraries are looked up only for a 64-bit instance; elsewhere the instance's own
  // library is used as it is.
  m_bHasTsmLib32 = m_bDBM64Bit && db.GetDatabaseProperty(m_strTsmLib32, "media.tsm.lib32");
  m_bHasVendorLib32 = m_bDBM64Bit && db.GetDatabaseProperty(m_strVendorLib32, "media.vendor.lib32");
}

// Files that a log directory supplied never count as cached, so eviction and clearing leave them
// alone.
bool DB2ArchiveLog::IsInCache(const SFileLog& entry) const {
  return !entry.IsOnDisk() && FileExists(entry.m_strFilename.c_str());
}

void DB2ArchiveLog::Cache_Scan() {
  BoundLogger bl("DB2ArchiveLog::Cache_Scan", "%p(void)", static_cast<void*>(this));
  // Counted from scratch: with size 100, a largest file of 10 and two cached files of 20 each, the
  // balance becomes 50.
  m_nCacheBalance = static_cast<long long>(m_nCacheSize) - static_cast<long long>(m_nMaxFileSize);
  for (SFileLog& entry : m_vFiles) {
    if (!IsInCache(entry)) continue;
    // Fills in the size that the next line subtracts, and the header data along with it.
    CreateRecord(entry.m_strFilename, &entry);
    m_nCacheBalance -= entry.m_nFileSize;
  }
  bl("balance %lld", m_nCacheBalance);
}

// Evicts cached files in list order, lowest number first, until the balance is no longer negative.
// From -5, evicting a file of 20 leaves 15. Returns false if the files of this list were not
// enough.
bool DB2ArchiveLog::Cache_Check() {
  if (m_nCacheBalance >= 0 || m_CacheMode == cm_KeepAll) return true;
  for (SFileLog& entry : m_vFiles) {
    if (!IsInCache(entry)) continue;
    Reg.Write("CACHE: evicting '%s'\n", entry.m_strFilename.c_str());
    REMOVE(entry.m_strFilename, m_strCacheDir);
    m_nCacheBalance += entry.m_nFileSize;
    if (m_nCacheBalance >= 0) return true;
  }
  Reg.Write("nonnegative balance not reached. =(\n");
  return false;
}

// With all set, the log files in the cache directory are removed by name pattern, whether listed
// or not. This is the form for a foreign cache, where the list may still be empty. Neither form
// changes the balance; Cache_Scan counts it again.
void DB2ArchiveLog::Cache_Clear(bool all) {
  if (m_strCacheDir.empty()) return;
  if (all) {
    RemoveFilesByMask(m_strCacheDir.c_str(), "*.LOG");
    return;
  }
  for (SFileLog& entry : m_vFiles)
    if (IsInCache(entry)) REMOVE(entry.m_strFilename, m_strCacheDir);
}

void DB2ArchiveLog::Cache_LoadDBBirthday() {
  // Stays 0 when the file is missing or short, which Cache_CheckBirthday treats like a foreign
  // cache.
  m_nBirthday = 0;
  std::string path = m_strCacheDir + "/" + BIRTHDAY_FILE;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    int e = errno;
    Reg.Write("birthday file '%s' not opened: %s\n", path.c_str(), strerror(e));
    return;
  }
  int32_t stored = 0;
  if (fread(&stored, sizeof stored, 1, f) != 1) {
    int e = errno;
    Reg.Write("read birthday from '%s' failed: %s\n", path.c_str(), e != 0 ? strerror(e) : "short file");
  } else {
    m_nBirthday = stored;
  }
  fclose(f);
}

void DB2ArchiveLog::Cache_SaveDBBirthday() {
  CheckDir(m_strCacheDir);
  std::string path = m_strCacheDir + "/" + BIRTHDAY_FILE;
  // The file is replaced whole: written beside and renamed into place.
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    int e = errno;
    Reg.Write("CACHE: birthday file '%s' open error: %s\n", path.c_str(), strerror(e));
    return;
  }
  // Stored as 32 bits in the machine's byte order, the form Cache_LoadDBBirthday reads.
  int32_t value = static_cast<int32_t>(m_nBirthday);
  bool written = write(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
  // Saved before close, which may change errno.
  int e = errno;
  written = close(fd) == 0 && written;
  if (!written || rename(temp.c_str(), path.c_str()) != 0) {
    // When writing went well, the failure is that of rename, so its errno is the one to report.
    if (written) e = errno;
    Reg.Write("CACHE: write birthday to '%s' failed: %s\n", path.c_str(), strerror(e));
    unlink(temp.c_str());
  }
}

void DB2ArchiveLog::Cache_CheckBirthday(DB2CLIConnection& conn) {
  ConnectionLogInfo db(conn);
  Cache_CheckBirthday(db);
}

// Ties the cache to one database by its creation time. A database made anew under the same name
// uses the same file numbers for other logs, so on a different or unknown birthday the cached
// files are removed and the new birthday stored.
void DB2ArchiveLog::Cache_CheckBirthday(LogDatabaseInfo& db) {
  BoundLogger bl("DB2ArchiveLog::Cache_CheckBirthday", "%p(LogDatabaseInfo& db=&%p)", static_cast<void*>(this),
                 static_cast<void*>(&db));
  Cache_LoadDBBirthday();
  time_t birthday = db.GetDBBirthday();
  if (m_nBirthday == 0) {
    Reg.Write("CACHE: Zero CacheBirthday.\n");
  } else if (m_nBirthday == birthday) {
    return;
  }
  Reg.Write("CACHE: It is not our database %s! birthday '%s' != '%s'\n", m_strDatabase.c_str(),
            TSStr(static_cast<long>(m_nBirthday)).c_str(), TSStr(static_cast<long>(birthday)).c_str());
  Cache_Clear(true);
  m_nBirthday = birthday;
  Cache_SaveDBBirthday();
}

// ---------------------------------------------------------------------------
// Making entries available and fetching them

bool DB2ArchiveLog::CheckElement(SFLVIterator it) {
  if (it == m_vFiles.end()) return false;
  // A file already there is not charged to the balance: a cached one was counted by Cache_Scan or
  // when it was fetched.
  if (FileExists(it->m_strFilename.c_str())) return CreateRecord(it->m_strFilename, &*it);
  if (!m_bUseUserExit || it->IsOnDisk()) return false;
  // Room is made before the fetch. The result is not needed: if the balance stays negative, the
  // file is fetched all the same.
  Cache_Check();
  if (!Fetch(it->m_nID) || !CreateRecord(it->m_strFilename, &*it)) return false;
  // Charged only when the file has arrived and its headers were read, which also gave its size.
  m_nCacheBalance -= it->m_nFileSize;
  return true;
}

bool DB2ArchiveLog::CheckElement(unsigned index) {
  if (index >= m_vFiles.size()) return false;
  return CheckElement(m_vFiles.begin() + index);
}

// Acts only in the mode without caching: a fetched file is removed as soon as reading has left it,
// and its bytes go back to the balance.
void DB2ArchiveLog::UncheckElement(SFLVIterator it) {
  if (m_CacheMode != cm_NonCached || !IsValidSFLVIterator(it) || !IsInCache(*it)) return;
  REMOVE(it->m_strFilename, m_strCacheDir);
  m_nCacheBalance += it->m_nFileSize;
}

void DB2ArchiveLog::UncheckElement(unsigned index) {
  if (index < m_vFiles.size()) UncheckElement(m_vFiles.begin() + index);
}

// Brings a listed file into place by the method of its entry. Success is judged by whether the
// file is there afterwards, not by what the retrieval returned. Files with a disk method or none
// are not fetched.
bool DB2ArchiveLog::Fetch(unsigned long id) {
  BoundLogger bl("DB2ArchiveLog::Fetch", "%p(unsigned long id=%lu)", static_cast<void*>(this), id);
  SFileLog probe;
  probe.m_nID = static_cast<uint32_t>(id);
  SFLVIterator it = std::lower_bound(m_vFiles.begin(), m_vFiles.end(), probe);
  if (it == m_vFiles.end() || it->m_nID != id) {
    Reg.Write("id %lu not found", id);
    bl.SetValue_bool(false);
    return false;
  }
  if (FileExists(it->m_strFilename.c_str())) {
    bl.SetValue_bool(true);
    return true;
  }
  switch (it->m_Method) {
    case lam_USEREXIT:
      RetrieveFile(it->m_strFilename.c_str());
      break;
    case lam_TSM:
    case lam_VENDOR:
      RetrieveFileFromVendor(*it);
      break;
    default:
      break;
  }
  bool there = FileExists(it->m_strFilename.c_str());
  bl.SetValue_bool(there);
  return there;
}

// Runs the instance's db2uext2 program to fetch one file. The program delivers into a staging
// directory, and Install moves the file to its target only if it is whole.
bool DB2ArchiveLog::RetrieveFile(const char* path) {
  BoundLogger bl("DB2ArchiveLog::RetrieveFile", "%p(const char* path=\"%s\")", static_cast<void*>(this),
                 path ? path : "");
  if (!m_bUseUserExit) {
    Reg.Write("HEY!!! This base ('%s') NOT uses userexit!\n", m_strDatabase.c_str());
    bl.SetValue_bool(false);
    return false;
  }
  std::string target = path != nullptr ? path : "";
  NormalizePath(target, nullptr);
  size_t slash = target.rfind('/');
  // The directory part is needed both for the target and for the staging directory beside it.
  if (slash == std::string::npos) throw Exception("QEV0208E", target.c_str());
  std::string dir = target.substr(0, slash + 1);
  std::string name = target.substr(slash + 1);
  if (m_strInstancePath.empty()) {
    // Without the instance directory there is no user exit to run.
    SetError("no instance directory: archive file \"%s\" not retrieved", target.c_str());
    bl.SetValue_bool(false);
    return false;
  }
  CheckDir(dir);

  // The user exit delivers into a directory of its own beside the target;
  // the file moves into place only when the exit succeeded and the file is
  // whole, so a failed or cut transfer leaves nothing the cache would trust.
  std::string staging = dir + "." + name + ".XXXXXX";
  if (mkdtemp(staging.data()) == nullptr) {
    int e = errno;
    SetError("mkdtemp(\"%s\") error#%d: %s", staging.c_str(), e, strerror(e));
    bl.SetValue_bool(false);
    return false;
  }
  std::string program = m_strInstancePath + (m_bDBMWindows ? "/bin/" : "/adm/") + "db2uext2";
  std::vector<std::string> argv = {program,
                                   "-OSLinux",
                                   "-RLSQL07022",
                                   "-RQRETRIEVE",
                                   format("-NNNODE%04d", int(m_nNode)),
                                   "-DB" + m_strDatabase,
                                   "-LP" + staging + "/",
                                   "-LN" + name};
  // This text is only for messages; the program is started from the argument list.
  std::string command;
  for (const std::string& a : argv) command += (command.empty() ? "" : " ") + a;
  int status = StatusOf(SYSTEM(argv, true));
  bool ok = false;
  if (status != 0) {
    Reg.Write("Oops! command \"%s\" returned %d\n", command.c_str(), status);
    SetError("command \"%s\" returned %d. Archivefile not retrieved", command.c_str(), status);
  } else {
    std::string fetched = staging + "/" + name;
    // The number in the file's header must match the one in its name, so a delivered file with
    // another number is refused.
    ok = FileExists(fetched.c_str()) && Install(fetched, target, FileNumberOf(name));
  }
  // Runs after success and failure alike and clears away whatever else the program left there.
  rmRF(staging);
  ok = ok && FileExists(target.c_str());
  bl.SetValue_bool(ok);
  return ok;
}

// Chooses the library to load for an entry, or an empty string if there is none. A configured
// 32-bit library wins on a 64-bit instance; for TSM a path is otherwise worked out from the
// instance's own library.
std::string DB2ArchiveLog::VendorLibraryOf(const SFileLog& entry) const {
  if (entry.m_Method == lam_TSM) {
    std::string library = m_strInstancePath + "/lib/libtsm.a";
    if (!m_bDBM64Bit) return library;
    if (m_bHasTsmLib32) return m_strTsmLib32;
    // The 32-bit client library beside a 64-bit one.
    std::string canonical;
    try {
      canonical = File(library).GetCanonicalPath();
    } catch (Exception&) {
      return library;
    }
    size_t at = canonical.rfind("adsm64");
    if (at == std::string::npos) return library;
    // Replaces the last "adsm64" in the resolved path: "/usr/lib/adsm64/x.a" becomes
    // "/usr/lib/adsm/x.a".
    return canonical.replace(at, 6, "adsm");
  }
  if (entry.m_Method == lam_VENDOR) return m_bHasVendorLib32 ? m_strVendorLib32 : m_strVendorLibrary;
  return std::string();
}

// Reads one archived file from the vendor library block by block into a temporary file beside the
// target, then has Install check it and rename it. Each failure path closes the descriptor,
// removes the temporary file if there is one and closes an opened session.
bool DB2ArchiveLog::RetrieveFileFromVendor(const SFileLog& entry) {
  BoundLogger bl("DB2ArchiveLog::RetrieveFileFromVendor", "%p(entry \"%s\")", static_cast<void*>(this),
                 entry.m_strFilename.c_str());
  std::string library = VendorLibraryOf(entry);
  if (library.empty()) {
    Reg.Write("no vendor library for '%s'\n", entry.m_strFilename.c_str());
    bl.SetValue_bool(false);
    return false;
  }
  // Catalog node 3 and file 12 give the object name C0000003_S0000012.LOG.
  std::string object = format("C%07d_S%07lu.LOG", int(m_nCatalogNode), static_cast<unsigned long>(entry.m_nID));
  DB2BARVendorLib media;
  if (!media.Open(library, m_strDatabase, m_strDatabase, object)) {
    Reg.Write("vendor session for '%s' not started: rc %d\n", object.c_str(), media.GetRC());
    bl.SetValue_bool(false);
    return false;
  }
  // The directory below the cache; names that are no plain path components
  // are refused, so it cannot leave the cache.
  bool ok = CreateSubTree(m_strCacheDir, {format("NODE%04d", int(m_nNode)), m_strDatabase,
                                          format("C%07d", int(m_nCatalogNode))});
  std::string temp = entry.m_strFilename + ".XXXXXX";
  // Not tried when the directories could not be made; -1 then leads to the same failure path.
  int fd = ok ? mkstemp(temp.data()) : -1;
  if (fd < 0) {
    Reg.Write("fetch target for '%s' not created\n", entry.m_strFilename.c_str());
    media.Close(0);
    bl.SetValue_bool(false);
    return false;
  }
  char block[DB2BARVendorLib::LOG_TRANSFER_SIZE];
  ok = true;
  for (;;) {
    if (g_bExitSignalReceived) {
      ok = false;
      break;
    }
    long n = media.Read(block, sizeof block);
    // The library's state is asked only after a short block, since a short block alone may just be
    // the end of the file.
    if (n < static_cast<long>(sizeof block) && media.IsBad()) {
      Reg.Write("vendor read of '%s' failed: rc %d\n", object.c_str(), media.GetRC());
      ok = false;
      break;
    }
    // A partial write, on a full disk for instance, counts as a failure too.
    if (n > 0 && write(fd, block, static_cast<size_t>(n)) != n) {
      int e = errno;
      Reg.Write("write of '%s' failed: %s\n", temp.c_str(), strerror(e));
      ok = false;
      break;
    }
    // A short block ends the transfer. If the file's size is a multiple of the block size, one
    // more read that gives nothing ends it.
    if (n < static_cast<long>(sizeof block)) break;
  }
  // Closed whatever happened before; an error that shows only now also keeps the file from being
  // installed.
  ok = close(fd) == 0 && ok;
  if (ok) {
    ok = Install(temp, entry.m_strFilename, entry.m_nID);
  } else {
    unlink(temp.c_str());
  }
  media.Close(0);
  ok = ok && FileExists(entry.m_strFilename.c_str());
  bl.SetValue_bool(ok);
  return ok;
}
