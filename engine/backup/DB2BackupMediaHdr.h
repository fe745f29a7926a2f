#ifndef QEV_BACKUP_DB2BACKUPMEDIAHDR_H
#define QEV_BACKUP_DB2BACKUPMEDIAHDR_H

#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <string>

#include <unicode/unistr.h>

#include "backup/BackupFormat.h"
#include "foundation/Object.h"

class DB2BARVendorLib;
class XlateMedia;

// The 4096-byte media header that begins every session of a backup image,
// kept as stored and read field by field in the layout of the header's DB2
// release (version 7 or version 8; they differ from the platform number on,
// which lies 8 bytes later in a version 7 header). Text getters never read
// past their field: a field without a NUL is taken whole.
class DB2BackupMediaHdr : public Object {
 public:
  DB2BackupMediaHdr();
  DB2BackupMediaHdr(const DB2BackupMediaHdr& that);
  DB2BackupMediaHdr& operator=(const DB2BackupMediaHdr& that);
  ~DB2BackupMediaHdr() override;

  void Dump(Registrator& reg) const override;

  bool IsValid() const { return m_bValid; }
  void SetValid(bool valid) { m_bValid = valid; }
  // Release ids 2300 to 2499.
  bool IsVersion7() const;

  std::string GetDatabaseAlias() const;
  std::string GetTimestamp() const;
  short GetNode() const;
  std::string GetInstance() const;
  unsigned short GetSession() const;
  void SetSession(unsigned long session);
  uint32_t GetSize() const;
  unsigned short GetReleaseId() const;
  std::string GetDatabaseName() const;
  uint32_t GetDatabaseSeed() const;
  short GetCommentCodepage() const;
  icu::UnicodeString GetComment() const;
  short GetSystemCommentCodepage() const;
  icu::UnicodeString GetSystemComment() const;
  unsigned char GetAuthentication() const;
  unsigned char GetMode() const;
  // Only a version 8 header can say so.
  bool IsCompressed() const;
  unsigned short GetStatusFlags() const;
  unsigned char GetGranularity() const;
  unsigned char GetType() const;
  // The code set and territory fields up to their NUL, trimmed.
  std::string GetCodepage() const;
  std::string GetLocale() const;
  uint32_t GetLogID() const;
  std::string GetLogPath() const;
  uint32_t GetBufferSize() const;
  uint32_t GetSessions() const;
  void SetSessions(unsigned long sessions);
  uint32_t GetPlatform() const;
  bool IsCatalogIncluded() const;
  void SetCatalogIncluded(bool included);
  std::string GetClientDatabaseAlias() const;
  short GetCatalogNode() const;
  bool IsValidateRawDeviceHeadExtent() const;
  uint32_t GetRawDeviceHeadExtent() const;
  // Version 8: the stored start time; version 7: the timestamp text read as
  // local time (-1 when it is not a time).
  long GetStartTimestamp() const;

  // One block of 4096 bytes; valid (and true) when all of it was read.
  bool read(FILE* f);
  bool write(FILE* f) const;
  const unsigned char* GetBytes() const { return m_Header; }

  friend std::istream& operator>>(std::istream& in, DB2BackupMediaHdr& header);
  friend XlateMedia& operator>>(XlateMedia& media, DB2BackupMediaHdr& header);
  friend std::ostream& operator<<(std::ostream& out, const DB2BackupMediaHdr& header);
  friend DB2BARVendorLib& operator<<(DB2BARVendorLib& media, const DB2BackupMediaHdr& header);
  // Copies the 4096 bytes into a buffer that holds them; returns the buffer.
  friend char* operator<<(char* buffer, const DB2BackupMediaHdr& header);

 private:
  // The offset of a field that lies 8 bytes later in a version 7 header.
  size_t Shifted(size_t v8Offset) const;
  std::string Text(size_t at, size_t size) const;
  template <typename T>
  T Number(size_t at) const {
    return backupfmt::Get<T>(m_Header + at);
  }
  std::string FixedText(size_t at, size_t size, const char* method) const;

  bool m_bValid = false;
  unsigned char m_Header[mediahdr::kSize];
};

#endif
