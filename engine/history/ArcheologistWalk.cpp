// Building the system storages: their initialisation, the walk over the
// recovery log that brings them up to date, and the repair pass that
// rewrites the History with completed entries.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "db2access/DB2CLIConnection.h"
#include "foundation/BoundLogger.h"
#include "foundation/Exception.h"
#include "foundation/FileHelpers.h"
#include "foundation/FileStorage.h"
#include "foundation/LogUtils.h"
#include "foundation/MemoryStorage.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/SigHandler.h"
#include "foundation/TextUtils.h"
#include "history/Archeologist.h"
#include "history/Completisator.h"
#include "history/MetaInformer.h"
#include "history/MetaInformerFactory.h"
#include "history/StagedFileSet.h"
#include "history/SysFiller.h"
#include "logs/DB2ArchiveLog.h"
#include "logs/DB2Log.h"
#include "logs/DB2LogFactory.h"
#include "logs/DB2LogRecord.h"
#include "logs/DB2LogSplitter.h"
#include "logs/FilterRules.h"
#include "logs/Rule_Function.h"
#include "logs/Rule_OldRejector.h"
#include "logs/Rule_TIDFID.h"

QEV_REVISION(ArcheologistWalk);

namespace {

const char* const kHistoryStore = "History";
const char* const kOldHistoryStore = "OldHistory";
const char* const kPackageFile = "STSPkg.bin";
// Bytes of entries the rewritten History holds back between writes.
constexpr size_t kStagedHistoryBuffer = 1 << 20;
// The catalog tables whose row changes the walk collects.
const char* const kCatalogTables[] = {"SYSTABLES", "SYSCOLUMNS", "SYSTABLESPACES", "SYSINDEXCOLUSE", "SYSINDEXES"};
// The table reorganisation record's function.
constexpr int kReorgFunction = 35;

// A store that belongs to another format: its files were written by
// another version of the program or on a machine of another byte order.
bool IsOtherFormat(const Exception& e) { return e.GetKey() == "QEV0293E" || e.GetKey() == "QEV0281E"; }

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Makes to a new name for the file at from: a hard link, or a copy where
// links are not had.
void LinkOrCopy(const std::string& from, const std::string& to) {
  if (link(from.c_str(), to.c_str()) == 0) return;
  StagedFileSet::BeforeWrite(kOldHistoryStore);
  const std::string bytes = GetStringFileData(from);
  FILE* f = fopen(to.c_str(), "wb");
  bool ok = f != nullptr && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  int err = errno;
  if (f != nullptr && fclose(f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok)
    throw Exception("QEV0201E", format("copy of \"%s\" error# %d: \"%s\"", from.c_str(), err, strerror(err)).c_str());
}

}  // namespace

void Archeologist::InitializeSysStorages(bool rebuild) {
  BoundLogger bl("Archeologist::InitializeSysStorages", "%p(%d)", static_cast<void*>(this), rebuild);
  MustBeConnected();
  LockSysStorages();
  if (!m_bReadOnly && !m_bAmnesic) CheckForSysStorageDir();
  delete m_pHistory;
  m_pHistory = nullptr;
  ForgetHistoryCaches();
  m_RIDMap.Clear();
  m_TFTMap.Clear();
  m_TSIxs.clear();

  const std::string dir = GetStoragePath(false);
  m_bCheckpointLost = !RecoverCheckpointSets();
  if (!rebuild && !m_bCheckpointLost && Exists(CheckpointPath(true))) {
    bool valid = true;
    try {
      valid = ValidateCheckpoint(true);
    } catch (Exception& e) {
      // One that cannot be read is no saved state: the walk starts afresh.
      WarnCheckpointLost(CheckpointPath(true), format("%s %s", e.GetKey().c_str(), e.GetErrorMessage()));
      m_bCheckpointLost = true;
    }
    if (!valid) {
      Reg.Write("%s: the user has to ask for a rebuild\n", m_strCheckpointProblem.c_str());
      throw Exception("QEV0197E");
    }
  }

  const bool writer = !m_bReadOnly && !m_bAmnesic;
  if (!m_STSPackage.HasData()) {
    const std::string path = dir + kPackageFile;
    bool loaded = false;
    try {
      loaded = m_STSPackage.Load(path.c_str());
    } catch (Exception& e) {
      Reg.Write("%s cannot be read (%s): the structures are read from the database\n", path.c_str(),
                e.GetErrorMessage());
    }
    if (!loaded) {
      m_STSPackage.Load(*m_pConnection);
      if (writer && !m_STSPackage.Save(path.c_str())) Reg.Write("%s not saved\n", path.c_str());
    }
  }

  if (!m_bAmnesic) {
    const std::string path = dir + kHistoryStore;
    const bool catalogWriter = !m_bReadOnly && m_pConnection->IsCatalogNode();
    if (Exists(path + ".mlg") || catalogWriter) {
      const StorageOpenMode mode = catalogWriter ? somOpenOrCreate : somReadOnly;
      auto store = std::make_unique<FileStorage>();
      try {
        store->Open(path.c_str(), mode);
      } catch (Exception& e) {
        // Only storages shown to be of another format are rebuilt; a store
        // that cannot be opened now (rights, space, a lock) or whose files
        // are damaged is reported and kept.
        if (mode != somOpenOrCreate || !IsOtherFormat(e)) throw;
        Reg.Write("the History store %s is of another format (%s %s): the system storages of the database are "
                  "erased and rebuilt\n",
                  path.c_str(), e.GetKey().c_str(), e.GetErrorMessage());
        EraseSysStorages();
        CheckForSysStorageDir();
        if (!m_STSPackage.Save((dir + kPackageFile).c_str())) Reg.Write("%s%s not saved\n", dir.c_str(), kPackageFile);
        store = std::make_unique<FileStorage>();
        store->Open(path.c_str(), somCreate);
      }
      m_pHistory = store.release();
    } else {
      Reg.Write("file %s not exists. Switch to amnesic mode.\n", (path + ".mlg").c_str());
      m_bAmnesic = true;
    }
  }
  m_ATCS.Init(m_pConnection);
  bl.SetValue_void();
}

void Archeologist::FreezeMetaBlock() {
  // The file read last is complete: it is closed into the catalog now, as
  // the first record of the active log would close it.
  m_pMetaInformer->FlashLastLog();
  m_MetaBlock.Free();
  m_pMetaInformer->PackCheckpoint(m_MetaBlock);
  m_bMetaBlockFrozen = true;
}

void Archeologist::CreateSysStorages(bool incremental, bool lite) {
  BoundLogger bl("Archeologist::CreateSysStorages", "%p(%d, %d)", static_cast<void*>(this), incremental, lite);
  MustBeConnected();
  LockSysStorages();
  if (m_bAmnesic) {
    bl.SetValue_void();
    return;
  }
  if (!m_bReadOnly) CheckForSysStorageDir();
  const bool lost = !RecoverCheckpointSets() || m_bCheckpointLost;
  m_bCheckpointLost = false;
  m_Birthday = m_bOptionX ? 0 : static_cast<int32_t>(GetDBBirthday(*m_pConnection));
  const bool catalogNode = m_pConnection->IsCatalogNode();
  m_strCheckpointProblem = "the saved state cannot be used";
  const bool baseValid = !lost && ValidateReadableCheckpoint(false);
  const std::string baseProblem = m_strCheckpointProblem;
  if (!catalogNode && !(baseValid && RestoreBaseCheckpoint())) {
    Reg.Write("the base checkpoint of the catalog node cannot be used%s%s\n", baseProblem.empty() ? "" : ": ",
              baseProblem.c_str());
    throw Exception("QEV0184E");
  }
  bool checkpointValid = baseValid && ValidateReadableCheckpoint(true);
  std::string why = !baseValid ? baseProblem : m_strCheckpointProblem;
  if (incremental && !checkpointValid) Reg.Write("the walk starts from the first log file: %s\n", why.c_str());
  if (!incremental) why = "a rebuild was asked for";
  incremental = incremental && checkpointValid;

  // The objects of the walk, detached and freed however the walk ends.
  struct WalkObjects {
    Archeologist& tracker;
    std::unique_ptr<MetaInformer> catalog;
    std::unique_ptr<MemoryStorage> collected;
    std::unique_ptr<DB2LogSplitter> splitter;
    std::unique_ptr<DB2Log> log;
    ~WalkObjects() {
      tracker.m_pLog = nullptr;
      tracker.m_pSplitter = nullptr;
      tracker.Attach(nullptr);
      log.reset();
      splitter.reset();
      collected.reset();
      catalog.reset();
    }
  } walk{*this, nullptr, nullptr, nullptr, nullptr};

  const std::string database = m_pConnection->GetDatabase();
  walk.catalog.reset(MetaInformerFactory::Get().Create(lite));
  Attach(walk.catalog.get());
  walk.catalog->SetBasePath(m_SysStoragePath, m_Node);
  walk.catalog->SetDatabase(database);
  walk.catalog->SetReadOnly(m_bReadOnly);
  // Storages that are current up to the end of the log would be written
  // back as they are: the checkpoints are restored, and nothing is read or
  // written.
  if (incremental && !m_bReadOnly && catalogNode && !m_bOptionX && RestoreIfCurrent(*walk.catalog)) {
    bl.SetValue_void();
    return;
  }
  if (checkpointValid) {
    try {
      walk.catalog->OpenCatalog(database);
    } catch (Exception& e) {
      // A catalog that cannot be opened now is reported; a damaged one is
      // rebuilt with the walk.
      if (e.GetKey() == "QEV0289E") throw;
      Reg.Write("the log catalog cannot be read: %s %s\n", e.GetKey().c_str(), e.GetErrorMessage());
      why = "the log catalog cannot be read";
      checkpointValid = false;
    }
  }

  if (m_bReadOnly) {
    m_RIDMap.Clear();
    m_TFTMap.Clear();
    int restored = CPOR_FBASE;
    if (checkpointValid) {
      try {
        restored = RestoreCheckpoint();
      } catch (Exception& e) {
        Reg.Write("checkpoint not restored: %s %s\n", e.GetKey().c_str(), e.GetErrorMessage());
      }
    }
    if (restored != CPOR_SUCCESS) {
      Reg.Write(
          "restore checkpoint failed for archeologist in R/O mode.\nBut SOFT_BEHAVIOR selected. We will switch "
          "Archeologist\nto Amnesic mode.\n");
      m_bAmnesic = true;
    }
    bl.SetValue_void();
    return;
  }

  CheckForSysStorageDir();
  walk.log.reset(DB2LogFactory::Get().Create());
  m_pLog = walk.log.get();
  m_bSourceAtStart = false;
  m_pLog->SetOptionX(m_bOptionX);
  m_pLog->SetUserLogPath(m_UserLogPath.c_str());
  DB2ArchiveLog::Cache_SetBase(m_LogCacheBase.c_str());
  m_pLog->SetStartALFID(m_StartALFID);
  walk.splitter = std::make_unique<DB2LogSplitter>();
  m_pSplitter = walk.splitter.get();
  walk.collected = std::make_unique<MemoryStorage>();
  m_bMetaBlockFrozen = false;

  if (incremental) {
    int restored = CPOR_SUCCESS;
    try {
      restored = RestoreCheckpoint();
    } catch (Exception& e) {
      // A saved state that cannot be restored ends the incremental mode; a
      // log that cannot be opened is no fault of the saved state.
      if (e.GetKey() == "QEV0108E") throw;
      Reg.Write("STUB2: exception cantcher\n");
      WarnCheckpointLost(GetStoragePath(true), format("%s %s", e.GetKey().c_str(), e.GetErrorMessage()));
      incremental = false;
    }
    incremental = incremental && restored == CPOR_SUCCESS;
    if (!incremental) {
      why = "the checkpoint cannot be restored (" + CheckpointResultName(restored) + ")";
      Reg.Write("the walk starts from the first log file: %s\n", why.c_str());
    }
    if ((restored & CPOR_FBASE) != 0 && !catalogNode) {
      // The History of the catalog node cannot be followed here: the
      // lookups answer from the live catalog; the walk goes on for the log
      // catalog.
      m_bAmnesic = true;
    }
  }
  if (!incremental) {
    RewindSource();
    walk.catalog->RewindToStart(lite);
    if (catalogNode) {
      m_RIDMap.Clear();
      m_TFTMap.Clear();
      m_TSIxs.clear();
      if (m_pHistory != nullptr) {
        if (m_pHistory->GetNumRecords() != 0)
          Reg.Write("the History of %d entries is built again: %s\n", m_pHistory->GetNumRecords(), why.c_str());
        m_pHistory->Clear();
      }
      ForgetHistoryCaches();
      m_HistorySize = 0;
    }
    m_bCheckpointed = false;
    m_bMetaBlockFrozen = false;
    m_LastTranTime = 0;
    m_LastTranURID = ZeroLSN;
    RewindSource();
  }
  if (m_pHistory != nullptr) m_HistorySize = m_pHistory->GetNumRecords();

  if (catalogNode) {
    walk.collected->Open("APartOfMemory", somTemporary);
    auto rules = std::make_unique<FilterRules>(false);
    rules->Add(new Rule_Function(kReorgFunction, true));
    rules->Add(new Rule_OldRejector());
    for (const char* name : kCatalogTables)
      rules->Add(new Rule_TIDFID(0, m_STSPackage[icu::UnicodeString(name)].FID, true));
    m_pSplitter->RegisterStorage(walk.collected.get(), rules.release());
  }
  // Restored data that stands where the archived files ended stays, as long
  // as the walk reads the active log.
  if (!m_bMetaBlockFrozen) m_MetaBlock.Free();
  delete m_pCompletisator;
  m_pCompletisator = new Completisator();
  bool updated = false;
  m_pSplitter->RegisterCallback(new SysFiller(catalogNode ? this : nullptr, &updated, walk.collected.get()));

  const time_t started = time(nullptr);
  ashow_Start();
  m_RecordCount = 0;
  bool archiveSeen = false;
  DB2LogRecord rec;
  while (RetrieveRecord(rec)) {
    if (m_pLog->IsArchiveLog()) {
      archiveSeen = true;
    } else {
      if (!m_bMetaBlockFrozen) FreezeMetaBlock();
      if (archiveSeen) SaveCheckpoint(false);
    }
    if (g_bExitSignalReceived) break;
    if (!chkrec(rec)) continue;
    const int file = rec.GetALFID();
    if (m_ALFID == -1 || (file != -1 && file > m_ALFID)) m_ALFID = file;
    if (m_LastLSN < rec.GetRawLSN()) m_LastLSN = rec.GetRawLSN();
    walk.catalog->Process(m_pLog, &rec);
    walk.catalog->SpillTransactions();
    if (catalogNode) m_pSplitter->ProcessRecord(rec);
    if (updated) {
      m_URIDSet.add(rec.GetRawURID());
      m_LastTranURID = rec.GetRawURID();
      m_LastTranTime = static_cast<int32_t>(rec.GetTimestamp());
      if (m_pHistory != nullptr) m_HistorySize = m_pHistory->GetNumRecords();
      SaveCheckpoint(false);
      updated = false;
    }
  }
  const bool interrupted = g_bExitSignalReceived;

  Reg.Write("%d transactions are still open at the end of the walk\n", m_pSplitter->GetNumXActions());
  if (m_pSplitter->GetNumXActions() != 0) m_pSplitter->Dump(Reg);
  if (m_bCheckpointed) {
    // An interrupted walk keeps the file it was reading open in the log
    // catalog's checkpoint data: closing it would catalogue it with only
    // the records read so far.
    if (!interrupted) walk.catalog->FlashLastLog();
    SaveCheckpoint(true);
  }
  walk.catalog->SetLastUpdateTime();
  walk.catalog->SaveCatalog();
  if (catalogNode) {
    m_pSplitter->RollbackAll();
    m_pSplitter->Clear();
    m_RIDMap.Clear();
  }
  // The splitter has forgotten the open transactions: the state saved with
  // the last checkpoint is the one to keep.
  m_pSplitter = nullptr;

  const long elapsed = static_cast<long>(time(nullptr) - started);
  Reg.Write("Time elapsed: %d:%02d:%02d\n", static_cast<int>(elapsed / 3600), static_cast<int>(elapsed / 60 % 60),
            static_cast<int>(elapsed % 60));
  if (interrupted)
    Reg.Write("creation of SysStg was been interrupted at %d-th iteration.\n", static_cast<int>(m_RecordCount));
  else
    Reg.Write("SysStgs created in %d iterations. avg.speed: %d rec/sec.\n", static_cast<int>(m_RecordCount),
              static_cast<int>(elapsed > 0 ? m_RecordCount / elapsed : m_RecordCount));

  RepairHistory();
  bl.SetValue_void();
}

void Archeologist::RepairHistory() {
  if (m_pCompletisator == nullptr || !m_pCompletisator->ReanimationRequired() || m_pHistory == nullptr) return;
  BoundLogger bl("Archeologist::RepairHistory", "%p()", static_cast<void*>(this));
  m_pCompletisator->MakeCorksFromAliveTables(*m_pConnection);
  m_pCompletisator->Reanimate();
  const std::string dir = GetStoragePath(false);
  const std::string path = dir + kHistoryStore;
  const TFTMap index = m_TFTMap;
  // The rewritten History, "OldHistory" (the store as it is now) and the
  // checkpoint that indexes the rewritten entries are replaced together.
  int saved = CPOR_SUCCESS;
  try {
    saved = SaveCheckpointWith(true, [&](StagedFileSet& set) {
      // The files are copied as they stand: what the store holds back goes
      // first.
      m_pHistory->Flush();
      LinkOrCopy(path + ".mlg", set.StagePath(std::string(kOldHistoryStore) + ".mlg"));
      LinkOrCopy(path + ".mlx", set.StagePath(std::string(kOldHistoryStore) + ".mlx"));
      FileStorage fresh;
      fresh.SetWriteBehind(kStagedHistoryBuffer);
      fresh.SetCodePage(m_pHistory->GetCodePage());
      fresh.Open(set.StagePath(kHistoryStore).c_str(), somCreate);
      const int count = m_pHistory->GetNumRecords();
      Block block;
      for (int pos = 0; pos < count; ++pos) {
        block.Free();
        if (const HistoryEntry* e = m_pCompletisator->GetHERef(pos)) {
          block << *e;
          m_TFTMap.Add(e->TID, e->FID, e->tstamp, e->GetUniqueID(), pos, e->action);
        } else {
          m_pHistory->ReadBlock(pos, &block, nullptr);
        }
        StagedFileSet::BeforeWrite(kHistoryStore);
        fresh.AddBlock(block, -1);
      }
      fresh.Close();
    });
  } catch (...) {
    // Nothing was replaced: the index goes back to the History in force.
    m_TFTMap = index;
    throw;
  }
  if (saved != CPOR_SUCCESS) {
    // Nothing was replaced: the History stays as it was, and its index too.
    m_TFTMap = index;
    Reg.Write("the History was not rewritten (%s)\n", CheckpointResultName(saved).c_str());
  }
  // The store open so far is "OldHistory" now.
  auto store = std::make_unique<FileStorage>();
  store->Open(path.c_str(), somOpenOrCreate);
  delete m_pHistory;
  m_pHistory = store.release();
  ForgetHistoryCaches();
  bl.SetValue_void();
}

void Archeologist::RewindSource() {
  BoundLogger bl("Archeologist::RewindSource", "%p()", static_cast<void*>(this));
  if (m_pLog == nullptr) {
    Reg.Write("m_pLog unassigned!\n");
    throw Exception("QEV0181E", "Archeologist", __LINE__);
  }
  m_RecordCount = 0;
  if (!m_bSourceAtStart) {
    // The log is opened afresh over the walk's whole window: one narrowed to
    // the checkpoint's files, or one that has read on into the active log,
    // would otherwise go on from where it stands.
    m_pLog->Close();
    m_pLog->SetLFIDs("");
    m_pLog->SetPeriodTime(0, 0x7fffffff);
    m_pLog->SetStartALFID(m_StartALFID);
    if (!m_pLog->Open(*m_pConnection)) {
      Reg.Write("Log::Open() error\n");
      throw Exception("QEV0108E", m_pLog->GetError().c_str());
    }
    m_bSourceAtStart = true;
  }
  if (m_pSplitter != nullptr) {
    m_pSplitter->RollbackAll();
    m_pSplitter->SetLastSeenLSN(ZeroLSN);
  }
  m_ALFID = -1;
  m_LastLSN = ZeroLSN;
  ashow_Start();
  bl.SetValue_void();
}

bool Archeologist::RetrieveRecord(DB2LogRecord& rec) {
  if (m_pLog == nullptr) throw Exception("QEV0181E", "Archeologist", __LINE__);
  ++m_RecordCount;
  if (m_pLog->Read(rec)) {
    m_bSourceAtStart = false;
    ashow_Check(m_pLog->GetCurrentLogFileName());
    return true;
  }
  ashow_Finish();
  return false;
}
