// Writer of DB2 recovery log files (S0000000.LOG, S0000001.LOG, ...).
//
// A log file is a run of 4096-byte blocks in the host's byte order:
//   block 0     file header, first copy (82 bytes used)
//   block 1     file header, second copy
//   block 2..   log pages, one per block
//
// File header (offsets in the block):
//    0 u16 chk1            2 u16 version         4 u32 state
//    8 6   signature      14 6   first LSN      20 u32 extent (file) number
//   24 u32 extent size    28 u32 page count     32 u32 pid (cid of the previous file)
//   36 u32 log id         40 u32 cid (a time)   44 u32 term_sync_vts
//   48 6   min_trunc_offset                     80 u16 chk2
//
// Log page:
//    0 u16 byte count (record bytes of the page, at most 4080)
//    2 u16 first index (page offset of the first record that begins in the
//          page, counting the 12 header bytes; 0 when none begins there)
//    4 u16 flag            6 6   page LSN (LSN of the page's last record byte)
//   12     record bytes   4092 u32 checksum
//
// The record bytes of all pages of all files form one stream; a record may
// run over page and file boundaries. Every stream byte has an LSN, one more
// than the byte before; LSNs are six bytes, most significant first. A record
// starts with its log-manager header: u32 total length, u16 type, u16 flags,
// 6-byte previous LSN of the transaction, 6-byte URID, then a 6-byte
// compensation LSN for types 0x42 and 0x43 and a 6-byte propagatable LSN for
// type 0x43 with flag 0x0002; the body follows. A total length of 0 ends the
// records of a file; the writer stores it as 20 zero bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace testkit {

constexpr uint32_t kLogBlockSize = 4096;
constexpr uint32_t kLogHeaderUsed = 82;
constexpr uint32_t kLogPageHeader = 12;
constexpr uint32_t kLogPageData = 4080;
constexpr uint32_t kLogFirstPageOffset = 8192;
constexpr uint32_t kLogEndMarkerSize = 20;
constexpr uint64_t kLsnMask = 0xFFFFFFFFFFFFull;

// File offset of log page n (counted from 0) of a file.
constexpr uint64_t LogPageOffset(uint32_t page) { return kLogFirstPageOffset + uint64_t(page) * kLogBlockSize; }

// "S%07u.LOG".
std::string LogFileName(uint32_t fileNumber);

// The six LSN bytes of the low 48 bits of v, most significant first.
std::string LsnBytes(uint64_t v);

struct LogHeaderFields {
  uint16_t chk1 = 1;
  uint16_t version = 8;
  uint32_t state = 0;
  char signature[6] = {'T', 'K', 'L', 'O', 'G', '1'};
  uint64_t firstLsn = 0;
  uint32_t extnum = 0;
  uint32_t extsize = 0;
  uint32_t pagecount = 0;
  uint32_t pid = 0;
  uint32_t logid = 0;
  uint32_t cid = 0;
  uint32_t termSyncVts = 0;
  uint64_t minTruncOffset = 0;
  uint16_t chk2 = 0;
};

// The 82 header bytes of the fields, and the fields of 82 header bytes.
std::string EncodeLogHeader(const LogHeaderFields& h);
LogHeaderFields DecodeLogHeader(const std::string& bytes);

// Reads or replaces header copy 0 (offset 0) or 1 (offset 4096) of a file.
LogHeaderFields ReadLogHeader(const std::string& path, int copy);
void WriteLogHeader(const std::string& path, int copy, const LogHeaderFields& h);

struct LogPageFields {
  uint16_t bytecount = 0;
  uint16_t firstindex = 0;
  uint16_t flag = 0;
  uint64_t pagelsn = 0;
  uint32_t checksum = 0;
};
LogPageFields ReadLogPage(const std::string& path, uint32_t page);
// Replaces the 12 header bytes and the checksum of a page, keeping its data.
void WriteLogPageHeader(const std::string& path, uint32_t page, const LogPageFields& p);

// Overwrites bytes of a file in place; throws when the file is shorter.
void PatchFile(const std::string& path, uint64_t offset, const std::string& bytes);

// Log-manager header and body of one record as it stands in the stream.
struct LogRecordFields {
  uint16_t type = 0x4E;
  uint16_t flags = 0;
  uint64_t prevLsn = 0;
  uint64_t urid = 0;
  uint64_t compensationLsn = 0;   // types 0x42 and 0x43
  uint64_t propagatableLsn = 0;   // type 0x43 with flag 0x0002
};
// Header length for a type and flags: 20, 26 or 32.
uint32_t LogRecordHeaderLength(uint16_t type, uint16_t flags);
// The record: total length (header + body), header fields, body.
std::string LogStreamRecord(const LogRecordFields& f, const std::string& body);
// The stream form of a record image that begins with its own 6-byte LSN
// (the read-log layout): the image without those six bytes.
std::string StreamFromLsnImage(const std::string& image);
std::string StreamFromLsnImage(const void* image, size_t size);

struct LogFileOptions {
  uint32_t firstFile = 0;        // number of the first file written
  uint32_t pagesPerFile = 8;     // page count of every file
  uint32_t pageBytes = kLogPageData;  // record bytes put in a page before the next (1..4080)
  uint64_t firstLsn = 0x100000;  // LSN of the first stream byte
  uint32_t logid = 1100000000;
  uint32_t firstCid = 1100000000;  // cid of the first file; later files add cidStep each
  uint32_t cidStep = 3600;
  uint32_t firstPid = 1099999000;  // pid of the first file
  uint16_t pageFlag = 0;
  // Called for every file before its headers are written, with both copies
  // filled alike; a test changes them to build damaged or foreign files.
  std::function<void(uint32_t fileNumber, LogHeaderFields& first, LogHeaderFields& second)> headerHook;
};

// Where a record landed.
struct PlacedLogRecord {
  uint32_t fileNumber = 0;
  std::string path;
  uint64_t lsn = 0;       // LSN of the record's first byte
  uint64_t offset = 0;    // file offset of the record's first byte
  uint32_t size = 0;      // bytes in the stream
  uint32_t firstPage = 0; // page (from 0) of the file in which the record begins
  uint32_t headerFileNumber = 0;  // file holding the last byte of the 20-byte basic header
  uint32_t lastFileNumber = 0;    // file holding the record's last byte
};

// Writes a chain of log files into a directory, page by page, keeping only
// the current page in memory, so a generator can write logs of any size.
class LogFileWriter {
 public:
  LogFileWriter(std::string directory, LogFileOptions options = {});
  ~LogFileWriter();
  LogFileWriter(const LogFileWriter&) = delete;
  LogFileWriter& operator=(const LogFileWriter&) = delete;

  // Appends one record (stream form) and tells where it landed.
  PlacedLogRecord Add(const std::string& record);
  PlacedLogRecord Add(const LogRecordFields& f, const std::string& body) { return Add(LogStreamRecord(f, body)); }
  // Appends bytes to the stream that are no record of their own (to build
  // damaged streams).
  void AddRaw(const std::string& bytes);
  // Ends the current page before it is full.
  void FlushPage();
  // Ends the current file: the end marker when it fits, then empty pages up
  // to the page count. The next record goes to the next file.
  void EndFile(bool marker = true);
  // Ends the last file (with the end marker) and closes it.
  void Finish();

  // Later files are written to this directory.
  void SetDirectory(const std::string& directory) { m_dir = directory; }

  const std::vector<std::string>& Files() const { return m_files; }
  uint64_t NextLsn() const { return m_nextLsn; }
  uint32_t NextFileNumber() const { return m_fileNumber + (m_file ? 1 : 0); }
  // The file the next record begins in.
  uint32_t CurrentFileNumber() const {
    const bool full = m_file && m_fill == m_opt.pageBytes && m_pagesWritten + 1 == m_opt.pagesPerFile;
    return m_fileNumber + (full ? 1 : 0);
  }
  uint32_t CidOf(uint32_t fileNumber) const;

 private:
  void OpenFile();
  void CloseFile();
  void WritePage();
  void Put(const char* p, size_t n, bool recordStart);

  std::string m_dir;
  LogFileOptions m_opt;
  FILE* m_file = nullptr;
  uint32_t m_fileNumber;
  uint32_t m_pagesWritten = 0;
  uint32_t m_lastCid;
  uint64_t m_nextLsn;
  std::vector<std::string> m_files;
  std::vector<unsigned char> m_page;
  uint32_t m_fill = 0;
  uint16_t m_firstIndex = 0;
  bool m_finished = false;
};

// The log of the sample database in its log path: files S0000000.LOG to
// S0000004.LOG of one chain, each with a few transactions (a normal record
// and a commit of user DB2INST1); files 0 to 2 lie below the first active
// file and are archived. Returns the name of the first active file.
std::string WriteSampleLog(const std::string& logPath);

}  // namespace testkit
