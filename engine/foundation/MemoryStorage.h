// A record store kept in memory for the life of one opening (always in the
// temporary mode): the records never outlive Close.
#ifndef QEV_FOUNDATION_MEMORYSTORAGE_H
#define QEV_FOUNDATION_MEMORYSTORAGE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Block.h"
#include "foundation/Storage.h"

// The records lie one behind the other in one growing buffer (an arena),
// with an index of their places and times: adding a record costs no
// allocation of its own, and emptying the store keeps the buffer for the
// records that follow (a store emptied at every transaction reuses it).
class MemoryStorage : public Storage {
 public:
  MemoryStorage();
  // Storages are not copied: both throw, as Storage's do.
  MemoryStorage(const MemoryStorage& other) : Storage(other) {}
  MemoryStorage& operator=(const MemoryStorage& other) {
    Storage::operator=(other);
    return *this;
  }
  ~MemoryStorage() override;

  void Reset() override;
  void Dump(Registrator& reg) const override;

  // Only somTemporary is accepted. Records already present stay.
  void Open(const char* name, StorageOpenMode mode) override;
  void Close() override;
  void AddBlock(const Block& block, long time) override;
  void AddBytes(const void* p, unsigned int n, long time) override;
  void ReadBlock(int index, Block* block, long* time) override;
  const char* ViewBlock(int index, unsigned int* size, long* time) override;
  int GetNumRecords() const override;
  void Truncate(int count) override;
  long GetTime(int index) override;
  void SetTime(int index, long time) override;

  // Bytes the arena holds room for (for tests of its reuse).
  size_t GetArenaCapacity() const { return m_nCapacity; }

 private:
  struct Entry {
    size_t offset;
    unsigned int size;
    long time;
  };

  // Drops the records from the given number on.
  void DeleteEntries(size_t from);
  void Release();

  std::unique_ptr<char[]> m_arena;
  size_t m_nCapacity = 0;
  size_t m_nUsed = 0;
  std::vector<Entry> m_entries;
};

#endif
