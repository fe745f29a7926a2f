#include "reports/DB2DetLogReport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "db2access/DB2CLIConnection.h"
#include "foundation/BoundLogger.h"
#include "foundation/ConverterManager.h"
#include "foundation/Exception.h"
#include "foundation/File.h"
#include "foundation/FileHelpers.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/UIDirector.h"
#include "foundation/UIFormattedMessage.h"
#include "history/Archeologist.h"
#include "logs/DB2LogRecord.h"

QEV_REVISION(DB2DetLogReport);

namespace {

// SQLGetInfo: the longest character literal the database accepts.
const short c_nInfoMaxCharLiteralLength = 108;

// The names of the long-data stores in <work>/LONG/<database>.
const char* const c_lobStore = "lobdm";
const char* const c_lobBackupStore = "lobbckpdm";
const char* const c_lfStore = "lfdm";
const char* const c_lfBackupStore = "lfbckpdm";

// Removes the directory tree and tells whether it is gone. An empty path
// (no work path, no backup directory yet) names nothing to remove.
bool RemoveDirectory(const std::string& path) {
  if (path.empty()) return true;
  rmRF(path);
  return !DirectoryExists(path.c_str());
}

// A new empty long-data store at the location, open; one still open from
// an earlier opening is closed first.
template <class Key>
void CreateStore(DataManager<Key>& store, const std::string& location) {
  if (store.IsOpen()) store.Close();
  store.SetLocation(location);
  store.Create();
  store.Open();
}

// Closes the store and deletes its files; a store that was never opened
// (its creation failed) has nothing to delete.
template <class Key>
void DestroyStore(DataManager<Key>& store) {
  if (!store.IsOpen()) return;
  store.Close();
  store.Destroy();
}

// A status event at warning level with the key and parameters.
void FireWarning(UIFormattedMessage& message) {
  message.SetLevel(UIEvent::LEVEL_WARNING);
  message.SetType(3);
  UIDirector::fireStatusEvent(message);
}

}  // namespace

thread_local DB2DetLogReport::Lane* DB2DetLogReport::t_pLane = nullptr;

DB2DetLogReport::DB2DetLogReport() {
  BoundLogger bl("DB2DetLogReport::DB2DetLogReport", "%p()", static_cast<void*>(this));
  m_currentID.Initialize(0);
  m_lastID.Initialize(0);
}

DB2DetLogReport::~DB2DetLogReport() {
  // A destructor must not throw: a store that cannot be closed or deleted
  // leaves its files behind.
  try {
    CloseDetailStorages();
  } catch (...) {
  }
  try {
    RemoveCaches();
  } catch (...) {
  }
}

void DB2DetLogReport::Dump(Registrator& reg) const {
  reg.Write("DetLogReport::Dump(...) {\n");
  reg.NextLevel();
  reg.PrevLevel();
  reg.Write("} DetLogReport::Dump returns nothing\n");
}

// --- Options ---

void DB2DetLogReport::SetSQLGen(const char* mode) {
  const std::string text = mode ? mode : "";
  if (text.size() > 2) throw Exception("QEV0110E", text.c_str());
  static const struct {
    const char* text;
    FileGen mode;
  } c_modes[] = {{"r", fgRedoSQL}, {"u", fgUndoSQL}, {"rd", fgRedoCSV}, {"ud", fgUndoCSV}};
  m_nSQLGen = fgNone;
  for (const auto& m : c_modes) {
    if (text == m.text) {
      m_nSQLGen = m.mode;
      break;
    }
  }
}

void DB2DetLogReport::SetCommitScope(const char* scope) {
  const char* text = scope ? scope : "";
  // The C library's decimal reading, clamped to the int range.
  long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  if (value == 0) throw Exception("QEV0112E", text);
  m_nCommitScope = static_cast<int>(value);
}

void DB2DetLogReport::SetReconstructionDirection(const char* direction) {
  const char first = direction ? direction[0] : '\0';
  if (first == 'f') {
    m_nReconstructionDirection = 1;
  } else if (first == 'b') {
    m_nReconstructionDirection = 2;
  } else {
    m_nReconstructionDirection = 0;
    throw Exception("QEV0144E");
  }
}

const std::string& DB2DetLogReport::GetSQLFileName() {
  if (m_strSQLFileName.empty() && m_nSQLGen != fgNone) {
    static const char* const c_names[] = {nullptr, "redo.sql", "undo.sql", "redo.csv", "undo.csv"};
    const int mode = static_cast<int>(m_nSQLGen);
    if (mode < 1 || mode > 4) {
      Reg.Write("Unknown SQL generation mode: %d\n", mode);
      QEV_INTERNAL_ERROR();
    }
    m_strSQLFileName = m_strWorkPath + "/" + c_names[mode];
    m_bDefaultSQLFileName = true;
  }
  return m_strSQLFileName;
}

const std::string& DB2DetLogReport::GetSQLFilePath() {
  if (m_strSQLFilePath.empty()) {
    File file(GetSQLFileName());
    if (file.GetParent(m_strSQLFilePath) == nullptr) m_strSQLFilePath.assign(1, '.');
  }
  return m_strSQLFilePath;
}

void DB2DetLogReport::SetConstantNames(const icu::UnicodeString& nodegroup, const icu::UnicodeString& tablespace,
                                       const icu::UnicodeString& owner, const icu::UnicodeString& table) {
  m_constantNames.clear();
  m_constantNames.push_back(nodegroup);
  m_constantNames.push_back(tablespace);
  m_constantNames.push_back(owner);
  m_constantNames.push_back(table);
}

// --- The run ---

void DB2DetLogReport::Open() {
  if (!m_bDetail) {
    CheckSQLFile();
    DB2LogReport::Open();
    return;
  }
  BoundLogger bl("DB2DetLogReport::Open", "%p()", static_cast<void*>(this));
  // The work storages are replayed only when a summary pass ended whole on
  // them; nothing is created before that is known.
  m_bReplay = m_strSessionStorage.empty() && m_constantNames.empty();
  if (m_bReplay && !LoadSummaryStamp(m_nReplayTime, m_replayFilters))
    throw Exception("QEV0842E", m_strWorkPath.c_str());
  CheckSQLFile();
  Reg.Write("prepare for detailed report...\n");
  Reg.Write("=== initialise work storages ...\n");
  CheckWorkDir();
  if (m_pConnection == nullptr) m_pConnection = DB2CLIConnection::GetCurrent();
  if (m_pConnection == nullptr) throw Exception("QEV0349E");
  m_pConnection->Connect();
  if (!m_pConnection->IsRecoverable()) throw Exception("QEV0109E");
  if (m_bLongOut) CheckLongDir();
  AdjustTableList();
  OpenReplayStorages();
  Reg.Write("Load URIDSet of partial transactions...\n");
  if (m_strMprStorage.empty()) m_strMprStorage = m_strWorkPath + "/" + "csmpr";
  m_mprStorage.Open(m_strMprStorage.c_str(), somReadOnly);
  m_strLobBackupDir = m_strWorkPath + "/" + "LONG" + "/" + m_pConnection->GetDatabase() + "/" + "LOBBCKP";

  Reg.Write("=== prepare Archeologist ...\n");
  // A second Open without Close replaces the tracker of the first.
  delete m_pArch;
  m_pArch = nullptr;
  CreateTracker();
  if (m_bEraseSysStorages) {
    // The detailed report reads the history the summary pass used; it
    // never erases or rebuilds it.
    Reg.Write("option -Z MUST DO NOTHING AT DetailedLogReport \n");
    Reg.Write("do nothing\n");
  }
  if (!m_bAmnesic) {
    Reg.Write("Detailed log report cannot rebuild sysstorages in force mode\n");
    Reg.Write("make incremental build\n");
  } else {
    Reg.Write("amnesic mode. no create sysstorages performed\n");
  }
  PrepareHistory(*m_pArch, false, !m_bAmnesic, true, m_bLiteMetaInfo);
  Reg.Write("=== Archeologist initialized. m_pArch = %p\n", static_cast<void*>(m_pArch));

  OpenStatementBuffer(true);
  m_pConsoleConverter = ConverterManager::getInstance()->getConverter(ConverterManager::CONSOLE);
}

void DB2DetLogReport::SoftOpen() {
  if (!m_bDetail) {
    DB2LogReport::SoftOpen();
    return;
  }
  BoundLogger bl("DB2DetLogReport::SoftOpen", "%p()", static_cast<void*>(this));
  if (m_pArch == nullptr) QEV_INTERNAL_ERROR();
  CheckWorkDir();
  if (m_bLongOut) CheckLongDir();
  OpenReplayStorages();
  // Where the pass copies LOB values out of backups, so that Close removes
  // them after this pass too.
  if (m_pConnection != nullptr)
    m_strLobBackupDir = m_strWorkPath + "/" + "LONG" + "/" + m_pConnection->GetDatabase() + "/" + "LOBBCKP";
  PrepareHistory(*m_pArch, false, !m_bAmnesic, !m_bEraseSysStorages, m_bLiteMetaInfo);
  OpenStatementBuffer(false);
  m_pConsoleConverter = ConverterManager::getInstance()->getConverter(ConverterManager::CONSOLE);
}

void DB2DetLogReport::Close() {
  BoundLogger bl("DB2DetLogReport::Close", "%p()", static_cast<void*>(this));
  // Each step runs even when one before it fails, so no long-data store or
  // cache outlives a failed close; the first failure is passed on.
  std::exception_ptr failure;
  try {
    DB2LogReport::Close();
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    CloseDetailStorages();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  try {
    RemoveCaches();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

void DB2DetLogReport::SoftClose() {
  BoundLogger bl("DB2DetLogReport::SoftClose", "%p()", static_cast<void*>(this));
  DB2LogReport::SoftClose();
  CloseDetailStorages();
}

void DB2DetLogReport::OpenReplayStorages() {
  if (m_strSessionStorage.empty()) m_strSessionStorage = m_strWorkPath + "/" + "csession";
  if (m_strNamesStorage.empty()) m_strNamesStorage = m_strWorkPath + "/" + "csnames";
  if (m_strDetailStorage.empty()) m_strDetailStorage = m_strWorkPath + "/" + "csdetail";
  m_sessionStorage.Open(m_strSessionStorage.c_str(), somReadOnly);
  if (m_constantNames.empty()) m_namesStorage.Open(m_strNamesStorage.c_str(), somReadOnly);
  if (m_bUseDetailStorage) m_detailStorage.Open(m_strDetailStorage.c_str(), somCreate);
}

ArcheoRet DB2DetLogReport::LookUpStructure(const DB2LogRecord& commit, int tablespaceId, int tableId,
                                           std::vector<SDB2LogRecordDataField>* out) {
  if (m_pArch == nullptr) QEV_INTERNAL_ERROR();
  if (m_pConnection != nullptr && m_pConnection->IsCatalogNode())
    return m_pArch->GetCorrectTableStructure(tablespaceId, tableId, commit.GetUniqueID(), out);
  return m_pArch->GetCorrectTableStructure(commit.GetTimestamp(), tablespaceId, tableId, out);
}

// --- Stores and buffers of a run ---

void DB2DetLogReport::CheckSQLFile() {
  if (m_nSQLGen == fgNone) return;
  const std::string name = GetSQLFileName();
  const std::string dir = GetSQLFilePath();
  // The work directory is made (and probed) when the run opens it.
  if (m_bDefaultSQLFileName && !DirectoryExists(dir.c_str())) return;
  int err = 0;
  struct stat st;
  if (stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // A device or pipe is written in place; a directory cannot be.
    if (S_ISDIR(st.st_mode))
      err = EISDIR;
    else if (access(name.c_str(), W_OK) != 0)
      err = errno;
  } else {
    std::string probe = name + ".XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0) {
      err = errno;
    } else {
      close(fd);
      unlink(probe.c_str());
    }
  }
  if (err == 0) return;
  Exception e("QEV0844E", name.c_str());
  e.AddParm(std::strerror(err));
  throw e;
}

void DB2DetLogReport::ReportSQLFile(const std::string& name) const {
  if (!m_bDefaultSQLFileName) return;
  UIFormattedMessage message("QEV0845I");
  message.AddParm(name);
  message.SetLevel(UIEvent::LEVEL_OUTPUT);
  UIDirector::fireStatusEvent(message);
}

void DB2DetLogReport::CheckLongDir() {
  BoundLogger bl("DB2DetLogReport::CheckLongDir", "%p()", static_cast<void*>(this));
  const std::string database = m_pConnection ? m_pConnection->GetDatabase() : "";
  const std::string dir = m_strWorkPath + "/" + "LONG" + "/" + database;
  bool usable = CreateDir(dir, nullptr);
  if (usable) {
    std::FILE* probe = std::fopen((dir + "/" + "writechk").c_str(), "wb");
    usable = probe != nullptr;
    if (probe) std::fclose(probe);
  }
  if (!usable) throw Exception("QEV0262E", dir.c_str());
  // Set first, so that a store made before a failure is deleted at close.
  m_bLongStoresOpen = true;
  CreateStore(m_lobDM, dir + "/" + c_lobStore);
  CreateStore(m_lobBckpDM, dir + "/" + c_lobBackupStore);
  CreateStore(m_lfDM, dir + "/" + c_lfStore);
  CreateStore(m_lfBckpDM, dir + "/" + c_lfBackupStore);
}

void DB2DetLogReport::OpenStatementBuffer(bool askDatabase) {
  m_ustrStringDelimiter = u"'";
  // A buffer left from an earlier opening starts empty again, and so do the
  // DDL rows it held; an output file not put in place is dropped.
  DropScript();
  m_rusqlStorage.Close();
  m_ddlWritten.clear();
  m_nDDLUpTo = -1;
  m_bDDLCommitKnown = false;
  if (m_nSQLGen == fgNone) return;
  m_rusqlStorage.Open(m_strWorkPath);
  if (askDatabase && m_pConnection != nullptr) {
    unsigned int length = 0;
    m_pConnection->GetInfo(c_nInfoMaxCharLiteralLength, length);
    // A database that names no usable length keeps the default.
    if (length > 0 && length <= static_cast<unsigned int>(INT_MAX)) m_nMaxLiteralLength = static_cast<int>(length);
  }
}

void DB2DetLogReport::CloseDetailStorages() {
  m_detailStorage.Close();
  DropScript();
  m_rusqlStorage.Close();
  if (m_bLongStoresOpen) {
    m_bLongStoresOpen = false;
    DestroyStore(m_lobDM);
    DestroyStore(m_lobBckpDM);
    DestroyStore(m_lfDM);
    DestroyStore(m_lfBckpDM);
  }
}

void DB2DetLogReport::RemoveCaches() {
  DeleteCachedSlots();
  DeleteEDatCasheDir();
  DeleteCachedLBData();
}

// --- Clean-up ---

namespace {

// Removes the cache directory of the name below the work path and below the
// log cache path, where the row reconstruction writes its slot cache and
// page caches; true when neither is left.
bool RemoveCacheDirectories(const std::string& workPath, const std::string& cachePath, const char* name) {
  bool gone = workPath.empty() || RemoveDirectory(workPath + "/" + name);
  if (!cachePath.empty() && cachePath != workPath) gone = RemoveDirectory(cachePath + "/" + name) && gone;
  return gone;
}

}  // namespace

bool DB2DetLogReport::DeleteCachedSlots() {
  return RemoveCacheDirectories(m_strWorkPath, m_strLogCachePath, "cachedbackups");
}

bool DB2DetLogReport::DeleteEDatCasheDir() {
  return RemoveCacheDirectories(m_strWorkPath, m_strLogCachePath, "edatcachedir");
}

bool DB2DetLogReport::DeleteCachedLBData() { return RemoveDirectory(m_strLobBackupDir); }

// --- Warnings ---

void SendTruncateWarning(const DB2LogRecord& record, const SDB2LogRecordDataField& column) {
  UIFormattedMessage message("QEV0001W");
  message.AddParm(record.GetLSN());
  message.AddParm(ConverterManager::fromUnicodeString(ConverterManager::CONSOLE, column.getName()));
  FireWarning(message);
}

void SendUnsupportedTypeWarning(const std::string& table, const std::string& lsn) {
  UIFormattedMessage message("QEV0002W");
  message.AddParm(table);
  message.AddParm(lsn);
  FireWarning(message);
}

void SendNotRebuiltWarning(const std::string& lsn, const std::string& table, const std::string& reason) {
  UIFormattedMessage message("QEV0772W");
  message.AddParm(lsn);
  message.AddParm(table);
  message.AddParm(reason);
  FireWarning(message);
}
