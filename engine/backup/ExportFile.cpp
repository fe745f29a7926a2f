// The part that both export writers share: the export file and the LOB side
// files, the table object and its column checks, and the checks of the
// values a row brings.
#include "backup/ExportFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>

#include "foundation/BoundLogger.h"
#include "foundation/Exception.h"
#include "foundation/ExceptionFileSystem.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"

QEV_REVISION(ExportFile);

namespace {

// A LOB value is copied between files through a buffer of this size.
constexpr size_t kCopyChunk = 1u << 16;
// DATALINK value layout: link type at 12, URL length at 18, URL from 54.
constexpr size_t kLinkTypeAt = 12;
constexpr size_t kLinkUrlLengthAt = 18;
constexpr size_t kLinkUrlAt = 54;

int16_t Get16(const char* p) {
  int16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

[[noreturn]] void ThrowFile(const char* key, const std::string& path, int err) {
  // Not every message names the file: the trace does.
  Reg.Write("ExportFile: %s for %s, error# %d\n", key, path.c_str(), err);
  throw ExceptionFileSystem(key, path.c_str(), err);
}

// Flushes and closes a stream and forgets it; 0, or the error number of the
// first step that failed.
int CloseStream(FILE*& f) {
  if (f == nullptr) return 0;
  int err = 0;
  // A stream can carry an error flag from an earlier write while the flush itself succeeds; with
  // errno cleared, that case reports EIO instead of an unrelated old number.
  errno = 0;
  if (fflush(f) != 0 || ferror(f) != 0) err = errno != 0 ? errno : EIO;
  if (fclose(f) != 0 && err == 0) err = errno != 0 ? errno : EIO;
  f = nullptr;
  return err;
}

// A side file, created new (the mode a new file gets from the umask) and
// never through a symbolic link, which another user may have left in the
// export directory. The side file of an earlier export of the same name,
// a plain file of this user, is replaced; anything else there (a link, a
// directory, another user's file) is refused. Null with errno set when it
// cannot be made.
FILE* CreateSideFile(const std::string& path) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(path.c_str(), flags, 0666);
  struct stat st;
  if (fd < 0 && errno == EEXIST && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) {
    if (unlink(path.c_str()) != 0) return nullptr;
    // Still with O_EXCL: if something new appeared under the name since the unlink, this open
    // fails and the caller gets a null.
    fd = open(path.c_str(), flags, 0666);
  }
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "wb");
  if (f == nullptr) {
    // close and unlink may change errno, which PrepareLOBFile reads for its message.
    const int err = errno;
    close(fd);
    unlink(path.c_str());
    errno = err;
  }
  return f;
}

}  // namespace

ExportFile::ExportFile() = default;

ExportFile::~ExportFile() = default;

void ExportFile::Dump(Registrator& reg) const {
  reg.Write("ExportFile::Dump(...) {\n");
  reg.NextLevel();
  reg.PrevLevel();
  reg.Write("} ExportFile::Dump returns nothing\n");
}

std::string ExportFile::LOBFileName(const std::string& exportFileName, uint32_t n) {
  char number[16];
  // At least three digits, more when needed: for "T1.del", 7 gives "T1.del.007.lob" and 1000 gives
  // "T1.del.1000.lob".
  snprintf(number, sizeof number, ".%03u", n);
  return exportFileName + number + ".lob";
}

bool ExportFile::OpenExportFile(const std::string& directory, const std::string& fileName, bool version7,
                                bool inlineLOBs, const char* mode) {
  // Must come before the names change: InstallExportFile renames to GetPath(), which is built from
  // the directory and file name of the export being ended.
  Flush();
  m_bVersion7 = version7;
  m_bInlineLOBs = inlineLOBs;
  m_strFileName = fileName;
  m_strDirectory = directory;
  m_bChecksMatch = false;
  m_bFailed = false;
  m_bWriteFailed = false;
  m_nRows = 0;
  m_sideFiles.clear();
  const std::string path = GetPath();
  struct stat st;
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a pipe is written in place.
    m_pFile = fopen(path.c_str(), mode);
  } else {
    // In the same directory as the target, so that the later rename stays within one file system
    // and can replace the old file in one step.
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd >= 0) {
      // The file gets the mode the old one has, or that a new one would get.
      mode_t bits = exists ? st.st_mode & 07777 : 0;
      if (!exists) {
        // umask() returns the old mask only while setting a new one, so the old value is put back
        // at once. With a mask of 022 the new file gets 0666 & ~022 = 0644.
        const mode_t mask = umask(0);
        umask(mask);
        bits = 0666 & ~mask;
      }
      m_pFile = fchmod(fd, bits) == 0 ? fdopen(fd, mode) : nullptr;
      if (m_pFile == nullptr) {
        const int err = errno;
        close(fd);
        unlink(temp.c_str());
        errno = err;
      } else {
        m_strTempPath = temp;
      }
    }
  }
  if (m_pFile == nullptr) {
    const int err = errno;
    Reg.Write("ExportFile: cannot open %s: error# %d: \"%s\"\n", path.c_str(), err, strerror(err));
    return false;
  }
  return true;
}

void ExportFile::InstallExportFile() {
  if (m_strTempPath.empty()) return;
  const std::string temp = m_strTempPath;
  // Cleared before the file is touched, so neither a later call nor Discard acts on the same name
  // again.
  m_strTempPath.clear();
  if (m_bWriteFailed) {
    unlink(temp.c_str());
    return;
  }
  if (rename(temp.c_str(), GetPath().c_str()) != 0) {
    const int err = errno;
    unlink(temp.c_str());
    // The temporary file is gone, but m_bWriteFailed still lets Discard past its early return to
    // remove the side files.
    m_bFailed = m_bWriteFailed = true;
    ThrowFile("QEV0732E", GetPath(), err);
  }
}

void ExportFile::Discard() {
  // Flushed whole (or never created): the files stay.
  if (m_pFile == nullptr && m_strTempPath.empty() && !m_bWriteFailed) return;
  CloseStream(m_pLOBFile);
  CloseStream(m_pFile);
  if (!m_strTempPath.empty()) unlink(m_strTempPath.c_str());
  m_strTempPath.clear();
  for (const std::string& side : m_sideFiles) unlink(side.c_str());
  m_sideFiles.clear();
}

// Moves the table in before the checks that can throw. A null description skips the checks and
// leaves m_bChecksMatch as it was.
void ExportFile::StoreTable(const SQLD_TDESCREC* tdesc, SIDTableObject& table, bool lobDescriptors) {
  m_Table = std::move(table);
  if (tdesc == nullptr) return;
  const unsigned columns = tdesc->numColumns;
  const SQLD_COLUMN* descr =
      reinterpret_cast<const SQLD_COLUMN*>(reinterpret_cast<const char*>(tdesc) + sizeof(SQLD_TDESCREC));
  unsigned lobColumns = 0;
  uint64_t needed = sizeof(SQLD_TDESCREC) + uint64_t{sizeof(SQLD_COLUMN)} * columns;
  // The column descriptors first: the LOB columns are counted from them.
  if (needed <= tdesc->rec_hdr.rec_length && lobDescriptors) {
    for (unsigned c = 0; c < columns; ++c)
      if (IsLOB(descr[c].descr.type)) ++lobColumns;
    // Twelve bytes for each LOB column: two of them raise the need by 24. The sum is 64 bits wide,
    // so a large column count cannot wrap it.
    needed += 12ull * lobColumns;
  }
  if (needed > tdesc->rec_hdr.rec_length) {
    Exception e("QEV0736E");
    e.AddParm(static_cast<int>(columns));
    e.AddParm(static_cast<int>(lobColumns));
    e.AddParm(std::to_string(needed));
    e.AddParm(static_cast<int>(tdesc->rec_hdr.rec_length));
    throw e;
  }
  if (m_Table.vChecks.size() == columns) {
    m_bChecksMatch = true;
    for (unsigned c = 0; c < columns; ++c)
      if (m_Table.vChecks[c].nColType != static_cast<int16_t>(descr[c].descr.type)) {
        m_bChecksMatch = false;
        break;
      }
  }
}

void ExportFile::BeginRow() {
  if (m_pFile == nullptr) QEV_INTERNAL_ERROR();
  // Counted before the values are checked, so a refused row keeps its number in the message and
  // the next row gets the following one.
  ++m_nRows;
}

void ExportFile::WriteExport(std::string_view bytes) {
  if (bytes.empty()) return;
  if (fwrite(bytes.data(), 1, bytes.size(), m_pFile) != bytes.size()) {
    const int err = errno;
    m_bFailed = true;
    // m_bFailed is what HasFailed reports; this flag makes InstallExportFile delete the temporary
    // file instead of giving it the export's name.
    m_bWriteFailed = true;
    ThrowFile("QEV0732E", GetPath(), err);
  }
}

void ExportFile::CloseFiles() {
  // Both streams are closed before either error is thrown, so a failing side file does not leave
  // the export file open.
  const int lobErr = CloseStream(m_pLOBFile);
  const int err = CloseStream(m_pFile);
  if (lobErr != 0 || err != 0) {
    m_bFailed = m_bWriteFailed = true;
    InstallExportFile();
    if (lobErr != 0) ThrowFile("QEV0732E", m_strDirectory + "/" + m_strLOBFileName, lobErr);
    ThrowFile("QEV0732E", GetPath(), err);
  }
  InstallExportFile();
}

void ExportFile::PrepareLOBFile() {
  // The limit is tested before a value, not during it, so a file can pass it by one value: at
  // offset 2147483646 the next value still goes in, at 2147483647 it starts a new file. In version
  // 7 mode an open file stays in use until CloseLOBFile is called.
  if (!m_bVersion7 && m_pLOBFile != nullptr && m_nLOBOffset > c_nMaxLOBFileOffset) CloseLOBFile();
  if (m_pLOBFile != nullptr) return;
  m_strLOBFileName = LOBFileName(m_strFileName, m_nLOBFileCounter++);
  const std::string path = m_strDirectory + "/" + m_strLOBFileName;
  m_pLOBFile = CreateSideFile(path);
  if (m_pLOBFile == nullptr) ThrowFile("QEV0730E", path, errno);
  // Recorded after it was created, so Discard removes no file that this writer did not make.
  m_sideFiles.push_back(path);
  m_nLOBOffset = 0;
}

void ExportFile::CloseLOBFile() {
  if (m_pLOBFile == nullptr) return;
  const int err = CloseStream(m_pLOBFile);
  if (err != 0) {
    m_bFailed = true;
    m_bWriteFailed = true;
    ThrowFile("QEV0732E", m_strDirectory + "/" + m_strLOBFileName, err);
  }
}

// On success the caller owns data.pFile until CopyLOBData or ReadLOBData closes it; once open, it
// is closed here before a throw.
ExportFile::SLOBData ExportFile::OpenLOBData(const SFieldValue& value, unsigned column,
                                             uint64_t maxLength) const {
  const char* path = value.pchValue != nullptr ? value.pchValue : "";
  SLOBData data;
  data.pFile = fopen(path, "rb");
  if (data.pFile == nullptr) ThrowFile("QEV0731E", path, errno);
  struct stat st;
  if (fstat(fileno(data.pFile), &st) != 0) {
    const int err = errno;
    fclose(data.pFile);
    ThrowFile("QEV0731E", path, err);
  }
  data.nSize = static_cast<uint64_t>(st.st_size);
  if (data.nSize > maxLength) {
    fclose(data.pFile);
    ThrowTooLong(column, data.nSize, maxLength);
  }
  return data;
}

namespace {

[[noreturn]] void ThrowShortRead(FILE* f, const char* path, uint64_t done, uint64_t size) {
  // Taken before fclose can change errno. A file that ended early has no error flag, and the
  // message then says "end of file".
  const int err = ferror(f) ? errno : 0;
  fclose(f);
  Exception e("QEV0735E");
  e.AddParm(path);
  e.AddParm(std::to_string(done));
  e.AddParm(std::to_string(size));
  e.AddParm(err != 0 ? strerror(err) : "end of file");
  throw e;
}

}  // namespace

uint64_t ExportFile::CopyLOBData(SLOBData& data, const char* path) {
  std::unique_ptr<char[]> buffer(new char[kCopyChunk]);
  uint64_t done = 0;
  // Copies as many bytes as the file had when it was opened: 150000 go as 65536, 65536 and 18928.
  // Fewer is an error, and bytes added later are ignored.
  while (done < data.nSize) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kCopyChunk, data.nSize - done));
    const size_t got = fread(buffer.get(), 1, want, data.pFile);
    if (got != want) ThrowShortRead(data.pFile, path, done + got, data.nSize);
    try {
      WriteLOBFile(std::string_view(buffer.get(), got));
    } catch (...) {
      fclose(data.pFile);
      data.pFile = nullptr;
      throw;
    }
    done += got;
  }
  fclose(data.pFile);
  data.pFile = nullptr;
  return done;
}

void ExportFile::ReadLOBData(SLOBData& data, const char* path, std::string& out) const {
  out.resize(static_cast<size_t>(data.nSize));
  const size_t got = data.nSize ? fread(out.data(), 1, out.size(), data.pFile) : 0;
  if (got != out.size()) ThrowShortRead(data.pFile, path, got, data.nSize);
  fclose(data.pFile);
  data.pFile = nullptr;
}

void ExportFile::WriteLOBFile(std::string_view bytes) {
  if (bytes.empty()) return;
  // Leaves m_nLOBOffset alone: LocationSpecifier moves it, so a caller that puts several values in
  // one file must use both with the same length.
  if (fwrite(bytes.data(), 1, bytes.size(), m_pLOBFile) != bytes.size()) {
    const int err = errno;
    m_bFailed = true;
    m_bWriteFailed = true;
    ThrowFile("QEV0732E", m_strDirectory + "/" + m_strLOBFileName, err);
  }
}

// For side file "T1.del.001.lob" at offset 100, a value of 50 bytes gives "T1.del.001.lob.100.50/"
// and moves the offset to 150; a NULL next gives "T1.del.001.lob.150.-1/" and leaves it there.
std::string ExportFile::LocationSpecifier(bool isNull, uint64_t length) {
  char tail[64];
  if (isNull) {
    snprintf(tail, sizeof tail, ".%llu.-1/", static_cast<unsigned long long>(m_nLOBOffset));
  } else {
    snprintf(tail, sizeof tail, ".%llu.%llu/", static_cast<unsigned long long>(m_nLOBOffset),
             static_cast<unsigned long long>(length));
    m_nLOBOffset += length;
  }
  return m_strLOBFileName + tail;
}

std::string_view ExportFile::FixedBytes(const SFieldValue& v, unsigned column, size_t n) const {
  std::string_view b = Bytes(v);
  if (b.size() != n) ThrowDamaged(column, b.size());
  return b;
}

std::string_view ExportFile::LeadingBytes(const SFieldValue& v, unsigned column, size_t n) const {
  std::string_view b = Bytes(v);
  if (b.size() < n) ThrowDamaged(column, b.size());
  return b;
}

ExportFile::SLink ExportFile::ParseLink(const SFieldValue& v, unsigned column) const {
  std::string_view b = LeadingBytes(v, column, kLinkUrlLengthAt + 2);
  SLink link;
  link.nType = Get16(b.data() + kLinkTypeAt);
  const int16_t urlLength = Get16(b.data() + kLinkUrlLengthAt);
  if (urlLength == 0) return link;
  // The sign is tested first, as a negative length would become huge in the cast. A length of 10
  // needs 64 bytes: the URL takes 54 to 63 and the comment whatever follows.
  if (urlLength < 0 || b.size() < kLinkUrlAt + static_cast<size_t>(urlLength)) ThrowDamaged(column, b.size());
  link.url = b.substr(kLinkUrlAt, static_cast<size_t>(urlLength));
  link.comment = b.substr(kLinkUrlAt + static_cast<size_t>(urlLength));
  return link;
}

const char* ExportFile::LinkPrefix(int16_t linkType) {
  switch (linkType) {
    case 1: return "FILE://";
    case 3: return "UNC:\\\\";
    case 5: return "DFS:/";
    default: return "HTTP://";
  }
}

void ExportFile::AppendFormat(std::string& out, const char* format, ...) {
  char buf[64];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  // vsnprintf returns the length the full text would have: for 80 characters buf holds 63, and the
  // minimum keeps the append inside it.
  if (n > 0) out.append(buf, static_cast<size_t>(std::min<int>(n, static_cast<int>(sizeof buf) - 1)));
}

// This key and the one of ThrowTooLong are value errors to IsValueError, so Guarded passes them on
// without marking the writer failed.
void ExportFile::ThrowDamaged(unsigned column, uint64_t size) const {
  Exception e("QEV0734E");
  e.AddParm(std::to_string(m_nRows));
  e.AddParm(std::to_string(column));
  e.AddParm(std::to_string(size));
  throw e;
}

void ExportFile::ThrowTooLong(unsigned column, uint64_t size, uint64_t limit) const {
  Exception e("QEV0733E");
  e.AddParm(std::to_string(m_nRows));
  e.AddParm(std::to_string(column));
  e.AddParm(std::to_string(size));
  e.AddParm(std::to_string(limit));
  throw e;
}
