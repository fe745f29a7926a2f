// How a backup image is found: by the names of its session files in backup
// directories, or through the entries the recovery history keeps of it.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "backup/BackupFileNames.h"
#include "backup/DB2BackupImage.h"
#include "foundation/BoundLogger.h"
#include "foundation/CleanVectorP.h"
#include "foundation/ConverterManager.h"
#include "foundation/Exception.h"
#include "foundation/FileInfo.h"
#include "foundation/Glob.h"
#include "foundation/Registrator.h"
#include "foundation/TimeStamps.h"

namespace {

// The start time of a backup of the history: the first fourteen digits of
// the entry's object part.
long HistoryStart(const HistoryData& entry) { return packtimestamp(entry.m_strObjectPart.substr(0, 14).c_str(), 1); }

void DumpNames(const std::vector<ParsedBackupFName>& names) {
  for (size_t i = 0; i < names.size(); ++i) Reg.Write("%03d: '%s'\n", static_cast<int>(i), names[i].GetPath().c_str());
}

}  // namespace

// Takes the image's identity from the name of the first file as the caller ordered them, before
// any sorting. An empty list is only logged and leaves an object that has been through Init() and
// nothing more, while a first file of another type than database or tablespace raises an
// exception.
DB2BackupImage::DB2BackupImage(const std::vector<std::string>& sessionFiles) : DB2BackupImage() {
  Init();
  if (sessionFiles.empty()) {
    Reg.WriteStr("??? EMPTY LIST for DB2BackupImage(const stringV&)\n");
    return;
  }
  const ParsedBackupFName first(sessionFiles.front());
  if (first.GetType() != TYPE_DATABASE && first.GetType() != TYPE_TABLESPACE) {
    Exception e("QEV0248E", static_cast<int>(first.GetType()));
    e.AddParm(sessionFiles.front());
    throw e;
  }
  m_nType = static_cast<unsigned char>(first.GetType());
  m_strDatabase = first.GetAlias();
  m_strInstance = first.GetInstance();
  m_nNode = first.GetNode();
  m_nCatalogNode = first.GetCatalogNode();
  // The name carries a single timestamp, so start and end are the same here.
  m_tStart = m_tEnd = first.GetTimestamp();
  // The sessions are opened from their files: the files themselves are the
  // locations, in session order.
  std::vector<std::string> files = sessionFiles;
  std::stable_sort(files.begin(), files.end(), CompareSession);
  m_vLocations.clear();
  for (const std::string& file : files) AddLocation(file);
  // Counted from the stored locations, so it has to follow the AddLocation loop.
  m_nSessions = static_cast<unsigned long>(m_vLocations.size());
  m_cMediaType = MEDIA_DISK;
  m_strWorkDir.assign(1, '.');
}

// Drops what an earlier discovery left behind, so one object can be opened repeatedly. Both Open
// overloads call it after their check for an empty argument: an empty list leaves the object as it
// was, whereas a later failure leaves it reset and partly filled.
void DB2BackupImage::StartDiscovery() {
  Init();
  m_MediaHeader.SetValid(false);
  m_vLocations.clear();
  m_vTablespaceNames.clear();
  m_vHistory.clear();
  m_strComment.remove();
  m_strFirstLog.clear();
  m_strLastLog.clear();
  CleanVectorP(m_vTbsEntries);
  m_vTablespaceList.clear();
  m_bInitialData = false;
  m_Page0Cache.clear();
  m_TableNames.clear();
}

// Any type other than tablespace counts as database here; unlike the constructor, nothing is
// thrown. Alias and times are not copied, since Open sets them itself.
void DB2BackupImage::TakeScannedHeader(const DB2BackupMediaHdr& header) {
  const unsigned char type = header.GetType();
  m_nType = type == TYPE_TABLESPACE ? TYPE_TABLESPACE : TYPE_DATABASE;
  m_strInstance = header.GetInstance();
  m_nNode = header.GetNode();
  m_nCatalogNode = header.GetCatalogNode();
  m_nMode = header.GetMode();
  m_nGranularity = header.GetGranularity();
}

// Collects backup files below the base paths and sorts them into groups, one per timestamp, in
// ascending time. An empty alias, or -1 for either node number, switches that filter off. New
// names are merged into what groups already holds, so a caller passing a filled vector must keep
// it in the same order.
void DB2BackupImage::ScanBackupFiles(std::vector<std::vector<ParsedBackupFName>>& groups,
                                     const std::vector<std::string>& basePaths, const std::string& alias, short node,
                                     short catalogNode) {
  BoundLogger bl("DB2BackupImage::ScanBackupFiles", "DBName=\"%s\", Node=%d, CatN=%d", alias.c_str(), node,
                 catalogNode);
  Reg.Write("ScanBackupFiles(DBName=\"%s\", Node=%d, CatN=%d)\n", alias.c_str(), node, catalogNode);
  std::vector<std::string> files;
  for (const std::string& base : basePaths) {
    FileInfo info;
    info.Stat(base);
    // Listing a directory needs read permission and entering it needs execute permission. An
    // unusable path is logged and skipped, so the remaining ones are still scanned.
    if (info.IsDirectory() && info.IsReadable() && info.IsExecutable())
      ScanSubTree(base, 0, files);
    else
      Reg.Write("!!! unusable item:'%s'\n", base.c_str());
  }

  std::vector<ParsedBackupFName> collected;
  for (const std::string& file : files) {
    ParsedBackupFName name;
    if (!name.Parse(file)) {
      Reg.Write("reject nonparsed filename: '%s'\n", file.c_str());
      continue;
    }
    if (!alias.empty() && alias != name.GetAlias()) {
      Reg.Write("reject file by dbname: '%s'\n", file.c_str());
      continue;
    }
    if (node != -1 && node != name.GetNode()) {
      Reg.Write("reject file by nodenumber: '%s'\n", file.c_str());
      continue;
    }
    if (catalogNode != -1 && catalogNode != name.GetCatalogNode()) {
      Reg.Write("reject file by catalogue number: '%s'\n", file.c_str());
      continue;
    }
    collected.push_back(name);
    // Groups by time, each in sequence order; a second file of the same
    // sequence lands before the first.
    auto group = std::find_if(groups.begin(), groups.end(), [&](const std::vector<ParsedBackupFName>& g) {
      return !g.empty() && g.front().GetTimestamp() >= name.GetTimestamp();
    });
    // The end test must come first, because the end iterator may not be dereferenced. Inserting
    // can invalidate iterators, hence the reassignment from insert's result.
    if (group == groups.end() || group->empty() || group->front().GetTimestamp() != name.GetTimestamp())
      group = groups.insert(group, std::vector<ParsedBackupFName>());
    // With sequences 1 and 3 present, 2 stops at 3 and is inserted before it, giving 1, 2, 3.
    auto place = std::find_if(group->begin(), group->end(), [&](const ParsedBackupFName& other) {
      return other.GetSequence() >= name.GetSequence();
    });
    group->insert(place, name);
  }

  if (bl.IsActive()) {
    Reg.WriteStr("now filenames array look like this:\n= = = = = = = = = = =\n");
    DumpNames(collected);
    Reg.WriteStr("= = = = = = = = = = = = =\n");
    DumpNames(collected);
    Reg.WriteStr("map contains:\n");
    size_t items = 0;
    for (const std::vector<ParsedBackupFName>& group : groups) {
      Reg.Write("[%s]\n", group.empty() ? "" : tstamp2str(group.front().GetTimestamp(), 1).c_str());
      for (const ParsedBackupFName& n : group) {
        Reg.Write("session: %03d, %s+%d, %s, %04d:%04d, file: '%s'\n", n.GetSequence(), n.GetAlias().c_str(),
                  n.GetType(), n.GetInstance().c_str(), n.GetNode(), n.GetCatalogNode(), n.GetPath().c_str());
        ++items;
      }
    }
    Reg.Write("%d items total\n", static_cast<int>(items));
    Reg.Write("%d knots total\n", static_cast<int>(groups.size()));
  }
}

// Same scan reduced to paths: one list per timestamp, in the same order, appended to whatever
// groups already contains.
void DB2BackupImage::ScanBackupFiles(std::vector<std::vector<std::string>>& groups,
                                     const std::vector<std::string>& basePaths, const std::string& alias, short node,
                                     short catalogNode) {
  std::vector<std::vector<ParsedBackupFName>> parsed;
  ScanBackupFiles(parsed, basePaths, alias, node, catalogNode);
  for (const std::vector<ParsedBackupFName>& group : parsed) {
    std::vector<std::string>& paths = groups.emplace_back();
    for (const ParsedBackupFName& name : group) paths.push_back(name.GetPath());
  }
}

// Decides from the media header, not the file name, whether a file belongs to the image being
// opened. m_strDatabase and m_tStart must be set beforehand, as the header is compared with them.
// The sessions argument changes only on acceptance, so after several calls it holds the count from
// the last accepted file.
bool DB2BackupImage::CheckBackupAlias(const std::string& path, uint32_t& sessions) {
  FILE* file = std::fopen(path.c_str(), "rbe");
  if (file == nullptr) return false;
  DB2BackupMediaHdr header;
  // The read comes first because the comparisons use what it loaded. An empty m_strDatabase lets
  // every alias pass.
  const bool accepted = header.read(file) &&
                        (m_strDatabase.empty() || m_strDatabase == header.GetClientDatabaseAlias()) &&
                        packtimestamp(header.GetTimestamp().c_str(), 1) == m_tStart;
  if (accepted) {
    sessions = header.GetSessions();
    // The first session accepted tells the image's identity until a session
    // is read.
    AdoptMediaHeader(header);
  }
  std::fclose(file);
  return accepted;
}

// Opens an image from an explicit list that must be complete: one refused file or a wrong count
// fails the whole call. A null alias is treated as empty, which accepts any database.
bool DB2BackupImage::Open(const std::vector<std::string>& sessionFiles, const char* alias) {
  BoundLogger bl("DB2BackupImage::Open", "%p(const stringV& files, const char* alias=%s)", static_cast<void*>(this),
                 alias != nullptr ? alias : "<null>");
  if (sessionFiles.empty()) {
    bl.SetValue_bool(false);
    return false;
  }
  StartDiscovery();
  m_strDatabase = alias != nullptr ? alias : "";
  std::vector<std::string> files = sessionFiles;
  std::stable_sort(files.begin(), files.end(), CompareSession);
  const std::string& first = files.front();
  const size_t last = first.rfind('.');
  // The start time stands between the last two dots. For a name ending in ".20240131120000.001",
  // last is the dot before 001 and before the one ahead of 2024, leaving fourteen digits. The test
  // for position 0 keeps last - 1 from wrapping around to npos, which would search the whole
  // string.
  const size_t before = last == std::string::npos || last == 0 ? std::string::npos : first.rfind('.', last - 1);
  // Comparing through to the end of the string demands exactly ".001" as the suffix, so a list
  // whose first file after sorting is ".002" is refused.
  if (last == std::string::npos || first.compare(last, std::string::npos, ".001") != 0 ||
      before == std::string::npos) {
    bl.SetValue_bool(false);
    return false;
  }
  // Has to be set before the loop below, since CheckBackupAlias matches each header against it.
  m_tStart = packtimestamp(first.substr(before + 1, last - before - 1).c_str(), 1);
  m_tEnd = TIME_END_UNIX_EPOCH;
  uint32_t sessions = 0;
  for (const std::string& file : files) {
    if (!CheckBackupAlias(file, sessions)) {
      bl("session file '%s' refused", file.c_str());
      bl.SetValue_bool(false);
      return false;
    }
  }
  // The header states how many sessions the backup has: with 3 stated and 2 files given, the open
  // fails.
  if (sessions == 0 || sessions != files.size()) {
    Reg.WriteStr("Missing backup sessions\n");
    bl.SetValue_bool(false);
    return false;
  }
  // Relies on the header adopted during the checks above, so it cannot move ahead of them.
  TakeScannedHeader(m_MediaHeader);
  m_vLocations = files;
  m_nSessions = sessions;
  m_cMediaType = MEDIA_DISK;
  bl.SetValue_bool(true);
  return true;
}

// Opens an image from its history entries. Type, times, logs, comment, device and tablespace names
// come from the first entry alone; the others contribute only their locations, so all entries
// should describe the same backup.
bool DB2BackupImage::Open(const std::vector<HistoryData>& entries, const std::string& instance,
                          const std::string& alias, short node, short catalogNode) {
  BoundLogger bl("DB2BackupImage::Open", "%p(const HistoryDataV& entries, instance=%s, alias=%s, node=%d, catn=%d)",
                 static_cast<void*>(this), instance.c_str(), alias.c_str(), node, catalogNode);
  if (entries.empty()) {
    Reg.WriteStr("empty HistoryDataV\n");
    bl.SetValue_bool(false);
    return false;
  }
  StartDiscovery();
  m_vHistory = entries;
  m_strInstance = instance;
  m_strDatabase = alias;
  m_nNode = node;
  m_nCatalogNode = catalogNode;

  const HistoryData& first = entries.front();
  m_strComment = ConverterManager::toUnicodeString(ConverterManager::DATABASE, first.m_strComment);
  m_strFirstLog = first.m_strFirstLog;
  m_strLastLog = first.m_strLastLog;
  // Every object code other than 'D' is taken as a tablespace backup.
  m_nType = first.m_cObject == 'D' ? TYPE_DATABASE : TYPE_TABLESPACE;
  m_tStart = HistoryStart(first);
  m_tEnd = packtimestamp(first.m_strEndTime.c_str(), 1);
  // Folds case so that either spelling of the device type matches. The cast to unsigned char is
  // needed because toupper is undefined for negative values other than EOF.
  m_cMediaType = static_cast<char>(std::toupper(static_cast<unsigned char>(first.m_cDeviceType)));
  Reg.Write("Open backup:\ndatabase\t%s\ninstance\t%s\ntimestamp\t%s\n", alias.c_str(), instance.c_str(),
            tstamp2str(m_tStart, 1).c_str());

  if (m_cMediaType == MEDIA_DISK) {
    uint32_t sessions = 0;
    std::vector<std::string> found;
    for (const HistoryData& entry : entries) {
      // The location is expanded as a pattern and may match several files.
      Glob listing(entry.m_strLocation);
      Reg.Write("location\t%s\nnumber\t%d\n", entry.m_strLocation.c_str(), static_cast<int>(listing.GetSize()));
      for (FileInfoPVCI it = listing.begin(); it != listing.end(); ++it) {
        const std::string& file = (*it)->GetName();
        // Locations of different entries can match the same file; skipping known names keeps it
        // from being counted twice against the header's session count.
        if (!(*it)->IsFile() || std::find(found.begin(), found.end(), file) != found.end()) continue;
        // A file that fails the check is passed over rather than ending the open, since a pattern
        // may also match files of other backups.
        if (CheckBackupAlias(file, sessions)) found.push_back(file);
      }
    }
    // Sessions are opened by number from their files.
    std::stable_sort(found.begin(), found.end(), CompareSession);
    if (sessions == 0 || sessions != found.size()) {
      Reg.WriteStr("Missing backup sessions\n");
      bl.SetValue_bool(false);
      return false;
    }
    m_vLocations = found;
  } else {
    // For other media nothing is opened or checked here: each entry's location is taken as it
    // stands and counts as one session.
    for (const HistoryData& entry : entries) m_vLocations.push_back(entry.m_strLocation);
  }
  m_nSessions = static_cast<unsigned long>(m_vLocations.size());
  if (m_nSessions == 0) {
    bl.SetValue_bool(false);
    return false;
  }
  m_vTablespaceNames.clear();
  for (const std::string& name : first.m_vTablespaces)
    m_vTablespaceNames.push_back(ConverterManager::toUnicodeString(ConverterManager::DATABASE, name));
  // The mode is derived from the history's operation type, as TakeScannedHeader is not called on
  // this path.
  SetModeFromOperation(first.m_cOptype);
  bl.SetValue_bool(true);
  return true;
}
