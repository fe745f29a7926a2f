// The log-record builder against hand-laid bytes, so that the records the
// engine is tested with follow the byte tables.
#include <gtest/gtest.h>

#include "LogRecordBuilder.h"

using namespace testkit;

// The hand-laid bytes cover the longest header. The length field counts 32 + 1 and leaves out the
// six LSN bytes in front, so the whole record is 39 bytes.
TEST(LogRecordBuilderTest, RawRecordOfEachHeaderLength) {
  LogHeader h;
  h.lsn = LsnOf(0x0102030405);
  h.type = LogType::kCompensation;
  h.flags = LogFlag::kPropagatable;
  h.prevTranLsn = LsnOf(0x11);
  h.urid = LsnOf(0x22);
  h.compensationLsn = LsnOf(0x33);
  h.propagatableLsn = LsnOf(0x44);
  const Bytes r = LogRecordBuilder::Raw(h, {0xEE});
  const Bytes expected = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05,  // LSN, big-endian
                          33,   0,    0,    0,                 // length: header 32 + body 1
                          0x43, 0,    0x02, 0,                 // type, flags
                          0,    0,    0,    0,    0,    0x11,  // PrevTranLSN
                          0,    0,    0,    0,    0,    0x22,  // URID
                          0,    0,    0,    0,    0,    0x33,  // compensation LSN
                          0,    0,    0,    0,    0,    0x44,  // propagatable LSN
                          0xEE};
  EXPECT_EQ(r, expected);
  // Without the flag the propagatable LSN drops out, and 32 bytes become 26. The fields in h stay
  // set, so the length follows type and flags and not the values.
  h.flags = 0;
  EXPECT_EQ(LogRecordBuilder::Raw(h, {}).size(), 6u + 26);
  // The flag that gave a compensation record 32 header bytes gives 26 here and 20 for a normal
  // record.
  h.type = LogType::kBackoutFree;
  h.flags = LogFlag::kPropagatable;
  EXPECT_EQ(LogRecordBuilder::Raw(h, {}).size(), 6u + 26);
  h.type = LogType::kNormal;
  EXPECT_EQ(LogRecordBuilder::Raw(h, {}).size(), 6u + 20);
  // The third argument replaces the computed length, which would be 20 + 2 = 22. This lets a test
  // lay down a record whose length is wrong.
  EXPECT_EQ(GetU32(LogRecordBuilder::Raw(h, {1, 2}, 99), 6), 99u);
}

TEST(LogRecordBuilderTest, DataManagerBodies) {
  const RowTarget t = {0x0102, 0x0304, 0x05060708};
  const Bytes image = {0x00, 0x00, 10, 0, 1, 0, 2, 0, 0xAA, 0xBB};
  // The target's three numbers lie low byte first at bytes 2, 4 and 8, and the image length, 10,
  // at byte 12. The image follows these 18 bytes.
  const Bytes header = {1, 118, 0x02, 0x01, 0x04, 0x03, 0, 0, 0x08, 0x07, 0x06, 0x05, 10, 0, 0, 0, 0, 0};
  Bytes insert = header;
  insert.insert(insert.end(), image.begin(), image.end());
  EXPECT_EQ(LogRecordBuilder::Insert(t, image), insert);

  const Bytes update = LogRecordBuilder::Update(t, image, {0, 0, 8, 0, 1, 0, 0, 0});
  // An update is two such parts back to back, each with its own 18-byte header: the first ends at
  // 18 + 10 = 28, where the second starts with the same function code, 120.
  ASSERT_EQ(update.size(), 18u + 10 + 18 + 8);
  EXPECT_EQ(update[1], 120);
  EXPECT_EQ(GetU16(update, 12), 10);
  EXPECT_EQ(update[28], 1);
  EXPECT_EQ(update[29], 120);
  EXPECT_EQ(GetU32(update, 28 + 8), 0x05060708u);
  EXPECT_EQ(GetU16(update, 28 + 12), 8);

  const Bytes emptyPage = LogRecordBuilder::EmptyPage(DmFunction::kInsertToEmptyPage, t, image);
  // The header is 22 bytes here, four more than for an insert.
  ASSERT_EQ(emptyPage.size(), 22u + 10);
  EXPECT_EQ(emptyPage[1], 130);
  EXPECT_EQ(Bytes(emptyPage.begin() + 22, emptyPage.end()), image);

  const Bytes full = LogRecordBuilder::FullMaskedUpdate(t, {0xF0, 0x0F});
  // The mask starts at byte 24, so two mask bytes give 26.
  ASSERT_EQ(full.size(), 26u);
  EXPECT_EQ(full[1], 108);
  EXPECT_EQ(full[24], 0xF0);

  const Bytes partial = LogRecordBuilder::PartialMaskedUpdate(t, 2, {0xF0, 0x0F, 0x11});
  ASSERT_EQ(partial.size(), 19u);
  EXPECT_EQ(partial[1], 114);
  // The argument 2 is stored negated: 0xFFFE is -2 in sixteen bits.
  EXPECT_EQ(GetU16(partial, 12), 0xFFFE);
  EXPECT_EQ(GetU16(partial, 14), 3);
  // The mask starts at byte 16, and F0 0F read low byte first is 0x0FF0.
  EXPECT_EQ(GetU16(partial, 16), 0x0FF0);

  EXPECT_EQ(LogRecordBuilder::PointerImage(0x0A0B0C0D), (Bytes{2, 0, 8, 0, 0x0D, 0x0C, 0x0B, 0x0A}));
  EXPECT_EQ(LogRecordBuilder::OverflowImage(image)[0], 4);
  EXPECT_EQ(LogRecordBuilder::HeaderOnlyImage(), (Bytes{0, 0, 8, 0, 1, 0, 0, 0}));
}

TEST(LogRecordBuilderTest, CommitBodiesKeepTimeAndIdWhereTheTypeDoes) {
  // Each row gives the byte where the id starts and, where the type has one, the byte of its
  // 16-bit length. For the coordinator commit, 16 / 8 + 27 puts the id at 29.
  struct Case {
    uint16_t type;
    size_t idAt;
    int lengthAt;  // -1: the id runs to the end
  } cases[] = {
      {LogType::kLocalPendingList, 6, 4}, {LogType::kCommitV7, 4, -1},          {LogType::kHeuristicCommitV7, 4, -1},
      {LogType::kNormalCommit, 10, 8},    {LogType::kHeuristicCommit, 10, 8},   {LogType::kUnknownCommit, 10, 8},
      {LogType::kMppSubordinateCommit, 30, -1}, {LogType::kMppCoordinatorCommit, 16 / 8 + 27, -1},
  };
  for (const Case& c : cases) {
    const Bytes b = LogRecordBuilder::CommitBody(c.type, 0x01020304, "ID");
    EXPECT_EQ(GetU32(b, 0), 0x01020304u) << c.type;
    // The id is two bytes and ends the body, so the size also proves that nothing is laid after
    // it.
    ASSERT_EQ(b.size(), c.idAt + 2) << c.type;
    EXPECT_EQ(b[c.idAt], 'I') << c.type;
    if (c.lengthAt >= 0) {
      EXPECT_EQ(GetU16(b, c.lengthAt), 2) << c.type;
    }
  }
  // The fourth argument must come back from the 16-bit field at byte 26.
  EXPECT_EQ(GetU16(LogRecordBuilder::CommitBody(LogType::kMppCoordinatorCommit, 0, "X", 40), 26), 40);
  const Bytes auth = LogRecordBuilder::AuthIdRecord("AB");
  // The id's length is at byte 14 and the id itself at 16, with no terminator: 18 bytes in all.
  EXPECT_EQ(auth, (Bytes{12, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 'A', 'B'}));
}
