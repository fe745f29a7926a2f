// A record store on disk, kept in a pair of files: the data file (name +
// ".mlg": a header, then the records one behind the other) and the index file
// (name + ".mlx": the 32-bit offset of each record in the data file).
//
// Data file header, every number 32 bits in the host's byte order:
//   0 pattern (NumericPattern, 1: reveals the byte order), 4 version (513),
//   8 header size (24 + code-page length), 12 end offset (just behind the
//   last record), 16 record count, 20 code-page length (name + its zero, or
//   0), 24 the code-page name with its zero.
// A record: 0 time (signed), 4 length L, 8 the L bytes of the block.
//
// Offsets in the files are signed 32-bit numbers, so a data file never grows
// beyond 2 GiB: an append that would pass it is refused.
//
// By default every append reaches both files and the header at once. A store
// that nobody else reads while it is being written (a report's work store, a
// staged copy) may hold appends back (SetWriteBehind): they collect in memory
// and go out in large writes - records, then index, then header, so the files
// on disk always describe whole records - when enough have gathered, on
// Flush and on Close. Records held back read like written ones through this
// object; a failing write is thrown by the call that makes it, Close
// included.
//
// Such a store may also write in the background (SetBackgroundWrites): the
// held appends, once enough have gathered, go to a writer thread in the same
// order (records, index, header) while new appends fill another buffer, a
// few buffers at most. A read of a record handed over waits until it is
// written (and fails with the write when that failed). A failing background
// write is thrown ("QEV0201E") by the next append, Flush, Truncate, SetTime
// or Close, and by every one after it: the writes handed over behind it are
// dropped, so the files keep describing the whole records written before it.
//
// Opening with somCreate over a large regular file of the store's own gives
// its name to a new file and frees the old one on another thread instead of
// truncating it in place (freeing a large file's cached pages takes long):
// the new files are the same (name, mode, group, contents), and the old
// bytes, having no name any more, are freed by the system whatever ends the
// run.
#ifndef QEV_FOUNDATION_FILESTORAGE_H
#define QEV_FOUNDATION_FILESTORAGE_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "foundation/BackgroundWriter.h"
#include "foundation/Pusher.h"
#include "foundation/Storage.h"

extern const int32_t NumericPattern;

class FileStorage : public Storage {
 public:
  static constexpr int32_t c_nVersion = 513;
  static constexpr int64_t c_nMinHeaderSize = 24;
  static constexpr int64_t c_nMaxFileOffset = INT32_MAX;

  FileStorage();
  ~FileStorage() override;

  void Reset() override;
  void Dump(Registrator& reg) const override;

  void Open(const char* name, StorageOpenMode mode) override;
  void Flush() override;
  void Close() override;
  void AddBlock(const Block& block, long time) override;
  void AddBytes(const void* bytes, unsigned int n, long time) override;
  // Appends count records at once: their bytes one after another, sizes[i]
  // bytes each. Held back as a whole or not at all where appends are held
  // back; record by record otherwise.
  void AddRecords(const char* bytes, const unsigned int* sizes, size_t count, long time);
  // Holds appends back until Flush, Close or about `bytes` of them; 0 turns
  // it off again and writes what is held. The setting stays over Close and
  // Open.
  void SetWriteBehind(size_t bytes);
  size_t GetWriteBehind() const { return m_nWriteBehind; }
  // With a write-behind size, writes the held appends on a writer thread;
  // off, writes and waits for what was handed over. Stays over Close and
  // Open.
  void SetBackgroundWrites(bool on);
  bool GetBackgroundWrites() const { return m_bBackground; }
  void ReadBlock(int index, Block* block, long* time) override;
  // Records held back and, in a read-only storage, records inside the read
  // window are viewed where they lie; others are not (null).
  const char* ViewBlock(int index, unsigned int* size, long* time) override;
  int GetNumRecords() const override { return m_nRecords; }
  void Truncate(int count) override;
  long GetTime(int index) override;
  void SetTime(int index, long time) override;

  int GetRecordOffset(int index);
  // The data file's header fields as they stand (the layout above).
  void HeaderFields(int32_t fields[6]) const;
  void SaveState(bool full);
  void RestoreState(bool full);
  void WriteHeaderForNewStorage();
  // Called when the data file exists without its index file; the index is
  // not rebuilt, so such a storage fails to open.
  void RepairIdx(const char* name);

  const std::string& GetDataFileName() const { return m_strDataFileName; }
  const std::string& GetIndexFileName() const { return m_strIndexFileName; }

 protected:
  Pusher* BeginAppend(long time) override;
  void EndAppend() override;
  void CancelAppend() override;

 private:
  void OpenFiles(const std::string& base, StorageOpenMode mode);
  void OpenTemporaryFiles(const std::string& base);
  void ReleaseFiles();
  // Checks that an offset read from the index can hold a record.
  void CheckRecordOffset(int index, int64_t offset) const;
  [[noreturn]] void ThrowDamagedRecord(int index, int64_t offset) const;
  void ReadAt(int fd, void* buf, size_t n, int64_t offset, const char* key);
  // Writes the appends held back; the state is unchanged when it throws
  // (a background store waits for the writer and throws its error).
  void WritePending();
  // Background writes: the held appends go to the writer; a record handed
  // over is waited for before its bytes are read or rewritten in the files.
  struct Batch;
  bool InBackground() const { return m_nWriteBehind != 0 && m_bBackground; }
  void HandOff();
  int WriteBatch(const Batch& batch);
  void WaitForRecord(int index);
  void WaitForWriter();
  void ThrowIfWriteFailed() const;
  // somCreate over a large file of ours: a fresh file takes its name, the
  // old one is closed on m_oldFiles' thread; false when it does not apply.
  bool CreateReplacing(const std::string& path, int* fd);
  // The record just pushed behind the held appends from byte held on, at
  // file offset `offset`, becomes the store's last record (HoldRecords).
  void HoldAppended(unsigned int held, int64_t offset, int64_t newEnd);
  // The count records pushed behind the held appends from byte held on,
  // their index entries pushed too, from file offset `offset` to newEnd,
  // become the store's last records; the held appends are written once
  // they pass the write-behind size. When that fails, these records go.
  void HoldRecords(unsigned int held, int64_t offset, int64_t newEnd, int count);
  // "QEV0960E": a record of len bytes at offset would reach past the
  // largest file offset.
  [[noreturn]] void ThrowPastEnd(uint32_t len, int64_t offset) const;
  // A store opened read-only reads ahead: [offset, offset + n) of the data
  // file from a window of about kReadWindow bytes, refilled when needed;
  // null when n does not fit a window or the bytes are not there.
  const char* DataWindow(int64_t offset, size_t n);
  // The index entry of a record from a window of entries (read-only).
  int32_t IndexEntry(int index);
  // The bytes of a record still held back, or null for a written one.
  char* PendingRecord(int index);

  int m_nDataFd = -1;
  int m_nIndexFd = -1;
  bool m_bReadOnly = false;
  bool m_bTemporary = false;
  int m_nRecords = -1;
  int64_t m_nHeaderSize = -1;
  int64_t m_nEndOffset = -1;
  uint32_t m_nCodePageLen = 0;
  std::string m_strIndexFileName;
  std::string m_strDataFileName;
  std::vector<char> m_readBuf;
  std::vector<char> m_dataWindow;
  int64_t m_nDataWindowStart = 0;
  std::vector<int32_t> m_indexWindow;
  int m_nIndexWindowFirst = 0;
  size_t m_nWriteBehind = 0;
  // Appends held back: their bytes from file offset m_nWrittenEnd on and the
  // index entries of records m_nWrittenRecords on.
  std::unique_ptr<Pusher> m_pending;
  std::vector<int32_t> m_pendingIndex;
  // The record being packed behind the held appends (BeginAppend): where
  // its bytes begin in m_pending and its time.
  unsigned int m_nAppendStart = 0;
  int32_t m_nAppendTime = 0;
  int64_t m_nWrittenEnd = -1;
  int m_nWrittenRecords = -1;
  bool m_bBackground = false;
  // Batches handed to the writer, oldest first, and spare ones.
  std::deque<std::unique_ptr<Batch>> m_inFlight;
  std::vector<std::unique_ptr<Batch>> m_spare;
  // Records whose bytes, index entries and header are in the files.
  std::atomic<int> m_nDiskRecords{0};
  BackgroundWriter m_writer;
  BackgroundWriter m_oldFiles{8};
};

#endif
