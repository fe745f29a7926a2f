// Reads a range of a file ahead of its reader on a thread of its own: the
// archived-log reader takes its pages from here, in order, while the system
// copies the next ones out of the page cache on another core.
//
// The bytes are read with pread in chunks into a few buffers; the reader
// copies them out (Read) and gives a buffer back once it is used up. The
// reader's side is used by one thread at a time (another may take over
// after the first is joined); Start and Stop come from that side too.
#ifndef QEV_LOGS_PAGEREADAHEAD_H
#define QEV_LOGS_PAGEREADAHEAD_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class PageReadAhead {
 public:
  // Starts the reading thread; std::system_error when none can be had.
  PageReadAhead();
  ~PageReadAhead();
  PageReadAhead(const PageReadAhead&) = delete;
  PageReadAhead& operator=(const PageReadAhead&) = delete;

  // Reads [offset, offset + length) of fd from now on; what was read of a
  // range before is dropped. fd stays open until Stop.
  void Start(int fd, int64_t offset, int64_t length);
  // Copies the next n bytes of the range to `to`; false when they are not
  // all there: the range ends before them (error 0) or reading them failed
  // (error is the errno of pread).
  bool Read(void* to, size_t n, int& error);
  // The next n bytes of the range where they lie, when they lie in one
  // chunk (n dividing the chunk size, and the range read in pieces of n
  // from its start): valid until the next View, Read or Stop. Null when
  // they are not all there, as Read.
  const char* View(size_t n, int& error);
  // Ends the range: nothing is read of it any more, and fd may be closed.
  // Returns the file offset of the first byte Read has not given out (the
  // range's start when nothing was taken), or -1 when no range is read.
  int64_t Stop();

 private:
  struct Chunk {
    std::unique_ptr<char[]> data;
    size_t size = 0;   // the bytes read
    size_t taken = 0;  // the bytes given out
    int64_t offset = 0;
    int error = 0;      // of the read that ended the range early
    bool last = false;  // the range ends with this chunk
  };
  static constexpr size_t kChunkBytes = 512 << 10;
  static constexpr size_t kChunks = 8;
  // The start of a range is read by Start itself: the reader need not wait
  // for the thread to wake up at each new file.
  static constexpr size_t kFirstBytes = 128 << 10;

  void ThreadMain();
  // Reads want bytes at offset into the chunk: the bytes read and the errno
  // of a failing read.
  static void ReadChunk(int fd, Chunk& c, int64_t offset, size_t want);
  // Gives the chunk in hand back; wakes the reading thread when it waits and
  // enough chunks are free. Under the lock.
  void GiveBack();
  // Makes the next chunk the one in hand, once the one in hand is used up;
  // false at the end of the range (error as Read).
  bool NextChunk(int& error);

  std::mutex m_mutex;
  std::condition_variable m_work;   // a free chunk, a new range, or the end
  std::condition_variable m_ready;  // a chunk read, or the reading done
  std::vector<Chunk> m_chunks;
  std::vector<Chunk*> m_free;
  std::deque<Chunk*> m_filled;
  Chunk* m_pCurrent = nullptr;  // the reader's, being given out
  // The range: the file, the next offset to read, its end, and its number
  // (a chunk read for an older range is dropped).
  int m_nFd = -1;
  int64_t m_nNext = 0;
  int64_t m_nEnd = 0;
  // The reader's: the offset of the next byte Read gives out.
  int64_t m_nGiven = 0;
  uint64_t m_nRange = 0;
  bool m_bReading = false;  // a pread of the reading thread is under way
  bool m_bIdle = false;     // the reading thread waits for work
  bool m_bWaiting = false;  // the reader waits for a chunk
  bool m_bQuit = false;
  std::thread m_thread;
};

#endif
