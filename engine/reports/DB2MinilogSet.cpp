// The life of a minilog set: construction, configuration, opening and
// closing; the catalog is in DB2MinilogSetCatalog.cpp, the build in
// DB2MinilogSetBuild.cpp.
#include "reports/DB2MinilogSet.h"

#include "db2access/DB2CLIConnection.h"
#include "foundation/BoundLogger.h"
#include "foundation/ConfigFile.h"
#include "foundation/Exception.h"
#include "foundation/FileStorage.h"
#include "foundation/LogUtils.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/UIDirector.h"
#include "foundation/UIEvent.h"
#include "history/Archeologist.h"
#include "logs/DB2Log.h"
#include "logs/DB2LogRecord.h"
#include "reports/MinilogFiles.h"
#include "reports/ReportWriter.h"

QEV_REVISION(DB2MinilogSet);

// These values mean "no filter": the inherited header methods leave out ids of -1, a begin time of
// 0 and an end time of c_nOpenEndTime.
DB2MinilogSet::DB2MinilogSet() {
  BoundLogger bl("DB2MinilogSet::DB2MinilogSet", "%p()", static_cast<void*>(this));
  m_nFID = -1;
  m_nTID = -1;
  m_nBeginTime = 0;
  m_nEndTime = c_nOpenEndTime;
}

// The pointers are inherited, and the base class destructor runs after this one; setting them to
// null keeps it from meeting pointers already deleted.
DB2MinilogSet::~DB2MinilogSet() {
  delete m_pLog;
  m_pLog = nullptr;
  delete m_pArch;
  m_pArch = nullptr;
}

void DB2MinilogSet::Dump(Registrator& reg) const {
  reg.Write("DB2MinilogSet::Dump(...) {\n");
  reg.NextLevel();
  reg.PrevLevel();
  reg.Write("} DB2MinilogSet::Dump returns nothing\n");
}

// The base settings are read first. The minilog path is taken from the configuration only when it
// is still empty, so a path set beforehand wins.
void DB2MinilogSet::PreConfigure() {
  BoundLogger bl("DB2MinilogSet::PreConfigure", "%p()", static_cast<void*>(this));
  DB2LogReport::PreConfigure();
  if (m_pConnection == nullptr) throw Exception("QEV0158E");
  if (m_strMinilogsPath.empty()) {
    const ConfigFile* config = m_pConnection->GetInstanceConfiguration();
    if (config == nullptr) QEV_INTERNAL_ERROR();
    config->GetProperty(m_strMinilogsPath, "minilogs.path", "{DATA_DIR}{/}minilogs", true);
  }
}

void DB2MinilogSet::Open(bool sqlRun) {
  BoundLogger bl("DB2MinilogSet::Open", "%p(%d)", static_cast<void*>(this), sqlRun);
  if (m_pConnection == nullptr) m_pConnection = DB2CLIConnection::GetCurrent();
  if (m_pConnection == nullptr) throw Exception("QEV0349E");
  m_pConnection->Connect();
  if (!m_pConnection->IsRecoverable()) throw Exception("QEV0109E");
  AdjustTableList();
  // An SQL run reads what is there and makes no minilog directory.
  if (sqlRun)
    CheckCatalogDir();
  else
    CheckForOutputDir();
  OpenCatalog(sqlRun);
  // Both steps work on the loaded catalog and so follow OpenCatalog. Recovery goes first: if it
  // throws over a missing minilog, no other minilog has been shortened yet. An SQL run skips both
  // and leaves the minilogs as they are.
  if (!sqlRun) {
    RecoverMissingMinilogs();
    MatchMinilogsToCatalog();
  }

  // A second Open replaces what the first made.
  delete m_pLog;
  m_pLog = nullptr;
  // CreateTracker assigns m_pArch without releasing the old value, so the old tracker has to be
  // deleted before that call.
  delete m_pArch;
  m_pArch = nullptr;
  m_pLog = CreateLogReader();
  m_pLog->SetStartALFID(m_nStartALFID);
  m_pLog->SetAmnesic(m_bAmnesic);

  CreateTracker();
  if (m_bEraseSysStorages) m_pArch->EraseSysStorages();
  // Erasing turns rebuild on and incremental off; without it the two are the other way round. An
  // amnesic run does no walk, and the last two flags then have no effect.
  PrepareHistory(*m_pArch, m_bEraseSysStorages, !m_bAmnesic, !m_bEraseSysStorages, m_bLiteMetaInfo);

  if (m_strMprStorage.empty()) m_strMprStorage = m_strWorkPath + "/csmpr";
  // The work directory must exist and be locked before the store is created, because the default
  // store path lies inside it.
  CheckWorkDir();
  m_mprStorage.Open(m_strMprStorage.c_str(), somCreate);

  if (!m_pLog->Open(*m_pConnection)) throw Exception("QEV0108E", m_pLog->GetError().c_str());
}

// With save false the catalog on disk keeps its old state, and records added since then are cut
// off by MatchMinilogsToCatalog at a later Open. The log reader and the tracker objects stay
// allocated until the next Open or the destructor.
void DB2MinilogSet::Close(bool save) {
  BoundLogger bl("DB2MinilogSet::Close", "%p(%d)", static_cast<void*>(this), save);
  if (save) SaveCatalog();
  if (m_pLog != nullptr) m_pLog->Close();
  m_mprStorage.Close();
  m_minilogLock.Release();
}

void DB2MinilogSet::RecoverMissingMinilogs() {
  BoundLogger bl("DB2MinilogSet::RecoverMissingMinilogs", "%p()", static_cast<void*>(this));
  for (SCatalogItem& item : m_catalog) {
    // Entries outside the selection stay marked as missing and do not stop the run.
    if (!item.IsMissing() || !IsSelected(item)) continue;
    const std::string name = MinilogName(item);
    if (!m_bRegenerate) {
      // Appending to nothing would leave the table's earlier changes out
      // for good; rewriting it is the user's choice.
      Exception e("QEV0936E");
      e.AddParm(item.GetTableOwner());
      e.AddParm(item.GetTableName());
      e.AddParm(name);
      throw e;
    }
    CheckForSubTree(m_strMinilogsPath,
                    TableLevels(item.GetDataBase(), item.GetNodeNumber(), item.GetNodeGroup(), item.GetTableSpace()));
    FileStorage store;
    // Creating the store and closing it at once leaves a minilog without records for the build to
    // fill.
    store.Open(name.c_str(), somCreate);
    store.Close();
    MinilogFiles::Sync(name);
    item.ResetCounters();
    // Both ends of the coverage are set to the begin time, so the entry claims an empty span, for
    // example 1000 to 1000, until something is written. The missing mark is cleared only after the
    // file has been made.
    item.SetBeginOfCoverageTS(static_cast<long>(m_nBeginTime));
    item.SetEndOfCoverageTS(static_cast<long>(m_nBeginTime));
    item.Initialize(true);
    item.SetMissing(false);
    if (m_nVerbose != 4) AnnounceMinilog("MINILOG_TABLE_REWRITE", item);
    m_bActivity = true;
  }
}

// Returns how many leading records belong to the catalog's state, and sets count to the number in
// the file. The search runs backwards for the commit of the entry's last transaction: with 10
// records and that commit at index 7 it returns 8. An entry without transactions gives 0, so the
// caller removes every record. If the commit is not found it throws, as there is no point to cut
// at.
int DB2MinilogSet::CommittedRecords(const SCatalogItem& item, const std::string& name, int& count) const {
  FileStorage store;
  store.Open(name.c_str(), somReadOnly);
  count = store.GetNumRecords();
  if (item.GetTransactions() == 0) return 0;
  DB2LogRecord record;
  for (int i = count - 1; i >= 0; --i) {
    store.Read(i, &record, nullptr);
    if (IsCommitType(record.GetType()) && record.GetURID() == item.GetLastURID()) return i + 1;
  }
  Exception e("QEV0931E", name.c_str());
  e.AddParm(item.GetLastURID());
  throw e;
}

void DB2MinilogSet::MatchMinilogsToCatalog() {
  BoundLogger bl("DB2MinilogSet::MatchMinilogsToCatalog", "%p()", static_cast<void*>(this));
  if (m_bRegenerate) return;  // every minilog the build touches is rewritten
  for (const SCatalogItem& item : m_catalog) {
    if (item.IsMissing() || item.IsInitialized()) continue;
    const std::string name = MinilogName(item);
    int count = 0;
    const int keep = CommittedRecords(item, name, count);
    if (keep == count) continue;
    // Records behind the entry's last transaction were written by a build
    // whose catalog was never saved: the walk writes them again.
    Reg.Write("minilog %s: %d records behind the catalog's last transaction removed\n", name.c_str(), count - keep);
    FileStorage store;
    store.Open(name.c_str(), somOpenOrCreate);
    // Keeps the records 0 to keep - 1; with 10 records and keep at 8, the last two go and the
    // warning reports 2.
    store.Truncate(keep);
    store.Close();
    ReportWriter warning("QEV0933W");
    warning.SetLevel(UIEvent::LEVEL_WARNING);
    warning.AddParm(name);
    warning.AddParm(count - keep);
    UIDirector::fireStatusEvent(warning);
  }
}

// The parameters fill the message by position: owner, table, TID, FID. Their order is tied to the
// text behind the key, so every key passed in must expect these four.
void AnnounceMinilog(const char* key, const SCatalogItem& item) {
  ReportWriter writer(key);
  writer.AddParm(item.GetTableOwner());
  writer.AddParm(item.GetTableName());
  writer.AddParm(static_cast<int>(item.GetTID()));
  writer.AddParm(static_cast<int>(item.GetFID()));
  UIDirector::fireStatusEvent(writer);
}

// Reports the missing file as a status event and lets the caller go on, whereas
// RecoverMissingMinilogs throws for a selected entry when regeneration is off.
void WarnMissingMinilog(const SCatalogItem& item, const std::string& name) {
  ReportWriter warning("QEV0930W");
  warning.SetLevel(UIEvent::LEVEL_WARNING);
  warning.AddParm(item.GetTableOwner());
  warning.AddParm(item.GetTableName());
  warning.AddParm(name);
  UIDirector::fireStatusEvent(warning);
}
