// Builder of DB2 recovery log records in the form the read-log interface
// delivers them: the record's 6-byte LSN, the log-manager header and the
// body. Every layout is encoded here from the byte tables; multi-byte
// integers are in the host's byte order, LSNs and URIDs always big-endian.
//
// Log-manager header (offsets from the start of the record, after the LSN):
//   0 u32 record length (header + body)   4 u16 type   6 u16 flags
//   8 PrevTranLSN (6)   14 URID (6)   20 compensation LSN (6, types 0x42 and
//   0x43)   26 propagatable LSN (6, type 0x43 with flag 0x0002); the body
//   follows the header (20, 26 or 32 bytes).
//
// Data-manager body (component 1):
//   0 u8 component  1 u8 function  2 u16 table space  4 u16 table  6 u16 -
//   8 u32 RID  12 u16 image length (114: mask offset - 4)  14 u16 (114: mask
//   length)  16 u16 (114: mask start)  18 row image (129/130: at 22).
//   An update holds the before image, a second 18-byte header and the after
//   image; a full masked update (108) its mask at 24.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "HostBytes.h"

namespace testkit {

using Lsn = std::array<uint8_t, 6>;

// The 48-bit number as six big-endian bytes.
Lsn LsnOf(uint64_t value);

namespace LogType {
constexpr uint16_t kNormalAbort = 0x41, kBackoutFree = 0x42, kCompensation = 0x43;
constexpr uint16_t kLocalPendingList = 0x45, kForgetV7 = 0x46, kLoadPendingList = 0x47;
constexpr uint16_t kHeuristicAbort = 0x49, kCommitV7 = 0x4D, kNormal = 0x4E, kBackupEnd = 0x4F;
constexpr uint16_t kGlobalPendingList = 0x51, kRedo = 0x52, kUndo = 0x55, kHeuristicCommitV7 = 0x59;
constexpr uint16_t kMppCoordinatorCommit = 0x63, kBackupStart = 0x6F, kMppSubordinatorCommitV7 = 0x73;
constexpr uint16_t kMppSync = 0x80, kNormalCommit = 0x84, kMppSubordinateCommit = 0x85, kNameless = 0x86;
constexpr uint16_t kHeuristicCommit = 0x87, kForget = 0x88, kUnknownCommit = 0x8A;
}  // namespace LogType

namespace LogFlag {
constexpr uint16_t kRedoAlways = 0x0001, kPropagatable = 0x0002, kConditionallyRecoverable = 0x0080;
}

namespace Component {
constexpr uint8_t kDataManager = 1, kLongField = 3, kDataObject = 4, kLob = 5, kDatalink = 8, kAuthId = 12;
}

namespace DmFunction {
constexpr uint8_t kDelete = 106, kFullMaskedUpdate = 108, kPartialMaskedUpdate = 114, kInsert = 118;
constexpr uint8_t kUpdate = 120, kDeleteFromEmptyPage = 129, kInsertToEmptyPage = 130;
}

// Row-image record types (low 4 bits of image byte 0).
namespace ImageType {
constexpr uint8_t kOrdinary = 0, kPointer = 2, kOverflow = 4;
}

struct LogHeader {
  Lsn lsn{};
  uint16_t type = LogType::kNormal;
  uint16_t flags = 0;
  Lsn prevTranLsn{};
  Lsn urid{};
  Lsn compensationLsn{};  // written for types 0x42 and 0x43 only
  Lsn propagatableLsn{};  // written for type 0x43 with the propagatable flag only

  // 20; 26 for types 0x42 and 0x43; 32 for 0x43 with the propagatable flag.
  size_t Length() const;
};

// Where a data-manager record points.
struct RowTarget {
  uint16_t tablespace = 0;
  uint16_t table = 0;
  uint32_t rid = 0;
};

class LogRecordBuilder {
 public:
  // The record as the read-log interface delivers it: LSN, header, body. The
  // header's length field is header length + body size unless lengthField is
  // given (to build records that lie about their length).
  static Bytes Raw(const LogHeader& header, const Bytes& body, int64_t lengthField = -1);

  // --- Data-manager bodies ---
  // The 18-byte header; field12/14/16 are the three u16 fields at 12, 14, 16.
  static Bytes DmHeader(uint8_t function, const RowTarget& target, uint16_t field12 = 0,
                        uint16_t field14 = 0, uint16_t field16 = 0);
  static Bytes Insert(const RowTarget& target, const Bytes& image);
  static Bytes Delete(const RowTarget& target, const Bytes& image);
  static Bytes Update(const RowTarget& target, const Bytes& before, const Bytes& after);
  // Functions 129 and 130: four bytes (zero) between the header and the image.
  static Bytes EmptyPage(uint8_t function, const RowTarget& target, const Bytes& image);
  // Function 108: six bytes (zero) after the header, the mask at 24.
  static Bytes FullMaskedUpdate(const RowTarget& target, const Bytes& mask);
  // Function 114: the mask at 16; its offset into the row image - 4 at 12
  // (16-bit, so an offset below 4 wraps), its length at 14.
  static Bytes PartialMaskedUpdate(const RowTarget& target, uint16_t maskOffset, const Bytes& mask);

  // --- Row images of the record kinds the data manager logs ---
  // A pointer record: type 2, length 8, the RID of the row's overflow record.
  static Bytes PointerImage(uint32_t overflowRid);
  // An overflow record: the row image with its record type set to 4.
  static Bytes OverflowImage(const Bytes& row);
  // A bare record header of length 8 (no data) with the given layout byte.
  static Bytes HeaderOnlyImage(uint8_t layout = 1);

  // --- Other component records ---
  // Long-field, data-object and LOB manager records: 2 u16 object table
  // space, 4 u16 object id, 6 u16 table space, 8 u16 table, then the rest.
  static Bytes ObjectRecord(uint8_t component, uint8_t function, uint16_t objectTablespace,
                            uint16_t objectId, uint16_t tablespace, uint16_t table, const Bytes& rest = {});
  // Component 12, function 4: u16 length at 14, the id at 16.
  static Bytes AuthIdRecord(const std::string& authId);

  // --- Transaction ends ---
  // Commit records of every commit type with the time at body offset 0 and
  // the authorisation id where the type keeps it: 0x45 u16 length at 4, id
  // at 6; 0x4D and 0x59 id from 4 to the end; 0x84, 0x87, 0x8A u16 length at
  // 8, id at 10; 0x85 id from 30; 0x63 u16 bit count n at 26, id from
  // n/8 + 27 (the body is sized to fit); 0x73 and 0x88 keep none.
  static Bytes CommitBody(uint16_t type, uint32_t time, const std::string& authId, uint16_t mppBits = 16);
  // An abort record's body: a few bytes of no meaning to the reader.
  static Bytes AbortBody();
};

}  // namespace testkit
