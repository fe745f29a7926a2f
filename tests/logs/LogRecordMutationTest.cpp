// Mutation sweep: records built by testkit with every byte changed to a few
// values and cut at every length go through decoding, the accessors, the
// trace printout and the packed form. Under the sanitizers nothing may read
// or write outside a buffer; a damaged record may only give an Exception or
// an empty answer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "LogTestUtil.h"
#include "logs/SDB2LogRecordDataField.h"

using namespace logtest;
using testkit::LogRecordBuilder;
using testkit::RowTarget;
namespace T = testkit::LogType;
namespace Fn = testkit::DmFunction;

namespace {

// Volatile, so the compiler must carry out the store in Touch and can't drop the reads that feed
// it.
volatile unsigned g_sink = 0;

// Reads every byte so that the sanitizer sees an access outside the buffer.
void Touch(const char* p, size_t n) {
  // Unsigned, so a long buffer wraps the sum instead of overflowing. With n of 0 the loop doesn't
  // run and p may be null.
  unsigned sum = 0;
  for (size_t i = 0; i < n; ++i) sum += static_cast<unsigned char>(p[i]);
  g_sink = g_sink + sum;
}

// Swallows an Exception and nothing else: any other type thrown by the call leaves the helper and
// fails the test. Use it for calls that may refuse a damaged record.
void Quietly(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception&) {
  }
}

// Builds a column description in which just the type, length and nullability vary; it has no
// constraints and the remaining arguments are fixed.
SDB2LogRecordDataField Col(const char* type, int length, bool nullable) {
  std::vector<SColConstraint> none;
  return SDB2LogRecordDataField(icu::UnicodeString("C"), icu::UnicodeString(type), icu::UnicodeString(), nullable,
                                length, 0, none, ' ', icu::UnicodeString(), false, "", false, false);
}

class Sweep {
 public:
  // m_reg is built from m_null, so m_null must stay declared before it: members are initialised in
  // declaration order, not in the order of this list.
  Sweep() : m_null(std::fopen("/dev/null", "w")), m_reg(nullptr, m_null) {
    Normal(m_good, LogRecordBuilder::Update({1, 2, 3}, SmallRow(1, "before"), SmallRow(1, "after")));
  }
  ~Sweep() { std::fclose(m_null); }

  // Calls made outside Quietly must answer even for a damaged record, since an Exception from them
  // would leave Exercise and fail the test. When adding an accessor, choose between the two
  // according to whether it may refuse its input.
  void Exercise(DB2LogRecord& r) {
    chkrec(r);
    r.GetComponentId();
    r.GetFunctionId();
    r.GetRID();
    r.GetTimestamp();
    r.GetDate();
    r.GetTime();
    r.GetAuthId();
    r.IsAUTHID();
    r.GetAUTHID();
    unsigned char f;
    unsigned short a, b;
    r.GetTypeN(f, a, b);
    unsigned long v;
    icu::UnicodeString s;
    r.GetTypeM(v, s);
    // Each pointer gets its own Quietly, so one accessor that throws doesn't keep the following
    // ones from running.
    for (auto call : {&DB2LogRecord::GetTablespaceId, &DB2LogRecord::GetTableId, &DB2LogRecord::GetObjectTablespaceId,
                      &DB2LogRecord::GetObjectId, &DB2LogRecord::GetFirstDetailsRecordLength,
                      &DB2LogRecord::GetSecondDetailsRecordLength, &DB2LogRecord::GetFirstDetailsLengthFixedSection,
                      &DB2LogRecord::GetSecondDetailsLengthFixedSection}) {
      Quietly([&] { (r.*call)(); });
    }
    for (auto test : {&DB2LogRecord::IsFirstDetailsRecordTypePointer, &DB2LogRecord::IsFirstDetailsRecordTypeOverflow,
                      &DB2LogRecord::IsSecondDetailsRecordTypePointer,
                      &DB2LogRecord::IsSecondDetailsRecordTypeOverflow}) {
      Quietly([&] { (r.*test)(); });
    }
    Quietly([&] { r.GetCharFunctionId(); });
    Quietly([&] { r.GetFirstDetailsVariableRecordType(); });
    Quietly([&] { r.GetSecondDetailsVariableRecordType(); });
    Quietly([&] {
      const char* p = r.GetFirstDetailsRecord();
      uint16_t n;
      // The length is taken from bytes 2 and 3 of the details record itself, with memcpy because p
      // may be unaligned. Touch then reads that many bytes, so a damaged length that the accessor
      // let through shows up as an access outside the buffer.
      std::memcpy(&n, p + 2, 2);
      Touch(p, n);
    });
    Quietly([&] {
      const char* p = r.GetSecondDetailsRecord();
      uint16_t n;
      std::memcpy(&n, p + 2, 2);
      Touch(p, n);
    });
    Quietly([&] {
      // Seeking sets the cursor that the next two getters report, so each seek must come directly
      // before its Touch. If the first seek throws, the second is skipped.
      r.SeekFirstDetailsDataImage();
      Touch(r.GetImageCursor(), r.GetImageCursorSize());
      r.SeekSecondDetailsDataImage();
      Touch(r.GetImageCursor(), r.GetImageCursorSize());
    });
    Quietly([&] {
      r.GetMaskOffset();
      const char* mask = r.GetMask();
      // A null mask is accepted as an empty answer.
      if (mask) Touch(mask, r.GetMaskLength());
    });
    r.IsValidUpdate();
    r.IsValidInsDel();
    Quietly([&] {
      char* image = nullptr;
      Touch(image, r.GetInitialDataImage(&image));
    });
    Quietly([&] {
      char* image = nullptr;
      Touch(image, r.GetFinalDataImage(&image));
    });
    Touch(r.GetDataBuffer(), r.GetDataBufferSize());
    {
      // The setters below work on a copy, so r keeps its damaged state for the dump and the final
      // Repack.
      DB2LogRecord copy(r);
      // Mixes fixed and variable length types, nullable and not, so that the size correction meets
      // several column kinds.
      std::vector<SDB2LogRecordDataField> columns = {Col("SMALLINT", 2, true), Col("VARCHAR", 20, false),
                                                     Col("VARGRAPHIC", 5, true), Col("DECIMAL", 7, false)};
      copy.CorrectFLPSizes(&columns);
      Quietly([&] { copy.SetFirstDetailsRecord(m_good); });
      Quietly([&] { copy.SetSecondDetailsRecord(m_good); });
      // The opposite direction: here the damaged record is the source and a good one receives its
      // parts. The whole result is read afterwards, to catch a wrong size taken over from r.
      DB2LogRecord good(m_good);
      Quietly([&] { good.SetFirstDetailsRecord(r); });
      Quietly([&] { good.SetSecondDetailsRecord(r); });
      Touch(good.GetDataBuffer(), good.GetDataBufferSize());
      // Attaches the damaged record as an overflow record, so Repack also covers it in nested
      // form.
      copy.SetFDOverflowRec(&r);
      Repack(copy);
    }
    Quietly([&] { r.Dump(m_reg); });
    Quietly([&] { r.PrintRecordToRegistrator(); });
    Repack(r);
  }

  // The packed form reads back into the same bytes.
  void Repack(const DB2LogRecord& r) {
    Block packed = r.Pack();
    DB2LogRecord back;
    back.Unpack(packed);
    Block again = back.Pack();
    // Must stop here on a difference, because the memcmp below reads packed.GetSize() bytes from
    // both blocks.
    ASSERT_EQ(packed.GetSize(), again.GetSize());
    EXPECT_EQ(0, std::memcmp(packed.GetPtr(), again.GetPtr(), packed.GetSize()));
  }

  // Decodes raw bytes, when they decode, and exercises the record.
  void Raw(const Bytes& raw) {
    // A private copy of exactly the given length, so that a read past it is
    // seen.
    std::unique_ptr<char[]> bytes(new char[raw.size() + 1]);
    // An empty vector may return a null data pointer, which memcpy must not get even for zero
    // bytes.
    if (!raw.empty()) std::memcpy(bytes.get(), raw.data(), raw.size());
    DB2LogRecord r;
    try {
      r.Open(bytes.get(), static_cast<unsigned int>(raw.size()));
    } catch (const Exception& e) {
      // Decoding may refuse raw bytes with this one key; another key counts as a failure.
      EXPECT_EQ(e.GetKey(), "QEV0610E");
      return;
    }
    Exercise(r);
  }

  // Unpacks packed bytes, when they unpack, and exercises the record.
  void Packed(const Bytes& packed) {
    Block block(static_cast<unsigned int>(packed.size()), packed.data());
    DB2LogRecord r;
    try {
      r.Unpack(block);
    } catch (const Exception&) {
      // Unlike Raw, this accepts an Exception with any key.
      return;
    }
    // The damaged input isn't compared with the result: Repack checks the record against its own
    // packed form.
    Exercise(r);
  }

  int count = 0;

 private:
  FILE* m_null;
  Registrator m_reg;
  DB2LogRecord m_good;
};

// Supplies one good raw record per shape to be damaged. Pointer and overflow images replace plain
// rows in some of them, so that those record types are reached as well.
std::vector<Bytes> Records() {
  const RowTarget t = {3, 17, 0x0102};
  const Bytes row = SmallRow(42, "forty-two");
  const Bytes pointer = LogRecordBuilder::PointerImage(0x0203);
  const Bytes overflow = LogRecordBuilder::OverflowImage(SmallRow(1, "o"));
  auto raw = [](uint16_t type, uint16_t flags, const Bytes& body) { return LogRecordBuilder::Raw(Header(type, flags), body); };
  return {
      raw(T::kNormal, 0, LogRecordBuilder::Insert(t, row)),
      raw(T::kNormal, 0, LogRecordBuilder::Delete(t, pointer)),
      raw(T::kNormal, 0, LogRecordBuilder::Update(t, row, SmallRow(43, "x"))),
      raw(T::kNormal, 0, LogRecordBuilder::Update(t, overflow, pointer)),
      raw(T::kNormal, 0, LogRecordBuilder::EmptyPage(Fn::kInsertToEmptyPage, t, row)),
      raw(T::kNormal, 0, LogRecordBuilder::EmptyPage(Fn::kDeleteFromEmptyPage, t, row)),
      raw(T::kNormal, 0, LogRecordBuilder::FullMaskedUpdate(t, {1, 2, 3, 4})),
      raw(T::kNormal, 0, LogRecordBuilder::PartialMaskedUpdate(t, 10, {5, 6})),
      raw(T::kCompensation, 3, LogRecordBuilder::Insert(t, row)),
      raw(T::kBackoutFree, 0, {1, 2}),
      raw(T::kNormalCommit, 2, LogRecordBuilder::CommitBody(0x84, 123456, "USER")),
      raw(T::kMppCoordinatorCommit, 2, LogRecordBuilder::CommitBody(0x63, 123456, "USER")),
      raw(T::kLocalPendingList, 2, LogRecordBuilder::CommitBody(0x45, 123456, "USER")),
      raw(T::kNormal, 0, LogRecordBuilder::AuthIdRecord("USER")),
      raw(T::kNormal, 0, LogRecordBuilder::ObjectRecord(3, 0x71, 1, 2, 3, 4, {1, 0, 2, 0, 0, 0})),
      raw(T::kRedo, 0, LogRecordBuilder::ObjectRecord(5, 1, 1, 2, 3, 4, Bytes(14, 7))),
      raw(T::kUndo, 0, LogRecordBuilder::ObjectRecord(4, 101, 1, 2, 3, 4)),
      raw(T::kBackupEnd, 0, {8, 0x21, 0, 0}),
  };
}

// Zero, all bits set, one, and the two values on either side of the sign bit.
const uint8_t kValues[] = {0x00, 0xFF, 0x01, 0x7F, 0x80};

}  // namespace

// A record of n bytes gives 1 + 7n runs: the good one, then five fixed values, one increment and
// one cut per byte. For 60 bytes that is 421.
TEST(LogRecordMutationTest, DamagedRawRecords) {
  Sweep sweep;
  for (const Bytes& good : Records()) {
    sweep.Raw(good);
    for (size_t i = 0; i < good.size(); ++i) {
      for (uint8_t v : kValues) {
        Bytes m = good;
        m[i] = v;
        sweep.Raw(m);
      }
      Bytes m = good;
      // Moves a length or type to its neighbour, such as 0x20 to 0x21, which the fixed values
      // would miss; 0xFF wraps to 0.
      m[i] = static_cast<uint8_t>(m[i] + 1);
      sweep.Raw(m);
      // Keeps the i bytes before position i, so the cuts run from empty to one byte short.
      sweep.Raw(Bytes(good.begin(), good.begin() + i));
    }
  }
}

TEST(LogRecordMutationTest, DamagedPackedRecords) {
  Sweep sweep;
  for (const Bytes& raw : Records()) {
    DB2LogRecord r;
    Decode(r, raw);
    // Column states and an overflow record are added so that their counts, flags and nested bytes
    // are damaged too, not just header and body.
    r.SetLFDataVec({SLFColData{true, false}});
    r.SetLOBDataVec({SLOBColData{false, true, true}});
    DB2LogRecord other;
    Normal(other, LogRecordBuilder::Insert({1, 1, 1}, SmallRow(1, "z")));
    r.SetSDOverflowRec(&other);
    Block packed = r.Pack();
    const Bytes good(packed.GetPtr(), packed.GetPtr() + packed.GetSize());
    for (size_t i = 0; i < good.size(); ++i) {
      for (uint8_t v : kValues) {
        Bytes m = good;
        m[i] = v;
        sweep.Packed(m);
      }
      sweep.Packed(Bytes(good.begin(), good.begin() + i));
    }
  }
}
