/*
 * Keeps the backup images of the databases added to it and answers look-ups by time. Both
 * AddLocation calls make the alias current, gather groups of history records or file names, open
 * one image per group, keep those of the wanted mode and sort the list again. The look-ups take
 * that order for granted: a forward scan meets the earliest match first, a backward scan the
 * latest. A look-up without a database name falls back on the current one through Resolve.
 */
#include "backup/BackupManager.h"

#include <algorithm>
#include <map>
#include <memory>

#include "backup/BackupFindParam.h"
#include "backup/DB2BackupImage.h"
#include "db2access/DB2CLIConnection.h"
#include "db2access/DB2RecHistory.h"
#include "db2access/HistoryData.h"
#include "foundation/BoundLogger.h"
#include "foundation/CleanVectorP.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/TimeStamps.h"

QEV_REVISION(BackupManager);

namespace {

// The image suits the mode asked for (MODE_ANY: every image).
bool OfMode(DB2BackupImage& image, char mode) {
  // MODE_ANY is tested first, so GetMode, which may have to read the media header, is not called
  // for it.
  return mode == BackupManager::MODE_ANY || static_cast<unsigned char>(mode) == image.GetMode();
}

// The first image in the range that the predicate takes; null when none.
template <class Iterator, class Predicate>
DB2BackupImage* First(Iterator begin, Iterator end, const Predicate& predicate) {
  Iterator it = std::find_if(begin, end, predicate);
  return it == end ? nullptr : *it;
}

}  // namespace

bool CmpBackupByTimestamp(const DB2BackupImage* first, const DB2BackupImage* second) {
  // The comparison must stay strict: std::stable_sort needs equal elements to compare false both
  // ways, which <= would break.
  return first->GetStartTimestamp() < second->GetStartTimestamp();
}

std::string ToString(const std::vector<std::string>& items) {
  std::string text = "{";
  for (size_t i = 0; i < items.size(); ++i) text += (i ? ", \"" : "\"") + items[i] + "\"";
  return text + "}";
}

BackupManager::BackupManager() = default;

BackupManager::~BackupManager() { CleanVectorP(m_vImages); }

void BackupManager::Reset() {
  m_nAccessType = 0;
  CleanVectorP(m_vImages);
  m_vDatabases.clear();
  m_nCurrentDatabase = -1;
  m_bOptionX = false;
}

void BackupManager::SetAccessType(unsigned char type) {
  // Reset sets the access type to 0, so the new type has to be stored after it.
  Reset();
  m_nAccessType = type;
}

const char* BackupManager::GetCurrentDatabase() const {
  // The text belongs to the string in m_vDatabases, so a later AddLocation or Reset can invalidate
  // the pointer; Resolve copies it at once.
  return m_nCurrentDatabase < 0 ? nullptr : m_vDatabases[static_cast<size_t>(m_nCurrentDatabase)].c_str();
}

bool BackupManager::MakeCurrent(const std::string& alias) {
  auto it = std::find(m_vDatabases.begin(), m_vDatabases.end(), alias);
  const bool known = it != m_vDatabases.end();
  // Growing the vector invalidates iterators, so the index is worked out from the one insert
  // returns. With {A, B} known, C gets index 2 and the answer false; A then gets index 0 and true.
  if (!known) it = m_vDatabases.insert(m_vDatabases.end(), alias);
  m_nCurrentDatabase = static_cast<int>(it - m_vDatabases.begin());
  return known;
}

// The sort is stable: images with the same start time stay in the order they were added, so a
// forward scan meets the one added first and a backward scan the one added last.
void BackupManager::Sort() { std::stable_sort(m_vImages.begin(), m_vImages.end(), CmpBackupByTimestamp); }

bool BackupManager::AddLocation(DB2CLIConnection* connection, bool skipIfKnown, char mode) {
  BoundLogger bl("BackupManager::AddLocation", "%p(DB2CLIConnection* pConnection=%p, bool bSkip=%d, char mode=%d)",
                 static_cast<void*>(this), static_cast<void*>(connection), skipIfKnown ? 1 : 0, mode);
  if (connection == nullptr) {
    bl.SetValue_bool(false);
    return false;
  }
  connection->Attach();
  // The history is read through the context current on this thread.
  connection->AttachToContext();
  const std::string alias = connection->GetDatabaseAlias();
  // MakeCurrent stands on the left of the && so that the database becomes current even when
  // reading its history is skipped.
  if (MakeCurrent(alias) && skipIfKnown) {
    bl.SetValue_bool(true);
    return true;
  }

  std::map<long, std::vector<HistoryData>*> records;
  // The map holds plain pointers to groups that this function has to delete. The guard does so on
  // every way out, also when GetBackupRecords or Open throws, and therefore stands before the call
  // that fills the map.
  struct Release {
    std::map<long, std::vector<HistoryData>*>& groups;
    ~Release() {
      for (auto& [time, group] : groups) delete group;
    }
  } release{records};
  DB2RecHistory history(alias);
  history.GetBackupRecords(records, mode);
  for (auto& [time, group] : records) {
    // The history has been read by now, so its errors reach the caller even when the access type
    // lets no image be built.
    if (m_nAccessType != 0) continue;
    auto image = std::make_unique<DB2BackupImage>();
    // The unique_ptr owns the image until release, so one that does not open or does not suit the
    // mode is freed by the continue.
    if (!image->Open(*group, connection->GetInstance(), alias, static_cast<short>(connection->GetCurrentNodeNumber()),
                     connection->GetCatalogNodeNumber()) ||
        !OfMode(*image, mode))
      continue;
    m_vImages.push_back(image.release());
  }
  Sort();
  // True means that the history was read, not that it gave an image: groups that do not open are
  // passed over silently.
  bl.SetValue_bool(true);
  return true;
}

bool BackupManager::AddLocation(const std::string& alias, const std::vector<std::string>& paths, bool skipIfKnown,
                                short node, short catalogNode, char mode) {
  // Adding '0' turns the mode number into a digit that %c can print: MODE_ANY, 2, is traced as
  // '2'.
  BoundLogger bl("BackupManager::AddLocation", "%p(\"%s\", %s, %s, %d, %d, '%c')", static_cast<void*>(this),
                 alias.c_str(), ToString(paths).c_str(), skipIfKnown ? "true" : "false", node, catalogNode,
                 mode + '0');
  if (alias.empty()) {
    bl("empty database name");
    bl.SetValue_bool(false);
    return false;
  }
  if (paths.empty()) {
    bl("empty locations");
    bl.SetValue_bool(false);
    return false;
  }
  if (MakeCurrent(alias)) {
    if (skipIfKnown) {
      bl("this database alrerady in database list");
      bl.SetValue_bool(true);
      return true;
    }
  } else {
    bl("add this database to database list");
  }
  Reg.Write("OptionX in BackupManager is %sset\n", m_bOptionX ? "" : "not ");

  // Under option X no name is handed to the scan and to Open, so images of other databases are
  // taken as well, while the alias stays the current database for later look-ups.
  const std::string wanted = m_bOptionX ? std::string() : alias;
  std::vector<std::vector<std::string>> groups;
  DB2BackupImage::ScanBackupFiles(groups, paths, wanted, node, catalogNode);
  for (const std::vector<std::string>& group : groups) {
    if (m_nAccessType != 0) continue;
    auto image = std::make_unique<DB2BackupImage>();
    if (!image->Open(group, wanted.c_str()) || !OfMode(*image, mode)) continue;
    m_vImages.push_back(image.release());
  }
  Sort();
  bl.SetValue_bool(true);
  return true;
}

bool BackupManager::Resolve(const char* database, std::string& name) const {
  if (database != nullptr) {
    name = database;
    return true;
  }
  const char* current = GetCurrentDatabase();
  if (current == nullptr) return false;
  name = current;
  return true;
}

DB2BackupImage* BackupManager::Locate(long time, const char* database, unsigned char mode, unsigned char type,
                                      unsigned char granularity) {
  std::string name;
  return Resolve(database, name)
             ? First(m_vImages.begin(), m_vImages.end(), FindByParam({time, name, mode, type, granularity}))
             : nullptr;
}

DB2BackupImage* BackupManager::LocateBefore(long time, const char* database, unsigned char mode, unsigned char type,
                                            unsigned char granularity) {
  BoundLogger bl("BackupManager::LocateBefore", "%p(%s, %s, %d, %d)", static_cast<void*>(this),
                 TSStr(time).c_str(), database != nullptr ? database : "<null>", mode, type);
  std::string name;
  if (!Resolve(database, name)) {
    bl("oops! no database name was given. and we have no default db set");
    bl.SetValue_ptr("BackupImage*", nullptr);
    return nullptr;
  }
  if (database != nullptr)
    bl("set database name to \"%s\"", database);
  else
    bl("no database name was given. set it to \"%s\"", name.c_str());
  bl("search against find_if witin %d backups...", static_cast<int>(m_vImages.size()));
  // The list rises by start time, so the scan runs from the back. With images of 10, 20 and 30 and
  // a time of 30, the last is refused as not earlier and 20 is the first candidate for the other
  // tests.
  DB2BackupImage* found =
      First(m_vImages.rbegin(), m_vImages.rend(), FindBeforeByParam({time, name, mode, type, granularity}));
  bl(found != nullptr ? "found!" : "found nothing =[");
  bl.SetValue_ptr("BackupImage*", found);
  return found;
}

DB2BackupImage* BackupManager::LocateAfter(long time, const char* database, unsigned char mode, unsigned char type,
                                           unsigned char granularity) {
  std::string name;
  // The forward scan gives the earliest image past the time: of 10, 20 and 30 a time of 10 finds
  // 20. Unlike LocateBefore, the granularity must be equal here, not just among the bits.
  return Resolve(database, name)
             ? First(m_vImages.begin(), m_vImages.end(), FindAfterByParam({time, name, mode, type, granularity}))
             : nullptr;
}

DB2BackupImage* BackupManager::LocateLast(const char* database, unsigned char, unsigned char, unsigned char) {
  std::string name;
  if (!Resolve(database, name)) return nullptr;
  DB2BackupImage* last = nullptr;
  // The list is read to its end and each match replaces the one before, which leaves the latest.
  // The name is compared directly, so the empty text does not stand for any database as it does in
  // Compare.
  for (DB2BackupImage* image : m_vImages)
    if (image->GetDatabase() == name) last = image;
  return last;
}

DB2BackupImage* BackupManager::LocateLast(const std::string& database,
                                          const std::vector<icu::UnicodeString>& tablespaces, unsigned char,
                                          unsigned char, unsigned char) {
  for (auto it = m_vImages.rbegin(); it != m_vImages.rend(); ++it) {
    DB2BackupImage* image = *it;
    if (image->GetDatabase() != database) continue;
    // An empty list of table spaces passes this test, so the answer is then simply the latest
    // image of the database.
    if (std::all_of(tablespaces.begin(), tablespaces.end(),
                    [&](const icu::UnicodeString& name) { return image->ContainsTablespace(name); }))
      return image;
  }
  return nullptr;
}

void BackupManager::Dump(Registrator& reg) const {
  reg.WriteStr("BackupManager::Dump\n");
  for (const DB2BackupImage* image : m_vImages) {
    reg.Write("PBackupImage %p:\n", static_cast<const void*>(image));
    // Each step in is undone after the image's dump, so the next image starts at the same depth.
    reg.NextLevel();
    image->Dump(reg);
    reg.PrevLevel();
  }
}
