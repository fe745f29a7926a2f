/*
 * Builds a backup image's identity from plain values, a recovery-history entry or a session file's
 * path, and answers look-ups by reading the image's object stream. A caller's walk uses m_pStream,
 * while look-ups open a temporary BackupSessionStream at session 1, so the two do not disturb each
 * other. Initial data fills the table-space lists once, and those supply the page sizes that page
 * reads need. Index walks the objects into m_pIndex, which page and table look-ups then search.
 * Whatever changes the locations or the identity has to call ForgetIndex, because index entries
 * hold session numbers and file positions.
 */
#include "backup/DB2BackupImage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "backup/BackupObjectIndex.h"
#include "backup/DB2BackupObject.h"
#include "db2access/DB2Page.h"
#include "foundation/BoundLogger.h"
#include "foundation/CleanVectorP.h"
#include "foundation/ConverterManager.h"
#include "foundation/Exception.h"
#include "foundation/FileHelpers.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/TextUtils.h"
#include "foundation/TimeStamps.h"

QEV_REVISION(DB2BackupImage);

namespace {

// Object types whose pages have the page size of their table space, and
// those that count in units of 1024 bytes.
bool InPages(unsigned char type) {
  // A type listed here takes its unit from the table space's definition block in PageSizeOf, so
  // its pages cannot be located without that block.
  switch (type) {
    case 0: case 1: case 2: case 4: case 12: case 15: case 17: case 24: return true;
    default: return false;
  }
}
// These types must stay disjoint from those of InPages. PageSizeOf tests this list first, and a
// type in neither list counts in single bytes.
bool InKilobytes(unsigned char type) { return type == 3 || type == 14 || type == 16 || type == 23; }

// Objects of the initial data that are passed over.
bool PassedOver(unsigned char type) {
  // ReadInitialData takes a type that it does not handle itself and that is absent here as the
  // first object behind the initial data. Leaving a type out therefore ends the reading early, and
  // the definition blocks behind it would be missed.
  switch (type) {
    case 5: case 7: case 10: case 18: case 20: case 21: case 22: case 25: case 27: case 28: case 255: return true;
    default: return false;
  }
}

// Bytes stored in the image are in the database's code page. Names are compared as Unicode only
// after this conversion, since the process may run in another code page.
icu::UnicodeString FromDatabase(const std::string& bytes) {
  return ConverterManager::toUnicodeString(ConverterManager::DATABASE, bytes);
}

std::string Text(Exception e) { return e.GetErrorMessage(); }

// Reads n bytes at a position of a file, all of them or none.
bool ReadAt(const std::string& path, uint64_t at, char* into, size_t n, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = Text(Exception("QEV0693E", path.c_str()).AddParm(std::strerror(errno)));
    return false;
  }
  size_t got = 0;
  // pread may deliver less than asked, so the loop continues behind what has arrived. With n =
  // 4096 and a first read of 1000 bytes, the next call asks for 3096 bytes at position at + 1000.
  while (got < n) {
    const ssize_t r = ::pread(fd, into + got, n - got, static_cast<off_t>(at + got));
    // A signal that interrupts the read before any byte arrives is no failure, and the same range
    // is asked for again.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // The message is composed before the file is closed, because close may change errno. A
      // result of 0 sets no errno, so the end of the file gets a text of its own.
      error = Text(Exception("QEV0698E", path.c_str())
                       .AddParm(r < 0 ? std::strerror(errno) : "the file ends before the object's data"));
      ::close(fd);
      return false;
    }
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  return true;
}

// Whether an object name "SCHEMA.TABLE" names the table, trailing blanks
// of each part ignored.
bool NamesTable(const icu::UnicodeString& full, const icu::UnicodeString& schema, const icu::UnicodeString& table) {
  // Only the schema part is trimmed and matched here, and the first character behind its blanks
  // must be the dot. Schema "SYS" thus matches "SYS  .T1" but not "SYSCAT.T1", where a C follows
  // the prefix. An empty object name never matches, as no dot can be found in it.
  const icu::UnicodeString owner = WithoutTrailingBlanks(schema);
  if (!full.startsWith(owner)) return false;
  int32_t at = owner.length();
  while (at < full.length() && full.charAt(at) == u' ') ++at;
  return at < full.length() && full.charAt(at) == u'.' && SameCatalogName(icu::UnicodeString(full, at + 1), table);
}

}  // namespace

bool DB2BackupImage::FindTbsByName::operator()(const STbsEntry* entry) const {
  if (entry == nullptr) return false;
  // The entry's name comes with a length, which is used instead of relying on a terminating zero
  // byte.
  return FromDatabase(std::string(entry->GetName(), entry->GetNameLength())) == name;
}

// The stream is given the image and its m_MediaHeader. The header declares m_MediaHeader before
// m_pStream, so it is constructed first and destroyed last; swapping the two declarations would
// break that.
DB2BackupImage::DB2BackupImage() : m_pStream(std::make_unique<BackupSessionStream>(*this, m_MediaHeader)) {}

DB2BackupImage::DB2BackupImage(const std::string& instance, const std::string& database, short node,
                               short catalogNode, unsigned char type, long start, char media,
                               const std::vector<std::string>& locations)
    : DB2BackupImage() {
  // Goes through Init, which sets the session count to 1 and leaves mode and granularity at
  // NOT_KNOWN. The first question about either then reads the media header.
  SetIdentity(instance, database, node, catalogNode);
  m_nType = type;
  m_tStart = start;
  m_tEnd = -1;
  m_cMediaType = media;
  m_vLocations = locations;
}

DB2BackupImage::DB2BackupImage(const std::string& instance, const std::string& database, short node,
                               short catalogNode, const db2HistoryData& entry)
    : DB2BackupImage() {
  SetIdentity(instance, database, node, catalogNode);
  const HistoryData history(entry);
  m_strFirstLog = history.m_strFirstLog;
  m_strLastLog = history.m_strLastLog;
  m_strComment = FromDatabase(history.m_strComment);
  // Any object letter other than 'D' makes the image a table-space backup.
  m_nType = history.m_cObject == 'D' ? TYPE_DATABASE : TYPE_TABLESPACE;
  m_tStart = packtimestamp(history.m_strObjectPart.c_str(), 1);
  m_tEnd = packtimestamp(history.m_strEndTime.c_str(), 1);
  // toupper is defined only for values of unsigned char and EOF, so a negative char has to be cast
  // first. The upper-case letter is what compares equal to the EMedia values.
  m_cMediaType = static_cast<char>(std::toupper(static_cast<unsigned char>(history.m_cDeviceType)));
  m_vLocations.assign(1, history.m_strLocation);
  for (const std::string& name : history.m_vTablespaces) m_vTablespaceNames.push_back(FromDatabase(name));
  m_vHistory.push_back(history);
  // Mode and granularity come from the history here, so GetMode and GetGranularity need no media
  // access. An unknown letter throws, and the object is then not constructed.
  SetModeFromOperation(history.m_cOptype);
}

// Takes the name apart from its right end, so that dots in directory names do no harm. For
// example, /bk/SAMPLE.3.inst1.NODE0002.CATN0000.STAMP.001 gives database SAMPLE, type
// TYPE_TABLESPACE, instance inst1, node 2, catalog node 0 and location /bk. Every check comes
// before the first identity field is assigned.
DB2BackupImage::DB2BackupImage(const std::string& path) : DB2BackupImage() {
  Init();
  auto refuse = [&]() { return Exception("QEV0213E", path.c_str()); };
  const size_t lastDot = path.rfind('.');
  if (lastDot == std::string::npos || path.compare(lastDot, std::string::npos, ".001") != 0) throw refuse();
  // The test for 0 is needed because the position is unsigned: 0 - 1 would wrap round to npos and
  // search the whole path. The searches for NODE and for the alias guard against the same wrap.
  const size_t stampDot = lastDot == 0 ? std::string::npos : path.rfind('.', lastDot - 1);
  if (stampDot == std::string::npos) throw refuse();
  const std::string stamp = path.substr(stampDot + 1, lastDot - stampDot - 1);
  const size_t catn = path.rfind("CATN", stampDot);
  if (catn == std::string::npos) throw refuse();
  const size_t catnEnd = path.find('.', catn);
  const size_t nodeAt = catn == 0 ? std::string::npos : path.rfind("NODE", catn - 1);
  if (nodeAt == std::string::npos || nodeAt == 0) throw refuse();
  const size_t nodeEnd = path.find('.', nodeAt);
  // NODE counts as the partition part only directly behind a dot. That dot also ends the instance
  // name, which is cut out between it and typeDot.
  const size_t instanceDot = path[nodeAt - 1] == '.' ? nodeAt - 1 : std::string::npos;
  if (instanceDot == std::string::npos || instanceDot == 0) throw refuse();
  const size_t typeDot = path.rfind('.', instanceDot - 1);
  if (typeDot == std::string::npos || typeDot == 0) throw refuse();
  const char type = path[typeDot - 1];
  if (type != '0' && type != '3') throw refuse();
  const size_t aliasDot = typeDot - 1 == 0 ? std::string::npos : path.rfind('.', typeDot - 2);
  if (aliasDot == std::string::npos) throw refuse();
  // A slash is required, since the database name starts behind it and the location is the text
  // before it. A bare file name is therefore refused.
  const size_t slash = path.rfind('/', aliasDot);
  if (slash == std::string::npos) throw refuse();

  m_tStart = packtimestamp(stamp.c_str(), 1);
  m_tEnd = TIME_END_UNIX_EPOCH;
  // atoi stops at the first character that is no digit and ignores leading zeros, so "0012" gives
  // 12 and text without digits gives 0.
  m_nCatalogNode = static_cast<short>(std::atoi(path.substr(catn + 4, catnEnd - catn - 4).c_str()));
  m_nNode = static_cast<short>(std::atoi(path.substr(nodeAt + 4, nodeEnd - nodeAt - 4).c_str()));
  m_strInstance = path.substr(typeDot + 1, instanceDot - typeDot - 1);
  m_nType = type == '0' ? TYPE_DATABASE : TYPE_TABLESPACE;
  m_strDatabase = path.substr(slash + 1, aliasDot - slash - 1);
  m_vLocations.assign(1, path.substr(0, slash));
  m_cMediaType = MEDIA_DISK;
  m_strWorkDir.assign(1, '.');
}

// The copy gets a stream of its own, because a stream is tied to one image and its header. The
// lists, caches and index start empty, so the copy reads its initial data again when asked.
DB2BackupImage::DB2BackupImage(const DB2BackupImage& that)
    : Object(that), m_pStream(std::make_unique<BackupSessionStream>(*this, m_MediaHeader)) {
  CopyIdentity(that);
}

DB2BackupImage& DB2BackupImage::operator=(const DB2BackupImage& that) {
  // Without this test, assigning an image to itself would throw away its initial data, caches and
  // index.
  if (this == &that) return *this;
  // The stream is closed while the old identity still stands, before the media header and
  // locations it was opened with are overwritten.
  Close();
  Object::operator=(that);
  CopyIdentity(that);
  // What was learnt of the image this one was is no longer true.
  CleanVectorP(m_vTbsEntries);
  m_vTablespaceList.clear();
  // Has to be cleared together with the two lists. Otherwise LoadInitialData would answer true at
  // once and the look-ups would search empty lists.
  m_bInitialData = false;
  m_Page0Cache.clear();
  m_TableNames.clear();
  ForgetIndex();
  return *this;
}

// Defined here rather than in the class because the unique_ptr to BackupObjectIndex needs the
// complete type to delete it, and the header only declares it.
DB2BackupImage::~DB2BackupImage() {
  CleanVectorP(m_vTbsEntries);
  Close();
}

// Serves both the copy constructor and the assignment, so a new identity member has to be added
// here to be copied at all. The work directory, the export directories and the slot cache state
// are left out, and an assigned image keeps its own.
void DB2BackupImage::CopyIdentity(const DB2BackupImage& that) {
  m_strInstance = that.m_strInstance;
  m_strDatabase = that.m_strDatabase;
  m_vLocations = that.m_vLocations;
  m_vTablespaceNames = that.m_vTablespaceNames;
  m_strComment = that.m_strComment;
  m_strFirstLog = that.m_strFirstLog;
  m_strLastLog = that.m_strLastLog;
  m_MediaHeader = that.m_MediaHeader;
  m_nNode = that.m_nNode;
  m_nCatalogNode = that.m_nCatalogNode;
  m_nType = that.m_nType;
  m_nGranularity = that.m_nGranularity;
  m_nMode = that.m_nMode;
  m_tStart = that.m_tStart;
  m_tEnd = that.m_tEnd;
  m_cMediaType = that.m_cMediaType;
  m_nSessions = that.m_nSessions;
  m_vHistory = that.m_vHistory;
}

void DB2BackupImage::SetIdentity(const std::string& instance, const std::string& database, short node,
                                 short catalogNode) {
  Init();
  m_strInstance = instance;
  m_strDatabase = database;
  m_nNode = node;
  m_nCatalogNode = catalogNode;
}

// Dereferences m_pStream, so constructors that call it must first delegate to the default
// constructor, which makes the stream. It leaves the media header and the initial data as they
// are.
void DB2BackupImage::Init() {
  m_nMode = NOT_KNOWN;
  m_nGranularity = NOT_KNOWN;
  m_nSessions = 1;
  m_pStream->Close();
  m_pStream->SetSession(0);
  ForgetIndex();
}

void DB2BackupImage::Reset() { Close(); }

// Each letter stands for one pair of mode and granularity: 'N' is an online full backup, 'E' an
// online delta. Other letters throw before either member is changed.
void DB2BackupImage::SetModeFromOperation(char operation) {
  switch (operation) {
    case 'F': m_nMode = MODE_OFFLINE; m_nGranularity = GRANULARITY_FULL; break;
    case 'N': m_nMode = MODE_ONLINE; m_nGranularity = GRANULARITY_FULL; break;
    case 'I': m_nMode = MODE_OFFLINE; m_nGranularity = GRANULARITY_INCREMENTAL; break;
    case 'O': m_nMode = MODE_ONLINE; m_nGranularity = GRANULARITY_INCREMENTAL; break;
    case 'D': m_nMode = MODE_OFFLINE; m_nGranularity = GRANULARITY_DELTA; break;
    case 'E': m_nMode = MODE_ONLINE; m_nGranularity = GRANULARITY_DELTA; break;
    // The cast to unsigned char keeps a letter above 127 from being reported as a negative number.
    default: throw Exception("QEV0212E", static_cast<int>(static_cast<unsigned char>(operation)));
  }
}

// ------------------------------------------------------------ identity

bool DB2BackupImage::less_than(const DB2BackupImage& that) const { return m_strDatabase < that.m_strDatabase; }

// Type, instance and locations are not compared, so two images that differ only in these count as
// equal.
bool DB2BackupImage::equal(const DB2BackupImage& that) const {
  return m_strDatabase == that.m_strDatabase && m_nNode == that.m_nNode && m_tStart == that.m_tStart &&
         m_cMediaType == that.m_cMediaType;
}

DB2BackupImage* DB2BackupImage::Find(const std::vector<DB2BackupImage*>& images, long time) {
  auto it = std::find_if(images.begin(), images.end(), FindByTimestamp(time));
  return it == images.end() ? nullptr : *it;
}

// Searches from the back and so relies on images sorted by ascending start time, as FindAfter does
// from the front. The comparison is strict: with start times 100, 200 and 300, FindBefore for 300
// gives the image of 200, and FindAfter for 300 gives null. Null entries are skipped.
DB2BackupImage* DB2BackupImage::FindBefore(const std::vector<DB2BackupImage*>& images, long time) {
  for (auto it = images.rbegin(); it != images.rend(); ++it)
    if (*it != nullptr && (*it)->m_tStart < time) return *it;
  return nullptr;
}

DB2BackupImage* DB2BackupImage::FindAfter(const std::vector<DB2BackupImage*>& images, long time) {
  for (DB2BackupImage* image : images)
    if (image != nullptr && image->m_tStart > time) return image;
  return nullptr;
}

// May read session 1 and throw "QEV0103E" while the value is unknown. IsFull, IsIncremental and
// IsDelta go through here and can do the same.
unsigned char DB2BackupImage::GetGranularity() {
  if (m_nGranularity == NOT_KNOWN) GetMediaHeader();
  return m_nGranularity;
}

unsigned char DB2BackupImage::GetMode() {
  if (m_nMode == NOT_KNOWN) GetMediaHeader();
  return m_nMode;
}

std::vector<std::string>& DB2BackupImage::GetLocations(std::vector<std::string>& locations) const {
  locations = m_vLocations;
  return locations;
}

std::string DB2BackupImage::GetFileName(unsigned long session) const {
  // Sessions count from 1 and the vector from 0, so session 1 is element 0. Session 0 has to be
  // refused first, because session - 1 would wrap.
  if (m_cMediaType != MEDIA_DISK || session == 0 || session > m_vLocations.size()) return std::string();
  return m_vLocations[session - 1];
}

bool DB2BackupImage::IsOpen() const { return m_pStream->IsOpen(); }

void DB2BackupImage::SetLocations(char media, const std::vector<std::string>& locations) {
  if (media == MEDIA_DISK) {
    // The paths must match the session count already known; this call does not change the count.
    // Both checks come before the assignments, so a refused call leaves the image as it was.
    if (locations.size() != m_nSessions) throw Exception("QEV0214E");
  } else if (locations.size() != 1) {
    throw Exception("QEV0215E");
  }
  m_cMediaType = media;
  m_vLocations = locations;
  ForgetIndex();
}

// Counts a session, unlike the overload for std::string. A string literal selects this one, so the
// argument's type decides whether m_nSessions grows. A null location is taken as an empty text.
void DB2BackupImage::AddLocation(const char* location) {
  const std::string text = location != nullptr ? location : "";
  if (m_cMediaType == MEDIA_DISK) {
    m_vLocations.push_back(text);
  } else if (m_vLocations.empty() || m_vLocations.front() != text) {
    throw Exception("QEV0102E", text.c_str());
  }
  ++m_nSessions;
  ForgetIndex();
}

bool DB2BackupImage::AddLocation(const std::string& path) {
  std::string normal = path;
  // The path is normalised before the search, so that two spellings of one path that normalise
  // alike are stored once.
  NormalizePath(normal, nullptr);
  if (std::find(m_vLocations.begin(), m_vLocations.end(), normal) != m_vLocations.end()) return false;
  m_vLocations.push_back(normal);
  ForgetIndex();
  return true;
}

// ------------------------------------------------------------ the stream

int DB2BackupImage::Open(bool read) {
  unsigned long session = 1;
  return Open(session, read);
}

int DB2BackupImage::Open(unsigned long& session, bool read) {
  BoundLogger bl("DB2BackupImage::Open", "%p(unsigned long session=%lu, bool read=%d)", static_cast<void*>(this),
                 session, read ? 1 : 0);
  m_pStream->SetSession(session);
  const int rc = m_pStream->Open(session, read);
  // A successful open clears the error text of an earlier failure.
  SetError(rc == 0 ? std::string() : m_pStream->GetError());
  bl.SetValue_int(rc);
  return rc;
}

int DB2BackupImage::Open(char* buffer, unsigned long session) {
  // Every failure becomes RC_NOT_OPENED here, so the specific code of the inner Open is lost and
  // its reason is left in GetError. After success the stream stays open.
  if (buffer == nullptr || Open(session, true) != 0) return BackupSessionStream::RC_NOT_OPENED;
  buffer << m_MediaHeader;
  return 0;
}

int DB2BackupImage::GetNextObject(DB2BackupObject& cursor, bool initialDataOnly) {
  const int rc = m_pStream->GetNextObject(cursor, initialDataOnly);
  // RC_END is the normal end of a walk and leaves the error text untouched, as RC_MORE does.
  if (rc != BackupSessionStream::RC_MORE && rc != BackupSessionStream::RC_END) SetError(m_pStream->GetError());
  return rc;
}

int DB2BackupImage::GetNextBuffer(unsigned long session, int& size, char* buffer) {
  // size goes in twice, as the place for the result and as the buffer's capacity, so the caller
  // has to set it again before each call.
  const int rc = m_pStream->GetNextBuffer(session, size, buffer, size);
  if (rc != BackupSessionStream::RC_MORE && rc != BackupSessionStream::RC_SHORT) SetError(m_pStream->GetError());
  return rc;
}

int DB2BackupImage::Close() { return m_pStream->Close(); }

unsigned long DB2BackupImage::GetCurrentSession() const { return m_pStream->GetSession(); }

void DB2BackupImage::AdoptMediaHeader(const DB2BackupMediaHdr& header) {
  // The first valid header wins. The address test spares a header that is already the image's own
  // from being copied onto itself.
  if (&header != &m_MediaHeader && !m_MediaHeader.IsValid()) m_MediaHeader = header;
}

// Mode and granularity are set from the header on every call, so they replace values taken from a
// history entry.
DB2BackupMediaHdr& DB2BackupImage::GetMediaHeader() {
  if (m_MediaHeader.IsValid()) {
    m_nGranularity = m_MediaHeader.GetGranularity();
    m_nMode = m_MediaHeader.GetMode();
    return m_MediaHeader;
  }
  BoundLogger bl("DB2BackupImage::GetMediaHeader", "%p(void)", static_cast<void*>(this));
  bl("m_MediaHeader not valid or not initialized");
  // Session 1 is read through a stream of its own: a walk stays where it is.
  BackupSessionStream reader(*this, m_MediaHeader);
  if (reader.Open(1, true) != 0) {
    SetError(reader.GetError());
    throw Exception("QEV0103E");
  }
  reader.Close();
  m_nGranularity = m_MediaHeader.GetGranularity();
  m_nMode = m_MediaHeader.GetMode();
  bl("Granularity=0x%02x, Mode=0x%02x", static_cast<unsigned>(m_nGranularity), static_cast<unsigned>(m_nMode));
  if (bl.IsActive()) {
    Reg.Write("MediaHeader is:\n");
    m_MediaHeader.Dump(Reg);
  }
  return m_MediaHeader;
}

// ------------------------------------------------------------ initial data

bool DB2BackupImage::LoadInitialData() {
  // Only success is remembered. After a failure each further look-up opens session 1 and tries
  // again.
  if (m_bInitialData) return true;
  BoundLogger bl("DB2BackupImage::LoadInitialData", "%p(void)", static_cast<void*>(this));
  // A local header keeps this reader from writing into m_MediaHeader, which belongs to the image
  // and its own stream. Index and ReadObjectBytes do the same.
  DB2BackupMediaHdr header;
  BackupSessionStream reader(*this, header);
  if (reader.Open(1, true) != 0) {
    SetError(reader.GetError());
    bl.SetValue_bool(false);
    return false;
  }
  DB2BackupObject cursor(this);
  const bool ok = ReadInitialData(reader, cursor);
  if (!ok && !reader.GetError().empty()) SetError(reader.GetError());
  reader.Close();
  bl.SetValue_bool(ok);
  return ok;
}

bool DB2BackupImage::ReadInitialData(DB2BackupObject& cursor) { return ReadInitialData(*m_pStream, cursor); }

bool DB2BackupImage::ReadInitialData(BackupSessionStream& stream, DB2BackupObject& cursor) {
  BoundLogger bl("DB2BackupImage::ReadInitialData", "%p(DB2BackupObject& object=%p)", static_cast<void*>(this),
                 static_cast<void*>(&cursor));
  // The first complete reading fills the lists; later walks only pass over
  // the initial data. A reading that failed before is read again from
  // scratch.
  const bool fill = !m_bInitialData;
  if (fill) {
    CleanVectorP(m_vTbsEntries);
    m_vTablespaceList.clear();
  }
  stream.Adopt(cursor);
  bool ok = false;
  // A valid cursor is used where it stands; otherwise the first object is fetched. Either way it
  // must be the start of the initial data, or the reading fails without entering the loop.
  if (cursor.IsValid() || stream.GetNextObject(cursor, false) == BackupSessionStream::RC_MORE) {
    ok = cursor.GetType() == bobj::kInitialDataStart;
    while (ok) {
      // Running out of objects or a read error before the initial data has ended makes the whole
      // reading fail. The loop's other two exits, the end object and the first foreign object,
      // leave ok true.
      if (stream.GetNextObject(cursor, true) != BackupSessionStream::RC_MORE) {
        ok = false;
        break;
      }
      if (cursor.IsEndOfInitialData()) break;
      const unsigned char type = cursor.GetType();
      if (type == bobj::kTablespaceList) {
        if (fill) TakeTablespaceList(cursor);
      } else if (type == bobj::kTablespaceDefinitions) {
        if (fill) TakeDefinitionBlocks(cursor);
      } else if (!PassedOver(type)) {
        // The first object behind the initial data.
        break;
      }
    }
  }
  // Set only after a complete reading. From then on the lists are not refilled, so pointers handed
  // out by GetTablespaceInfo survive later walks.
  if (ok && fill) m_bInitialData = true;
  bl.SetValue_bool(ok);
  return ok;
}

void DB2BackupImage::TakeTablespaceList(const DB2BackupObject& object) {
  const bool v7 = GetMediaHeader().IsVersion7();
  const size_t size = v7 ? sizeof(BACKUP_TABLESPACE_LIST_ENTRY_V7) : sizeof(BACKUP_TABLESPACE_LIST_ENTRY_V8);
  // Whole entries only: the division drops a remainder shorter than one entry. The entry size
  // depends on the image's version, and the wrong one would shift every entry behind the first.
  const size_t count = object.GetDataSize() / size;
  const char* data = object.GetData();
  for (size_t i = 0; i < count; ++i) {
    if (v7)
      m_vTablespaceList.emplace_back(reinterpret_cast<const BACKUP_TABLESPACE_LIST_ENTRY_V7*>(data + i * size));
    else
      m_vTablespaceList.emplace_back(reinterpret_cast<const BACKUP_TABLESPACE_LIST_ENTRY_V8*>(data + i * size));
  }
  // Names already known, such as those of a history entry, take precedence and are not mixed with
  // those of the list.
  if (m_vTablespaceNames.empty())
    for (const DB2BackupTablespaceEntry& entry : m_vTablespaceList) m_vTablespaceNames.push_back(entry.GetName());
}

void DB2BackupImage::TakeDefinitionBlocks(const DB2BackupObject& object) {
  const size_t count = object.GetDataSize() / bobj::kDefinitionBlockSize;
  const char* data = object.GetData();
  for (size_t i = 0; i < count; ++i) {
    auto* block = new STbsEntry;
    // The bytes are copied into a block the image owns, since the object's data belongs to a
    // cursor that moves on. The destructor and the assignment release these blocks.
    std::memcpy(block->bytes, data + i * bobj::kDefinitionBlockSize, bobj::kDefinitionBlockSize);
    m_vTbsEntries.push_back(block);
  }
}

STbsEntry* DB2BackupImage::GetTablespaceInfo(unsigned short tid) {
  if (!LoadInitialData() || m_vTbsEntries.empty()) return nullptr;
  auto it = std::find_if(m_vTbsEntries.begin(), m_vTbsEntries.end(), FindTbsById(tid));
  return it == m_vTbsEntries.end() ? nullptr : *it;
}

STbsEntry* DB2BackupImage::GetTablespaceInfo(const char* name) {
  if (name == nullptr || !LoadInitialData() || m_vTbsEntries.empty()) return nullptr;
  // The wanted name is in the process's code page and the stored names are in the database's, so
  // both are turned into Unicode before they are compared.
  const icu::UnicodeString wanted = ConverterManager::toUnicodeString(ConverterManager::SYSTEM, name);
  auto it = std::find_if(m_vTbsEntries.begin(), m_vTbsEntries.end(), FindTbsByName(wanted));
  return it == m_vTbsEntries.end() ? nullptr : *it;
}

bool DB2BackupImage::ContainsTablespace(unsigned short tid) {
  LoadInitialData();
  return std::any_of(m_vTablespaceList.begin(), m_vTablespaceList.end(),
                     [&](const DB2BackupTablespaceEntry& e) { return e.GetId() == tid; });
}

bool DB2BackupImage::ContainsTablespace(const icu::UnicodeString& name) {
  // An image found by its files learns its table-space names from its
  // initial data.
  if (m_vTablespaceNames.empty()) LoadInitialData();
  // An empty name asks whether the image holds a table space without a name. That is answered from
  // the list in the initial data, not from m_vTablespaceNames.
  if (!name.isEmpty())
    return std::find(m_vTablespaceNames.begin(), m_vTablespaceNames.end(), name) != m_vTablespaceNames.end();
  LoadInitialData();
  return std::any_of(m_vTablespaceList.begin(), m_vTablespaceList.end(),
                     [](const DB2BackupTablespaceEntry& e) { return e.GetName().isEmpty(); });
}

// ------------------------------------------------------------ pages

uint32_t DB2BackupImage::PageSizeOf(unsigned short tid, unsigned char type) {
  if (InKilobytes(type)) return 1024;
  if (!InPages(type)) return 1;
  const STbsEntry* block = GetTablespaceInfo(tid);
  return block != nullptr ? block->GetPageSize() : 0;
}

uint32_t DB2BackupImage::GetPageSize(const DB2BackupObject& object) {
  if (!object.IsValid()) return 0;
  return PageSizeOf(object.GetTID(), object.GetType());
}

void DB2BackupImage::ForgetIndex() {
  m_pIndex.reset();
  m_bIndexComplete = false;
}

// The pointer is good until the next call that rebuilds or forgets the index. A complete index is
// kept, while an incomplete one is replaced by the next call.
const BackupObjectIndex* DB2BackupImage::Index() {
  if (m_pIndex && m_bIndexComplete) return m_pIndex.get();
  BoundLogger bl("DB2BackupImage::Index", "%p(void)", static_cast<void*>(this));
  DB2BackupMediaHdr header;
  BackupSessionStream reader(*this, header);
  if (reader.Open(1, true) != 0) {
    SetError(reader.GetError());
    bl.SetValue_ptr("BackupObjectIndex*", nullptr);
    return nullptr;
  }
  auto index = std::make_unique<BackupObjectIndex>();
  DB2BackupObject cursor(this);
  int rc;
  while ((rc = reader.GetNextObject(cursor, false)) == BackupSessionStream::RC_MORE) {
    BackupObjectIndex::Entry e;
    e.session = static_cast<uint32_t>(reader.GetSession());
    // The position of the data in the session: where the buffer starts, plus the object's offset
    // in the buffer, plus its header. With a buffer at 8192 and an object at 512, the data starts
    // kHeaderSize bytes behind 8704.
    e.dataAt = reader.GetBufferPosition() + static_cast<uint64_t>(cursor.GetBufferOffset()) + bobj::kHeaderSize;
    // Taken before Add, so the first object is number 0 and the count runs on across sessions.
    // ReadObjectBytes counts its walk in the same way to find the object again.
    e.ordinal = index->Size();
    e.tid = cursor.GetTID();
    e.fid = cursor.GetFID();
    e.type = cursor.GetType();
    e.fileOffset = cursor.GetFileOffset();
    e.dataSize = cursor.GetDataSize();
    e.name = cursor.GetName();
    index->Add(std::move(e));
  }
  reader.Close();
  // An index of a walk that failed serves this look-up only, as the walk
  // would have: the next look-up walks again.
  m_bIndexComplete = rc == BackupSessionStream::RC_END;
  if (!m_bIndexComplete) SetError(reader.GetError());
  m_pIndex = std::move(index);
  bl.SetValue_ptr("BackupObjectIndex*", m_pIndex.get());
  return m_pIndex.get();
}

bool DB2BackupImage::ReadObjectBytes(size_t entry, uint64_t offset, uint32_t size, std::vector<char>& bytes) {
  // Needs an index, so Index must have returned one before this is called.
  const BackupObjectIndex::Entry e = (*m_pIndex)[entry];
  bytes.resize(size);
  if (m_cMediaType == MEDIA_DISK) {
    std::string error;
    if (ReadAt(GetFileName(e.session), e.dataAt + offset, bytes.data(), size, error)) return true;
    SetError(error);
    return false;
  }
  // A library session is read in order: walk up to the object.
  DB2BackupMediaHdr header;
  BackupSessionStream reader(*this, header);
  // Each call walks from session 1 again, so on library media a page deep in the image costs a
  // walk over everything before it.
  if (reader.Open(1, true) != 0) {
    SetError(reader.GetError());
    return false;
  }
  DB2BackupObject cursor(this);
  uint64_t ordinal = 0;
  bool found = false;
  while (reader.GetNextObject(cursor, false) == BackupSessionStream::RC_MORE) {
    // The counter advances for skipped objects too, which keeps it in step with the ordinals of
    // the index.
    if (ordinal++ != e.ordinal) continue;
    // Confirms that the object met is the indexed one and that the range lies inside its data
    // before anything is copied. The sum is formed in 64 bits, so it cannot wrap at 32.
    found = cursor.GetTID() == e.tid && cursor.GetType() == e.type && cursor.GetFileOffset() == e.fileOffset &&
            offset + size <= cursor.GetDataSize();
    if (found) std::memcpy(bytes.data(), cursor.GetData() + offset, size);
    break;
  }
  reader.Close();
  return found;
}

bool DB2BackupImage::ReadPage(unsigned short tid, unsigned short fid, unsigned char type, uint32_t page,
                              DB2Page& out) {
  BoundLogger bl("DB2BackupImage::ReadPage",
                 "%p(unsigned short tid=%hu, unsigned short fid=%hu, unsigned char type=%u, uint32_t page=%u)",
                 static_cast<void*>(this), tid, fid, static_cast<unsigned>(type), page);
  bool result = false;
  if (GetTablespaceInfo(tid) != nullptr) {
    const TableKey key(tid, fid);
    // Only page 0 of SMS data objects is cached, one per table. Other pages are read from the
    // image each time.
    const bool pageZero = type == bobj::kSmsData && page == 0;
    auto cached = pageZero ? m_Page0Cache.find(key) : m_Page0Cache.end();
    if (cached != m_Page0Cache.end()) {
      result = out.Open(cached->second.GetPtr(), static_cast<unsigned short>(cached->second.GetSize()));
    } else {
      const uint32_t size = PageSizeOf(tid, type);
      // DB2Page takes its length as an unsigned short, so a larger size would be cut off. DB2's
      // largest page, 32768 bytes, fits.
      if (size == 0 || size > 0xFFFF) throw Exception("QEV0697E", static_cast<int>(tid)).AddParm(std::to_string(size));
      const BackupObjectIndex* index = Index();
      const BackupObjectIndex::Entry* e = index != nullptr ? index->FindPage(tid, fid, type, page, size) : nullptr;
      std::vector<char> bytes;
      // The entry's place is its distance from the first one, and the offset counts from the
      // object's first page. For page 70 in an object that starts at page 64, with 4096-byte
      // pages, the data lies at 6 * 4096 = 24576.
      if (e != nullptr &&
          ReadObjectBytes(static_cast<size_t>(e - &(*index)[0]),
                          static_cast<uint64_t>(page - e->fileOffset) * size, size, bytes)) {
        result = out.Open(bytes.data(), static_cast<unsigned short>(size), true);
        // Stored only once the page has opened successfully, so a page that was refused is read
        // again next time. The block gets the bytes from a vector that ends with this branch.
        if (result && pageZero) m_Page0Cache[key] = Block(size, bytes.data());
      }
    }
  }
  bl.SetValue_bool(result);
  return result;
}

bool DB2BackupImage::ReadPage(unsigned short tid, uint32_t page, DB2Page& out) {
  return ReadPage(tid, 0, bobj::kDmsPages, page, out);
}

// ------------------------------------------------------------ tables

bool DB2BackupImage::GetTableNameByIds(icu::UnicodeString& name, unsigned short tid, unsigned short fid) {
  BoundLogger bl("DB2BackupImage::GetTableNameByIds", "%p(tid=%hu, fid=%hu)", static_cast<void*>(this), tid, fid);
  const STbsEntry* block = GetTablespaceInfo(tid);
  // The block is tested first because IsDMS is asked of it. Version 7 is tested last, as
  // GetMediaHeader may have to read session 1 and can throw.
  if (block == nullptr || block->IsDMS() || !GetMediaHeader().IsVersion7()) {
    bl.SetValue_bool(false);
    return false;
  }
  const TableKey key(tid, fid);
  auto cached = m_TableNames.find(key);
  if (cached != m_TableNames.end()) {
    name = cached->second;
    bl.SetValue_bool(true);
    return true;
  }
  const BackupObjectIndex* index = Index();
  const BackupObjectIndex::Entry* e = index != nullptr ? index->FindTable(tid, fid) : nullptr;
  // Only names that were found are cached. A miss leaves name unchanged and is looked up again on
  // the next call.
  if (e != nullptr) {
    name = FromDatabase(e->name);
    m_TableNames[key] = name;
  }
  bl.SetValue_bool(e != nullptr);
  return e != nullptr;
}

bool DB2BackupImage::GetTableIdsByName(const icu::UnicodeString& schema, const icu::UnicodeString& table,
                                       unsigned short& tid, unsigned short& fid) {
  BoundLogger bl("DB2BackupImage::GetTableIdsByName", "%p(...)", static_cast<void*>(this));
  if (!GetMediaHeader().IsVersion7()) {
    bl.SetValue_bool(false);
    return false;
  }
  const BackupObjectIndex* index = Index();
  // Goes through the entries in image order and takes the first match. tid and fid are written
  // only when the answer is true.
  for (size_t i = 0; index != nullptr && i < index->Size(); ++i) {
    const BackupObjectIndex::Entry& e = (*index)[i];
    if (!NamesTable(FromDatabase(e.name), schema, table)) continue;
    tid = e.tid;
    fid = e.fid;
    bl.SetValue_bool(true);
    return true;
  }
  bl.SetValue_bool(false);
  return false;
}

DB2BackupTablespace* DB2BackupImage::GetBackupTablespace(unsigned short tid) {
  (void)tid;
  return nullptr;
}

DB2BackupTablespace* DB2BackupImage::GetBackupTablespace(const DB2BackupObject& object) {
  (void)object;
  return nullptr;
}

// ------------------------------------------------------------ trace

void DB2BackupImage::Dump(Registrator& reg) const {
  // Shows the members as they stand and reads nothing from the media, so the table-space list is
  // empty until the initial data has been loaded.
  reg.Write("DB2BackupImage::Dump(...) {\n");
  reg.NextLevel();
  reg.Write("Instance: %s\n", m_strInstance.c_str());
  reg.Write("Database: %s\n", m_strDatabase.c_str());
  reg.Write("Node: %hd\n", m_nNode);
  reg.Write("Type: %s\n", m_nType == TYPE_DATABASE ? "Database" : "Tablespace");
  reg.Write("Mode: %s\n", m_nMode == MODE_OFFLINE ? "Offline" : "Online");
  reg.Write("Granularity: %s\n", m_nGranularity == GRANULARITY_INCREMENTAL ? "Incremental"
                                 : m_nGranularity == GRANULARITY_DELTA     ? "Delta"
                                                                           : "Full");
  reg.Write("Start time: %s\n", tstamp2str(m_tStart, 0).c_str());
  reg.Write("End time: %s\n", tstamp2str(m_tEnd, 0).c_str());
  reg.Write("Media type: %c\n", m_cMediaType);
  reg.WriteStr("Location(s): ");
  for (const std::string& location : m_vLocations) {
    // Write takes a format, in which a percent sign in a path would be read as a conversion, so
    // the path is not passed to it as one.
    reg.WriteStr(location.c_str());
    reg.WriteStr(", ");
  }
  reg.Write("\nSessions: %lu\n", m_nSessions);
  reg.WriteStr("Tablespace(s): \n");
  for (const DB2BackupTablespaceEntry& entry : m_vTablespaceList) {
    entry.Dump(reg);
    reg.WriteStr("\n");
  }
  if (m_MediaHeader.IsValid()) m_MediaHeader.Dump(reg);
  reg.PrevLevel();
  reg.Write("} DB2BackupImage::Dump\n");
}
