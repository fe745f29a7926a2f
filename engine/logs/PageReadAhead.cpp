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
  std::lock_guard<std::mutex> lock(m_mutex);
  m_nFd = fd;
  m_nGiven = m_nNext = offset;
  m_nEnd = offset + (length > 0 ? length : 0);
  ++m_nRange;
  m_work.notify_one();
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

bool PageReadAhead::Read(void* to, size_t n, int& error) {
  error = 0;
  char* out = static_cast<char*>(to);
  while (n > 0) {
    if (m_pCurrent != nullptr && m_pCurrent->taken < m_pCurrent->size) {
      Chunk& c = *m_pCurrent;
      const size_t k = std::min(n, c.size - c.taken);
      std::memcpy(out, c.data.get() + c.taken, k);
      c.taken += k;
      m_nGiven = c.offset + static_cast<int64_t>(c.taken);
      out += k;
      n -= k;
      continue;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_pCurrent != nullptr) {
      const bool ended = m_pCurrent->size < kChunkBytes || m_pCurrent->error != 0;
      error = m_pCurrent->error;
      if (ended) {
        // The range ended inside this chunk (its end, a short read, or a
        // failed one): the chunk stays in hand, used up.
        return false;
      }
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
  }
  return true;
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
    c->offset = m_nNext;
    const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kChunkBytes), m_nEnd - m_nNext));
    m_nNext += static_cast<int64_t>(want);
    m_bReading = true;
    lock.unlock();
    size_t got = 0;
    int error = 0;
    while (got < want) {
      const ssize_t r = pread(fd, c->data.get() + got, want - got, c->offset + static_cast<int64_t>(got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) error = errno;
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    lock.lock();
    m_bReading = false;
    if (range != m_nRange) {
      // The range was stopped meanwhile.
      m_free.push_back(c);
      m_ready.notify_all();
      continue;
    }
    c->size = got;
    c->taken = 0;
    c->error = error;
    // A chunk short of a whole one ends the range (the last, or a read
    // that failed or found the file shorter).
    if (got < kChunkBytes) m_nNext = m_nEnd;
    m_filled.push_back(c);
    if (m_bWaiting || got < want) m_ready.notify_all();
  }
}
