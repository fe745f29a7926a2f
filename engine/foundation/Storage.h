// An ordered list of records numbered from 0, each a block and a signed
// 32-bit time chosen by the caller. Records are appended, read by number,
// may have their time rewritten, and the list may be cut back. Typed records
// (log records, constraint lists, vectors of strings, Unicode strings,
// integers, characters) are packed into one block each.
#ifndef QEV_FOUNDATION_STORAGE_H
#define QEV_FOUNDATION_STORAGE_H

#include <unicode/unistr.h>

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Block.h"
#include "foundation/Object.h"

class DB2LogRecord;
class Pusher;
class Registrator;
struct SColConstraint;

enum StorageOpenMode {
  somClosed = 0,
  somReadOnly = 1,
  somOpenOrCreate = 2,
  somCreate = 3,
  somTemporary = 4,
};

class Storage : public Object {
 public:
  Storage();
  // Storages are not copied: both throw, naming the storage.
  Storage(const Storage& other);
  Storage& operator=(const Storage& other);
  ~Storage() override;

  void Reset() override;
  void Dump(Registrator& reg) const override;

  virtual void Open(const char* name, StorageOpenMode mode) = 0;
  virtual void Flush();
  virtual void Close();
  virtual void AddBlock(const Block& block, long time) = 0;
  // Appends n bytes at p as one record, as AddBlock of a block holding
  // them would; stores that can take the bytes as they lie do so without
  // a block between.
  virtual void AddBytes(const void* p, unsigned int n, long time);
  // Fills block with the record's bytes and stores its time where time
  // points, unless time is null.
  virtual void ReadBlock(int index, Block* block, long* time) = 0;
  // The record's bytes where the store holds them, without a copy: null
  // when the store keeps none in memory (then ReadBlock is the way). The
  // view lasts until the store is next changed or closed.
  virtual const char* ViewBlock(int index, unsigned int* size, long* time);
  virtual int GetNumRecords() const = 0;
  virtual void Truncate(int count) = 0;
  virtual long GetTime(int index) = 0;
  virtual void SetTime(int index, long time) = 0;

  bool IsOpened() const { return m_eMode != somClosed; }
  StorageOpenMode GetMode() const { return m_eMode; }
  // Inline: asked at every record added or read; the refusal is not.
  void MustBeOpened(bool forWriting) const {
    if (m_eMode == somClosed || (forWriting && m_eMode == somReadOnly)) RefuseMode(forWriting);
  }
  void CheckIndex(int index) const;
  void SetId(const std::string& name);
  const std::string& GetId() const { return m_strId; }
  const std::string& GetCodePage() const { return m_strCodePage; }
  void SetCodePage(const std::string& cp);
  void Clear() { Truncate(0); }
  int GetSerial() const { return m_nSerial; }

  // A log record as its own packed form; read back into an existing record
  // (null: "QEV0141E"), whose contents the stored ones replace.
  void Add(const DB2LogRecord& record, long time);
  void Read(int index, DB2LogRecord* record, long* time);
  // Constraint lists: a count item, then each list as a count item and one
  // item per packed constraint.
  void Add(const std::vector<std::vector<SColConstraint> >& v, long time);
  void Read(int index, std::vector<std::vector<SColConstraint> >& v, long* time);
  void Add(const std::vector<std::string>& v, long time);
  // The same record as Add of a vector of these n texts.
  void Add(const std::string_view* texts, size_t n, long time);
  void Read(int index, std::vector<std::string>& v, long* time);
  void Add(const std::vector<icu::UnicodeString>& v, long time);
  void Read(int index, std::vector<icu::UnicodeString>& v, long* time);
  void Add(const std::vector<int>& v, long time);
  void Read(int index, std::vector<int>& v, long* time);
  void Add(const std::vector<char>& v, long time);
  void Read(int index, std::vector<char>& v, long* time);

  // Binary searches over records whose times ascend: the first record whose
  // time is not below the given one, and the last whose time is not above
  // it; with exact set only a record of exactly that time. -1 when none.
  int FindFirstIndex(long time, bool exact);
  int FindLastIndex(long time, bool exact);

  // Storages are made on several threads at once.
  static std::atomic<int> m_LastID;

 protected:
  // A store that holds appends back in memory lets the typed adds pack a
  // record straight behind them: BeginAppend returns the held bytes with
  // the record's place reserved (null when the store holds nothing back),
  // and EndAppend takes what was pushed since as the record, as AddBytes
  // would take those bytes. CancelAppend drops it when packing failed.
  virtual Pusher* BeginAppend(long time);
  virtual void EndAppend();
  virtual void CancelAppend();
  // Opens a store that lives in memory for one opening (kind names its
  // class in the refusal): only somTemporary is accepted.
  void OpenInMemory(const char* name, StorageOpenMode mode, const char* kind);

  int m_nSerial;
  StorageOpenMode m_eMode = somClosed;
  std::string m_strId;
  // The name alone, for messages: the id also carries the object's address.
  std::string m_strName;
  std::string m_strCodePage;
  bool m_bWritten1 = false;
  bool m_bWritten2 = false;

 private:
  // What MustBeOpened throws.
  [[noreturn]] void RefuseMode(bool forWriting) const;
};

#endif
