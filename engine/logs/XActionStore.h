#ifndef QEV_LOGS_XACTIONSTORE_H
#define QEV_LOGS_XACTIONSTORE_H

#include <cstddef>
#include <memory>
#include <vector>

#include "foundation/Pusher.h"
#include "foundation/SQLU_LSN.h"
#include "foundation/Storage.h"
#include "logs/DB2LogRecord.h"

// The in-memory store of one open transaction of the splitter: its records
// as their header fields and body, one small entry each, the body taken
// over from the record read from the log (not copied or packed) and handed
// on as a record at the commit (not unpacked again).
//
// A record is kept so that it gives back exactly the record its packed form
// would unpack to: a record whose body is not exactly as long as its header
// declares, or that carries overflow records or long-value column states,
// is kept whole, through its packed form. So every way of reading the store
// (as records, or as packed blocks through the Storage interface) gives
// what a packed store gave.
//
// Through the Storage interface a record reads as its packed form (packed
// when asked), and blocks added are unpacked into records.
class XActionStore final : public Storage {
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
  // The kept record of a valid index, as its packed form unpacks. With take
  // set its body goes with it (a receiver may take the record over; the
  // store keeps no more of it); without, the store keeps it. The record
  // lasts until the next call or change of the store.
  DB2LogRecord& Record(int index, bool take);
  // Record(index, true) moved into a new record (as a record is made):
  // the same record, without the store's own in between.
  void MoveOut(int index, DB2LogRecord& into);
  // Bytes the kept records take in memory, entries, objects and bodies.
  size_t GetHeldBytes() const { return m_nHeld; }

  // Whether a record is its own packed form unpacked: a body (possibly
  // empty) exactly as long as the header declares, and no overflow records.
  static bool IsPlain(const DB2LogRecord& record);

 private:
  // One record: its header and body, or the whole record when it is kept
  // whole.
  struct Entry {
    int32_t size = 0;
    int32_t headerLen = 0;
    uint16_t type = 0;
    uint16_t flag = 0;
    SQLU_LSN lsn{}, prevTran{}, urid{}, compensation{}, propagatable{};
    std::unique_ptr<char[]> body;  // never null while kept, also for an empty body
    unsigned int bodyLen = 0;
    unsigned int bodyCap = 0;  // bytes known to be allocated at body (see DB2LogRecord)
    long time = -1;
    std::unique_ptr<DB2LogRecord> whole;
  };

  static size_t HeldBy(const Entry& e);
  // Sets r's header fields to the entry's.
  static void PutHeader(const Entry& e, DB2LogRecord& r);
  // Keeps record, its body taken from take when that is set (the same
  // record).
  void Add(const DB2LogRecord& record, DB2LogRecord* take, long time);
  Entry& At(int index) { return m_entries[static_cast<size_t>(index)]; }

  std::vector<Entry> m_entries;
  size_t m_nHeld = 0;
  DB2LogRecord m_record;  // the record Record gives
  Pusher m_packed;
};

#endif
