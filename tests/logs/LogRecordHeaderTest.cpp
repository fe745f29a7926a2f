// The log-manager header, the record check and the accessors that read the
// body at fixed places, on records built by testkit.
#include <gtest/gtest.h>

#include <ctime>
#include <set>

#include "LogTestUtil.h"
#include "foundation/BLConfig.h"

using namespace logtest;
using testkit::LogRecordBuilder;
namespace T = testkit::LogType;
namespace F = testkit::LogFlag;

TEST(LogRecordHeaderTest, HeaderLengthAndFieldsFollowTypeAndFlags) {
  struct Case {
    // The plain header has 20 bytes. Compensation and backout-free records add 6 for the
    // compensation LSN, and a compensation record with the propagatable flag adds 6 more, which
    // makes 32. The flag counts for that type alone: a backout-free record carrying it stays at 26
    // and a commit at 20.
    uint16_t type, flags;
    int headerLength;
    bool compensation, propagatable;
  } cases[] = {
      {T::kNormal, 0, 20, false, false},
      {T::kNormalCommit, F::kPropagatable, 20, false, false},
      {T::kNormalAbort, F::kConditionallyRecoverable, 20, false, false},
      {T::kBackoutFree, 0, 26, true, false},
      {T::kBackoutFree, F::kPropagatable, 26, true, false},
      {T::kCompensation, F::kRedoAlways, 26, true, false},
      {T::kCompensation, F::kRedoAlways | F::kPropagatable, 32, true, true},
      {T::kCompensation, F::kPropagatable | F::kConditionallyRecoverable, 32, true, true},
  };
  const Bytes body = {1, 2, 3, 4, 5};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.type << "/" << c.flags);
    DB2LogRecord r;
    // Set beforehand to show that decoding drops a file number left from earlier use: it reads -1
    // below.
    r.SetALFID(7);
    Decode(r, Header(c.type, c.flags), body);
    EXPECT_EQ(r.GetHeaderLength(), c.headerLength);
    EXPECT_EQ(r.GetSize(), c.headerLength + 5);
    EXPECT_EQ(r.GetType(), c.type);
    EXPECT_EQ(r.GetFlag(), c.flags);
    EXPECT_EQ(r.GetLSN(), "000000002000");
    EXPECT_EQ(r.GetPrevTranLSN(), "000000000FF0");
    EXPECT_EQ(r.GetURID(), "000000001000");
    EXPECT_TRUE(r.GetUniqueID() == SUniqueID(ToLSN(0x1000), ToLSN(0x0FF0)));
    EXPECT_TRUE(r.IsSameLSN(ToLSN(0x2000)));
    // An LSN that this header form does not hold must read as ZeroLSN, not as the first bytes of
    // the body.
    EXPECT_TRUE(r.GetRawCompensationLSN() == (c.compensation ? ToLSN(0x0C0C) : ZeroLSN));
    EXPECT_TRUE(r.GetRawPropagatableLSN() == (c.propagatable ? ToLSN(0x0D0D) : ZeroLSN));
    EXPECT_EQ(r.GetALFID(), -1);
    ASSERT_TRUE(r.IsValid());
    ASSERT_EQ(r.GetDataBufferSize(), 5u);
    EXPECT_EQ(Bytes(r.GetDataBuffer(), r.GetDataBuffer() + 5), body);
    EXPECT_EQ(r.GetLogHeader(), nullptr);
  }
}

TEST(LogRecordHeaderTest, RecordThatDoesNotFitItsBytesIsRefused) {
  const Bytes normal = LogRecordBuilder::Raw(Header(), {1, 2, 3, 4});
  const Bytes propagatable = LogRecordBuilder::Raw(Header(T::kCompensation, F::kPropagatable), {1, 2});
  // The raw bytes start with a 6-byte LSN, so the plain header ends at 6 + 20 = 26 and the long
  // form at 6 + 32 = 38. The cuts at 25 and 37 are each one byte short.
  struct Case {
    const char* name;
    Bytes raw;
    bool refused;  // else decoded without body
  } cases[] = {
      {"empty", {}, true},
      {"LSN only", Bytes(normal.begin(), normal.begin() + 6), true},
      {"header cut", Bytes(normal.begin(), normal.begin() + 25), true},
      {"body cut", Bytes(normal.begin(), normal.end() - 1), true},
      {"propagatable header cut", Bytes(propagatable.begin(), propagatable.begin() + 37), true},
      {"length field beyond the bytes", LogRecordBuilder::Raw(Header(), {1, 2, 3, 4}, 0x7FFFFFFF), true},
      // A negative length means no body: nothing is read beyond the header.
      {"length field with the top bit", LogRecordBuilder::Raw(Header(), {1, 2, 3, 4}, 0xFFFFFFF0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DB2LogRecord r;
    // A good record is decoded first, so the checks after the failed one prove that its body and
    // size were cleared.
    Decode(r, Header(), {9, 9});
    EXPECT_EQ(KeyOf([&] { Decode(r, c.raw); }), c.refused ? "QEV0610E" : "");
    EXPECT_FALSE(r.IsValid());
    EXPECT_EQ(r.GetDataBufferSize(), 0u);
    // The row that is not refused has the length 0xFFFFFFF0, which is -16 as a signed number; it
    // throws nothing, and its size is not checked.
    if (c.refused) {
      EXPECT_EQ(r.GetSize(), 0);
    }
  }
}

TEST(LogRecordHeaderTest, RecordWithoutBody) {
  // 20 is just the header, 12 and 0 are less than that, and all three count as no body. The
  // accessors then answer 0, except GetCharFunctionId, which throws because there is no function
  // byte to translate.
  for (int64_t length : {20, 12, 0}) {
    SCOPED_TRACE(length);
    DB2LogRecord r;
    Decode(r, LogRecordBuilder::Raw(Header(), {}, length));
    EXPECT_FALSE(r.IsValid());
    EXPECT_EQ(r.GetDataBufferSize(), 0u);
    EXPECT_EQ(r.GetComponentId(), 0);
    EXPECT_EQ(r.GetFunctionId(), 0);
    EXPECT_EQ(r.GetRID(), 0u);
    EXPECT_EQ(r.GetTablespaceId(), 0);
    EXPECT_EQ(KeyOf([&] { r.GetCharFunctionId(); }), "QEV0129E");
  }
}

TEST(LogRecordHeaderTest, ChkrecAcceptsExactlyTheListedTypes) {
  const std::set<int> accepted = {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C,
                                  0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
                                  0x59, 0x5A, 0x61, 0x63, 0x67, 0x68, 0x69, 0x70, 0x71, 0x73, 0x7A, 0x80,
                                  0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A};
  // The set drops duplicates, so the count catches a type listed twice in place of another.
  ASSERT_EQ(accepted.size(), 46u);
  for (int type = 0; type < 256; ++type) {
    DB2LogRecord r;
    Decode(r, Header(static_cast<uint16_t>(type)), {1, 2, 3});
    EXPECT_EQ(chkrec(r), accepted.count(type) == 1) << std::hex << type;
  }
  // Beyond the low byte nothing is accepted.
  DB2LogRecord wide;
  // The low byte 0x4E is accepted on its own, so a check that cut the type to one byte would
  // wrongly pass this record.
  Decode(wide, Header(0x014E), {1});
  EXPECT_FALSE(chkrec(wide));
}

TEST(LogRecordHeaderTest, ChkrecLooksAtSizeAndURID) {
  // A zero URID and a zero length are each enough for refusal. The highest URID, 0xFFFFFFFFFFFF,
  // is an ordinary value here and passes.
  struct Case {
    uint64_t urid;
    int64_t length;  // -1: as built
    bool good;
  } cases[] = {
      {0x1000, -1, true},
      {0, -1, false},
      {0xFFFFFFFFFFFF, -1, true},
      {0x1000, 0, false},
  };
  for (const Case& c : cases) {
    testkit::LogHeader h = Header();
    h.urid = testkit::LsnOf(c.urid);
    DB2LogRecord r;
    Decode(r, LogRecordBuilder::Raw(h, {1, 2}, c.length));
    EXPECT_EQ(chkrec(r), c.good) << std::hex << c.urid << " " << c.length;
  }
}

TEST(LogRecordHeaderTest, BrokenRecordIsTracedWhenTheChannelIsOn) {
  // A broken record too short for the identifiers its trace shows: the
  // check still answers, and leaves the trace nesting as it was.
  DB2LogRecord r;
  testkit::LogHeader h = Header();
  // URID 0 makes the check fail. The three-byte body ends inside the first identifier at offset 2,
  // so none of the identifiers can be read for the trace.
  h.urid = testkit::LsnOf(0);
  Decode(r, h, {3, 0x71, 1});
  BLConf.SetAll(true);
  const int level = Reg.GetLevel();
  EXPECT_FALSE(chkrec(r));
  EXPECT_EQ(Reg.GetLevel(), level);
  // BLConf is global; left on, it would make other tests trace as well.
  BLConf.SetAll(false);
}

TEST(LogRecordHeaderTest, TimeAndAuthorisationIdByType) {
  qevtest::ScopedZone utc("UTC");  // local times are read in UTC here
  const uint32_t time = 1000000000;  // 2001-09-09 01:46:40 UTC
  struct Case {
    uint16_t type;
    bool date;
    const char* authId;
  } cases[] = {
      {T::kLocalPendingList, true, "USER1"},
      {T::kCommitV7, true, "USER1"},
      {T::kHeuristicCommitV7, true, "USER1"},
      {T::kMppCoordinatorCommit, true, "USER1"},
      {T::kMppSubordinatorCommitV7, true, ""},
      {T::kNormalCommit, true, "USER1"},
      {T::kMppSubordinateCommit, true, "USER1"},
      {T::kHeuristicCommit, true, "USER1"},
      {T::kForget, true, ""},
      {T::kUnknownCommit, true, "USER1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.type);
    // The id is stored with three trailing blanks, which must not come back. The two rows with an
    // empty authId belong to types that give a time but no id.
    const Bytes body = LogRecordBuilder::CommitBody(c.type, time, "USER1   ");
    DB2LogRecord r;
    Decode(r, Header(c.type, F::kPropagatable), body);
    EXPECT_EQ(r.GetTimestamp(), 1000000000);
    EXPECT_EQ(r.GetDate(), "2001/09/09");
    EXPECT_EQ(r.GetTime(), "01:46:40");
    EXPECT_EQ(r.GetAuthId(), icu::UnicodeString(c.authId));
    // Without the propagatable flag no record gives its id.
    DB2LogRecord plain;
    Decode(plain, Header(c.type), body);
    EXPECT_EQ(plain.GetAuthId(), icu::UnicodeString());
  }
}

TEST(LogRecordHeaderTest, TimeOnlyTypesAndTypesWithoutTime) {
  const Bytes body = {0x10, 0x20, 0x30, 0x40, 0, 0};
  const long time = 0x40302010;
  // The types with a time here yield the raw seconds but empty texts, so an empty GetDate does not
  // mean that there is no timestamp; -1 does. The bytes 10 20 30 40, low byte first, make
  // 0x40302010.
  struct Case {
    uint16_t type;
    long timestamp;
  } cases[] = {
      {T::kBackupEnd, time}, {T::kLoadPendingList, time}, {0x70, time}, {0x71, time}, {0x89, time},
      {T::kForgetV7, -1},    {T::kNormal, -1},            {T::kNormalAbort, -1},
  };
  for (const Case& c : cases) {
    DB2LogRecord r;
    Decode(r, Header(c.type), body);
    EXPECT_EQ(r.GetTimestamp(), c.timestamp) << std::hex << c.type;
    EXPECT_EQ(r.GetDate(), "") << std::hex << c.type;
    EXPECT_EQ(r.GetTime(), "") << std::hex << c.type;
  }
}

TEST(LogRecordHeaderTest, CompensationRecordKeepsItsAuthorisationIdFrom24) {
  // No length precedes the id in this form: the 24 bytes ahead of it are zero, and the text is
  // still found, less its two trailing blanks.
  Bytes body(24, 0);
  for (char ch : std::string("OWNER  ")) body.push_back(static_cast<uint8_t>(ch));
  DB2LogRecord r;
  Decode(r, Header(T::kCompensation, F::kPropagatable), body);
  EXPECT_EQ(r.GetAuthId(), icu::UnicodeString("OWNER"));
}

TEST(LogRecordHeaderTest, ShortBodiesGiveEmptyTimesAndIds) {
  auto cut = [](Bytes b, size_t n) {
    b.resize(n);
    return b;
  };
  // A field that would run past the body gives an empty id, not a shortened one. A commit body of
  // 4 + 4 + 2 + 8 = 18 bytes cut to 14 still announces eight characters but holds four; cut to 9,
  // it lacks the second byte of the length. The MPP bit count stands at 26, so 27 bytes hold half
  // of it, and 0xFFFF bits reach far beyond a 40-byte body.
  struct Case {
    const char* name;
    uint16_t type;
    Bytes body;
  } cases[] = {
      {"no time", T::kNormalCommit, {1, 2, 3}},
      {"id length beyond the body", T::kNormalCommit, cut(LogRecordBuilder::CommitBody(0x84, 5, "ABCDEFGH"), 14)},
      {"no id length", T::kNormalCommit, cut(LogRecordBuilder::CommitBody(0x84, 5, "A"), 9)},
      {"body ends before the fixed offset", T::kMppSubordinateCommit, Bytes(20, 'x')},
      {"V7 commit with time only", T::kCommitV7, {1, 0, 0, 0}},
      {"MPP bit count beyond the body", T::kMppCoordinatorCommit, [] {
         Bytes b(40, 'x');
         testkit::PutU16(b, 26, 0xFFFF);
         return b;
       }()},
      {"MPP without bit count", T::kMppCoordinatorCommit, Bytes(27, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DB2LogRecord r;
    Decode(r, Header(c.type, F::kPropagatable), c.body);
    EXPECT_EQ(r.GetAuthId(), icu::UnicodeString());
    // The time takes four bytes, so a longer body may well have one and is not checked for its
    // absence.
    if (c.body.size() < 4) {
      EXPECT_EQ(r.GetTimestamp(), -1);
      EXPECT_EQ(r.GetDate(), "");
    }
  }
}

TEST(LogRecordHeaderTest, AuthorisationIdRecord) {
  DB2LogRecord r;
  Normal(r, LogRecordBuilder::AuthIdRecord("DB2INST1  "));
  EXPECT_TRUE(r.IsAUTHID());
  EXPECT_EQ(r.GetAUTHID(), icu::UnicodeString("DB2INST1"));
  // Component 12, function 4 and at least 13 bytes make such a record, and the id length stands at
  // 14. IsAUTHID can thus be true while GetAUTHID is empty, as with 13 bytes or with a length of
  // 200. The last row holds a complete id A, but function 5 keeps it from being read.
  struct Case {
    const char* name;
    Bytes body;
    bool isAuthId;
  } cases[] = {
      {"13 bytes, no length", [] {
         Bytes b = LogRecordBuilder::AuthIdRecord("X");
         b.resize(13);
         return b;
       }(), true},
      {"length beyond the body", [] {
         Bytes b = LogRecordBuilder::AuthIdRecord("ABC");
         testkit::PutU16(b, 14, 200);
         return b;
       }(), true},
      {"12 bytes", Bytes{12, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
      {"other function", Bytes{12, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 'A'}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DB2LogRecord s;
    Normal(s, c.body);
    EXPECT_EQ(s.IsAUTHID(), c.isAuthId);
    EXPECT_EQ(s.GetAUTHID(), icu::UnicodeString());
  }
}

TEST(LogRecordHeaderTest, IdentifierAccessorsByComponentAndBodyLength) {
  // Body: component, function, then u16 values 0x0102, 0x0304, 0x0506,
  // 0x0708 at 2, 4, 6, 8 (host order).
  auto body = [](uint8_t component, size_t n) {
    Bytes b = {component, 7};
    for (uint16_t v : {0x0102, 0x0304, 0x0506, 0x0708}) testkit::AppendHost<uint16_t>(b, v);
    b.resize(n);
    return b;
  };
  // -1: "QEV0127E" or "QEV0128E"; otherwise the value.
  struct Case {
    // Component 1 has tablespace and table at 2 and 4 and no object pair. Components 3, 4 and 5
    // have the object pair there and the table pair at 6 and 8. Components 8 and 12 give 0 for the
    // table pair and throw for the object pair. A value needs both its bytes: with component 5 and
    // length 9 the tablespace reads 0x0506, but the table at 8 fails.
    uint8_t component;
    size_t length;
    int tablespace, table, objectTablespace, object;
  } cases[] = {
      {1, 10, 0x0102, 0x0304, -1, -1}, {1, 6, 0x0102, 0x0304, -1, -1}, {1, 5, 0x0102, -1, -1, -1},
      {1, 3, -1, -1, -1, -1},          {3, 10, 0x0506, 0x0708, 0x0102, 0x0304},
      {4, 10, 0x0506, 0x0708, 0x0102, 0x0304}, {5, 9, 0x0506, -1, 0x0102, 0x0304},
      {5, 7, -1, -1, 0x0102, 0x0304},  {4, 5, -1, -1, 0x0102, -1}, {3, 3, -1, -1, -1, -1},
      {8, 10, 0, 0, -1, -1},           {12, 10, 0, 0, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.component) << "/" << c.length);
    DB2LogRecord r;
    Normal(r, body(c.component, c.length));
    // Tablespace and table failures have different keys, so each call names the one due when
    // expected is -1.
    auto check = [](int expected, const char* key, const std::function<unsigned short()>& get) {
      if (expected < 0) {
        EXPECT_EQ(KeyOf([&] { get(); }), key);
      } else {
        EXPECT_EQ(get(), expected);
      }
    };
    check(c.tablespace, "QEV0127E", [&] { return r.GetTablespaceId(); });
    check(c.table, "QEV0128E", [&] { return r.GetTableId(); });
    check(c.objectTablespace, "QEV0127E", [&] { return r.GetObjectTablespaceId(); });
    check(c.object, "QEV0128E", [&] { return r.GetObjectId(); });
  }
}

TEST(LogRecordHeaderTest, FunctionCharactersAndTypeForms) {
  struct Case {
    uint8_t function;
    char c;
  } cases[] = {{118, 'I'}, {106, 'D'}, {120, 'U'}, {114, '?'}, {0, '?'}};
  // An unmapped function such as 114 gives '?' and does not throw, unlike a record without a body.
  for (const Case& c : cases) {
    DB2LogRecord r;
    Normal(r, {1, c.function});
    EXPECT_EQ(r.GetCharFunctionId(), c.c) << int(c.function);
  }
  DB2LogRecord r;
  Normal(r, LogRecordBuilder::DmHeader(118, {3, 9, 0x0102}));
  unsigned char f = 0;
  unsigned short a = 0, b = 0;
  r.GetTypeN(f, a, b);
  EXPECT_EQ(f, 118);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 9);
  // The second value needs bytes 4 and 5, but the last byte here is 4. All three outputs are then
  // set to 0, even the function and first value that could be read; being unsigned, they add up to
  // 0 only if each is 0.
  Normal(r, {1, 118, 3, 0, 9});  // too short for the second value
  r.GetTypeN(f, a, b);
  EXPECT_EQ(f + a + b, 0);

  unsigned long value = 0;
  // Starts non-empty to show that GetTypeM replaces the text, and that it clears it when the body
  // is shorter than the four-byte number.
  icu::UnicodeString text("old");
  Normal(r, {0x2A, 0, 0, 0, 'a', 'b', 'c'});
  r.GetTypeM(value, text);
  EXPECT_EQ(value, 42u);
  EXPECT_EQ(text, icu::UnicodeString("abc"));
  Normal(r, {0x2A, 0, 0});
  r.GetTypeM(value, text);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(text, icu::UnicodeString());
}

TEST(LogRecordHeaderTest, ResetAndClose) {
  DB2LogRecord r;
  Decode(r, Header(T::kCompensation, F::kPropagatable), {1, 2, 3});
  r.SetCodeset("ISO-8859-1");
  r.SetALFID(12);
  // Close clears the fields, the codeset and the body and puts the header length back to the plain
  // 20. The file number 12 survives it, whereas decoding a record sets it to -1.
  r.Close();
  EXPECT_FALSE(r.IsValid());
  EXPECT_EQ(r.GetSize(), 0);
  EXPECT_EQ(r.GetHeaderLength(), 20);
  EXPECT_EQ(r.GetType(), 0);
  EXPECT_TRUE(r.GetRawURID() == ZeroLSN);
  EXPECT_TRUE(r.GetRawPropagatableLSN() == ZeroLSN);
  EXPECT_EQ(r.GetCodeset(), "");
  EXPECT_EQ(r.GetALFID(), 12);
  EXPECT_TRUE(r.IsPrevImageActive());
  EXPECT_EQ(r.GetRecOutParams().nLongSize, -1);
  EXPECT_TRUE(r.GetRecOutParams().bLongOutput);
}
