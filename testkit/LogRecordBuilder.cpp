/*
 * Builds single log records as byte buffers in two steps: one function makes the body, and Raw
 * puts the LSN and the log-manager header in front of it. The functions keep no state and return
 * new buffers, so their order does not matter beyond body before Raw. Row changes share DmHeader,
 * with Join setting header, padding and image side by side. A record from Raw must lose its
 * leading LSN, as StreamFromLsnImage does, before LogFileWriter::Add takes it.
 */
#include "LogRecordBuilder.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>

namespace testkit {

// Bits above the low 48 are dropped. 0x1F40 becomes 00 00 00 00 1F 40.
Lsn LsnOf(uint64_t value) {
  Lsn l{};
  for (int i = 5; i >= 0; --i) {
    l[i] = static_cast<uint8_t>(value & 0xFF);
    value >>= 8;
  }
  return l;
}

// LogRecordHeaderLength in LogFileWriter.cpp holds the same rule, so change both together.
size_t LogHeader::Length() const {
  if (type == LogType::kBackoutFree) return 26;
  if (type == LogType::kCompensation) return (flags & LogFlag::kPropagatable) ? 32 : 26;
  return 20;
}

namespace {

void AppendLsn(Bytes& b, const Lsn& l) { b.insert(b.end(), l.begin(), l.end()); }

Bytes Zeros(size_t n) { return Bytes(n, 0); }

// The parts one after the other, copied into a buffer of the final size.
Bytes Join(std::initializer_list<Bytes> parts) {
  size_t n = 0;
  for (const Bytes& p : parts) n += p.size();
  Bytes r(n, 0);
  size_t at = 0;
  for (const Bytes& p : parts) {
    std::copy(p.begin(), p.end(), r.begin() + static_cast<std::ptrdiff_t>(at));
    at += p.size();
  }
  return r;
}

uint16_t Narrow16(size_t n, const char* what) {
  // A plain cast would turn 65536 into 0; 65535 is the longest that passes.
  if (n > 0xFFFF) throw std::length_error(std::string("testkit: too long for 16 bits: ") + what);
  return static_cast<uint16_t>(n);
}

}  // namespace

Bytes LogRecordBuilder::Raw(const LogHeader& h, const Bytes& body, int64_t lengthField) {
  const size_t headerLength = h.Length();
  Bytes r;
  AppendLsn(r, h.lsn);
  // Any negative value means work it out, while 0 is written as given. The LSN is not counted: a
  // type 0x4E record with a 4-byte body stores 24, but 30 bytes are returned.
  const uint64_t length = lengthField < 0 ? headerLength + body.size() : static_cast<uint64_t>(lengthField);
  AppendHost<uint32_t>(r, static_cast<uint32_t>(length));
  AppendHost<uint16_t>(r, h.type);
  AppendHost<uint16_t>(r, h.flags);
  AppendLsn(r, h.prevTranLsn);
  AppendLsn(r, h.urid);
  if (headerLength >= 26) AppendLsn(r, h.compensationLsn);
  if (headerLength >= 32) AppendLsn(r, h.propagatableLsn);
  Append(r, body);
  return r;
}

Bytes LogRecordBuilder::DmHeader(uint8_t function, const RowTarget& t, uint16_t f12, uint16_t f14, uint16_t f16) {
  Bytes b(18, 0);
  b[0] = Component::kDataManager;
  b[1] = function;
  PutU16(b, 2, t.tablespace);
  PutU16(b, 4, t.table);
  PutU32(b, 8, t.rid);
  PutU16(b, 12, f12);
  PutU16(b, 14, f14);
  PutU16(b, 16, f16);
  return b;
}

Bytes LogRecordBuilder::Insert(const RowTarget& t, const Bytes& image) {
  return Join({DmHeader(DmFunction::kInsert, t, Narrow16(image.size(), "image")), image});
}

Bytes LogRecordBuilder::Delete(const RowTarget& t, const Bytes& image) {
  return Join({DmHeader(DmFunction::kDelete, t, Narrow16(image.size(), "image")), image});
}

// The second header has no fixed place: it follows the before image, whose length at 12 is needed
// to find it. A 20-byte before image puts it at 38 and the after image at 56.
Bytes LogRecordBuilder::Update(const RowTarget& t, const Bytes& before, const Bytes& after) {
  return Join({DmHeader(DmFunction::kUpdate, t, Narrow16(before.size(), "before image")), before,
               DmHeader(DmFunction::kUpdate, t, Narrow16(after.size(), "after image")), after});
}

// The length field counts the image alone, without the four zero bytes.
Bytes LogRecordBuilder::EmptyPage(uint8_t function, const RowTarget& t, const Bytes& image) {
  return Join({DmHeader(function, t, Narrow16(image.size(), "image")), Zeros(4), image});
}

// No length is stored for the mask, so it runs to the end of the body.
Bytes LogRecordBuilder::FullMaskedUpdate(const RowTarget& t, const Bytes& mask) {
  return Join({DmHeader(DmFunction::kFullMaskedUpdate, t), Zeros(6), mask});
}

Bytes LogRecordBuilder::PartialMaskedUpdate(const RowTarget& t, uint16_t maskOffset, const Bytes& mask) {
  // The mask starts at 16, so the u16 at 16 is its first two bytes.
  Bytes header = DmHeader(DmFunction::kPartialMaskedUpdate, t, static_cast<uint16_t>(maskOffset - 4),
                          Narrow16(mask.size(), "mask"));
  // DmHeader returns 18 bytes; cutting the last two lets Join place the mask at 16.
  header.resize(16);
  return Join({header, mask});
}

Bytes LogRecordBuilder::PointerImage(uint32_t overflowRid) {
  Bytes b(8, 0);
  b[0] = ImageType::kPointer;
  PutU16(b, 2, 8);
  PutU32(b, 4, overflowRid);
  return b;
}

Bytes LogRecordBuilder::OverflowImage(const Bytes& row) {
  if (row.size() < 8) throw std::invalid_argument("testkit: a row image has an 8-byte header");
  Bytes b = row;
  // Only the low four bits change, so a first byte of 0x10 becomes 0x14. The caller's row is left
  // as it was.
  b[0] = static_cast<uint8_t>((b[0] & 0xF0) | ImageType::kOverflow);
  return b;
}

Bytes LogRecordBuilder::HeaderOnlyImage(uint8_t layout) {
  Bytes b(8, 0);
  PutU16(b, 2, 8);
  b[4] = layout;
  return b;
}

Bytes LogRecordBuilder::ObjectRecord(uint8_t component, uint8_t function, uint16_t objectTablespace,
                                     uint16_t objectId, uint16_t tablespace, uint16_t table, const Bytes& rest) {
  Bytes b(10, 0);
  b[0] = component;
  b[1] = function;
  PutU16(b, 2, objectTablespace);
  PutU16(b, 4, objectId);
  PutU16(b, 6, tablespace);
  PutU16(b, 8, table);
  return Join({b, rest});
}

Bytes LogRecordBuilder::AuthIdRecord(const std::string& authId) {
  Bytes b(16, 0);
  b[0] = Component::kAuthId;
  b[1] = 4;
  PutU16(b, 14, Narrow16(authId.size(), "auth id"));
  return Join({b, Bytes(authId.begin(), authId.end())});
}

Bytes LogRecordBuilder::CommitBody(uint16_t type, uint32_t time, const std::string& authId, uint16_t mppBits) {
  const Bytes id(authId.begin(), authId.end());
  // The id follows its length directly, and bytes between the time and the length stay zero. With
  // lengthAt 8 and an 8-character id the body is 18 bytes.
  auto withLengthAt = [&](size_t lengthAt) {
    Bytes b(lengthAt + 2, 0);
    PutU32(b, 0, time);
    PutU16(b, lengthAt, Narrow16(id.size(), "auth id"));
    return Join({b, id});
  };
  // Stores no length, so the id ends where the body ends. The offset must be at least 4 to leave
  // room for the time.
  auto fromOffset = [&](size_t at) {
    Bytes b(at, 0);
    PutU32(b, 0, time);
    return Join({b, id});
  };
  switch (type) {
    case LogType::kLocalPendingList:
      return withLengthAt(4);
    case LogType::kCommitV7:
    case LogType::kHeuristicCommitV7:
      return fromOffset(4);
    case LogType::kNormalCommit:
    case LogType::kHeuristicCommit:
    case LogType::kUnknownCommit:
      return withLengthAt(8);
    case LogType::kMppSubordinateCommit:
      return fromOffset(30);
    case LogType::kMppCoordinatorCommit: {
      // The bit count fills bytes 26 and 27, so the id may start at 28 at the earliest. 8 bits
      // give 8 / 8 + 27 = 28, and the default 16 gives 29; fewer than 8 would give 27.
      if (mppBits < 8) throw std::invalid_argument("testkit: the bit count field overlaps the id");
      Bytes b = fromOffset(mppBits / 8 + 27);
      PutU16(b, 26, mppBits);
      return b;
    }
    case LogType::kMppSubordinatorCommitV7:
    case LogType::kForget:
      return fromOffset(12);
    default:
      throw std::invalid_argument("testkit: not a commit record type");
  }
}

Bytes LogRecordBuilder::AbortBody() { return Bytes{0x00, 0x00, 0x00, 0x00}; }

}  // namespace testkit
