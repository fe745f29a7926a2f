/*
 * Collects the long-field and LOB values of one logged row operation into a disk store and reports
 * per column whether the value is null, unavailable or, for LOBs, not logged. The Prepare
 * functions set the starting flags, then the Process functions walk the operation's records, match
 * them to columns by position with the MoveNext cursors and append the bytes. Before values must
 * be stored first, from a backup image, an earlier operation or another record, because an update
 * shares or extends them. A store has one selected key, so no other selection may come between
 * selecting and appending.
 */
#include "reconstruct/LongValueRebuild.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "backup/DB2BackupImage.h"
#include "backup/ExportHelpers.h"
#include "db2access/DB2Tables.h"
#include "db2access/RowFormat.h"
#include "foundation/CleanVectorP.h"
#include "foundation/Exception.h"
#include "foundation/ExceptionFileSystem.h"
#include "foundation/FileHelpers.h"
#include "foundation/MemoryStorage.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/TimeStamps.h"
#include "logs/SDB2LogRecordDataField.h"
#include "reconstruct/BackupDataKey.h"
#include "reconstruct/DataManager.h"
#include "reconstruct/LongDataKey.h"

QEV_REVISION(LongValueRebuild);

namespace {

constexpr unsigned short kLongField = DB2LogRecord::COMP_LONG_FIELD;
constexpr unsigned short kLob = DB2LogRecord::COMP_LOB;

// The values of one operation share the transaction and record parts of the key and differ in the
// post flag and the column. The column is an index among the long columns of its kind, not among
// the table's columns.
LongDataKey Key(const DB2LogRecord* commit, const DB2LogRecord* rec, bool post, int n) {
  return LongDataKey(commit->GetRawURID(), rec->GetRawLSN(), post, static_cast<unsigned short>(n));
}

// Probes without side effects: SetCurrentKey would add a missing key with an empty value, which
// later calls would take for a stored value. The selection also survives, so this may be called
// between two appends.
template <class Key>
bool Has(DataManager<Key>* store, const Key& key) {
  bool present = false;
  store->KeyPresent(key, present);
  return present;
}

bool Is(const DB2LogRecord& r, unsigned short type, unsigned short component) {
  return r.GetType() == type && r.GetComponentId() == component;
}

bool In(unsigned short f, std::initializer_list<unsigned short> set) {
  for (unsigned short s : set)
    if (s == f) return true;
  return false;
}

// The body bytes [offset, offset + length) of a record; "QEV0882E" when
// they do not lie inside its body.
const char* BodyBytes(const DB2LogRecord& r, size_t offset, size_t length) {
  // The offset is tested first so that size - offset cannot wrap. With a body of 20 bytes and
  // offset 16, a length of 4 passes and a length of 8 throws.
  const size_t size = r.GetDataBufferSize();
  if (r.GetDataBuffer() == nullptr || offset > size || length > size - offset)
    throw Exception("QEV0882E", r.GetLSN().c_str(), static_cast<int>(length));
  return r.GetDataBuffer() + offset;
}

uint32_t BodyU32(const DB2LogRecord& r, size_t offset) {
  uint32_t v = 0;
  // Copied rather than read through a cast pointer, because the offset in the body need not be
  // aligned for a 32-bit read.
  std::memcpy(&v, BodyBytes(r, offset, sizeof v), sizeof v);
  return v;
}

// A LOB manager data record: its bytes and their count.
const char* LobData(const DB2LogRecord& r, bool version7, uint32_t& length) {
  // The length comes from the record itself, so BodyBytes checks it against the body before the
  // pointer is used. A length of 100 needs a body of at least 124 bytes in the version 7 layout
  // and 128 in the other.
  length = BodyU32(r, 12);
  return BodyBytes(r, version7 ? 24 : 28, length);
}

}  // namespace

// --- Column states and cursors ---

void PrepareLFFieldsInsert(const std::vector<LFEmptyStatus>& es, std::vector<SLFColData>& out) {
  // A data column starts as not available and is cleared once the walk in ProcessLFInsert meets
  // its bytes. An empty column has no bytes to wait for, so it starts as neither null nor
  // unavailable.
  out.clear();
  for (LFEmptyStatus s : es) out.push_back({s == lfes_Null, s == lfes_Data});
}

// A delete brings no per-column status here, so the columns counted start as not null and not
// available, until a before value is found for them.
void PrepareLFFieldsDelete(const std::vector<SDB2LogRecordDataField>& columns, std::vector<SLFColData>& out) {
  out.assign(static_cast<size_t>(GetLongColCount(columns, 1)), SLFColData{false, true});
}

// The change flags give just the number of columns here; their values matter later, in
// ProcessLFUpdate. A column without a status of its own counts as null.
void PrepareLFFieldsUpdate(const std::vector<bool>& changed, const std::vector<LFEmptyStatus>& es,
                           std::vector<SLFColData>& out) {
  out.clear();
  for (size_t i = 0; i < changed.size(); ++i) {
    const LFEmptyStatus s = i < es.size() ? es[i] : lfes_Null;
    out.push_back({s == lfes_Null, s == lfes_Data});
  }
}

// Moves the cursor before testing, so a walk starts at -1. With the statuses Null, Data, Empty,
// Data it stops at 1, then at 3, then returns false with n at 4, past the end. Callers must not
// index with n after false.
bool MoveNextInsertLong(const std::vector<LFEmptyStatus>& es, int& n) {
  for (++n; n < static_cast<int>(es.size()); ++n)
    if (es[static_cast<size_t>(n)] == lfes_Data) return true;
  return false;
}

// Passes over unchanged columns as well as null and empty ones, since neither has bytes in the
// operation's records. The shorter of the two lists bounds the cursor.
bool MoveNextUpdateLF(const std::vector<bool>& changed, const std::vector<LFEmptyStatus>& es, int& n) {
  const int size = static_cast<int>(std::min(changed.size(), es.size()));
  for (++n; n < size; ++n)
    if (changed[static_cast<size_t>(n)] && es[static_cast<size_t>(n)] == lfes_Data) return true;
  return false;
}

void PrepareLOBFieldsInsert(const std::vector<LFEmptyStatus>& es, std::vector<SLOBColData>& out) {
  out.clear();
  for (LFEmptyStatus s : es) out.push_back({s == lfes_Null, false, s == lfes_Data});
}

void PrepareLOBFieldsDelete(const std::vector<SDB2LogRecordDataField>& columns, std::vector<SLOBColData>& out) {
  out.assign(static_cast<size_t>(GetLongColCount(columns, 2)), SLOBColData{false, false, true});
}

void PrepareLOBFieldsUpdate(const std::vector<LOBUpdateStatus>& us, const std::vector<LFEmptyStatus>& es,
                            std::vector<SLOBColData>& out) {
  out.clear();
  for (size_t i = 0; i < us.size(); ++i) {
    const LFEmptyStatus s = i < es.size() ? es[i] : lfes_Null;
    out.push_back({s == lfes_Null, false, us[i] == lobus_Unchanged ? true : s == lfes_Data});
  }
}

// Starts from the states before the update, so unchanged columns, and columns beyond the status
// list, keep what was known about them. Statuses beyond the known columns are ignored.
void PrepareLOBFieldsUpdate(const std::vector<LOBUpdateStatus>& us, const std::vector<LFEmptyStatus>& es,
                            const std::vector<SLOBColData>& before, std::vector<SLOBColData>& out) {
  out = before;
  for (size_t i = 0; i < us.size() && i < out.size(); ++i) {
    if (us[i] == lobus_Unchanged) continue;
    const LFEmptyStatus s = i < es.size() ? es[i] : lfes_Null;
    const SLOBColData& b = before[i];
    out[i].bIsNull = s == lfes_Null;
    // A data column waits for its bytes unless the value before was not logged. If the old value
    // was not logged but available, a replacement stays not logged and is not waited for; if it
    // was logged, the new one starts as unavailable. A resized value builds on the old bytes, so
    // it also inherits their being unavailable.
    out[i].bNotAvailable = s == lfes_Data && (!b.bNotLogged || (us[i] == lobus_Resized && b.bNotAvailable));
    out[i].bNotLogged = s == lfes_Data && b.bNotLogged;
  }
}

// A resized column takes records whatever its empty status says, while a replaced one takes them
// just when it holds data.
bool MoveNextUpdateLOB(const std::vector<LOBUpdateStatus>& us, const std::vector<LFEmptyStatus>& es, int& n) {
  const int size = static_cast<int>(std::min(us.size(), es.size()));
  for (++n; n < size; ++n) {
    const size_t i = static_cast<size_t>(n);
    if (us[i] == lobus_Resized || (us[i] == lobus_Replaced && es[i] == lfes_Data)) return true;
  }
  return false;
}

// Looks ahead without moving the cursor: true when the next column that can take records is a
// resized one. For Replaced, Resized with data in both, it gives false from -1 and true from 0.
// ProcessLOBUpdate uses it to change columns where no separating record announces the change.
bool NeedMoveUpdateLOB(const std::vector<LOBUpdateStatus>& us, const std::vector<LFEmptyStatus>& es, int n) {
  const int size = static_cast<int>(std::min(us.size(), es.size()));
  for (int k = n + 1; k < size; ++k) {
    const size_t i = static_cast<size_t>(k);
    if (us[i] == lobus_Resized) return true;
    if (us[i] == lobus_Replaced && es[i] == lfes_Data) return false;
  }
  return false;
}

// --- Walks over the long-field records of one operation ---

// Marks available the columns of an insert whose values the store already
// holds (a second request for one insert); true when there was one.
template <class Col>
bool MarkStored(DataManager<LongDataKey>* dm, DB2LogRecord* commit, DB2LogRecord* insert,
                const std::vector<LFEmptyStatus>& es, std::vector<Col>& cols) {
  bool existed = false;
  for (size_t n = 0; n < es.size() && n < cols.size(); ++n) {
    // The lookup uses the after value of the insert, the same key the walk writes, so a hit means
    // that an earlier call has stored this column.
    if (es[n] == lfes_Null || !Has(dm, Key(commit, insert, true, static_cast<int>(n)))) continue;
    cols[n].bNotAvailable = false;
    existed = true;
  }
  return existed;
}

// Pairs two kinds of records: an opening record moves to the next data column and gives a length,
// and the redo record after it carries that many bytes. The result is false when there are more
// opening records than columns to take them.
bool ProcessLFInsert(MemoryStorage& oper, DB2LogRecord* commit, DB2LogRecord* insert,
                     const std::vector<LFEmptyStatus>& es, DataManager<LongDataKey>* lfdm,
                     std::vector<SLFColData>& cols, bool version7) {
  const bool existed = MarkStored(lfdm, commit, insert, es, cols);
  // Walking again would append the same bytes a second time to values that are already there.
  if (existed) return true;
  int n = -1;
  uint32_t pending = 0;
  DB2LogRecord rec;
  // The bound leaves the operation's last record out of the walk; the other walks here do the
  // same.
  for (int i = 0; i + 1 < oper.GetNumRecords(); ++i) {
    oper.Read(i, &rec, nullptr);
    const unsigned short f = rec.GetFunctionId();
    if (Is(rec, DB2LogRecord::RT_NORMAL, kLongField) && In(f, {105, 106, 129})) {
      if (!MoveNextInsertLong(es, n) || n >= static_cast<int>(cols.size())) return false;
      pending = BodyU32(rec, version7 ? 12 : 24);
    } else if (Is(rec, DB2LogRecord::RT_REDO, kLongField) && In(f, {110, 113}) && n != -1) {
      const char* data = BodyBytes(rec, version7 ? 16 : 20, pending);
      // Selected even for a length of zero, so that the column has a key with an empty value and
      // later lookups find it.
      lfdm->SetCurrentKey(Key(commit, insert, true, n));
      if (pending > 0) lfdm->AppendData(data, pending);
      cols[static_cast<size_t>(n)].bNotAvailable = false;
      // The length is used up by one data record. After an opening record with length 300, the
      // first data record appends 300 bytes and a second one without a new opening record appends
      // none.
      pending = 0;
    }
  }
  return true;
}

// Works in two passes: the first settles columns that need no bytes from the log, by sharing the
// before value or adding an empty one, and the second hands the logged bytes to the changed
// columns. Before values must already be in the store, or unchanged columns with data end up
// unavailable.
bool ProcessLFUpdate(MemoryStorage& oper, DB2LogRecord* commit, DB2LogRecord* update,
                     const std::vector<LFEmptyStatus>& es, const std::vector<bool>& changed,
                     DataManager<LongDataKey>* lfdm, std::vector<SLFColData>& cols, bool version7) {
  bool existed = false;
  const size_t count = std::min({es.size(), changed.size(), cols.size()});
  for (size_t n = 0; n < count; ++n) {
    const int c = static_cast<int>(n);
    if (!changed[n]) {
      if (cols[n].bIsNull) continue;
      if (Has(lfdm, Key(commit, update, false, c))) {
        // The key must be selected before SetReference, which acts on the current key. Sharing
        // avoids a second copy of bytes that the update did not touch.
        lfdm->SetCurrentKey(Key(commit, update, true, c));
        lfdm->SetReference(Key(commit, update, false, c));
        cols[n].bNotAvailable = false;
      } else if (es[n] == lfes_Empty) {
        lfdm->SetCurrentKey(Key(commit, update, true, c));
        cols[n].bNotAvailable = false;
      } else {
        cols[n].bNotAvailable = true;
      }
    } else if (es[n] != lfes_Null) {
      if (Has(lfdm, Key(commit, update, true, c))) {
        cols[n].bNotAvailable = false;
        // A changed column with a stored after value shows that this update was handled before.
        // Its flag is cleared here, and the walk below is skipped so that nothing is appended
        // twice.
        existed = true;
      } else if (es[n] == lfes_Empty) {
        lfdm->SetCurrentKey(Key(commit, update, true, c));
      }
    }
  }
  if (existed) return true;
  int n = -1;
  uint32_t pending = 0;
  DB2LogRecord rec;
  for (int i = 0; i + 1 < oper.GetNumRecords(); ++i) {
    oper.Read(i, &rec, nullptr);
    const unsigned short f = rec.GetFunctionId();
    if (Is(rec, DB2LogRecord::RT_NORMAL, kLongField) && f == 105) {
      if (!MoveNextUpdateLF(changed, es, n) || n >= static_cast<int>(cols.size())) return false;
      // The opening record already selects the key, so the value exists even if no bytes follow;
      // the data record then appends to this selection.
      lfdm->SetCurrentKey(Key(commit, update, true, n));
      pending = BodyU32(rec, version7 ? 12 : 24);
      cols[static_cast<size_t>(n)].bNotAvailable = false;
    } else if (Is(rec, DB2LogRecord::RT_REDO, kLongField) && In(f, {110, 113})) {
      // Each opening record's length serves one data record.
      const char* data = BodyBytes(rec, version7 ? 16 : 20, pending);
      // Data met before the first opening record has no column to go to and is passed over.
      if (n != -1 && pending > 0) lfdm->AppendData(data, pending);
      pending = 0;
    }
  }
  return true;
}

// The column advances at a separating record, but just after the current column has started. With
// two data columns and the functions 30, 61, 61, 30, 61, the first column gets two pieces and the
// second gets one; the leading 30 skips nothing.
bool ProcessLOBInsert(MemoryStorage& oper, DB2LogRecord* commit, DB2LogRecord* insert,
                      const std::vector<LFEmptyStatus>& es, DataManager<LongDataKey>* lobdm,
                      std::vector<SLOBColData>& cols, bool version7) {
  // Unlike ProcessLFInsert, this does not return when values exist: the not-logged flags are not
  // kept in the store and have to be read from the records again. The value itself is then left
  // alone, as both the selection and the append test this flag.
  const bool existed = MarkStored(lobdm, commit, insert, es, cols);
  int n = -1;
  bool started = false;
  if (!MoveNextInsertLong(es, n) || n >= static_cast<int>(cols.size())) return true;
  DB2LogRecord rec;
  for (int i = 0; i + 1 < oper.GetNumRecords(); ++i) {
    oper.Read(i, &rec, nullptr);
    const unsigned short f = rec.GetFunctionId();
    if (Is(rec, DB2LogRecord::RT_NORMAL, kLob) && f == 30) {
      if (!started) continue;
      if (!MoveNextInsertLong(es, n) || n >= static_cast<int>(cols.size())) return true;
      started = false;
      cols[static_cast<size_t>(n)].bNotAvailable = false;
    } else if (Is(rec, DB2LogRecord::RT_REDO, kLob) && In(f, {62, 65})) {
      cols[static_cast<size_t>(n)].bNotLogged = true;
      started = true;
    } else if (Is(rec, DB2LogRecord::RT_REDO, kLob) && In(f, {61, 64})) {
      uint32_t length = 0;
      const char* data = LobData(rec, version7, length);
      // Selected once, at the column's first piece; later pieces rely on the selection staying in
      // place, so nothing in this loop may select another key in between.
      if (!started && !existed) lobdm->SetCurrentKey(Key(commit, insert, true, n));
      cols[static_cast<size_t>(n)].bNotAvailable = false;
      if (!existed && length > 0) lobdm->AppendData(data, length);
      started = true;
    }
  }
  return true;
}

// The first pass settles what follows from the stored before values, and the second assigns the
// logged pieces to the resized and replaced columns. As with inserts, the walk runs even when
// values exist, to recover the not-logged flags without appending again.
bool ProcessLOBUpdate(MemoryStorage& oper, DB2LogRecord* commit, DB2LogRecord* update,
                      const std::vector<LFEmptyStatus>& es, const std::vector<LOBUpdateStatus>& us,
                      DataManager<LongDataKey>* lobdm, std::vector<SLOBColData>& cols, bool version7) {
  bool existed = false;
  const size_t count = std::min({es.size(), us.size(), cols.size()});
  for (size_t n = 0; n < count; ++n) {
    const int c = static_cast<int>(n);
    const LongDataKey after = Key(commit, update, true, c);
    const LongDataKey before = Key(commit, update, false, c);
    if (us[n] == lobus_Replaced && es[n] != lfes_Null) {
      if (Has(lobdm, after)) {
        cols[n].bNotAvailable = false;
        existed = true;
      } else if (es[n] == lfes_Empty) {
        lobdm->SetCurrentKey(after);
      }
    } else if (us[n] == lobus_Resized) {
      if (Has(lobdm, after)) {
        cols[n].bNotAvailable = false;
        existed = true;
      } else if (Has(lobdm, before)) {
        lobdm->SetCurrentKey(after);
        // Copied, not shared: an append to a key that shares a value first gives it an empty value
        // of its own, which would lose the old bytes. With 1000 bytes before and 200 logged, the
        // copy grows to 1200.
        lobdm->CopyData(before);
      } else {
        cols[n].bNotAvailable = true;
      }
    } else if (us[n] == lobus_Unchanged && !cols[n].bIsNull) {
      if (Has(lobdm, before)) {
        lobdm->SetCurrentKey(after);
        lobdm->SetReference(before);
      } else if (es[n] == lfes_Empty) {
        lobdm->SetCurrentKey(after);
        cols[n].bNotLogged = false;
      } else if (!cols[n].bNotLogged) {
        cols[n].bNotAvailable = true;
      }
    }
  }
  int n = -1;
  bool started = false;
  // When a resized column comes first, its records may arrive without a separating record, so the
  // move has to be pending from the start. Otherwise the cursor stays at -1 until a separating
  // record asks for it.
  bool move = NeedMoveUpdateLOB(us, es, -1);
  DB2LogRecord rec;
  for (int i = 0; i + 1 < oper.GetNumRecords(); ++i) {
    oper.Read(i, &rec, nullptr);
    const unsigned short f = rec.GetFunctionId();
    if (Is(rec, DB2LogRecord::RT_NORMAL, kLob) && f == 30) {
      move = true;
      started = false;
    } else if (Is(rec, DB2LogRecord::RT_REDO, kLob) && In(f, {62, 65})) {
      if (move && (!MoveNextUpdateLOB(us, es, n) || n >= static_cast<int>(cols.size()))) return false;
      if (n < 0) continue;
      cols[static_cast<size_t>(n)].bNotLogged = true;
      cols[static_cast<size_t>(n)].bNotAvailable = false;
      move = NeedMoveUpdateLOB(us, es, n);
      started = true;
    } else if (Is(rec, DB2LogRecord::RT_REDO, kLob) && In(f, {61, 64})) {
      uint32_t length = 0;
      const char* data = LobData(rec, version7, length);
      if (move) {
        if (!MoveNextUpdateLOB(us, es, n) || n >= static_cast<int>(cols.size())) return false;
        started = false;
      }
      // The cursor is still before the first column, so the piece belongs to no column of this
      // update.
      if (n < 0) continue;
      // For a resized column this selects the copy made in the first pass without emptying it, so
      // the new piece lands after the old bytes.
      if (!started && !existed) lobdm->SetCurrentKey(Key(commit, update, true, n));
      cols[static_cast<size_t>(n)].bNotAvailable = false;
      if (!existed && length > 0) lobdm->AppendData(data, length);
      // Decided anew after each piece. With two resized columns and no separating record, the
      // first piece goes to column 0 and the second to column 1; pieces after that stay with
      // column 1.
      move = NeedMoveUpdateLOB(us, es, n);
      started = true;
    }
  }
  return true;
}

// --- Values of a backup image ---

namespace {

// The row's parsed values in the image; false (no values) when the table,
// the slot or the row cannot be read.
bool ReadBackupRow(DB2BackupImage* image, unsigned long tid, unsigned long fid, unsigned long rid, DB2Tables& table,
                   std::vector<SFieldValue*>& values, std::vector<char>& slot) {
  if (!table.Open(image, static_cast<unsigned short>(tid), static_cast<unsigned short>(fid))) return false;
  // A row id holds the page above its low 8 bits and the slot in them: 1283 is page 5, slot 3.
  const uint32_t page = static_cast<uint32_t>(rid >> 8);
  const int slotNo = static_cast<int>(rid & 0xFF);
  SQLD_TDESCREC* desc = table.GetTableDescription();
  const unsigned short size = table.GetSlotSize(page, slotNo);
  if (desc == nullptr || desc->numColumns == 0 || size == 0) return false;
  // The slot by its size, as the masked-update rebuild reads it: the page
  // count of an image's data object header does not bound its pages.
  slot.assign(size, 0);
  if (!table.GetSlotImage(page, slotNo, slot.data(), slot.size())) return false;
  if (!ParseSlot(desc->numColumns, reinterpret_cast<const SQLD_COLUMN*>(desc + 1), slot.data(), slot.size(),
                 values)) {
    CleanVectorP(values);
    return false;
  }
  return true;
}

bool IsLFType(int type) { return type == 260 || type == 514; }
bool IsLOBType(int type) { return type == 264 || type == 265 || type == 515; }

// The flags of a row read from the image before.
bool StoredFlags(DataManager<BackupDataKey>* store, unsigned long tid, unsigned long fid, unsigned long rid,
                 long start, std::vector<bool>& nulls) {
  if (!Has(store, BackupDataKey(tid, fid, rid, start, 0))) return false;
  for (unsigned short n = 0; Has(store, BackupDataKey(tid, fid, rid, start, n)); ++n) {
    store->SetCurrentKey(BackupDataKey(tid, fid, rid, start, n));
    char flag = 0;
    uint32_t read = 0;
    // The first byte of a stored value is its null flag, not data. An empty value has no such
    // byte, and the column then counts as not null.
    if (store->GetDataSize() > 0) store->GetData(&flag, 0, 1, read);
    nulls.push_back(flag != 0);
  }
  return true;
}

}  // namespace

// Caches the row's long fields under keys of their own, so that a second request is answered from
// the store. The result is true even when the row cannot be read; the caller sees that by an empty
// list of null flags.
bool ReadBackupLFData(DB2BackupImage* image, unsigned long tid, unsigned long fid, unsigned long rid,
                      std::vector<bool>& nulls, DataManager<BackupDataKey>* lfbckpdm) {
  nulls.clear();
  const long start = image->GetStartTimestamp();
  if (StoredFlags(lfbckpdm, tid, fid, rid, start, nulls)) return true;
  DB2Tables table;
  std::vector<SFieldValue*> values;
  std::vector<char> slot;
  if (!ReadBackupRow(image, tid, fid, rid, table, values, slot)) return true;
  unsigned short n = 0;
  for (SFieldValue* v : values) {
    if (!IsLFType(v->Field.type)) continue;
    nulls.push_back(v->bNULL);
    // The number counts long-field columns alone, in row order, so it matches the position in the
    // list of null flags that FromBackup later uses.
    lfbckpdm->SetCurrentKey(BackupDataKey(tid, fid, rid, start, n++));
    const char flag = v->bNULL ? 1 : 0;
    // Written before the value and for null columns too, so a value of 500 bytes takes 501 in the
    // store.
    lfbckpdm->AppendData(&flag, 1);
    // The reads below reach up to byte 12 of the descriptor: the length in bytes 0 to 3 and the
    // position in bytes 8 to 11.
    if (v->bNULL || v->nSize < 12 || v->pchValue == nullptr) continue;
    uint32_t length = 0;
    uint32_t position = 0;
    std::memcpy(&length, v->pchValue, 4);
    std::memcpy(&position, v->pchValue + 8, 4);
    if (length == 0) continue;
    std::unique_ptr<char[]> bytes(new char[length]);
    if (table.GetLFImage(position, length, bytes.get())) lfbckpdm->AppendData(bytes.get(), length);
  }
  CleanVectorP(values);
  return true;
}

std::string MakeLOBFileNameFromBackup(const std::string& workPath, const DB2BackupImage& image, unsigned short tid,
                                      unsigned short fid) {
  const std::string dir = workPath + "/LONG/" + image.GetDatabase() + "/LOBBCKP/" +
                          tstamp2str(image.GetStartTimestamp(), 1);
  CheckDir(dir);
  char name[16];
  // Both numbers are padded to five digits, enough for 16 bits, so names cannot run together:
  // table space 2 with table 15 gives 0000200015. Ten characters and the terminator fit the
  // buffer.
  std::snprintf(name, sizeof name, "%05u%05u", static_cast<unsigned>(tid), static_cast<unsigned>(fid));
  return dir + "/" + name;
}

// Goes through a work file that holds the table's whole LOB image, from which the row's segments
// are picked. A caller can write it once and pass false for further rows of the same table. The
// store layout is that of ReadBackupLFData, a flag byte and then the value.
bool ReadBackupLOBData(DB2BackupImage* image, unsigned long tid, unsigned long fid, unsigned long rid,
                       const std::string& workPath, std::vector<bool>& nulls, DataManager<BackupDataKey>* lobbckpdm,
                       bool writeFile) {
  nulls.clear();
  const long start = image->GetStartTimestamp();
  if (StoredFlags(lobbckpdm, tid, fid, rid, start, nulls)) return true;
  DB2Tables table;
  std::vector<SFieldValue*> values;
  std::vector<char> slot;
  if (!ReadBackupRow(image, tid, fid, rid, table, values, slot)) return true;
  table.Close();
  const std::string path =
      MakeLOBFileNameFromBackup(workPath, *image, static_cast<unsigned short>(tid), static_cast<unsigned short>(fid));
  if (writeFile) {
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
      try {
        image->WriteLOBImage(static_cast<unsigned short>(tid), static_cast<unsigned short>(fid), out);
      } catch (...) {
        std::fclose(out);
        CleanVectorP(values);
        throw;
      }
      std::fclose(out);
    }
  }
  FILE* in = std::fopen(path.c_str(), "rb");
  // Nothing has been stored yet, so a later request can still read the row once the file exists.
  if (in == nullptr) {
    CleanVectorP(values);
    return true;
  }
  unsigned short n = 0;
  std::vector<char> buffer;
  for (SFieldValue* v : values) {
    if (!IsLOBType(v->Field.type)) continue;
    nulls.push_back(v->bNULL);
    lobbckpdm->SetCurrentKey(BackupDataKey(tid, fid, rid, start, n++));
    const char flag = v->bNULL ? 1 : 0;
    lobbckpdm->AppendData(&flag, 1);
    if (v->bNULL || v->nSize == 0 || v->pchValue == nullptr) continue;
    std::vector<SLOBSegment> segments;
    if (!LOBSegments(v->pchValue, v->nSize, segments)) continue;
    for (const SLOBSegment& s : segments) {
      if (s.nLength == 0) continue;
      buffer.resize(s.nLength);
      // Segment positions are in blocks of 1024 bytes, so block 3 starts at 3072. The block number
      // is widened first so that the product is formed in 64 bits.
      const bool ok = std::fseek(in, static_cast<long>(uint64_t{s.nBlock} * 1024), SEEK_SET) == 0 &&
                      std::fread(buffer.data(), 1, s.nLength, in) == s.nLength;
      if (!ok) {
        // Taken before the clean-up calls, which may change errno. A short read at the end of the
        // file need not set it, hence the general I/O error as a fallback.
        const int error = errno != 0 ? errno : EIO;
        CleanVectorP(values);
        std::fclose(in);
        // Removed so that a later call that does not write the file cannot go on using one that
        // proved too short or unreadable.
        std::remove(path.c_str());
        throw ExceptionFileSystem(path.c_str(), error);
      }
      lobbckpdm->AppendData(buffer.data(), s.nLength);
    }
  }
  CleanVectorP(values);
  std::fclose(in);
  return true;
}

// --- Copies between keys ---

namespace {

// Turns cached backup values into the before values of a record. The copy callback relies on both
// stores having their keys selected here, the target for appending and the source for reading, and
// it must not select others.
template <class Col, class Copy>
void FromBackup(DB2LogRecord* commit, DB2LogRecord* record, unsigned long tid, unsigned long fid, unsigned long rid,
                long backupTime, const std::vector<bool>& nulls, DataManager<LongDataKey>* dm,
                DataManager<BackupDataKey>* bdm, std::vector<Col>& cols, Copy copy) {
  cols.clear();
  for (size_t i = 0; i < nulls.size(); ++i) {
    Col state;
    state.bIsNull = nulls[i];
    const int n = static_cast<int>(i);
    if (!state.bIsNull && !Has(dm, Key(commit, record, false, n))) {
      dm->SetCurrentKey(Key(commit, record, false, n));
      bdm->SetCurrentKey(BackupDataKey(tid, fid, rid, backupTime, static_cast<unsigned short>(n)));
      const uint32_t size = bdm->GetDataSize();
      // The stored size includes the flag byte: 501 means 500 bytes to copy, and 1 leaves the new
      // key with an empty value. The flag itself must not reach the record's value.
      if (size > 1) copy(size - 1);
    }
    cols.push_back(state);
  }
}

// Declared without a body, so a column type needs its own specialization. The LOB one also counts
// a value that was not logged, since there are no bytes to share.
template <class Col>
bool Missing(const Col& c);
template <>
bool Missing(const SLFColData& c) {
  return c.bIsNull || c.bNotAvailable;
}
template <>
bool Missing(const SLOBColData& c) {
  return c.bIsNull || c.bNotAvailable || c.bNotLogged;
}

// The after value of the previous operation on the row is the before value of this one, so it is
// shared under the new key. The previous operation must have been processed first, or its values
// are not found.
template <class Col>
void FromStorage(DB2LogRecord* commit, DB2LogRecord* record, SQLU_LSN prevURID, SQLU_LSN prevLSN,
                 DataManager<LongDataKey>* dm, std::vector<Col>& prev, std::vector<Col>& cols) {
  cols = prev;
  for (size_t i = 0; i < cols.size(); ++i) {
    if (Missing(cols[i])) continue;
    const int n = static_cast<int>(i);
    const LongDataKey current = Key(commit, record, false, n);
    const LongDataKey previous(prevURID, prevLSN, true, static_cast<unsigned short>(n));
    if (Has(dm, current)) continue;
    if (Has(dm, previous)) {
      dm->SetCurrentKey(current);
      dm->SetReference(previous);
    } else {
      cols[i].bNotAvailable = true;
      // The caller's earlier state claimed a value that the store does not hold, so it is
      // corrected too and later users of that state do not rely on it.
      if (i < prev.size()) prev[i].bNotAvailable = true;
    }
  }
}

bool IsUpdateFunction(unsigned short f) { return f == 108 || f == 114 || f == 120; }

// Takes the states by value, so the overflow record keeps its own while the result is changed for
// the record that borrows the values. A value already stored under the record's own key is kept.
template <class Col>
std::vector<Col> FromRecord(DB2LogRecord* commit, DB2LogRecord* record, DB2LogRecord* overflow,
                            DataManager<LongDataKey>* dm, bool post, bool overflowPost, std::vector<Col> cols) {
  for (size_t i = 0; i < cols.size(); ++i) {
    if (cols[i].bIsNull || cols[i].bNotAvailable) continue;
    const int n = static_cast<int>(i);
    const LongDataKey own = Key(commit, record, post, n);
    const LongDataKey other = Key(commit, overflow, overflowPost, n);
    if (Has(dm, own)) continue;
    if (Has(dm, other)) {
      dm->SetCurrentKey(own);
      dm->SetReference(other);
    } else {
      cols[i].bNotAvailable = true;
    }
  }
  return cols;
}

}  // namespace

bool CopyPrevLFDataFromBckp(DB2LogRecord* commit, DB2LogRecord* record, unsigned long tid, unsigned long fid,
                            unsigned long rid, long backupTime, const std::vector<bool>& nulls,
                            DataManager<LongDataKey>* lfdm, DataManager<BackupDataKey>* lfbckpdm,
                            std::vector<SLFColData>& cols) {
  FromBackup(commit, record, tid, fid, rid, backupTime, nulls, lfdm, lfbckpdm, cols, [&](uint32_t length) {
    std::unique_ptr<char[]> bytes(new char[length]);
    uint32_t read = 0;
    // Offset 1 skips the null flag. The value is held in memory whole, unlike in the LOB variant
    // below.
    lfbckpdm->GetData(bytes.get(), 1, length, read);
    lfdm->AppendData(bytes.get(), read);
  });
  return true;
}

bool CopyPrevLOBDataFromBckp(DB2LogRecord* commit, DB2LogRecord* record, unsigned long tid, unsigned long fid,
                             unsigned long rid, long backupTime, const std::vector<bool>& nulls,
                             DataManager<LongDataKey>* lobdm, DataManager<BackupDataKey>* lobbckpdm,
                             std::vector<SLOBColData>& cols) {
  FromBackup(commit, record, tid, fid, rid, backupTime, nulls, lobdm, lobbckpdm, cols, [&](uint32_t length) {
    // One fixed buffer, pieces of at most 65535 bytes, whatever the size.
    std::vector<char> buffer(65536);
    for (uint32_t done = 0; done < length;) {
      uint32_t read = 0;
      // Offsets are shifted by one for the flag byte. A value of 150000 bytes is copied as 65535,
      // 65535 and 18930.
      lobbckpdm->GetData(buffer.data(), 1 + done, std::min<uint32_t>(65535, length - done), read);
      // Without this a read that delivers nothing would leave the count unchanged and the loop
      // would not end.
      if (read == 0) break;
      lobdm->AppendData(buffer.data(), read);
      done += read;
    }
  });
  return true;
}

bool CopyPrevLFDataFromStg(DB2LogRecord* commit, DB2LogRecord* record, SQLU_LSN prevURID, SQLU_LSN prevLSN,
                           DataManager<LongDataKey>* lfdm, std::vector<SLFColData>& prev,
                           std::vector<SLFColData>& cols) {
  FromStorage(commit, record, prevURID, prevLSN, lfdm, prev, cols);
  return true;
}

bool CopyPrevLOBDataFromStg(DB2LogRecord* commit, DB2LogRecord* record, SQLU_LSN prevURID, SQLU_LSN prevLSN,
                            DataManager<LongDataKey>* lobdm, std::vector<SLOBColData>& prev,
                            std::vector<SLOBColData>& cols) {
  FromStorage(commit, record, prevURID, prevLSN, lobdm, prev, cols);
  return true;
}

bool CopyLFDataFromRecord(DB2LogRecord* commit, DB2LogRecord* record, DB2LogRecord* overflow,
                          DataManager<LongDataKey>* lfdm, bool post, bool overflowPost) {
  auto cols = FromRecord(commit, record, overflow, lfdm, post, overflowPost, overflow->GetLFDataVec());
  // An update keeps two sets of states, so its before side goes to the separate previous list.
  // Other operations have one set, which is used whichever side was asked for.
  if (post || !IsUpdateFunction(record->GetFunctionId()))
    record->SetLFDataVec(cols);
  else
    record->SetPrevLFDataVec(cols);
  return true;
}

// Follows the same rule as the long-field variant for choosing the list, and the stored pieces are
// shared with the overflow record rather than copied.
bool CopyLOBDataFromRecord(DB2LogRecord* commit, DB2LogRecord* record, DB2LogRecord* overflow,
                           DataManager<LongDataKey>* lobdm, bool post, bool overflowPost) {
  auto cols = FromRecord(commit, record, overflow, lobdm, post, overflowPost, overflow->GetLOBDataVec());
  if (post || !IsUpdateFunction(record->GetFunctionId()))
    record->SetLOBDataVec(cols);
  else
    record->SetPrevLOBDataVec(cols);
  return true;
}
