// The read-log call on the current database: the query of the active log's
// positions and the read of single records. The log is the chain of log
// files in the database's log path that runs through its first active log
// file (configuration tokens 103 and 105): the files before it still in the
// log path, then the active ones. They are read as DB2 lays them out: two
// header blocks, then 4096-byte pages whose record bytes form one stream
// with an LSN per byte; a record starts with its 4-byte total length, and a
// length of 0 ends the records of a file. A read returns the first record
// at or after its start LSN, so a start before the first active file reads
// records the archived files hold as well. The records read are kept for
// the next call as long as none of the log's files was written, added or
// removed in between.
//
// A test may set the positions the query gives (log_positions); without
// them the query answers from the active log: the first record that begins
// in the first active file or later, and the last record. Each call is
// written to the instance's journal. A test may arrange the SQLCODE of a call
// (arranged_results, api "sqlurlog", the action): an error fails the call;
// SQL2653W answers without doing anything (the caller is to call again);
// another warning is given with the call's result.
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Standin.h"
#include "sqlutil.h"

namespace db2standin {
namespace {

constexpr size_t kBlock = 4096;
constexpr size_t kHeaderRead = 82;
constexpr size_t kFirstPage = 8192;
constexpr size_t kPageHeader = 12;
constexpr size_t kPageData = 4080;
constexpr size_t kRecordHeader = 20;
constexpr std::uint64_t kLsnMask = 0xFFFFFFFFFFFFull;
// A file last written this many seconds before it is looked at has a time
// that any later write changes, whatever the file system's time granularity.
constexpr time_t kSettledSeconds = 2;

template <class T>
T Load(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint64_t LsnNumber(const SQLU_LSN& lsn) {
  std::uint64_t v = 0;
  for (unsigned char c : lsn.lsnChar) v = (v << 8) | c;
  return v;
}

SQLU_LSN LsnOf(std::uint64_t v) {
  SQLU_LSN lsn;
  for (int i = 5; i >= 0; --i, v >>= 8) lsn.lsnChar[i] = static_cast<unsigned char>(v);
  return lsn;
}

SQLU_LSN FromHex(const std::string& text) {
  SQLU_LSN lsn{};
  for (size_t i = 0; i < 6 && 2 * i + 1 < text.size(); ++i) {
    lsn.lsnChar[i] = static_cast<unsigned char>(std::strtoul(text.substr(2 * i, 2).c_str(), nullptr, 16));
  }
  return lsn;
}

std::string Hex(const SQLU_LSN& lsn) {
  char text[13];
  for (int i = 0; i < 6; ++i) std::snprintf(text + 2 * i, 3, "%02X", lsn.lsnChar[i]);
  return text;
}

// One record of the log: its LSN, its bytes (header and body) and whether
// it begins in an active log file.
struct LogRecord {
  std::uint64_t lsn = 0;
  std::string bytes;
  bool active = false;
};

// The record bytes of one file with the LSN of each page's first byte.
struct FileStream {
  std::string bytes;
  std::vector<std::pair<size_t, std::uint64_t>> pages;  // offset in bytes, LSN there
  size_t firstRecord = std::string::npos;               // offset of the first record start
  std::uint64_t LsnAt(size_t offset) const {
    std::uint64_t lsn = 0;
    for (const auto& [at, first] : pages) {
      if (at > offset) break;
      lsn = (first + (offset - at)) & kLsnMask;
    }
    return lsn;
  }
};

// The record stream of one log file; false when the file is not there or
// not a log file whole enough to read.
bool ReadLogFile(const std::string& path, FileStream& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char h[2][kHeaderRead];
  bool ok = std::fread(h[0], kHeaderRead, 1, f) == 1 && std::fseek(f, kBlock, SEEK_SET) == 0 &&
            std::fread(h[1], kHeaderRead, 1, f) == 1 && std::fseek(f, kFirstPage, SEEK_SET) == 0;
  std::uint32_t pages = ok ? Load<std::uint32_t>(h[0] + 28) : 0;
  unsigned char page[kBlock];
  for (std::uint32_t i = 0; ok && i < pages; ++i) {
    if (std::fread(page, kBlock, 1, f) != 1) break;
    std::uint16_t count = Load<std::uint16_t>(page);
    std::uint16_t firstIndex = Load<std::uint16_t>(page + 2);
    SQLU_LSN pageLsn;
    std::memcpy(pageLsn.lsnChar, page + 6, 6);
    if (count == 0) continue;
    if (count > kPageData) {
      ok = false;
      break;
    }
    std::uint64_t first = (LsnNumber(pageLsn) - (count - 1)) & kLsnMask;
    if (out.firstRecord == std::string::npos && firstIndex >= kPageHeader && firstIndex < kPageHeader + count)
      out.firstRecord = out.bytes.size() + (firstIndex - kPageHeader);
    out.pages.emplace_back(out.bytes.size(), first);
    out.bytes.append(reinterpret_cast<const char*>(page + kPageHeader), count);
  }
  std::fclose(f);
  return ok;
}

std::string FileName(std::uint32_t number) {
  char name[16];
  std::snprintf(name, sizeof name, "S%07u.LOG", number);
  return name;
}

// What a log file on disk looks like between two calls: a file rewritten in
// place (DB2 writes into active log files of a fixed size) changes its
// modification and status-change times.
struct FileMark {
  std::uint32_t number = 0;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  bool operator==(const FileMark& o) const {
    return number == o.number && device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

bool Mark(const std::string& path, std::uint32_t number, FileMark& out) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  out.number = number;
  out.device = st.st_dev;
  out.inode = st.st_ino;
  out.size = st.st_size;
  out.modified = st.st_mtim;
  out.changed = st.st_ctim;
  return true;
}

// The records of a database's log, in order, and the files they came from.
struct ReadLog {
  std::string logPath;
  std::uint32_t active = 0;
  std::vector<FileMark> files;
  std::vector<LogRecord> records;
  // reach[i]: the greatest LSN among records[0..i]; a read finds the first
  // record at or after its start LSN by a binary search on it.
  std::vector<std::uint64_t> reach;
  size_t firstActive = 0;  // the first record that begins in an active file; records.size() when none
  // Every file was last written well before it was looked at: a later write
  // shows in its times. (File times are coarse: a file written in the same
  // tick as it was looked at may keep its time through a second write.)
  bool settled = false;
};

// The records of the files, joined into one stream: a record may run on
// into the next file.
void JoinRecords(const std::string& logPath, ReadLog& log) {
  std::vector<FileStream> files;
  std::vector<std::uint32_t> numbers;
  for (const FileMark& mark : log.files) {
    FileStream file;
    if (!ReadLogFile(logPath + FileName(mark.number), file)) {
      if (mark.number >= log.active) break;
      // An older file that cannot be read: the chain starts after it.
      files.clear();
      numbers.clear();
      continue;
    }
    files.push_back(std::move(file));
    numbers.push_back(mark.number);
  }
  size_t fileIndex = 0;
  size_t at = files.empty() || files[0].firstRecord == std::string::npos ? 0 : files[0].firstRecord;
  auto take = [&](size_t n, std::string& bytes) {
    // n stream bytes from (fileIndex, at) on, over file boundaries.
    while (n > 0 && fileIndex < files.size()) {
      const std::string& b = files[fileIndex].bytes;
      size_t k = std::min(n, b.size() - at);
      bytes.append(b, at, k);
      at += k;
      n -= k;
      if (at == b.size()) {
        ++fileIndex;
        at = 0;
      }
    }
    return n == 0;
  };
  std::vector<LogRecord>& records = log.records;
  while (fileIndex < files.size()) {
    if (at == files[fileIndex].bytes.size()) {
      ++fileIndex;
      at = 0;
      continue;
    }
    LogRecord record;
    record.lsn = files[fileIndex].LsnAt(at);
    record.active = numbers[fileIndex] >= log.active;
    size_t startFile = fileIndex;
    std::string head4;
    if (!take(4, head4)) break;
    std::uint32_t length = Load<std::uint32_t>(reinterpret_cast<const unsigned char*>(head4.data()));
    if (length == 0) {
      // The end of the records of this file: the next file starts with one.
      fileIndex = startFile + 1;
      at = 0;
      continue;
    }
    if (length < kRecordHeader) break;
    record.bytes = head4;
    if (!take(length - 4, record.bytes)) break;
    records.push_back(std::move(record));
  }
  log.firstActive = std::find_if(records.begin(), records.end(), [](const LogRecord& r) { return r.active; }) -
                    records.begin();
  log.reach.reserve(records.size());
  for (const LogRecord& r : records) log.reach.push_back(log.reach.empty() ? r.lsn : std::max(log.reach.back(), r.lsn));
}

// The log read by the last call. A read session asks for one record after
// the other; reading every file again at each call made a long session
// quadratic. The files are looked at (not read) at every call, and read
// again when one of them was written, added or removed since.
std::mutex g_lastLogMutex;
std::shared_ptr<const ReadLog> g_lastLog;

// The instance state a read-log call works with. A read session makes one
// call per record: the connection is kept per thread and opened again only
// when the state file is another one (another path, or a file put in its
// place).
Db& CallState(const Instance& instance) {
  struct Kept {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    std::unique_ptr<Db> db;
  };
  thread_local Kept kept;
  const std::string path = instance.StateFile();
  struct stat st {};
  const bool there = stat(path.c_str(), &st) == 0;
  if (!there || !kept.db || kept.path != path || kept.device != st.st_dev || kept.inode != st.st_ino) {
    kept = Kept{};
    // An instance without its state file fails here.
    std::unique_ptr<Db> opened = OpenState(instance, Db::Mode::ReadWrite);
    // The journal takes a row per call: its rollback file is kept and
    // emptied rather than made and removed for every row.
    opened->Exec("PRAGMA journal_mode=TRUNCATE");
    kept = Kept{path, st.st_dev, st.st_ino, std::move(opened)};
  }
  return *kept.db;
}

// The records of the database's log, in order.
std::shared_ptr<const ReadLog> ReadableLog(const Context::Connection& db, Db& state) {
  std::string logPath, head;
  {
    CachedStmt cfg(state, "SELECT token, value FROM db_cfg WHERE dbname = ? AND token IN (103, 105)");
    cfg->Bind(1, db.location.dbname);
    while (cfg->Step()) (cfg->Int(0) == 103 ? logPath : head) = RTrim(cfg->Text(1));
  }
  auto log = std::make_shared<ReadLog>();
  if (logPath.empty() || head.size() != 12 || head[0] != 'S') return log;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (logPath.back() != '/') logPath += '/';
  log->logPath = logPath;
  log->active = static_cast<std::uint32_t>(std::strtoul(head.c_str() + 1, nullptr, 10));
  struct stat st;
  // DB2 cannot read a log whose log path is gone (SQL2657N: a log file the
  // read needs is not in the database's log path).
  if (stat(logPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) Fail(-2657, "58031", logPath);
  // The files before the first active one still in the log path, then the
  // active ones.
  std::uint32_t number = log->active;
  while (number > 0 && stat((logPath + FileName(number - 1)).c_str(), &st) == 0) --number;
  for (FileMark mark; Mark(logPath + FileName(number), number, mark); ++number) log->files.push_back(mark);
  log->settled = std::all_of(log->files.begin(), log->files.end(),
                             [&](const FileMark& f) { return f.modified.tv_sec + kSettledSeconds < now.tv_sec; });

  std::lock_guard<std::mutex> lock(g_lastLogMutex);
  if (g_lastLog && g_lastLog->settled && g_lastLog->logPath == log->logPath && g_lastLog->active == log->active &&
      g_lastLog->files == log->files)
    return g_lastLog;
  JoinRecords(logPath, *log);
  g_lastLog = log;
  return log;
}

// Gives the arranged SQLCODE of a call: an error fails it, a warning is set
// in the SQLCA. True when the call is to do nothing more (SQL2653W).
bool Arranged(struct sqlca* ca, Db& state, sqluint32 action) {
  std::optional<int> code = ArrangedResult(state, "sqlurlog", static_cast<int>(action));
  if (!code || *code == 0) return false;
  if (*code < 0) Fail(*code, "57019", "sqlurlog");
  SetSqlca(ca, *code, "01000", "", "sqlurlog");
  return *code == SQLU_RLOG_REPEAT;
}

}  // namespace
}  // namespace db2standin

using namespace db2standin;

SQL_API_RC SQL_API_FN sqlurlog_api(sqluint32 CallerAction, SQLU_LSN* pStartLsn, SQLU_LSN* pEndLsn, char* pLogBuffer,
                                   sqluint32 LogBufferSize, SQLU_RLOG_INFO* pReadLogInfo, struct sqlca* pSqlca) {
  return Guard(pSqlca, "sqlurlog", [&] {
    const Context::Connection& db = CurrentDatabase();
    if (!pStartLsn || !pEndLsn || !pReadLogInfo) Fail(-2032, "     ");
    Db& state = CallState(db.location.server);
    WriteJournal(state, "sqlurlog", db.location.dbname,
                 "action=" + std::to_string(CallerAction) + " start=" + Hex(*pStartLsn) + " end=" + Hex(*pEndLsn) +
                     " size=" + std::to_string(LogBufferSize) + (pLogBuffer ? "" : " nobuffer"));
    if (CallerAction != SQLU_RLOG_QUERY && CallerAction != SQLU_RLOG_READ_SINGLE) Fail(-2650, "08001", "action");
    std::memset(pReadLogInfo, 0, sizeof *pReadLogInfo);
    if (Arranged(pSqlca, state, CallerAction)) return;

    if (CallerAction == SQLU_RLOG_QUERY) {
      Stmt positions(state.Handle(), "SELECT initial_lsn, current_lsn FROM log_positions WHERE dbname = ?");
      positions.Bind(1, db.location.dbname);
      if (positions.Step()) {
        pReadLogInfo->initialLSN = FromHex(positions.Text(0));
        pReadLogInfo->curActiveLSN = FromHex(positions.Text(1));
        return;
      }
    }
    const std::shared_ptr<const ReadLog> readable = ReadableLog(db, state);
    const std::vector<LogRecord>& log = readable->records;
    if (!log.empty()) {
      const size_t first = readable->firstActive;
      // Without a record in the active files the log stands past its last record.
      pReadLogInfo->initialLSN = LsnOf(first < log.size() ? log[first].lsn : (log.back().lsn + 1) & kLsnMask);
      pReadLogInfo->curActiveLSN = LsnOf(log.back().lsn);
    }
    if (CallerAction == SQLU_RLOG_QUERY) return;

    const std::uint64_t start = LsnNumber(*pStartLsn);
    const std::uint64_t end = LsnNumber(*pEndLsn);
    // The first record at or after the start LSN, in the log's order.
    const auto& reach = readable->reach;
    const size_t from = std::lower_bound(reach.begin(), reach.end(), start) - reach.begin();
    for (size_t i = from; i < log.size(); ++i) {
      const LogRecord& record = log[i];
      if (record.lsn < start) continue;
      if (record.lsn > end) break;
      const size_t size = 6 + record.bytes.size();
      if (!pLogBuffer || LogBufferSize < size) Fail(-2650, "08001", "buffer");
      SQLU_LSN lsn = LsnOf(record.lsn);
      std::memcpy(pLogBuffer, lsn.lsnChar, 6);
      std::memcpy(pLogBuffer + 6, record.bytes.data(), record.bytes.size());
      pReadLogInfo->firstReadLSN = lsn;
      pReadLogInfo->lastReadLSN = lsn;
      pReadLogInfo->logRecsWritten = 1;
      pReadLogInfo->logBytesWritten = static_cast<sqluint32>(size);
      return;
    }
  });
}
