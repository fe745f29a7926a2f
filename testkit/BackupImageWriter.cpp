/*
 * Builds backup images in memory and writes them out as disk session files or vendor objects.
 * Objects go in stream order: Room picks or opens a buffer, Add puts header and data there and
 * notes the offset within that buffer, and the larger Add methods are built on Add. Final
 * positions exist once Sessions has put a media header before the buffers of each session and
 * padded them, so Placed is empty until Sessions, WriteDisk or WriteVendor has run. The caller
 * adds the tail with AddTail before that, as the output methods add none.
 */
#include "BackupImageWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "PageWriter.h"

namespace testkit {

using namespace BackupLayout;

namespace {

// The limit is the field, not the buffer, so the caller must pass a block that holds the whole
// field. Nothing writes a NUL: a shorter text ends in one because the callers start from zeroed
// bytes, and a text of exactly the field's size has none.
void PutText(Bytes& b, size_t at, const std::string& text, size_t size) {
  if (text.size() > size) throw std::length_error("testkit: text longer than its field: " + text);
  std::memcpy(b.data() + at, text.data(), text.size());
}

// Pads to at least four digits, so "NODE" and 3 give "NODE0003".
std::string Node(const char* prefix, int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%s%04d", prefix, n);
  return text;
}

std::string Sequence(uint32_t session) {
  char text[16];
  std::snprintf(text, sizeof text, "%03u", session);
  return text;
}

// Enciphers a copy, so the caller's page keeps its true form and can be written again.
Bytes OnDisk(const Bytes& page, bool headered) {
  Bytes copy = page;
  if (headered) PageWriter::Encipher(copy);
  return copy;
}

// Pages [first, end) one after the other, as they lie on disk.
Bytes Concat(const std::vector<Bytes>& pages, size_t first, size_t end, bool headered) {
  Bytes all;
  for (size_t p = first; p < end; ++p) Append(all, OnDisk(pages[p], headered));
  return all;
}

}  // namespace

// The result depends on the time zone of the process, because mktime reads the fields as local
// time.
uint32_t LocalSeconds(const std::string& timestamp) {
  std::tm t{};
  if (std::sscanf(timestamp.c_str(), "%4d%2d%2d%2d%2d%2d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                  &t.tm_min, &t.tm_sec) != 6)
    throw std::invalid_argument("testkit: not a 14-digit time: " + timestamp);
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  // A negative value lets mktime find out whether summer time applied; 0 would shift summer times
  // by an hour.
  t.tm_isdst = -1;
  return static_cast<uint32_t>(std::mktime(&t));
}

BackupImageWriter::BackupImageWriter(MediaHeaderSpec header, uint32_t bufferSize)
    : m_header(std::move(header)), m_bufferSize(bufferSize) {
  // 513 bytes is the smallest buffer accepted, which is what Room asks for an object without data.
  if (bufferSize <= kObjectHeaderSize) throw std::invalid_argument("testkit: buffer cannot hold an object");
}

// Starts from zeros, so unset fields and the tails of short texts read as 0. Which layout is used
// depends on the v7 flag alone; a release id set in the spec changes the id field and moves
// nothing.
Bytes BackupImageWriter::MediaHeader(const MediaHeaderSpec& s, uint32_t bufferSize, uint16_t session,
                                     uint32_t sessions) {
  Bytes b(kMediaHeaderSize, 0);
  PutText(b, 0, s.eyecatcher, 16);
  PutText(b, kAliasAt, s.alias, 9);
  PutText(b, kTimestampAt, s.timestamp, 15);
  PutHost<int16_t>(b, kNodeAt, s.node);
  PutText(b, kInstanceAt, s.instance, 10);
  PutU16(b, kSessionAt, session);
  PutU32(b, kSizeAt, s.size);
  PutU16(b, kReleaseAt, s.releaseId != 0 ? s.releaseId : s.v7 ? kReleaseV7 : kReleaseV8);
  PutText(b, kDatabaseAt, s.database, 10);
  PutU32(b, kSeedAt, s.seed);
  PutHost<int16_t>(b, kCommentCpAt, s.commentCodepage);
  PutText(b, kCommentAt, s.comment, 32);
  PutHost<int16_t>(b, kSysCommentCpAt, s.systemCommentCodepage);
  PutText(b, kSysCommentAt, s.systemComment, 31);
  PutU8(b, kAuthAt, s.authentication);
  PutU8(b, kModeAt, s.mode);
  PutU8(b, kCompressedAt, s.compressed);
  PutU16(b, kStatusAt, s.statusFlags);
  PutU8(b, kGranularityAt, s.granularity);
  PutU8(b, kTypeAt, s.type);
  PutText(b, kCodesetAt, s.codeset, 17);
  PutText(b, kTerritoryAt, s.territory, 33);
  PutU32(b, kLogIdAt, s.logId);
  PutText(b, kLogPathAt, s.logPath, 260);
  PutU32(b, kBufferSizeAt, bufferSize);
  PutU32(b, kSessionsAt, sessions);
  // The fields up to the session count stand at the same place in both versions; those from the
  // platform on move by 8 in version 7, so the platform goes to 0x1e4 instead of 0x1dc.
  const size_t shift = s.v7 ? kV7Shift : 0;
  PutU32(b, kPlatformAt + shift, s.platform);
  PutU16(b, kCatalogIncludedAt + shift, s.catalogIncluded);
  PutText(b, kClientAliasAt + shift, s.clientAlias, 10);
  PutHost<int16_t>(b, kCatalogNodeAt + shift, s.catalogNode);
  PutU16(b, kValidateRawAt + shift, s.validateRaw);
  PutU32(b, kRawHeadAt + shift, s.rawHeadExtent);
  // In a version 7 header, 0x1f4 holds the shifted catalog node (0x1ec + 8) and the raw validation
  // field follows at 0x1f6, so a start time written there would overwrite both.
  if (!s.v7) PutU32(b, kStartTimeAt, s.startTime);
  return b;
}

Bytes BackupImageWriter::ObjectHeader(const BackupObjectSpec& o) {
  Bytes b(kObjectHeaderSize, 0);
  PutText(b, 0, kObjectEyecatcher, 16);
  PutU32(b, kObjHeaderSizeAt, static_cast<uint32_t>(kObjectHeaderSize));
  PutU32(b, kObjDataSizeAt, static_cast<uint32_t>(o.data.size()));
  PutU32(b, kObjFileSizeAt, o.fileSize);
  PutU16(b, kObjFidAt, o.fid);
  PutU8(b, kObjTypeAt, o.type);
  PutU16(b, kObjModeAt, o.backupMode);
  PutText(b, kObjNameAt, o.name, kObjNameSize);
  PutU16(b, kObjFlagsAt, o.flags);
  PutU32(b, kObjFileOffsetAt, o.fileOffset);
  PutU32(b, kObjTidAt, o.tid);
  // Zero stands for "same as the data", so a spec sets the original size where it differs from the
  // stored bytes.
  PutU32(b, kObjOriginalAt, o.originalSize != 0 ? o.originalSize : static_cast<uint32_t>(o.data.size()));
  return b;
}

Bytes BackupImageWriter::TailHeader() {
  Bytes b(kObjectHeaderSize, 0);
  // The size includes the literal's NUL, 15 bytes in all. The rest of the header stays zero, even
  // the header size and type that other objects carry.
  std::memcpy(b.data(), kTailEyecatcher, sizeof kTailEyecatcher);
  return b;
}

Bytes BackupImageWriter::TablespaceList(bool v7, const std::vector<TablespaceEntrySpec>& entries) {
  // The fields up to 0x1c are common to both versions; the last two sit at the end of the entry,
  // whose size differs. In a version 7 list the second entry starts at 72, so its id is at 92.
  const size_t size = v7 ? 72 : 48;
  Bytes b(size * entries.size(), 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    const TablespaceEntrySpec& e = entries[i];
    const size_t at = i * size;
    PutText(b, at, e.name, 20);
    PutU32(b, at + 0x14, e.id);
    PutU32(b, at + 0x18, e.type);
    PutU32(b, at + 0x1c, e.dataType);
    PutU32(b, at + (v7 ? 0x40 : 0x28), e.usedPages);
    PutU32(b, at + (v7 ? 0x44 : 0x2c), e.containers);
  }
  return b;
}

// With the default spec, session 1 is named
// SAMPLE.0.db2inst1.NODE0000.CATN0000.20040301120000.001.
std::string BackupImageWriter::FileName(const std::string& dir, const MediaHeaderSpec& h, uint32_t session) {
  return dir + "/" + h.alias + "." + std::to_string(h.type) + "." + h.instance + "." + Node("NODE", h.node) + "." +
         Node("CATN", h.catalogNode) + "." + h.timestamp + "." + Sequence(session);
}

// Leaves out the catalog node part of FileName. ObjectOf in the vendor library composes the same
// pattern, so a change to one must be made to the other.
std::string BackupImageWriter::VendorObjectName(const MediaHeaderSpec& h, uint32_t session) {
  return h.alias + "." + std::to_string(h.type) + "." + h.instance + "." + Node("NODE", h.node) + "." + h.timestamp +
         "." + Sequence(session);
}

// Returns the buffer where the next object goes. With 4096-byte buffers and 3500 bytes used, a
// need of 600 makes 4100 and opens a new one. The reference points into m_buffers, so it holds
// until the next buffer is added.
BackupImageWriter::Buffer& BackupImageWriter::Room(size_t bytes) {
  // An object stands only where its header begins before the last 512
  // bytes of the buffer, so an object without data needs one byte more.
  const size_t need = std::max<size_t>(bytes, kObjectHeaderSize + 1);
  if (need > m_bufferSize) throw std::length_error("testkit: object larger than a buffer");
  if (m_newBuffer || m_buffers.empty() || m_buffers.back().bytes.size() + need > m_bufferSize) {
    Buffer b;
    b.session = m_explicitSessions ? m_session : 0;
    m_buffers.push_back(std::move(b));
    m_newBuffer = false;
  }
  return m_buffers.back();
}

void BackupImageWriter::Add(const BackupObjectSpec& object) {
  Buffer& b = Room(kObjectHeaderSize + object.data.size());
  PlacedObject p;
  // Taken before the header is appended, and relative to the buffer; Sessions later adds the
  // buffer's place in the session.
  p.at = b.bytes.size();
  p.type = object.type;
  p.tid = object.tid;
  p.fid = object.fid;
  p.fileOffset = object.fileOffset;
  p.dataSize = static_cast<uint32_t>(object.data.size());
  b.objects.push_back(p);
  Append(b.bytes, ObjectHeader(object));
  Append(b.bytes, object.data);
}

void BackupImageWriter::AddData(const BackupObjectSpec& base, uint32_t firstUnit, const Bytes& data,
                                uint32_t unitBytes, uint32_t maxUnits) {
  if (unitBytes == 0 || data.size() % unitBytes != 0) throw std::invalid_argument("testkit: data not in whole units");
  // Whole units that fit behind one object header. A 65536-byte buffer leaves 65024 bytes, room
  // for 15 units of 4096, so 40 units become objects of 15, 15 and 10 with file offsets firstUnit,
  // +15 and +30.
  uint32_t perObject = static_cast<uint32_t>((m_bufferSize - kObjectHeaderSize) / unitBytes);
  if (maxUnits != 0) perObject = std::min(perObject, maxUnits);
  if (perObject == 0) throw std::length_error("testkit: a buffer cannot hold one unit");
  const uint32_t units = static_cast<uint32_t>(data.size() / unitBytes);
  for (uint32_t u = 0; u < units; u += perObject) {
    BackupObjectSpec o = base;
    o.fileOffset = firstUnit + u;
    // Widened before multiplying, so a large run is not computed in 32 bits.
    const size_t n = static_cast<size_t>(std::min(perObject, units - u)) * unitBytes;
    o.data.assign(data.begin() + static_cast<std::ptrdiff_t>(size_t{u} * unitBytes),
                  data.begin() + static_cast<std::ptrdiff_t>(size_t{u} * unitBytes + n));
    Add(o);
  }
}

void BackupImageWriter::AddInitialData(const std::vector<BackupTablespace>& spaces) {
  BackupObjectSpec start;
  start.type = kInitialStart;
  start.name = "initial data";
  start.data = Bytes(64, 0x19);
  Add(start);
  BackupObjectSpec passed;
  passed.type = kPassedOver5;
  passed.data = Bytes(100, 0x05);
  Add(passed);
  std::vector<TablespaceEntrySpec> entries;
  for (const BackupTablespace& s : spaces) entries.push_back(s.entry);
  BackupObjectSpec list;
  list.type = kTablespaceList;
  list.data = TablespaceList(m_header.v7, entries);
  Add(list);
  for (const BackupTablespace& s : spaces) {
    // Since an object cannot cross a buffer, a block with its header needs a buffer of at least
    // 66048 bytes (65536 + 512); with less, Add throws.
    if (s.definitionBlock.size() != kDefinitionBlockSize) throw std::invalid_argument("testkit: definition block size");
    BackupObjectSpec block;
    block.type = kDefinitions;
    block.tid = static_cast<uint16_t>(s.entry.id);
    block.data = s.definitionBlock;
    Add(block);
  }
  BackupObjectSpec end;
  end.type = kInitialEnd;
  Add(end);
  EndBuffer();
}

void BackupImageWriter::AddTablespaceData(const BackupTablespace& space, uint32_t maxUnits) {
  const uint16_t tid = static_cast<uint16_t>(space.entry.id);
  for (const BackupTablespace::Table& t : space.tables) {
    const struct {
      uint8_t type;
      const std::vector<Bytes>& pages;
      bool headered;
      uint32_t unit;
    } objects[] = {
        {kSmsData, t.objects.data, true, space.pageSize},
        {kSmsIndex, t.objects.index, true, space.pageSize},
        {kSmsLongField, t.objects.longField, false, space.pageSize},
        {kSmsLobAlloc, t.objects.lobAlloc, true, space.pageSize},
        {kSmsLob, t.objects.lob, false, 1024},
    };
    for (const auto& o : objects) {
      if (o.pages.empty()) continue;
      BackupObjectSpec base;
      base.type = o.type;
      base.tid = tid;
      base.fid = t.objects.fid;
      base.name = t.name;
      // One run of objects per run of pages; an empty page is a hole the
      // image does not hold.
      const size_t unitsPerPage = space.pageSize / o.unit;
      for (size_t p = 0; p < o.pages.size();) {
        if (o.pages[p].empty()) {
          ++p;
          continue;
        }
        size_t end = p;
        while (end < o.pages.size() && !o.pages[end].empty()) ++end;
        // File offsets count in units, not pages: with 4096-byte pages, LOB data has 4 units per
        // page, so a run starting at page 3 starts at offset 12.
        AddData(base, static_cast<uint32_t>(p * unitsPerPage), Concat(o.pages, p, end, o.headered), o.unit, maxUnits);
        p = end;
      }
    }
  }
  // DMS pool pages: one run of objects per run of consecutive pages.
  auto it = space.poolPages.begin();
  // The map is sorted by pool page, so a gap in the keys ends a run: pages 0, 1, 2, 5 and 6 give
  // runs at 0 and 5. The inner loop takes at least one page, as next starts equal to the current
  // key.
  while (it != space.poolPages.end()) {
    const uint32_t first = it->first;
    Bytes run;
    uint32_t next = first;
    for (; it != space.poolPages.end() && it->first == next; ++it, ++next)
      Append(run, OnDisk(it->second.bytes, it->second.headered));
    BackupObjectSpec base;
    base.type = kDmsPages;
    base.tid = tid;
    base.name = space.entry.name;
    AddData(base, first, run, space.pageSize, maxUnits);
  }
}

void BackupImageWriter::AddTail() {
  Buffer& b = Room(kObjectHeaderSize);
  PlacedObject p;
  p.at = b.bytes.size();
  // A mark for Placed; the tail's own type byte in the image is 0.
  p.type = 0xFF;
  b.objects.push_back(p);
  Append(b.bytes, TailHeader());
}

// Sets a flag and opens nothing, so repeated calls leave no empty buffer behind.
void BackupImageWriter::EndBuffer() { m_newBuffer = true; }

void BackupImageWriter::NextSession() {
  if (!m_explicitSessions) {
    // The buffers so far belong to session 1.
    for (Buffer& b : m_buffers) b.session = 1;
    m_explicitSessions = true;
  }
  // The first call moves from session 1 to 2. Two calls in a row leave a session without buffers,
  // which Sessions writes as a media header alone.
  ++m_session;
  m_newBuffer = true;
}

std::vector<Bytes> BackupImageWriter::Sessions(uint32_t sessions, bool padLast) {
  const size_t count = m_buffers.size();
  // After explicit breaks the argument can add sessions that hold their header alone, but cannot
  // merge the ones begun.
  uint32_t n = std::max<uint32_t>(sessions, m_explicitSessions ? m_session : 1);
  std::vector<uint32_t> of(count);
  for (size_t i = 0; i < count; ++i) {
    if (m_explicitSessions) {
      of[i] = m_buffers[i].session;
    } else {
      // Rounds up, so the early sessions fill first: 5 buffers over 3 sessions go 2, 2, 1, while 4
      // buffers go 2, 2, 0.
      const size_t per = (count + n - 1) / n;
      of[i] = static_cast<uint32_t>(i / std::max<size_t>(per, 1)) + 1;
    }
  }
  std::vector<Bytes> out;
  for (uint32_t s = 1; s <= n; ++s) out.push_back(MediaHeader(m_header, m_bufferSize, static_cast<uint16_t>(s), n));
  // Rebuilt on each call, so Placed describes the latest layout.
  m_placed.clear();
  for (size_t i = 0; i < count; ++i) {
    Bytes& session = out[of[i] - 1];
    // Relies on the buffers of a session standing together, which holds because buffers are
    // appended at the end and session numbers do not go down.
    const bool last = i + 1 == count || of[i + 1] != of[i];
    for (PlacedObject p : m_buffers[i].objects) {
      p.session = of[i];
      // Must come before the buffer is appended. With 8192-byte buffers the first object is at
      // 4096, behind the media header, and the second buffer's first object at 12288. The loop
      // works on copies, so the offsets in m_buffers stay relative for a later call.
      p.at += session.size();
      m_placed.push_back(p);
    }
    Append(session, m_buffers[i].bytes);
    // A short buffer still ends behind its last object's header, as an
    // object without data must (see Room).
    const size_t fill = padLast || !last ? m_bufferSize - m_buffers[i].bytes.size() : 1;
    session.resize(session.size() + fill, 0);
  }
  return out;
}

std::vector<std::string> BackupImageWriter::WriteDisk(const std::vector<std::string>& dirs, uint32_t sessions,
                                                      bool padLast) {
  if (dirs.empty()) throw std::invalid_argument("testkit: no directory for the backup");
  std::vector<Bytes> images = Sessions(sessions, padLast);
  std::vector<std::string> paths;
  for (uint32_t s = 1; s <= images.size(); ++s) {
    const std::string& dir = dirs[(s - 1) % dirs.size()];
    std::filesystem::create_directories(dir);
    paths.push_back(FileName(dir, m_header, s));
    WriteBytes(paths.back(), images[s - 1]);
  }
  return paths;
}

std::vector<std::string> BackupImageWriter::WriteVendor(const std::string& store, uint32_t sessions) {
  // Pads the last buffer too, so behind the media header a session consists of whole buffers.
  std::vector<Bytes> images = Sessions(sessions, true);
  // The vendor library looks below the store for a directory named by the database, not the alias.
  const std::string dir = store + "/" + m_header.database;
  std::filesystem::create_directories(dir);
  std::vector<std::string> paths;
  for (uint32_t s = 1; s <= images.size(); ++s) {
    paths.push_back(dir + "/" + VendorObjectName(m_header, s));
    WriteBytes(paths.back(), images[s - 1]);
  }
  return paths;
}

}  // namespace testkit
