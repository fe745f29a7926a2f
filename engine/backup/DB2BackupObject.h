#ifndef QEV_BACKUP_DB2BACKUPOBJECT_H
#define QEV_BACKUP_DB2BACKUPOBJECT_H

#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <string>

#include "backup/BackupFormat.h"
#include "foundation/Object.h"

class DB2BackupImage;
class DB2BARVendorLib;

// A cursor over the backup objects of one read buffer of an image: each
// object is a 512-byte header and its data, the next object right behind
// it, the run ended by a NUL byte where a header would begin. A position is
// usable only when its header starts before the last 512 bytes of the
// buffer, its first byte is not NUL, and its data lies inside the buffer:
// nothing of an object is read past the buffer's valid bytes.
class DB2BackupObject : public Object {
 public:
  explicit DB2BackupObject(DB2BackupImage* image = nullptr);
  // A copy holds only the other cursor's current object, as a private
  // one-object buffer.
  DB2BackupObject(const DB2BackupObject& that);
  DB2BackupObject& operator=(const DB2BackupObject& that);
  ~DB2BackupObject() override;

  void Dump(Registrator& reg) const override;

  // Frees an owned buffer, then takes the bytes (copied when asked) and
  // stands on the first object.
  void SetBuffer(char* data, int size, bool copy);
  // Moves to the next object of the buffer; false at the end of the run, at
  // the end of the initial data and at the image tail (the cursor then stays
  // where it is). After Delete it stays once on the object that moved in.
  bool NextObject();
  bool IsValid() const;
  // A header that begins with a non-NUL byte but whose header or data does
  // not fit into the buffer: the buffer is damaged or cut.
  bool IsDamaged() const;
  // Removes the current object from the buffer; true when another object
  // now stands at the position.
  bool Delete();
  bool IsEndOfInitialData() const;
  bool IsBackupTail() const;

  DB2BackupImage* GetBackupImage() const { return m_pImage; }
  int GetBufSize() const { return m_nBufSize; }
  const char* GetBuffer() const { return m_pBuffer; }
  bool OwnsBuffer() const { return m_bOwnsBuffer; }
  int GetBufferOffset() const { return m_nBufOffset; }
  // The current header and its data; null when no header fits there.
  char* GetRawObject() const { return HeaderFits() ? m_pCurrent : nullptr; }
  char* GetData() const { return HeaderFits() ? m_pCurrent + bobj::kHeaderSize : nullptr; }

  // Header fields of the current object; 0 (or empty) where no header fits.
  std::string GetEyecatcher() const;
  uint32_t GetHeaderSize() const;
  uint32_t GetDataSize() const;
  // Header and data.
  uint32_t GetSize() const;
  uint32_t GetFileSize() const;
  unsigned short GetFID() const;
  void SetFID(unsigned short fid);
  unsigned char GetType() const;
  unsigned short GetBackupMode() const;
  void SetBackupMode(unsigned short mode);
  // The object name up to its NUL, at most 258 bytes.
  std::string GetName() const;
  unsigned short GetFlags() const;
  uint32_t GetFileOffset() const;
  unsigned short GetTID() const;
  void SetTID(unsigned short tid);
  uint32_t GetOriginalDataSize() const;

  // The buffer from its start, the current object's size long; never past
  // the buffer.
  bool write(FILE* f) const;
  friend std::ostream& operator<<(std::ostream& out, const DB2BackupObject& object);
  friend DB2BARVendorLib& operator<<(DB2BARVendorLib& media, const DB2BackupObject& object);

 private:
  bool HeaderFits() const;
  template <typename T>
  T Field(size_t at) const {
    return HeaderFits() ? backupfmt::Get<T>(reinterpret_cast<const unsigned char*>(m_pCurrent) + at) : T();
  }
  template <typename T>
  void SetField(size_t at, T v) {
    if (HeaderFits()) backupfmt::Put<T>(reinterpret_cast<unsigned char*>(m_pCurrent) + at, v);
  }
  // Bytes from the start of the buffer that write() may give out.
  size_t WriteLength() const;
  void FreeBuffer();
  void CopyCurrentOf(const DB2BackupObject& that);

  DB2BackupImage* m_pImage = nullptr;
  char* m_pCurrent = nullptr;
  char* m_pBuffer = nullptr;
  int32_t m_nBufSize = 0;
  int32_t m_nBufOffset = 0;
  bool m_bOwnsBuffer = false;
  bool m_bRedeliver = false;
};

#endif
