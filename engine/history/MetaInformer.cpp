#include "history/MetaInformer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <iterator>

#include "foundation/Block.h"
#include "foundation/BoundLogger.h"
#include "foundation/Exception.h"
#include "foundation/FileHelpers.h"
#include "foundation/FileStorage.h"
#include "foundation/LogUtils.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/TextUtils.h"
#include "foundation/UIDirector.h"
#include "history/CatalogSort.h"
#include "history/StagedFileSet.h"
#include "logs/DB2ArchiveLog.h"
#include "logs/DB2LogRecord.h"
#include "reports/ReportWriter.h"

QEV_REVISION(MetaInformer);

namespace {

const char* const kDefaultBase = "./sysstorage";
const char* const kTranStore = "Transactions";
const char* const kLogStore = "LogFiles";
const char* const kMetaFile = "metadata";
const char* const kProbeFile = "writechk";
// The name under which the three files are saved together.
const char* const kFileSet = "logcatalog";
constexpr long kMetaDataSize = 5;
// Bytes of catalog records a staged store holds back between writes.
constexpr size_t kStageBuffer = 1 << 20;
// Records of the two stores carry no time of their own.
constexpr long kNoRecordTime = -1;
// Entries the transaction catalog holds in memory before a walk writes them
// to its store (SpillTransactions).
constexpr size_t kSpillEntries = 16384;
size_t g_SpillEntries = kSpillEntries;
// Open transactions checked at the end of the list before it is searched.
constexpr size_t kRecentOpen = 8;

// A database name becomes a directory name: it must not lead out of the
// system-storage directory.
void CheckDatabaseName(const std::string& name) {
  if (name == "." || name == ".." || name.find('/') != std::string::npos) throw Exception("QEV0723E", name.c_str());
}

std::string CatalogDir(const std::string& base, const std::string& database, short node) {
  CheckDatabaseName(database);
  return base + "/" + database + "/" + MetaInformer::NodeDirectory(node);
}

// Both files of a store, neither, or a store that is refused as incomplete.
bool StoreExists(const std::string& path) {
  const bool data = FileExists((path + ".mlg").c_str());
  const bool index = FileExists((path + ".mlx").c_str());
  if (data != index) {
    Exception e("QEV0721E", path.c_str());
    e.AddParm(path + (data ? ".mlx" : ".mlg"));
    throw e;
  }
  return data;
}

// The 4-byte time and the lite byte of a "metadata" file of exactly 5 bytes.
bool ReadMetaData(const std::string& path, int32_t& time, bool& lite) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  unsigned char bytes[kMetaDataSize];
  const bool ok = fseek(f, 0, SEEK_END) == 0 && ftell(f) == kMetaDataSize && fseek(f, 0, SEEK_SET) == 0 &&
                  fread(bytes, 1, sizeof bytes, f) == sizeof bytes;
  fclose(f);
  if (!ok) return false;
  memcpy(&time, bytes, 4);
  lite = bytes[4] != 0;
  return true;
}

uint32_t FirstItemOf(FileStorage& store, int index) {
  Block block;
  store.ReadBlock(index, &block, nullptr);
  return block.ShiftSize();
}

// The LSN of a catalog key (its 48-bit big-endian number).
SQLU_LSN LSNOfKey(uint64_t key) {
  SQLU_LSN lsn;
  for (int i = 5; i >= 0; --i, key >>= 8) lsn.lsnChar[i] = static_cast<unsigned char>(key & 0xFF);
  return lsn;
}

UDate DateOf(long seconds) { return static_cast<UDate>(seconds) * 1000.0; }

// Appends the entries to the catalog's vector, taking over their storage
// when the vector is empty.
template <class Vector>
void TakeOver(Vector& catalog, Vector& entries) {
  if (catalog.empty())
    catalog.swap(entries);
  else
    catalog.insert(catalog.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
}

// Asks the system to back the whole 2 MiB extents of a large block with huge
// pages: a catalog of a long walk fills tens of megabytes, and taking them
// page by page costs more than the walk's own work. Advice only: a system
// without huge pages ignores it.
void AdviseHugePages(void* p, size_t bytes) {
  constexpr uintptr_t kHuge = 2u << 20;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

std::string LFIDToFN(unsigned long logFile) {
  const uint32_t n = static_cast<uint32_t>(logFile);
  if (n == MetaInformer::NO_LOG) return "<ACTIVE LOG>";
  char name[32];
  snprintf(name, sizeof name, "S%07u.LOG", n);
  return name;
}

MetaInformer::MetaInformer() { ClearCatalog(false); }

MetaInformer::MetaInformer(bool lite) { ClearCatalog(lite); }

MetaInformer::~MetaInformer() = default;

void MetaInformer::Dump(Registrator& reg) const {
  reg.Write("MetaInformer::Dump(...) {\n");
  reg.Write("} MetaInformer::Dump returns nothing\n");
}

void MetaInformer::ClearCatalog(bool lite) {
  m_StoredTrans.Detach();
  m_vTranCatalog.clear();
  m_vLogCatalog.clear();
  m_strBasePath.clear();
  m_strDBName.clear();
  m_nLastUpdateTime = 0;
  m_vOpenTrans.clear();
  m_CurrentLog.erase();
  m_bNewLog = true;
  m_bSkipTran = false;
  m_bLogInCatalog = false;
  m_nLogIndex = 0;
  m_nTranIndex = 0;
  m_nCheckpointLogs = 0;
  m_nCheckpointTrans = 0;
  m_bSkipOpenCheck = true;
  m_nNodeNumber = 0;
  m_bLite = lite;
  m_nNextSpill = g_SpillEntries;
}

void MetaInformer::SetBasePath(const std::string& path, short node) {
  m_strBasePath = path;
  m_nNodeNumber = node;
}

bool MetaInformer::RewindToStart(bool lite) {
  BoundLogger bl("MetaInformer::RewindToStart", "%s", lite ? "true" : "false");
  const std::string name = m_strDBName, base = m_strBasePath;
  const short node = m_nNodeNumber;
  ClearCatalog(lite);
  m_strDBName = name;
  m_strBasePath = base;
  m_nNodeNumber = node;
  bl.SetValue_bool(true);
  return true;
}

void MetaInformer::SetLastUpdateTime() { m_nLastUpdateTime = static_cast<int32_t>(time(nullptr)); }

// --- Lookups of the collection ---

int32_t MetaInformer::FindLog(uint32_t logFile) const {
  return find_sort_key(m_vLogCatalog, 0, static_cast<int32_t>(m_vLogCatalog.size()), logFile);
}

// The catalog's order merges the stored entries and the ones in memory; a
// position counts the entries of both before it.

size_t MetaInformer::TranCount() const {
  return static_cast<size_t>(m_StoredTrans.LiveCount()) + m_vTranCatalog.size();
}

bool MetaInformer::LastTranKey(uint64_t& key) const {
  uint64_t stored = 0;
  const bool any = m_StoredTrans.LastLiveKey(stored);
  if (m_vTranCatalog.empty()) {
    key = stored;
    return any;
  }
  key = CatalogKey(m_vTranCatalog.back());
  if (any && stored > key) key = stored;
  return true;
}

int32_t MetaInformer::FindTran(const SQLU_LSN& urid, SCatalogTransaction* out) const {
  const uint64_t key = CatalogKey(urid);
  const int32_t held = find_sort_key(m_vTranCatalog, 0, static_cast<int32_t>(m_vTranCatalog.size()), key);
  if (held >= 0) {
    if (out != nullptr) *out = m_vTranCatalog[static_cast<size_t>(held)];
    const int32_t n = m_StoredTrans.CountNotGreater(key);
    return held + n - m_StoredTrans.RemovedBelow(n);
  }
  const int32_t i = m_StoredTrans.Find(key);
  if (i < 0 || m_StoredTrans.IsRemoved(i)) return -1;
  if (out != nullptr) m_StoredTrans.Read(i, *out);
  // Entries in memory with the same URID would follow the stored one.
  const auto below = std::lower_bound(m_vTranCatalog.begin(), m_vTranCatalog.end(), key,
                                      [](const SCatalogTransaction& t, uint64_t k) { return CatalogKey(t) < k; });
  return i - m_StoredTrans.RemovedBelow(i) + static_cast<int32_t>(below - m_vTranCatalog.begin());
}

template <class F>
void MetaInformer::ForEachTran(F f) const {
  const int32_t count = m_StoredTrans.Count();
  int32_t i = 0;
  size_t j = 0;
  SCatalogTransaction stored;
  bool have = false;
  auto next = [&] {
    while (i < count && m_StoredTrans.IsRemoved(i)) ++i;
    have = i < count;
    if (have) m_StoredTrans.Read(i++, stored);
  };
  next();
  while (have || j < m_vTranCatalog.size()) {
    if (have && (j == m_vTranCatalog.size() || !(CatalogKey(m_vTranCatalog[j]) < CatalogKey(stored)))) {
      f(stored);
      next();
    } else {
      f(m_vTranCatalog[j++]);
    }
  }
}

MetaInformer::TranVector MetaInformer::GetCatTranVec() const {
  TranVector all;
  all.reserve(TranCount());
  ForEachTran([&all](const SCatalogTransaction& t) { all.push_back(t); });
  return all;
}

bool MetaInformer::TransactionInVector(const SQLU_LSN& urid, TranVector::iterator& it) {
  // Transactions running side by side are the last few that started.
  const uint64_t key = CatalogKey(urid);
  const size_t size = m_vOpenTrans.size();
  for (size_t i = size; i > 0 && i + kRecentOpen > size; --i) {
    if (CatalogKey(m_vOpenTrans[i - 1]) == key) {
      it = m_vOpenTrans.begin() + static_cast<std::ptrdiff_t>(i - 1);
      return true;
    }
  }
  const int32_t i = find_sort_key(m_vOpenTrans, 0, static_cast<int32_t>(size), key);
  if (i < 0) return false;
  it = m_vOpenTrans.begin() + i;
  return true;
}

bool MetaInformer::TransactionInCatalog(const SQLU_LSN& urid) {
  if (!m_bSkipOpenCheck) {
    TranVector::iterator it;
    if (TransactionInVector(urid, it)) return false;
    m_bSkipOpenCheck = true;
  }
  // The cached position and the one after it (URIDs of a file are asked in
  // ascending order), then a URID above every catalogued one, spare most
  // searches.
  // A URID above every catalogued one (the common case of a walk going
  // forward) spares the search.
  uint64_t last = 0;
  if (!LastTranKey(last) || CatalogKey(urid) > last) return false;
  const int32_t i = FindTran(urid);
  if (i < 0) return false;
  m_nTranIndex = static_cast<uint32_t>(i);
  return true;
}

bool MetaInformer::LogInCatalog(unsigned long logFile) {
  const uint32_t n = static_cast<uint32_t>(logFile);
  if (m_CurrentLog.GetLogFile() == n) return false;
  if (m_nLogIndex < m_vLogCatalog.size() && m_vLogCatalog[m_nLogIndex].GetLogFile() == n) return true;
  const int32_t i = FindLog(n);
  if (i < 0) return false;
  m_nLogIndex = static_cast<uint32_t>(i);
  return true;
}

bool MetaInformer::LogReliable(unsigned long logFile) {
  if (!LogInCatalog(logFile)) return false;
  return m_vLogCatalog[m_nLogIndex].GetReliable();
}

// --- Collection ---

inline void MetaInformer::CountInFile(DB2ArchiveLog* reader, uint32_t n, const SQLU_LSN& urid, const TIDFID* tid) {
  if (m_CurrentLog.GetLogFile() != n) {
    m_bLogInCatalog = LogInCatalog(n);
    if (!m_bNewLog) InsertCurrLog();
  }
  if (m_bLogInCatalog) return;
  if (m_bNewLog) {
    m_CurrentLog.SetLogFile(n);
    m_CurrentLog.SetModifyTime(reader != nullptr ? static_cast<int32_t>(reader->GetCurrentLogFileModifyTime()) : 0);
    m_bNewLog = false;
  }
  m_CurrentLog.IncRecCount();
  if (!m_bLite) {
    m_CurrentLog.InsertTransactionID(urid);
    if (tid != nullptr) m_CurrentLog.InsertTableID(*tid);
  }
}

void MetaInformer::Process(DB2ArchiveLog* reader, DB2LogRecord* record) {
  // Runs for every record of a walk: no trace scope, and every lookup checks
  // the cached position before it searches.
  const uint32_t n = reader != nullptr ? static_cast<uint32_t>(reader->GetCurrentLogFileID()) : NO_LOG;
  if (LogReliable(n)) return;

  const SQLU_LSN urid = record->GetRawURID();
  const unsigned short type = record->GetType();
  const bool first = CatalogKey(record->GetRawPrevTranLSN()) == 0;
  const bool terminal = IsTerminalType(type);
  const bool names = !m_bLite && type == DB2LogRecord::RT_NORMAL;
  TIDFID tid;
  if (names) tid = TIDFID(record->GetTablespaceId(), record->GetTableId());

  CountInFile(reader, n, urid, names ? &tid : nullptr);

  // A transaction that is catalogued already (its records are read again)
  // is not followed a second time. Only its own records are passed over:
  // records of other transactions between them are followed as usual.
  if (!m_bLite && first && TransactionInCatalog(urid)) return;

  // Follows the transaction t; inList tells whether t is an element of the
  // open list.
  auto follow = [&](SCatalogTransaction& t, bool inList) {
    if (!m_bLite) {
      t.IncRecCount();
      if (names) t.InsertTableID(tid);
    }
    if (terminal) {
      t.SetEndLog(n);
      t.SetTerminalRec(STerminalRec(static_cast<int32_t>(record->GetTimestamp()), record->GetAuthId(),
                                    static_cast<int16_t>(type)));
      if (m_bLite)
        InsertCurrTran(&t);
      else
        EndTransaction(std::move(t));  // the open entry is done with: it moves
      m_bSkipTran = false;
    } else if (!inList) {
      insert_sort(m_vOpenTrans, std::move(t));  // a new entry, done with here
    }
  };
  TranVector::iterator it;
  if (TransactionInVector(urid, it)) {
    m_bSkipOpenCheck = false;
    follow(*it, true);
  } else if (first) {
    SCatalogTransaction fresh;
    fresh.SetStartLog(n);
    fresh.SetTransactionID(urid);
    follow(fresh, false);
  }
}

void MetaInformer::CountRecordOfActiveLog(DB2ArchiveLog* reader, DB2LogRecord* record) {
  const uint32_t n = reader != nullptr ? static_cast<uint32_t>(reader->GetCurrentLogFileID()) : NO_LOG;
  if (n == NO_LOG || m_CurrentLog.GetLogFile() == n || LogReliable(n)) return;
  const SQLU_LSN urid = record->GetRawURID();
  TIDFID tid;
  const bool names = !m_bLite && record->GetType() == DB2LogRecord::RT_NORMAL;
  if (names) tid = TIDFID(record->GetTablespaceId(), record->GetTableId());
  CountInFile(reader, n, urid, names ? &tid : nullptr);
  // The transaction was followed with the active log as the file of this
  // record: one it began was opened there. In lite mode one it ended stays
  // in the open list with the active log as its end, and the files it spans
  // were not evaluated. (In full mode such a transaction is catalogued with
  // the active log as its end, which the restored catalog drops: the
  // checkpoint is refused and the walk starts afresh.)
  TranVector::iterator it;
  if (!TransactionInVector(urid, it)) return;
  if (IsTerminalType(record->GetType())) {
    if (m_bLite && it->GetEndLog() == NO_LOG) {
      it->SetEndLog(n);
      InsertCurrTran(&*it);
    }
  } else if (CatalogKey(record->GetRawPrevTranLSN()) == 0 && it->GetStartLog() == NO_LOG) {
    it->SetStartLog(n);
  }
}

void MetaInformer::InsertCurrTran(const SCatalogTransaction* transaction) {
  if (m_bLite) {
    // The ended transaction stays in the open list, so that the files it
    // spans take its span and time; RemoveUnusedTran drops it later.
    CheckLogReliable(transaction->GetStartLog(), transaction->GetEndLog());
    return;
  }
  SCatalogTransaction copy(*transaction);
  EndTransaction(std::move(copy));
}

void MetaInformer::EndTransaction(SCatalogTransaction&& t) {
  const SQLU_LSN urid = t.GetTransactionID();
  const uint32_t start = t.GetStartLog(), end = t.GetEndLog();
  uint64_t last = 0;
  if (!LastTranKey(last) || last < CatalogKey(urid)) {
    // The catalog grows by appending; when full it takes room for many
    // times its size at once, so that few entries are ever moved (room not
    // yet used costs no memory).
    if (m_vTranCatalog.size() == m_vTranCatalog.capacity()) {
      m_vTranCatalog.reserve(std::max<size_t>(1024, 8 * m_vTranCatalog.capacity()));
      AdviseHugePages(m_vTranCatalog.data(), m_vTranCatalog.capacity() * sizeof(SCatalogTransaction));
    }
    m_vTranCatalog.push_back(std::move(t));
    m_nTranIndex = static_cast<uint32_t>(TranCount() - 1);
  } else {
    const int32_t held = insert_sort(m_vTranCatalog, std::move(t));
    const int32_t n = m_StoredTrans.CountNotGreater(CatalogKey(urid));
    m_nTranIndex = static_cast<uint32_t>(held + n - m_StoredTrans.RemovedBelow(n));
  }
  // The transaction leaves the open list before the files it spans are
  // evaluated: it is accounted for now, and a file whose transactions have
  // all ended becomes reliable at the end of the last of them.
  TranVector::iterator it;
  if (TransactionInVector(urid, it)) m_vOpenTrans.erase(it);
  CheckLogReliable(start, end);
}

void MetaInformer::InsertCurrLog() {
  const uint32_t f = m_CurrentLog.GetLogFile();
  if (f == NO_LOG) {
    // Records read from the active log are never catalogued by file.
    m_CurrentLog.erase();
    m_bNewLog = true;
    return;
  }
  const bool reliable = m_CurrentLog.GetReliable();
  if (m_vLogCatalog.empty() || m_vLogCatalog.back().GetLogFile() < f) {
    m_vLogCatalog.push_back(std::move(m_CurrentLog));
    m_nLogIndex = static_cast<uint32_t>(m_vLogCatalog.size() - 1);
  } else {
    m_nLogIndex = static_cast<uint32_t>(insert_sort(m_vLogCatalog, m_CurrentLog));
  }
  m_CurrentLog.erase();
  if (!reliable) CheckLogReliable(f, f);
  if (m_bLite) RemoveUnusedTran();
  m_bNewLog = true;
}

void MetaInformer::RemoveUnusedTran() {
  // Whether a transaction goes depends on the log catalog alone, which does
  // not change here: one pass drops them all.
  const int32_t size = static_cast<int32_t>(m_vLogCatalog.size());
  std::erase_if(m_vOpenTrans, [&](const SCatalogTransaction& t) {
    const int32_t s = FindLog(t.GetStartLog());
    const int32_t e = FindLog(t.GetEndLog());
    if (s < 0 || e < 0) return false;
    for (int32_t j = s; j <= e && j < size; ++j)
      if (!m_vLogCatalog[static_cast<size_t>(j)].GetReliable()) return false;
    return true;
  });
}

void MetaInformer::CheckLogReliable(unsigned long from, unsigned long to) {
  const uint32_t f = static_cast<uint32_t>(from), l = static_cast<uint32_t>(to);
  if (f == NO_LOG || l == NO_LOG) return;
  const int32_t size = static_cast<int32_t>(m_vLogCatalog.size());
  if (!(m_nLogIndex < m_vLogCatalog.size() && m_vLogCatalog[m_nLogIndex].GetLogFile() == f)) {
    const int32_t i = FindLog(f);
    if (i < 0) return;
    m_nLogIndex = static_cast<uint32_t>(i);
  }
  const int32_t begin = static_cast<int32_t>(m_nLogIndex);
  int32_t end;
  if (m_vLogCatalog[m_nLogIndex].GetLogFile() == l) {
    end = begin + 1;
  } else {
    end = find_greater_sort_key(m_vLogCatalog, 0, size, l);
    if (end >= size) end = size;
  }
  for (int32_t i = begin; i < end; ++i) {
    SCatalogLog& entry = m_vLogCatalog[static_cast<size_t>(i)];
    if (entry.GetReliable()) continue;
    bool ok = true;
    if (!m_bLite) {
      for (const SQLU_LSN& urid : entry.TransactionIDs()) {
        if (!TransactionInCatalog(urid)) {
          ok = false;
          break;
        }
      }
    } else {
      for (const SCatalogTransaction& t : m_vOpenTrans) {
        const bool set = entry.GetRangeLogFileFrom() != NO_LOG && entry.GetRangeLogFileTo() != NO_LOG &&
                         entry.GetRangeTimeFrom() != 0 && entry.GetRangeTimeTo() != 0;
        if (set) {
          if (t.GetStartLog() < entry.GetRangeLogFileFrom()) entry.SetRangeLogFileFrom(t.GetStartLog());
          if (t.GetEndLog() > entry.GetRangeLogFileTo()) entry.SetRangeLogFileTo(t.GetEndLog());
          if (t.GetTime() < entry.GetRangeTimeFrom()) entry.SetRangeTimeFrom(t.GetTime());
          if (t.GetTime() > entry.GetRangeTimeTo()) entry.SetRangeTimeTo(t.GetTime());
        } else {
          entry.SetRangeLogFileFrom(t.GetStartLog());
          entry.SetRangeLogFileTo(t.GetEndLog());
          entry.SetRangeTimeFrom(t.GetTime());
          entry.SetRangeTimeTo(t.GetTime());
        }
        if (t.GetStartLog() <= entry.GetLogFile() && t.GetEndLog() == NO_LOG) {
          ok = false;
          break;
        }
      }
    }
    entry.SetReliable(ok);
  }
}

void MetaInformer::RemoveActiveLog() {
  BoundLogger bl("MetaInformer::RemoveActiveLog", "%s", "");
  if (!m_vLogCatalog.empty() && m_vLogCatalog.back().GetLogFile() == NO_LOG) m_vLogCatalog.pop_back();
  m_StoredTrans.RemoveActive();
  std::erase_if(m_vTranCatalog, [](const SCatalogTransaction& t) {
    return t.GetStartLog() == NO_LOG || t.GetEndLog() == NO_LOG;
  });
  bl.SetValue_void();
}

// --- Checkpoint block ---

bool MetaInformer::MakeCheckpoint(Block& block) {
  BoundLogger bl("MetaInformer::MakeCheckpoint", "%p", static_cast<void*>(&block));
  SaveCatalog();
  PackCheckpoint(block);
  bl.SetValue_bool(true);
  return true;
}

void MetaInformer::PackCheckpoint(Block& block) {
  m_nCheckpointLogs = static_cast<uint32_t>(m_vLogCatalog.size());
  m_nCheckpointTrans = static_cast<uint32_t>(TranCount());
  block.PushSize(m_nCheckpointLogs);
  block.PushSize(m_nCheckpointTrans);
  m_CurrentLog.Pack(block, SCatalogLog::lay_Checkpoint);
  block.PushSize(static_cast<unsigned int>(m_vOpenTrans.size()));
  for (const SCatalogTransaction& t : m_vOpenTrans) t.Pack(block);
  block.PushSize(m_bNewLog ? 1u : 0u);
  block.PushSize(m_bSkipTran ? 1u : 0u);
  block.PushSize(m_bLogInCatalog ? 1u : 0u);
  block.PushSize(m_nLogIndex);
  block.PushSize(m_nTranIndex);
  block.PushSize(m_bSkipOpenCheck ? 1u : 0u);
}

bool MetaInformer::ReturnToCheckpoint(Block& block) {
  BoundLogger bl("MetaInformer::ReturnToCheckpoint", "%p", static_cast<void*>(&block));
  const uint32_t logs = block.ShiftSize();
  const uint32_t trans = block.ShiftSize();
  if (m_vLogCatalog.size() < logs || TranCount() < trans) {
    bl("the catalog holds %zu log files and %zu transactions, the checkpoint %u and %u", m_vLogCatalog.size(),
       TranCount(), logs, trans);
    bl.SetValue_bool(false);
    return false;
  }
  // Everything is read before anything changes: a damaged block throws and
  // leaves the catalog as it was.
  SCatalogLog current;
  current.Unpack(block, SCatalogLog::lay_Checkpoint);
  TranVector open;
  for (unsigned int m = block.ShiftSize(); m > 0; --m) {
    open.emplace_back();
    open.back().Unpack(block);
  }
  bool newLog = block.ShiftSize() != 0;
  const bool skipTran = block.ShiftSize() != 0;
  const bool logInCatalog = block.ShiftSize() != 0;
  const uint32_t logIndex = block.ShiftSize();
  const uint32_t tranIndex = block.ShiftSize();
  const bool skipOpenCheck = block.ShiftSize() != 0;

  // The catalog may have been saved after the checkpoint (a later checkpoint
  // was lost): the walk then reads records again that it holds already. A
  // transaction it holds is not followed again, and an entry it holds for
  // the file in progress is not counted a second time.
  if (!m_bLite) {
    std::erase_if(open, [this](const SCatalogTransaction& t) { return FindTran(t.GetTransactionID()) >= 0; });
  } else {
    // Lite: a reliable file means that every transaction started in it or
    // before had ended when the catalog was saved.
    uint32_t reliableUpTo = NO_LOG;
    for (const SCatalogLog& e : m_vLogCatalog)
      if (e.GetReliable() && e.GetLogFile() != NO_LOG) reliableUpTo = e.GetLogFile();
    if (reliableUpTo != NO_LOG)
      std::erase_if(open, [reliableUpTo](const SCatalogTransaction& t) {
        return t.GetEndLog() == NO_LOG && t.GetStartLog() <= reliableUpTo;
      });
  }
  if (!newLog && FindLog(current.GetLogFile()) >= 0) {
    current.erase();
    newLog = true;
  }

  m_CurrentLog = std::move(current);
  m_vOpenTrans = std::move(open);
  m_bNewLog = newLog;
  m_bSkipTran = skipTran;
  m_bLogInCatalog = logInCatalog;
  m_nLogIndex = logIndex;
  m_nTranIndex = tranIndex;
  m_bSkipOpenCheck = skipOpenCheck;
  m_nCheckpointLogs = logs;
  m_nCheckpointTrans = trans;
  bl.SetValue_bool(true);
  return true;
}

bool MetaInformer::StandsAtCheckpoint(const Block& block) const {
  const std::string dir = CatalogDir(BasePathOrDefault(), ToUpper(m_strDBName, nullptr), m_nNodeNumber);
  if (StagedFileSet::Pending(dir, kFileSet)) return false;
  int32_t time = 0;
  bool lite = false;
  if (!ReadMetaData(dir + "/" + kMetaFile, time, lite)) return false;
  uint32_t logs = 0, trans = 0;
  try {
    Block data(block);
    logs = data.ShiftSize();
    trans = data.ShiftSize();
    SCatalogLog current;
    current.Unpack(data, SCatalogLog::lay_Checkpoint);
    if (current.GetLogFile() != NO_LOG) return false;
  } catch (Exception&) {
    return false;
  }
  auto counts = [&dir](const char* name, uint32_t least) {
    const std::string path = dir + "/" + name;
    if (!StoreExists(path)) return least == 0;
    FileStorage store;
    store.Open(path.c_str(), somReadOnly);
    return static_cast<uint32_t>(store.GetNumRecords()) >= least;
  };
  try {
    return counts(kLogStore, logs) && (lite || counts(kTranStore, trans));
  } catch (Exception&) {
    return false;
  }
}

// --- Files ---

std::string MetaInformer::NodeDirectory(short node) {
  std::string dir = "NODE0000";
  const std::string number = std::to_string(node);
  if (number.size() >= dir.size()) return number;
  dir.replace(dir.size() - number.size(), number.size(), number);
  return dir;
}

std::string MetaInformer::BasePathOrDefault() const {
  return m_strBasePath.empty() ? std::string(kDefaultBase) : m_strBasePath;
}

std::string MetaInformer::GetCatalogDir() const { return CatalogDir(BasePathOrDefault(), m_strDBName, m_nNodeNumber); }

void MetaInformer::CheckForOutputDir() {
  if (m_strBasePath.empty()) m_strBasePath = kDefaultBase;
  const std::string dir = GetCatalogDir();
  if (!CreateDir(dir, nullptr)) throw Exception("QEV0148E", dir.c_str());
  FILE* f = fopen((dir + "/" + kProbeFile).c_str(), "w");
  if (f == nullptr) throw Exception("QEV0148E", dir.c_str());
  fclose(f);
}

void MetaInformer::OpenCatalog(const std::string& name) {
  BoundLogger bl("MetaInformer::OpenCatalog", "\"%s\"", name.c_str());
  const std::string base = m_strBasePath;
  const short node = m_nNodeNumber;
  ClearCatalog(m_bLite);
  m_strBasePath = base;
  m_nNodeNumber = node;
  m_strDBName = ToUpper(name, nullptr);
  OpenFromCheckpoint();
  bl.SetValue_void();
}

void MetaInformer::OpenFromCheckpoint() {
  LoadMetaData();
  OpenTranCatalog();
  OpenLogCatalog();
}

void MetaInformer::RecoverFiles(const std::string& dir) const {
  if (!m_bReadOnly) {
    StagedFileSet::Recover(dir, kFileSet);
    return;
  }
  if (!StagedFileSet::Pending(dir, kFileSet)) return;
  Exception e("QEV0722E", dir.c_str());
  e.AddParm("the run may only read the system storages");
  throw e;
}

void MetaInformer::LoadMetaData() {
  if (m_strBasePath.empty()) m_strBasePath = kDefaultBase;
  m_nLastUpdateTime = 0;
  const std::string dir = GetCatalogDir();
  RecoverFiles(dir);
  int32_t time = 0;
  bool lite = false;
  if (!ReadMetaData(dir + "/" + kMetaFile, time, lite)) return;
  m_nLastUpdateTime = time;
  m_bLite = lite;
}

void MetaInformer::OpenTranCatalog() {
  if (m_bLite) return;
  LoadStore(kTranStore, true);
}

void MetaInformer::OpenLogCatalog() { LoadStore(kLogStore, false); }

void MetaInformer::LoadStore(const char* name, bool trans) {
  if (m_strBasePath.empty()) m_strBasePath = kDefaultBase;
  const std::string dir = GetCatalogDir();
  RecoverFiles(dir);
  const std::string path = dir + "/" + name;
  if (!StoreExists(path)) return;
  if (trans) {
    // The transactions stay in their store (checked whole on opening); the
    // ones catalogued in memory come after them.
    m_StoredTrans.Open(path);
    return;
  }
  FileStorage store;
  store.Open(path.c_str(), somReadOnly);
  const int count = store.GetNumRecords();
  // Decoded aside and taken over whole: a store that fails half-way leaves
  // the catalog in memory as it was.
  LogVector logs;
  if (count > 0) logs.reserve(static_cast<size_t>(count));
  Block block;
  for (int i = 0; i < count; ++i) {
    store.ReadBlock(i, &block, nullptr);
    try {
      logs.emplace_back();
      logs.back().Unpack(block, m_bLite ? SCatalogLog::lay_Lite : SCatalogLog::lay_Full);
      // A record with items left over has another layout.
      if (block.GetSize() != 0) throw Exception("QEV0191E");
    } catch (Exception& inner) {
      Exception e("QEV0720E", path.c_str());
      e.AddParm(i);
      e.AddParm(m_bLite ? "lite" : "full");
      e.AddParm(inner.GetErrorMessage());
      throw e;
    }
  }
  store.Close();
  TakeOver(m_vLogCatalog, logs);
}

void MetaInformer::SaveCatalog() { SaveFiles(true, true, true); }

// The positions of the forms below are not used: entries before a position
// change after it was taken (a file turns reliable, a transaction ends and
// is sorted in before later ones), so appending only the entries behind it
// would store a wrong catalog. Every save writes the log catalog anew, and
// the transactions anew or behind the ones stored (SaveFiles).
void MetaInformer::SaveFromCheckpoint(unsigned, unsigned) { SaveCatalog(); }

void MetaInformer::SaveTranCatalog(unsigned) {
  if (m_bLite) return;
  SaveFiles(false, true, false);
}

void MetaInformer::SaveLogCatalog(unsigned) { SaveFiles(true, false, false); }

void MetaInformer::SaveMetaData() { SaveFiles(false, false, true); }

void MetaInformer::SaveFiles(bool logs, bool trans, bool meta) {
  BoundLogger bl("MetaInformer::SaveFiles", "%d, %d, %d", logs, trans, meta);
  CheckForOutputDir();
  const std::string dir = GetCatalogDir();
  StagedFileSet set(dir, kFileSet);
  set.Begin();
  // A lite catalog keeps no transactions; an old "Transactions" store stays.
  // When the store holds every entry that sorts before the ones in memory,
  // those go to its end in place: the records there stay as they are, and
  // only the new ones are written. They reach the disk before the rest of
  // the set is committed, as the staged files do.
  const bool tranAppended = trans && !m_bLite && CanAppendTransactions();
  if (tranAppended) {
    AppendTransactions(m_vTranCatalog.size());
    StagedFileSet::Sync(dir + "/" + kTranStore + ".mlg", kTranStore);
    StagedFileSet::Sync(dir + "/" + kTranStore + ".mlx", kTranStore);
  }
  StoredTranCatalog::Keys keys;
  if (logs) StageStore(set.StagePath(kLogStore), kLogStore, false, keys);
  const bool tranStaged = trans && !m_bLite && !tranAppended;
  if (tranStaged) StageStore(set.StagePath(kTranStore), kTranStore, true, keys);
  if (meta) {
    const std::string path = set.StagePath(kMetaFile);
    unsigned char bytes[kMetaDataSize];
    memcpy(bytes, &m_nLastUpdateTime, 4);
    bytes[4] = m_bLite ? 1 : 0;
    StagedFileSet::BeforeWrite(kMetaFile);
    FILE* f = fopen(path.c_str(), "wb");
    bool ok = f != nullptr && fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
    int err = errno;
    if (f != nullptr && fclose(f) != 0 && ok) {
      ok = false;
      err = errno;
    }
    if (!ok)
      throw Exception("QEV0201E", format("MetaInformer::SaveMetaData() error# %d: \"%s\"", err, strerror(err)).c_str());
  }
  if (logs || tranStaged || meta) {
    set.Commit();
    set.Install();
  }
  if (tranStaged) {
    // The saved store holds the whole transaction catalog now: it is read
    // from there, and the memory of the entries is given back.
    m_StoredTrans.Adopt(dir + "/" + kTranStore, std::move(keys), true);
    TranVector().swap(m_vTranCatalog);
  }
  bl.SetValue_void();
}

bool MetaInformer::CanAppendTransactions() const {
  return m_StoredTrans.CanAppend() &&
         (m_vTranCatalog.empty() || m_StoredTrans.LastKey() < CatalogKey(m_vTranCatalog.front()));
}

void MetaInformer::AppendTransactions(size_t n) {
  // The entries in memory above the store's last key follow it in the
  // catalog's order.
  const uint64_t last = m_StoredTrans.LastKey();
  const auto first = std::upper_bound(m_vTranCatalog.begin(), m_vTranCatalog.end(), last,
                                      [](uint64_t k, const SCatalogTransaction& t) { return k < CatalogKey(t); });
  const size_t from = static_cast<size_t>(first - m_vTranCatalog.begin());
  n = std::min(n, m_vTranCatalog.size() - from);
  if (n == 0) return;
  m_StoredTrans.Append(m_vTranCatalog.data() + from, n, kTranStore);
  const auto begin = m_vTranCatalog.begin() + static_cast<std::ptrdiff_t>(from);
  m_vTranCatalog.erase(begin, begin + static_cast<std::ptrdiff_t>(n));
}

void MetaInformer::SetSpillEntries(size_t entries) { g_SpillEntries = entries != 0 ? entries : kSpillEntries; }

void MetaInformer::SpillTransactions() {
  const size_t size = m_vTranCatalog.size();
  if (size < m_nNextSpill || m_bLite || m_bReadOnly) return;
  BoundLogger bl("MetaInformer::SpillTransactions", "%zu", size);
  SpillNow();
  // What could not be written is tried again after some more entries.
  m_nNextSpill = std::max(g_SpillEntries, m_vTranCatalog.size() + g_SpillEntries / 16 + 1);
  bl.SetValue_void();
}

void MetaInformer::SpillNow() {
  const size_t threshold = g_SpillEntries;
  if (m_StoredTrans.CanAppend()) {
    // The entries below the first transaction still open are final: any
    // later one sorts behind them. A transaction open for long holds most
    // of them back; then every entry above the store goes, and the ones
    // that end below it later wait in memory for a whole save.
    const uint64_t last = m_StoredTrans.LastKey();
    auto above = [](uint64_t k, const SCatalogTransaction& t) { return k < CatalogKey(t); };
    const size_t from = static_cast<size_t>(
        std::upper_bound(m_vTranCatalog.begin(), m_vTranCatalog.end(), last, above) - m_vTranCatalog.begin());
    size_t to = m_vTranCatalog.size();
    if (!m_vOpenTrans.empty()) {
      const uint64_t open = CatalogKey(m_vOpenTrans.front());
      to = static_cast<size_t>(std::lower_bound(m_vTranCatalog.begin(), m_vTranCatalog.end(), open,
                                                [](const SCatalogTransaction& t, uint64_t k) {
                                                  return CatalogKey(t) < k;
                                                }) -
                               m_vTranCatalog.begin());
      if (to < from + threshold / 2) to = m_vTranCatalog.size();
    }
    if (to > from) AppendTransactions(to - from);
    if (m_vTranCatalog.size() < threshold) return;
  }
  // Entries that sort inside the store, or a store with removed records,
  // need the whole store written: only when the entries in memory make up
  // a good part of the catalog, so that the writes stay in proportion.
  if (m_vTranCatalog.size() * 8 >= TranCount()) SaveFiles(false, true, false);
}

void MetaInformer::StageStore(const std::string& stagePath, const char* name, bool trans,
                              StoredTranCatalog::Keys& keys) const {
  FileStorage store;
  // Nobody reads a staged store before Commit; Close writes what is held.
  store.SetWriteBehind(kStageBuffer);
  store.Open(stagePath.c_str(), somCreate);
  Block block;
  if (trans) {
    ForEachTran([&](const SCatalogTransaction& t) {
      block.Free();
      t.Pack(block);
      StagedFileSet::BeforeWrite(name);
      store.AddBlock(block, kNoRecordTime);
      keys.Note(t);
    });
  } else {
    const SCatalogLog::Layout layout = m_bLite ? SCatalogLog::lay_Lite : SCatalogLog::lay_Full;
    for (const SCatalogLog& e : m_vLogCatalog) {
      block.Free();
      e.Pack(block, layout);
      StagedFileSet::BeforeWrite(name);
      store.AddBlock(block, kNoRecordTime);
    }
  }
  store.Close();
}

void MetaInformer::CheckTransactionsAhead(const std::string& base, const std::string& database, short node) {
  try {
    // Read-only, a catalog waiting for recovery is refused, not recovered.
    MetaInformer ahead;
    ahead.SetReadOnly(true);
    ahead.SetBasePath(base, node);
    ahead.OpenCatalog(database);
  } catch (...) {
    // The opening that uses the catalog meets the same fault and reports it.
  }
}

void MetaInformer::GetMetaData(std::string base, std::string database, short node, long& lastUpdate, bool& lite,
                               unsigned long& firstLog, unsigned long& lastLog) {
  BoundLogger bl("MetaInformer::GetMetaData", "\"%s\", \"%s\", %d", base.c_str(), database.c_str(), node);
  if (base.empty()) base = kDefaultBase;
  lastUpdate = 0;
  lite = false;
  firstLog = lastLog = NO_LOG;
  const std::string dir = CatalogDir(base, database, node);
  StagedFileSet::Recover(dir, kFileSet);
  int32_t time = 0;
  bool liteFlag = false;
  if (!ReadMetaData(dir + "/" + kMetaFile, time, liteFlag)) return;
  lastUpdate = time;
  lite = liteFlag;
  const std::string path = dir + "/" + kLogStore;
  if (!StoreExists(path)) return;
  FileStorage store;
  store.Open(path.c_str(), somReadOnly);
  const int n = store.GetNumRecords();
  if (n <= 0) return;
  uint32_t first = FirstItemOf(store, 0);
  uint32_t last = FirstItemOf(store, n - 1);
  if (first == NO_LOG) {
    last = NO_LOG;
  } else if (last == NO_LOG) {
    last = n >= 2 ? FirstItemOf(store, n - 2) : NO_LOG;
  }
  firstLog = first;
  lastLog = last;
}

// --- Queries ---

int MetaInformer::GetRecNumberRange(long from, long to) const {
  int count = 0;
  if (m_bLite) {
    for (const SCatalogLog& e : m_vLogCatalog)
      if (e.GetRangeTimeFrom() >= from && e.GetRangeTimeTo() <= to) count += e.GetRecCount();
  } else {
    ForEachTran([&](const SCatalogTransaction& t) {
      if (t.HitInTimeRange(from, to)) count += t.GetRecCount();
    });
  }
  return count;
}

bool MetaInformer::GetLogFilesRange(long from, long to, unsigned long& first, unsigned long& last,
                                    bool& bOutOfRange, long& earliest) const {
  BoundLogger bl("MetaInformer::GetLogFilesRange", "%ld, %ld", from, to);
  earliest = 0;
  bOutOfRange = true;
  first = last = NO_LOG;
  if (m_vLogCatalog.empty()) {
    bOutOfRange = false;
    bl.SetValue_bool(false);
    return false;
  }
  uint32_t lo = NO_LOG, hi = NO_LOG;
  bool found = false;
  auto widen = [&](uint32_t a, uint32_t b) {
    if (!found) {
      lo = a;
      hi = b;
      found = true;
    } else {
      if (a < lo) lo = a;
      if (b > hi) hi = b;
    }
  };
  if (m_bLite) {
    for (const SCatalogLog& e : m_vLogCatalog) {
      if (e.GetRangeTimeTo() >= from && e.GetRangeTimeFrom() <= to) {
        widen(e.GetRangeLogFileFrom(), e.GetRangeLogFileTo());
        // The period meets the transactions around this file: it is inside
        // the catalog, and the window must start at the span found.
        bOutOfRange = false;
      }
    }
  } else {
    bool zeroTime = m_StoredTrans.HasZeroTime();
    for (const SCatalogTransaction& t : m_vTranCatalog) zeroTime = zeroTime || t.GetTime() == 0;
    if (zeroTime || m_StoredTrans.HasRemoved()) {
      // A time of 0 lets the next one stand as the earliest: the entries
      // are visited in catalog order.
      ForEachTran([&](const SCatalogTransaction& t) {
        const long time = t.GetTime();
        if (earliest == 0 || time < earliest) earliest = time;
        if (from <= time && time <= to) {
          bOutOfRange = false;
          widen(t.GetStartLog(), t.GetEndLog());
        }
      });
    } else {
      // Without a time of 0 the earliest is the least time, and the span
      // does not depend on the order: the stored entries are taken by
      // strides, and only a stride that the period cuts is read.
      int32_t least = 0;
      bool any = m_StoredTrans.MinTime(least);
      for (const SCatalogTransaction& t : m_vTranCatalog) {
        if (!any || t.GetTime() < least) least = t.GetTime();
        any = true;
        const long time = t.GetTime();
        if (from <= time && time <= to) {
          bOutOfRange = false;
          widen(t.GetStartLog(), t.GetEndLog());
        }
      }
      if (any) earliest = least;
      m_StoredTrans.ForEachInPeriod(from, to, [&](uint32_t start, uint32_t end) {
        bOutOfRange = false;
        widen(start, end);
      });
    }
  }
  if (!found) {
    // Nothing of the period is catalogued: reading starts with the last
    // archived file the catalog knows.
    const unsigned long l = LastArchiveLog();
    if (l != NO_LOG) {
      lo = hi = static_cast<uint32_t>(l);
      found = true;
    }
  } else if (lo == NO_LOG) {
    // Every transaction of the period lies in the active log as the walk saw
    // it; those records are in the files after the last archived one.
    const unsigned long l = LastArchiveLog();
    if (l != NO_LOG)
      lo = static_cast<uint32_t>(l);
    else
      found = false;
  }
  // A span that ends in the active log (hi = 0xFFFFFFFF) keeps its first
  // file: the period's records in the earlier files are read too.
  if (found) {
    first = lo;
    last = hi;
  }
  bl("first %lu, last %lu, out of range %d, earliest %ld", first, last, bOutOfRange, earliest);
  bl.SetValue_bool(found);
  return found;
}

bool MetaInformer::GetLogFilesRange(const SQLU_LSN& urid, unsigned long& first, unsigned long& last) const {
  first = last = NO_LOG;
  if (m_vLogCatalog.empty() || m_bLite) return false;
  SCatalogTransaction t;
  if (FindTran(urid, &t) < 0) return false;
  first = t.GetStartLog();
  last = t.GetEndLog();
  return true;
}

void MetaInformer::GetLogFilesRange(unsigned long logFile, long from, long to, unsigned long& first,
                                    unsigned long& last) const {
  first = last = logFile;
  const int32_t i = FindLog(static_cast<uint32_t>(logFile));
  if (i < 0) return;
  uint32_t lo = static_cast<uint32_t>(logFile), hi = lo;
  SCatalogTransaction tran;
  for (const SQLU_LSN& urid : m_vLogCatalog[static_cast<size_t>(i)].TransactionIDs()) {
    if (FindTran(urid, &tran) < 0) continue;
    if (!tran.HitInTimeRange(from, to)) continue;
    if (tran.GetStartLog() < lo) lo = tran.GetStartLog();
    if (tran.GetEndLog() > hi) hi = tran.GetEndLog();
  }
  first = lo;
  last = hi;
}

bool MetaInformer::ListsTransactionAtOrAfter(const SCatalogLog& entry, long from) const {
  for (const SQLU_LSN& urid : entry.TransactionIDs()) {
    SCatalogTransaction t;
    if (FindTran(urid, &t) >= 0 && t.GetTime() >= from) return true;
  }
  return false;
}

bool MetaInformer::ListsTransactionAtOrBefore(const SCatalogLog& entry, long to) const {
  for (const SQLU_LSN& urid : entry.TransactionIDs()) {
    SCatalogTransaction t;
    if (FindTran(urid, &t) >= 0 && t.GetTime() <= to) return true;
  }
  return false;
}

void MetaInformer::GetLogFilesRange(long from, long to, LogVector::const_iterator& begin,
                                    LogVector::const_iterator& end) const {
  begin = m_vLogCatalog.begin();
  end = m_vLogCatalog.end();
  if (from != 0) {
    while (begin != m_vLogCatalog.end() && !ListsTransactionAtOrAfter(*begin, from)) ++begin;
  }
  if (to == 0x7FFFFFFF) return;
  while (end != m_vLogCatalog.begin()) {
    --end;
    if (ListsTransactionAtOrBefore(*end, to)) {
      ++end;
      return;
    }
  }
}

template <class Match>
void MetaInformer::CollectReliableLogs(long from, long to, Match match, LogVector& out) const {
  out.clear();
  ForEachTran([&](const SCatalogTransaction& t) {
    if (!t.HitInTimeRange(from, to) || !match(t)) return;
    for (const SCatalogLog& e : m_vLogCatalog)
      if (e.GetReliable() && e.TransactionInLogFile(t.GetTransactionID())) insert_unique_sort(out, e);
  });
}

int MetaInformer::GetLogFilesByTable(int tablespaceId, int tableId, long from, long to, LogVector& out) const {
  const TIDFID id(tablespaceId, tableId);
  CollectReliableLogs(from, to, [&id](const SCatalogTransaction& t) { return t.TableInTransaction(id); }, out);
  return 0;
}

int MetaInformer::GetLogFilesByTablespace(int tablespaceId, long from, long to, LogVector& out) const {
  CollectReliableLogs(
      from, to, [tablespaceId](const SCatalogTransaction& t) { return t.TablespaceInTransaction(tablespaceId); },
      out);
  return 0;
}

long MetaInformer::GetTranTime(const SQLU_LSN& urid) const {
  SCatalogTransaction t;
  return FindTran(urid, &t) < 0 ? 0 : t.GetTime();
}

bool MetaInformer::GetCatTranData(const SQLU_LSN& urid, SCatalogTransaction* out) const {
  bool found = false;
  ForEachTran([&](const SCatalogTransaction& t) {
    if (t.GetTransactionID() != urid) return;
    found = true;
    if (out != nullptr) *out = t;
  });
  return found;
}

long MetaInformer::GetLastLogFileModifyTime() const {
  return m_vLogCatalog.empty() ? 0 : m_vLogCatalog.back().GetModifyTime();
}

SQLU_LSN MetaInformer::FirstTransactionID() const {
  SQLU_LSN first = ZeroLSN;
  bool any = false;
  for (int32_t i = 0; i < m_StoredTrans.Count(); ++i) {
    if (m_StoredTrans.IsRemoved(i)) continue;
    first = LSNOfKey(m_StoredTrans.Key(i));
    any = true;
    break;
  }
  if (!m_vTranCatalog.empty() && (!any || m_vTranCatalog.front().GetTransactionID() < first))
    first = m_vTranCatalog.front().GetTransactionID();
  return first;
}

SQLU_LSN MetaInformer::LastTransactionID() const {
  uint64_t key = 0;
  return LastTranKey(key) ? LSNOfKey(key) : ZeroLSN;
}

unsigned long MetaInformer::FirstLog() const { return m_vLogCatalog.empty() ? NO_LOG : m_vLogCatalog.front().GetLogFile(); }

unsigned long MetaInformer::LastLog() const { return m_vLogCatalog.empty() ? NO_LOG : m_vLogCatalog.back().GetLogFile(); }

unsigned long MetaInformer::LastArchiveLog() const {
  const size_t n = m_vLogCatalog.size();
  if (n == 0) return NO_LOG;
  if (m_vLogCatalog[n - 1].GetLogFile() != NO_LOG) return m_vLogCatalog[n - 1].GetLogFile();
  return n >= 2 ? m_vLogCatalog[n - 2].GetLogFile() : NO_LOG;
}

// --- Printout ---

namespace {

void Fire(ReportWriter& writer) { UIDirector::fireStatusEvent(writer); }

void FireLine(ReportWriter& writer, const char* key) {
  writer.NewReport(key);
  Fire(writer);
}

void FireDateLine(ReportWriter& writer, const char* key, long time) {
  writer.NewReport(key);
  writer.AddParm(icu::Formattable(DateOf(time), icu::Formattable::kIsDate));
  Fire(writer);
}

void FireCountLine(ReportWriter& writer, const char* key, size_t count) {
  writer.NewReport(key);
  writer.AddParm(static_cast<int>(count));
  Fire(writer);
}

// A new table with the columns of the keys.
void NewTable(ReportWriter& writer, std::initializer_list<const char*> keys) {
  writer.NewReport("");
  for (const char* key : keys) writer.AddColumn(key);
}

}  // namespace

void MetaInformer::PrintTableIDs(ReportWriter& writer, const std::vector<TIDFID>& ids) const {
  if (ids.empty()) return;
  FireLine(writer, "MREP_TABLE_HEAD");
  NewTable(writer, {"TID_COL", "FID_COL"});
  for (const TIDFID& id : ids) {
    writer.SetColumnValue(0, static_cast<int>(id.TID));
    writer.SetColumnValue(1, static_cast<int>(id.FID));
    Fire(writer);
  }
}

void MetaInformer::PrintContents(long from, long to) const {
  BoundLogger bl("MetaInformer::PrintContents", "%ld, %ld", from, to);
  ReportWriter writer;
  FireLine(writer, "REP_HEAD_LINE");
  FireLine(writer, "MREP_HEAD_LINE1");
  FireDateLine(writer, "REP_HEAD_TIME", static_cast<long>(time(nullptr)));
  FireLine(writer, "MREP_HEAD_LINE2");
  FireLine(writer, "FILTERS");
  writer.NewReport("REP_DATABASE");
  writer.AddParm(m_strDBName);
  Fire(writer);
  if (from != 0) {
    FireDateLine(writer, "REP_START_DATE", from);
    FireDateLine(writer, "REP_START_TIME", from);
  }
  if (to != 0x7FFFFFFF) {
    FireDateLine(writer, "REP_END_DATE", to);
    FireDateLine(writer, "REP_END_TIME", to);
  }
  FireDateLine(writer, "MREP_LAST_UPDATE_TIME", m_nLastUpdateTime);
  FireCountLine(writer, "MREP_LOG_FILES_COUNT", m_vLogCatalog.size());
  FireCountLine(writer, "MREP_TRAN_COUNT", TranCount());
  FireLine(writer, "MREP_LOG_FILES_DESCR");

  LogVector::const_iterator begin, end;
  GetLogFilesRange(from, to, begin, end);
  for (LogVector::const_iterator e = begin; e < end; ++e) {
    NewTable(writer, {"LOG_FILE_NAME_COL", "RECORDS_COUNT_COL", "URID_COUNT_COL", "TABLES_COUNT_COL", "DATE_COL",
                      "TIME_COL", "RELIABLE_COL"});
    writer.SetColumnValue(0, LFIDToFN(e->GetLogFile()));
    writer.SetColumnValue(1, static_cast<int>(e->GetRecCount()));
    writer.SetColumnValue(2, static_cast<int>(e->TransactionIDs().size()));
    writer.SetColumnValue(3, static_cast<int>(e->TableIDs().size()));
    writer.SetColumnValueDate(4, e->GetModifyTime());
    writer.SetColumnValueDate(5, e->GetModifyTime());
    writer.SetColumnValueRB(6, e->GetReliable() ? "TRUE" : "FALSE");
    Fire(writer);
    FireLine(writer, "MREP_URID_HEAD");
    for (const SQLU_LSN& urid : e->TransactionIDs()) {
      writer.NewReport("BASIC_STRING");
      writer.AddParm(ToString(urid));
      Fire(writer);
    }
    PrintTableIDs(writer, e->TableIDs());
  }

  FireLine(writer, "MREP_TRAN_DESCR");
  ForEachTran([&](const SCatalogTransaction& t) {
    if (!t.HitInTimeRange(from, to)) return;
    NewTable(writer, {"URID_COL", "START_LOG_COL", "END_LOG_COL", "DATE_COL", "TIME_COL", "AUTHID_COL", "TYPE_COL",
                      "RECORDS_COUNT_COL", "TABLES_COUNT_COL"});
    writer.SetColumnValue(0, ToString(t.GetTransactionID()));
    writer.SetColumnValue(1, LFIDToFN(t.GetStartLog()));
    writer.SetColumnValue(2, LFIDToFN(t.GetEndLog()));
    writer.SetColumnValueDate(3, t.GetTime());
    writer.SetColumnValueDate(4, t.GetTime());
    writer.SetColumnValue(5, t.TerminalRec().AuthID());
    writer.SetColumnValue(6, static_cast<int>(t.TerminalRec().GetType() & 0xFF));
    writer.SetColumnValue(7, static_cast<int>(t.GetRecCount()));
    writer.SetColumnValue(8, static_cast<int>(t.TableIDs().size()));
    writer.Append("\n\n");
    Fire(writer);
    PrintTableIDs(writer, t.TableIDs());
  });
  FireLine(writer, "REP_FOOT_LINE");
  bl.SetValue_void();
}
