/*
 * Writes numbered log files as one continuous stream of record bytes cut into pages, and reads or
 * patches the headers and pages of such files. Add and AddRaw feed Put, which opens a file when
 * none is open and fills the single page held in memory. WritePage stores that page and closes the
 * file after its last one, so the next byte opens the next file. The stream position m_nextLsn
 * runs on across files, while the page counters start again.
 */
#include "LogFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace testkit {

namespace {

template <typename T>
void PutAt(unsigned char* p, T v) {
  std::memcpy(p, &v, sizeof(T));
}

template <typename T>
T GetAt(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

// Fills from p[5] backwards so that the most significant byte comes first on any host; bits above
// the low 48 are dropped. 0x100000 becomes 00 00 00 10 00 00.
void PutLsn(unsigned char* p, uint64_t v) {
  for (int i = 5; i >= 0; --i) {
    p[i] = static_cast<unsigned char>(v & 0xFF);
    v >>= 8;
  }
}

uint64_t GetLsn(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 0; i < 6; ++i) v = (v << 8) | p[i];
  return v;
}

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw std::runtime_error("testkit log file: " + what + " " + path + ": " + std::strerror(errno));
}

std::string ReadAt(const std::string& path, uint64_t offset, size_t n) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) Fail("cannot open", path);
  std::string out(n, '\0');
  bool ok = std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0 && std::fread(out.data(), 1, n, f) == n;
  std::fclose(f);
  if (!ok) throw std::runtime_error("testkit log file: short read in " + path);
  return out;
}

// The writer's own page checksum: the XOR of the page's first 1023 words.
// Readers print it and do not verify it.
uint32_t PageChecksum(const unsigned char* page) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i + 4 <= kLogBlockSize - 4; i += 4) sum ^= GetAt<uint32_t>(page + i);
  return sum;
}

}  // namespace

std::string LogFileName(uint32_t fileNumber) {
  char name[32];
  std::snprintf(name, sizeof name, "S%07u.LOG", fileNumber);
  return name;
}

std::string LsnBytes(uint64_t v) {
  unsigned char b[6];
  PutLsn(b, v);
  return std::string(reinterpret_cast<char*>(b), 6);
}

// Offsets 54 to 79 belong to no field and stay zero, so WriteLogHeader also clears whatever a file
// held there. Keep the offsets in step with DecodeLogHeader.
std::string EncodeLogHeader(const LogHeaderFields& h) {
  std::string out(kLogHeaderUsed, '\0');
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  PutAt<uint16_t>(p + 0, h.chk1);
  PutAt<uint16_t>(p + 2, h.version);
  PutAt<uint32_t>(p + 4, h.state);
  std::memcpy(p + 8, h.signature, 6);
  PutLsn(p + 14, h.firstLsn);
  PutAt<uint32_t>(p + 20, h.extnum);
  PutAt<uint32_t>(p + 24, h.extsize);
  PutAt<uint32_t>(p + 28, h.pagecount);
  PutAt<uint32_t>(p + 32, h.pid);
  PutAt<uint32_t>(p + 36, h.logid);
  PutAt<uint32_t>(p + 40, h.cid);
  PutAt<uint32_t>(p + 44, h.termSyncVts);
  PutLsn(p + 48, h.minTruncOffset);
  PutAt<uint16_t>(p + 80, h.chk2);
  return out;
}

LogHeaderFields DecodeLogHeader(const std::string& bytes) {
  if (bytes.size() < kLogHeaderUsed) throw std::runtime_error("testkit log file: header shorter than 82 bytes");
  auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  LogHeaderFields h;
  h.chk1 = GetAt<uint16_t>(p + 0);
  h.version = GetAt<uint16_t>(p + 2);
  h.state = GetAt<uint32_t>(p + 4);
  std::memcpy(h.signature, p + 8, 6);
  h.firstLsn = GetLsn(p + 14);
  h.extnum = GetAt<uint32_t>(p + 20);
  h.extsize = GetAt<uint32_t>(p + 24);
  h.pagecount = GetAt<uint32_t>(p + 28);
  h.pid = GetAt<uint32_t>(p + 32);
  h.logid = GetAt<uint32_t>(p + 36);
  h.cid = GetAt<uint32_t>(p + 40);
  h.termSyncVts = GetAt<uint32_t>(p + 44);
  h.minTruncOffset = GetLsn(p + 48);
  h.chk2 = GetAt<uint16_t>(p + 80);
  return h;
}

LogHeaderFields ReadLogHeader(const std::string& path, int copy) {
  return DecodeLogHeader(ReadAt(path, copy ? kLogBlockSize : 0, kLogHeaderUsed));
}

void WriteLogHeader(const std::string& path, int copy, const LogHeaderFields& h) {
  PatchFile(path, copy ? kLogBlockSize : 0, EncodeLogHeader(h));
}

LogPageFields ReadLogPage(const std::string& path, uint32_t page) {
  std::string b = ReadAt(path, LogPageOffset(page), kLogBlockSize);
  auto* p = reinterpret_cast<const unsigned char*>(b.data());
  LogPageFields f;
  f.bytecount = GetAt<uint16_t>(p + 0);
  f.firstindex = GetAt<uint16_t>(p + 2);
  f.flag = GetAt<uint16_t>(p + 4);
  f.pagelsn = GetLsn(p + 6);
  f.checksum = GetAt<uint32_t>(p + kLogBlockSize - 4);
  return f;
}

// Stores f.checksum as given instead of working it out from the new header. Start from ReadLogPage
// to change one field and keep the others.
void WriteLogPageHeader(const std::string& path, uint32_t page, const LogPageFields& f) {
  unsigned char head[kLogPageHeader];
  PutAt<uint16_t>(head + 0, f.bytecount);
  PutAt<uint16_t>(head + 2, f.firstindex);
  PutAt<uint16_t>(head + 4, f.flag);
  PutLsn(head + 6, f.pagelsn);
  PatchFile(path, LogPageOffset(page), std::string(reinterpret_cast<char*>(head), sizeof head));
  unsigned char sum[4];
  PutAt<uint32_t>(sum, f.checksum);
  PatchFile(path, LogPageOffset(page) + kLogBlockSize - 4, std::string(reinterpret_cast<char*>(sum), 4));
}

void PatchFile(const std::string& path, uint64_t offset, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f) Fail("cannot open", path);
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  // The range check comes before the write so that a patch cannot lengthen the file. In a
  // 12288-byte file, 4 bytes at 12284 pass and at 12285 fail.
  bool ok = size >= 0 && offset + bytes.size() <= static_cast<uint64_t>(size) &&
            std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0 &&
            std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands left of && so that it runs even after a failed write; it also flushes, so a late
  // write error shows up here.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) throw std::runtime_error("testkit log file: cannot patch " + path);
}

uint32_t LogRecordHeaderLength(uint16_t type, uint16_t flags) {
  if (type == 0x42) return 26;
  if (type == 0x43) return (flags & 0x0002) ? 32 : 26;
  return 20;
}

std::string LogStreamRecord(const LogRecordFields& f, const std::string& body) {
  uint32_t hl = LogRecordHeaderLength(f.type, f.flags);
  std::string out(hl, '\0');
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  PutAt<uint32_t>(p + 0, static_cast<uint32_t>(hl + body.size()));
  PutAt<uint16_t>(p + 4, f.type);
  PutAt<uint16_t>(p + 6, f.flags);
  PutLsn(p + 8, f.prevLsn);
  PutLsn(p + 14, f.urid);
  if (hl >= 26) PutLsn(p + 20, f.compensationLsn);
  if (hl >= 32) PutLsn(p + 26, f.propagatableLsn);
  out += body;
  return out;
}

std::string StreamFromLsnImage(const std::string& image) {
  if (image.size() < 6) throw std::runtime_error("testkit log file: record image shorter than its LSN");
  return image.substr(6);
}

std::string StreamFromLsnImage(const void* image, size_t size) {
  return StreamFromLsnImage(std::string(static_cast<const char*>(image), size));
}

// The later members read m_opt because options has already been moved from, which relies on m_opt
// being declared before them. m_lastCid starts as firstPid, so the first file's header gets that
// as its pid.
LogFileWriter::LogFileWriter(std::string directory, LogFileOptions options)
    : m_dir(std::move(directory)),
      m_opt(std::move(options)),
      m_fileNumber(m_opt.firstFile),
      m_lastCid(m_opt.firstPid),
      m_nextLsn(m_opt.firstLsn & kLsnMask),
      m_page(kLogBlockSize, 0) {
  if (m_opt.pagesPerFile == 0) throw std::invalid_argument("testkit log file: a file needs pages");
  // With zero page bytes Put would write empty pages without end; more than 4080 would run into
  // the checksum and then past the buffer.
  if (m_opt.pageBytes == 0 || m_opt.pageBytes > kLogPageData)
    throw std::invalid_argument("testkit log file: page bytes must be 1..4080");
}

// An exception leaving a destructor would end the program, so a failure is dropped here. Call
// Finish first to learn of it.
LogFileWriter::~LogFileWriter() {
  try {
    Finish();
  } catch (...) {
  }
}

uint32_t LogFileWriter::CidOf(uint32_t fileNumber) const {
  return m_opt.firstCid + (fileNumber - m_opt.firstFile) * m_opt.cidStep;
}

void LogFileWriter::OpenFile() {
  std::string path = m_dir + "/" + LogFileName(m_fileNumber);
  m_file = std::fopen(path.c_str(), "wb");
  if (!m_file) Fail("cannot create", path);
  // Pages go out in large writes: generated logs run to gigabytes.
  std::setvbuf(m_file, nullptr, _IOFBF, 1 << 20);
  m_files.push_back(path);
  LogHeaderFields h;
  h.firstLsn = m_nextLsn;
  h.extnum = m_fileNumber;
  h.extsize = m_opt.pagesPerFile;
  h.pagecount = m_opt.pagesPerFile;
  h.pid = m_lastCid;
  h.logid = m_opt.logid;
  h.cid = CidOf(m_fileNumber);
  h.minTruncOffset = m_nextLsn;
  LogHeaderFields second = h;
  if (m_opt.headerHook) m_opt.headerHook(m_fileNumber, h, second);
  // The next file's pid is the cid of the copy with the higher chk1, taken after the hook so that
  // its changes carry on. With chk1 5 and 4 the first copy counts; on a tie, the second.
  m_lastCid = h.chk1 > second.chk1 ? h.cid : second.cid;
  std::string block(kLogBlockSize * 2, '\0');
  std::string a = EncodeLogHeader(h), b = EncodeLogHeader(second);
  block.replace(0, a.size(), a);
  block.replace(kLogBlockSize, b.size(), b);
  if (std::fwrite(block.data(), 1, block.size(), m_file) != block.size()) Fail("cannot write", path);
  m_pagesWritten = 0;
  m_fill = 0;
  m_firstIndex = 0;
}

void LogFileWriter::WritePage() {
  unsigned char* p = m_page.data();
  PutAt<uint16_t>(p + 0, static_cast<uint16_t>(m_fill));
  PutAt<uint16_t>(p + 2, m_firstIndex);
  PutAt<uint16_t>(p + 4, m_opt.pageFlag);
  // m_nextLsn belongs to the byte still to come, so one less is the last byte stored. An empty
  // page repeats the LSN of the last byte before it.
  PutLsn(p + 6, (m_nextLsn - 1) & kLsnMask);
  // The buffer is reused, so what an earlier page left behind m_fill must be cleared, and before
  // the checksum, which covers it.
  std::memset(p + kLogPageHeader + m_fill, 0, kLogBlockSize - kLogPageHeader - m_fill);
  PutAt<uint32_t>(p + kLogBlockSize - 4, PageChecksum(p));
  if (std::fwrite(p, 1, kLogBlockSize, m_file) != kLogBlockSize) Fail("cannot write", m_files.back());
  m_fill = 0;
  m_firstIndex = 0;
  if (++m_pagesWritten == m_opt.pagesPerFile) CloseFile();
}

void LogFileWriter::CloseFile() {
  if (!m_file) return;
  int rc = std::fclose(m_file);
  // Cleared before the check so that a failed close is not tried again on the same handle. Once
  // closed, m_fileNumber names the file to open next.
  m_file = nullptr;
  if (rc != 0) Fail("cannot close", m_files.back());
  ++m_fileNumber;
}

// A page that has just become full stays in memory until the next byte comes, so the file is still
// open after a non-empty Put. With 4080 page bytes and 4070 filled, 30 bytes go in as 10 and then
// 20 on the next page.
void LogFileWriter::Put(const char* p, size_t n, bool recordStart) {
  while (n > 0) {
    if (!m_file) OpenFile();
    if (m_fill == m_opt.pageBytes) {
      WritePage();
      continue;
    }
    // Comes after the full-page check so that the index lands in the page holding the record's
    // first byte. Only the first start in a page is kept, and clearing recordStart stops the rest
    // of the record from counting as a start on later pages.
    if (recordStart) {
      if (m_firstIndex == 0) m_firstIndex = static_cast<uint16_t>(kLogPageHeader + m_fill);
      recordStart = false;
    }
    size_t k = std::min<size_t>(n, m_opt.pageBytes - m_fill);
    std::memcpy(m_page.data() + kLogPageHeader + m_fill, p, k);
    m_fill += static_cast<uint32_t>(k);
    m_nextLsn = (m_nextLsn + k) & kLsnMask;
    p += k;
    n -= k;
  }
}

PlacedLogRecord LogFileWriter::Add(const std::string& record) {
  if (record.empty()) throw std::invalid_argument("testkit log file: empty record");
  m_finished = false;
  if (!m_file) OpenFile();
  // A full page must go out before the position is taken, or the record would be reported in a
  // page it does not begin in. That page may have been the file's last, hence the second OpenFile.
  if (m_fill == m_opt.pageBytes) WritePage();
  if (!m_file) OpenFile();
  PlacedLogRecord at;
  at.fileNumber = m_fileNumber;
  at.path = m_files.back();
  at.lsn = m_nextLsn;
  at.firstPage = m_pagesWritten;
  // Page 1 with 100 bytes filled gives 8192 + 4096 + 12 + 100 = 12400.
  at.offset = LogPageOffset(m_pagesWritten) + kLogPageHeader + m_fill;
  at.size = static_cast<uint32_t>(record.size());
  // The first 20 bytes go in separately so that the file holding their end can be noted, as the
  // header itself may cross into the next file.
  size_t head = std::min<size_t>(record.size(), kLogEndMarkerSize);
  Put(record.data(), head, true);
  at.headerFileNumber = m_file ? m_fileNumber : m_fileNumber - 1;
  Put(record.data() + head, record.size() - head, false);
  at.lastFileNumber = m_file ? m_fileNumber : m_fileNumber - 1;
  return at;
}

void LogFileWriter::AddRaw(const std::string& bytes) {
  m_finished = false;
  Put(bytes.data(), bytes.size(), false);
}

void LogFileWriter::FlushPage() {
  // An empty page is not written, so repeated calls add no pages.
  if (m_file && m_fill > 0) WritePage();
}

void LogFileWriter::EndFile(bool marker) {
  if (!m_file) return;
  // The record bytes the file can still take: with 4 pages of 4080, 1 written and 100 bytes in the
  // current one, 3 * 4080 - 100 = 12140. With fewer than 20 left the marker would spill into the
  // next file, so it is left out.
  uint64_t room = uint64_t(m_opt.pagesPerFile - m_pagesWritten) * m_opt.pageBytes - m_fill;
  if (marker && room >= kLogEndMarkerSize) {
    static const char zeros[kLogEndMarkerSize] = {};
    // Counts as a record start, so a page's first index can point to it. Its 20 bytes use up LSNs;
    // the empty pages after it do not.
    Put(zeros, sizeof zeros, true);
  }
  while (m_file) WritePage();
}

void LogFileWriter::Finish() {
  if (m_finished) return;
  // Add and AddRaw clear this again, so a writer can go on after Finish and be finished once more.
  m_finished = true;
  EndFile(true);
}

std::string WriteSampleLog(const std::string& logPath) {
  LogFileOptions o;
  o.pagesPerFile = 4;
  o.firstCid = 1078218000;  // 2004-03-02
  LogFileWriter w(logPath, o);
  uint64_t urid = 0x1F40;
  for (uint32_t file = 0; file < 5; ++file) {
    for (int t = 0; t < 2; ++t, ++urid) {
      LogRecordFields f;
      f.urid = urid;
      f.type = 0x4E;
      PlacedLogRecord first = w.Add(f, std::string("\x01\x76\x02\x00\x06\x00", 6) + std::string(40, 'r'));
      // Commit: time, then the authorisation id with its length at 8.
      f.type = 0x84;
      f.prevLsn = first.lsn;
      std::string body(10, '\0');
      // Keeps each commit between its file's cid and the next one's: the second transaction of
      // file 1 gets firstCid + 3600 + 60 + 30.
      uint32_t time = o.firstCid + file * 3600 + static_cast<uint32_t>(t) * 60 + 30;
      uint16_t len = 8;
      std::memcpy(&body[0], &time, 4);
      std::memcpy(&body[8], &len, 2);
      w.Add(f, body + "DB2INST1");
    }
    w.EndFile();
  }
  w.Finish();
  return LogFileName(3);
}

}  // namespace testkit
