// The run of the summary report: configuration, opening and closing.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "db2access/DB2CLIConnection.h"
#include "db2access/DB2SQLStatement.h"
#include "foundation/Block.h"
#include "foundation/BoundLogger.h"
#include "foundation/ConfigFile.h"
#include "foundation/ConverterManager.h"
#include "foundation/Exception.h"
#include "foundation/ExceptionFileSystem.h"
#include "foundation/FileHelpers.h"
#include "foundation/Registrator.h"
#include "foundation/TextUtils.h"
#include "history/Archeologist.h"
#include "history/ArcheologistFactory.h"
#include "logs/DB2Log.h"
#include "logs/DB2LogFactory.h"
#include "reports/DB2LogReport.h"

namespace {

// The first item of a summary stamp.
const char* const c_szSummaryStamp = "csummary";

// The largest log cache the configuration may ask for, in megabytes.
constexpr int c_nMaxLogCacheSize = 2047;

// The value of the key when it is present and not empty.
bool ReadSetting(const ConfigFile& config, const std::string& key, std::string& value) {
  return config.GetProperty(value, key.c_str(), nullptr, true) && !value.empty();
}

}  // namespace

void DB2LogReport::PreConfigure() {
  BoundLogger bl("DB2LogReport::PreConfigure", "%p()", static_cast<void*>(this));
  if (m_pConnection == nullptr) throw Exception("QEV0158E");
  const ConfigFile* config = m_pConnection->GetInstanceConfiguration();
  if (config == nullptr) QEV_INTERNAL_ERROR();

  if (m_strSysStoragePath.empty())
    config->GetProperty(m_strSysStoragePath, "sysstorage.path", "{DATA_DIR}{/}sysstorage", true);
  if (m_strWorkPath.empty()) config->GetProperty(m_strWorkPath, "work.path", "{DATA_DIR}", true);

  std::string value;
  if (config->GetProperty(value, "logcache.size", nullptr, true)) {
    m_nLogCacheSize = std::atoi(value.c_str());
    if (m_nLogCacheSize < 0 || m_nLogCacheSize > c_nMaxLogCacheSize) {
      Reg.Write("CacheSize %d out of range, resetting to 0 (default)\n", m_nLogCacheSize);
      m_nLogCacheSize = 0;
    }
  }
  if (m_strLogCachePath.empty())
    config->GetProperty(m_strLogCachePath, "logcache.path", "{DATA_DIR}{/}cache", true);

  // The per-database key wins over the default one, the database name as
  // DB2 gives it over its lower-case form.
  if (ReadSetting(*config, "startlog.default", value)) m_nStartALFID = std::atoi(value.c_str());
  if (ReadSetting(*config, ConstructALFIDParameterName(false), value) ||
      ReadSetting(*config, ConstructALFIDParameterName(true), value))
    m_nStartALFID = std::atoi(value.c_str());

  NormalizePath(m_strWorkPath, nullptr);
}

std::string DB2LogReport::ConstructALFIDParameterName(bool lowerCase) const {
  if (m_pConnection == nullptr) throw Exception("QEV0158E");
  std::string database = m_pConnection->GetDatabase();
  if (lowerCase) database = ToLower(database, nullptr);
  return "startlog." + database + "." + ToString(m_pConnection->GetCurrentNodeNumber());
}

void DB2LogReport::CheckWorkDir() {
  BoundLogger bl("DB2LogReport::CheckWorkDir", "%p(%s)", static_cast<void*>(this), m_strWorkPath.c_str());
  bool ok = m_strWorkPath == "." || CreateDir(m_strWorkPath, nullptr);
  if (ok) {
    const std::string probe = m_strWorkPath + "/writechk";
    FILE* f = std::fopen(probe.c_str(), "wb");
    ok = f != nullptr;
    if (f != nullptr) std::fclose(f);
  }
  if (!ok) throw Exception("QEV0261E", m_strWorkPath.c_str());
  m_workLock.Acquire(m_strWorkPath + "/work.lock", true, true, m_strWorkPath);
}

icu::UnicodeString& DB2LogReport::getDefaultSchemaName() {
  if (m_ustrDefaultSchema.isEmpty()) {
    if (m_pConnection == nullptr) throw Exception("QEV0158E");
    DB2SQLStatement statement(*m_pConnection);
    statement.Execute("SELECT CURRENT SCHEMA FROM SYSIBM.SYSDUMMY1");
    if (statement.FetchRow()) {
      icu::UnicodeString schema;
      m_ustrDefaultSchema = trim(statement.getValue(1, schema));
      Reg.Write("DEFAULT SCHEMA: \"%s\"\n", ToString(m_ustrDefaultSchema, nullptr).c_str());
    }
  }
  return m_ustrDefaultSchema;
}

void DB2LogReport::AdjustTableList() {
  const icu::UnicodeString qualifier = m_ustrOwner.isEmpty() ? getDefaultSchemaName() : m_ustrOwner;
  for (icu::UnicodeString& entry : m_tableList)
    if (entry.indexOf(u'.') < 0) entry = qualifier + u"." + entry;
}

void DB2LogReport::PrepareHistory(Archeologist& tracker, bool rebuild, bool walk, bool incremental, bool lite) {
  BoundLogger bl("DB2LogReport::PrepareHistory", "%p(%d, %d, %d, %d)", static_cast<void*>(&tracker), rebuild,
                 walk, incremental, lite);
  // The tracker answers from what its system storages hold: they are opened
  // (or rebuilt) and, unless the run must not write them, the catalog
  // history walk catches up with the log before the report reads it.
  Reg.Write("catalog history: rebuild %d, walk %d, incremental %d, lite %d\n", rebuild, walk, incremental, lite);
  tracker.InitializeSysStorages(rebuild);
  if (walk) tracker.CreateSysStorages(incremental, lite);
}

void DB2LogReport::Open() {
  BoundLogger bl("DB2LogReport::Open", "%p()", static_cast<void*>(this));
  if (m_pConnection == nullptr) m_pConnection = DB2CLIConnection::GetCurrent();
  if (m_pConnection == nullptr) throw Exception("QEV0349E");
  m_pConnection->Connect();
  if (!m_pConnection->IsRecoverable()) throw Exception("QEV0109E");
  AdjustTableList();
  m_pConsoleConverter = ConverterManager::getInstance()->getConverter(ConverterManager::CONSOLE);

  // Whatever a step creates stays with the report when a later one throws;
  // Close or the destructor releases it.
  if (m_pArch != nullptr || m_pLog != nullptr) QEV_INTERNAL_ERROR();
  // The work directory is taken first: a second run on it stops before the
  // walk of the log, not after.
  CheckWorkDir();
  CreateTracker();
  if (m_bEraseSysStorages) m_pArch->EraseSysStorages();
  PrepareHistory(*m_pArch, m_bEraseSysStorages, !m_bAmnesic, !m_bEraseSysStorages, m_bLiteMetaInfo);

  m_pLog = CreateLogReader();
  if (m_nStartALFID >= 0 || m_nStartALFID == c_nStartALFIDNotSet) {
    m_pLog->SetStartALFID(m_nStartALFID);
  } else {
    m_pLog->SetStartALFID(m_pArch->GetStartALFID());
    m_pLog->SetNumLastFiles(-m_nStartALFID);
  }
  m_pLog->SetAmnesic(m_bAmnesic);

  CheckWorkDir();
  OpenWorkStorages(true);

  m_pLog->SetThrowTimeWarning(m_nStartALFID != c_nStartALFIDNotSet && m_nBeginTime != 0);
  const bool opened = OpenLogReader();
  m_pLog->SetThrowTimeWarning(false);
  if (!opened) throw Exception("QEV0108E", m_pLog->GetError().c_str());
  if (m_nStartALFID < 0 && m_nStartALFID != c_nStartALFIDNotSet) {
    m_nStartALFID = m_pLog->GetStartALFID();
    m_pArch->SetStartALFID(m_nStartALFID);
  }
}

bool DB2LogReport::OpenLogReader() {
  // What the open learns of the log files is kept for the rebuilds of the
  // detailed pass; the reader itself shares nothing afterwards.
  m_pLogFiles = DB2ArchiveLog::NewListing();
  m_pLog->SetSharedListing(m_pLogFiles);
  const bool opened = m_pLog->Open(*m_pConnection);
  m_pLog->SetSharedListing(nullptr);
  return opened;
}

DB2Log* DB2LogReport::CreateLogReader() const {
  DB2Log* log = DB2LogFactory::Get().Create();
  log->SetOptionX(m_bOptionX);
  log->SetUserLogPath(m_strUserLogPath.c_str());
  log->SetSysStoragePath(m_strSysStoragePath);
  DB2ArchiveLog::Cache_SetBase(m_strLogCachePath.c_str());
  if (m_nLogCacheSize != 0) DB2ArchiveLog::Cache_ChangeSize(static_cast<unsigned long long>(m_nLogCacheSize) << 20);
  log->SetPeriodTime(m_nBeginTime, m_nEndTime);
  log->SetLFIDs(m_strLFIDs);
  return log;
}

void DB2LogReport::CreateTracker() {
  m_pArch = ArcheologistFactory::Get().Create(
      *m_pConnection, static_cast<short>(m_pConnection->GetCurrentNodeNumber()), m_strSysStoragePath, m_bSysStgRO);
  m_pArch->SetStartALFID(m_nStartALFID);
  m_pArch->SetAmnesic(m_bAmnesic);
  m_pArch->SetUserLogPath(m_strUserLogPath);
  m_pArch->SetLogCacheBase(m_strLogCachePath);
  m_pArch->SetOptionX(m_bOptionX);
}

void DB2LogReport::OpenWorkStorages(bool masked) {
  RemoveSummaryStamp();
  if (m_strSessionStorage.empty()) m_strSessionStorage = m_strWorkPath + "/csession";
  if (m_strNamesStorage.empty()) m_strNamesStorage = m_strWorkPath + "/csnames";
  // The session store takes the bodies of the records: the largest of the
  // work stores by far. Its batches stay at the work stores' size: the
  // buffers it fills in turn then stay in the caches of the cores that fill
  // and write them.
  m_sessionStorage.SetWriteBehind(DB2LRStorage::c_nWorkStoreBuffer);
  m_sessionStorage.SetBackgroundWrites(true);
  m_sessionStorage.Open(m_strSessionStorage.c_str(), somCreate);
  m_namesStorage.Open(m_strNamesStorage.c_str(), somCreate);
  if (!masked) return;
  if (m_strMprStorage.empty()) m_strMprStorage = m_strWorkPath + "/csmpr";
  m_mprStorage.Open(m_strMprStorage.c_str(), somCreate);
}

void DB2LogReport::SoftOpen() {
  BoundLogger bl("DB2LogReport::SoftOpen", "%p()", static_cast<void*>(this));
  if (m_pArch == nullptr || m_pLog == nullptr || m_pConnection == nullptr) QEV_INTERNAL_ERROR();
  PrepareHistory(*m_pArch, false, !m_bAmnesic && !m_bSysStgRO, !m_bEraseSysStorages, m_bLiteMetaInfo);
  CheckWorkDir();
  OpenWorkStorages(false);
  if (!OpenLogReader()) throw Exception("QEV0108E", m_pLog->GetError().c_str());
  m_pConsoleConverter = ConverterManager::getInstance()->getConverter(ConverterManager::CONSOLE);
}

void DB2LogReport::Close() {
  BoundLogger bl("DB2LogReport::Close", "%p()", static_cast<void*>(this));
  delete m_pLog;
  m_pLog = nullptr;
  m_pLogFiles.reset();
  delete m_pArch;
  m_pArch = nullptr;
  m_sessionStorage.Close();
  m_namesStorage.Close();
  m_mprStorage.Close();
  m_workLock.Release();
}

void DB2LogReport::SoftClose() {
  BoundLogger bl("DB2LogReport::SoftClose", "%p()", static_cast<void*>(this));
  m_sessionStorage.Close();
  m_namesStorage.Close();
}

void DB2LogReport::RemoveSummaryStamp() const {
  const std::string path = SummaryStampPath();
  if (unlink(path.c_str()) != 0 && errno != ENOENT) throw ExceptionFileSystem(path.c_str(), errno);
}

void DB2LogReport::SaveSummaryStamp() {
  Block block;
  block.Push(std::string(c_szSummaryStamp));
  block.Push(static_cast<int>(m_nCurrentTime != 0 ? m_nCurrentTime : std::time(nullptr)));
  const std::vector<icu::UnicodeString> filters = DescribeFilters();
  block.Push(static_cast<int>(filters.size()));
  for (const icu::UnicodeString& line : filters) {
    std::string text;
    block.Push(line.toUTF8String(text));
  }
  block.Save(SummaryStampPath().c_str());
}

bool DB2LogReport::LoadSummaryStamp(time_t& time, std::vector<icu::UnicodeString>& filters) const {
  filters.clear();
  try {
    Block block;
    block.Load(SummaryStampPath().c_str());
    if (block.ShiftString() != c_szSummaryStamp) return false;
    time = block.ShiftInt();
    const int count = block.ShiftInt();
    for (int i = 0; i < count; ++i) filters.push_back(icu::UnicodeString::fromUTF8(block.ShiftString()));
  } catch (Exception& e) {
    Reg.Write("no summary stamp %s: %s\n", SummaryStampPath().c_str(), e.GetErrorMessage());
    filters.clear();
    return false;
  }
  return true;
}
