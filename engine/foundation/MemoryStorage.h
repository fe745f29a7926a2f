// A record store kept in memory for the life of one opening (always in the
// temporary mode): the records never outlive Close.
#ifndef QEV_FOUNDATION_MEMORYSTORAGE_H
#define QEV_FOUNDATION_MEMORYSTORAGE_H

#include <vector>

#include "foundation/Block.h"
#include "foundation/Storage.h"

// One record of a memory storage: a copy of the added block and its time.
struct MSEntry {
  MSEntry(const Block& b, long t) : block(b), time(t) {}
  Block block;
  long time;
};

class MemoryStorage : public Storage {
 public:
  MemoryStorage();
  ~MemoryStorage() override;

  void Reset() override;
  void Dump(Registrator& reg) const override;

  // Only somTemporary is accepted. Records already present stay.
  void Open(const char* name, StorageOpenMode mode) override;
  void Close() override;
  void AddBlock(const Block& block, long time) override;
  void ReadBlock(int index, Block* block, long* time) override;
  int GetNumRecords() const override;
  void Truncate(int count) override;
  long GetTime(int index) override;
  void SetTime(int index, long time) override;

 private:
  void DeleteEntries(size_t from);

  std::vector<MSEntry*> m_entries;
};

#endif
