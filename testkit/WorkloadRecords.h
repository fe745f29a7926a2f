// Bodies of the records a workload writes beyond LogRecordBuilder's: the
// data-manager records of one or two row records (also those a rollback
// writes), and the long-field and LOB managers' records.
//
// Long-field manager (component 3), after the 10-byte object header (object
// table space and id, table space and table at 2, 4, 6, 8):
//   10 u16 length in 512-byte sectors   12 u32 position in sectors
//   allocation 105 and release 106: 24 u32 the value's length (28 bytes)
//   data 113: the value from 20
// LOB manager (component 5):
//   10 u8 object type (3, the LOB object)  12 u32 length  16 u64 byte offset
//   start 30: 24 bytes; data 61: the data from 28; not logged 62: 28 bytes
#pragma once

#include <cstdint>
#include <string>

#include "HostBytes.h"
#include "LogRecordBuilder.h"

namespace testkit {

namespace DmFunction {
// What a rollback writes for each row record it undoes.
constexpr uint8_t kUndoInsert = 110, kUndoDelete = 111, kUndoUpdate = 112;
constexpr uint8_t kUndoInsertToEmptyPage = 131, kUndoDeleteFromEmptyPage = 132;
}  // namespace DmFunction

namespace DomFunction {
constexpr uint8_t kDropTable = 4, kCreateTable = 101;
}

namespace LongFieldFunction {
constexpr uint8_t kAllocate = 105, kRelease = 106, kData = 113;
}

namespace LobFunction {
constexpr uint8_t kStart = 30, kData = 61, kNotLogged = 62;
constexpr uint8_t kLobObjectType = 3;
}  // namespace LobFunction

class WorkloadRecords {
 public:
  // A data-manager body holding one row record: the 18-byte header (the
  // record's length at 12), then the record; functions 129 to 132 with
  // four bytes between.
  static Bytes OneImage(uint8_t function, const RowTarget& target, const Bytes& image);
  // One holding two, shaped like an update.
  static Bytes TwoImages(uint8_t function, const RowTarget& target, const Bytes& first, const Bytes& second);
  // The record of the other direction: what a rollback writes for a row
  // record of this function.
  static uint8_t UndoFunction(uint8_t function);

  static Bytes LongField(uint8_t function, const RowTarget& table, uint32_t length, uint32_t position);
  static Bytes LongFieldData(const RowTarget& table, uint32_t position, const std::string& value);
  // data: null for the start and not-logged records.
  static Bytes Lob(uint8_t function, const RowTarget& table, uint32_t length, uint64_t offset,
                   const std::string* data);
  // The object header alone: what a rollback writes for a long-field or LOB
  // record, and the data object manager's records.
  static Bytes ObjectHeader(uint8_t component, uint8_t function, const RowTarget& table);
};

}  // namespace testkit
