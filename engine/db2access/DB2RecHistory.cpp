/*
 * Reads DB2's recovery history through the db2History calls and changes single entries in it. A
 * scan runs Open, then GetNextEntry until it gives false, then Close; each fetch fills the one
 * shared buffer m_HistData, so whatever is to be kept must be copied out before the next fetch.
 * The collecting methods each run a whole scan, filter its entries and close it again, also on an
 * exception. HistoryUpdate works without a scan and finds its entry by node and history number.
 */
#include "db2access/DB2RecHistory.h"

#include <sqlenv.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#include "backup/DB2BackupImage.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/BoundLogger.h"
#include "foundation/Exception.h"
#include "foundation/ExceptionDataBase.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/TimeStamps.h"
#include "logs/FName2ID.h"

QEV_REVISION(DB2RecHistory);

namespace {

// Buffer sizes of the entry's members, in bytes.
constexpr db2Uint32 kObjectPartSize = 18;
// These sizes go to DB2 as each buffer's capacity in iLength, so the constant and the allocation
// must stay the same value.
constexpr db2Uint32 kEndTimeSize = 15;
constexpr db2Uint32 kLogFileSize = 13;
constexpr db2Uint32 kBackupIdSize = 25;
constexpr db2Uint32 kQualifierSize = 31;
constexpr db2Uint32 kTableNameSize = 129;
constexpr db2Uint32 kLocationSize = 256;
constexpr db2Uint32 kCommentSize = 31;
// By far the largest buffer, 2 MiB and one byte, allocated anew for each scan that has entries.
constexpr db2Uint32 kCommandTextSize = 2097153;
constexpr db2Uint32 kTablespaceNameSize = 19;

// Length of the start time at the front of the object part (yyyymmddhhmmss).
constexpr size_t kStartTimeLength = 14;

// What FName2ID gives for a name that is not a log file name.
const unsigned long kNoLogFile = 0xFFFFFFFFul;

// The buffer is zeroed, so a member DB2 leaves untouched holds no stray bytes. If new throws,
// pioData keeps its earlier null and cleanup still works.
void GiveBuffer(db2Char& member, db2Uint32 size) {
  member.pioData = new char[size]();
  member.iLength = size;
  member.oLength = 0;
}

// Setting null makes a second call harmless.
void FreeBuffer(db2Char& member) {
  delete[] member.pioData;
  member.pioData = nullptr;
}

// The cast keeps a negative char from reaching toupper, where it would be undefined.
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// The entry's recorded event succeeded.
bool EventSucceeded(const db2HistoryData& entry) {
  // Strict on purpose of the test for zero: a positive sqlcode, which is a warning, does not count
  // as success either, nor does a missing SQLCA.
  return entry.poEventSQLCA != nullptr && entry.poEventSQLCA->sqlcode == 0;
}

// The object part for the trace: what DB2 returned, cut to its buffer.
std::string ObjectPartOf(const db2HistoryData& entry) {
  return HistoryData::TextOf(entry.oObjectPart);
}

}  // namespace

DB2RecHistory::DB2RecHistory(const std::string& alias) : m_strAlias(alias) {
  BoundLogger bl("DB2RecHistory::DB2RecHistory", "%p(alias=%s)", static_cast<void*>(this),
                 alias.c_str());
  // All pointers must be null before the first Open, because DeallocHistoryData deletes whatever
  // it finds here.
  std::memset(&m_EntryRequest, 0, sizeof m_EntryRequest);
  std::memset(&m_HistData, 0, sizeof m_HistData);
}

DB2RecHistory::~DB2RecHistory() {
  // An exception must not leave a destructor, hence the quiet form.
  CloseQuietly();
  DeallocHistoryData();
}

void DB2RecHistory::Dump(Registrator& reg) const {
  reg.Write("DB2RecHistory::Dump(...) {\n");
  reg.NextLevel();
  reg.Write("alias=%s\n", m_strAlias.c_str());
  reg.Write("open=%s handle=%u entries left=%d\n", m_bOpen ? "true" : "false",
            static_cast<unsigned>(m_EntryRequest.iHandle), m_nEntriesLeft);
  reg.PrevLevel();
  reg.Write("} DB2RecHistory::Dump returned nothing\n");
}

// ------------------------------------------------------------------ scans

int DB2RecHistory::Open(unsigned short action) {
  BoundLogger bl("DB2RecHistory::Open", "%p(unsigned short action=%u)", static_cast<void*>(this),
                 static_cast<unsigned>(action));
  // One scan at a time: a scan still open is ended before the next.
  Close();

  db2HistoryOpenStruct request;
  std::memset(&request, 0, sizeof request);
  // The request takes a non-const pointer, so DB2 gets a copy and not the member.
  std::string alias = m_strAlias;
  request.piDatabaseAlias = alias.data();
  // With no timestamp and no object name the scan is limited by the caller action alone.
  request.piTimestamp = nullptr;
  request.piObjectName = nullptr;
  request.iCallerAction = action;
  struct sqlca ca;
  std::memset(&ca, 0, sizeof ca);
  db2HistoryOpenScan(db2Version710, &request, &ca);
  // On a negative code no scan was started, so the error is raised before m_bOpen is set and
  // nothing gets closed.
  if (ca.sqlcode < 0) {
    ExceptionDataBase::CheckError(ca);
  }

  // The scan is open from here on; whatever fails below closes it again.
  m_EntryRequest.iHandle = request.oHandle;
  m_bOpen = true;
  try {
    // Handles the codes that are not negative; if it throws, the open scan is closed below.
    ExceptionDataBase::CheckError(ca);
    // With no rows the scan is closed right here and no buffers are allocated. The object is then
    // not open, and GetNextEntry would throw, which is why callers test for a result above 0
    // first.
    if (request.oNumRows == 0) {
      struct sqlca closeCa;
      std::memset(&closeCa, 0, sizeof closeCa);
      db2Uint16 handle = request.oHandle;
      db2HistoryCloseScan(db2Version710, &handle, &closeCa);
      std::memset(&m_EntryRequest, 0, sizeof m_EntryRequest);
      m_bOpen = false;
      bl.SetValue_int(0);
      return 0;
    }
    m_EntryRequest.iCallerAction = DB2HISTORY_GET_ALL;
    // DB2 writes each entry straight into this member.
    m_EntryRequest.pioHistData = &m_HistData;
    // The scan reports the largest number of table spaces in an entry, which sets how many name
    // buffers are needed.
    AllocHistoryData(request.oMaxTbspaces);
  } catch (...) {
    CloseQuietly();
    throw;
  }
  // The row count is unsigned; without the limit a huge one could turn negative and look like the
  // end of the scan.
  m_nEntriesLeft = static_cast<int>(std::min<db2Uint32>(request.oNumRows, INT_MAX));
  bl.SetValue_int(m_nEntriesLeft);
  return m_nEntriesLeft;
}

bool DB2RecHistory::GetNextEntry() {
  BoundLogger bl("DB2RecHistory::GetNextEntry", "%p()", static_cast<void*>(this));
  if (!m_bOpen) throw Exception("QEV0172E");
  // The count ends the scan without asking DB2 again: after Open returned 2, two calls can give
  // true and the third gives false. The scan stays open until Close.
  if (m_nEntriesLeft <= 0) {
    bl.SetValue_bool(false);
    return false;
  }
  struct sqlca ca;
  std::memset(&ca, 0, sizeof ca);
  db2HistoryGetEntry(db2Version710, &m_EntryRequest, &ca);
  --m_nEntriesLeft;
  if (ca.sqlcode == SQLE_RC_NO_ENTRY) {
    // DB2 has no further entry although it counted one: the buffer holds
    // nothing new.
    m_nEntriesLeft = 0;
    bl.SetValue_bool(false);
    return false;
  }
  try {
    ExceptionDataBase::CheckError(ca);
  } catch (...) {
    // A failed fetch ends the whole scan; a caller cannot skip the entry and go on.
    CloseQuietly();
    throw;
  }
  bl.SetValue_bool(true);
  return true;
}

// Does nothing when no scan is open, so it may be called at any time and more than once.
void DB2RecHistory::Close() {
  BoundLogger bl("DB2RecHistory::Close", "%p()", static_cast<void*>(this));
  if (!m_bOpen) return;
  DeallocHistoryData();
  struct sqlca ca;
  std::memset(&ca, 0, sizeof ca);
  // The handle is saved before the request structure is cleared.
  db2Uint16 handle = m_EntryRequest.iHandle;
  db2HistoryCloseScan(db2Version710, &handle, &ca);
  std::memset(&m_EntryRequest, 0, sizeof m_EntryRequest);
  m_bOpen = false;
  m_nEntriesLeft = 0;
  // Checked last, so that even a failed close leaves the object closed, without buffers and ready
  // for another Open.
  ExceptionDataBase::CheckError(ca);
}

void DB2RecHistory::CloseQuietly() {
  try {
    Close();
  } catch (...) {
    // The close failed after the scan state was cleared; the error that
    // led here is the one to report.
  }
}

void DB2RecHistory::AllocHistoryData(unsigned long tablespaces) {
  BoundLogger bl("DB2RecHistory::AllocHistoryData", "%p(unsigned long tablespaces=%lu)",
                 static_cast<void*>(this), tablespaces);
  DeallocHistoryData();
  try {
    // The eight characters fill the field without a terminator, so memcpy and not a string copy.
    std::memcpy(m_HistData.ioHistDataID, "SQLUHINF", sizeof m_HistData.ioHistDataID);
    GiveBuffer(m_HistData.oObjectPart, kObjectPartSize);
    GiveBuffer(m_HistData.oEndTime, kEndTimeSize);
    GiveBuffer(m_HistData.oFirstLog, kLogFileSize);
    GiveBuffer(m_HistData.oLastLog, kLogFileSize);
    GiveBuffer(m_HistData.oID, kBackupIdSize);
    GiveBuffer(m_HistData.oTableQualifier, kQualifierSize);
    GiveBuffer(m_HistData.oTableName, kTableNameSize);
    GiveBuffer(m_HistData.oLocation, kLocationSize);
    GiveBuffer(m_HistData.oComment, kCommentSize);
    GiveBuffer(m_HistData.oCommandText, kCommandTextSize);
    m_HistData.poEventSQLCA = new struct sqlca();
    db2Uint32 count = static_cast<db2Uint32>(std::min<unsigned long>(tablespaces, UINT32_MAX));
    // The trailing parentheses set all name pointers to null, so cleanup can walk the whole array
    // even if a later name buffer cannot be allocated.
    m_HistData.poTablespace = new db2Char[count]();
    // Set once the array exists and before its names are filled, since DeallocHistoryData takes
    // the array's length from here.
    m_HistData.iNumTablespaces = count;
    for (db2Uint32 i = 0; i < count; ++i) GiveBuffer(m_HistData.poTablespace[i], kTablespaceNameSize);
  } catch (...) {
    DeallocHistoryData();
    throw;
  }
}

// Can be called at any time and repeatedly: null pointers are harmless to delete, and the
// structure is zeroed at the end.
void DB2RecHistory::DeallocHistoryData() {
  for (db2Char* member : {&m_HistData.oObjectPart, &m_HistData.oEndTime, &m_HistData.oFirstLog,
                          &m_HistData.oLastLog, &m_HistData.oID, &m_HistData.oTableQualifier,
                          &m_HistData.oTableName, &m_HistData.oLocation, &m_HistData.oComment,
                          &m_HistData.oCommandText}) {
    FreeBuffer(*member);
  }
  if (m_HistData.poTablespace) {
    // Names go before the array that holds them, and the count is read before the memset clears
    // it.
    for (db2Uint32 i = 0; i < m_HistData.iNumTablespaces; ++i) FreeBuffer(m_HistData.poTablespace[i]);
    delete[] m_HistData.poTablespace;
  }
  delete m_HistData.poEventSQLCA;
  std::memset(&m_HistData, 0, sizeof m_HistData);
}

// -------------------------------------------------------------- selections

bool DB2RecHistory::IsBackupOf(char mode) const {
  // The tests work on the entry fetched last, so a call makes sense only after GetNextEntry gave
  // true.
  const db2HistoryData& entry = m_HistData;
  if (!EventSucceeded(entry) || entry.oOperation != 'B') return false;
  char device = Upper(entry.oDeviceType);
  if (device != 'D' && device != 'A' && device != 'O') return false;
  const char type = entry.oOptype;
  // Each mode refuses the other mode's types instead of listing its own. Type 'N' fails for
  // offline and passes for online, while a letter outside these six passes for both.
  if (mode == BACKUP_OFFLINE) return type != 'N' && type != 'O' && type != 'E';
  if (mode == BACKUP_ONLINE) return type != 'F' && type != 'I' && type != 'D';
  return true;
}

long DB2RecHistory::StartTime() const {
  std::string part = HistoryData::TextOf(m_HistData.oObjectPart);
  // The first 14 characters must all be digits; a shorter or different text gives TIME_UNASSIGNED,
  // which callers treat as an entry to skip.
  if (part.size() < kStartTimeLength) return TIME_UNASSIGNED;
  for (size_t i = 0; i < kStartTimeLength; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(part[i]))) return TIME_UNASSIGNED;
  }
  return packtimestamp(part.substr(0, kStartTimeLength).c_str(), 1);
}

// Groups entries by start time, so the files of one backup end up in one vector. The vectors
// belong to the caller, who must delete them even when this throws, as groups made before the
// failure stay in the map.
void DB2RecHistory::GetBackupRecords(std::map<long, std::vector<HistoryData>*>& backups,
                                     char mode) {
  BoundLogger bl("DB2RecHistory::GetBackupRecords", "%p(map& backups=&%p, char mode=%d)",
                 static_cast<void*>(this), static_cast<void*>(&backups), mode);
  try {
    // Without entries the scan is closed at once: there is nothing to fetch.
    const bool any = Open(LIST_BACKUP) > 0;
    while (any && GetNextEntry()) {
      if (!IsBackupOf(mode)) continue;
      long start = StartTime();
      if (start == TIME_UNASSIGNED) {
        Reg.Write("DB2RecHistory: backup entry \"%s\" skipped: no start time\n",
                  ObjectPartOf(m_HistData).c_str());
        continue;
      }
      // A new key starts with a null pointer, which the next line fills.
      std::vector<HistoryData>*& group = backups[start];
      if (!group) group = new std::vector<HistoryData>;
      group->push_back(HistoryData(m_HistData));
    }
    Close();
  } catch (...) {
    CloseQuietly();
    throw;
  }
  bl.SetValue_size_t(static_cast<unsigned>(backups.size()));
}

bool DB2RecHistory::GetLogArchivRecords(std::map<unsigned long, HistoryData>& logs) {
  BoundLogger bl("DB2RecHistory::GetLogArchivRecords", "%p(map& logs=&%p)",
                 static_cast<void*>(this), static_cast<void*>(&logs));
  try {
    // Open has already closed an empty scan, so returning without Close is right, and no entries
    // still counts as success.
    if (Open(LIST_ARCHIVE_LOG) == 0) {
      bl.SetValue_bool(true);
      return true;
    }
    while (GetNextEntry()) {
      HistoryData data(m_HistData);
      // The device type decides which field names the log: the location for 'D', the first log for
      // 'A', 'O' and 'U'. Other types are logged and skipped.
      const std::string* name = nullptr;
      switch (data.m_cDeviceType) {
        case 'D':
          name = &data.m_strLocation;
          break;
        case 'A':
        case 'O':
        case 'U':
          name = &data.m_strFirstLog;
          break;
        default:
          break;
      }
      if (!name) {
        Reg.Write("DB2RecHistory: archived log entry \"%s\" skipped: device type 0x%02X\n",
                  data.m_strObjectPart.c_str(), static_cast<unsigned char>(data.m_cDeviceType));
        continue;
      }
      unsigned long number = FName2ID(name->c_str());
      if (number == kNoLogFile) {
        Reg.Write("DB2RecHistory: archived log entry \"%s\" skipped: \"%s\" is no log file name\n",
                  data.m_strObjectPart.c_str(), name->c_str());
        continue;
      }
      // A later entry for the same log number replaces the earlier one. The move comes last
      // because name points into data.
      logs[number] = std::move(data);
    }
    Close();
  } catch (...) {
    CloseQuietly();
    throw;
  }
  bl.SetValue_bool(true);
  return true;
}

bool DB2RecHistory::GetAllBackupDiskLocations(std::vector<std::string>& locations) {
  BoundLogger bl("DB2RecHistory::GetAllBackupDiskLocations", "%p(vector& locations=&%p)",
                 static_cast<void*>(this), static_cast<void*>(&locations));
  try {
    // Without entries the scan is closed at once: there is nothing to fetch.
    const bool any = Open(LIST_BACKUP) > 0;
    while (any && GetNextEntry()) {
      // Takes successful backups of any type, so IsBackupOf is not used: it would also let devices
      // 'A' and 'O' through.
      if (!EventSucceeded(m_HistData) || m_HistData.oOperation != 'B' ||
          Upper(m_HistData.oDeviceType) != 'D') {
        continue;
      }
      std::string location = HistoryData::TextOf(m_HistData.oLocation);
      // Compares with everything in the vector, including what the caller put there, and keeps the
      // order of first appearance.
      if (std::find(locations.begin(), locations.end(), location) == locations.end()) {
        locations.push_back(location);
      }
    }
    Close();
  } catch (...) {
    CloseQuietly();
    throw;
  }
  bl.SetValue_bool(!locations.empty());
  // Tells whether the vector holds anything, so a vector passed in with content gives true even if
  // the scan added nothing.
  return !locations.empty();
}

bool DB2RecHistory::GetBackups(std::vector<DB2BackupImage>& images, char mode) {
  BoundLogger bl("DB2RecHistory::GetBackups", "%p(vector& images=&%p, char mode=%d)", static_cast<void*>(this),
                 static_cast<void*>(&images), mode);
  DB2CLIConnection* connection = DB2CLIConnection::GetCurrent();
  // The images need the instance and node numbers of an attached connection, so this is checked
  // before any scan starts.
  if (connection == nullptr || !connection->IsAttached()) throw Exception("QEV0210E");
  std::map<long, std::vector<HistoryData>*> backups;
  try {
    GetBackupRecords(backups, mode);
    // The map is sorted by its key, so images are added in ascending start value. A group whose
    // image does not open is left out without an error.
    for (auto& [start, entries] : backups) {
      DB2BackupImage image;
      if (image.Open(*entries, connection->GetInstance(), m_strAlias,
                     static_cast<short>(connection->GetCurrentNodeNumber()), connection->GetCatalogNodeNumber()))
        images.push_back(image);
    }
  } catch (...) {
    // Frees the groups on the failure path too; images added before the failure stay in the
    // caller's vector.
    for (auto& [start, entries] : backups) delete entries;
    throw;
  }
  for (auto& [start, entries] : backups) delete entries;
  bl.SetValue_bool(!images.empty());
  return !images.empty();
}

void DB2RecHistory::GetFileHierarchy(std::vector<BackupHistoryRec>& hierarchy) {
  BoundLogger bl("DB2RecHistory::GetFileHierarchy", "%p(vector& hierarchy=&%p)",
                 static_cast<void*>(this), static_cast<void*>(&hierarchy));
  // Collected locally first, so a scan that fails midway leaves the caller's vector as it was.
  std::map<long, BackupHistoryRec> backups;
  try {
    // Without entries the scan is closed at once: there is nothing to fetch.
    const bool any = Open(LIST_BACKUP) > 0;
    while (any && GetNextEntry()) {
      if (!IsBackupOf(BACKUP_ALL)) continue;
      long start = StartTime();
      if (start == TIME_UNASSIGNED) continue;
      BackupInfo file;
      file.m_strLocation = HistoryData::TextOf(m_HistData.oLocation);
      // Node and history number together are what HistoryUpdate needs to address this entry later.
      file.m_nNode = static_cast<std::uint16_t>(m_HistData.oEID.ioNode);
      file.m_nHistoryID = m_HistData.oEID.ioHID;
      // The three digits behind the start time: the file's sequence number.
      std::string part = HistoryData::TextOf(m_HistData.oObjectPart);
      // Reads up to three digits and stops at the first other character. Starting from 0, "012"
      // goes 0, 1, 12.
      for (size_t i = kStartTimeLength; i < part.size() && i < kStartTimeLength + 3; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(part[i]))) break;
        file.m_nSequence = static_cast<std::uint16_t>(file.m_nSequence * 10 + (part[i] - '0'));
      }
      // The first file of a start time creates the record; later files set the same start again
      // and add themselves.
      BackupHistoryRec& backup = backups[start];
      backup.m_tStart = start;
      backup.m_vFiles.push_back(std::move(file));
    }
    Close();
  } catch (...) {
    CloseQuietly();
    throw;
  }
  for (auto& [start, backup] : backups) hierarchy.push_back(std::move(backup));
}

void DB2RecHistory::HistoryUpdate(char* location, char* deviceType, char* comment, short node,
                                  unsigned long historyNumber) {
  BoundLogger bl("DB2RecHistory::HistoryUpdate",
                 "%p(location=%s, deviceType=%s, comment=%s, node=%d, historyNumber=%lu)",
                 static_cast<void*>(this), location ? location : "(null)",
                 deviceType ? deviceType : "(null)", comment ? comment : "(null)", node,
                 historyNumber);
  db2HistoryUpdateStruct request;
  std::memset(&request, 0, sizeof request);
  request.piNewLocation = location;
  request.piNewDeviceType = deviceType;
  request.piNewComment = comment;
  // A null pointer asks DB2 to leave that field unchanged, so the status is not touched here.
  request.piNewStatus = nullptr;
  // The request carries no database alias, so m_strAlias has no part in choosing the entry.
  request.iEID.ioNode = node;
  request.iEID.ioHID = static_cast<db2Uint32>(historyNumber);
  struct sqlca ca;
  std::memset(&ca, 0, sizeof ca);
  db2HistoryUpdate(db2Version710, &request, &ca);
  ExceptionDataBase::CheckError(ca);
}
