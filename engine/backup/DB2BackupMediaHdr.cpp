/*
 * Holds a media header as one raw block of bytes and decodes each field from it on demand, so what
 * is written out is what was read in, plus the changes made by the setters. Getters read text or a
 * number at a fixed offset; for fields whose place depends on the release, the offset first passes
 * through a shift that looks up the release id in the same block. A header therefore has to be
 * loaded before those fields are read or set. The three readers record in the valid flag whether a
 * whole block arrived. Getters, setters and writers do not consult that flag, so checking it is up
 * to the caller.
 */
#include "backup/DB2BackupMediaHdr.h"

#include <cstring>
#include <istream>
#include <ostream>

#include "backup/DB2BARVendorLib.h"
#include "backup/XlateMedia.h"
#include "foundation/BoundLogger.h"
#include "foundation/ConverterManager.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/TextUtils.h"
#include "foundation/TimeStamps.h"

QEV_REVISION(DB2BackupMediaHdr);

using namespace mediahdr;

// Zeroing the block gives a header that was never loaded defined contents: its numbers read as 0,
// and its release id of 0 selects the version 8 layout. The valid flag stays false until a read
// succeeds or SetValid is called.
DB2BackupMediaHdr::DB2BackupMediaHdr() { std::memset(m_Header, 0, sizeof m_Header); }

DB2BackupMediaHdr::DB2BackupMediaHdr(const DB2BackupMediaHdr& that) : Object(that), m_bValid(that.m_bValid) {
  std::memcpy(m_Header, that.m_Header, sizeof m_Header);
}

DB2BackupMediaHdr& DB2BackupMediaHdr::operator=(const DB2BackupMediaHdr& that) {
  // Self-assignment has to be skipped because memcpy must not be given overlapping source and
  // destination.
  if (this != &that) {
    Object::operator=(that);
    m_bValid = that.m_bValid;
    std::memcpy(m_Header, that.m_Header, sizeof m_Header);
  }
  return *this;
}

DB2BackupMediaHdr::~DB2BackupMediaHdr() = default;

// The release id is read at its plain offset, never through Shifted: Shifted calls this method, so
// the two would otherwise recurse without end. Every id outside the range, including 0, is treated
// as version 8.
bool DB2BackupMediaHdr::IsVersion7() const {
  const unsigned short release = GetReleaseId();
  return release >= kV7FirstRelease && release <= kV7LastRelease;
}

// With release 2300 an offset grows by 8; with release 2500 it is returned as it is. Use it for
// the platform number and the fields after it, in setters as well as getters.
size_t DB2BackupMediaHdr::Shifted(size_t v8Offset) const { return IsVersion7() ? v8Offset + kV7Shift : v8Offset; }

// Returns the stored bytes without trimming or code page conversion; FixedText is the variant that
// trims.
std::string DB2BackupMediaHdr::Text(size_t at, size_t size) const {
  return std::string(reinterpret_cast<const char*>(m_Header + at), backupfmt::TextLength(m_Header + at, size));
}

std::string DB2BackupMediaHdr::GetDatabaseAlias() const { return Text(kAliasAt, kAliasSize); }
std::string DB2BackupMediaHdr::GetTimestamp() const { return Text(kTimestampAt, kTimestampSize); }
short DB2BackupMediaHdr::GetNode() const { return Number<int16_t>(kNodeAt); }
std::string DB2BackupMediaHdr::GetInstance() const { return Text(kInstanceAt, kInstanceSize); }
unsigned short DB2BackupMediaHdr::GetSession() const { return Number<uint16_t>(kSessionAt); }

// Only the low 16 bits are kept, so 65,537 is stored as 1. The change is made in the block in
// memory and reaches the medium only when the header is written.
void DB2BackupMediaHdr::SetSession(unsigned long session) {
  backupfmt::Put<uint16_t>(m_Header + kSessionAt, static_cast<uint16_t>(session));
}

uint32_t DB2BackupMediaHdr::GetSize() const { return Number<uint32_t>(kSizeAt); }
unsigned short DB2BackupMediaHdr::GetReleaseId() const { return Number<uint16_t>(kReleaseIdAt); }
std::string DB2BackupMediaHdr::GetDatabaseName() const { return Text(kDatabaseAt, kDatabaseSize); }
uint32_t DB2BackupMediaHdr::GetDatabaseSeed() const { return Number<uint32_t>(kSeedAt); }
short DB2BackupMediaHdr::GetCommentCodepage() const { return Number<int16_t>(kCommentCodepageAt); }

// The bytes are converted with the DATABASE converter; the code page number stored beside the
// comment is not consulted here.
icu::UnicodeString DB2BackupMediaHdr::GetComment() const {
  return ConverterManager::toUnicodeString(ConverterManager::DATABASE, Text(kCommentAt, kCommentSize));
}

short DB2BackupMediaHdr::GetSystemCommentCodepage() const { return Number<int16_t>(kSystemCommentCodepageAt); }

icu::UnicodeString DB2BackupMediaHdr::GetSystemComment() const {
  return ConverterManager::toUnicodeString(ConverterManager::DATABASE, Text(kSystemCommentAt, kSystemCommentSize));
}

unsigned char DB2BackupMediaHdr::GetAuthentication() const { return m_Header[kAuthenticationAt]; }
unsigned char DB2BackupMediaHdr::GetMode() const { return m_Header[kModeAt]; }
bool DB2BackupMediaHdr::IsCompressed() const { return !IsVersion7() && m_Header[kCompressedAt] == 1; }
unsigned short DB2BackupMediaHdr::GetStatusFlags() const { return Number<uint16_t>(kStatusFlagsAt); }
unsigned char DB2BackupMediaHdr::GetGranularity() const { return m_Header[kGranularityAt]; }
unsigned char DB2BackupMediaHdr::GetType() const { return m_Header[kTypeAt]; }

// The method argument is the name under which the trace shows the call, so both callers can share
// this code.
std::string DB2BackupMediaHdr::FixedText(size_t at, size_t size, const char* method) const {
  BoundLogger bl(method, "%p(void)", static_cast<const void*>(this));
  const size_t n = backupfmt::TextLength(m_Header + at, size);
  const bool v7 = IsVersion7();
  bl("IsVersion7() is %s", v7 ? "true" : "false");
  // The branches differ only in the label they trace. Both use the unshifted offset, since the
  // fields read here are in the same place in both layouts.
  if (v7)
    bl("codeset from V7 is \"%.*s\"", static_cast<int>(n), reinterpret_cast<const char*>(m_Header + at));
  else
    bl("codeset from V8 is \"%.*s\"", static_cast<int>(n), reinterpret_cast<const char*>(m_Header + at));
  std::string text = trim(std::string(reinterpret_cast<const char*>(m_Header + at), n), nullptr);
  bl.SetValue_string(text);
  return text;
}

std::string DB2BackupMediaHdr::GetCodepage() const {
  return FixedText(kCodesetAt, kCodesetSize, "DB2BackupMediaHdr::GetCodepage");
}

std::string DB2BackupMediaHdr::GetLocale() const {
  return FixedText(kTerritoryAt, kTerritorySize, "DB2BackupMediaHdr::GetLocale");
}

uint32_t DB2BackupMediaHdr::GetLogID() const { return Number<uint32_t>(kLogIdAt); }
std::string DB2BackupMediaHdr::GetLogPath() const { return Text(kLogPathAt, kLogPathSize); }
uint32_t DB2BackupMediaHdr::GetBufferSize() const { return Number<uint32_t>(kBufferSizeAt); }
uint32_t DB2BackupMediaHdr::GetSessions() const { return Number<uint32_t>(kSessionsAt); }

// Keeps the low 32 bits of the count.
void DB2BackupMediaHdr::SetSessions(unsigned long sessions) {
  backupfmt::Put<uint32_t>(m_Header + kSessionsAt, static_cast<uint32_t>(sessions));
}

uint32_t DB2BackupMediaHdr::GetPlatform() const { return Number<uint32_t>(Shifted(kPlatformAt)); }
bool DB2BackupMediaHdr::IsCatalogIncluded() const { return Number<uint16_t>(Shifted(kCatalogIncludedAt)) == 1; }

// The release id must already be in the block, because it decides which two bytes are written.
// Reading back gives true for a stored 1 only.
void DB2BackupMediaHdr::SetCatalogIncluded(bool included) {
  backupfmt::Put<uint16_t>(m_Header + Shifted(kCatalogIncludedAt), included ? 1 : 0);
}

std::string DB2BackupMediaHdr::GetClientDatabaseAlias() const {
  return Text(Shifted(kClientAliasAt), kClientAliasSize);
}

short DB2BackupMediaHdr::GetCatalogNode() const { return Number<int16_t>(Shifted(kCatalogNodeAt)); }
bool DB2BackupMediaHdr::IsValidateRawDeviceHeadExtent() const { return Number<uint16_t>(Shifted(kValidateRawAt)) == 1; }
uint32_t DB2BackupMediaHdr::GetRawDeviceHeadExtent() const { return Number<uint32_t>(Shifted(kRawHeadExtentAt)); }

long DB2BackupMediaHdr::GetStartTimestamp() const {
  if (IsVersion7()) return packtimestamp(GetTimestamp().c_str(), 1);
  // Going through an unsigned 32-bit value keeps large times positive where long has 64 bits:
  // 0x80000000 becomes 2,147,483,648.
  return static_cast<long>(Number<uint32_t>(kStartTimeAt));
}

bool DB2BackupMediaHdr::read(FILE* f) {
  // With an item size of 1, fread returns the number of bytes, so a short read is noticed. It may
  // already have overwritten the start of the block, whereas a null file leaves the old bytes in
  // place.
  m_bValid = f != nullptr && std::fread(m_Header, 1, kSize, f) == kSize;
  return m_bValid;
}

// True means the C library accepted the whole block. The stream may still buffer it, so a disk
// error can show up only at fflush or fclose.
bool DB2BackupMediaHdr::write(FILE* f) const { return f != nullptr && std::fwrite(m_Header, kSize, 1, f) == 1; }

std::istream& operator>>(std::istream& in, DB2BackupMediaHdr& header) {
  in.read(reinterpret_cast<char*>(header.m_Header), kSize);
  // On a stream that has already failed, read extracts nothing and gcount is 0, so the header
  // becomes invalid but keeps its former bytes.
  header.m_bValid = static_cast<size_t>(in.gcount()) == kSize;
  if (!header.m_bValid) in.setstate(std::ios::failbit);
  return in;
}

// A short read shows only in the header's valid flag; this operator sets no error on the media
// itself.
XlateMedia& operator>>(XlateMedia& media, DB2BackupMediaHdr& header) {
  media.Read(reinterpret_cast<char*>(header.m_Header), kSize);
  header.m_bValid = media.GetReadCount() == static_cast<long>(kSize);
  return media;
}

std::ostream& operator<<(std::ostream& out, const DB2BackupMediaHdr& header) {
  return out.write(reinterpret_cast<const char*>(header.m_Header), kSize);
}

DB2BARVendorLib& operator<<(DB2BARVendorLib& media, const DB2BackupMediaHdr& header) {
  media.Write(reinterpret_cast<const char*>(header.m_Header), kSize);
  return media;
}

char* operator<<(char* buffer, const DB2BackupMediaHdr& header) {
  // A null buffer is allowed: nothing is copied and null is returned.
  if (buffer != nullptr) std::memcpy(buffer, header.m_Header, kSize);
  return buffer;
}

// Prints through the getters, so the values follow the layout of the header's release. NextLevel
// and PrevLevel must stay paired, or later output keeps the wrong level.
void DB2BackupMediaHdr::Dump(Registrator& reg) const {
  reg.Write("DB2BackupMediaHdr::Dump(...) {\n");
  reg.NextLevel();
  const std::string eyecatcher = Text(kEyecatcherAt, kEyecatcherShown);
  // Width and precision are equal, so a shorter text is padded on the left to the full column.
  reg.Write("EYECAT         : %*.*s\n", static_cast<int>(kEyecatcherShown), static_cast<int>(kEyecatcherShown),
            eyecatcher.c_str());
  reg.Write("alias           : %s\n", GetDatabaseAlias().c_str());
  reg.Write("instance        : %s\n", GetInstance().c_str());
  reg.Write("sequence        : %u\n", static_cast<unsigned>(GetSession()));
  reg.Write("size            : %u\n", GetSize());
  reg.Write("rel_id          : %hu\n", GetReleaseId());
  reg.Write("dbname          : %s\n", GetDatabaseName().c_str());
  reg.Write("seed            : %u\n", GetDatabaseSeed());
  reg.Write("com_codepage    : %hd\n", GetCommentCodepage());
  // The temporary string lives until the end of the statement, which keeps the c_str() pointer
  // usable during Write.
  reg.Write("comment         : %s\n", ToString(GetComment(), ConverterManager::CONSOLE).c_str());
  reg.Write("d_com_codepage  : %hd\n", GetSystemCommentCodepage());
  reg.Write("d_comment       : %s\n", ToString(GetSystemComment(), ConverterManager::CONSOLE).c_str());
  reg.Write("auth            : %x\n", static_cast<unsigned>(GetAuthentication()));
  reg.Write("backup mode     : %x\n", static_cast<unsigned>(GetMode()));
  reg.Write("db status flags : %hx\n", GetStatusFlags());
  reg.Write("granularity     : %x\n", static_cast<unsigned>(GetGranularity()));
  reg.Write("backup type     : %x\n", static_cast<unsigned>(GetType()));
  reg.Write("codeset         : %s\n", GetCodepage().c_str());
  reg.Write("log id          : %u\n", GetLogID());
  reg.Write("log path        : %s\n", GetLogPath().c_str());
  reg.Write("buffer size     : %u\n", GetBufferSize());
  reg.Write("sessions        : %u\n", GetSessions());
  reg.Write("platform        : %u\n", GetPlatform());
  reg.Write("catalog inc     : %u\n", IsCatalogIncluded() ? 1u : 0u);
  reg.Write("client db alias : %s\n", GetClientDatabaseAlias().c_str());
  // Printed as unsigned: a stored node of -1 appears as 65535.
  reg.Write("cat_node        : %hu\n", static_cast<unsigned short>(GetCatalogNode()));
  reg.Write("valRawDevHeadExt: %u\n", IsValidateRawDeviceHeadExtent() ? 1u : 0u);
  reg.Write("rawDevHeadExt   : %u\n", GetRawDeviceHeadExtent());
  // A version 7 timestamp that is not a time gives -1, which appears here as 4294967295.
  reg.Write("start time      : %u\n", static_cast<unsigned>(GetStartTimestamp()));
  reg.PrevLevel();
  reg.Write("} DB2BackupMediaHdr::Dump\n");
}
