#ifndef QEV_LOGS_XACTIONSTORE_H
#define QEV_LOGS_XACTIONSTORE_H

#include <cstddef>
#include <vector>

#include "foundation/Pusher.h"
#include "foundation/Storage.h"
#include "logs/DB2LogRecord.h"

// The in-memory store of one open transaction of the splitter: its records
// kept as record objects, one behind the other, so that a record read from
// the log is moved in (its body taken over, not copied or packed) and moved
// on to a receiver at the commit, not unpacked again.
//
// A kept record is always the record its packed form would unpack to: a
// record whose body is not exactly as long as its header declares, or that
// carries overflow records, is kept through its packed form instead. So
// every way of reading the store (as objects, or as packed blocks through
// the Storage interface) gives what a packed store would give.
//
// Through the Storage interface a record reads as its packed form (packed
// when asked), and blocks added are unpacked into records.
class XActionStore : public Storage {
 public:
  XActionStore();
  ~XActionStore() override;

  XActionStore(const XActionStore&) = delete;
  XActionStore& operator=(const XActionStore&) = delete;

  void Reset() override;
  void Dump(Registrator& reg) const override;

  // Only somTemporary is accepted. Records already present stay.
  void Open(const char* name, StorageOpenMode mode) override;
  void Close() override;
  void AddBlock(const Block& block, long time) override;
  void AddBytes(const void* p, unsigned int n, long time) override;
  void ReadBlock(int index, Block* block, long* time) override;
  // The packed form, made in a buffer of the store: the view lasts until
  // the next view or change.
  const char* ViewBlock(int index, unsigned int* size, long* time) override;
  int GetNumRecords() const override;
  void Truncate(int count) override;
  long GetTime(int index) override;
  void SetTime(int index, long time) override;

  // Appends a copy of the record with the time.
  void Keep(const DB2LogRecord& record, long time) { Add(record, nullptr, time); }
  // Appends the record with the time, taking its body and overflow records
  // over: the record is left reset.
  void Take(DB2LogRecord& record, long time) { Add(record, &record, time); }
  // The kept record of a valid index; a receiver may take it over (it is
  // then left reset in the store).
  DB2LogRecord& At(int index) { return m_records[static_cast<size_t>(index)]; }
  // Bytes the kept records take in memory, objects and bodies.
  size_t GetHeldBytes() const { return m_nHeld; }

  // Whether a record is its own packed form unpacked: a body (possibly
  // empty) exactly as long as the header declares, and no overflow records.
  static bool IsPlain(const DB2LogRecord& record);

 private:
  static size_t HeldBy(const DB2LogRecord& record);
  // Keeps record, moved from take when that is set (the same record), with
  // its long-value column states, which moves and copies leave behind.
  void Add(const DB2LogRecord& record, DB2LogRecord* take, long time);

  std::vector<DB2LogRecord> m_records;
  std::vector<long> m_times;
  size_t m_nHeld = 0;
  Pusher m_packed;
};

#endif
