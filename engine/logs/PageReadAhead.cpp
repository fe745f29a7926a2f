#include "logs/PageReadAhead.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

PageReadAhead::PageReadAhead() : m_chunks(kChunks) {
  for (Chunk& c : m_chunks) {
    c.data.reset(new char[kChunkBytes]);
    m_free.push_back(&c);
  }
  m_thread = std::thread([this] { ThreadMain(); });
}

PageReadAhead::~PageReadAhead() {
  Stop();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bQuit = true;
    m_work.notify_one();
  }
  m_thread.join();
}

void PageReadAhead::Start(int fd, int64_t offset, int64_t length) {
  Stop();
  const int64_t end = offset + (length > 0 ? length : 0);
  size_t first = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kFirstBytes), end - offset));
  Chunk* c = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stop left every chunk free.
    if (first > 0 && !m_free.empty()) {
      c = m_free.back();
      m_free.pop_back();
    } else {
      first = 0;
    }
    m_nFd = fd;
    m_nGiven = offset;
    m_nNext = offset + static_cast<int64_t>(first);
    m_nEnd = end;
    ++m_nRange;
    m_work.notify_one();
  }
  if (c == nullptr) return;
  ReadChunk(fd, *c, offset, first);
  std::lock_guard<std::mutex> lock(m_mutex);
  const bool shorter = c->size < first || c->error != 0;
  c->last = shorter || offset + static_cast<int64_t>(first) >= end;
  // What the thread reads behind a chunk that ended the range is not given.
  if (shorter) m_nNext = m_nEnd;
  // Ahead of what the thread reads meanwhile.
  m_filled.push_front(c);
}

void PageReadAhead::ReadChunk(int fd, Chunk& c, int64_t offset, size_t want) {
  c.offset = offset;
  c.taken = 0;
  c.error = 0;
  size_t got = 0;
  while (got < want) {
    const ssize_t r = pread(fd, c.data.get() + got, want - got, offset + static_cast<int64_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) c.error = errno;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  c.size = got;
}

int64_t PageReadAhead::Stop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_nFd < 0) return -1;
  const int64_t next = m_nGiven;
  // The file stays in use until a read under way is done with it.
  ++m_nRange;
  m_nFd = -1;
  m_ready.wait(lock, [this] { return !m_bReading; });
  if (m_pCurrent != nullptr) m_free.push_back(m_pCurrent);
  m_pCurrent = nullptr;
  for (Chunk* c : m_filled) m_free.push_back(c);
  m_filled.clear();
  return next;
}

void PageReadAhead::GiveBack() {
  m_free.push_back(m_pCurrent);
  m_pCurrent = nullptr;
  // Woken for half the chunks at once, the thread reads them in one go.
  if (m_bIdle && m_free.size() >= kChunks / 2) m_work.notify_one();
}

bool PageReadAhead::NextChunk(int& error) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_pCurrent != nullptr) {
    error = m_pCurrent->error;
    // The range ended inside this chunk (its end, a short read, or a failed
    // one): the chunk stays in hand, used up.
    if (m_pCurrent->last) return false;
    GiveBack();
  }
  if (m_nFd < 0) return false;
  if (m_filled.empty()) {
    if (m_nNext >= m_nEnd && !m_bReading) return false;
    m_bWaiting = true;
    m_work.notify_one();
    m_ready.wait(lock, [this] { return !m_filled.empty() || (m_nNext >= m_nEnd && !m_bReading); });
    m_bWaiting = false;
    if (m_filled.empty()) return false;
  }
  m_pCurrent = m_filled.front();
  m_filled.pop_front();
  m_pCurrent->taken = 0;
  error = 0;
  return true;
}

bool PageReadAhead::Read(void* to, size_t n, int& error) {
  error = 0;
  char* out = static_cast<char*>(to);
  while (n > 0) {
    if (m_pCurrent == nullptr || m_pCurrent->taken == m_pCurrent->size) {
      if (!NextChunk(error)) return false;
      continue;
    }
    Chunk& c = *m_pCurrent;
    const size_t k = std::min(n, c.size - c.taken);
    std::memcpy(out, c.data.get() + c.taken, k);
    c.taken += k;
    m_nGiven = c.offset + static_cast<int64_t>(c.taken);
    out += k;
    n -= k;
  }
  return true;
}

const char* PageReadAhead::View(size_t n, int& error) {
  error = 0;
  if (m_pCurrent == nullptr || m_pCurrent->taken == m_pCurrent->size) {
    if (!NextChunk(error)) return nullptr;
  }
  Chunk& c = *m_pCurrent;
  if (c.size - c.taken < n) {
    // Only the end of the range can leave less than n bytes in a chunk.
    c.taken = c.size;
    m_nGiven = c.offset + static_cast<int64_t>(c.taken);
    error = c.error;
    return nullptr;
  }
  const char* at = c.data.get() + c.taken;
  c.taken += n;
  m_nGiven = c.offset + static_cast<int64_t>(c.taken);
  return at;
}

void PageReadAhead::ThreadMain() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_bIdle = true;
    m_work.wait(lock, [this] { return m_bQuit || (m_nFd >= 0 && m_nNext < m_nEnd && !m_free.empty()); });
    m_bIdle = false;
    if (m_bQuit) return;
    Chunk* c = m_free.back();
    m_free.pop_back();
    const int fd = m_nFd;
    const uint64_t range = m_nRange;
    const int64_t offset = m_nNext;
    const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kChunkBytes), m_nEnd - m_nNext));
    m_nNext += static_cast<int64_t>(want);
    m_bReading = true;
    lock.unlock();
    ReadChunk(fd, *c, offset, want);
    lock.lock();
    m_bReading = false;
    if (range != m_nRange) {
      // The range was stopped meanwhile.
      m_free.push_back(c);
      m_ready.notify_all();
      continue;
    }
    // A chunk short of what was asked ends the range (a read that failed or
    // found the file shorter), as does the range's last.
    const bool shorter = c->size < want || c->error != 0;
    if (shorter) m_nNext = m_nEnd;
    c->last = shorter || offset + static_cast<int64_t>(want) >= m_nEnd;
    m_filled.push_back(c);
    if (m_bWaiting || c->last) m_ready.notify_all();
  }
}
