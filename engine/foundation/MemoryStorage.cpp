#include "foundation/MemoryStorage.h"

#include "foundation/Exception.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"

QEV_REVISION(MemoryStorage);

MemoryStorage::MemoryStorage() {}

MemoryStorage::~MemoryStorage() { MemoryStorage::Close(); }

void MemoryStorage::DeleteEntries(size_t from) {
  for (size_t i = from; i < m_entries.size(); ++i) delete m_entries[i];
  m_entries.resize(from < m_entries.size() ? from : m_entries.size());
}

void MemoryStorage::Reset() {
  DeleteEntries(0);
  Storage::Reset();
}

void MemoryStorage::Dump(Registrator& reg) const {
  reg.Write("MemoryStorage::Dump(...) {\n");
  reg.Write("} MemoryStorage::Dump returns nothing\n");
}

void MemoryStorage::Open(const char* name, StorageOpenMode mode) {
  if (mode != somTemporary) throw Exception("only temporaty storages may be opened as MemoryStorage");
  m_strId = std::string("mem:") + (name ? name : "UNNAMED");
  m_strName = m_strId;
  m_eMode = somTemporary;
}

void MemoryStorage::Close() {
  if (IsOpened()) {
    Clear();
    MemoryStorage::Reset();
  }
}

void MemoryStorage::AddBlock(const Block& block, long time) {
  MustBeOpened(true);
  MSEntry* e = new MSEntry(block, time);
  try {
    m_entries.push_back(e);
  } catch (...) {
    delete e;
    throw;
  }
}

void MemoryStorage::ReadBlock(int index, Block* block, long* time) {
  MustBeOpened(false);
  CheckIndex(index);
  if (!block) throw Exception("QEV0141E");
  const Block& src = m_entries[index]->block;
  block->Allocate(src.GetSize(), src.GetPtr());
  if (time) *time = m_entries[index]->time;
}

int MemoryStorage::GetNumRecords() const {
  MustBeOpened(false);
  return static_cast<int>(m_entries.size());
}

void MemoryStorage::Truncate(int count) {
  MustBeOpened(true);
  if (count < 0 || static_cast<size_t>(count) > m_entries.size()) {
    Exception e("QEV0286E", m_strName.c_str());
    e.AddParm(count);
    throw e;
  }
  DeleteEntries(static_cast<size_t>(count));
}

long MemoryStorage::GetTime(int index) {
  MustBeOpened(false);
  CheckIndex(index);
  return m_entries[index]->time;
}

void MemoryStorage::SetTime(int index, long time) {
  MustBeOpened(false);
  CheckIndex(index);
  m_entries[index]->time = time;
}
