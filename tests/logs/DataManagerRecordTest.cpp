// Data-manager bodies: row images, masks, RIDs, pointer and overflow
// records, synthesised records and fixed-section corrections, on records
// built by testkit with rows from the row writer.
#include <gtest/gtest.h>

#include <cstring>

#include "LogTestUtil.h"
#include "logs/SDB2LogRecordDataField.h"

using namespace logtest;
using testkit::LogRecordBuilder;
using testkit::RowTarget;
namespace Fn = testkit::DmFunction;

namespace {

// Bodies are built from these three numbers and the accessors must give them back. The synthesis
// tests below pass 3 and 17 as literals, so a change here does not reach them.
const RowTarget kTarget = {3, 17, 0x00012A05};

// Positions are compared as distances from the start of the body, since the address of the buffer
// differs from run to run. The pointer must lie in this record's own buffer; for a null pointer
// the result means nothing.
size_t Offset(const DB2LogRecord& r, const char* p) { return static_cast<size_t>(p - r.GetDataBuffer()); }

// Cuts a whole row image out of the body by the two-byte length stored at byte 2 of the image.
// That length counts the image's own header, so p + length is the end. There is no bounds check
// here: p must point at a complete image.
Bytes ImageAt(const DB2LogRecord& r, const char* p) {
  uint16_t length;
  // Copied rather than read through a cast pointer because an image can start at an odd offset,
  // such as 57 for the after image in the first test.
  std::memcpy(&length, p + 2, 2);
  (void)r;
  return Bytes(p, p + length);
}

}  // namespace

// Runs the same accessors over five kinds of record, so that a layout difference shows up as one
// failing case. Kinds differ in where the first image starts, in whether a second image exists and
// in which of the before and after images they report.
TEST(DataManagerRecordTest, RowImagesOfEachRecordKind) {
  const Bytes row = SmallRow(7, "seven");       // 8 + 8 fixed + 5
  const Bytes after = SmallRow(8, "eighteen");  // 8 + 8 fixed + 8
  struct Case {
    const char* name;
    Bytes body;
    // Offset of the first image in the body: 18 bytes precede it in plain inserts, deletes and
    // updates, and 22 in the two empty-page kinds.
    size_t first;
    uint16_t firstLength;
    bool insDel, update;
    // The empty-page kinds have 0 for both although they carry a row and count as valid inserts or
    // deletes. Their row is reached through GetFirstDetailsRecord, not through the initial and
    // final image calls.
    int initial, final;  // image length, 0 when the record has none
  } cases[] = {
      {"insert", LogRecordBuilder::Insert(kTarget, row), 18, 21, true, false, 0, 21},
      {"delete", LogRecordBuilder::Delete(kTarget, row), 18, 21, true, false, 21, 0},
      {"update", LogRecordBuilder::Update(kTarget, row, after), 18, 21, false, true, 21, 24},
      {"delete from empty page", LogRecordBuilder::EmptyPage(Fn::kDeleteFromEmptyPage, kTarget, row), 22, 21, true,
       false, 0, 0},
      {"insert to empty page", LogRecordBuilder::EmptyPage(Fn::kInsertToEmptyPage, kTarget, row), 22, 21, true,
       false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DB2LogRecord r;
    Normal(r, c.body);
    EXPECT_EQ(r.GetRID(), kTarget.rid);
    EXPECT_EQ(r.GetTablespaceId(), kTarget.tablespace);
    EXPECT_EQ(r.GetTableId(), kTarget.table);
    EXPECT_EQ(Offset(r, r.GetFirstDetailsRecord()), c.first);
    EXPECT_EQ(r.GetFirstDetailsRecordLength(), c.firstLength);
    EXPECT_EQ(r.GetFirstDetailsVariableRecordType(), 1);
    EXPECT_EQ(r.GetFirstDetailsLengthFixedSection(), 8);
    EXPECT_FALSE(r.IsFirstDetailsRecordTypePointer());
    EXPECT_FALSE(r.IsFirstDetailsRecordTypeOverflow());
    EXPECT_EQ(ImageAt(r, r.GetFirstDetailsRecord()), row);
    EXPECT_EQ(r.IsValidInsDel(), c.insDel);
    EXPECT_EQ(r.IsValidUpdate(), c.update);
    char* image = nullptr;
    EXPECT_EQ(r.GetInitialDataImage(&image), c.initial);
    // With a length of 0 there is no image to locate, so the pointer is looked at only when a
    // length came back.
    if (c.initial) {
      EXPECT_EQ(Offset(r, image), 18u);
    }
    image = nullptr;
    EXPECT_EQ(r.GetFinalDataImage(&image), c.final);
    if (c.final) {
      EXPECT_EQ(ImageAt(r, image), c.update ? after : row);
    }
    if (c.update) {
      // The second image follows an 18-byte header, the 21-byte before image and another 18-byte
      // header: 18 + 21 + 18 = 57.
      EXPECT_EQ(Offset(r, r.GetSecondDetailsRecord()), 36u + 21);
      EXPECT_EQ(r.GetSecondDetailsRecordLength(), 24);
      EXPECT_EQ(r.GetSecondDetailsVariableRecordType(), 1);
      EXPECT_EQ(r.GetSecondDetailsLengthFixedSection(), 8);
      EXPECT_FALSE(r.IsSecondDetailsRecordTypePointer());
      EXPECT_FALSE(r.IsSecondDetailsRecordTypeOverflow());
    } else {
      // KeyOf turns a refusal into its message key, and gives an empty string when the call
      // succeeds. A record without a second image must refuse the request instead of returning a
      // pointer.
      EXPECT_EQ(KeyOf([&] { r.GetSecondDetailsRecord(); }), "QEV0181E");
    }
    // A seek to the first image sets both the start and the cursor to it.
    r.SeekFirstDetailsDataImage();
    EXPECT_EQ(Offset(r, r.GetImageCursor()), c.first);
    EXPECT_EQ(r.GetImageStart(), r.GetImageCursor());
    // The cursor size runs to the end of the body, not to the end of the image. For the update the
    // body is 18 + 21 + 18 + 24 = 81 bytes, so 63 remain after offset 18.
    EXPECT_EQ(r.GetImageCursorSize(), r.GetDataBufferSize() - c.first);
    if (c.update) {
      // Seeking the second image moves the cursor alone: the start stays at 18 from the first
      // seek, which is why the order of the two seeks matters here.
      r.SeekSecondDetailsDataImage();
      EXPECT_EQ(Offset(r, r.GetImageCursor()), 57u);
      EXPECT_EQ(Offset(r, r.GetImageStart()), 18u);
    }
  }
}

// Pointer and overflow are properties of an image, not of the record, so an update can have a
// different answer for its before and after side. The cases cover both flags on the first image
// and both on the second.
TEST(DataManagerRecordTest, PointerAndOverflowImages) {
  const Bytes pointer = LogRecordBuilder::PointerImage(0x0700);
  const Bytes overflow = LogRecordBuilder::OverflowImage(SmallRow(1, "o"));
  const Bytes row = SmallRow(1, "r");
  struct Case {
    const char* name;
    Bytes body;
    bool firstPointer, firstOverflow, secondPointer, secondOverflow;
  } cases[] = {
      {"delete of a pointer", LogRecordBuilder::Delete(kTarget, pointer), true, false, false, false},
      {"delete of an overflow record", LogRecordBuilder::Delete(kTarget, overflow), false, true, false, false},
      {"update from a pointer", LogRecordBuilder::Update(kTarget, pointer, row), true, false, false, false},
      {"update to an overflow record", LogRecordBuilder::Update(kTarget, row, overflow), false, false, false, true},
      {"update of pointers", LogRecordBuilder::Update(kTarget, pointer, pointer), true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DB2LogRecord r;
    Normal(r, c.body);
    EXPECT_EQ(r.IsFirstDetailsRecordTypePointer(), c.firstPointer);
    EXPECT_EQ(r.IsFirstDetailsRecordTypeOverflow(), c.firstOverflow);
    // Deletes have no second image, so the second pair of flags is checked for updates alone. The
    // false values in the delete rows are placeholders.
    if (r.GetFunctionId() == Fn::kUpdate) {
      EXPECT_EQ(r.IsSecondDetailsRecordTypePointer(), c.secondPointer);
      EXPECT_EQ(r.IsSecondDetailsRecordTypeOverflow(), c.secondOverflow);
    }
  }
}

// A valid insert, delete or update needs complete row images as well as the right function. Both
// predicates are asked about each record and must answer false, not throw, for kinds and lengths
// that do not fit.
TEST(DataManagerRecordTest, ValidityOfInsertsDeletesAndUpdates) {
  const Bytes row = SmallRow(1, "a");
  const Bytes fixedOnly = SmallRow(1, "a", 0);  // record format 0
  const Bytes headerOnly = LogRecordBuilder::HeaderOnlyImage();
  // Shortens the body from its end while the lengths stored inside stay as they were, so an image
  // then claims more bytes than are left. The body is taken by value, which leaves the source
  // intact.
  auto cut = [](Bytes b, size_t less) {
    b.resize(b.size() - less);
    return b;
  };
  struct Case {
    const char* name;
    Bytes body;
    bool insDel, update;
  } cases[] = {
      {"insert", LogRecordBuilder::Insert(kTarget, row), true, false},
      {"insert, format 0", LogRecordBuilder::Insert(kTarget, fixedOnly), false, false},
      {"insert, header only", LogRecordBuilder::Insert(kTarget, headerOnly), false, false},
      {"delete, pointer (length 8)", LogRecordBuilder::Delete(kTarget, LogRecordBuilder::PointerImage(5)), false,
       false},
      {"insert cut short", cut(LogRecordBuilder::Insert(kTarget, row), 1), false, false},
      {"insert to empty page", LogRecordBuilder::EmptyPage(Fn::kInsertToEmptyPage, kTarget, row), true, false},
      {"update", LogRecordBuilder::Update(kTarget, row, row), false, true},
      {"update, before header only", LogRecordBuilder::Update(kTarget, headerOnly, row), false, false},
      {"update, after format 0", LogRecordBuilder::Update(kTarget, row, fixedOnly), false, false},
      {"update cut in the after image", cut(LogRecordBuilder::Update(kTarget, row, row), 3), false, false},
      {"update cut in the second header", cut(LogRecordBuilder::Update(kTarget, row, row), row.size() + 10), false,
       false},
      {"partial masked update", LogRecordBuilder::PartialMaskedUpdate(kTarget, 12, {1, 2}), false, false},
      {"full masked update", LogRecordBuilder::FullMaskedUpdate(kTarget, {1, 2}), false, false},
  };
  // With the 17-byte row an update body is 18 + 17 + 18 + 17 = 70 bytes. Cutting row.size() + 10 =
  // 27 leaves 43, so the second header, which starts at 35, has 8 of its 18 bytes. Cutting 3
  // leaves both headers whole and damages only the after image.
  for (const Case& c : cases) {
    DB2LogRecord r;
    Normal(r, c.body);
    EXPECT_EQ(r.IsValidInsDel(), c.insDel) << c.name;
    EXPECT_EQ(r.IsValidUpdate(), c.update) << c.name;
  }
}

// Separates two refusals: QEV0181E when the record is not of a kind that has the image, and
// QEV0613E when the kind is right but the image does not fit in the body.
TEST(DataManagerRecordTest, ImageAccessorsRefuseWhatIsNotThereOrNotTheirs) {
  const Bytes row = SmallRow(1, "abc");
  struct Case {
    const char* name;
    uint16_t type;
    Bytes body;
    const char* first;   // key of GetFirstDetailsRecord, "" when it answers
    const char* second;  // the same for GetSecondDetailsRecord
  } cases[] = {
      {"insert", testkit::LogType::kNormal, LogRecordBuilder::Insert(kTarget, row), "", "QEV0181E"},
      {"redo record", testkit::LogType::kRedo, LogRecordBuilder::Insert(kTarget, row), "QEV0181E", "QEV0181E"},
      {"long-field record", testkit::LogType::kNormal, LogRecordBuilder::ObjectRecord(3, 0x71, 1, 2, 3, 4),
       "QEV0181E", "QEV0181E"},
      {"insert without image", testkit::LogType::kNormal, LogRecordBuilder::DmHeader(Fn::kInsert, kTarget),
       "QEV0613E", "QEV0181E"},
      {"image longer than the body", testkit::LogType::kNormal, [&] {
         Bytes b = LogRecordBuilder::Insert(kTarget, row);
         // Byte 20 is the image's length field, 2 bytes into the image at 18. The value 400
         // reaches far past the end of this body.
         testkit::PutU16(b, 20, 400);
         return b;
       }(), "QEV0613E", "QEV0181E"},
      {"image shorter than its header", testkit::LogType::kNormal, [&] {
         Bytes b = LogRecordBuilder::Insert(kTarget, row);
         // The stored length includes the image header, so a value of 4 cannot describe a row
         // image even though these 4 bytes lie inside the body.
         testkit::PutU16(b, 20, 4);
         return b;
       }(), "QEV0613E", "QEV0181E"},
      {"update with a second image past the body", testkit::LogType::kNormal, [&] {
         Bytes b = LogRecordBuilder::Update(kTarget, row, row);
         // One missing byte affects the after image alone. The first image must still be readable,
         // so each image is checked by itself.
         b.resize(b.size() - 1);
         return b;
       }(), "", "QEV0613E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DB2LogRecord r;
    Decode(r, Header(c.type), c.body);
    EXPECT_EQ(KeyOf([&] { r.GetFirstDetailsRecord(); }), c.first);
    EXPECT_EQ(KeyOf([&] { r.GetSecondDetailsRecord(); }), c.second);
  }
  // Accessors without type test still refuse an image outside the body.
  DB2LogRecord r;
  // The function says insert but no image follows the header. These calls report QEV0613E even
  // where they ask for a second image, unlike GetSecondDetailsRecord, which would refuse an insert
  // by its kind first.
  Normal(r, LogRecordBuilder::DmHeader(Fn::kInsert, kTarget));
  for (auto call : std::vector<std::function<void()>>{
           [&] { r.GetFirstDetailsRecordLength(); }, [&] { r.GetFirstDetailsVariableRecordType(); },
           [&] { r.GetFirstDetailsLengthFixedSection(); }, [&] { r.SeekFirstDetailsDataImage(); },
           [&] { r.SeekSecondDetailsDataImage(); }, [&] { r.GetSecondDetailsRecordLength(); },
           [&] {
             char* p;
             r.GetFinalDataImage(&p);
           }}) {
    EXPECT_EQ(KeyOf(call), "QEV0613E");
  }
  // A refused seek must not leave a cursor behind, otherwise a caller that catches the error could
  // read on from a bad position.
  EXPECT_EQ(r.GetImageCursor(), nullptr);
}

// Partial and full masked updates keep the mask at different places, 16 and 24. The partial form
// reports the offset given to the builder, while the full form reports 8 in both cases.
TEST(DataManagerRecordTest, MaskGeometry) {
  const Bytes mask = {0x0F, 0xF0, 0x55};
  struct Case {
    const char* name;
    Bytes body;
    unsigned short offset, length;
    // Null means that the record has no mask. An empty mask in a full masked update is different:
    // its length is 0 but a pointer to offset 24 is still returned, so length alone does not tell
    // the two apart.
    int maskAt;  // -1: no mask
  } cases[] = {
      {"partial", LogRecordBuilder::PartialMaskedUpdate(kTarget, 30, mask), 30, 3, 16},
      {"partial, offset wraps", LogRecordBuilder::PartialMaskedUpdate(kTarget, 2, mask), 2, 3, 16},
      {"full", LogRecordBuilder::FullMaskedUpdate(kTarget, mask), 8, 3, 24},
      {"full, empty mask", LogRecordBuilder::FullMaskedUpdate(kTarget, {}), 8, 0, 24},
      {"update", LogRecordBuilder::Update(kTarget, SmallRow(1, "a"), SmallRow(1, "b")), 0, 0, -1},
      {"insert", LogRecordBuilder::Insert(kTarget, SmallRow(1, "a")), 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DB2LogRecord r;
    Normal(r, c.body);
    EXPECT_EQ(r.GetMaskOffset(), c.offset);
    EXPECT_EQ(r.GetMaskLength(), c.length);
    if (c.maskAt < 0) {
      EXPECT_EQ(r.GetMask(), nullptr);
    } else {
      EXPECT_EQ(Offset(r, r.GetMask()), static_cast<size_t>(c.maskAt));
      // Compares as many bytes as the case expects, so the empty mask passes with two empty
      // ranges.
      EXPECT_EQ(Bytes(r.GetMask(), r.GetMask() + c.length), Bytes(mask.begin(), mask.begin() + c.length));
    }
  }
  // A mask that does not lie inside the body is refused.
  Bytes partial = LogRecordBuilder::PartialMaskedUpdate(kTarget, 30, mask);
  // Byte 14 holds the mask length. Raising it from 3 to 4 makes the mask run from 16 to 20, one
  // byte beyond the 19-byte body.
  testkit::PutU16(partial, 14, 4);
  Bytes full = LogRecordBuilder::DmHeader(Fn::kFullMaskedUpdate, kTarget);
  // The offset and length calls are refused too, not just the pointer: none of the three gives a
  // partial answer about a mask that does not fit.
  for (const Bytes& body : {partial, full}) {
    DB2LogRecord r;
    Normal(r, body);
    EXPECT_EQ(KeyOf([&] { r.GetMaskOffset(); }), "QEV0611E");
    EXPECT_EQ(KeyOf([&] { r.GetMaskLength(); }), "QEV0611E");
    EXPECT_EQ(KeyOf([&] { r.GetMask(); }), "QEV0611E");
  }
}

// The RID takes bytes 8 to 11 of the body, so 12 bytes are just enough and 11 are not. A body that
// is too short gives 0, with no error.
TEST(DataManagerRecordTest, RIDNeedsItsFourBytes) {
  const Bytes body = LogRecordBuilder::Insert(kTarget, SmallRow(1, "a"));
  struct Case {
    size_t length;
    uint32_t rid;
  } cases[] = {{body.size(), kTarget.rid}, {12, kTarget.rid}, {11, 0}, {1, 0}};
  for (const Case& c : cases) {
    DB2LogRecord r;
    Normal(r, Bytes(body.begin(), body.begin() + c.length));
    EXPECT_EQ(r.GetRID(), c.rid) << c.length;
  }
}

// FakeUpdate builds a body from two images without padding: header, before image, header, after
// image, with 18 bytes for each header. For 21 and 24 bytes the second header is at 18 + 21 = 39,
// the after image at 57 and the end at 81.
TEST(DataManagerRecordTest, FakeUpdateGeometry) {
  struct Case {
    uint16_t beforeLength, afterLength;
    unsigned int body, second, after;
  } cases[] = {{20, 30, 86, 38, 56}, {21, 24, 81, 39, 57}, {8, 8, 52, 26, 44}, {2, 3, 41, 20, 38}, {0, 0, 36, 18, 36}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.beforeLength << "/" << c.afterLength);
    Bytes before(c.beforeLength, 0xB0), after(c.afterLength, 0xA0);
    DB2LogRecord r;
    // After the table number and the RID come three LSNs: the transaction's id, its previous LSN
    // and the record's own LSN. The distinct values 0x1000, 0x0FF0 and 0x2000 expose any mix-up.
    r.FakeUpdate(reinterpret_cast<const char*>(before.data()), c.beforeLength,
                 reinterpret_cast<const char*>(after.data()), c.afterLength, 3, 17, 0x12A05, ToLSN(0x1000),
                 ToLSN(0x0FF0), ToLSN(0x2000));
    ASSERT_EQ(r.GetDataBufferSize(), c.body);
    // The record size counts the 20-byte log header, which the data buffer does not contain.
    EXPECT_EQ(r.GetSize(), static_cast<int>(c.body + 20));
    EXPECT_EQ(r.GetHeaderLength(), 20);
    EXPECT_EQ(r.GetType(), 0);
    EXPECT_EQ(r.GetLSN(), "000000002000");
    EXPECT_EQ(r.GetURID(), "000000001000");
    EXPECT_EQ(r.GetPrevTranLSN(), "000000000FF0");
    const Bytes b(r.GetDataBuffer(), r.GetDataBuffer() + c.body);
    // Both headers must name the same table and RID, since accessors and later steps may read
    // either one.
    for (size_t header : {size_t{0}, size_t{c.second}}) {
      EXPECT_EQ(b[header], 1);
      EXPECT_EQ(b[header + 1], 120);
      EXPECT_EQ(testkit::GetU16(b, header + 2), 3);
      EXPECT_EQ(testkit::GetU16(b, header + 4), 17);
      EXPECT_EQ(testkit::GetU32(b, header + 8), 0x12A05u);
    }
    EXPECT_EQ(testkit::GetU16(b, 12), c.beforeLength);
    EXPECT_EQ(testkit::GetU16(b, c.second + 12), c.afterLength);
    // The images are filled with 0xB0 and 0xA0, so a correct length at byte 2 must have been
    // written by FakeUpdate. An image under 4 bytes has no room for that field: writing it into a
    // 2-byte before image would overwrite the start of the second header.
    if (c.beforeLength >= 4) {
      EXPECT_EQ(testkit::GetU16(b, 20), c.beforeLength);
      EXPECT_EQ(b[18], 0xB0);
    }
    if (c.afterLength >= 4) {
      EXPECT_EQ(testkit::GetU16(b, c.after + 2), c.afterLength);
      EXPECT_EQ(b[c.after], 0xA0);
      // The last byte shows that the after image was copied right to the end of the body.
      EXPECT_EQ(b.back(), 0xA0);
    }
  }
  // A record made from real rows is a valid update with both images.
  const Bytes before = SmallRow(1, "old"), after = SmallRow(1, "newer");
  DB2LogRecord r;
  r.FakeUpdate(reinterpret_cast<const char*>(before.data()), static_cast<uint16_t>(before.size()),
               reinterpret_cast<const char*>(after.data()), static_cast<uint16_t>(after.size()), 3, 17, 5,
               ToLSN(1), ToLSN(2), ToLSN(3));
  EXPECT_TRUE(r.IsValidUpdate());
  EXPECT_EQ(ImageAt(r, r.GetDataBuffer() + 18), before);
  char* image = nullptr;
  // Stops the test on a wrong length, because the next line reads through the returned pointer.
  ASSERT_EQ(r.GetFinalDataImage(&image), after.size());
  EXPECT_EQ(ImageAt(r, image), after);
}

// FakeInsert replaces the body, the transaction id and the previous LSN, but keeps the record's
// size and own LSN. The caller has to follow it with SetSize before the new body can be read in
// full.
TEST(DataManagerRecordTest, FakeInsertLeavesTheSizeToTheCaller) {
  // Written in format 0, which IsValidInsDel rejects for a decoded insert. The type of 1 seen
  // later can therefore come only from FakeInsert.
  const Bytes row = SmallRow(4, "four", 0);
  DB2LogRecord r;
  // A 3-byte body gives the record a known old size, 23 with the log header, and an LSN that must
  // survive the synthesis.
  Normal(r, {9, 9, 9});
  const int size = r.GetSize();
  r.FakeInsert(reinterpret_cast<const char*>(row.data()), static_cast<uint16_t>(row.size()), 3, 17, 0x0201,
               ToLSN(0x5000), ToLSN(0x4000));
  EXPECT_EQ(r.GetSize(), size);
  EXPECT_EQ(r.GetLSN(), "000000002000");
  EXPECT_EQ(r.GetURID(), "000000005000");
  EXPECT_EQ(r.GetPrevTranLSN(), "000000004000");
  EXPECT_EQ(r.GetDataBufferSize(), 3u);  // the old size still limits the body
  // Log header, data-manager header and row: 20 + 18 + 20 = 58 bytes for this row.
  r.SetSize(static_cast<unsigned int>(20 + 18 + row.size()));
  ASSERT_EQ(r.GetDataBufferSize(), 18 + row.size());
  EXPECT_EQ(r.GetFunctionId(), 118);
  EXPECT_EQ(r.GetRID(), 0x0201u);
  EXPECT_EQ(r.GetFirstDetailsVariableRecordType(), 1);  // set by the synthesis
  EXPECT_TRUE(r.IsValidInsDel());
  char* image = nullptr;
  EXPECT_EQ(r.GetFinalDataImage(&image), row.size());
  // A size beyond the body does not make the accessors read past it.
  r.SetSize(10000);
  // The readable size is the smaller of what the record size claims and what the body holds: 9980
  // are claimed, 38 exist.
  EXPECT_EQ(r.GetDataBufferSize(), 18 + row.size());
  Block packed = r.Pack();
  // Pack goes by the size that was set, not by the 38 bytes held: 9980 body bytes plus 58 bytes in
  // front make 10038.
  EXPECT_EQ(packed.GetSize(), 58u + 10000 - 20);
}

// An overflow record supplies the real row for an update or delete that carries only a pointer.
// Replacing an image of another length must shift what follows it, adjust the record size and take
// over the overflow record's RID in the matching header.
TEST(DataManagerRecordTest, ReplacingFirstAndSecondImages) {
  const Bytes pointer = LogRecordBuilder::PointerImage(0x0900);
  const Bytes row = SmallRow(5, "a longer row image");
  const Bytes after = SmallRow(5, "after");
  DB2LogRecord overflow;
  Normal(overflow, LogRecordBuilder::Insert({3, 17, 0x0900}, LogRecordBuilder::OverflowImage(row)));

  DB2LogRecord update;
  Normal(update, LogRecordBuilder::Update(kTarget, pointer, after));
  const int size = update.GetSize();
  update.SetFirstDetailsRecord(overflow);
  // A pointer image is 8 bytes and the row is 34, so the record grows by 26 and the after image
  // has to move by the same amount.
  const int d = static_cast<int>(row.size()) - 8;
  EXPECT_EQ(update.GetSize(), size + d);
  EXPECT_EQ(update.GetRID(), 0x0900u);
  EXPECT_EQ(update.GetFirstDetailsRecordLength(), row.size());
  EXPECT_TRUE(update.IsFirstDetailsRecordTypeOverflow());
  EXPECT_EQ(ImageAt(update, update.GetSecondDetailsRecord()), after);
  EXPECT_EQ(update.GetDataBufferSize(), 36 + row.size() + after.size());

  DB2LogRecord del;
  Normal(del, LogRecordBuilder::Delete(kTarget, pointer));
  del.SetFirstDetailsRecord(overflow);
  EXPECT_EQ(del.GetDataBufferSize(), 18 + row.size());
  // The image and RID come from an insert, but the target remains a delete: its function must not
  // turn into the source's 118.
  EXPECT_EQ(del.GetFunctionId(), 106);
  EXPECT_EQ(del.GetTablespaceId(), 3);

  DB2LogRecord second;
  Normal(second, LogRecordBuilder::Update(kTarget, after, pointer));
  second.SetSecondDetailsRecord(overflow);
  // Here the replaced image is the last thing in the body, so nothing moves behind it: 36 + 21 +
  // 34 = 91 bytes.
  EXPECT_EQ(second.GetDataBufferSize(), 36 + after.size() + row.size());
  EXPECT_EQ(second.GetSize(), 20 + static_cast<int>(second.GetDataBufferSize()));
  EXPECT_EQ(ImageAt(second, second.GetFirstDetailsRecord()), after);
  EXPECT_TRUE(second.IsSecondDetailsRecordTypeOverflow());
  EXPECT_EQ(second.GetSecondDetailsRecordLength(), row.size());
  // The RID sits 8 bytes into the 18-byte second header, thus 10 bytes before the second image.
  // With a 21-byte before image that is 57 - 10 = 47, and 0x0900 is stored low byte first.
  EXPECT_EQ(Bytes(second.GetDataBuffer() + 36 + after.size() - 10, second.GetDataBuffer() + 36 + after.size() - 6),
            Bytes({0x00, 0x09, 0x00, 0x00}));  // the other record's RID in the second header

  // Only data-manager records take part.
  DB2LogRecord commit;
  Decode(commit, Header(testkit::LogType::kNormalCommit), LogRecordBuilder::CommitBody(0x84, 1, "A"));
  // Here the source is of the wrong kind; in the next call the source is fine but the target is a
  // delete, which has no second image to replace.
  EXPECT_EQ(KeyOf([&] { update.SetFirstDetailsRecord(commit); }), "QEV0181E");
  EXPECT_EQ(KeyOf([&] { del.SetSecondDetailsRecord(overflow); }), "QEV0181E");
}

namespace {

// Builds a column description in which type, length, nullability and scale matter to these tests;
// the remaining arguments are neutral filler.
SDB2LogRecordDataField Col(const char* type, int length, bool nullable = false, int scale = 0) {
  std::vector<SColConstraint> none;
  return SDB2LogRecordDataField(icu::UnicodeString("C"), icu::UnicodeString(type), icu::UnicodeString(), nullable,
                                length, scale, none, ' ', icu::UnicodeString(), false, "", false, false);
}

}  // namespace

// CorrectFLPSizes rewrites the fixed-section length of both images from the column list. Expected
// values add up the column widths: 4 for an integer, one extra byte for a nullable column and 4
// for the slot of a varying column, which holds its offset and length.
TEST(DataManagerRecordTest, CorrectFLPSizesFromTheColumnList) {
  using namespace testkit;
  auto with = [](std::vector<Column> columns) { return RowWriter(std::move(columns)); };
  auto text = [](const std::string& s) { return Value::Data(RowWriter::Text(s)); };
  auto i32 = [](int v) { return Value::Data(RowWriter::Int32(v)); };
  NormalOptions layout1;
  layout1.layout = 1;

  struct Case {
    const char* name;
    std::vector<SDB2LogRecordDataField> columns;
    Bytes before, after;
    uint16_t first, second;  // expected fixed-section lengths
  };
  const RowWriter plain = with({Column::Of(FieldType::kInteger), Column::Of(FieldType::kChar, 5)});
  const RowWriter varying = with({Column::Of(FieldType::kInteger), Column::Of(FieldType::kVarchar, 20)});
  const RowWriter nullable = with({Column::Of(FieldType::kSmallint, 0, true), Column::Of(FieldType::kVarchar, 9),
                                   Column::Of(FieldType::kVargraphic, 9)});
  // Widths are 3 for the packed decimal, 8 for the graphic, 10 for the timestamp and 4 for the
  // varchar slot, 25 together. The graphic column is 8 bytes here but 4 characters in the column
  // list.
  const RowWriter mixed = with({Column::Decimal(5, 2), Column::Of(FieldType::kGraphic, 8),
                                Column::Of(FieldType::kTimestamp), Column::Of(FieldType::kVarchar, 9)});
  // The smallint with its null byte takes 3 bytes, so the two slots start at 3 and 7, after the
  // 8-byte image header. With offsets 16 and 11 the result must still be 11; going by the first
  // varying column alone would give 16.
  Bytes swapped = nullable.Normal({Value::Null(), text("abc"), text("xy")}, layout1);
  // The second varying column's data placed first: its offset is smaller.
  PutU16(swapped, 8 + 3, 16);
  PutU16(swapped, 8 + 7, 11);
  Bytes shortRow = varying.Normal({i32(1), text("a")}, layout1);
  NormalOptions one = layout1;
  // Ends the row after the integer, so its fixed section is 4 bytes and the varchar slot would lie
  // beyond the image. The correction must not read a slot there, while the after image of the same
  // update has one and gets 8.
  one.columnsWritten = 1;
  const Bytes firstOnly = varying.Normal({i32(1)}, one);
  const Case cases[] = {
      {"no varying columns", {Col("INTEGER", 4), Col("CHAR", 5)},
       plain.Normal({i32(1), Value::Data(RowWriter::Char("ab", 5))}, layout1),
       plain.Normal({i32(2), Value::Data(RowWriter::Char("cd", 5))}, layout1), 9, 9},
      {"one varchar", {Col("INTEGER", 4), Col("VARCHAR", 20)}, varying.Normal({i32(1), text("abc")}, layout1),
       varying.Normal({i32(1), text("abcdef")}, layout1), 8, 8},
      {"nullable smallint, varchar and vargraphic", {Col("SMALLINT", 2, true), Col("VARCHAR", 9), Col("VARGRAPHIC", 9)},
       nullable.Normal({Value::Null(), text("abc"), text("xy")}, layout1), swapped, 11, 11},
      {"decimal, graphic, timestamp, varchar", {Col("DECIMAL", 5, false, 2), Col("GRAPHIC", 4), Col("TIMESTAMP", 10),
                                                Col("VARCHAR", 9)},
       mixed.Normal({Value::Data(RowWriter::Packed(12345, 5)), text("abcdefgh"),
                     Value::Data(RowWriter::Timestamp(2001, 2, 3, 4, 5, 6, 7)), text("v")},
                    layout1),
       mixed.Normal({Value::Data(RowWriter::Packed(-1, 5)), text("ABCDEFGH"),
                     Value::Data(RowWriter::Timestamp(2002, 2, 3, 4, 5, 6, 7)), text("")},
                    layout1),
       25, 25},
      {"varchar beyond the before image", {Col("INTEGER", 4), Col("VARCHAR", 20)}, firstOnly, shortRow, 4, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes before = c.before, after = c.after;
    // Bytes 6 and 7 hold the fixed-section length. One image gets a value far too large and the
    // other 0, so a result that was left alone cannot pass.
    PutU16(before, 6, 0x7777);  // wrong on purpose
    PutU16(after, 6, 0);
    DB2LogRecord r;
    Normal(r, LogRecordBuilder::Update(kTarget, before, after));
    // The correction applies to valid updates only, so the damaged lengths must not make the
    // record invalid; otherwise the checks below would test nothing.
    ASSERT_TRUE(r.IsValidUpdate());
    std::vector<SDB2LogRecordDataField> columns = c.columns;
    r.CorrectFLPSizes(&columns);
    EXPECT_EQ(r.GetFirstDetailsLengthFixedSection(), c.first);
    EXPECT_EQ(r.GetSecondDetailsLengthFixedSection(), c.second);
  }

  // Nothing changes for a record that is not a valid update.
  DB2LogRecord insert;
  Bytes row = varying.Normal({i32(1), text("abc")}, layout1);
  PutU16(row, 6, 0x7777);
  Normal(insert, LogRecordBuilder::Insert(kTarget, row));
  std::vector<SDB2LogRecordDataField> columns = {Col("INTEGER", 4), Col("VARCHAR", 20)};
  insert.CorrectFLPSizes(&columns);
  // A null column list is accepted for this record, and the deliberately wrong length must come
  // through both calls unchanged.
  insert.CorrectFLPSizes(nullptr);
  EXPECT_EQ(insert.GetFirstDetailsLengthFixedSection(), 0x7777);
}
