/*
 * Rebuilds the full before and after images of a row whose update was logged only as an XOR mask.
 * ReconstructMaskedUpdate picks a backup on each side of the record, rules out directions that
 * table history makes unusable, and runs the attempts that ReplayPlan returns. RollForward starts
 * from an older row and replays changes up to the record; RollBack starts from a newer row, live
 * or from a backup, and undoes changes down to it. Both work in the shared m_pBefore and m_pAfter
 * buffers and read m_tBase, which must be set before each attempt. SetReconParams has to come
 * earlier, as it supplies the log paths and caches.
 */
#include "reconstruct/Reconstructor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "backup/BackupManager.h"
#include "backup/BackupSlotCache.h"
#include "backup/DB2BackupImage.h"
#include "db2access/DB2Tables.h"
#include "foundation/BoundLogger.h"
#include "foundation/Exception.h"
#include "foundation/FileHelpers.h"
#include "foundation/LogUtils.h"
#include "foundation/MemoryStorage.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/TimeStamps.h"
#include "history/Archeologist.h"
#include "history/MetaInformer.h"
#include "logs/DB2Log.h"
#include "logs/DB2LogFactory.h"
#include "logs/DB2LogRecord.h"
#include "logs/DB2LogSplitter.h"
#include "logs/FilterRules.h"
#include "logs/Rule_Generic.h"
#include "logs/Rule_NormalOnly.h"
#include "reconstruct/ReplayPlan.h"
#include "reconstruct/ReplayWalk.h"

QEV_REVISION(Reconstructor);

namespace {

constexpr unsigned char kAny = 254;

// A pointer as the trace's "%x" shows it.
unsigned PointerText(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

// A RID packs the page number in its upper 24 bits and the slot in the low 8: 0x00001A05 is page
// 26, slot 5.
uint32_t PageOf(uint32_t rid) { return rid >> 8; }
int SlotOf(uint32_t rid) { return static_cast<int>(rid & 0xFF); }

// Turns an exception built on the spot into text for SetError, so a failed attempt can return
// false instead of throwing.
std::string MessageOf(Exception e) { return e.GetErrorMessage(); }

// Whether the record is a change of the row (all 32 bits of the RID).
bool OfRow(const DB2LogRecord& rec, const DB2LogRecord& target) {
  // The kind is tested first, so that RIDs are compared only for records that change a row.
  if (!ReplayWalk::IsRowChange(rec)) return false;
  return rec.GetRID() == target.GetRID() && rec.GetTableId() == target.GetTableId() &&
         rec.GetTablespaceId() == target.GetTablespaceId();
}

// The replay reads the log again and meets its own copy of the record, so the target is recognised
// by its transaction and its link to the previous record, not by address.
bool IsTarget(const DB2LogRecord& rec, const DB2LogRecord& target) {
  return rec.IsSameURID(target.GetRawURID()) && rec.IsSamePrevTranLSN(target.GetRawPrevTranLSN());
}

// Releases a live table's unload bracket however the read in between ends.
class UnloadBracket {
 public:
  explicit UnloadBracket(DB2Tables& table) : m_table(table) {}
  ~UnloadBracket() {
    if (!m_active) return;
    // An exception that escapes a destructor ends the program, so a failure to release is
    // swallowed here. Callers that need the result use End.
    try {
      m_table.FinalizeUnload();
    } catch (...) {
    }
  }
  UnloadBracket(const UnloadBracket&) = delete;
  UnloadBracket& operator=(const UnloadBracket&) = delete;
  // The assignment is intended: the destructor finalizes only a bracket that was really opened.
  bool Begin() { return m_active = m_table.PrepareToUnload(); }
  bool End() {
    // Cleared before the call, so the destructor does not finalize a second time even if
    // FinalizeUnload throws.
    m_active = false;
    return m_table.FinalizeUnload();
  }

 private:
  DB2Tables& m_table;
  bool m_active = false;
};

}  // namespace

SQLU_LSN GetPageLSN(DB2Tables& table, uint32_t page) {
  DB2TablePage p;
  // ZeroLSN stands for an unknown page LSN. The replay loops and the backup checks skip their page
  // comparisons when they see it.
  if (!table.GetDatPage(page, p)) return ZeroLSN;
  return p.GetPageLSN();
}

// The history and the backup manager may be null, and the lookups that use them then report
// nothing found. The connection must be set before a replay, since OpenLog dereferences it.
Reconstructor::Reconstructor(DB2CLIConnection* connection, Archeologist* history, short node,
                             BackupManager* backups, long recordTime)
    : m_tRecord(recordTime),
      m_pConnection(connection),
      m_pBackups(backups),
      m_pHistory(history),
      m_pBefore(new char[IMAGE_SIZE]()),
      m_pAfter(new char[IMAGE_SIZE]()),
      m_nNode(node) {}

Reconstructor::~Reconstructor() = default;

// Readies the object for another record: images, sizes, base time and error are reset, while the
// settings from SetReconParams stay.
void Reconstructor::SetRecordTime(long recordTime) {
  m_tRecord = recordTime;
  m_tBase = TIME_END;
  m_pRecord = nullptr;
  std::memset(m_pBefore.get(), 0, IMAGE_SIZE);
  std::memset(m_pAfter.get(), 0, IMAGE_SIZE);
  m_nBeforeSize = 0;
  m_nAfterSize = 0;
  SetError(std::string());
}

void Reconstructor::Dump(Registrator& reg) const {
  reg.Write("Reconstructor::Dump(...) {");
  reg.NextLevel();
  reg.PrevLevel();
  reg.Write("} Reconstructor::Dump returns nothing\n");
}

// The cached backup list is shared with the caller, not copied: AddCachedBackup appends to it, so
// it has to outlive its use here.
void Reconstructor::SetReconParams(const SReconParams& p) {
  m_bRemoteDatabase = p.bRemoteDatabase != 0;
  m_bAmnesic = p.bAmnesic != 0;
  m_bVersion7 = p.bVersion7 != 0;
  m_bNeverReadBackups = p.bNeverReadBackups != 0;
  m_bNeverReadPageFiles = p.bNeverReadPageFiles != 0;
  m_strLFIDs = p.strLFIDs;
  m_strUserLogPath = p.strUserLogPath;
  m_strSysStoragePath = p.strSysStoragePath;
  m_nStartALFID = p.nStartALFID;
  m_tBegin = p.tBegin;
  m_strCachePath = p.strCachePath;
  m_nCacheSize = p.nCacheSize;
  m_pTFRT = p.pTFRT;
  m_pCachedBackups = p.pCachedBackups;
  m_pCachedLBData = p.pCachedLBData;
}

// Mirrors SetReconParams field by field. A new setting has to be added to both, or a copy of the
// parameters would lose it.
SReconParams Reconstructor::GetReconParams() const {
  SReconParams p;
  p.bRemoteDatabase = m_bRemoteDatabase;
  p.bAmnesic = m_bAmnesic;
  p.bVersion7 = m_bVersion7;
  p.bNeverReadBackups = m_bNeverReadBackups;
  p.bNeverReadPageFiles = m_bNeverReadPageFiles;
  p.strLFIDs = m_strLFIDs;
  p.strUserLogPath = m_strUserLogPath;
  p.strSysStoragePath = m_strSysStoragePath;
  p.nStartALFID = m_nStartALFID;
  p.tBegin = m_tBegin;
  p.strCachePath = m_strCachePath;
  p.nCacheSize = m_nCacheSize;
  p.pTFRT = m_pTFRT;
  p.pCachedBackups = m_pCachedBackups;
  p.pCachedLBData = m_pCachedLBData;
  return p;
}

// --- Slot cache ---

void Reconstructor::AddCachedBackup(long start) {
  // Without a list nothing is remembered, and CacheImageSlots then makes its pass over the image
  // on each call.
  if (m_pCachedBackups != nullptr) m_pCachedBackups->push_back(start);
}

bool Reconstructor::IsBackupCached(long start) const {
  return m_pCachedBackups != nullptr &&
         std::find(m_pCachedBackups->begin(), m_pCachedBackups->end(), start) != m_pCachedBackups->end();
}

int Reconstructor::ReadCachedSlot(unsigned long tid, unsigned long fid, unsigned long rid, const std::string& alias,
                                  long start, char* buffer) {
  return BackupSlotCache::ReadCachedSlot(m_strCachePath, tid, fid, rid, alias, start, buffer, IMAGE_SIZE);
}

SQLU_LSN Reconstructor::ReadCachedLSN(unsigned long tid, unsigned long fid, unsigned long page,
                                      const std::string& alias, long start) {
  return BackupSlotCache::ReadCachedLSN(m_strCachePath, tid, fid, page, alias, start);
}

// Collects the RIDs of the report's rows by table, for times from begin to end with both ends
// included. A RID that occurs in several rows is listed several times. Without a report the map is
// empty.
Reconstructor::SlotMap Reconstructor::GetMSlotData(long begin, long end) const {
  SlotMap map;
  if (m_pTFRT == nullptr) return map;
  for (const TFRT& row : *m_pTFRT) {
    if (row.time < begin || row.time > end) continue;
    map[TIDFID(static_cast<unsigned short>(row.tid), static_cast<unsigned short>(row.fid))].push_back(row.rid);
  }
  return map;
}

DB2BackupImage* Reconstructor::LocateBefore(long t, unsigned char granularity) const {
  if (m_pBackups == nullptr) return nullptr;
  return m_pBackups->LocateBefore(t, m_bRemoteDatabase ? "" : nullptr, kAny, kAny, granularity);
}

DB2BackupImage* Reconstructor::LocateAfter(long t) const {
  if (m_pBackups == nullptr) return nullptr;
  return m_pBackups->LocateAfter(t, m_bRemoteDatabase ? "" : nullptr, kAny, kAny, kAny);
}

// Falls back to 0 when no earlier image exists, as GetEndTime falls back to TIME_END, so the
// window stays open on that side. With images at 100, 200 and 300, the window for the one at 200
// is 100 to 300.
long Reconstructor::GetBeginTime(long t) const {
  DB2BackupImage* image = LocateBefore(t, kAny);
  return image != nullptr ? image->GetStartTimestamp() : 0;
}

long Reconstructor::GetEndTime(long t) const {
  DB2BackupImage* image = LocateAfter(t);
  return image != nullptr ? image->GetStartTimestamp() : TIME_END;
}

void Reconstructor::TrimImages() {
  // Drops trailing zero bytes, but not below the 16-bit value stored at offset 2 of the image.
  // With size 40, a stored 30 and the last nonzero byte at index 34, the size becomes 35; with
  // only zeros from index 20 on, it stops at 30. The bytes themselves are not changed.
  auto trim = [](const char* image, uint16_t& size) {
    uint16_t m = 0;
    std::memcpy(&m, image + 2, sizeof m);
    while (size > m && image[size - 1] == 0) --size;
  };
  trim(m_pBefore.get(), m_nBeforeSize);
  trim(m_pAfter.get(), m_nAfterSize);
}

void Reconstructor::CacheImageSlots(DB2BackupImage* image) {
  if (image == nullptr || m_bNeverReadBackups) return;
  const long start = image->GetStartTimestamp();
  // One pass serves many records, so an image already in the list is not read again.
  if (IsBackupCached(start)) return;
  // One pass over the image writes the slots of every masked update of the
  // report between the images before and after it.
  image->CacheSlots(GetMSlotData(GetBeginTime(start), GetEndTime(start)), m_strCachePath);
  // Recorded only after CacheSlots returns, so a pass that throws does not count as done.
  AddCachedBackup(start);
}

bool Reconstructor::TableInImage(DB2BackupImage* image, unsigned short tid, unsigned short fid) {
  DB2Tables table;
  return table.Open(image, tid, fid);
}

// Tries the slot cache first and opens the table in the image only on a miss. found tells whether
// either source could be consulted; the return value tells whether row bytes were obtained. They
// differ for an empty slot, where found is true and the result false.
bool Reconstructor::ReadImageRow(DB2BackupImage* image, char* buffer, uint16_t& size, SQLU_LSN& pageLSN,
                                 bool& found, const char* trace) {
  found = false;
  const unsigned short tid = m_pRecord->GetTablespaceId();
  const unsigned short fid = m_pRecord->GetTableId();
  const uint32_t rid = m_pRecord->GetRID();
  const int n = ReadCachedSlot(tid, fid, rid, image->GetDatabase(), image->GetStartTimestamp(), buffer);
  // A negative result means the slot is not cached. Zero is a real answer, a slot cached as empty,
  // and must not lead to another read of the image.
  if (n >= 0) {
    size = static_cast<uint16_t>(n);
    pageLSN = ReadCachedLSN(tid, fid, PageOf(rid), image->GetDatabase(), image->GetStartTimestamp());
    found = true;
    return n > 0;
  }
  DB2Tables table;
  if (!table.Open(image, tid, fid)) return false;
  found = true;
  Reg.Write(trace, tid, fid);
  const unsigned short slotSize = table.GetSlotSize(PageOf(rid), SlotOf(rid));
  size = slotSize;
  bool known = false;
  if (slotSize >= 1 && slotSize <= IMAGE_SIZE) {
    known = table.GetSlotImage(PageOf(rid), SlotOf(rid), buffer, IMAGE_SIZE);
    // Read even if the slot image could not be fetched, because the page LSN still decides which
    // log records the page already holds.
    pageLSN = GetPageLSN(table, PageOf(rid));
  }
  return known;
}

// Returns -1 if the table cannot be opened, which lets RollBack turn to the backup, 0 if the
// unload bracket fails, which ends the attempt, and 1 once the read has finished. A result of 1
// with size 0 means there are no row bytes.
int Reconstructor::ReadLiveRow(char* buffer, uint16_t& size, SQLU_LSN& pageLSN) {
  const uint32_t rid = m_pRecord->GetRID();
  DB2Tables table;
  if (!table.Open(m_pConnection, m_pRecord->GetTablespaceId(), m_pRecord->GetTableId())) return -1;
  UnloadBracket bracket(table);
  // A failed Begin leaves the bracket inactive, so nothing is finalized on this return.
  if (!bracket.Begin()) return 0;
  const unsigned short slotSize = table.GetSlotSize(PageOf(rid), SlotOf(rid));
  size = slotSize;
  if (slotSize >= 1 && slotSize <= IMAGE_SIZE) {
    if (table.GetSlotImage(PageOf(rid), SlotOf(rid), buffer, IMAGE_SIZE))
      pageLSN = GetPageLSN(table, PageOf(rid));
    else
      size = 0;
  }
  // The bytes count only if the bracket also closes properly.
  if (!bracket.End()) return 0;
  return 1;
}

// --- Masked updates ---

bool Reconstructor::ReconstructMaskedUpdate(DB2LogRecord* record, MetaInformer& meta,
                                            ReconstructionDirection direction) {
  BoundLogger bl("Reconstructor::ReconstructMaskedUpdate", "%p, %d", static_cast<void*>(record),
                 static_cast<int>(direction));
  m_pRecord = record;
  SetError(std::string());
  const long R = m_tRecord;
  const unsigned short T = record->GetTablespaceId();
  const unsigned short F = record->GetTableId();
  // B and A bound the replay around the record time R. The defaults mean that no image was found:
  // TIME_END makes RollBack try the live table, and 0 reaches back to the start of time.
  long B = TIME_END;
  long A = 0;
  DB2BackupImage* forwardImage = nullptr;
  DB2BackupImage* backwardImage = nullptr;
  bool opened = false;
  bool created = false;

  // An image that holds the table is accepted. So is a full image that holds only the tablespace:
  // the search stops there with opened still false, which leads to the check for a later table
  // creation. Incremental and delta images carry only changed data, so a missing table proves
  // nothing there.
  auto accepted = [&](DB2BackupImage* image) {
    opened = TableInImage(image, T, F);
    if (opened) return true;
    return image->ContainsTablespace(T) && !image->IsIncremental() && !image->IsDelta();
  };

  if (bl.IsActive()) bl("Before for(;;)\n");
  // The loop has no condition of its own: t moves to the start of each rejected image so that the
  // next lookup goes further back, and a null image ends it.
  for (long t = R;;) {
    if (bl.IsActive()) bl("Before LocateBefore\n");
    DB2BackupImage* image = LocateBefore(t, kAny);
    if (bl.IsActive()) bl("After LocateBefore: pBImage = %x\n", PointerText(image));
    if (image == nullptr) {
      Reg.Write("warning: LocateBefore(%s) returned NULL\n", TSStr(t).c_str());
      break;
    }
    t = image->GetStartTimestamp();
    if (bl.IsActive()) bl("found backup image %p at %s\n", static_cast<void*>(image), TSStr(t).c_str());
    if (accepted(image)) {
      if (bl.IsActive()) bl("found our tablespace in this backup image. Good\n");
      forwardImage = image;
      A = t;
      break;
    }
    if (bl.IsActive()) bl("but our tablespace is not found\n");
  }
  if (bl.IsActive()) bl("After \"for(;;){...}\" pRollForwardImage = %x\n", PointerText(forwardImage));
  // No image had the table. If history shows it was created between the nearest earlier image, or
  // time 0 without one, and the record, the replay can start at that point.
  if (!opened) {
    DB2BackupImage* image = LocateBefore(R, kAny);
    const long t0 = image != nullptr ? image->GetStartTimestamp() : 0;
    if (image == nullptr) Reg.Write("we just not found backup earlier than %s.\n", TSStr(R).c_str());
    created = m_pHistory != nullptr && m_pHistory->CARD_HasElementOf(T, F, t0, R, {ha_CreateTable});
    if (created) {
      A = t0;
      // The table did not exist at t0: the replay starts from an empty row.
      forwardImage = nullptr;
    }
  }
  if (bl.IsActive()) bl("search for backup after this record...\n");
  // The same search towards later images. If it finds none, B stays TIME_END and the backward base
  // is the live table.
  for (long t = R;;) {
    DB2BackupImage* image = LocateAfter(t);
    if (image == nullptr) break;
    t = image->GetStartTimestamp();
    if (bl.IsActive()) bl("got backup image %p, tstamp=%s\n", static_cast<void*>(image), TSStr(t).c_str());
    if (TableInImage(image, T, F) ||
        (image->ContainsTablespace(T) && !image->IsIncremental() && !image->IsDelta())) {
      if (bl.IsActive()) bl("... and found our tablespace. assign time and image for rolling back\n");
      backwardImage = image;
      B = t;
      break;
    }
    if (bl.IsActive()) bl("tspace not found. may be next attempt will be more lucky?\n");
  }
  if (bl.IsActive()) bl("After while (pBImage...) pRollBackImage = %x\n", PointerText(backwardImage));

  // A reorganization moves rows to new RIDs, so a replay that follows one RID cannot cross it.
  // Without history neither direction is barred.
  bool forwardBarred = false;
  bool backwardBarred = false;
  if (m_pHistory != nullptr) {
    long from = A;
    if (created) {
      std::vector<HistoryEntry> entries;
      m_pHistory->GetTimeframeActivity(A, R, T, F, entries);
      // Starts at R, an interval with nothing before the record, and is moved back once a creation
      // is found.
      from = R;
      // Walks from the end of the list to take the last creation, so a reorganization of an
      // earlier table with the same ids does not count. With creations at 100 and 200 and a
      // reorganization at 120, from becomes 200 and forward stays allowed.
      for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->action == ha_CreateTable) {
          from = it->tstamp;
          break;
        }
      }
    }
    forwardBarred = m_pHistory->CARD_HasElementOf(T, F, from, R, {ha_ReorgTable});
    // Backward is barred by a reorganization or drop between the record and the later base, and
    // also by an alteration between the earlier base and the record.
    backwardBarred = m_pHistory->CARD_HasElementOf(T, F, R, B, {ha_ReorgTable, ha_DropTable}) ||
                     m_pHistory->CARD_HasElementOf(T, F, A, R, {ha_AlterTable});
  }
  Reg.Write("ROLLFORWARD: is %sallowed\n", forwardBarred ? "not " : "");
  Reg.Write("ROLLBACK: is %sallowed\n", backwardBarred ? "not " : "");

  // The callback lets the plan ask for the record number range of a time span.
  const auto attempts = ReplayPlan::Choose(
      static_cast<int>(direction), R, A, B, forwardBarred, backwardBarred,
      [&meta](long from, long to) { return meta.GetRecNumberRange(from, to); }, static_cast<long>(std::time(nullptr)),
      T, F, record->GetURID());
  bool done = false;
  for (const ReplayPlan::Attempt& a : attempts) {
    // Set anew for each attempt, because RollBack replaces TIME_END with the current time when it
    // uses the live table. The first attempt that succeeds ends the loop.
    m_tBase = a.baseTime;
    done = a.forward ? RollForward(forwardImage) : RollBack(backwardImage);
    if (done) break;
  }
  bl.SetValue_bool(done);
  return done;
}

// The first listing stays: later calls change nothing. A null argument starts a new listing.
void Reconstructor::ShareLogListing(std::shared_ptr<DB2ArchiveLog::Listing> learnt) {
  if (m_pLogListing == nullptr) m_pLogListing = learnt != nullptr ? std::move(learnt) : DB2ArchiveLog::NewListing();
}

// The path, period and file settings are applied before Open. The period runs from the older to
// the newer end, whichever way the replay goes.
std::unique_ptr<DB2Log> Reconstructor::OpenLog(long from, long to, long startALFID) {
  std::unique_ptr<DB2Log> log(DB2LogFactory::Get().Create());
  if (m_pLogListing != nullptr) log->SetSharedListing(m_pLogListing);
  log->SetOptionX(m_bRemoteDatabase);
  log->SetUserLogPath(m_strUserLogPath.c_str());
  log->SetSysStoragePath(m_strSysStoragePath);
  // The cache calls are static, so they affect the log cache as a whole and not just this log.
  if (!m_strCachePath.empty()) DB2Log::Cache_SetBase(m_strCachePath.c_str());
  // The size is given in units of 1048576 bytes and widened before the product: 4096 units make
  // 4294967296 bytes, more than 32 bits can hold.
  if (m_nCacheSize != 0) DB2Log::Cache_ChangeSize(static_cast<unsigned long long>(m_nCacheSize) * 1048576ull);
  log->SetPeriodTime(from, to);
  log->SetLFIDs(m_strLFIDs);
  log->SetStartALFID(static_cast<int>(startALFID));
  log->SetAmnesic(m_bAmnesic);
  if (!log->Open(*m_pConnection)) {
    const std::string error = log->GetError();
    // Unlike most failures here, this one leaves by exception and so also ends the remaining
    // attempts.
    throw Exception("QEV0108E", error.c_str());
  }
  return log;
}

bool Reconstructor::LogReachesBase(DB2Log& log, DB2BackupImage* image, bool forward, bool fromLive) const {
  // Contact with the base is tested only when no log file ids were set, or when an amnesic run has
  // a begin time. Otherwise the log is accepted as it is.
  const bool check = m_strLFIDs.empty() || (m_tBegin > 0 && m_bAmnesic);
  if (!check) return true;
  if (forward) {
    const unsigned long first = log.GetFirstLogFileID();
    if (first == 0 || first == 0xFFFFFFFFul) return true;
    // Going forward the log must contain the last log file of the image; going back to an image it
    // must contain the first one. Otherwise changes next to the base could be missing from the
    // replay.
    return image != nullptr && log.IsLogFileContained(image->GetLastLog().c_str());
  }
  if (fromLive) return log.GetMaxALFID() == -1;
  if (image != nullptr) return log.IsLogFileContained(image->GetFirstLog().c_str());
  return true;
}

bool Reconstructor::SetImage(char* image, uint16_t& size, const char* row, unsigned short length) {
  // Checked before the copy, so a row that does not fit leaves the image and its size as they
  // were.
  if (length > IMAGE_SIZE || row == nullptr) {
    SetError(MessageOf(Exception("QEV0881E", static_cast<int>(length), 0)));
    return false;
  }
  std::memcpy(image, row, length);
  size = length;
  return true;
}

// XOR undoes itself, so the same call turns a before image into an after image and back: 0x41 with
// mask 0x03 gives 0x42, and 0x42 with 0x03 gives 0x41 again.
bool Reconstructor::XorMask(const DB2LogRecord& rec, char* image, uint16_t& size) {
  const unsigned int offset = rec.GetMaskOffset();
  const unsigned int length = rec.GetMaskLength();
  const char* mask = rec.GetMask();
  if (offset + length > IMAGE_SIZE || (length > 0 && mask == nullptr)) {
    SetError(MessageOf(Exception("QEV0881E", static_cast<int>(length), static_cast<int>(offset))));
    return false;
  }
  // The size grows to cover the mask but does not shrink: size 20 with a mask of 6 bytes at offset
  // 18 gives 24.
  size = static_cast<uint16_t>(std::max<unsigned int>(size, offset + length));
  if (length > 0) memxor(image + offset, mask, length);
  return true;
}

// Moves the row one change ahead. known tells whether the bytes are a real row: a full image sets
// it, a delete clears it, and a mask leaves it alone, since a mask over unknown bytes gives
// unknown bytes.
bool Reconstructor::ApplyForward(DB2LogRecord& rec, char* image, uint16_t& size, bool& known) {
  char* row = nullptr;
  switch (rec.GetFunctionId()) {
    case DB2LogRecord::IF_UPDATE_RECORD:
    case DB2LogRecord::IF_INSERT_RECORD: {
      const unsigned short n = rec.GetFinalDataImage(&row);
      if (!SetImage(image, size, row, n)) return false;
      known = true;
      return true;
    }
    case DB2LogRecord::IF_DELETE_RECORD:
      size = 0;
      known = false;
      return true;
    default:
      return XorMask(rec, image, size);
  }
}

// The reverse of ApplyForward: it takes the initial image of an update or delete, and undoing an
// insert leaves no row. It works on m_pAfter, because the target's own mask is removed only after
// these steps.
bool Reconstructor::ApplyBackward(DB2LogRecord& rec, bool& known) {
  char* row = nullptr;
  switch (rec.GetFunctionId()) {
    case DB2LogRecord::IF_UPDATE_RECORD:
    case DB2LogRecord::IF_DELETE_RECORD: {
      Reg.Write("UPDATE|DELETE");
      const unsigned short n = rec.GetInitialDataImage(&row);
      Reg.Write("update size = %d", static_cast<int>(n));
      if (!SetImage(m_pAfter.get(), m_nAfterSize, row, n)) return false;
      known = true;
      return true;
    }
    case DB2LogRecord::IF_INSERT_RECORD:
      Reg.Write("INSERT");
      m_nAfterSize = 0;
      known = false;
      return true;
    default:
      Reg.Write("MASKED UPDATE");
      return XorMask(rec, m_pAfter.get(), m_nAfterSize);
  }
}

bool Reconstructor::RollForward(DB2BackupImage* image) {
  BoundLogger bl("Reconstructor::RollForward", "%p", static_cast<void*>(image));
  const long A = m_tBase;
  // Must come before ReadImageRow, which looks for the row in the slot cache first.
  CacheImageSlots(image);
  // The replay goes on even if the base row is unknown, because a later insert or full update
  // supplies the whole row.
  bool known = false;
  SQLU_LSN pageLSN = ZeroLSN;
  m_nBeforeSize = 0;
  if (image != nullptr) {
    bool found = false;
    known = ReadImageRow(image, m_pBefore.get(), m_nBeforeSize, pageLSN, found,
                         "Reconstructor::RollForward:Table.Open(m_pBImage, %d, %d)\n");
  }
  // A page that holds the update already is no base to replay it onto.
  if (pageLSN != ZeroLSN && !(pageLSN < m_pRecord->GetRawLSN())) {
    SetError(MessageOf(Exception("QEV0883E", m_pRecord->GetURID().c_str())));
    bl.SetValue_bool(false);
    return false;
  }

  ReplayWalk walk(OpenLog(A, m_tRecord, m_nStartALFID));
  if (!LogReachesBase(walk.Log(), image, true, false)) {
    bl.SetValue_bool(false);
    return false;
  }
  bool met = false;
  bool damaged = false;
  long commitTime = 0;
  while (!met && !damaged && walk.NextTransaction(commitTime)) {
    // A transaction committed at or before the base time belongs to the base: with A at 100, a
    // commit at 100 is skipped and one at 101 replayed.
    if (commitTime <= A) continue;
    for (int i = 0; i < walk.Count() && !met && !damaged; ++i) {
      DB2LogRecord& rec = walk.Record(i);
      // Tested ahead of the row filters. Earlier changes in the target's own transaction are
      // replayed, later ones are not, so m_pBefore stops just short of the update.
      if (IsTarget(rec, *m_pRecord)) {
        met = true;
        break;
      }
      if (!OfRow(rec, *m_pRecord) || !ReplayWalk::IsUsable(rec)) continue;
      // An online image's page may hold changes committed after its start:
      // those are on the page already.
      if (pageLSN != ZeroLSN && !(pageLSN < rec.GetRawLSN())) continue;
      damaged = !ApplyForward(rec, m_pBefore.get(), m_nBeforeSize, known);
    }
  }
  // The error text was already set by SetImage or XorMask.
  if (damaged) return false;
  if (!met) {
    SetError(MessageOf(Exception("QEV0880E", m_pRecord->GetURID().c_str())));
    bl.SetValue_bool(false);
    return false;
  }
  // m_pBefore is complete at this point; a copy with the target's mask applied gives the after
  // image.
  std::memcpy(m_pAfter.get(), m_pBefore.get(), m_nBeforeSize);
  m_nAfterSize = m_nBeforeSize;
  if (!XorMask(*m_pRecord, m_pAfter.get(), m_nAfterSize)) return false;
  bl.SetValue_bool(known);
  // False when the masks ran over a base that was not known, even though both buffers have been
  // filled.
  return known;
}

bool Reconstructor::RollBack(DB2BackupImage* image) {
  BoundLogger bl("Reconstructor::RollBack", "%p", static_cast<void*>(image));
  CacheImageSlots(image);
  bool known = false;
  SQLU_LSN pageLSN = ZeroLSN;
  bool fromLive = false;
  m_nAfterSize = 0;
  if (m_tBase == TIME_END && !m_bNeverReadPageFiles) {
    const int live = ReadLiveRow(m_pAfter.get(), m_nAfterSize, pageLSN);
    // Only -1, a table that could not be opened, goes on to the backup below.
    if (live == 0) return false;
    if (live == 1) {
      fromLive = true;
      // Taken after the live read, so the log window also covers changes committed during it. The
      // page LSN test in the loop drops those the page did not yet hold.
      m_tBase = static_cast<long>(std::time(nullptr));
      known = m_nAfterSize >= 1 && m_nAfterSize <= IMAGE_SIZE;
      // The live page must hold the update already.
      if (pageLSN < m_pRecord->GetRawLSN()) {
        bl.SetValue_bool(false);
        return false;
      }
    }
  }
  bool fromBackup = false;
  if (!fromLive && !m_bNeverReadBackups && image != nullptr) {
    known = ReadImageRow(image, m_pAfter.get(), m_nAfterSize, pageLSN, fromBackup,
                         "Reconstructor::RollBack:Table.Open(m_pBImage, %d, %d)\n");
    if (pageLSN != ZeroLSN && pageLSN < m_pRecord->GetRawLSN()) {
      SetError(MessageOf(Exception("QEV0884E", m_pRecord->GetURID().c_str())));
      bl.SetValue_bool(false);
      return false;
    }
  }
  // An amnesic run does not read the log before its begin time. The shift stays in m_tRecord after
  // this call.
  if (m_tRecord < m_tBegin && m_bAmnesic) m_tRecord = m_tBegin;

  ReplayWalk walk(OpenLog(m_tRecord, m_tBase, m_nStartALFID));
  if (!LogReachesBase(walk.Log(), fromBackup ? image : nullptr, false, fromLive)) {
    bl.SetValue_bool(false);
    return false;
  }
  // The log is read oldest first but must be undone newest first, so the records are gathered here
  // and applied after the walk.
  MemoryStorage undo;
  undo.Open("undolist", somTemporary);
  bool found = false;
  long commitTime = 0;
  while (walk.NextTransaction(commitTime)) {
    if (commitTime < m_tRecord) continue;
    // Stopping here relies on transactions arriving in order of commit time; one committed exactly
    // at the base time is still included.
    if (commitTime > m_tBase) break;
    for (int i = 0; i < walk.Count(); ++i) {
      DB2LogRecord& rec = walk.Record(i);
      // Records up to and including the target are passed over. The target stays out of the undo
      // list because its mask is applied separately at the end.
      if (!found) {
        found = IsTarget(rec, *m_pRecord);
        continue;
      }
      if (!OfRow(rec, *m_pRecord) || !ReplayWalk::IsUsable(rec)) continue;
      // A base page older than the record never held it.
      if (pageLSN != ZeroLSN && pageLSN < rec.GetRawLSN()) continue;
      undo.Add(rec, -1);
    }
  }
  walk.Finish();
  if (!found) {
    SetError(MessageOf(Exception("QEV0880E", m_pRecord->GetURID().c_str())));
    bl.SetValue_bool(false);
    return false;
  }
  Reg.Write("run on the UndoList (%d .. 0]", undo.GetNumRecords());
  DB2LogRecord rec;
  // With a first update U1 and a second U2 after the target, U2 is undone before U1, which leaves
  // the row as the target wrote it.
  for (int i = undo.GetNumRecords() - 1; i >= 0; --i) {
    undo.Read(i, &rec, nullptr);
    if (!ApplyBackward(rec, known)) return false;
  }
  // m_pAfter now holds the row just after the target, and applying the target's mask to a copy
  // gives the before image.
  std::memcpy(m_pBefore.get(), m_pAfter.get(), m_nAfterSize);
  m_nBeforeSize = m_nAfterSize;
  if (!XorMask(*m_pRecord, m_pBefore.get(), m_nBeforeSize)) return false;
  bl.SetValue_bool(known);
  return known;
}
