#include "logs/XActionStore.h"

#include <utility>

#include "foundation/Exception.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"

QEV_REVISION(XActionStore);

XActionStore::XActionStore() = default;

XActionStore::~XActionStore() { XActionStore::Close(); }

void XActionStore::Reset() {
  m_records.clear();
  m_times.clear();
  m_nHeld = 0;
  Storage::Reset();
}

void XActionStore::Dump(Registrator& reg) const {
  reg.Write("XActionStore::Dump(...) {\n");
  reg.Write("} XActionStore::Dump returns nothing\n");
}

void XActionStore::Open(const char* name, StorageOpenMode mode) {
  if (mode != somTemporary) throw Exception("only temporaty storages may be opened as XActionStore");
  m_strId = std::string("mem:") + (name ? name : "UNNAMED");
  m_strName = m_strId;
  m_eMode = somTemporary;
}

void XActionStore::Close() {
  if (IsOpened()) XActionStore::Reset();
}

bool XActionStore::IsPlain(const DB2LogRecord& record) {
  if (record.GetDataBuffer() == nullptr || record.GetFDOverflowRec() != nullptr ||
      record.GetSDOverflowRec() != nullptr)
    return false;
  const int64_t declared = static_cast<int64_t>(record.GetSize()) - record.GetHeaderLength();
  return record.GetHeldBodySize() == static_cast<uint64_t>(declared > 0 ? declared : 0);
}

size_t XActionStore::HeldBy(const DB2LogRecord& record) { return sizeof(DB2LogRecord) + record.GetHeldBodySize(); }

void XActionStore::Add(const DB2LogRecord& record, DB2LogRecord* take, long time) {
  MustBeOpened(true);
  m_times.push_back(time);
  try {
    if (IsPlain(record)) {
      // Moves and copies leave the long-value states behind; the packed
      // form carries them.
      std::vector<SLFColData> lf = record.GetLFDataVec();
      std::vector<SLOBColData> lob = record.GetLOBDataVec();
      if (take != nullptr)
        m_records.emplace_back(std::move(*take));
      else
        m_records.emplace_back(record);
      DB2LogRecord& kept = m_records.back();
      if (!lf.empty()) kept.SetLFDataVec(lf);
      if (!lob.empty()) kept.SetLOBDataVec(lob);
    } else {
      m_packed.Reset();
      record.PackInto(m_packed);
      DB2LogRecord unpacked;
      unpacked.Unpack(m_packed.GetBase(), m_packed.GetSize());
      std::vector<SLFColData> lf = unpacked.GetLFDataVec();
      std::vector<SLOBColData> lob = unpacked.GetLOBDataVec();
      m_records.emplace_back(std::move(unpacked));
      DB2LogRecord& kept = m_records.back();
      if (!lf.empty()) kept.SetLFDataVec(lf);
      if (!lob.empty()) kept.SetLOBDataVec(lob);
      if (take != nullptr) take->Reset();
    }
  } catch (...) {
    m_times.resize(m_records.size());
    throw;
  }
  m_nHeld += HeldBy(m_records.back());
}

void XActionStore::AddBlock(const Block& block, long time) { XActionStore::AddBytes(block.GetPtr(), block.GetSize(), time); }

void XActionStore::AddBytes(const void* p, unsigned int n, long time) {
  MustBeOpened(true);
  DB2LogRecord record;
  record.Unpack(static_cast<const char*>(p), n);
  Take(record, time);
}

const char* XActionStore::ViewBlock(int index, unsigned int* size, long* time) {
  MustBeOpened(false);
  CheckIndex(index);
  m_packed.Reset();
  m_records[static_cast<size_t>(index)].PackInto(m_packed);
  if (size) *size = m_packed.GetSize();
  if (time) *time = m_times[static_cast<size_t>(index)];
  return m_packed.GetBase();
}

void XActionStore::ReadBlock(int index, Block* block, long* time) {
  if (!block) throw Exception("QEV0141E");
  unsigned int size = 0;
  const char* bytes = XActionStore::ViewBlock(index, &size, time);
  block->Allocate(size, size ? bytes : nullptr);
}

int XActionStore::GetNumRecords() const {
  MustBeOpened(false);
  return static_cast<int>(m_records.size());
}

void XActionStore::Truncate(int count) {
  MustBeOpened(true);
  if (count < 0 || static_cast<size_t>(count) > m_records.size()) {
    Exception e("QEV0286E", m_strName.c_str());
    e.AddParm(count);
    throw e;
  }
  m_records.resize(static_cast<size_t>(count));
  m_times.resize(static_cast<size_t>(count));
  m_nHeld = 0;
  for (const DB2LogRecord& r : m_records) m_nHeld += HeldBy(r);
}

long XActionStore::GetTime(int index) {
  MustBeOpened(false);
  CheckIndex(index);
  return m_times[static_cast<size_t>(index)];
}

void XActionStore::SetTime(int index, long time) {
  MustBeOpened(false);
  CheckIndex(index);
  m_times[static_cast<size_t>(index)] = time;
}
