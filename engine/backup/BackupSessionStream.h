#ifndef QEV_BACKUP_BACKUPSESSIONSTREAM_H
#define QEV_BACKUP_BACKUPSESSIONSTREAM_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class DB2BARVendorLib;
class DB2BackupImage;
class DB2BackupMediaHdr;
class DB2BackupObject;

// One reading (or writing) position in the sessions of a backup image: the
// open session (a session file on disk, or a TSM or vendor library
// session), its media header, and the read buffer the objects of the image
// are parsed from. An image walks its objects through its own stream; the
// page, table-space and table look-ups read through streams of their own,
// so that they never move a walk in progress.
//
// Codes, as the image reports them: 0 success, 21 an object or a full
// buffer is ready, 22 end of the last session, 23 a short buffer, 6 a disk
// session file that does not exist, 11 a session that cannot be opened,
// 25 a disk read error, 30 nothing done; other values are the vendor's.
class BackupSessionStream {
 public:
  enum {
    RC_OK = 0,
    RC_MISSING = 6,
    RC_NOT_OPENED = 11,
    RC_MORE = 21,
    RC_END = 22,
    RC_SHORT = 23,
    RC_READ_ERROR = 25,
    RC_NOTHING = 30
  };
  // The largest read buffer a media header may ask for: 65536 pages of
  // 4 KiB. A header asking for more, or for no room for one object, is
  // damaged.
  static constexpr uint32_t kMaxBufferSize = 256u << 20;

  // header receives the media header of each session opened.
  BackupSessionStream(DB2BackupImage& image, DB2BackupMediaHdr& header);
  ~BackupSessionStream();
  BackupSessionStream(const BackupSessionStream&) = delete;
  BackupSessionStream& operator=(const BackupSessionStream&) = delete;

  // Opens a session for reading (its media header is read and checked) or
  // writing (the media header is written).
  int Open(unsigned long session, bool read);
  // Moves the cursor to the next object, reading further buffers and
  // sessions as needed. Throws "QEV0180E" for a compressed image and
  // "QEV0690E" or "QEV0695E" for a damaged one.
  int GetNextObject(DB2BackupObject& cursor, bool initialDataOnly);
  // Drops from the cursor a buffer the stream lent it and has freed or
  // reused since, so that no walk reads a stale buffer.
  void Adopt(DB2BackupObject& cursor) const;
  // The next raw buffer of a session into the caller's buffer, which holds
  // capacity bytes (at least the image's buffer size); size receives the
  // bytes read.
  int GetNextBuffer(unsigned long session, int& size, char* buffer, int capacity);
  // Frees the read buffer and ends the session; the vendor's code, else 0.
  int Close();
  bool IsOpen() const;

  unsigned long GetSession() const { return m_nSession; }
  void SetSession(unsigned long session) { m_nSession = session; }
  // Byte position, in the session, of the buffer the cursor was given last
  // (the media header counts).
  uint64_t GetBufferPosition() const { return m_nBufferAt; }
  // The key and text of the last failure; empty after a success.
  const std::string& GetError() const { return m_strError; }
  // How a session is named in messages: its file, or library and number.
  std::string Where(unsigned long session) const;

 private:
  int OpenDisk(unsigned long session, bool read);
  int OpenVendor(unsigned long session, bool read);
  // After a header was read: its session fields must agree.
  int CheckHeader(unsigned long session);
  // The buffer size of the current header, checked; throws "QEV0690E".
  uint32_t BufferSize() const;
  void Reserve(size_t bytes);
  // Hands bytes to the cursor; 21 when an object stands there, 0 when the
  // buffer holds none (the caller reads on). Throws "QEV0695E".
  int Deliver(DB2BackupObject& cursor, size_t bytes, bool initialDataOnly);
  int ReadDisk(DB2BackupObject& cursor, bool initialDataOnly);
  int ReadVendor(DB2BackupObject& cursor, bool initialDataOnly);
  int Fail(int code, const std::string& text);

  DB2BackupImage& m_image;
  DB2BackupMediaHdr& m_header;
  unsigned long m_nSession = 0;
  FILE* m_pFile = nullptr;
  uint64_t m_nFileSize = 0;
  std::unique_ptr<DB2BARVendorLib> m_pVendor;
  // Bytes of the current vendor session delivered so far.
  uint64_t m_nVendorRead = 0;
  std::unique_ptr<char[]> m_pBuffer;
  size_t m_nCapacity = 0;
  uint64_t m_nBufferAt = 0;
  std::string m_strError;
};

#endif
