#ifndef QEV_REPORTS_STATEMENTSPOOL_H
#define QEV_REPORTS_STATEMENTSPOOL_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/BackgroundWriter.h"

// The statement rows of a detailed report ("rusql"), kept on disk as they
// are made instead of in memory, so that a run over a long log holds no more
// of them than one write buffer. The rows go to an anonymous temporary file
// (created in the given directory and unlinked at once, so nothing is left
// behind whatever ends the run) and are read back first to last or last to
// first, as often as asked, until Close.
//
// A row is a vector of byte strings kept exactly (the report keeps them in
// the form they are written in). On disk each row is its length, the row,
// and its length again, so it can be found from either end without an
// index:
//   u32 bytes | u32 items | (u32 length, bytes)... | u32 bytes
//
// Full write buffers go to a writer thread while rows are added; reading
// waits for them. A write that fails is thrown by the next Add or Visit; the
// rows it held stay and are written again by the next write.
class StatementSpool {
 public:
  StatementSpool();
  ~StatementSpool();
  StatementSpool(const StatementSpool&) = delete;
  StatementSpool& operator=(const StatementSpool&) = delete;

  // Drops what an earlier opening held and starts empty. A directory where
  // no file can be made throws ExceptionFileSystem ("QEV0355E").
  void Open(const std::string& dir);
  void Close();
  bool IsOpened() const { return m_fd >= 0; }
  int GetNumRecords() const { return m_nRows; }

  void Add(const std::string* items, size_t count);
  void Add(const std::vector<std::string>& row) { Add(row.data(), row.size()); }
  // Calls visit with every row, first to last when forward, else last to
  // first. The items point into a read window: they are valid during the
  // call only.
  void Visit(bool forward, const std::function<void(std::vector<std::string_view>&)>& visit);

 private:
  void Flush();
  // Hands the write buffer to the writer thread.
  void HandOff();
  // Waits for the writer; a failed write puts its rows and those behind it
  // back in front of the write buffer and throws.
  void Settle(uint64_t ticket);
  // Makes [offset, offset + size) of the file readable in m_window; reading
  // backwards keeps the bytes before it, forwards the bytes after it.
  const char* Fetch(uint64_t offset, uint32_t size, bool forward);
  void Decode(const char* bytes, uint32_t size, std::vector<std::string_view>& row) const;
  [[noreturn]] void Fail(int err);

  std::string m_strDir;
  int m_fd = -1;
  int m_nRows = 0;
  uint64_t m_nFileBytes = 0;  // written to the file
  std::string m_buffer;       // encoded rows not yet written
  // Buffers handed to the writer, oldest first: their bytes, where they go
  // in the file, their ticket, and whether they were written.
  struct Pending {
    std::string bytes;
    uint64_t offset = 0;
    uint64_t ticket = 0;
    bool written = false;
  };
  std::deque<Pending> m_inFlight;
  BackgroundWriter m_writer;
  std::vector<char> m_window;
  uint64_t m_nWindowStart = 0;
  uint64_t m_nWindowBytes = 0;
};

#endif
