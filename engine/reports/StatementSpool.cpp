/*
 * Keeps rows of text items in a temporary file and plays them back from either end. Add frames
 * each row in m_buffer, HandOff passes full buffers to the writer thread, and Visit settles those,
 * flushes the rest and decodes the rows through a window that Fetch moves over the file. A row's
 * size stands both before and after its body, so that a backward pass can find where the row
 * starts. A failed write puts the unwritten bytes back in m_buffer before it throws.
 */
#include "reports/StatementSpool.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/Exception.h"
#include "foundation/ExceptionFileSystem.h"
#include "foundation/FileHelpers.h"
#include "foundation/Revisor.h"

QEV_REVISION(StatementSpool);

namespace {

// Rows are written in blocks of this size and read back in windows of it.
constexpr size_t c_nBlock = 1 << 20;
// Buffers handed to the writer thread at once.
constexpr size_t c_nSpoolBuffersInFlight = 2;

void PutU32(std::string& out, uint32_t value) { out.append(reinterpret_cast<const char*>(&value), sizeof value); }

uint32_t GetU32(const char* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace

StatementSpool::StatementSpool() : m_writer(c_nSpoolBuffersInFlight) {}

StatementSpool::~StatementSpool() { Close(); }

void StatementSpool::Open(const std::string& dir) {
  Close();
  m_strDir = dir.empty() ? "." : dir;
  // The file loses its name as soon as it is open, so its space is freed when the descriptor
  // closes, even if the process is killed.
  std::string path = m_strDir + "/rusql.XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) Fail(errno);
  ::unlink(path.c_str());
  m_fd = fd;
}

void StatementSpool::Close() {
  // The writer is done with the file before it closes.
  m_writer.Cancel();
  m_writer.Stop();
  m_writer.ClearError();
  m_inFlight.clear();
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_nRows = 0;
  m_nFileBytes = 0;
  m_nWindowStart = m_nWindowBytes = 0;
  std::string().swap(m_buffer);
  std::vector<char>().swap(m_window);
}

void StatementSpool::Add(const std::string* items, size_t count) {
  if (m_fd < 0) QEV_INTERNAL_ERROR();
  // The size covers the item count and the items with their lengths, not the two size fields: "ab"
  // and "c" give 4 + 6 + 5 = 15, and take 23 bytes in the file.
  size_t bytes = sizeof(uint32_t);
  for (size_t i = 0; i < count; ++i) bytes += sizeof(uint32_t) + items[i].size();
  // The limit leaves room for both size fields, so that Visit can add them to the size in 32 bits
  // without wrapping.
  if (bytes > UINT32_MAX - 2 * sizeof(uint32_t)) QEV_INTERNAL_ERROR();
  m_buffer.reserve(m_buffer.size() + bytes + sizeof(uint32_t));
  PutU32(m_buffer, static_cast<uint32_t>(bytes));
  PutU32(m_buffer, static_cast<uint32_t>(count));
  for (size_t i = 0; i < count; ++i) {
    PutU32(m_buffer, static_cast<uint32_t>(items[i].size()));
    m_buffer.append(items[i]);
  }
  PutU32(m_buffer, static_cast<uint32_t>(bytes));
  ++m_nRows;
  // If this throws, the row is already counted and kept, so the caller must not add it again.
  if (m_buffer.size() >= c_nBlock) HandOff();
}

void StatementSpool::HandOff() {
  if (m_writer.GetError() != 0) Settle(m_writer.GetSubmitted());
  Pending next;
  // With two buffers in flight, the oldest must be written before another goes out; its storage
  // then serves as the next m_buffer.
  if (m_inFlight.size() >= c_nSpoolBuffersInFlight) {
    Settle(m_inFlight.front().ticket);
    next.bytes.swap(m_inFlight.front().bytes);
    m_inFlight.pop_front();
  }
  next.bytes.swap(m_buffer);
  m_buffer.clear();
  // The place in the file is fixed at hand-over, so m_nFileBytes also counts bytes still waiting
  // to be written.
  next.offset = m_nFileBytes;
  m_nFileBytes += next.bytes.size();
  m_inFlight.push_back(std::move(next));
  // The job works on the queue's own entry, which therefore may be removed only after its write
  // has settled.
  Pending* job = &m_inFlight.back();
  const int fd = m_fd;
  job->ticket = m_writer.Submit([job, fd] {
    if (const int err = PWriteFull(fd, job->bytes.data(), job->bytes.size(), static_cast<int64_t>(job->offset)))
      return err;
    job->written = true;
    return 0;
  });
  // What was read before may have been the end of the file as it was then.
  m_nWindowBytes = 0;
}

void StatementSpool::Settle(uint64_t ticket) {
  m_writer.WaitFor(ticket);
  const int err = m_writer.GetError();
  if (err == 0) return;
  // The writer dropped what followed the failed write: every buffer not
  // written goes back, in order, in front of the rows not handed over.
  m_writer.Wait();
  while (!m_inFlight.empty() && m_inFlight.front().written) m_inFlight.pop_front();
  if (!m_inFlight.empty()) {
    std::string back;
    // The end of the file moves back to the first unwritten buffer, so a retry writes the same
    // bytes at the same offset.
    m_nFileBytes = m_inFlight.front().offset;
    for (const Pending& p : m_inFlight) back += p.bytes;
    back += m_buffer;
    m_buffer.swap(back);
    m_inFlight.clear();
  }
  m_writer.ClearError();
  Fail(err);
}

void StatementSpool::Flush() {
  // The rows count as written only once all of them are: after a failed
  // write they stay in the buffer and the next flush writes them again at
  // the same place.
  if (const int err = PWriteFull(m_fd, m_buffer.data(), m_buffer.size(), static_cast<int64_t>(m_nFileBytes)))
    Fail(err);
  m_nFileBytes += m_buffer.size();
  m_buffer.clear();
  // What was read before may have been the end of the file as it was then.
  m_nWindowBytes = 0;
}

const char* StatementSpool::Fetch(uint64_t offset, uint32_t size, bool forward) {
  // Subtracting instead of adding keeps a huge offset from wrapping past the check.
  if (offset > m_nFileBytes || size > m_nFileBytes - offset) QEV_INTERNAL_ERROR();
  if (offset >= m_nWindowStart && offset + size <= m_nWindowStart + m_nWindowBytes)
    return m_window.data() + (offset - m_nWindowStart);
  const uint64_t span = std::max<uint64_t>(size, c_nBlock);
  uint64_t start = offset;
  // Going backward, the window ends where the request ends, so the rows visited next are already
  // in it: a request ending at 3,000,000 loads from 1,951,424.
  if (!forward) start = offset + size > span ? offset + size - span : 0;
  const uint64_t end = std::min(start + span, m_nFileBytes);
  // Refilling the window invalidates pointers returned earlier, so each result must be used up
  // before the next Fetch.
  m_window.resize(static_cast<size_t>(end - start));
  size_t done = 0;
  while (done < m_window.size()) {
    const ssize_t n =
        ::pread(m_fd, m_window.data() + done, m_window.size() - done, static_cast<off_t>(start + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(n < 0 ? errno : EIO);
    done += static_cast<size_t>(n);
  }
  m_nWindowStart = start;
  m_nWindowBytes = end - start;
  return m_window.data() + (offset - start);
}

void StatementSpool::Decode(const char* bytes, uint32_t size, std::vector<std::string_view>& row) const {
  const char* const end = bytes + size;
  if (size < sizeof(uint32_t)) QEV_INTERNAL_ERROR();
  const uint32_t items = GetU32(bytes);
  bytes += sizeof(uint32_t);
  // Each item needs at least its length field, so a damaged count is refused before the vector
  // grows: a size of 15 allows at most 3.
  if (items > size / sizeof(uint32_t)) QEV_INTERNAL_ERROR();
  row.resize(items);
  for (uint32_t i = 0; i < items; ++i) {
    if (static_cast<size_t>(end - bytes) < sizeof(uint32_t)) QEV_INTERNAL_ERROR();
    const uint32_t length = GetU32(bytes);
    bytes += sizeof(uint32_t);
    if (static_cast<size_t>(end - bytes) < length) QEV_INTERNAL_ERROR();
    // The items are views into the window, not copies; a visitor that keeps text beyond its call
    // must copy it.
    row[i] = std::string_view(bytes, length);
    bytes += length;
  }
  if (bytes != end) QEV_INTERNAL_ERROR();
}

void StatementSpool::Visit(bool forward, const std::function<void(std::vector<std::string_view>&)>& visit) {
  if (m_fd < 0) return;
  if (!m_inFlight.empty()) {
    Settle(m_writer.GetSubmitted());
    m_inFlight.clear();
  }
  if (!m_buffer.empty()) Flush();
  constexpr uint32_t frame = sizeof(uint32_t);
  std::vector<std::string_view> row;
  if (forward) {
    for (uint64_t at = 0; at < m_nFileBytes;) {
      const uint32_t size = GetU32(Fetch(at, frame, true));
      Decode(Fetch(at + frame, size, true), size, row);
      at += size + 2 * frame;
      visit(row);
    }
    return;
  }
  for (uint64_t at = m_nFileBytes; at > 0;) {
    if (at < frame) QEV_INTERNAL_ERROR();
    // The trailing size of the row ending at this point leads to its start: with at = 100 and a
    // size of 15 read at 96, the row begins at 77 and its body at 81.
    const uint32_t size = GetU32(Fetch(at - frame, frame, false));
    if (at < size + 2 * static_cast<uint64_t>(frame)) QEV_INTERNAL_ERROR();
    at -= size + 2 * frame;
    Decode(Fetch(at + frame, size, false), size, row);
    visit(row);
  }
}

// The error names the directory, as the file itself has no name by then.
void StatementSpool::Fail(int err) { throw ExceptionFileSystem(m_strDir.c_str(), err ? err : EIO); }
