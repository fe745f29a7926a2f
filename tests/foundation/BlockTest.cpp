// Blocks hold queues of length-prefixed items; pushers and shifters pack and
// unpack raw primitives. Malformed input must end in an exception with the
// block layer's keys, never in a read outside the buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ExceptionKey.h"
#include "TestUtil.h"
#include "foundation/Block.h"
#include "foundation/Exception.h"
#include "foundation/Pusher.h"
#include "foundation/Shifter.h"
#include "history/EKeySortDirection.h"

namespace {

using qevtest::KeyOf;

// The result holds the unread bytes. A block without a buffer gives a null pointer, which
// std::string must not be handed, so an empty literal takes its place.
std::string Bytes(const Block& b) { return std::string(b.GetPtr() ? b.GetPtr() : "", b.GetSize()); }

// The bytes are copied as they lie in memory, so the result is little-endian on a little-endian
// host.
std::string Le32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// The bytes become the block's contents as they are, with no length put in front, so a case can
// spell out broken items.
Block FromBytes(const std::string& s) { return Block(static_cast<unsigned int>(s.size()), s.data()); }

TEST(Block, ItemsComeBackInOrderAndTheFreedFrontIsReused) {
  Block b;
  b.Push(std::string("one"));
  b.Push(std::string("two"));
  b.Push(std::string("three"));
  // Each item costs four length bytes besides its own: 3 * 4 + (3 + 3 + 5) = 23.
  EXPECT_EQ(b.GetSize(), 3 * 4 + 11u);
  EXPECT_EQ(b.ShiftString(), "one");
  // Taking "one" freed 4 + 3 = 7 bytes, exactly what "six" needs, so the push has to fit without a
  // larger buffer.
  unsigned int cap = b.GetCapacity();
  b.Push(std::string("six"));
  EXPECT_EQ(b.GetCapacity(), cap);
  EXPECT_EQ(b.ShiftString(), "two");
  EXPECT_EQ(b.ShiftString(), "three");
  EXPECT_EQ(b.ShiftString(), "six");
  EXPECT_EQ(b.GetSize(), 0u);
}

TEST(Block, TypedItemsRoundTrip) {
  Block b;
  b.Push(-7);
  b.PushSize(0xFFFFFFF0u);
  b.Push('x');
  b.Push('z', 3);
  b.Push("text");
  // An item of zero bytes is still an item: it takes its turn in the queue and comes back as an
  // empty string.
  b.Push(0, nullptr);
  Block inner;
  inner.Push(42);
  b.Push(inner);
  EXPECT_EQ(b.ShiftInt(), -7);
  EXPECT_EQ(b.ShiftSize(), 0xFFFFFFF0u);
  EXPECT_EQ(b.ShiftChar(), 'x');
  EXPECT_EQ(b.ShiftString(), "zzz");
  EXPECT_EQ(b.ShiftString(), "text");
  EXPECT_EQ(b.ShiftString(), "");
  Block back = b.Shift();
  // The shifted block is framed, so its contents are read as items again and the inner 42 keeps
  // its own length.
  EXPECT_FALSE(back.IsRaw());
  EXPECT_EQ(back.ShiftInt(), 42);
}

// Each case builds the block's bytes, runs one taking operation and names the
// key it must fail with ("" for success), then what must remain unread.
TEST(Block, TakingOperationsFailWithTheirKeysAndConsumeAsDocumented) {
  struct Case {
    const char* name;
    std::string bytes;
    std::function<void(Block&)> op;
    const char* key;
    // A missing length consumes nothing, so 2 bytes stay; a length that is too large is itself
    // consumed, so 6 of 10 stay. An item of the wrong size is dropped whole, which leaves the 5
    // bytes of the next item. A null target fails before anything is taken, and a short copy drops
    // the rest of its item.
    unsigned int leftAfter;
  };
  char buf[8];
  const std::string next = Le32(1) + "n";  // a following one-byte item
  std::vector<Case> cases = {
      {"two bytes have no length", std::string("\x01\x02", 2), [](Block& b) { b.Shift(); }, "QEV0188E", 2},
      {"length beyond the bytes", Le32(10) + "abcdef", [](Block& b) { b.Shift(); }, "QEV0189E", 6},
      {"int from a one-byte item", Le32(1) + "a" + next, [](Block& b) { b.ShiftInt(); }, "QEV0191E", 5},
      {"size from a five-byte item", Le32(5) + "abcde" + next, [](Block& b) { b.ShiftSize(); }, "QEV0191E", 5},
      {"char from a four-byte item", Le32(4) + "abcd" + next, [](Block& b) { b.ShiftChar(); }, "QEV0191E", 5},
      {"copy to nowhere", Le32(1) + "a", [](Block& b) { b.ShiftTo(nullptr, 1); }, "QEV0191E", 5},
      {"copy keeps the first bytes", Le32(5) + "abcde" + next,
       [&](Block& b) { EXPECT_EQ(b.ShiftTo(buf, 2), 2u); EXPECT_EQ(std::string(buf, 2), "ab"); }, "", 5},
      {"empty item", Le32(0), [](Block& b) { EXPECT_EQ(b.ShiftString(), ""); }, "", 0},
  };
  for (const Case& c : cases) {
    Block b = FromBytes(c.bytes);
    EXPECT_EQ(KeyOf([&] { c.op(b); }), c.key) << c.name;
    EXPECT_EQ(b.GetSize(), c.leftAfter) << c.name;
  }
}

TEST(Block, RawBlocksCarryNoLengthsAndFramedOnesTwo) {
  qevtest::TempDir dir;
  Block raw(true);
  raw.Push(3, "abc");
  EXPECT_EQ(Bytes(raw), "abc");
  Block framed;
  framed.Push(3, "abc");
  // A raw block is saved as its bare bytes. A framed one gets the length of its contents in front,
  // 4 + 3 = 7, followed by the item with its own length 3.
  raw.Save((dir / "raw").c_str());
  framed.Save((dir / "framed").c_str());
  EXPECT_EQ(qevtest::ReadFile(dir / "raw"), "abc");
  EXPECT_EQ(qevtest::ReadFile(dir / "framed"), Le32(7) + Le32(3) + "abc");

  // Loading removes the outer length even for a raw block, and ShiftString still reads the item's
  // length of 3. Being raw changes what is written, not how items are taken.
  Block loaded(true);
  loaded.Load((dir / "framed").c_str());
  EXPECT_TRUE(loaded.IsRaw());
  EXPECT_EQ(loaded.ShiftString(), "abc");

  // A unit larger than one read step comes back whole.
  std::string big(3u << 20, 'b');
  big[12345] = 'x';
  Block large(static_cast<unsigned int>(big.size()), big.data());
  large.Save((dir / "large").c_str());
  Block back;
  back.Load((dir / "large").c_str());
  EXPECT_EQ(back.GetCapacity(), big.size());
  // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 3 MiB.
  EXPECT_TRUE(Bytes(back) == big);
}

TEST(Block, LoadRefusesUnitsTheFileCannotHold) {
  qevtest::TempDir dir;
  struct Case {
    const char* name;
    std::string content;
  };
  std::vector<Case> cases = {
      {"empty file", ""},
      {"half a length", std::string("\x05\x00", 2)},
      {"fewer bytes than announced", Le32(100) + "abc"},
      {"length of 4 GiB", Le32(0xFFFFFFFFu) + "abc"},
  };
  for (const Case& c : cases) {
    qevtest::WriteFile(dir / "unit", c.content);
    Block b;
    // The block starts with an item so that the size check means something: a failed load leaves
    // it empty, not with its old contents.
    b.Push(1);
    EXPECT_EQ(KeyOf([&] { b.Load((dir / "unit").c_str()); }), "QEV0201E") << c.name;
    EXPECT_EQ(b.GetSize(), 0u) << c.name;
  }
  Block b;
  EXPECT_EQ(KeyOf([&] { b.Load((dir / "missing").c_str()); }), "QEV0201E");
  EXPECT_EQ(KeyOf([&] { b.Save((dir / "no/such/dir/file").c_str()); }), "QEV0201E");
}

TEST(Block, ConstructionAndCopiesHoldOnlyUnreadBytes) {
  // The C string constructor keeps the NUL, so "ab" gives 3 bytes with no length in front. The
  // cast below picks the same constructor for a null pointer.
  EXPECT_EQ(Block("ab").GetSize(), 3u);
  EXPECT_EQ(Block(static_cast<const char*>(nullptr)).GetSize(), 0u);
  Block b;
  b.Push(1);
  b.Push(2);
  b.ShiftInt();
  Block copy(b);
  // One of two ints has been read, so 4 + 4 bytes are left, and the copy's buffer is cut to just
  // those.
  EXPECT_EQ(copy.GetSize(), 8u);
  EXPECT_EQ(copy.GetCapacity(), 8u);
  EXPECT_EQ(copy.ShiftInt(), 2);
  Block assigned(true);
  assigned = b;
  EXPECT_FALSE(assigned.IsRaw());
  EXPECT_EQ(assigned.ShiftInt(), 2);
  // A block may take bytes of its own buffer.
  b.Push(b.GetSize(), b.GetPtr());
  // The bytes pushed lay in the very buffer that had to take them, so growing or moving it must
  // not lose the source. The first item is the old 2, and the second wraps a copy of that whole
  // item.
  EXPECT_EQ(b.ShiftInt(), 2);
  EXPECT_EQ(b.Shift().ShiftInt(), 2);
  // Both items are gone, so this hands the block zero bytes of its own buffer.
  b.Allocate(b.GetSize(), b.GetPtr());
  EXPECT_EQ(b.GetSize(), 0u);
}

TEST(Block, QueueUseKeepsTheBufferNearItsContents) {
  // Interleaved pushes and shifts on a queue of about 1000 bytes: the buffer
  // stays within a small multiple of what is held.
  Block b;
  // An item takes 96 + 4 = 100 bytes, so ten hold 1000. The loop pushes ten million bytes in all,
  // and a buffer that did not reuse its freed front would grow along with them.
  std::string item(96, 'q');
  for (int i = 0; i < 10; ++i) b.Push(item);
  for (int i = 0; i < 100000; ++i) {
    b.Push(item);
    ASSERT_EQ(b.ShiftString(), item);
  }
  EXPECT_EQ(b.GetSize(), 1000u);
  EXPECT_LE(b.GetCapacity(), 4000u);
}

TEST(Pusher, PrimitivesHaveFixedWidthsAndTheBufferDoubles) {
  // Values are packed without gaps: 1, 1, 2, 4, 4 and 6 bytes up to the LSN, whose high byte comes
  // first. The string and the block follow, each behind a four-byte length, which makes 36 bytes.
  Pusher p(4096);
  p << true << 'c' << static_cast<short>(0x0102) << 0x03040506 << eksdDescend << ToLSN(0x0A0B0C0Du);
  p.PushString("ab");
  Block inner;
  inner.Push(1);
  p.Push(inner);
  std::string expect = std::string("\x01", 1) + "c" + std::string("\x02\x01", 2) + Le32(0x03040506) + Le32(1) +
                       std::string("\x00\x00\x0A\x0B\x0C\x0D", 6) + Le32(2) + "ab" + Le32(8) + Le32(4) + Le32(1);
  ASSERT_EQ(p.GetSize(), expect.size());
  EXPECT_EQ(std::string(p.GetBase(), p.GetSize()), expect);

  Pusher big(4096);
  std::string bytes(5000, 'x');
  big.Push(bytes.data(), 5000);
  // 5000 bytes do not fit in 4096, and one doubling is enough.
  EXPECT_EQ(big.GetCapacity(), 8192u);
  big.Push(big.GetBase(), 100);  // its own bytes
  EXPECT_EQ(big.GetSize(), 5100u);
}

TEST(Shifter, ReadsAreCheckedAndAFailedReadConsumesNothing) {
  Block five(5, "abcde");
  Shifter s(five);
  int i;
  short sh;
  // The int takes four of the five bytes, so the short asks for 2 with 1 left; those are the two
  // parameters of the exception.
  s >> i;
  try {
    s >> sh;
    FAIL() << "read past the end";
  } catch (Exception& e) {
    EXPECT_EQ(e.GetKey(), "requested data size is too big (%u > %u)");
    ASSERT_EQ(e.GetParamCount(), 2);
    EXPECT_EQ(e.GetParam(0).getLong(), 2);
    EXPECT_EQ(e.GetParam(1).getLong(), 1);
  }
  EXPECT_EQ(s.GetSize(), 1u);

  // A string or block whose length passes the end fails before consuming.
  Block longer = FromBytes(Le32(9) + "abc");
  Shifter t(longer);
  EXPECT_NE(KeyOf([&] { t.ShiftString(); }), "");
  EXPECT_NE(KeyOf([&] { t.ShiftBlock(); }), "");
  EXPECT_NE(KeyOf([&] { t.Jump(8); }), "");
  // All 7 bytes are still there, the length included. Block::Shift differs here, as it has already
  // taken the length when it finds the item too long.
  EXPECT_EQ(t.GetSize(), 7u);

  // Any non-zero byte is a true bool; enumerations take 4 bytes.
  Block packed = FromBytes(std::string("\x07", 1) + Le32(2) + "\x12\x34\x56\x78\x9A\xBC" + Le32(3) + "xyz" +
                           Le32(1) + "k");
  Shifter u(packed);
  bool flag = false;
  EKeySortDirection dir;
  SQLU_LSN lsn;
  u >> flag >> dir >> lsn;
  EXPECT_TRUE(flag);
  // The value 2 comes through as read; the shifter does not check it against the enumeration's
  // names.
  EXPECT_EQ(static_cast<int>(dir), 2);
  EXPECT_EQ(ToString(lsn), "123456789ABC");
  EXPECT_EQ(u.ShiftString(), "xyz");
  EXPECT_EQ(u.ShiftBlock().GetSize(), 1u);
  EXPECT_EQ(u.GetSize(), 0u);
}

// A packed structure as other subsystems build it: items in a block, one of
// them the raw bytes of a pusher.
Block SampleRecord() {
  // The pusher starts with 16 bytes and receives 40, so building the record also makes it grow.
  Pusher p(16);
  p << true << static_cast<short>(300) << 77 << eksdAscend << ToLSN(0x1234u);
  p.PushString("column");
  Block nested;
  nested.Push(std::string("inner"));
  p.Push(nested);
  Block b;
  b.Push(5);
  b.Push(std::string("name"));
  // The pushed bytes go in as a single item, so DecodeSample can take them out with one Shift and
  // read them through a Shifter.
  b.Push(Block(p.GetSize(), p.GetBase()));
  b.Push('z');
  return b;
}

void DecodeSample(const Block& record) {
  // Items are taken from a copy, so the record passed in stays whole. The reads must follow the
  // order of the pushes in SampleRecord, since nothing in the bytes names a type; the values are
  // dropped because what counts is whether a read throws.
  Block b(record);
  b.ShiftInt();
  b.ShiftString();
  Block packed = b.Shift();
  Shifter s(packed);
  bool f;
  short sh;
  int i;
  EKeySortDirection d;
  SQLU_LSN lsn;
  s >> f >> sh >> i >> d >> lsn;
  s.ShiftString();
  Block nested = s.ShiftBlock();
  nested.ShiftString();
  b.ShiftChar();
}

TEST(Block, EveryMutationOfAPackedRecordEndsInSuccessOrAnError) {
  Block good = SampleRecord();
  ASSERT_EQ(KeyOf([&] { DecodeSample(good); }), "");
  std::string bytes = Bytes(good);
  int errors = 0;
  for (size_t pos = 0; pos < bytes.size(); ++pos) {
    // Each byte in turn gets five other values, which hit lengths as well as contents. A changed
    // letter or number still decodes, so the test asks for some errors, not for one per change.
    for (int v : {0x00, 0xFF, 0x80, bytes[pos] ^ 0x01, bytes[pos] + 1}) {
      std::string m = bytes;
      m[pos] = static_cast<char>(v);
      Block b = FromBytes(m);
      if (KeyOf([&] { DecodeSample(b); }) != "") ++errors;
    }
  }
  // Every cut loses at least the last byte, the 'z' that the final ShiftChar needs, so unlike a
  // changed byte a shortened record has to fail at each length.
  for (size_t len = 0; len < bytes.size(); ++len) {
    Block b = FromBytes(bytes.substr(0, len));
    EXPECT_NE(KeyOf([&] { DecodeSample(b); }), "") << "cut at " << len;
  }
  EXPECT_GT(errors, 0);
}

}  // namespace
