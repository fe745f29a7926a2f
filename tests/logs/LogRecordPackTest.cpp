// The packed form of a log record: its byte layout, round trips with
// column states and attached overflow records, and damaged blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "LogTestUtil.h"
#include "TestUtil.h"
#include "foundation/FileStorage.h"
#include "foundation/Pusher.h"

using namespace logtest;
using testkit::LogRecordBuilder;

namespace {

// The key is the message format with its placeholders unfilled, so tests can compare it without
// knowing the two sizes.
const char kShifterKey[] = "requested data size is too big (%u > %u)";

// Header, body, column states and overflow records, recursively.
void ExpectSameRecord(const DB2LogRecord& a, const DB2LogRecord& b) {
  // Leaves out the previous column states, the code set and the ALFID, which the packed form or a
  // copy doesn't carry over. An ASSERT here ends just the current call, so at a nested level the
  // outer comparison goes on.
  EXPECT_EQ(a.GetSize(), b.GetSize());
  EXPECT_EQ(a.GetHeaderLength(), b.GetHeaderLength());
  EXPECT_EQ(a.GetType(), b.GetType());
  EXPECT_EQ(a.GetFlag(), b.GetFlag());
  EXPECT_TRUE(a.GetRawLSN() == b.GetRawLSN());
  EXPECT_TRUE(a.GetRawPrevTranLSN() == b.GetRawPrevTranLSN());
  EXPECT_TRUE(a.GetRawURID() == b.GetRawURID());
  EXPECT_TRUE(a.GetRawCompensationLSN() == b.GetRawCompensationLSN());
  EXPECT_TRUE(a.GetRawPropagatableLSN() == b.GetRawPropagatableLSN());
  ASSERT_EQ(a.GetDataBufferSize(), b.GetDataBufferSize());
  // Keeps memcmp away from the buffer pointers of records without body bytes, which may be null.
  if (a.GetDataBufferSize() > 0) {
    EXPECT_EQ(0, std::memcmp(a.GetDataBuffer(), b.GetDataBuffer(), a.GetDataBufferSize()));
  }
  EXPECT_EQ(a.GetLFDataVec(), b.GetLFDataVec());
  EXPECT_EQ(a.GetLOBDataVec(), b.GetLOBDataVec());
  for (auto get : {&DB2LogRecord::GetFDOverflowRec, &DB2LogRecord::GetSDOverflowRec}) {
    // Both sides must agree on whether a record is attached before the next line dereferences
    // them.
    ASSERT_EQ((a.*get)() == nullptr, (b.*get)() == nullptr);
    if ((a.*get)() != nullptr) ExpectSameRecord(*(a.*get)(), *(b.*get)());
  }
}

DB2LogRecord Repacked(const DB2LogRecord& r) {
  Block packed = r.Pack();
  DB2LogRecord back;
  back.Unpack(packed);
  return back;
}

// The pairs fill SLFColData in the order of its members; {true, false} is packed as the bytes 1,
// 0.
std::vector<SLFColData> LF(std::initializer_list<std::pair<bool, bool>> flags) {
  std::vector<SLFColData> v;
  for (auto [n, a] : flags) v.push_back(SLFColData{n, a});
  return v;
}

// Three flags per column, again in member order; {false, true, true} is packed as 0, 1, 1.
std::vector<SLOBColData> LOB(std::initializer_list<std::array<bool, 3>> flags) {
  std::vector<SLOBColData> v;
  for (auto f : flags) v.push_back(SLOBColData{f[0], f[1], f[2]});
  return v;
}

// An update with a pointer before image, with column states and an
// overflow record holding the row, which itself carries an overflow record.
DB2LogRecord UpdateWithOverflow() {
  DB2LogRecord r;
  Normal(r, LogRecordBuilder::Update({2, 5, 0x0301}, LogRecordBuilder::PointerImage(0x0402), SmallRow(1, "after")));
  r.SetLFDataVec(LF({{true, false}, {false, true}}));
  r.SetLOBDataVec(LOB({{false, true, false}}));
  DB2LogRecord row, inner;
  Normal(row, LogRecordBuilder::Insert({2, 5, 0x0402}, LogRecordBuilder::OverflowImage(SmallRow(1, "before"))));
  Normal(inner, LogRecordBuilder::Delete({2, 5, 0x0403}, SmallRow(9, "x")));
  // Attach from the inside out. The setter keeps a copy of its own, as the returned record
  // outlives row and inner, so an inner record added to row after the next line would not reach r.
  row.SetSDOverflowRec(&inner);
  r.SetFDOverflowRec(&row);
  return r;
}

}  // namespace

// Pins every offset of the packed form: sizes, type and flag, five LSNs, body, two counted lists
// of column states, and two overflow places. A field added or widened shifts all offsets behind
// it.
TEST(LogRecordPackTest, PackedBytesFollowTheLayout) {
  DB2LogRecord r;
  Decode(r, Header(testkit::LogType::kCompensation, testkit::LogFlag::kPropagatable), {0xA1, 0xA2, 0xA3});
  r.SetLFDataVec(LF({{true, false}}));
  r.SetLOBDataVec(LOB({{false, true, true}, {true, false, false}}));
  Block packed = r.Pack();
  const Bytes b(packed.GetPtr(), packed.GetPtr() + packed.GetSize());
  // 42 + 3 body + 4 + 2 + 4 + 6 + 4 + 4
  ASSERT_EQ(b.size(), 69u);
  // The record size covers header and body, 32 + 3 = 35; the 16 bytes of trailing fields don't
  // count.
  EXPECT_EQ(testkit::GetU32(b, 0), 35u);
  EXPECT_EQ(testkit::GetU32(b, 4), 32u);
  EXPECT_EQ(testkit::GetU16(b, 8), 0x43);
  EXPECT_EQ(testkit::GetU16(b, 10), 2);
  // Five LSNs of six bytes fill offsets 12 to 41, so the body starts at 42.
  const std::pair<size_t, uint64_t> lsns[] = {{12, 0x2000}, {18, 0x0FF0}, {24, 0x1000}, {30, 0x0C0C}, {36, 0x0D0D}};
  for (auto [at, value] : lsns) {
    const testkit::Lsn l = testkit::LsnOf(value);
    EXPECT_EQ(Bytes(b.begin() + at, b.begin() + at + 6), Bytes(l.begin(), l.end())) << at;
  }
  EXPECT_EQ(Bytes(b.begin() + 42, b.begin() + 45), (Bytes{0xA1, 0xA2, 0xA3}));
  // A four-byte count comes before two bytes per column: one column takes 45 to 50, and the next
  // list starts at 51.
  EXPECT_EQ(testkit::GetU32(b, 45), 1u);
  EXPECT_EQ(Bytes(b.begin() + 49, b.begin() + 51), (Bytes{1, 0}));
  // Here a column takes three bytes, so two columns end at 55 + 6 = 61.
  EXPECT_EQ(testkit::GetU32(b, 51), 2u);
  EXPECT_EQ(Bytes(b.begin() + 55, b.begin() + 61), (Bytes{0, 1, 1, 1, 0, 0}));
  // A zero in four bytes stands for an overflow record that isn't attached, once for each side.
  EXPECT_EQ(testkit::GetU32(b, 61), 0u);
  EXPECT_EQ(testkit::GetU32(b, 65), 0u);
}

TEST(LogRecordPackTest, PackedSizes) {
  DB2LogRecord empty;
  // The smallest packed form: 42 bytes of header fields, two empty list counts and two absent
  // overflow records, 42 + 4 * 4 = 58.
  EXPECT_EQ(empty.Pack().GetSize(), 58u);

  DB2LogRecord header;
  Decode(header, LogRecordBuilder::Raw(Header(), {}));
  EXPECT_EQ(header.Pack().GetSize(), 58u);

  DB2LogRecord insert;
  const Bytes body = LogRecordBuilder::Insert({2, 5, 7}, SmallRow(1, "abc"));
  Normal(insert, body);
  const unsigned int insertSize = 58 + body.size();
  EXPECT_EQ(insert.Pack().GetSize(), insertSize);

  DB2LogRecord withOverflow = insert;
  withOverflow.SetFDOverflowRec(&insert);
  withOverflow.SetSDOverflowRec(&empty);
  // An attached record costs its own packed size and four bytes more than the four an absent one
  // takes. Those first four are already in the leading insertSize, hence one further 4 per side.
  EXPECT_EQ(withOverflow.Pack().GetSize(), insertSize + 4 + insertSize + 4 + 58);
}

TEST(LogRecordPackTest, RoundTrips) {
  DB2LogRecord empty;
  DB2LogRecord compensation;
  Decode(compensation, Header(testkit::LogType::kCompensation, 3), LogRecordBuilder::Delete({1, 2, 3}, SmallRow(4, "d")));
  DB2LogRecord commit;
  Decode(commit, Header(testkit::LogType::kNormalCommit, 2), LogRecordBuilder::CommitBody(0x84, 77, "ME"));
  const DB2LogRecord update = UpdateWithOverflow();
  // Pointers, because a list of records would hold copies, and a copy loses the column states that
  // ExpectSameRecord is to compare.
  for (const DB2LogRecord* r : std::vector<const DB2LogRecord*>{&empty, &compensation, &commit, &update}) {
    SCOPED_TRACE(r->GetType());
    const DB2LogRecord back = Repacked(*r);
    ExpectSameRecord(*r, back);
    // Packing again gives the same bytes.
    Block a = r->Pack(), b = back.Pack();
    ASSERT_EQ(a.GetSize(), b.GetSize());
    EXPECT_EQ(0, std::memcmp(a.GetPtr(), b.GetPtr(), a.GetSize()));
  }
  const DB2LogRecord back = Repacked(update);
  ASSERT_NE(back.GetFDOverflowRec(), nullptr);
  ASSERT_NE(back.GetFDOverflowRec()->GetSDOverflowRec(), nullptr);
  // The RID belongs to the innermost record, so this shows that two levels of nesting came
  // through; the next line shows that the first side wasn't also put on the second.
  EXPECT_EQ(back.GetFDOverflowRec()->GetSDOverflowRec()->GetRID(), 0x0403u);
  EXPECT_EQ(back.GetSDOverflowRec(), nullptr);
}

TEST(LogRecordPackTest, UnpackedRecordHasABodyAndOnlyThePackedState) {
  DB2LogRecord r;
  Normal(r, {1, 118});
  // What is set from here on isn't part of the packed form and must not turn up in the target.
  r.SetPrevLFDataVec(LF({{true, true}}));
  r.SetCodeset("ISO-8859-1");
  SRecOutParams params;
  params.nOperation = SRecOutParams::OP_UPDATE;
  params.strDatabase = "SAMPLE";
  r.SetRecOutParams(params);
  DB2LogRecord target;
  // The target starts with a column state that r lacks, to show that Unpack clears old contents
  // instead of adding to them.
  target.SetLOBDataVec(LOB({{true, true, true}}));
  Block packed = r.Pack();
  target.Unpack(packed);
  EXPECT_TRUE(target.GetPrevLFDataVec().empty());
  EXPECT_TRUE(target.GetLOBDataVec().empty());
  EXPECT_EQ(target.GetCodeset(), "");
  EXPECT_EQ(target.GetRecOutParams().nOperation, SRecOutParams::OP_INSERT);
  EXPECT_EQ(target.GetRecOutParams().strDatabase, "");

  // A packed record without body still unpacks with a (zero-length) body.
  DB2LogRecord none, back;
  Block noBody = none.Pack();
  back.Unpack(noBody);
  // Validity depends on having a body, not on its length: zero bytes still count as one.
  EXPECT_TRUE(back.IsValid());
  EXPECT_EQ(back.GetDataBufferSize(), 0u);
}

// No trailing field is optional, not even the zeros for absent overflow records, so a block that
// lacks just its last byte must fail too.
TEST(LogRecordPackTest, EveryCutOfAPackedRecordFailsWithTheShifterKey) {
  const DB2LogRecord update = UpdateWithOverflow();
  Block whole = update.Pack();
  const Bytes b(whole.GetPtr(), whole.GetPtr() + whole.GetSize());
  for (size_t n = 0; n < b.size(); ++n) {
    Block cut(static_cast<unsigned int>(n), b.data());
    // A new record for every length, so that nothing from an earlier failed attempt can affect the
    // next.
    DB2LogRecord r;
    EXPECT_EQ(KeyOf([&] { r.Unpack(cut); }), kShifterKey) << n;
  }
}

// The sizes in a block must be checked against the bytes left before memory is requested for them.
// The first case claims a body of almost 2 GB in a block of a few dozen bytes.
TEST(LogRecordPackTest, DamagedSizesFailBeforeAnyLargeAllocation) {
  DB2LogRecord r;
  Normal(r, {1, 2, 3, 4});
  r.SetLFDataVec(LF({{true, false}}));
  Block packed = r.Pack();
  Bytes b(packed.GetPtr(), packed.GetPtr() + packed.GetSize());
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
    const char* key;
  } cases[] = {
      {"record size", 0, 0x7FFFFFF0, kShifterKey},
      {"negative size", 0, 0x80000000, kShifterKey},  // no body; the rest is read as states
      {"header length", 4, 0x80000000, kShifterKey},
      {"column state count", 46, 0xFFFFFFFF, kShifterKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages a new copy, so the changes don't add up.
    Bytes d = b;
    testkit::PutU32(d, c.at, c.value);
    Block damaged(static_cast<unsigned int>(d.size()), d.data());
    DB2LogRecord back;
    EXPECT_EQ(KeyOf([&] { back.Unpack(damaged); }), c.key);
  }
}

TEST(LogRecordPackTest, OverflowRecordsNestOnlyToALimit) {
  // Depth counts the attached records: chain(0) is a single record, chain(2) has two below the
  // outermost. The loop number goes into the body to tell the levels apart.
  auto chain = [](int depth) {
    DB2LogRecord r;
    Normal(r, {1, 118, 0});
    for (int i = 0; i < depth; ++i) {
      DB2LogRecord outer;
      Normal(outer, {1, 118, static_cast<uint8_t>(i)});
      outer.SetFDOverflowRec(&r);
      // This is no cycle, since outer holds its own copy of the former r.
      r = outer;
    }
    return r;
  };
  const DB2LogRecord deep = chain(DB2LogRecord::MAX_PACKED_DEPTH);
  const DB2LogRecord back = Repacked(deep);
  ExpectSameRecord(deep, back);
  const DB2LogRecord tooDeep = chain(DB2LogRecord::MAX_PACKED_DEPTH + 1);
  // Packing doesn't enforce the limit; the record that is one level too deep is refused when it is
  // read back.
  Block packed = tooDeep.Pack();
  DB2LogRecord r;
  EXPECT_EQ(KeyOf([&] { r.Unpack(packed); }), "QEV0612E");
}

TEST(LogRecordPackTest, CopyTakesHeaderBodyAndOverflowRecordsOnly) {
  DB2LogRecord r = UpdateWithOverflow();
  r.SetALFID(17);
  r.SetCodeset("ISO-8859-1");
  r.SetPrevLOBDataVec(LOB({{true, false, false}}));
  const DB2LogRecord copy(r);
  DB2LogRecord assigned;
  assigned.SetALFID(3);
  assigned = r;
  for (const DB2LogRecord* c : std::vector<const DB2LogRecord*>{&copy, &assigned}) {
    EXPECT_EQ(c->GetSize(), r.GetSize());
    ASSERT_EQ(c->GetDataBufferSize(), r.GetDataBufferSize());
    // Different addresses with equal bytes show a deep copy, so changing or destroying one record
    // leaves the other intact. The same holds for the overflow record below.
    EXPECT_NE(c->GetDataBuffer(), r.GetDataBuffer());
    EXPECT_EQ(0, std::memcmp(c->GetDataBuffer(), r.GetDataBuffer(), r.GetDataBufferSize()));
    ASSERT_NE(c->GetFDOverflowRec(), nullptr);
    EXPECT_NE(c->GetFDOverflowRec(), r.GetFDOverflowRec());
    ASSERT_NE(c->GetFDOverflowRec()->GetSDOverflowRec(), nullptr);
    EXPECT_TRUE(c->GetLFDataVec().empty());
    EXPECT_TRUE(c->GetPrevLOBDataVec().empty());
    EXPECT_EQ(c->GetCodeset(), "");
  }
  // The ALFID isn't copied either way: a constructed copy starts at -1, while an assigned record
  // keeps the 3 it had.
  EXPECT_EQ(copy.GetALFID(), -1);
  EXPECT_EQ(assigned.GetALFID(), 3);
  assigned = assigned;  // self-assignment keeps the record
  EXPECT_EQ(assigned.GetDataBufferSize(), r.GetDataBufferSize());
}

// A move gives what a copy gives (header, body, overflow records; not the
// column states nor the code set), takes the body and overflow records over
// instead of copying them, and leaves the record moved from reset.
TEST(LogRecordPackTest, MoveGivesWhatACopyGivesAndTakesTheBuffersOver) {
  DB2LogRecord r = UpdateWithOverflow();
  r.SetCodeset("ISO-8859-1");
  // Taken before the move, since r is reset by it and could no longer serve as the reference.
  const DB2LogRecord copy(r);
  // Addresses noted in advance: finding the same ones in the new record proves that the buffers
  // were handed over and not copied.
  const char* body = r.GetDataBuffer();
  const DB2LogRecord* overflow = r.GetFDOverflowRec();

  DB2LogRecord moved(std::move(r));
  ExpectSameRecord(moved, copy);
  EXPECT_EQ(moved.GetDataBuffer(), body);
  EXPECT_EQ(moved.GetFDOverflowRec(), overflow);
  EXPECT_EQ(moved.GetCodeset(), "");
  EXPECT_EQ(moved.GetALFID(), -1);
  // Using r after the move is intended here. The reset state is part of what the class promises:
  // no body, size 0, no overflow record and no column states.
  EXPECT_FALSE(r.IsValid());
  EXPECT_EQ(r.GetSize(), 0);
  EXPECT_EQ(r.GetFDOverflowRec(), nullptr);
  EXPECT_TRUE(r.GetLFDataVec().empty());

  DB2LogRecord assigned;
  assigned.SetALFID(3);
  assigned = std::move(moved);
  ExpectSameRecord(assigned, copy);
  EXPECT_EQ(assigned.GetDataBuffer(), body);
  EXPECT_EQ(assigned.GetALFID(), 3);
  EXPECT_FALSE(moved.IsValid());
  Block a = assigned.Pack(), c = copy.Pack();
  EXPECT_EQ(std::string(a.GetPtr(), a.GetSize()), std::string(c.GetPtr(), c.GetSize()));

  // An unpacked record without body bytes keeps its (empty) body when moved.
  DB2LogRecord empty;
  Normal(empty, Bytes{});
  DB2LogRecord unpacked = Repacked(empty);
  ASSERT_TRUE(unpacked.IsValid());
  DB2LogRecord taken(std::move(unpacked));
  // A move must go by whether there is a body and not by its size, or this record would turn
  // invalid on the way.
  EXPECT_TRUE(taken.IsValid());
  EXPECT_EQ(taken.GetDataBufferSize(), 0u);
}

// PackInto appends exactly the bytes Pack returns, behind what the writer
// holds already; unpacking from bytes reads one packed record and tells how
// many bytes it took.
TEST(LogRecordPackTest, PackIntoAppendsThePackedFormAndUnpackTellsItsLength) {
  const DB2LogRecord r = UpdateWithOverflow();
  const Block packed = r.Pack();
  const std::string expected(packed.GetPtr(), packed.GetSize());
  Pusher p(16);
  // Four foreign bytes in front, then the same record twice, show that the packed form doesn't
  // depend on where in the writer it begins.
  p.Push("head", 4);
  r.PackInto(p);
  r.PackInto(p);
  ASSERT_EQ(p.GetSize(), 4 + 2 * expected.size());
  EXPECT_EQ(std::string(p.GetBase() + 4, expected.size()), expected);
  EXPECT_EQ(std::string(p.GetBase() + 4 + expected.size(), expected.size()), expected);

  DB2LogRecord back;
  // The range passed in holds both packed records. Unpack stops after the first and returns its
  // length, with which a caller can step to the next; bytes left over are no error.
  EXPECT_EQ(back.Unpack(p.GetBase() + 4, p.GetSize() - 4), expected.size());
  ExpectSameRecord(back, r);
  EXPECT_EQ(KeyOf([&] { back.Unpack(expected.data(), static_cast<unsigned>(expected.size() - 1)); }), kShifterKey);
}

// A store holding its appends back packs records and rows of texts straight
// behind the held bytes: written out at every size the held bytes reach, its
// files end byte for byte as those of a store that writes each append at
// once, its records read back the same meanwhile, and an append that fails
// leaves nothing behind.
TEST(LogRecordPackTest, RecordsPackedBehindHeldAppendsEndAsWrittenOnes) {
  const DB2LogRecord update = UpdateWithOverflow();
  DB2LogRecord commit;
  Decode(commit, Header(testkit::LogType::kNormalCommit, 2), LogRecordBuilder::CommitBody(0x84, 77, "ME"));
  // Texts of very different lengths; the one of 300 characters alone exceeds the smallest
  // write-behind size below.
  const std::vector<std::string> row = {"N", "IBMDEFAULTGROUP", "USERSPACE1", "ME", std::string(300, 't'), "I",
                                        "00000000A0F3"};
  const auto appendAll = [&](FileStorage& s) {
    // Each pass appends a record and then a row, so records get even indexes and rows odd ones, 80
    // in all. The flush in pass 17 empties the held bytes midway, and appending must go on
    // correctly after it.
    for (int i = 0; i < 40; ++i) {
      s.Add(i % 3 == 0 ? commit : update, 1000 + i);
      s.Add(row, i);
      if (i == 17) s.Flush();
    }
  };
  // 64 bytes is less than a single row, 1000 is reached every few appends, and 1 MiB is more than
  // all appends together.
  for (size_t writeBehind : {size_t{64}, size_t{1000}, size_t{1} << 20}) {
    SCOPED_TRACE(writeBehind);
    qevtest::TempDir dir;
    const std::string plainName = dir / "plain", heldName = dir / "held";
    FileStorage plain, held;
    plain.Open(plainName.c_str(), somCreate);
    held.SetWriteBehind(writeBehind);
    held.Open(heldName.c_str(), somCreate);
    appendAll(plain);
    appendAll(held);
    // A time the store cannot hold fails the append before it takes a byte.
    EXPECT_EQ(KeyOf([&] { held.Add(update, 1L << 40); }), KeyOf([&] { plain.Add(update, 1L << 40); }));
    // Still 80 in both stores, so the refused append wasn't counted.
    ASSERT_EQ(held.GetNumRecords(), 80);
    ASSERT_EQ(plain.GetNumRecords(), 80);
    for (int i = 0; i < 80; i += 2) {
      DB2LogRecord back;
      long time = 0;
      held.Read(i, &back, &time);
      // Index i comes from pass i / 2, and every third pass wrote the commit, hence i % 6. For
      // example, i = 12 is pass 6: a commit with time 1006, followed by a row with time 6 at index
      // 13.
      ExpectSameRecord(back, i % 6 == 0 ? commit : update);
      EXPECT_EQ(time, 1000 + i / 2);
      std::vector<std::string> texts;
      held.Read(i + 1, texts, &time);
      EXPECT_EQ(texts, row);
      EXPECT_EQ(time, i / 2);
    }
    // Both stores must be closed before the files are compared, because appends may be held back
    // until then.
    held.Close();
    plain.Close();
    EXPECT_EQ(qevtest::ReadFile(heldName + ".mlg"), qevtest::ReadFile(plainName + ".mlg"));
    EXPECT_EQ(qevtest::ReadFile(heldName + ".mlx"), qevtest::ReadFile(plainName + ".mlx"));
  }
}
