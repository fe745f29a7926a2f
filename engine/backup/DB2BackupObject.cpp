/*
 * Walks the backup objects packed one behind another in a read buffer and reads or changes their
 * header fields in place. SetBuffer puts the cursor on the first object, NextObject steps by the
 * sizes found in the current header, and Delete closes the gap that a removed object leaves.
 * Pointers, size, offset and the two flags describe one buffer and are reset together by
 * FreeBuffer. The field accessors go through HeaderFits, so an empty or exhausted cursor yields
 * zeros instead of reading out of range.
 */
#include "backup/DB2BackupObject.h"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "backup/DB2BARVendorLib.h"
#include "backup/DB2BackupImage.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"

QEV_REVISION(DB2BackupObject);

using namespace bobj;

DB2BackupObject::DB2BackupObject(DB2BackupImage* image) : m_pImage(image) {}

// The buffer members start from their defaults here, so the FreeBuffer inside SetBuffer finds
// nothing to delete.
DB2BackupObject::DB2BackupObject(const DB2BackupObject& that) : Object(that), m_pImage(that.m_pImage) {
  CopyCurrentOf(that);
}

DB2BackupObject& DB2BackupObject::operator=(const DB2BackupObject& that) {
  // Without this test a self-assignment would free the buffer before its object could be copied.
  // If the other cursor has no complete header, the target ends up empty.
  if (this != &that) {
    Object::operator=(that);
    m_pImage = that.m_pImage;
    FreeBuffer();
    CopyCurrentOf(that);
  }
  return *this;
}

DB2BackupObject::~DB2BackupObject() { FreeBuffer(); }

void DB2BackupObject::FreeBuffer() {
  // A borrowed buffer is only forgotten; its memory stays with whoever passed it to SetBuffer.
  if (m_bOwnsBuffer) delete[] m_pBuffer;
  m_pBuffer = nullptr;
  m_pCurrent = nullptr;
  m_nBufSize = 0;
  m_nBufOffset = 0;
  m_bOwnsBuffer = false;
  m_bRedeliver = false;
}

void DB2BackupObject::CopyCurrentOf(const DB2BackupObject& that) {
  if (!that.HeaderFits()) return;
  // The object's header and as much of its data as its buffer holds.
  const int64_t left = static_cast<int64_t>(that.m_nBufSize) - that.m_nBufOffset;
  // The stored data size can exceed what the buffer holds, so the copy is cut: with 700 bytes left
  // and a data size of 1000, it takes 700 bytes, not 1512.
  const int64_t size = std::min<int64_t>(left, static_cast<int64_t>(kHeaderSize) + that.GetDataSize());
  SetBuffer(that.m_pCurrent, static_cast<int>(size), true);
}

void DB2BackupObject::SetBuffer(char* data, int size, bool copy) {
  FreeBuffer();
  // Size 0 makes HeaderFits and IsValid fail, so the pointer is not read through. An empty copy
  // allocates nothing and leaves the buffer marked as not owned.
  if (size < 0 || data == nullptr) size = 0;
  if (copy && size > 0) {
    m_pBuffer = new char[static_cast<size_t>(size)];
    std::memcpy(m_pBuffer, data, static_cast<size_t>(size));
    m_bOwnsBuffer = true;
  } else {
    m_pBuffer = data;
  }
  m_nBufSize = size;
  m_nBufOffset = 0;
  m_pCurrent = m_pBuffer;
}

bool DB2BackupObject::HeaderFits() const {
  return m_pBuffer != nullptr && m_pCurrent != nullptr && m_nBufOffset >= 0 &&
         static_cast<int64_t>(m_nBufOffset) + static_cast<int64_t>(kHeaderSize) <= m_nBufSize;
}

bool DB2BackupObject::IsValid() const {
  if (m_pBuffer == nullptr || m_pCurrent == nullptr || m_nBufOffset < 0) return false;
  if (static_cast<int64_t>(m_nBufOffset) >= static_cast<int64_t>(m_nBufSize) - static_cast<int64_t>(kHeaderSize))
    return false;
  if (*m_pCurrent == '\0') return false;
  const uint32_t dataSize = backupfmt::Get<uint32_t>(reinterpret_cast<const unsigned char*>(m_pCurrent) + kDataSizeAt);
  // Added in 64 bits: the data size is an unsigned 32-bit value from the image, and a huge one
  // could wrap round in 32 bits and seem to fit.
  return static_cast<int64_t>(m_nBufOffset) + static_cast<int64_t>(kHeaderSize) + dataSize <= m_nBufSize;
}

bool DB2BackupObject::IsDamaged() const {
  // A position at or behind the end of the buffer, like a NUL byte, is an ordinary end of the run
  // and not damage.
  if (m_pBuffer == nullptr || m_pCurrent == nullptr || m_nBufOffset < 0 || m_nBufOffset >= m_nBufSize) return false;
  if (*m_pCurrent == '\0') return false;
  if (!HeaderFits()) return true;
  const uint32_t dataSize = GetDataSize();
  return static_cast<int64_t>(m_nBufOffset) + static_cast<int64_t>(kHeaderSize) + dataSize > m_nBufSize;
}

bool DB2BackupObject::NextObject() {
  // Delete has already put the following object under the cursor; stepping now would skip it. The
  // flag holds for one call.
  if (m_bRedeliver) {
    m_bRedeliver = false;
    return true;
  }
  if (!IsValid() || IsEndOfInitialData() || IsBackupTail()) return false;
  const int64_t next = static_cast<int64_t>(m_nBufOffset) + kHeaderSize + GetDataSize();
  // IsValid holds: the next position lies inside the buffer or just at its end.
  m_nBufOffset = static_cast<int32_t>(next);
  m_pCurrent = m_pBuffer + m_nBufOffset;
  // The cursor has moved even when this is false, so IsDamaged and IsEndOfInitialData can then
  // tell why the run stopped.
  return IsValid();
}

bool DB2BackupObject::Delete() {
  if (!IsValid()) return false;
  // IsValid has bounded header plus data by the buffer size, so the cast cannot overflow.
  const int32_t size = static_cast<int32_t>(kHeaderSize + GetDataSize());
  const int32_t after = m_nBufOffset + size;
  const int32_t rest = m_nBufSize - after;
  // Works in place, also in a borrowed buffer. With 2048 valid bytes, offset 512 and a data size
  // of 100, the object takes 612 bytes: the 924 bytes from 1124 on move down to 512, the last 612
  // are zeroed and the size becomes 1436. The ranges may overlap, hence memmove.
  if (rest > 0) std::memmove(m_pCurrent, m_pCurrent + size, static_cast<size_t>(rest));
  std::memset(m_pBuffer + m_nBufSize - size, 0, static_cast<size_t>(size));
  m_nBufSize -= size;
  m_bRedeliver = IsValid();
  return m_bRedeliver;
}

bool DB2BackupObject::IsEndOfInitialData() const {
  if (m_pCurrent == nullptr || m_pBuffer == nullptr) return false;
  if (HeaderFits() && GetType() == kInitialDataEnd) return true;
  // In a version 7 image the initial data also end where the run of
  // objects of their buffer ends.
  if (m_nBufOffset >= m_nBufSize || *m_pCurrent != '\0') return false;
  // A cursor without an image cannot know the version, so for it a NUL byte does not count as this
  // end.
  return m_pImage != nullptr && m_pImage->GetMediaHeader().IsVersion7();
}

bool DB2BackupObject::IsBackupTail() const {
  return HeaderFits() && std::memcmp(m_pCurrent, kTail, sizeof kTail) == 0;
}

std::string DB2BackupObject::GetEyecatcher() const {
  if (!HeaderFits()) return std::string();
  return std::string(m_pCurrent, backupfmt::TextLength(reinterpret_cast<const unsigned char*>(m_pCurrent),
                                                        kEyecatcherCompared));
}

uint32_t DB2BackupObject::GetHeaderSize() const { return Field<uint32_t>(kHeaderSizeAt); }
uint32_t DB2BackupObject::GetDataSize() const { return Field<uint32_t>(kDataSizeAt); }
uint32_t DB2BackupObject::GetSize() const { return HeaderFits() ? GetDataSize() + kHeaderSize : 0; }
uint32_t DB2BackupObject::GetFileSize() const { return Field<uint32_t>(kFileSizeAt); }
unsigned short DB2BackupObject::GetFID() const { return Field<uint16_t>(kFidAt); }
void DB2BackupObject::SetFID(unsigned short fid) { SetField<uint16_t>(kFidAt, fid); }
unsigned char DB2BackupObject::GetType() const { return Field<uint8_t>(kTypeAt); }
unsigned short DB2BackupObject::GetBackupMode() const { return Field<uint16_t>(kBackupModeAt); }
void DB2BackupObject::SetBackupMode(unsigned short mode) { SetField<uint16_t>(kBackupModeAt, mode); }

std::string DB2BackupObject::GetName() const {
  if (!HeaderFits()) return std::string();
  const unsigned char* name = reinterpret_cast<const unsigned char*>(m_pCurrent) + kNameAt;
  return std::string(reinterpret_cast<const char*>(name), backupfmt::TextLength(name, kNameSize));
}

unsigned short DB2BackupObject::GetFlags() const { return Field<uint16_t>(kFlagsAt); }
uint32_t DB2BackupObject::GetFileOffset() const { return Field<uint32_t>(kFileOffsetAt); }
// The header stores 32 bits, of which the low 16 are returned. SetTID writes the full field, which
// clears the upper half.
unsigned short DB2BackupObject::GetTID() const { return static_cast<unsigned short>(Field<uint32_t>(kTidAt)); }
void DB2BackupObject::SetTID(unsigned short tid) { SetField<uint32_t>(kTidAt, tid); }
uint32_t DB2BackupObject::GetOriginalDataSize() const { return Field<uint32_t>(kOriginalSizeAt); }

size_t DB2BackupObject::WriteLength() const {
  if (m_pBuffer == nullptr) return 0;
  // Without a complete header GetSize is 0, so nothing is written.
  return static_cast<size_t>(std::min<int64_t>(m_nBufSize, static_cast<int64_t>(GetSize())));
}

bool DB2BackupObject::write(FILE* f) const {
  const size_t n = WriteLength();
  // Nothing to write counts as success. The bytes go out as a single item, so fwrite returns 1
  // only when it took them all.
  return f != nullptr && (n == 0 || std::fwrite(m_pBuffer, n, 1, f) == 1);
}

std::ostream& operator<<(std::ostream& out, const DB2BackupObject& object) {
  return out.write(object.m_pBuffer, static_cast<std::streamsize>(object.WriteLength()));
}

DB2BARVendorLib& operator<<(DB2BARVendorLib& media, const DB2BackupObject& object) {
  media.Write(object.m_pBuffer, static_cast<long>(object.WriteLength()));
  return media;
}

void DB2BackupObject::Dump(Registrator& reg) const {
  reg.Write("DB2BackupObject::Dump(...) {\n");
  reg.NextLevel();
  const std::string eyecatcher = GetEyecatcher();
  reg.Write("EYECAT      : %*.*s\n", static_cast<int>(kEyecatcherCompared), static_cast<int>(kEyecatcherCompared),
            eyecatcher.c_str());
  reg.Write("header size : %u\n", GetHeaderSize());
  // Under another eyecatcher the data size field is printed as a number of images, and the
  // remaining fields are left out.
  if (eyecatcher == kEyecatcher) {
    reg.Write("object size : %u\n", GetDataSize());
    reg.Write("file size   : %u\n", GetFileSize());
    reg.Write("token       : %hu\n", GetFID());
    reg.Write("type        : %x\n", static_cast<unsigned>(GetType()));
    reg.Write("backup mode : %hu\n", GetBackupMode());
    reg.Write("objname     : %s\n", GetName().c_str());
    reg.Write("offset      : %u\n", GetFileOffset());
    reg.Write("TID         : %u\n", static_cast<unsigned>(GetTID()));
    reg.Write("flags       : %hu\n", GetFlags());
    reg.Write("originalSize: %u\n", GetOriginalDataSize());
  } else {
    reg.Write("num images  : %u\n", GetDataSize());
  }
  reg.PrevLevel();
  reg.Write("} DB2BackupObject::Dump\n");
}
