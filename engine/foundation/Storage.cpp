/*
 * Turns typed records into packed bytes and back, and leaves the keeping of those bytes to the
 * derived stores. A typed Add checks that the store accepts writes, packs a count and its items (a
 * log record packs itself), and hands the result to AddBytes or AddBlock, or writes it straight
 * into the buffer BeginAppend offers. The matching Read takes the items apart in the same order,
 * from a view where it asks for one, else from a Block filled by ReadBlock. The two sides of a
 * pair must therefore change together.
 */
#include "foundation/Storage.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "foundation/Exception.h"
#include "foundation/Pusher.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/Shifter.h"
#include "logs/DB2LogRecord.h"
#include "logs/SColConstraint.h"

QEV_REVISION(Storage);

std::atomic<int> Storage::m_LastID{0};

Storage::Storage() : m_nSerial(++m_LastID) {
  // Reset builds the id from m_nSerial, so the serial is drawn in the initialiser list. It also
  // empties the code page, which is why SetCodePage comes after it.
  Storage::Reset();
  SetCodePage("UTF-8");
}

Storage::Storage(const Storage& other) : Object(other), m_nSerial(++m_LastID) {
  throw Exception("QEV0297E", m_strName.c_str());
}

Storage& Storage::operator=(const Storage&) { throw Exception("QEV0298E", m_strName.c_str()); }

// The derived part is already gone here, so this resets the base state only; a derived store has
// to release its own resources in its own destructor.
Storage::~Storage() { Storage::Close(); }

void Storage::Reset() {
  m_bWritten1 = false;
  m_bWritten2 = false;
  m_eMode = somClosed;
  m_strCodePage.clear();
  SetId("unset");
}

void Storage::Dump(Registrator& reg) const { reg.Write("Storage::Dump()\n"); }

void Storage::Flush() {}

void Storage::Close() { Storage::Reset(); }

void Storage::AddBytes(const void* p, unsigned int n, long time) { AddBlock(Block(n, p), time); }

const char* Storage::ViewBlock(int, unsigned int*, long*) { return nullptr; }

void Storage::OpenInMemory(const char* name, StorageOpenMode mode, const char* kind) {
  if (mode != somTemporary) throw Exception((std::string("only temporaty storages may be opened as ") + kind).c_str());
  // Assigned in place: a store opened again keeps its texts' room.
  m_strId.assign("mem:").append(name ? name : "UNNAMED");
  m_strName = m_strId;
  m_eMode = somTemporary;
}

void Storage::RefuseMode(bool forWriting) const {
  // Closed is tested first, so a write to a closed store is reported as closed, not as read-only.
  if (m_eMode == somClosed) throw Exception("QEV0301E", m_strName.c_str());
  if (forWriting && m_eMode == somReadOnly) throw Exception("QEV0300E", m_strName.c_str());
  QEV_INTERNAL_ERROR();
}

void Storage::CheckIndex(int index) const {
  int n = GetNumRecords();
  if (index < 0 || index >= n) {
    Exception e("QEV0299E", m_strName.c_str());
    e.AddParm(index);
    e.AddParm(n);
    throw e;
  }
}

void Storage::SetId(const std::string& name) {
  char prefix[64];
  snprintf(prefix, sizeof prefix, "Stg[%03d:%p]:", m_nSerial, static_cast<const void*>(this));
  m_strId = prefix + name;
  m_strName = name;
}

void Storage::SetCodePage(const std::string& cp) { m_strCodePage = cp.empty() ? "UTF-8" : cp; }

namespace {

// Room for the items a record announces, but never more than its bytes can
// hold: a damaged count fails on the items, not on the allocation.
template <class V>
void ReserveFor(V& v, unsigned int count, const Block& b) {
  // Each item carries at least its 4-byte length, so a block of 40 bytes reserves room for at most
  // 10 items, whatever count claims.
  unsigned int fit = b.GetSize() / 4;
  v.reserve(count < fit ? count : fit);
}

// One writer per thread serves every record the typed adds pack: packing
// costs no allocation once it has grown to the largest record.
Pusher& Packer() {
  static thread_local Pusher packer(4096);
  // This wipes the previous record, so the returned reference serves one record at a time: its
  // bytes must be handed to the store before the same thread asks again.
  packer.Reset();
  return packer;
}

// An item of a non-raw block: its 4-byte length, then its bytes.
void PushItem(Pusher& p, const void* bytes, size_t n) {
  // The length word has 32 bits; without this test the cast below would cut a longer size short
  // and the reader would lose its place.
  if (n > UINT32_MAX) throw Exception("QEV0187E");
  p.PushSize(static_cast<unsigned int>(n));
  p.Push(bytes, static_cast<unsigned int>(n));
}

void PushSizeItem(Pusher& p, unsigned int v) { PushItem(p, &v, 4); }

}  // namespace

Pusher* Storage::BeginAppend(long) { return nullptr; }

void Storage::EndAppend() {}

void Storage::CancelAppend() {}

namespace {

// Packs a record with pack, straight behind the appends the store holds
// back when it holds them, else in the thread's packer and added from there.
template <class Pack>
void PackAndAdd(Storage& store, Pusher* held, long time, Pack&& pack, void (Storage::*end)(),
                void (Storage::*cancel)()) {
  // Nothing reaches the store on this path until packing has succeeded, so a throw from pack needs
  // no undoing.
  if (held == nullptr) {
    Pusher& p = Packer();
    pack(p);
    store.AddBytes(p.GetBase(), p.GetSize(), time);
    return;
  }
  // Here pack writes into the store's own buffer, so a failure must drop the half-written record
  // before the exception travels on. The hooks are called through member pointers, which still
  // reach a derived store's overrides.
  try {
    pack(*held);
  } catch (...) {
    (store.*cancel)();
    throw;
  }
  (store.*end)();
}

}  // namespace

void Storage::Add(const std::vector<std::string>& v, long time) {
  MustBeOpened(true);
  // The items a block would hold (a count, then each text), written as they
  // lie.
  PackAndAdd(
      *this, BeginAppend(time), time,
      [&v](Pusher& p) {
        PushSizeItem(p, static_cast<unsigned int>(v.size()));
        for (const std::string& s : v) PushItem(p, s.data(), s.size());
      },
      &Storage::EndAppend, &Storage::CancelAppend);
}

void Storage::Add(const std::string_view* texts, size_t n, long time) {
  MustBeOpened(true);
  PackAndAdd(
      *this, BeginAppend(time), time,
      [texts, n](Pusher& p) {
        // The count and the texts, each behind its length, in room made at
        // once: a row of short texts, row after row.
        uint64_t bytes = 8;
        // The starting 8 bytes are the count item: its length word and the count. Each text adds 4
        // plus its size, so "ab" and "" come to 8 + 6 + 4 = 18 bytes.
        for (size_t i = 0; i < n; ++i) {
          if (texts[i].size() > UINT32_MAX) throw Exception("QEV0187E");
          bytes += 4 + texts[i].size();
        }
        // The buffer may already hold earlier appends, so the sum with them has to fit 32 bits. As
        // each text costs at least 4 bytes, this also proves that n fits its own 32-bit word.
        if (bytes > UINT32_MAX - p.GetSize()) throw Exception("QEV0187E");
        char* at = p.Extend(static_cast<unsigned int>(bytes));
        const uint32_t head[2] = {4, static_cast<uint32_t>(n)};
        std::memcpy(at, head, 8);
        at += 8;
        for (size_t i = 0; i < n; ++i) {
          const uint32_t length = static_cast<uint32_t>(texts[i].size());
          std::memcpy(at, &length, 4);
          // An empty view may have a null data pointer, which memcpy must not be given even for no
          // bytes.
          if (length != 0) std::memcpy(at + 4, texts[i].data(), length);
          at += 4 + length;
        }
      },
      &Storage::EndAppend, &Storage::CancelAppend);
}

namespace {

// The texts of a packed list in place, into the strings v already holds
// (their room used again); false where the bytes are not a whole list,
// which the reading through a Block then reports with its own keys.
bool UnpackTexts(const char* p, unsigned int size, std::vector<std::string>& v) {
  Shifter s;
  s.Assign(size, p);
  try {
    const std::string_view count = s.ShiftView();
    // The count is an item like the texts, so its own length must be 4 before its bytes are taken
    // as a number.
    if (count.size() != 4) return false;
    uint32_t n = 0;
    memcpy(&n, count.data(), 4);
    size_t i = 0;
    for (; i < n; ++i) {
      const std::string_view item = s.ShiftView();
      if (i < v.size())
        v[i].assign(item);
      else
        v.emplace_back(item);
    }
    // Drops strings left over from a longer earlier list: with 5 in v and 3 read, the last 2 go.
    v.resize(i);
    return true;
  } catch (const Exception&) {
    // By now v may be partly overwritten; the caller clears it before reading again.
    return false;
  }
}

}  // namespace

void Storage::Read(int index, std::vector<std::string>& v, long* time) {
  MustBeOpened(false);
  CheckIndex(index);
  unsigned int size = 0;
  if (const char* bytes = ViewBlock(index, &size, time))
    if (UnpackTexts(bytes, size, v)) return;
  Block b(false);
  ReadBlock(index, &b, time);
  // Needed even after a failed UnpackTexts, which may have left some texts in v.
  v.clear();
  unsigned int n = b.ShiftSize();
  ReserveFor(v, n, b);
  for (unsigned int i = 0; i < n; ++i) v.push_back(b.ShiftString());
}

void Storage::Add(const std::vector<icu::UnicodeString>& v, long time) {
  MustBeOpened(true);
  Pusher& p = Packer();
  PushSizeItem(p, static_cast<unsigned int>(v.size()));
  static thread_local std::string utf8;
  for (const icu::UnicodeString& s : v) {
    // toUTF8String appends, so without this each text would carry the ones before it. Clearing
    // keeps the room for the next text.
    utf8.clear();
    s.toUTF8String(utf8);
    PushItem(p, utf8.data(), utf8.size());
  }
  AddBytes(p.GetBase(), p.GetSize(), time);
}

void Storage::Read(int index, std::vector<icu::UnicodeString>& v, long* time) {
  Block b(false);
  ReadBlock(index, &b, time);
  v.clear();
  unsigned int n = b.ShiftSize();
  ReserveFor(v, n, b);
  for (unsigned int i = 0; i < n; ++i)
    v.push_back(icu::UnicodeString::fromUTF8(b.ShiftString()));
}

void Storage::Add(const std::vector<int>& v, long time) {
  MustBeOpened(true);
  Pusher& p = Packer();
  PushSizeItem(p, static_cast<unsigned int>(v.size()));
  // Integers are stored as their 4 bytes in the machine's own order, with no conversion.
  for (int x : v) PushItem(p, &x, 4);
  AddBytes(p.GetBase(), p.GetSize(), time);
}

void Storage::Read(int index, std::vector<int>& v, long* time) {
  Block b(false);
  ReadBlock(index, &b, time);
  v.clear();
  unsigned int n = b.ShiftSize();
  ReserveFor(v, n, b);
  for (unsigned int i = 0; i < n; ++i) v.push_back(b.ShiftInt());
}

void Storage::Add(const std::vector<char>& v, long time) {
  MustBeOpened(true);
  Block b(false);
  b.PushSize(static_cast<unsigned int>(v.size()));
  for (char c : v) b.Push(c);
  AddBlock(b, time);
}

void Storage::Read(int index, std::vector<char>& v, long* time) {
  Block b(false);
  ReadBlock(index, &b, time);
  v.clear();
  unsigned int n = b.ShiftSize();
  ReserveFor(v, n, b);
  for (unsigned int i = 0; i < n; ++i) v.push_back(b.ShiftChar());
}

void Storage::Add(const DB2LogRecord& record, long time) {
  MustBeOpened(true);
  PackAndAdd(
      *this, BeginAppend(time), time, [&record](Pusher& p) { record.PackInto(p); }, &Storage::EndAppend,
      &Storage::CancelAppend);
}

void Storage::Read(int index, DB2LogRecord* record, long* time) {
  MustBeOpened(false);
  CheckIndex(index);
  // Tested ahead of both ways of reading, since each ends in a call on record.
  if (record == nullptr) throw Exception("QEV0141E");
  unsigned int size = 0;
  if (const char* bytes = ViewBlock(index, &size, time)) {
    record->Unpack(bytes, size);
    return;
  }
  Block b(false);
  ReadBlock(index, &b, time);
  record->Unpack(b);
}

void Storage::Add(const std::vector<std::vector<SColConstraint> >& v, long time) {
  MustBeOpened(true);
  Block b(false);
  b.PushSize(static_cast<unsigned int>(v.size()));
  for (const std::vector<SColConstraint>& constraints : v) b << constraints;
  AddBlock(b, time);
}

void Storage::Read(int index, std::vector<std::vector<SColConstraint> >& v, long* time) {
  Block b(false);
  ReadBlock(index, &b, time);
  v.clear();
  const unsigned int n = b.ShiftSize();
  // No room is reserved for n; the vector grows only as lists are read.
  for (unsigned int i = 0; i < n; ++i) {
    std::vector<SColConstraint> constraints;
    b >> constraints;
    v.push_back(constraints);
  }
}

int Storage::FindFirstIndex(long time, bool exact) {
  int lo = 0, hi = GetNumRecords();
  if (hi <= 0) return -1;
  // Records before lo are below time, and those from hi on are not. With times 10, 20, 20, 30 and
  // time 20, hi falls to 2 and 1, then lo rises to 1, the first 20.
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    if (GetTime(mid) < time)
      lo = mid + 1;
    else
      hi = mid;
  }
  // lo reaches the count when every time is below the given one.
  if (lo >= GetNumRecords()) return -1;
  if (exact && GetTime(lo) != time) return -1;
  return lo;
}

int Storage::FindLastIndex(long time, bool exact) {
  int lo = 0, hi = GetNumRecords();
  if (hi <= 0) return -1;
  // Here equal times move lo up, so it ends one past the last match. With times 10, 20, 20, 30 and
  // time 20 it stops at 3 and the answer is 2; with time 5 it stays at 0, which means none.
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    if (GetTime(mid) <= time)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == 0) return -1;
  if (exact && GetTime(lo - 1) != time) return -1;
  return lo - 1;
}
