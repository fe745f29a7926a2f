#include "foundation/MemoryStorage.h"

#include <cstring>
#include <new>

#include "foundation/Exception.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"

QEV_REVISION(MemoryStorage);

namespace {
// The first buffer of a store; it doubles as records need more room.
constexpr size_t kFirstArena = 1024;
// An emptied store keeps a buffer up to this size for the records that
// follow; a larger one (left by one big transaction) is given back.
constexpr size_t kKeptArena = 1 << 20;
}  // namespace

MemoryStorage::MemoryStorage() {}

MemoryStorage::~MemoryStorage() { MemoryStorage::Close(); }

void MemoryStorage::Release() {
  m_arena.reset();
  m_nCapacity = 0;
  m_nUsed = 0;
  m_entries.clear();
  m_entries.shrink_to_fit();
}

void MemoryStorage::DeleteEntries(size_t from) {
  if (from >= m_entries.size()) return;
  m_entries.resize(from);
  m_nUsed = from == 0 ? 0 : m_entries.back().offset + m_entries.back().size;
  if (from == 0 && m_nCapacity > kKeptArena) Release();
}

void MemoryStorage::Reset() {
  Release();
  Storage::Reset();
}

void MemoryStorage::Dump(Registrator& reg) const {
  reg.Write("MemoryStorage::Dump(...) {\n");
  reg.Write("} MemoryStorage::Dump returns nothing\n");
}

void MemoryStorage::Open(const char* name, StorageOpenMode mode) {
  OpenInMemory(name, mode, "MemoryStorage");
}

void MemoryStorage::Close() {
  if (IsOpened()) {
    Clear();
    MemoryStorage::Reset();
  }
}

void MemoryStorage::AddBlock(const Block& block, long time) { MemoryStorage::AddBytes(block.GetPtr(), block.GetSize(), time); }

void MemoryStorage::AddBytes(const void* p, unsigned int n, long time) {
  MustBeOpened(true);
  const char* src = static_cast<const char*>(p);
  if (n > m_nCapacity - m_nUsed) {
    // Bytes of this store's own arena (a record added again from its
    // view) move with it.
    const bool own = m_arena && src >= m_arena.get() && src < m_arena.get() + m_nCapacity;
    const size_t at = own ? static_cast<size_t>(src - m_arena.get()) : 0;
    size_t capacity = m_nCapacity ? m_nCapacity : kFirstArena;
    while (capacity - m_nUsed < n) capacity *= 2;
    std::unique_ptr<char[]> fresh(new (std::nothrow) char[capacity]);
    if (!fresh) throw Exception("QEV0187E");
    if (m_nUsed) std::memcpy(fresh.get(), m_arena.get(), m_nUsed);
    m_arena = std::move(fresh);
    m_nCapacity = capacity;
    if (own) src = m_arena.get() + at;
  }
  m_entries.push_back(Entry{m_nUsed, n, time});
  if (n) std::memcpy(m_arena.get() + m_nUsed, src, n);
  m_nUsed += n;
}

void MemoryStorage::ReadBlock(int index, Block* block, long* time) {
  MustBeOpened(false);
  CheckIndex(index);
  if (!block) throw Exception("QEV0141E");
  const Entry& e = m_entries[static_cast<size_t>(index)];
  block->Allocate(e.size, e.size ? m_arena.get() + e.offset : nullptr);
  if (time) *time = e.time;
}

const char* MemoryStorage::ViewBlock(int index, unsigned int* size, long* time) {
  MustBeOpened(false);
  CheckIndex(index);
  const Entry& e = m_entries[static_cast<size_t>(index)];
  if (size) *size = e.size;
  if (time) *time = e.time;
  // An empty record is viewed at the arena's start (or at any byte, when
  // there is no arena yet): nothing is read from it.
  static const char c_empty = 0;
  return m_arena ? m_arena.get() + e.offset : &c_empty;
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
  return m_entries[static_cast<size_t>(index)].time;
}

void MemoryStorage::SetTime(int index, long time) {
  MustBeOpened(false);
  CheckIndex(index);
  m_entries[static_cast<size_t>(index)].time = time;
}
