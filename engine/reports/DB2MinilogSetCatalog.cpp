// The minilog catalog: its store and version file, the entries' selection
// by the report's filters, the names of the minilog files and the checks of
// the minilog directory.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "db2access/DB2CLIConnection.h"
#include "foundation/Block.h"
#include "foundation/BoundLogger.h"
#include "foundation/ConverterManager.h"
#include "foundation/Exception.h"
#include "foundation/FileHelpers.h"
#include "foundation/FileStorage.h"
#include "foundation/Registrator.h"
#include "foundation/TextUtils.h"
#include "foundation/UIDirector.h"
#include "foundation/UIEvent.h"
#include "reports/DB2MinilogSet.h"
#include "reports/MinilogFiles.h"
#include "reports/ReportWriter.h"

namespace {

// Items of one catalog record.
constexpr int c_nCatalogItems = 18;

std::string UTF8(const icu::UnicodeString& text) {
  std::string out;
  return text.toUTF8String(out);
}

void PushNumber(Block& block, int32_t value) { block.Push(4u, &value); }

int32_t ShiftNumber(Block& block) { return static_cast<int32_t>(block.ShiftSize()); }

// The four bytes of "mmver" hold the catalog version.
bool VersionFileHolds(const std::string& path, int32_t version) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  int32_t value = 0;
  const bool ok = std::fread(&value, sizeof value, 1, f) == 1 && value == version;
  std::fclose(f);
  return ok;
}

// Writes the version file through a temporary file renamed into place.
void WriteVersionFile(const std::string& path, int32_t version) {
  const std::string temporary = path + ".new";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
  bool ok = fd >= 0;
  int error = errno;
  if (ok) {
    ok = ::write(fd, &version, sizeof version) == static_cast<ssize_t>(sizeof version) && ::fsync(fd) == 0;
    error = errno;
    ok = (::close(fd) == 0) && ok;
  }
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    Exception e("QEV0932E", path.c_str());
    e.AddParm(std::strerror(error));
    throw e;
  }
}

}  // namespace

// --- Names ---

std::string DB2MinilogSet::EncodePathComponent(const std::string& name) {
  if (name == "." || name == "..") {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) out += "%2E";
    return out;
  }
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    switch (c) {
      case '%':
        out += "%25";
        break;
      case '/':
        out += "%2F";
        break;
      case '\0':
        out += "%00";
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

// A name as a path component, through the code page alias given.
std::string NameComponent(const icu::UnicodeString& name, const char* alias) {
  return DB2MinilogSet::EncodePathComponent(ConverterManager::fromUnicodeString(alias, name));
}

// The code page of the names in paths: the system's, which no option
// redirects. Earlier builds named the files through the output code page
// (ConverterManager::CONSOLE, redirected by -W).
const char* const c_szNameCodePage = ConverterManager::SYSTEM;

std::string NodeDirectory(int node) {
  char text[16];
  std::snprintf(text, sizeof text, "NODE%04d", node);
  return text;
}

}  // namespace

std::vector<std::string> DB2MinilogSet::TableLevels(const std::string& database, int node,
                                                    const icu::UnicodeString& nodegroup,
                                                    const icu::UnicodeString& tablespace) const {
  return {EncodePathComponent(database), NodeDirectory(node), NameComponent(nodegroup, c_szNameCodePage),
          NameComponent(tablespace, c_szNameCodePage)};
}

std::string DB2MinilogSet::TableDirectory(const std::string& database, int node, const icu::UnicodeString& nodegroup,
                                          const icu::UnicodeString& tablespace) const {
  std::string path = m_strMinilogsPath;
  for (const std::string& level : TableLevels(database, node, nodegroup, tablespace)) path += "/" + level;
  return path;
}

std::string DB2MinilogSet::MinilogName(const std::string& database, int node, const icu::UnicodeString& nodegroup,
                                       const icu::UnicodeString& tablespace, const icu::UnicodeString& owner,
                                       const icu::UnicodeString& table, unsigned long tid, unsigned long fid) const {
  char ids[48];
  std::snprintf(ids, sizeof ids, "(%lu.%lu)", tid, fid);
  return TableDirectory(database, node, nodegroup, tablespace) + "/" + NameComponent(owner, c_szNameCodePage) + "." +
         NameComponent(table, c_szNameCodePage) + ids;
}

std::string DB2MinilogSet::MinilogName(const SCatalogItem& item) const {
  if (!item.GetFoundName().empty()) return item.GetFoundName();
  return MinilogName(item.GetDataBase(), item.GetNodeNumber(), item.GetNodeGroup(), item.GetTableSpace(),
                     item.GetTableOwner(), item.GetTableName(), item.GetTID(), item.GetFID());
}

namespace {

// The store name an earlier build gave the entry's minilog: its names
// through the output code page.
std::string OutputCodePageName(const std::string& minilogs, const SCatalogItem& item) {
  std::string path = minilogs;
  for (const std::string& level :
       {DB2MinilogSet::EncodePathComponent(item.GetDataBase()), NodeDirectory(item.GetNodeNumber()),
        NameComponent(item.GetNodeGroup(), ConverterManager::CONSOLE),
        NameComponent(item.GetTableSpace(), ConverterManager::CONSOLE)})
    path += "/" + level;
  char ids[48];
  std::snprintf(ids, sizeof ids, "(%lu.%lu)", item.GetTID(), item.GetFID());
  return path + "/" + NameComponent(item.GetTableOwner(), ConverterManager::CONSOLE) + "." +
         NameComponent(item.GetTableName(), ConverterManager::CONSOLE) + ids;
}

}  // namespace

// --- Selection ---

bool DB2MinilogSet::HasFilter() const {
  return !m_ustrNodegroup.isEmpty() || !m_ustrTablespace.isEmpty() || !m_ustrOwner.isEmpty() ||
         !m_ustrTablename.isEmpty() || !m_tableList.empty() || m_nTID != -1 || m_nFID != -1;
}

bool DB2MinilogSet::IsSelected(const SCatalogItem& item) const {
  if (m_pConnection == nullptr || item.GetDataBase() != m_pConnection->GetDatabase()) return false;
  const int node = m_pConnection->GetNodeNumber();
  if (node != -1 && node != item.GetNodeNumber()) return false;
  if (filteredOutBy(item.GetNodeGroup(), m_ustrNodegroup) || filteredOutBy(item.GetTableSpace(), m_ustrTablespace) ||
      filteredOutBy(item.GetTableOwner(), m_ustrOwner) || filteredOutBy(item.GetTableName(), m_ustrTablename))
    return false;
  if (!m_tableList.empty()) {
    const icu::UnicodeString full = getFullTableName(item.GetTableOwner(), item.GetTableName());
    if (!full.isBogus()) {
      bool listed = false;
      for (const icu::UnicodeString& t : m_tableList) listed = listed || t == full;
      if (!listed) return false;
    }
  }
  if (m_nTID != -1 && static_cast<unsigned long>(m_nTID) != item.GetTID()) return false;
  if (m_nFID != -1 && static_cast<unsigned long>(m_nFID) != item.GetFID()) return false;
  return true;
}

// --- Loading and saving ---

void DB2MinilogSet::LockMinilogs(bool exclusive) {
  // Where there is no directory there is nothing to read or keep from
  // another run yet (a build makes it before it loads the catalog). A
  // reader creates no lock file where it may not write.
  if (!DirectoryExists(m_strMinilogsPath.c_str())) return;
  const bool create = exclusive || ::access(m_strMinilogsPath.c_str(), W_OK) == 0;
  m_minilogLock.Acquire(m_strMinilogsPath + "/minilogs.lock", exclusive, create, m_strMinilogsPath);
}

void DB2MinilogSet::CheckCatalogDir() const {
  if (!DirectoryExists(m_strMinilogsPath.c_str())) throw Exception("QEV0934E", m_strMinilogsPath.c_str());
}

void DB2MinilogSet::OpenCatalog(bool selected) {
  BoundLogger bl("DB2MinilogSet::OpenCatalog", "%p(%d)", static_cast<void*>(this), selected);
  // Nothing of the catalog or the minilogs is read before the lock is held.
  LockMinilogs(!selected);
  const std::string name = CatalogName();
  MinilogFiles::CompleteSwitch(name);
  if (!MinilogFiles::Exist(name)) {
    Reg.Write("no minilog catalog in %s: regenerate\n", m_strMinilogsPath.c_str());
    m_bRegenerate = true;
    return;
  }
  if (!VersionFileHolds(m_strMinilogsPath + "/mmver", c_nCatalogVersion)) {
    Reg.Write("minilog catalog version is not %d: regenerate\n", c_nCatalogVersion);
    m_bRegenerate = true;
    return;
  }

  FileStorage store;
  store.Open(name.c_str(), somReadOnly);
  long earliest = static_cast<long>(m_nEndTime);
  const bool filter = HasFilter();
  const int count = store.GetNumRecords();
  Block block;
  for (int i = 0; i < count; ++i) {
    store.ReadBlock(i, &block, nullptr);
    const std::string database = block.ShiftString();
    const int node = ShiftNumber(block);
    const icu::UnicodeString nodegroup = icu::UnicodeString::fromUTF8(block.ShiftString());
    const icu::UnicodeString tablespace = icu::UnicodeString::fromUTF8(block.ShiftString());
    const icu::UnicodeString owner = icu::UnicodeString::fromUTF8(block.ShiftString());
    const icu::UnicodeString table = icu::UnicodeString::fromUTF8(block.ShiftString());
    const auto tid = static_cast<uint32_t>(ShiftNumber(block));
    const auto fid = static_cast<uint32_t>(ShiftNumber(block));
    const std::string firstURID = block.ShiftString();
    const long firstTime = ShiftNumber(block);
    const std::string lastURID = block.ShiftString();
    const long lastTime = ShiftNumber(block);
    const long begin = ShiftNumber(block);
    const long end = ShiftNumber(block);
    const int inserts = ShiftNumber(block);
    const int deletes = ShiftNumber(block);
    const int updates = ShiftNumber(block);
    const int transactions = ShiftNumber(block);
    SCatalogItem item(database, node, nodegroup, tablespace, owner, table, tid, fid, firstURID, firstTime, lastURID,
                      lastTime, begin, end, inserts, deletes, updates, transactions, false);

    const bool isSelected = IsSelected(item);
    if (selected && !isSelected) continue;
    // Files an earlier build named through the output code page are used
    // where they are. An entry whose files are not found stays in the
    // catalog: the next save keeps it (see RecoverMissingMinilogs).
    if (!MinilogFiles::Exist(MinilogName(item))) {
      const std::string earlier = OutputCodePageName(m_strMinilogsPath, item);
      if (MinilogFiles::Exist(earlier)) {
        item.SetFoundName(earlier);
      } else {
        item.SetMissing(true);
        WarnMissingMinilog(item, MinilogName(item));
      }
    }
    m_catalog.push_back(item);
    // Starting later than the given begin time leaves out the earlier
    // changes of selected tables that have no minilog yet: only when no
    // new minilog is made is nothing lost by it.
    if (end < earliest && !m_bRegenerate && isSelected && filter && m_bNoNewMinilogs) earliest = end;
  }
  store.Close();
  Reg.Write("minilog catalog: %d records, %zu entries loaded\n", count, m_catalog.size());
  if (earliest != static_cast<long>(m_nEndTime) && !selected) DB2LogReport::SetBeginDateTime(earliest);
}

void DB2MinilogSet::SaveCatalog() {
  BoundLogger bl("DB2MinilogSet::SaveCatalog", "%p()", static_cast<void*>(this));
  CheckForOutputDir();
  const std::string name = CatalogName();
  const std::string staged = MinilogFiles::StagedName(name);
  try {
    FileStorage store;
    store.Open(staged.c_str(), somCreate);
    store.SetWriteBehind(1 << 16);
    for (const SCatalogItem& item : m_catalog) {
      Block block(false);
      block.Push(item.GetDataBase());
      PushNumber(block, item.GetNodeNumber());
      block.Push(UTF8(item.GetNodeGroup()));
      block.Push(UTF8(item.GetTableSpace()));
      block.Push(UTF8(item.GetTableOwner()));
      block.Push(UTF8(item.GetTableName()));
      PushNumber(block, static_cast<int32_t>(item.GetTID()));
      PushNumber(block, static_cast<int32_t>(item.GetFID()));
      block.Push(item.GetFirstURID());
      PushNumber(block, static_cast<int32_t>(item.GetFirstTransactionTS()));
      block.Push(item.GetLastURID());
      PushNumber(block, static_cast<int32_t>(item.GetLastTransactionTS()));
      PushNumber(block, static_cast<int32_t>(item.GetBeginOfCoverageTS()));
      PushNumber(block, static_cast<int32_t>(item.GetEndOfCoverageTS()));
      PushNumber(block, item.GetInserts());
      PushNumber(block, item.GetDeletes());
      PushNumber(block, item.GetUpdates());
      PushNumber(block, item.GetTransactions());
      store.AddBlock(block, item.GetEndOfCoverageTS());
    }
    store.Close();
    MinilogFiles::Sync(staged);
    OnSaveStep("staged");

    // "mmver" holds the version before the new catalog takes the old one's
    // place. A catalog beside a version file of another version was never
    // usable; it goes first, so the new version never vouches for it.
    const std::string version = m_strMinilogsPath + "/mmver";
    if (!VersionFileHolds(version, c_nCatalogVersion)) {
      MinilogFiles::Remove(name);
      WriteVersionFile(version, c_nCatalogVersion);
    }
    OnSaveStep("version");
  } catch (...) {
    MinilogFiles::Remove(staged);
    throw;
  }
  MinilogFiles::Switch(staged, name, [this](const char* step) { OnSaveStep(step); });
  Reg.Write("minilog catalog saved: %zu entries\n", m_catalog.size());
}

long DB2MinilogSet::GetLatestEndOfCoverageTS() const {
  long latest = 0;
  for (const SCatalogItem& item : m_catalog) latest = std::max(latest, item.GetEndOfCoverageTS());
  return latest;
}

// --- Directory checks ---

namespace {

bool WriteProbe(const std::string& directory) {
  FILE* f = std::fopen((directory + "/writechk").c_str(), "w");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

}  // namespace

void DB2MinilogSet::CheckForOutputDir() { CheckForDir(m_strMinilogsPath); }

void DB2MinilogSet::CheckForDir(const std::string& path) {
  if (!CreateDir(path, nullptr) || !WriteProbe(path)) throw Exception("QEV0148E", path.c_str());
}

void DB2MinilogSet::CheckForSubTree(const std::string& base, std::vector<std::string> levels) {
  if (!CreateSubTree(base, levels)) throw Exception("QEV0148E", base.c_str());
  std::string path = base;
  for (const std::string& level : levels) path += "/" + level;
  if (!WriteProbe(path)) throw Exception("QEV0148E", path.c_str());
}
