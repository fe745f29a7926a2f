/*
 * Builds the byte bodies of row, long-field and LOB records, for the forward change as well as for
 * its compensation. Row records get a data-manager header before each image, while the long-value
 * records put their own fields behind the object header that LogRecordBuilder writes. The
 * functions share no state, and UndoFunction picks the code with which a caller builds the
 * compensating body.
 */
#include "WorkloadRecords.h"

#include <stdexcept>

namespace testkit {
namespace {

constexpr uint32_t kSector = 512;

// Rounds up to whole sectors: 512 bytes give 1, 513 give 2, and 0 gives 0.
uint16_t Sectors(uint32_t length) { return static_cast<uint16_t>((length + kSector - 1) / kSector); }

}  // namespace

Bytes WorkloadRecords::OneImage(uint8_t function, const RowTarget& target, const Bytes& image) {
  if (function == DmFunction::kInsertToEmptyPage || function == DmFunction::kDeleteFromEmptyPage ||
      function == DmFunction::kUndoInsertToEmptyPage || function == DmFunction::kUndoDeleteFromEmptyPage) {
    Bytes b = LogRecordBuilder::EmptyPage(function, target, image);
    // Byte 1 is set here so that the undo forms, which share this layout, carry their own function
    // code.
    b[1] = function;
    return b;
  }
  Bytes b = LogRecordBuilder::DmHeader(function, target, static_cast<uint16_t>(image.size()));
  Append(b, image);
  return b;
}

Bytes WorkloadRecords::TwoImages(uint8_t function, const RowTarget& target, const Bytes& first, const Bytes& second) {
  Bytes b = LogRecordBuilder::DmHeader(function, target, static_cast<uint16_t>(first.size()));
  Append(b, first);
  // The second image has a header of its own, since its length may differ from the first.
  Append(b, LogRecordBuilder::DmHeader(function, target, static_cast<uint16_t>(second.size())));
  Append(b, second);
  return b;
}

uint8_t WorkloadRecords::UndoFunction(uint8_t function) {
  switch (function) {
    case DmFunction::kInsert: return DmFunction::kUndoInsert;
    case DmFunction::kInsertToEmptyPage: return DmFunction::kUndoInsertToEmptyPage;
    case DmFunction::kDelete: return DmFunction::kUndoDelete;
    case DmFunction::kDeleteFromEmptyPage: return DmFunction::kUndoDeleteFromEmptyPage;
    // Masked updates share the undo of a full one, so their compensation needs both whole images.
    case DmFunction::kUpdate:
    case DmFunction::kFullMaskedUpdate:
    case DmFunction::kPartialMaskedUpdate: return DmFunction::kUndoUpdate;
    default: throw std::invalid_argument("testkit: no undo of data-manager function " + std::to_string(function));
  }
}

Bytes WorkloadRecords::ObjectHeader(uint8_t component, uint8_t function, const RowTarget& t) {
  return LogRecordBuilder::ObjectRecord(component, function, t.tablespace, t.table, t.tablespace, t.table);
}

Bytes WorkloadRecords::LongField(uint8_t function, const RowTarget& t, uint32_t length, uint32_t position) {
  // Offsets into rest are body offsets less 10, so the length put at 14 stands at body byte 24.
  Bytes rest(18, 0);  // body bytes 10 to 27
  PutU16(rest, 0, Sectors(length));
  PutU32(rest, 2, position);
  PutU32(rest, 14, length);
  return LogRecordBuilder::ObjectRecord(Component::kLongField, function, t.tablespace, t.table, t.tablespace, t.table,
                                        rest);
}

Bytes WorkloadRecords::LongFieldData(const RowTarget& t, uint32_t position, const std::string& value) {
  Bytes rest(10, 0);  // body bytes 10 to 19
  PutU16(rest, 0, Sectors(static_cast<uint32_t>(value.size())));
  PutU32(rest, 2, position);
  Append(rest, Bytes(value.begin(), value.end()));
  return LogRecordBuilder::ObjectRecord(Component::kLongField, LongFieldFunction::kData, t.tablespace, t.table,
                                        t.tablespace, t.table, rest);
}

Bytes WorkloadRecords::Lob(uint8_t function, const RowTarget& t, uint32_t length, uint64_t offset,
                           const std::string* data) {
  // A start record ends with the offset (6 + 8 = 14 bytes); the others have four more, which puts
  // the data at body byte 28.
  Bytes rest(function == LobFunction::kStart ? 14 : 18, 0);  // body bytes 10 to 23 or 27
  rest[0] = LobFunction::kLobObjectType;
  PutU32(rest, 2, length);
  PutHost<uint64_t>(rest, 6, offset);
  if (data) Append(rest, Bytes(data->begin(), data->end()));
  return LogRecordBuilder::ObjectRecord(Component::kLob, function, t.tablespace, t.table, t.tablespace, t.table, rest);
}

}  // namespace testkit
