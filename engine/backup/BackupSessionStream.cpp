/*
 * Reads and writes the sessions of one backup image, as disk files (media type 'D') or through a
 * vendor library, and delivers their contents as backup objects. Open readies a session and its
 * media header; GetNextObject steps the cursor through the buffer it has, then reads further
 * buffers and crosses into the next session when one ends. The cursor borrows m_pBuffer, which
 * Reserve and Close may free, so Adopt detaches a stale one at the next call. GetNextBuffer
 * instead copies raw buffers to the caller and moves the same read position. Failures to open or
 * read mostly come back as codes, damaged objects as exceptions.
 */
#include "backup/BackupSessionStream.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "backup/DB2BARVendorLib.h"
#include "backup/DB2BackupImage.h"
#include "backup/DB2BackupMediaHdr.h"
#include "backup/DB2BackupObject.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/BoundLogger.h"
#include "foundation/ConfigFile.h"
#include "foundation/Exception.h"
#include "foundation/File.h"
#include "foundation/FileHelpers.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/TimeStamps.h"

QEV_REVISION(BackupSessionStream);

namespace {

// Vendor reads in a row that deliver nothing and do not end the session:
// after so many the session counts as failed instead of being asked forever.
constexpr int kMaxEmptyReads = 64;

std::string Message(Exception e) { return e.GetErrorMessage(); }

std::string Decimal(uint64_t v) { return std::to_string(v); }

// The configuration section value of a key, or "" when it is not set.
std::string Property(DB2CLIConnection& connection, const char* key) {
  std::string value;
  ConfigFile* config = connection.GetDatabaseConfiguration();
  if (config == nullptr || !config->GetProperty(value, key, nullptr, true)) return std::string();
  return value;
}

}  // namespace

BackupSessionStream::BackupSessionStream(DB2BackupImage& image, DB2BackupMediaHdr& header)
    : m_image(image), m_header(header) {}

BackupSessionStream::~BackupSessionStream() { Close(); }

int BackupSessionStream::Fail(int code, const std::string& text) {
  // Holds the latest failure only; Open clears it when it starts.
  m_strError = text;
  Reg.Write("%s\n", text.c_str());
  return code;
}

std::string BackupSessionStream::Where(unsigned long session) const {
  if (m_image.GetMediaType() == 'D') {
    std::string file = m_image.GetFileName(session);
    if (!file.empty()) return file;
  }
  const std::vector<std::string>& locations = m_image.Locations();
  // Without a file name the session is named by the first location, for instance "? session 2"
  // when the image has no location.
  return (locations.empty() ? std::string("?") : locations.front()) + " session " + Decimal(session);
}

bool BackupSessionStream::IsOpen() const { return m_pFile != nullptr || (m_pVendor && m_pVendor->IsOpen()); }

int BackupSessionStream::Open(unsigned long session, bool read) {
  BoundLogger bl("BackupSessionStream::Open", "%p(session=%lu, read=%d)", static_cast<void*>(this), session,
                 read ? 1 : 0);
  m_strError.clear();
  int rc;
  // Sessions count from 1, so 0 and numbers past the last are refused here, before the session now
  // open is touched.
  if (session == 0 || session > m_image.GetSessions()) {
    rc = Fail(RC_NOT_OPENED, Message(Exception("QEV0696E", static_cast<int>(session))
                                         .AddParm(static_cast<int>(m_image.GetSessions()))));
  } else if (m_image.GetMediaType() == 'D') {
    rc = OpenDisk(session, read);
  } else {
    rc = OpenVendor(session, read);
  }
  // Only a session that opened, and when reading passed CheckHeader, becomes the current one. The
  // image takes over the header on reading alone; on writing the header is this stream's input.
  if (rc == RC_OK) {
    m_nSession = session;
    if (read) m_image.AdoptMediaHeader(m_header);
  }
  bl.SetValue_int(rc);
  return rc;
}

int BackupSessionStream::CheckHeader(unsigned long session) {
  const uint32_t sessions = m_header.GetSessions();
  const unsigned number = m_header.GetSession();
  // The number must lie between 1 and the count of sessions: session 3 of 2 is refused, and the
  // header is marked invalid so that it does not pass for a good one.
  if (sessions == 0 || number == 0 || number > sessions) {
    m_header.SetValid(false);
    return Fail(RC_NOT_OPENED, Message(Exception("QEV0691E", Where(session).c_str())
                                           .AddParm(static_cast<int>(number))
                                           .AddParm(Decimal(sessions))));
  }
  return RC_OK;
}

int BackupSessionStream::OpenDisk(unsigned long session, bool read) {
  // ReadDisk comes here at the end of a session with its file still open, so the old handle is
  // closed before the pointer is overwritten.
  if (m_pFile != nullptr) {
    std::fclose(m_pFile);
    m_pFile = nullptr;
  }
  const std::string path = m_image.GetFileName(session);
  if (!read) {
    std::string dir;
    if (File(path).GetParent(dir) != nullptr && !dir.empty()) CheckDir(dir);
    m_pFile = std::fopen(path.c_str(), "wb");
    if (m_pFile == nullptr)
      return Fail(RC_NOT_OPENED, Message(Exception("QEV0693E", path.c_str()).AddParm(std::strerror(errno))));
    // One header serves all sessions of the image, so its number has to be set before each write.
    m_header.SetSession(session);
    if (!m_header.write(m_pFile)) return Fail(RC_NOT_OPENED, Message(Exception("QEV0698E", path.c_str()).AddParm(std::strerror(errno))));
    return RC_OK;
  }
  m_pFile = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (m_pFile == nullptr) {
    // An empty path never reached fopen, so errno says nothing about it; it counts as ENOENT and
    // is reported as missing, apart from files that exist but do not open.
    const int error = path.empty() ? ENOENT : errno;
    if (error == ENOENT) return Fail(RC_MISSING, Message(Exception("QEV0692E", path.c_str())));
    return Fail(RC_NOT_OPENED, Message(Exception("QEV0693E", path.c_str()).AddParm(std::strerror(error))));
  }
  struct stat st;
  const bool stated = fstat(fileno(m_pFile), &st) == 0;
  // fopen may open a directory for reading, and a pipe has no usable length. ReadDisk limits its
  // reads by st_size, so only a regular file may go on.
  if (!stated || !S_ISREG(st.st_mode)) {
    // The reason is taken before fclose, which may change errno.
    const char* why = !stated ? std::strerror(errno) : S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    std::fclose(m_pFile);
    m_pFile = nullptr;
    return Fail(RC_NOT_OPENED, Message(Exception("QEV0693E", path.c_str()).AddParm(why)));
  }
  m_nFileSize = static_cast<uint64_t>(st.st_size);
  m_nBufferAt = 0;
  if (!m_header.read(m_pFile)) {
    // The message tells how much of the header was there: a file of 100 bytes gives 100, one of
    // 4096 or more gives 4096.
    const uint64_t got = std::min<uint64_t>(m_nFileSize, mediahdr::kSize);
    return Fail(RC_NOT_OPENED, Message(Exception("QEV0694E", path.c_str()).AddParm(Decimal(got))));
  }
  return CheckHeader(session);
}

int BackupSessionStream::OpenVendor(unsigned long session, bool read) {
  DB2CLIConnection* connection = DB2CLIConnection::GetCurrent();
  // The library path and the open parameters below come from the current connection, so its
  // absence is thrown instead of returned as a code.
  if (connection == nullptr || !connection->IsAttached()) throw Exception("QEV0210E");
  if (!m_pVendor) m_pVendor = std::make_unique<DB2BARVendorLib>();
  // A session still open is ended before its library is let go.
  if (m_pVendor->IsOpen()) m_pVendor->Close(0);
  const std::vector<std::string>& locations = m_image.Locations();
  const std::string first = locations.empty() ? std::string() : locations.front();
  Reg.Write("Open TSM backup %s for %s\n", first.c_str(), read ? "read." : "write.");

  std::string library;
  if (m_image.GetMediaType() == 'A') {
    std::string instancePath;
    DB2CLIConnection::GetInstancePath(instancePath);
    // For media type 'A' the location is taken relative to the instance path; for the others,
    // below, it is the library path itself.
    library = instancePath + "/" + first;
    // With a 64-bit database manager a configured lib32 path takes precedence over the path built
    // from the location.
    if (connection->IsDBMPlatform64Bit()) {
      const std::string lib32 = Property(*connection, "media.tsm.lib32");
      if (!lib32.empty()) {
        library = lib32;
      } else {
        try {
          std::string canonical = File(library).GetCanonicalPath();
          const size_t at = canonical.rfind("adsm64");
          // Cuts the "64" out of the last "adsm64" in the path: /x/adsm64/lib.a becomes
          // /x/adsm/lib.a. A path without that text leaves library as built, not in its canonical
          // form.
          if (at != std::string::npos) library = canonical.erase(at + 4, 2);
        } catch (Exception&) {
          // The path stays as built.
        }
      }
    }
  } else {
    library = first;
    if (connection->IsDBMPlatform64Bit()) {
      const std::string lib32 = Property(*connection, "media.vendor.lib32");
      if (!lib32.empty()) library = lib32;
    }
  }

  alignas(8) char config[1024] = {};
  connection->GetDBMConfig(19, config);
  uint32_t bufferPages = 0;
  // The value is the first four bytes of the buffer; memcpy takes them out without reading a char
  // array through an integer pointer.
  std::memcpy(&bufferPages, config, sizeof bufferPages);
  const std::string tsmNode = connection->GetDBConfig_Str(306);
  const std::string tsmPassword = connection->GetDBConfig_Str(501);
  const std::string tsmOwner = connection->GetDBConfig_Str(305);
  const std::string tsmClass = connection->GetDBConfig_Str(307);

  // A vendor session has no ftell, so the stream counts the bytes it has received itself, from 0
  // for each session.
  m_nVendorRead = 0;
  m_nBufferAt = 0;
  // Image type 0 is passed as "0" and any other type as "3".
  const bool started = m_pVendor->Open(session, library, "", connection->GetDBMVersionString(),
                                       m_image.GetType() == 0 ? "0" : "3", m_image.GetInstance(),
                                       m_image.GetDatabase(), m_image.GetDatabase(),
                                       tstamp2str(m_image.GetStartTimestamp(), 1), bufferPages, tsmNode, tsmPassword,
                                       tsmOwner, tsmClass, static_cast<unsigned long>(m_image.GetNode()));
  if (!started)
    return Fail(RC_NOT_OPENED, Message(Exception("QEV0699E", Where(session).c_str()).AddParm(m_pVendor->GetRC())));
  if (read) {
    *m_pVendor >> m_header;
    // A failed transfer is reported with the vendor's own code; only after a good one is the
    // header itself blamed.
    if (m_pVendor->IsBad())
      return Fail(m_pVendor->GetRC(), Message(Exception("QEV0699E", Where(session).c_str()).AddParm(m_pVendor->GetRC())));
    if (!m_header.IsValid())
      return Fail(RC_NOT_OPENED, Message(Exception("QEV0694E", Where(session).c_str())
                                             .AddParm(Decimal(static_cast<uint64_t>(m_pVendor->GetReadCount())))));
    // The media header has been consumed, so the first data buffer lies at byte 4096 of the
    // session.
    m_nVendorRead = mediahdr::kSize;
    m_nBufferAt = mediahdr::kSize;
    return CheckHeader(session);
  }
  m_header.SetSession(session);
  *m_pVendor << m_header;
  if (m_pVendor->IsBad())
    return Fail(m_pVendor->GetRC(), Message(Exception("QEV0699E", Where(session).c_str()).AddParm(m_pVendor->GetRC())));
  return RC_OK;
}

int BackupSessionStream::Close() {
  m_pBuffer.reset();
  // The capacity must fall with the buffer; otherwise Reserve would find enough room and leave the
  // null pointer in place.
  m_nCapacity = 0;
  int rc = RC_OK;
  if (m_pFile != nullptr) {
    std::fclose(m_pFile);
    m_pFile = nullptr;
  } else if (m_pVendor && m_pVendor->IsOpen()) {
    // Only the session ends; the library object is kept, and a later OpenVendor uses it again.
    rc = m_pVendor->Close(0);
  }
  return rc;
}

uint32_t BackupSessionStream::BufferSize() const {
  const uint32_t size = m_header.GetBufferSize();
  // The size is read from the image, so it is checked before anything is allocated by it. 512
  // would leave no room for data behind an object header, so 513 is the smallest value accepted.
  if (size <= bobj::kHeaderSize || size > kMaxBufferSize)
    throw Exception("QEV0690E", Where(m_nSession).c_str())
        .AddParm(Decimal(size))
        .AddParm(static_cast<int>(bobj::kHeaderSize + 1))
        .AddParm(Decimal(kMaxBufferSize));
  return size;
}

void BackupSessionStream::Reserve(size_t bytes) {
  if (bytes <= m_nCapacity) return;
  // The old contents are not carried over, and a cursor still on the old buffer is left dangling
  // until Deliver or Adopt resets it. The capacity changes after the allocation, so a failed one
  // leaves both members in step.
  m_pBuffer.reset(new char[bytes]);
  m_nCapacity = bytes;
}

int BackupSessionStream::Deliver(DB2BackupObject& cursor, size_t bytes, bool initialDataOnly) {
  // The cursor borrows the buffer and does not free it.
  cursor.SetBuffer(m_pBuffer.get(), static_cast<int>(bytes), false);
  if (cursor.IsValid()) return RC_MORE;
  if (cursor.IsDamaged()) {
    // With a full header the demand is 512 plus the object's data: data of 1000 bytes in a buffer
    // of 600 gives 1512 needed. With less than a header the data size cannot be read, so just 512
    // is named.
    const uint64_t need = bytes >= bobj::kHeaderSize ? bobj::kHeaderSize + static_cast<uint64_t>(cursor.GetDataSize())
                                                     : bobj::kHeaderSize;
    throw Exception("QEV0695E", Where(m_nSession).c_str())
        .AddParm(Decimal(m_nBufferAt))
        .AddParm(static_cast<int>(m_nSession))
        .AddParm(Decimal(need))
        .AddParm(Decimal(bytes));
  }
  // A buffer that holds no object: in a version 7 image its NUL ends the
  // initial data; otherwise the next buffer is read.
  if (initialDataOnly && cursor.IsEndOfInitialData()) return RC_MORE;
  // RC_OK tells the read loops to fetch another buffer; any other code ends them.
  return RC_OK;
}

void BackupSessionStream::Adopt(DB2BackupObject& cursor) const {
  // A buffer this stream lent earlier and has freed or replaced since.
  if (!cursor.OwnsBuffer() && cursor.GetBuffer() != nullptr && cursor.GetBuffer() != m_pBuffer.get())
    cursor.SetBuffer(nullptr, 0, false);
}

int BackupSessionStream::GetNextObject(DB2BackupObject& cursor, bool initialDataOnly) {
  // This has to come before NextObject, which would otherwise walk through memory that Reserve or
  // Close has freed.
  Adopt(cursor);
  // Objects left in the buffer are served first, without touching the session.
  if (m_pBuffer && cursor.NextObject()) return RC_MORE;
  if (cursor.IsDamaged()) {
    throw Exception("QEV0695E", Where(m_nSession).c_str())
        .AddParm(Decimal(m_nBufferAt + static_cast<uint64_t>(cursor.GetBufferOffset())))
        .AddParm(static_cast<int>(m_nSession))
        .AddParm(Decimal(bobj::kHeaderSize + static_cast<uint64_t>(cursor.GetDataSize())))
        .AddParm(Decimal(static_cast<uint64_t>(cursor.GetBufSize() - cursor.GetBufferOffset())));
  }
  // RC_MORE comes back here although there is no further object, so a caller that asks for initial
  // data only has to ask the cursor which case it is.
  if (initialDataOnly && cursor.IsEndOfInitialData()) return RC_MORE;
  if (!IsOpen()) return Fail(RC_NOTHING, "no session of the backup image is open");
  if (m_header.IsCompressed()) throw Exception("QEV0180E");
  return m_image.GetMediaType() == 'D' ? ReadDisk(cursor, initialDataOnly) : ReadVendor(cursor, initialDataOnly);
}

int BackupSessionStream::ReadDisk(DB2BackupObject& cursor, bool initialDataOnly) {
  for (;;) {
    // Asked again in each round, because Open replaces the header when the next session begins and
    // its buffer size may differ.
    const uint32_t size = BufferSize();
    const long at = std::ftell(m_pFile);
    const uint64_t position = at < 0 ? 0 : static_cast<uint64_t>(at);
    // Never more room than the file still holds: a header cannot make the
    // reader allocate what the session does not contain.
    const uint64_t left = m_nFileSize > position ? m_nFileSize - position : 0;
    // With a buffer size of 4096 and 1000 bytes left, 1000 are asked for. With none left it is
    // still 1, so that fread itself finds the end of the session.
    const size_t want = static_cast<size_t>(std::max<uint64_t>(1, std::min<uint64_t>(size, left)));
    Reserve(want);
    const size_t n = std::fread(m_pBuffer.get(), 1, want, m_pFile);
    // Tested before n, so that the bytes of a read that failed half-way are not delivered.
    if (std::ferror(m_pFile))
      return Fail(RC_READ_ERROR, Message(Exception("QEV0698E", Where(m_nSession).c_str()).AddParm(std::strerror(errno))));
    if (n > 0) {
      m_nBufferAt = position;
      const int rc = Deliver(cursor, n, initialDataOnly);
      if (rc != RC_OK) return rc;
      continue;
    }
    // The end of this session: on to the next one.
    if (m_nSession >= m_image.GetSessions()) return RC_END;
    const int rc = Open(m_nSession + 1, true);
    if (rc != RC_OK) return rc;
  }
}

int BackupSessionStream::ReadVendor(DB2BackupObject& cursor, bool initialDataOnly) {
  int empty = 0;
  // A library gone bad ends the loop and is reported below with its own code.
  while (!m_pVendor->IsBad()) {
    if (m_pVendor->IsAtEof()) {
      if (m_nSession >= m_image.GetSessions()) return RC_END;
      m_pVendor->Close(0);
      const int rc = Open(m_nSession + 1, true);
      if (rc != RC_OK) return rc;
      continue;
    }
    // The length of a vendor session is not known beforehand, so a whole buffer is asked for each
    // time.
    const uint32_t size = BufferSize();
    Reserve(size);
    m_pVendor->Read(m_pBuffer.get(), static_cast<long>(size));
    const long n = m_pVendor->GetReadCount();
    if (n < 1 || m_pVendor->IsBad()) {
      // An empty read goes back to the head of the loop, which sorts out failure and end of
      // session; one that is neither is counted. The 64th in a row gives up, and any data in
      // between starts the count again.
      if (!m_pVendor->IsBad() && !m_pVendor->IsAtEof() && ++empty >= kMaxEmptyReads)
        return Fail(RC_READ_ERROR, Message(Exception("QEV0698E", Where(m_nSession).c_str())
                                               .AddParm("the vendor library delivers no data")));
      continue;
    }
    empty = 0;
    // The position is taken before the count moves on: a first buffer of 8192 bytes lies at 4096
    // and the next at 12288.
    m_nBufferAt = m_nVendorRead;
    m_nVendorRead += static_cast<uint64_t>(n);
    const int rc = Deliver(cursor, static_cast<size_t>(n), initialDataOnly);
    if (rc != RC_OK) return rc;
  }
  const int code = m_pVendor->GetVendorReturnCode().return_code;
  return Fail(code, Message(Exception("QEV0699E", Where(m_nSession).c_str()).AddParm(code)));
}

int BackupSessionStream::GetNextBuffer(unsigned long session, int& size, char* buffer, int capacity) {
  if (buffer == nullptr) return RC_NOTHING;
  // The same open session is read on from where it stands, also after GetNextObject. Otherwise it
  // is opened afresh, which reads the media header, so the first buffer starts behind it.
  if (session != m_nSession || !IsOpen()) {
    if (m_image.GetMediaType() != 'D' && m_pVendor && m_pVendor->IsOpen()) m_pVendor->Close(0);
    const int rc = Open(session, true);
    if (rc != RC_OK) return rc;
  }
  const uint32_t want = BufferSize();
  // The caller's buffer must hold a whole buffer of the image.
  if (capacity < 0 || static_cast<uint32_t>(capacity) < want) QEV_INTERNAL_ERROR();
  // Holds the wanted size until the read has succeeded, so callers may take it as a byte count
  // only with RC_MORE or RC_SHORT.
  size = static_cast<int>(want);
  long got = 0;
  if (m_image.GetMediaType() == 'D') {
    const long at = std::ftell(m_pFile);
    Reg.Write("position backup 0x%06X\n", static_cast<unsigned>(at < 0 ? 0 : at));
    got = static_cast<long>(std::fread(buffer, 1, want, m_pFile));
    Reg.Write("%d bytes read from backup.\n", static_cast<int>(got));
    if (std::ferror(m_pFile))
      return Fail(RC_READ_ERROR, Message(Exception("QEV0698E", Where(m_nSession).c_str()).AddParm(std::strerror(errno))));
  } else {
    m_pVendor->Read(buffer, static_cast<long>(want));
    got = m_pVendor->GetReadCount();
    Reg.Write("Reading %d bytes from backup.\n", static_cast<int>(got));
    if (m_pVendor->IsBad()) return m_pVendor->GetVendorReturnCode().return_code;
  }
  // A full buffer means there may be more. Anything less, down to 0 at the end, returns RC_SHORT
  // with the true count, such as 3000 of 8192; moving to the next session is left to the caller.
  if (static_cast<uint32_t>(got) == want) return RC_MORE;
  size = static_cast<int>(got);
  return RC_SHORT;
}
