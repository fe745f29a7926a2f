#include "foundation/FileStorage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "foundation/Exception.h"
#include "foundation/FileHelpers.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"

QEV_REVISION(FileStorage);

const int32_t NumericPattern = 1;

namespace {

// Bytes read at a record's offset in one call: the time, the length and, for
// most records, all of their bytes.
constexpr size_t kReadAhead = 1024;
// Bytes of the data file and entries of the index a read-only store reads
// ahead.
constexpr size_t kReadWindow = 256 << 10;
constexpr size_t kIndexWindow = 16 << 10;
// Candidates tried for the unique name of a temporary storage.
constexpr int kMaxTemporaryNames = 100000;

void AddNumber(Exception& e, int64_t v) {
  if (v >= INT32_MIN && v <= INT32_MAX)
    e.AddParm(static_cast<int>(v));
  else
    e.AddParm(std::to_string(v));
}

[[noreturn]] void ThrowWriteError(int err) {
  if (err == 0) err = EIO;
  char buf[512];
  snprintf(buf, sizeof buf, "Block::Write() error# %d: \"%s\"\n", err, strerror(err));
  throw Exception("QEV0201E", buf);
}

bool PReadAll(int fd, void* buf, size_t n, int64_t offset) {
  char* p = static_cast<char*>(buf);
  while (n) {
    ssize_t r = pread(fd, p, n, offset);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (r == 0) errno = 0;
      return false;
    }
    p += r;
    n -= static_cast<size_t>(r);
    offset += r;
  }
  return true;
}

// Reads up to n bytes; returns how many arrived, or -1 on an error.
ssize_t PReadSome(int fd, void* buf, size_t n, int64_t offset) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = pread(fd, static_cast<char*>(buf) + got, n - got, offset + static_cast<int64_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

void PWriteAll(int fd, const void* buf, size_t n, int64_t offset) {
  if (int err = PWriteFull(fd, buf, n, offset)) ThrowWriteError(err);
}

// Batches a background store keeps handed over to its writer at once while
// the appends fill another: enough that a slow write seldom holds the
// appends up, few enough to keep a store's memory at about a megabyte.
constexpr size_t kBatchesInFlight = 4;
// An old file that a new store replaces is closed on another thread only
// from this size on: below it, truncating in place costs nothing.
constexpr int64_t kReplaceFromBytes = 1 << 20;

void PWriteRecord(int fd, const char head[8], const char* data, size_t n, int64_t offset) {
  iovec iov[2] = {{const_cast<char*>(head), 8}, {const_cast<char*>(data), n}};
  size_t total = 8 + n;
  ssize_t r;
  do {
    r = pwritev(fd, iov, n ? 2 : 1, offset);
  } while (r < 0 && errno == EINTR);
  if (r < 0) ThrowWriteError(errno);
  size_t done = static_cast<size_t>(r);
  if (done == total) return;
  // A short write: finish piece by piece.
  if (done < 8) {
    PWriteAll(fd, head + done, 8 - done, offset + static_cast<int64_t>(done));
    done = 8;
  }
  PWriteAll(fd, data + (done - 8), total - done, offset + static_cast<int64_t>(done));
}

int64_t FileSizeOf(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  return st.st_size;
}

int32_t CheckedTime(long time) {
  if (time < INT32_MIN || time > INT32_MAX) QEV_INTERNAL_ERROR();
  return static_cast<int32_t>(time);
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

// Appends handed over to the writer: their bytes from file offset dataAt
// on, their index entries from index offset indexAt on, and the header
// fields (from offset 4) that describe the store once they are written.
struct FileStorage::Batch {
  std::unique_ptr<Pusher> data = std::make_unique<Pusher>(0);
  std::vector<int32_t> index;
  int64_t dataAt = 0;
  int64_t indexAt = 0;
  int32_t header[5] = {};
  int records = 0;
  uint64_t ticket = 0;
};

FileStorage::FileStorage() : m_pending(std::make_unique<Pusher>(0)), m_writer(kBatchesInFlight) {
  FileStorage::Reset();
}

FileStorage::~FileStorage() {
  try {
    FileStorage::Close();
  } catch (...) {
    // A destructor cannot report it; callers that must know close first.
    Reg.Write("FileStorage '%s': appends held back were not written\n", m_strId.c_str());
  }
}

void FileStorage::ReleaseFiles() {
  // The writer is done with the files before they close: what it did not
  // start is dropped (a store that closes normally has waited for it).
  m_writer.Cancel();
  m_writer.Stop();
  m_writer.ClearError();
  m_oldFiles.Stop();
  for (auto& batch : m_inFlight) m_spare.push_back(std::move(batch));
  m_inFlight.clear();
  m_pending->Reset();
  m_pendingIndex.clear();
  m_dataWindow.clear();
  m_indexWindow.clear();
  bool open = m_nDataFd >= 0 || m_nIndexFd >= 0;
  CloseFd(m_nDataFd);
  CloseFd(m_nIndexFd);
  if (open && m_bTemporary) {
    unlink(m_strDataFileName.c_str());
    unlink(m_strIndexFileName.c_str());
  }
}

void FileStorage::Reset() {
  ReleaseFiles();
  m_bReadOnly = false;
  m_bTemporary = false;
  m_nRecords = -1;
  m_nWrittenRecords = -1;
  m_nDiskRecords.store(0, std::memory_order_relaxed);
  m_nHeaderSize = -1;
  m_nEndOffset = -1;
  m_nWrittenEnd = -1;
  m_nCodePageLen = 0;
  m_strIndexFileName.clear();
  m_strDataFileName.clear();
  Storage::Reset();
}

void FileStorage::Close() {
  if (!(IsOpened() || m_nDataFd >= 0 || m_nIndexFd >= 0)) return;
  try {
    // A temporary store is removed at once: what it holds back never needs
    // to reach its files.
    if (!m_bTemporary) WritePending();
  } catch (...) {
    FileStorage::Reset();
    throw;
  }
  FileStorage::Reset();
}

void FileStorage::Flush() { WritePending(); }

void FileStorage::SetWriteBehind(size_t bytes) {
  if (bytes == 0 && IsOpened()) WritePending();
  m_nWriteBehind = bytes;
}

void FileStorage::SetBackgroundWrites(bool on) {
  if (!on && IsOpened()) WritePending();
  m_bBackground = on;
}

void FileStorage::ThrowIfWriteFailed() const {
  if (int err = m_writer.GetError()) ThrowWriteError(err);
}

void FileStorage::HandOff() {
  // A batch object to fill: a spare one, else the oldest in flight once it
  // is written.
  std::unique_ptr<Batch> batch;
  if (m_inFlight.size() >= kBatchesInFlight) {
    batch = std::move(m_inFlight.front());
    m_inFlight.pop_front();
    m_writer.WaitFor(batch->ticket);
  } else if (!m_spare.empty()) {
    batch = std::move(m_spare.back());
    m_spare.pop_back();
  } else {
    batch = std::make_unique<Batch>();
  }
  batch->data.swap(m_pending);
  m_pending->Reset();
  batch->index.swap(m_pendingIndex);
  m_pendingIndex.clear();
  batch->dataAt = m_nWrittenEnd;
  batch->indexAt = 4 * static_cast<int64_t>(m_nWrittenRecords);
  int32_t fields[6];
  HeaderFields(fields);
  memcpy(batch->header, fields + 1, sizeof batch->header);
  batch->records = m_nRecords;
  const Batch* job = batch.get();
  batch->ticket = m_writer.Submit([this, job] { return WriteBatch(*job); });
  m_inFlight.push_back(std::move(batch));
  m_nWrittenEnd = m_nEndOffset;
  m_nWrittenRecords = m_nRecords;
}

// Runs on the writer thread: the records, their index entries, then the
// header, as WritePending writes them.
int FileStorage::WriteBatch(const Batch& batch) {
  int err = PWriteFull(m_nDataFd, batch.data->GetBase(), batch.data->GetSize(), batch.dataAt);
  if (err == 0) err = PWriteFull(m_nIndexFd, batch.index.data(), 4 * batch.index.size(), batch.indexAt);
  if (err == 0) err = PWriteFull(m_nDataFd, batch.header, sizeof batch.header, 4);
  if (err == 0) m_nDiskRecords.store(batch.records, std::memory_order_release);
  return err;
}

void FileStorage::WaitForWriter() {
  if (m_inFlight.empty()) return;
  m_writer.Wait();
  while (!m_inFlight.empty()) {
    m_spare.push_back(std::move(m_inFlight.front()));
    m_inFlight.pop_front();
  }
  ThrowIfWriteFailed();
}

void FileStorage::WaitForRecord(int index) {
  if (index < m_nDiskRecords.load(std::memory_order_acquire)) return;
  WaitForWriter();
  // A record whose write failed is not in the files: its read fails too.
  ThrowIfWriteFailed();
}

void FileStorage::WritePending() {
  if (!m_inFlight.empty() || m_writer.GetError()) {
    // Handed over first, so the writer keeps the order of the writes.
    ThrowIfWriteFailed();
    if (!m_pendingIndex.empty()) HandOff();
    WaitForWriter();
    return;
  }
  if (m_pendingIndex.empty()) return;
  MustBeOpened(true);
  // Records, index entries, then the header: a failure on the way leaves a
  // header that describes the records written before.
  PWriteAll(m_nDataFd, m_pending->GetBase(), m_pending->GetSize(), m_nWrittenEnd);
  PWriteAll(m_nIndexFd, m_pendingIndex.data(), 4 * m_pendingIndex.size(), 4 * static_cast<int64_t>(m_nWrittenRecords));
  SaveState(false);
  m_nWrittenEnd = m_nEndOffset;
  m_nWrittenRecords = m_nRecords;
  m_nDiskRecords.store(m_nRecords, std::memory_order_relaxed);
  m_pending->Reset();
  m_pendingIndex.clear();
}

char* FileStorage::PendingRecord(int index) {
  if (index < m_nWrittenRecords) return nullptr;
  return m_pending->GetBase() + (m_pendingIndex[static_cast<size_t>(index - m_nWrittenRecords)] - m_nWrittenEnd);
}

void FileStorage::Dump(Registrator& reg) const {
  reg.Write("FileStorage::Dump(...) {\n");
  reg.NextLevel();
  reg.Write("FileStorage id: '%s'\n", m_strId.c_str());
  reg.PrevLevel();
  reg.Write("} FileStorage::Dump returns nothing\n");
}

void FileStorage::RepairIdx(const char*) {}

void FileStorage::OpenTemporaryFiles(const std::string& base) {
  // Each candidate pair is claimed by exclusive creation, so a name that
  // another process takes at the same moment is never shared.
  for (int i = -1; i < kMaxTemporaryNames; ++i) {
    std::string b = i < 0 ? base : base + "-" + std::to_string(i);
    std::string data = b + ".mlg", index = b + ".mlx";
    int dfd = open(data.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (dfd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    int ifd = open(index.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (ifd < 0) {
      int err = errno;
      close(dfd);
      unlink(data.c_str());
      if (err == EEXIST) continue;
      errno = err;
      break;
    }
    m_nDataFd = dfd;
    m_nIndexFd = ifd;
    m_strDataFileName = data;
    m_strIndexFileName = index;
    return;
  }
}

bool FileStorage::CreateReplacing(const std::string& path, int* fd) {
  // Only a large regular file of ours with this one name, which a new file
  // can stand in for exactly.
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != geteuid() ||
      st.st_size < kReplaceFromBytes)
    return false;
  const int old = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (old < 0) return false;
  struct stat at;
  if (fstat(old, &at) != 0 || at.st_ino != st.st_ino || at.st_dev != st.st_dev) {
    close(old);
    return false;
  }
  // The new file is made without a name, given the old one's mode and group,
  // and takes the name once the old file has given it up.
  const mode_t mode = st.st_mode & 07777;
  const int fresh = OpenUnnamedBeside(path, O_RDWR, mode);
  struct stat made;
  if (fresh < 0 || fchmod(fresh, mode) != 0 || fstat(fresh, &made) != 0 ||
      (made.st_gid != st.st_gid && fchown(fresh, static_cast<uid_t>(-1), st.st_gid) != 0) ||
      unlink(path.c_str()) != 0) {
    if (fresh >= 0) close(fresh);
    close(old);
    return false;
  }
  if (LinkUnnamedFile(fresh, path)) {
    *fd = fresh;
  } else {
    // The name is free: the new file is made under it as before.
    close(fresh);
    *fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (*fd >= 0) fchmod(*fd, mode);
  }
  // Freeing the old file's pages takes as long as writing them: it is left
  // to the closing thread.
  const int err = errno;
  // Nothing of the old file is kept, so its close cannot lose a byte.
  m_oldFiles.Submit([old] {
    close(old);
    return 0;
  });
  errno = err;
  return true;
}

void FileStorage::OpenFiles(const std::string& base, StorageOpenMode mode) {
  m_strDataFileName = base + ".mlg";
  m_strIndexFileName = base + ".mlx";
  const char* data = m_strDataFileName.c_str();
  const char* index = m_strIndexFileName.c_str();
  switch (mode) {
    case somReadOnly:
      m_nDataFd = open(data, O_RDONLY | O_CLOEXEC);
      if (m_nDataFd >= 0) m_nIndexFd = open(index, O_RDONLY | O_CLOEXEC);
      break;
    case somOpenOrCreate:
      m_nDataFd = open(data, O_RDWR | O_CLOEXEC);
      if (m_nDataFd < 0 && errno == ENOENT) {
        m_nDataFd = open(data, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_nDataFd >= 0) m_nIndexFd = open(index, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      } else if (m_nDataFd >= 0) {
        m_nIndexFd = open(index, O_RDWR | O_CLOEXEC);
        if (m_nIndexFd < 0) {
          CloseFd(m_nDataFd);
          RepairIdx(base.c_str());
          m_nDataFd = open(data, O_RDWR | O_CLOEXEC);
          if (m_nDataFd >= 0) m_nIndexFd = open(index, O_RDWR | O_CLOEXEC);
        }
      }
      break;
    case somCreate:
      if (!CreateReplacing(m_strDataFileName, &m_nDataFd))
        m_nDataFd = open(data, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (m_nDataFd >= 0 && !CreateReplacing(m_strIndexFileName, &m_nIndexFd))
        m_nIndexFd = open(index, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      break;
    case somTemporary:
      OpenTemporaryFiles(base);
      break;
    case somClosed:
      break;
  }
  if (m_nDataFd < 0 || m_nIndexFd < 0) {
    int err = errno;
    CloseFd(m_nDataFd);
    CloseFd(m_nIndexFd);
    Exception e("QEV0289E", m_strName.c_str());
    e.AddParm(strerror(err));
    throw e;
  }
}

void FileStorage::Open(const char* name, StorageOpenMode mode) {
  if (IsOpened()) Close();
  if (!name) {
    Exception e("QEV0302E", "");
    e.AddParm(static_cast<int>(mode));
    throw e;
  }
  SetId(name);
  m_bReadOnly = mode == somReadOnly;
  m_bTemporary = mode == somTemporary;
  if (mode == somClosed) throw Exception("FileStorage '%s': mode == somClosed", m_strName.c_str());

  std::string base = name;
  for (char& c : base)
    if (c == '"') c = '\'';

  try {
    OpenFiles(base, mode);
    m_eMode = mode;
    int64_t size = FileSizeOf(m_nDataFd);
    if (size == 0 && !m_bReadOnly) {
      // A new file, or one the caller asked to start afresh.
      WriteHeaderForNewStorage();
    } else if (size < c_nMinHeaderSize && m_bReadOnly) {
      WriteHeaderForNewStorage();  // refused: a read-only storage gets no header
    } else {
      try {
        RestoreState(true);
      } catch (Exception&) {
        // A store that holds something it cannot read is reported, never
        // emptied: it may be a user's history or minilogs.
        Reg.Write("RestoreState for storage '%s' failed\n", base.c_str());
        if (m_bReadOnly) Reg.Write("storage in read only mode. We're sorry\n");
        throw;
      }
    }
  } catch (...) {
    FileStorage::Reset();
    throw;
  }
}

void FileStorage::HeaderFields(int32_t fields[6]) const {
  fields[0] = NumericPattern;
  fields[1] = c_nVersion;
  fields[2] = static_cast<int32_t>(m_nHeaderSize);
  fields[3] = static_cast<int32_t>(m_nEndOffset);
  fields[4] = m_nRecords;
  fields[5] = static_cast<int32_t>(m_nCodePageLen);
}

void FileStorage::SaveState(bool full) {
  MustBeOpened(true);
  char head[24];
  int32_t fields[6];
  HeaderFields(fields);
  memcpy(head, fields, sizeof head);
  if (!full) {
    PWriteAll(m_nDataFd, head + 4, 20, 4);
    return;
  }
  std::string all(head, sizeof head);
  if (m_nCodePageLen) {
    std::string cp = m_strCodePage;
    cp.resize(m_nCodePageLen, '\0');
    all += cp;
  }
  PWriteAll(m_nDataFd, all.data(), all.size(), 0);
}

void FileStorage::WriteHeaderForNewStorage() {
  if (m_bReadOnly) throw Exception("QEV0291E", m_strName.c_str());
  if (m_strCodePage.empty()) m_strCodePage = "UTF-8";
  m_nCodePageLen = static_cast<uint32_t>(m_strCodePage.size() + 1);
  m_nHeaderSize = c_nMinHeaderSize + m_nCodePageLen;
  m_nEndOffset = m_nHeaderSize;
  m_nRecords = 0;
  m_pending->Reset();
  m_pendingIndex.clear();
  SaveState(true);
  m_nWrittenEnd = m_nEndOffset;
  m_nWrittenRecords = m_nRecords;
  m_nDiskRecords.store(m_nRecords, std::memory_order_relaxed);
}

void FileStorage::RestoreState(bool full) {
  const char* dataName = m_strDataFileName.c_str();
  if (full) {
    int32_t pattern;
    if (!PReadAll(m_nDataFd, &pattern, 4, 0)) throw Exception("QEV0284E", dataName);
    if (pattern != NumericPattern) throw Exception("QEV0281E", dataName);
  }
  int32_t version;
  if (!PReadAll(m_nDataFd, &version, 4, 4)) throw Exception("QEV0290E", dataName);
  if (version != c_nVersion) {
    Exception e("QEV0293E", dataName);
    e.AddParm(c_nVersion);
    e.AddParm(version);
    throw e;
  }
  int32_t fields[4];
  if (!PReadAll(m_nDataFd, fields, sizeof fields, 8)) throw Exception("QEV0290E", dataName);
  int64_t headerSize = fields[0], endOffset = fields[1];
  int32_t count = fields[2];
  uint32_t cpLen = static_cast<uint32_t>(fields[3]);
  int64_t dataSize = FileSizeOf(m_nDataFd);
  int64_t indexSize = FileSizeOf(m_nIndexFd);

  std::string cp = "UTF-8";
  if (cpLen) {
    if (c_nMinHeaderSize + cpLen > dataSize) throw Exception("QEV0290E", dataName);
    std::string text(cpLen, '\0');
    if (!PReadAll(m_nDataFd, text.data(), cpLen, c_nMinHeaderSize)) throw Exception("QEV0290E", dataName);
    cp = text.c_str();
  }
  if (headerSize > endOffset || headerSize < c_nMinHeaderSize) {
    Exception e("QEV0292E", m_strName.c_str());
    AddNumber(e, headerSize);
    AddNumber(e, endOffset);
    throw e;
  }
  if (endOffset > dataSize) {
    Exception e("QEV0292E", m_strName.c_str());
    AddNumber(e, dataSize);
    AddNumber(e, endOffset);
    throw e;
  }
  if (count < 0 || 4 * static_cast<int64_t>(count) > indexSize) {
    Exception e("QEV0292E", m_strName.c_str());
    AddNumber(e, indexSize);
    AddNumber(e, count);
    e.AddParm(4);
    AddNumber(e, 4 * static_cast<int64_t>(count));
    throw e;
  }
  SetCodePage(cp);
  m_nCodePageLen = cpLen;
  m_nHeaderSize = headerSize;
  m_nEndOffset = endOffset;
  m_nRecords = count;
  m_nWrittenEnd = endOffset;
  m_nWrittenRecords = count;
  m_nDiskRecords.store(count, std::memory_order_relaxed);
}

void FileStorage::ThrowDamagedRecord(int index, int64_t offset) const {
  Exception e("QEV0961E", m_strName.c_str());
  e.AddParm(index);
  AddNumber(e, offset);
  throw e;
}

void FileStorage::CheckRecordOffset(int index, int64_t offset) const {
  if (offset < m_nHeaderSize || offset + 8 > m_nEndOffset) ThrowDamagedRecord(index, offset);
}

void FileStorage::ReadAt(int fd, void* buf, size_t n, int64_t offset, const char* key) {
  if (!PReadAll(fd, buf, n, offset)) {
    if (key) throw Exception(key, m_strName.c_str());
    int err = errno;
    char text[512];
    snprintf(text, sizeof text, "Block::Load() error# %d: \"%s\"\n", err,
             err ? strerror(err) : "unexpected end of file");
    throw Exception("QEV0201E", text);
  }
}

int FileStorage::GetRecordOffset(int index) {
  MustBeOpened(false);
  CheckIndex(index);
  if (index >= m_nWrittenRecords) return m_pendingIndex[static_cast<size_t>(index - m_nWrittenRecords)];
  int32_t offset;
  if (m_bReadOnly) {
    offset = IndexEntry(index);
  } else {
    // A record handed to the writer is read once it is in the files.
    WaitForRecord(index);
    if (!PReadAll(m_nIndexFd, &offset, 4, 4 * static_cast<int64_t>(index))) {
      Exception e("QEV0288E", m_strName.c_str());
      e.AddParm(index);
      throw e;
    }
  }
  CheckRecordOffset(index, offset);
  return offset;
}

int32_t FileStorage::IndexEntry(int index) {
  const size_t have = m_indexWindow.size();
  if (index < m_nIndexWindowFirst || static_cast<size_t>(index - m_nIndexWindowFirst) >= have) {
    const size_t n = std::min(kIndexWindow, static_cast<size_t>(m_nRecords - index));
    m_indexWindow.resize(n);
    ssize_t got = PReadSome(m_nIndexFd, m_indexWindow.data(), 4 * n, 4 * static_cast<int64_t>(index));
    m_indexWindow.resize(got < 0 ? 0 : static_cast<size_t>(got) / 4);
    m_nIndexWindowFirst = index;
    if (m_indexWindow.empty()) {
      Exception e("QEV0288E", m_strName.c_str());
      e.AddParm(index);
      throw e;
    }
  }
  return m_indexWindow[static_cast<size_t>(index - m_nIndexWindowFirst)];
}

const char* FileStorage::DataWindow(int64_t offset, size_t n) {
  if (n > kReadWindow) return nullptr;
  const int64_t end = offset + static_cast<int64_t>(n);
  if (offset >= m_nDataWindowStart && end <= m_nDataWindowStart + static_cast<int64_t>(m_dataWindow.size()))
    return m_dataWindow.data() + (offset - m_nDataWindowStart);
  const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kReadWindow), m_nEndOffset - offset));
  if (want < n) return nullptr;
  m_dataWindow.resize(want);
  ssize_t got = PReadSome(m_nDataFd, m_dataWindow.data(), want, offset);
  m_dataWindow.resize(got < 0 ? 0 : static_cast<size_t>(got));
  m_nDataWindowStart = offset;
  return m_dataWindow.size() >= n ? m_dataWindow.data() : nullptr;
}

void FileStorage::AddBlock(const Block& block, long time) { FileStorage::AddBytes(block.GetPtr(), block.GetSize(), time); }

void FileStorage::AddBytes(const void* bytes, unsigned int n, long time) {
  MustBeOpened(true);
  int32_t t = CheckedTime(time);
  uint32_t len = n;
  const char* data = static_cast<const char*>(bytes);
  int64_t offset = m_nEndOffset;
  int64_t newEnd = offset + 8 + static_cast<int64_t>(len);
  if (newEnd > c_nMaxFileOffset) {
    ThrowPastEnd(len, offset);
  }
  char head[8];
  memcpy(head, &t, 4);
  memcpy(head + 4, &len, 4);
  if (m_nWriteBehind) {
    const unsigned int held = m_pending->GetSize();
    const char* base = m_pending->GetBase();
    if (len != 0 && base != nullptr && data >= base && data < base + m_pending->GetCapacity()) {
      // Bytes of a record held back: the buffer may move as it grows.
      const size_t at = static_cast<size_t>(data - base);
      m_pending->Grow(uint64_t{held} + 8 + len);
      data = m_pending->GetBase() + at;
    } else {
      m_pending->Grow(uint64_t{held} + 8 + len);
    }
    m_pending->Push(head, 8);
    m_pending->Push(data, len);
    HoldAppended(held, offset, newEnd);
    return;
  }
  // The record, then its index entry, then the header: a failure on the way
  // leaves a header that still describes the records before it.
  PWriteRecord(m_nDataFd, head, data, len, offset);
  int32_t entry = static_cast<int32_t>(offset);
  PWriteAll(m_nIndexFd, &entry, 4, 4 * static_cast<int64_t>(m_nRecords));
  m_nEndOffset = newEnd;
  ++m_nRecords;
  try {
    SaveState(false);
  } catch (...) {
    m_nEndOffset = offset;
    --m_nRecords;
    throw;
  }
  m_nWrittenEnd = m_nEndOffset;
  m_nWrittenRecords = m_nRecords;
  m_nDiskRecords.store(m_nRecords, std::memory_order_relaxed);
  m_bWritten1 = true;
  m_bWritten2 = true;
}

void FileStorage::AddRecords(const char* bytes, const unsigned int* sizes, size_t count, long time) {
  if (count == 0) return;
  if (m_nWriteBehind == 0 || count == 1) {
    for (size_t i = 0; i < count; ++i) {
      AddBytes(bytes, sizes[i], time);
      bytes += sizes[i];
    }
    return;
  }
  MustBeOpened(true);
  const int32_t t = CheckedTime(time);
  const unsigned int held = m_pending->GetSize();
  const int64_t offset = m_nEndOffset;
  int64_t at = offset;
  for (size_t i = 0; i < count; ++i) {
    const int64_t end = at + 8 + static_cast<int64_t>(sizes[i]);
    if (end > c_nMaxFileOffset) {
      // None of the group is added.
      m_pending->Truncate(held);
      m_pendingIndex.resize(m_pendingIndex.size() - i);
      ThrowPastEnd(sizes[i], at);
    }
    char head[8];
    memcpy(head, &t, 4);
    memcpy(head + 4, &sizes[i], 4);
    m_pending->Push(head, 8);
    m_pending->Push(bytes, sizes[i]);
    bytes += sizes[i];
    m_pendingIndex.push_back(static_cast<int32_t>(at));
    at = end;
  }
  HoldRecords(held, offset, at, static_cast<int>(count));
}

void FileStorage::HoldAppended(unsigned int held, int64_t offset, int64_t newEnd) {
  m_pendingIndex.push_back(static_cast<int32_t>(offset));
  HoldRecords(held, offset, newEnd, 1);
}

void FileStorage::HoldRecords(unsigned int held, int64_t offset, int64_t newEnd, int count) {
  m_nEndOffset = newEnd;
  m_nRecords += count;
  if (m_pending->GetSize() >= m_nWriteBehind || m_writer.GetError() != 0) {
    try {
      if (InBackground()) {
        ThrowIfWriteFailed();
        HandOff();
      } else {
        WritePending();
      }
    } catch (...) {
      // These appends fail; those before them stay held for a later write.
      m_pending->Truncate(held);
      m_pendingIndex.resize(m_pendingIndex.size() - static_cast<size_t>(count));
      m_nEndOffset = offset;
      m_nRecords -= count;
      throw;
    }
  }
  m_bWritten1 = true;
  m_bWritten2 = true;
}

void FileStorage::ThrowPastEnd(uint32_t len, int64_t offset) const {
  Exception e("QEV0960E", m_strName.c_str());
  AddNumber(e, len);
  AddNumber(e, offset);
  throw e;
}

Pusher* FileStorage::BeginAppend(long time) {
  if (m_nWriteBehind == 0) return nullptr;
  m_nAppendTime = CheckedTime(time);
  m_nAppendStart = m_pending->GetSize();
  // The time and the length go in front once the length is known.
  static constexpr char c_head[8] = {};
  m_pending->Push(c_head, sizeof c_head);
  return m_pending.get();
}

void FileStorage::CancelAppend() { m_pending->Truncate(m_nAppendStart); }

void FileStorage::EndAppend() {
  const unsigned int held = m_nAppendStart;
  const uint32_t len = m_pending->GetSize() - held - 8;
  const int64_t offset = m_nEndOffset;
  const int64_t newEnd = offset + 8 + static_cast<int64_t>(len);
  if (newEnd > c_nMaxFileOffset) {
    m_pending->Truncate(held);
    ThrowPastEnd(len, offset);
  }
  char* head = m_pending->GetBase() + held;
  memcpy(head, &m_nAppendTime, 4);
  memcpy(head + 4, &len, 4);
  HoldAppended(held, offset, newEnd);
}

const char* FileStorage::ViewBlock(int index, unsigned int* size, long* time) {
  MustBeOpened(false);
  CheckIndex(index);
  // A record still held back, or one inside the read window of a read-only
  // storage, is viewed where it lies.
  const char* record = PendingRecord(index);
  if (record == nullptr && m_bReadOnly) {
    const int64_t offset = GetRecordOffset(index);
    if (const char* head = DataWindow(offset, 8)) {
      uint32_t len;
      memcpy(&len, head + 4, 4);
      if (static_cast<int64_t>(len) > m_nEndOffset - offset - 8) ThrowDamagedRecord(index, offset);
      record = DataWindow(offset, 8 + static_cast<size_t>(len));
    }
  }
  if (record == nullptr) return nullptr;
  int32_t t;
  uint32_t len;
  memcpy(&t, record, 4);
  memcpy(&len, record + 4, 4);
  if (size) *size = len;
  if (time) *time = t;
  return record + 8;
}

void FileStorage::ReadBlock(int index, Block* block, long* time) {
  MustBeOpened(false);
  CheckIndex(index);
  if (!block) throw Exception("QEV0141E");
  unsigned int size = 0;
  if (const char* view = ViewBlock(index, &size, time)) {
    block->Allocate(size, view);
    return;
  }
  int64_t offset = GetRecordOffset(index);
  int64_t avail = m_nEndOffset - offset;
  size_t want = avail < static_cast<int64_t>(kReadAhead) ? static_cast<size_t>(avail) : kReadAhead;
  if (m_readBuf.size() < kReadAhead) m_readBuf.resize(kReadAhead);
  ssize_t got = PReadSome(m_nDataFd, m_readBuf.data(), want, offset);
  if (got < 8) {
    ReadAt(m_nDataFd, m_readBuf.data(), 8, offset, nullptr);
    got = 8;
  }
  int32_t t;
  uint32_t len;
  memcpy(&t, m_readBuf.data(), 4);
  memcpy(&len, m_readBuf.data() + 4, 4);
  if (static_cast<int64_t>(len) > avail - 8) ThrowDamagedRecord(index, offset);
  size_t have = static_cast<size_t>(got) - 8;
  if (have > len) have = len;
  block->Allocate(len, nullptr);
  if (have) memcpy(block->GetPtr(), m_readBuf.data() + 8, have);
  if (have < len) {
    try {
      ReadAt(m_nDataFd, block->GetPtr() + have, len - have, offset + 8 + static_cast<int64_t>(have), nullptr);
    } catch (...) {
      block->Free();
      throw;
    }
  }
  if (time) *time = t;
}

long FileStorage::GetTime(int index) {
  MustBeOpened(false);
  CheckIndex(index);
  int32_t t;
  if (const char* held = PendingRecord(index)) {
    memcpy(&t, held, 4);
    return t;
  }
  int64_t offset = GetRecordOffset(index);
  ReadAt(m_nDataFd, &t, 4, offset, nullptr);
  return t;
}

void FileStorage::SetTime(int index, long time) {
  MustBeOpened(true);
  CheckIndex(index);
  ThrowIfWriteFailed();
  int32_t t = CheckedTime(time);
  if (char* held = PendingRecord(index)) {
    memcpy(held, &t, 4);
    return;
  }
  int64_t offset = GetRecordOffset(index);
  PWriteAll(m_nDataFd, &t, 4, offset);
}

void FileStorage::Truncate(int count) {
  MustBeOpened(true);
  if (count < 0 || count > m_nRecords) {
    Exception e("QEV0286E", m_strName.c_str());
    e.AddParm(count);
    throw e;
  }
  if (count == m_nRecords) return;
  // Cut what is on disk only: held appends are written first.
  WritePending();
  if (count == 0) {
    WriteHeaderForNewStorage();
    return;
  }
  int64_t offset = GetRecordOffset(count - 1);
  uint32_t len;
  ReadAt(m_nDataFd, &len, 4, offset + 4, "QEV0287E");
  int64_t newEnd = offset + 8 + static_cast<int64_t>(len);
  if (newEnd > m_nEndOffset) ThrowDamagedRecord(count - 1, offset);
  int64_t oldEnd = m_nEndOffset;
  int oldCount = m_nRecords;
  m_nEndOffset = newEnd;
  m_nRecords = count;
  try {
    SaveState(false);
  } catch (...) {
    m_nEndOffset = oldEnd;
    m_nRecords = oldCount;
    throw;
  }
  m_nWrittenEnd = m_nEndOffset;
  m_nWrittenRecords = m_nRecords;
  m_nDiskRecords.store(m_nRecords, std::memory_order_relaxed);
}
