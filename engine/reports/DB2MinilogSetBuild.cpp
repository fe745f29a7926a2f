// The minilog build: one walk over the log in which every committed change
// of a selected table is appended to that table's minilog, transaction by
// transaction, with the catalog's counters and coverage following.
//
// What a minilog holds and what its catalog entry says move together at
// commits only: a transaction's records are counted when its commit record
// closes its group. A build stopped by the exit flag or by an error keeps
// the groups of the commits it finished and cuts back a group it had begun.
// An end of coverage only ever claims seconds that were read whole (the
// second of the last commit a stopped build finished, or the current second
// at the end of the log, may hold commits not read yet), and a commit is
// never written into a minilog that holds its commit record or a later one
// (a minilog holds its groups in log order of their commits): so a later
// build writes every operation once, also of commits in the same second.
//
// A build keeps at most m_nMaxOpenMinilogs minilogs open; the least
// recently written is closed for a further one and opened again when it is
// written to. An entry is made only once its minilog's files are.
#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "backup/BackupManager.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/BoundLogger.h"
#include "foundation/Exception.h"
#include "foundation/FileStorage.h"
#include "foundation/LogUtils.h"
#include "foundation/MemoryStorage.h"
#include "foundation/Registrator.h"
#include "foundation/SigHandler.h"
#include "foundation/TextUtils.h"
#include "foundation/UIDirector.h"
#include "history/Archeologist.h"
#include "history/MetaInformer.h"
#include "history/MetaInformerFactory.h"
#include "logs/DB2Log.h"
#include "logs/DB2LogRecord.h"
#include "logs/DB2LogSplitter.h"
#include "logs/XAction.h"
#include "reconstruct/Reconstructor.h"
#include "reconstruct/ReconstructorFactory.h"
#include "reconstruct/SReconParams.h"
#include "reports/DB2MinilogSet.h"
#include "reports/MinilogFiles.h"
#include "reports/ReportWriter.h"
#include "reports/SFilePoolItem.h"
#include "reports/TableNameCache.h"

namespace {

// Records of this table id belong to no table.
constexpr unsigned short kNoTable = 0xFFFF;
// Appends a minilog holds back before writing them out.
constexpr size_t c_nMinilogWriteBehind = 256 * 1024;

enum Kind { kNone, kInsert, kDelete, kUpdate };

// The row operations a minilog keeps, by data-manager function.
Kind KindOf(unsigned short function) {
  switch (function) {
    case DB2LogRecord::IF_INSERT_RECORD:
    case DB2LogRecord::IF_INSERT_TO_EMPTY_PAGE:
      return kInsert;
    case DB2LogRecord::IF_DELETE_RECORD:
    case DB2LogRecord::IF_DELETE_FROM_EMPTY_PAGE:
      return kDelete;
    case DB2LogRecord::IF_UPDATE_RECORD:
    case DB2LogRecord::IF_FULL_MASKED_UPDATE_RECORD:
    case DB2LogRecord::IF_PARTIAL_MASKED_UPDATE_RECORD:
      return kUpdate;
    default:
      return kNone;
  }
}

bool IsMasked(unsigned short function) {
  return function == DB2LogRecord::IF_FULL_MASKED_UPDATE_RECORD ||
         function == DB2LogRecord::IF_PARTIAL_MASKED_UPDATE_RECORD;
}

}  // namespace

class DB2MinilogSet::BuildPass {
 public:
  explicit BuildPass(DB2MinilogSet& set) : s(set) {}
  ~BuildPass() {
    // Leaving by an exception: the pool's stores are closed without
    // throwing (what they hold back is lost; the next build cuts the
    // minilogs back to the catalog).
    for (Pooled& p : m_pool) {
      try {
        if (p.item.m_pStorage != nullptr) p.item.m_pStorage->Close();
      } catch (...) {
      }
      delete p.item.m_pStorage;
      p.item.m_pStorage = nullptr;
    }
    m_splitter.Clear();
    m_bulk.Close();
  }
  BuildPass(const BuildPass&) = delete;
  BuildPass& operator=(const BuildPass&) = delete;

  void Run();

 private:
  // One minilog met by this build, with what the build knows of it; its
  // store is null while it is closed.
  struct Pooled {
    SFilePoolItem item;
    size_t entry;            // index into the catalog
    uint64_t lastUse = 0;    // when the build last wrote to it
    int committed = 0;       // records up to its last commit record
    bool hasCommit = false;  // the minilog holds a commit record
    SQLU_LSN lastCommit{};   // LSN of its last commit record
    bool wrote = false;      // this transaction wrote into it
    int pending[4] = {0, 0, 0, 0};  // operations of this transaction, by Kind
  };

  void Prepare();
  void Walk();
  void NoteCommit(const DB2LogRecord& commit);
  void ProcessCommit(const DB2LogRecord& commit);
  void ProcessRecord(DB2LogRecord& record, const DB2LogRecord& commit);
  // The catalog entry of the table, -1 when there is none.
  int FindEntry(const TableNameCache::Names& names, unsigned short tid, unsigned short fid) const;
  // The pool slot of the entry's minilog, opened for appending.
  Pooled& Append(size_t entry);
  Pooled& AddToPool(size_t entry, StorageOpenMode mode);
  // Opens a minilog store, first closing the least recently written one
  // when as many as allowed are open.
  std::unique_ptr<FileStorage> OpenStore(const std::string& name, StorageOpenMode mode);
  Pooled& Pool(size_t entry, std::unique_ptr<FileStorage> store, const std::string& name);
  // The pooled minilog's store, opened again for appending when closed.
  FileStorage& Store(Pooled& pooled);
  void Write(Pooled& pooled, DB2LogRecord& record, long commitTime);
  void CommitStep(const DB2LogRecord& commit);
  // Cuts every minilog back to its last commit record and forgets the
  // counts of the transaction in hand.
  void RollBack();
  // Moves the coverage of the selected entries; complete tells whether the
  // walk reached the end of the log or of the period.
  void Finish(bool complete);
  void ClosePool();

  DB2MinilogSet& s;
  DB2LogSplitter m_splitter;
  MemoryStorage m_bulk;
  bool m_bPartial = false;
  DB2LogRecord m_record;
  TableNameCache m_names;
  std::vector<Pooled> m_pool;
  std::vector<int> m_entryPool;   // catalog index -> pool index, -1 when not open
  std::vector<size_t> m_touched;  // pool indexes written by the transaction in hand
  size_t m_nOpen = 0;             // stores of the pool that are open
  uint64_t m_nUses = 0;
  std::unique_ptr<MetaInformer> m_pMeta;
  std::unique_ptr<BackupManager> m_pBackups;
  std::vector<TFRT> m_maskedUpdates;
  std::vector<STIDFIDts> m_cachedLobData;
  time_t m_now = 0;
  long m_nLastCommitTime = 0;  // of the last commit taken
  long m_nLastDoneTime = 0;    // of the last commit whose groups are all written
  bool m_bPastEnd = false;     // a commit after the end time was met
};

void DB2MinilogSet::Build() {
  BoundLogger bl("DB2MinilogSet::Build", "%p()", static_cast<void*>(this));
  if (m_pLog == nullptr || m_pArch == nullptr || m_pConnection == nullptr) QEV_INTERNAL_ERROR();
  BuildPass(*this).Run();
}

void DB2MinilogSet::BuildPass::Run() {
  Prepare();
  try {
    Walk();
  } catch (...) {
    // What was written up to the last finished commit is kept and the
    // catalog saved to say so; the error goes on to the caller.
    try {
      RollBack();
      Finish(false);
      ClosePool();
      s.SaveCatalog();
    } catch (Exception& e) {
      Reg.Write("minilog build: the state after the failure could not be saved: %s\n", e.GetErrorMessage());
    }
    throw;
  }
  Finish(!g_bExitSignalReceived || m_bPastEnd);
  if (s.m_nVerbose != 4 && !s.m_bActivity) {
    ReportWriter none("MINILOG_NO_ACT");
    UIDirector::fireStatusEvent(none);
  }
  s.m_bActivity = false;
  ClosePool();
}

void DB2MinilogSet::BuildPass::Prepare() {
  OpenBulk(m_splitter, m_bulk, &m_bPartial);

  m_now = std::time(nullptr);
  DB2CLIConnection& connection = *s.m_pConnection;
  const short node = static_cast<short>(connection.GetCurrentNodeNumber());
  m_pMeta.reset(MetaInformerFactory::Get().Create(s.m_bLiteMetaInfo));
  m_pMeta->SetBasePath(s.m_strSysStoragePath, node);
  m_pMeta->OpenCatalog(connection.GetDatabase());
  PrepareHistory(*s.m_pArch, false, !s.m_bAmnesic, true, s.m_bLiteMetaInfo);

  m_pBackups.reset(s.CreateBackupSet());
  m_entryPool.assign(s.m_catalog.size(), -1);
}

void DB2MinilogSet::BuildPass::Walk() {
  while (!g_bExitSignalReceived && s.m_pLog->Read(m_record)) {
    if (!chkrec(m_record)) continue;
    const bool commit = IsCommitType(m_record.GetType());
    if (commit) NoteCommit(m_record);
    m_splitter.ProcessRecord(m_record);
    if (!commit) continue;
    const long time = m_record.GetTimestamp();
    if (time < s.m_nBeginTime) {
      m_bulk.Clear();
      continue;
    }
    if (time > s.m_nEndTime) {
      m_bulk.Clear();
      m_bPastEnd = true;
      break;
    }
    m_nLastCommitTime = time;
    ProcessCommit(m_record);
    m_bulk.Clear();
    m_nLastDoneTime = time;
  }
  m_splitter.RollbackAll();
}

void DB2MinilogSet::BuildPass::NoteCommit(const DB2LogRecord& commit) {
  XAction* transaction = m_splitter.GetXAction(commit.GetRawURID(), false);
  if (transaction == nullptr) return;
  if (transaction->State.bStartedBefore) {
    m_names.Invalidate();
    return;
  }
  // A transaction committed past what the catalog history has walked
  // enters its catalog changes before its names are looked up.
  Archeologist& tracker = *s.m_pArch;
  if (tracker.GetAmnesic() || tracker.IsReadOnly() || !(commit.GetRawLSN() > tracker.GetLastLSN())) return;
  tracker.ParseTransaction(transaction->pStorage);
  m_names.Invalidate();
}

void DB2MinilogSet::BuildPass::ProcessCommit(const DB2LogRecord& commit) {
  m_touched.clear();
  DB2LogRecord record;
  const int count = m_bulk.GetNumRecords();
  for (int i = 0; i < count; ++i) {
    m_bulk.Read(i, &record, nullptr);
    // A change of the catalog may rename what the cache holds.
    if (record.GetTablespaceId() == 0) m_names.Invalidate();
    ProcessRecord(record, commit);
  }
  CommitStep(commit);
}

void DB2MinilogSet::BuildPass::ProcessRecord(DB2LogRecord& record, const DB2LogRecord& commit) {
  if (record.GetComponentId() != DB2LogRecord::COMP_DATA_MANAGER || record.GetType() != DB2LogRecord::RT_NORMAL)
    return;
  const unsigned short function = record.GetFunctionId();
  const Kind kind = KindOf(function);
  if (kind == kNone) return;
  if ((kind == kInsert || kind == kDelete) && !record.IsValidInsDel()) return;
  if (function == DB2LogRecord::IF_UPDATE_RECORD && !record.IsValidUpdate()) return;
  const unsigned short tid = record.GetTablespaceId();
  const unsigned short fid = record.GetTableId();
  if ((tid == 0 && s.m_bSysIgnore) || fid == kNoTable || (s.m_nTID != -1 && tid != s.m_nTID) ||
      (s.m_nFID != -1 && fid != s.m_nFID))
    return;

  const long commitTime = commit.GetTimestamp();
  TableNameCache::Names names = m_names.Get(*s.m_pArch, commitTime, tid, fid);
  for (icu::UnicodeString* name : {&names.nodegroup, &names.tablespace, &names.owner, &names.table})
    if (name->isEmpty()) *name = u"UNKNOWN";
  if (filteredOutBy(names.nodegroup, s.m_ustrNodegroup) || filteredOutBy(names.tablespace, s.m_ustrTablespace) ||
      filteredOutBy(names.owner, s.m_ustrOwner) || filteredOutBy(names.table, s.m_ustrTablename))
    return;
  if (s.m_bSysIgnore && names.tablespace == u"ZELTSP") return;
  if (!s.m_tableList.empty()) {
    const icu::UnicodeString full = getFullTableName(names.owner, names.table);
    if (!full.isBogus() && std::find(s.m_tableList.begin(), s.m_tableList.end(), full) == s.m_tableList.end())
      return;
  }

  if (IsMasked(function)) {
    const TFRT row{tid, fid, static_cast<uint32_t>(record.GetRID()), commitTime};
    s.m_mprStorage.Add(std::vector<int>{tid, fid, static_cast<int>(record.GetRID()), static_cast<int>(commitTime)},
                       -1);
    m_maskedUpdates.push_back(row);
  }

  int entry = FindEntry(names, tid, fid);
  bool created = false;
  Pooled* pooled = nullptr;
  if (entry >= 0) {
    SCatalogItem& item = s.m_catalog[entry];
    if (item.IsInitialized() || !s.m_bRegenerate) {
      // Files that were not found stay untouched until they are back.
      if (item.IsMissing()) return;
      pooled = &Append(static_cast<size_t>(entry));
    } else {
      s.CheckForSubTree(s.m_strMinilogsPath, s.TableLevels(item.GetDataBase(), item.GetNodeNumber(),
                                                           item.GetNodeGroup(), item.GetTableSpace()));
      pooled = &AddToPool(static_cast<size_t>(entry), somCreate);
      item.ResetCounters();
      item.SetBeginOfCoverageTS(static_cast<long>(s.m_nBeginTime));
      item.SetEndOfCoverageTS(static_cast<long>(s.m_nBeginTime));
      item.Initialize(true);
      item.SetMissing(false);
      if (s.m_nVerbose != 4) AnnounceMinilog("MINILOG_TABLE_REWRITE", item);
      s.m_bActivity = true;
    }
  } else {
    if (s.m_bNoNewMinilogs) return;
    DB2CLIConnection& connection = *s.m_pConnection;
    const int node = connection.GetCurrentNodeNumber();
    const std::string& database = connection.GetDatabase();
    s.CheckForSubTree(s.m_strMinilogsPath, s.TableLevels(database, node, names.nodegroup, names.tablespace));
    // The files first: a catalog entry is never saved without them.
    const std::string name =
        s.MinilogName(database, node, names.nodegroup, names.tablespace, names.owner, names.table, tid, fid);
    std::unique_ptr<FileStorage> store = OpenStore(name, somCreate);
    const long begin = static_cast<long>(s.m_nBeginTime);
    // The counters count what is written, at the commit.
    s.m_catalog.emplace_back(database, node, names.nodegroup, names.tablespace, names.owner, names.table, tid, fid,
                             commit.GetURID(), commitTime, commit.GetURID(), commitTime, begin, begin, 0, 0, 0, 0,
                             true);
    entry = static_cast<int>(s.m_catalog.size() - 1);
    m_entryPool.push_back(-1);
    pooled = &Pool(static_cast<size_t>(entry), std::move(store), name);
    created = true;
    if (s.m_nVerbose != 4) AnnounceMinilog("MINILOG_NEW_TABLE", s.m_catalog[entry]);
    s.m_bActivity = true;
  }

  SCatalogItem& item = s.m_catalog[entry];
  const long covered = item.GetEndOfCoverageTS();
  // A commit at or before the minilog's last commit record is in it already
  // or did not change the table.
  const bool later = !pooled->hasCommit || commit.GetRawLSN() > pooled->lastCommit;
  bool write;
  if (created)
    write = commitTime > static_cast<long>(s.m_nBeginTime);
  else
    write = s.m_bRegenerate || (later && (covered < commitTime || (covered == commitTime && pooled->hasCommit)));
  if (!write) return;

  if (!item.IsInitialized()) {
    item.Initialize(true);
    if (s.m_nVerbose != 4) AnnounceMinilog("MINILOG_TABLE_UPDATE", item);
    s.m_bActivity = true;
  }
  ++pooled->pending[kind];
  Write(*pooled, record, commitTime);
}

int DB2MinilogSet::BuildPass::FindEntry(const TableNameCache::Names& names, unsigned short tid,
                                        unsigned short fid) const {
  const std::string& database = s.m_pConnection->GetDatabase();
  const int node = s.m_pConnection->GetCurrentNodeNumber();
  for (size_t i = 0; i < s.m_catalog.size(); ++i) {
    const SCatalogItem& item = s.m_catalog[i];
    if (item.GetTID() == tid && item.GetFID() == fid && item.GetNodeNumber() == node &&
        item.GetTableName() == names.table && item.GetTableOwner() == names.owner &&
        item.GetTableSpace() == names.tablespace && item.GetNodeGroup() == names.nodegroup &&
        item.GetDataBase() == database)
      return static_cast<int>(i);
  }
  return -1;
}

DB2MinilogSet::BuildPass::Pooled& DB2MinilogSet::BuildPass::Append(size_t entry) {
  if (m_entryPool[entry] >= 0) return m_pool[static_cast<size_t>(m_entryPool[entry])];
  Pooled& pooled = AddToPool(entry, somOpenOrCreate);
  FileStorage& store = Store(pooled);
  pooled.committed = store.GetNumRecords();
  if (pooled.committed > 0) {
    DB2LogRecord last;
    store.Read(pooled.committed - 1, &last, nullptr);
    if (IsCommitType(last.GetType())) {
      pooled.hasCommit = true;
      pooled.lastCommit = last.GetRawLSN();
    }
  }
  return pooled;
}

DB2MinilogSet::BuildPass::Pooled& DB2MinilogSet::BuildPass::AddToPool(size_t entry, StorageOpenMode mode) {
  const std::string name = s.MinilogName(s.m_catalog[entry]);
  return Pool(entry, OpenStore(name, mode), name);
}

std::unique_ptr<FileStorage> DB2MinilogSet::BuildPass::OpenStore(const std::string& name, StorageOpenMode mode) {
  if (m_nOpen >= std::max<size_t>(s.m_nMaxOpenMinilogs, 1)) {
    Pooled* oldest = nullptr;
    for (Pooled& p : m_pool)
      if (p.item.m_pStorage != nullptr && (oldest == nullptr || p.lastUse < oldest->lastUse)) oldest = &p;
    if (oldest != nullptr) {
      // What it holds back is written by its Close.
      std::unique_ptr<FileStorage> closing(oldest->item.m_pStorage);
      oldest->item.m_pStorage = nullptr;
      --m_nOpen;
      closing->Close();
    }
  }
  auto store = std::make_unique<FileStorage>();
  store->Open(name.c_str(), mode);
  store->SetWriteBehind(c_nMinilogWriteBehind);
  ++m_nOpen;
  return store;
}

DB2MinilogSet::BuildPass::Pooled& DB2MinilogSet::BuildPass::Pool(size_t entry, std::unique_ptr<FileStorage> store,
                                                                 const std::string& name) {
  m_pool.push_back(Pooled{SFilePoolItem(store.release(), name), entry});
  m_pool.back().lastUse = ++m_nUses;
  m_entryPool[entry] = static_cast<int>(m_pool.size() - 1);
  return m_pool.back();
}

FileStorage& DB2MinilogSet::BuildPass::Store(Pooled& pooled) {
  pooled.lastUse = ++m_nUses;
  if (pooled.item.m_pStorage == nullptr)
    pooled.item.m_pStorage = OpenStore(pooled.item.m_strPath, somOpenOrCreate).release();
  return *pooled.item.m_pStorage;
}

void DB2MinilogSet::BuildPass::Write(Pooled& pooled, DB2LogRecord& record, long commitTime) {
  if (!pooled.wrote) {
    pooled.wrote = true;
    m_touched.push_back(static_cast<size_t>(&pooled - m_pool.data()));
  }
  FileStorage& store = Store(pooled);
  if (!s.m_bPrepareRecords || !IsMasked(record.GetFunctionId())) {
    store.Add(record, -1);
    return;
  }
  // A masked update is stored as the full update rebuilt from it when it
  // can be rebuilt, else as it is.
  DB2CLIConnection& connection = *s.m_pConnection;
  const short node = static_cast<short>(connection.GetCurrentNodeNumber());
  std::unique_ptr<Reconstructor> rebuild(
      ReconstructorFactory::Get().Create(&connection, s.m_pArch, node, m_pBackups.get(), commitTime));
  SReconParams params;
  s.FillReconParams(params);
  params.pTFRT = &m_maskedUpdates;
  params.pCachedLBData = &m_cachedLobData;
  rebuild->SetReconParams(params);
  if (!rebuild->ReconstructMaskedUpdate(&record, *m_pMeta,
                                        static_cast<ReconstructionDirection>(s.m_nReconstructionDirection))) {
    store.Add(record, -1);
    return;
  }
  DB2LogRecord update(record);
  update.FakeUpdate(rebuild->GetPreUpdateRowImage(), rebuild->GetPreUpdateSize(), rebuild->GetPostUpdateRowImage(),
                    rebuild->GetPostUpdateSize(), record.GetTablespaceId(), record.GetTableId(),
                    static_cast<long>(record.GetRID()), record.GetRawURID(), record.GetRawPrevTranLSN(),
                    record.GetRawLSN());
  store.Add(update, -1);
}

void DB2MinilogSet::BuildPass::CommitStep(const DB2LogRecord& commit) {
  const long time = commit.GetTimestamp();
  const std::string urid = commit.GetURID();
  for (size_t index : m_touched) {
    Pooled& pooled = m_pool[index];
    FileStorage& store = Store(pooled);
    store.Add(commit, -1);
    SCatalogItem& item = s.m_catalog[pooled.entry];
    item.ModifyInserts(pooled.pending[kInsert]);
    item.ModifyDeletes(pooled.pending[kDelete]);
    item.ModifyUpdates(pooled.pending[kUpdate]);
    item.ModifyTransactions(1);
    if (item.GetTransactions() == 1) {
      item.SetFirstURID(urid);
      item.SetFirstTransactionTS(time);
    }
    item.SetLastURID(urid);
    item.SetLastTransactionTS(time);
    pooled.committed = store.GetNumRecords();
    pooled.hasCommit = true;
    pooled.lastCommit = commit.GetRawLSN();
    pooled.wrote = false;
    std::fill(std::begin(pooled.pending), std::end(pooled.pending), 0);
  }
  m_touched.clear();
}

void DB2MinilogSet::BuildPass::RollBack() {
  // Only the minilogs the transaction in hand wrote to hold more than
  // their last commit.
  for (size_t index : m_touched) {
    Pooled& pooled = m_pool[index];
    FileStorage& store = Store(pooled);
    if (store.GetNumRecords() > pooled.committed) store.Truncate(pooled.committed);
  }
  for (Pooled& pooled : m_pool) {
    pooled.wrote = false;
    std::fill(std::begin(pooled.pending), std::end(pooled.pending), 0);
  }
  m_touched.clear();
}

void DB2MinilogSet::BuildPass::Finish(bool complete) {
  const long last = complete ? m_nLastCommitTime : m_nLastDoneTime;
  // Only seconds read whole are claimed: a stopped build may have left
  // commits of the second of the last one it finished.
  long covered = last - 1;
  if (complete && m_bPastEnd) {
    // Past the end of the period everything up to its end was read.
    covered = std::max(last, static_cast<long>(s.m_nEndTime));
  } else if (complete) {
    // At the end of the log everything before the current second (and
    // before the second of the last commit) was read, up to the end time.
    covered = std::max(last - 1, std::min(static_cast<long>(s.m_nEndTime), static_cast<long>(m_now) - 1));
  }
  for (SCatalogItem& item : s.m_catalog) {
    if (item.IsMissing() || !s.IsSelected(item)) continue;
    if (item.GetEndOfCoverageTS() < last) item.SetEndOfCoverageTS(std::max(item.GetEndOfCoverageTS(), covered));
  }
  Reg.Write("minilog build %s: last commit %ld, coverage up to %ld\n", complete ? "complete" : "stopped", last,
            covered);
}

void DB2MinilogSet::BuildPass::ClosePool() {
  // Every minilog is whole on disk before the catalog may say so.
  for (Pooled& pooled : m_pool) {
    std::unique_ptr<FileStorage> store(pooled.item.m_pStorage);
    pooled.item.m_pStorage = nullptr;
    if (store != nullptr) store->Close();
    MinilogFiles::Sync(pooled.item.m_strPath);
  }
  m_pool.clear();
  m_nOpen = 0;
  m_splitter.RollbackAll();
  m_splitter.Clear();
  m_bulk.Close();
}
