/*
 * Keeps a transaction's records in memory as entries, either split into header fields and body or
 * as a whole record. Add chooses the form, and Keep, Take and AddBytes all end there. Record and
 * MoveOut turn an entry back into a record, while ViewBlock and ReadBlock pack that record into
 * the shared buffer m_packed. Changes to the entry list must keep m_nHeld in step.
 */
#include "logs/XActionStore.h"

#include <cstring>
#include <utility>

#include "foundation/Exception.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"

QEV_REVISION(XActionStore);

XActionStore::XActionStore() = default;

// The class's own Close is named because a destructor does not dispatch to derived overrides.
XActionStore::~XActionStore() { XActionStore::Close(); }

void XActionStore::Reset() {
  m_entries.clear();
  m_nHeld = 0;
  m_record.Reset();
  Storage::Reset();
}

void XActionStore::Dump(Registrator& reg) const {
  reg.Write("XActionStore::Dump(...) {\n");
  reg.Write("} XActionStore::Dump returns nothing\n");
}

void XActionStore::Open(const char* name, StorageOpenMode mode) {
  OpenInMemory(name, mode, "XActionStore");
}

void XActionStore::Close() {
  // Closing a store that is not open does nothing, so the destructor may follow an explicit Close.
  if (IsOpened()) XActionStore::Reset();
}

bool XActionStore::IsPlain(const DB2LogRecord& record) {
  if (record.GetDataBuffer() == nullptr || record.GetFDOverflowRec() != nullptr ||
      record.GetSDOverflowRec() != nullptr)
    return false;
  // Worked out in 64 bits so that the subtraction cannot overflow. Size 100 with header length 20
  // requires a body of 80 bytes; size 20 with header length 32 gives -12, which counts as an empty
  // body.
  const int64_t declared = static_cast<int64_t>(record.GetSize()) - record.GetHeaderLength();
  return record.GetHeldBodySize() == static_cast<uint64_t>(declared > 0 ? declared : 0);
}

size_t XActionStore::HeldBy(const Entry& e) {
  // For a whole record bodyLen is 0 and its bytes come from the second part; spare capacity in
  // bodyCap is not counted.
  return sizeof(Entry) + e.bodyLen + (e.whole ? sizeof(DB2LogRecord) + e.whole->GetHeldBodySize() : 0);
}

void XActionStore::Add(const DB2LogRecord& record, DB2LogRecord* take, long time) {
  MustBeOpened(true);
  if (IsPlain(record) && !record.HasLongStates()) {
    // A copy of the body is made before the entry, which is then filled in
    // place: nothing after it can fail.
    std::unique_ptr<char[]> copy;
    if (take == nullptr) {
      // At least one byte is allocated, so that an empty body still has a non-null pointer;
      // MoveOut takes null to mean that the body has gone.
      copy.reset(new char[record.m_nDataLen > 0 ? record.m_nDataLen : 1]);
      if (record.m_nDataLen > 0) std::memcpy(copy.get(), record.m_pData, record.m_nDataLen);
    }
    Entry& e = m_entries.emplace_back();
    e.time = time;
    e.size = record.m_nSize;
    e.headerLen = record.m_nHeaderLen;
    e.type = record.m_nType;
    e.flag = record.m_nFlag;
    e.lsn = record.m_LSN;
    e.prevTran = record.m_PrevTranLSN;
    e.urid = record.m_URID;
    e.compensation = record.m_CompensationLSN;
    e.propagatable = record.m_PropagatableLSN;
    // When taking, record and take are the same object, so the length and the header fields must
    // be read before the lines below clear them.
    e.bodyLen = record.m_nDataLen;
    if (take != nullptr) {
      e.body.reset(take->m_pData);
      e.bodyCap = take->m_nDataCap;
      // The entry owns the body now. The pointer is cleared before Reset so that the record no
      // longer refers to it.
      take->m_pData = nullptr;
      take->m_nDataLen = 0;
      take->m_nDataCap = 0;
      take->Reset();
    } else {
      e.body = std::move(copy);
    }
    m_nHeld += HeldBy(e);
    return;
  }
  // Kept whole, as its packed form unpacks (the long-value states too).
  m_packed.Reset();
  record.PackInto(m_packed);
  auto whole = std::make_unique<DB2LogRecord>();
  whole->Unpack(m_packed.GetBase(), m_packed.GetSize());
  Entry& e = m_entries.emplace_back();
  e.time = time;
  e.whole = std::move(whole);
  // Done last: if packing or unpacking throws, the caller's record has not been reset.
  if (take != nullptr) take->Reset();
  m_nHeld += HeldBy(e);
}

void XActionStore::PutHeader(const Entry& e, DB2LogRecord& r) {
  r.m_nSize = e.size;
  r.m_nHeaderLen = e.headerLen;
  r.m_nType = e.type;
  r.m_nFlag = e.flag;
  r.m_LSN = e.lsn;
  r.m_PrevTranLSN = e.prevTran;
  r.m_URID = e.urid;
  r.m_CompensationLSN = e.compensation;
  r.m_PropagatableLSN = e.propagatable;
}

// The index is not checked here. A whole entry is returned by reference to the entry's own object;
// any other is rebuilt in m_record, so a second call overwrites the first result.
DB2LogRecord& XActionStore::Record(int index, bool take) {
  Entry& e = At(index);
  if (e.whole) return *e.whole;
  DB2LogRecord& r = m_record;
  r.Reset();
  PutHeader(e, r);
  if (take && e.body) {
    // Passes the buffer on without copying and leaves e.body null.
    r.SetBody(e.body.release(), e.bodyLen, e.bodyCap);
  } else {
    char* body = new char[e.bodyLen > 0 ? e.bodyLen : 1];
    if (e.bodyLen > 0 && e.body) std::memcpy(body, e.body.get(), e.bodyLen);
    r.SetBody(body, e.bodyLen);
  }
  return r;
}

void XActionStore::MoveOut(int index, DB2LogRecord& into) {
  Entry& e = At(index);
  if (e.whole || !e.body) {
    // Kept whole, or its body gone already: as Record gives it.
    into = std::move(Record(index, true));
    return;
  }
  // Only header fields and body are set, so the target must be newly made or reset; anything else
  // it held would remain.
  PutHeader(e, into);
  into.SetBody(e.body.release(), e.bodyLen, e.bodyCap);
}

void XActionStore::AddBlock(const Block& block, long time) { XActionStore::AddBytes(block.GetPtr(), block.GetSize(), time); }

void XActionStore::AddBytes(const void* p, unsigned int n, long time) {
  MustBeOpened(true);
  DB2LogRecord record;
  record.Unpack(static_cast<const char*>(p), n);
  // Take moves the unpacked body into the entry, which saves a second copy.
  Take(record, time);
}

const char* XActionStore::ViewBlock(int index, unsigned int* size, long* time) {
  MustBeOpened(false);
  CheckIndex(index);
  // Read without take, so that viewing a record does not use up its body.
  const DB2LogRecord& r = Record(index, false);
  m_packed.Reset();
  r.PackInto(m_packed);
  if (size) *size = m_packed.GetSize();
  if (time) *time = At(index).time;
  return m_packed.GetBase();
}

void XActionStore::ReadBlock(int index, Block* block, long* time) {
  if (!block) throw Exception("QEV0141E");
  unsigned int size = 0;
  // ViewBlock also checks the index and that the store is open, and fills in the time.
  const char* bytes = XActionStore::ViewBlock(index, &size, time);
  block->Allocate(size, size ? bytes : nullptr);
}

int XActionStore::GetNumRecords() const {
  MustBeOpened(false);
  return static_cast<int>(m_entries.size());
}

void XActionStore::Truncate(int count) {
  MustBeOpened(true);
  // A count equal to the current number is allowed and drops nothing; with five records, a count
  // of 3 drops indexes 3 and 4.
  if (count < 0 || static_cast<size_t>(count) > m_entries.size()) {
    Exception e("QEV0286E", m_strName.c_str());
    e.AddParm(count);
    throw e;
  }
  m_entries.resize(static_cast<size_t>(count));
  m_nHeld = 0;
  // Summed afresh over the remaining entries, so the cost grows with their number.
  for (const Entry& e : m_entries) m_nHeld += HeldBy(e);
  m_record.Reset();
}

long XActionStore::GetTime(int index) {
  MustBeOpened(false);
  CheckIndex(index);
  return At(index).time;
}

void XActionStore::SetTime(int index, long time) {
  MustBeOpened(false);
  CheckIndex(index);
  At(index).time = time;
}
