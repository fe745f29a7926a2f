// DB2 pages: opening from memory and files, the consistency bits, writing,
// header access and the page check.
#include "db2access/DB2Page.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "PageTestUtil.h"
#include "PageWriter.h"
#include "TestUtil.h"

using namespace testkit;
using pagetest::BytesOf;
using pagetest::Chars;

namespace {

// A page whose sector bytes carry varied true bits, in true and on-disk form.
struct PagePair {
  Bytes truePage;
  Bytes diskPage;
};

// Builds the same page in both forms. The body fills everything after the 48-byte header, 4048
// bytes for a 4 KiB page, with random bytes from a fixed seed, so each run sees the same bits.
PagePair MakePage(uint32_t size, uint8_t flags, unsigned seed) {
  PageWriter w(size);
  w.Header().flags = flags;
  w.Header().signature = 0x5EED;
  w.Header().objectType = 0x20;
  Bytes body(size - 48);
  std::mt19937 rng(seed);
  for (auto& b : body) b = static_cast<uint8_t>(rng());
  PagePair p;
  p.truePage = w.Build(body);
  p.diskPage = p.truePage;
  PageWriter::Encipher(p.diskPage);
  PutU32(p.truePage, 36, GetU32(p.diskPage, 36));  // the true page carries the words it was read with
  PutU32(p.truePage, 40, GetU32(p.diskPage, 40));
  return p;
}

// Puts the content behind a prefix of filler and leaves the position at the content, so tests can
// tell the current position from the start of the file. The caller closes the file, which also
// deletes it.
FILE* TempFileWith(const Bytes& content, long prefix) {
  FILE* f = tmpfile();
  Bytes pad(static_cast<size_t>(prefix), 0x11);
  if (!pad.empty()) fwrite(pad.data(), 1, pad.size(), f);
  fwrite(content.data(), 1, content.size(), f);
  fseek(f, prefix, SEEK_SET);
  return f;
}

// Opening must turn the on-disk form into the true bytes, and writing must give back the on-disk
// form exactly, with and without the consistency flag.
TEST(DB2Page, ConsistencyBitsRoundTripAtEveryPageSize) {
  for (uint32_t size : {4096u, 8192u, 16384u, 32768u}) {
    for (uint8_t flags : {uint8_t{0}, uint8_t{PageWriter::kConsistencyFlag}}) {
      SCOPED_TRACE(testing::Message() << size << " flags " << int(flags));
      PagePair p = MakePage(size, flags, size + flags);
      DB2Page page;
      ASSERT_TRUE(page.Open(Chars(p.diskPage), static_cast<unsigned short>(size), true));
      ASSERT_TRUE(page.IsBPSPage());
      EXPECT_EQ(BytesOf(page.GetPage(), size), p.truePage);
      Bytes out(size);
      ASSERT_TRUE(page.Write(out.data()));
      EXPECT_EQ(out, p.diskPage);
      if (size == 4096) {
        // A 4 KiB page has only 4096 / 512 = 8 sectors, so the second word of saved bits has
        // nothing to hold.
        EXPECT_EQ(GetU32(out, 40), 0u);
      }
      // Writing leaves the page in memory as it was.
      EXPECT_EQ(BytesOf(page.GetPage(), size), p.truePage);
    }
  }
}

// Write must take its bits from the page in memory each time; bits remembered from the first write
// would undo the two changes.
TEST(DB2Page, ChangeAfterWriteIsWrittenFromTheTrueBytes) {
  PagePair p = MakePage(8192, PageWriter::kConsistencyFlag, 7);
  DB2Page page(Chars(p.diskPage), 8192, true);
  FILE* f = tmpfile();
  ASSERT_TRUE(page.Write(f));
  // Flip the true low bit of two sector-leading bytes and write again.
  page.GetPage()[512 * 3] ^= 1;
  // An 8 KiB page has sectors 0 to 15, so this is the first byte of the last one.
  page.GetPage()[512 * 15] ^= 1;
  Bytes expected = BytesOf(page.GetPage(), 8192);
  ASSERT_TRUE(page.Write(f));
  EXPECT_EQ(ftell(f), 2 * 8192);
  Bytes second(8192);
  fseek(f, 8192, SEEK_SET);
  ASSERT_EQ(fread(second.data(), 1, 8192, f), 8192u);
  fclose(f);
  PageWriter::Decipher(second);
  // The second write stored new bits in these two words, while the page in memory keeps those it
  // was read with. They are made equal so that the rest can be compared.
  PutU32(second, 36, GetU32(expected, 36));
  PutU32(second, 40, GetU32(expected, 40));
  EXPECT_EQ(second, expected);
}

// With false as the last argument the page works in the caller's buffer: Open changes those bytes
// in place and Close puts the on-disk form back. Between the two, the buffer does not hold what
// belongs on disk, and it must outlive the page.
TEST(DB2Page, ViewOfCallerBufferIsRestoredAndPutBackOnClose) {
  PagePair p = MakePage(4096, PageWriter::kConsistencyFlag, 3);
  Bytes buffer = p.diskPage;
  DB2Page page;
  ASSERT_TRUE(page.Open(Chars(buffer), 4096, false));
  EXPECT_EQ(page.GetPage(), Chars(buffer));
  EXPECT_EQ(buffer, p.truePage);
  page.Close();
  EXPECT_EQ(page.GetPage(), nullptr);
  EXPECT_EQ(page.GetSize(), 0);
  EXPECT_EQ(buffer, p.diskPage);
}

TEST(DB2Page, OpenFromFileKeepsThePositionAndTakesTheSizeFromTheHeader) {
  PagePair p = MakePage(16384, PageWriter::kConsistencyFlag, 9);
  FILE* f = TempFileWith(p.diskPage, 100);
  DB2Page sized;
  ASSERT_TRUE(sized.Open(f, 16384u));
  EXPECT_EQ(ftell(f), 100);
  EXPECT_EQ(BytesOf(sized.GetPage(), 16384), p.truePage);
  DB2Page fromHeader;
  // Reads the same page again, which works because the first Open put the position back to 100.
  // The size is the sum of the first two header fields, 48 + 16336 = 16384.
  ASSERT_TRUE(fromHeader.Open(f));
  EXPECT_EQ(ftell(f), 100);
  EXPECT_EQ(fromHeader.GetSize(), 16384);
  EXPECT_EQ(BytesOf(fromHeader.GetPage(), 16384), p.truePage);
  // A short read is false and leaves no header view.
  fseek(f, 100 + 8192, SEEK_SET);
  // Only 8192 of the 16384 bytes are left from this position. The size still reads 16384
  // afterwards, so it does not tell whether the read succeeded.
  EXPECT_FALSE(sized.Open(f, 16384u));
  EXPECT_FALSE(sized.IsBPSPage());
  EXPECT_EQ(sized.GetSize(), 16384);
  fclose(f);
}

// The begin offset must be 48: 50 + 4046 also makes 4096 but is refused. 48 + 65535 = 65583 would
// wrap to 47 in 16 bits and must be refused too, while a length of 0 gives a page of just the
// header.
TEST(DB2Page, SizeLessOpenRefusesHeadersThatDoNotMakeAPage) {
  struct Case {
    const char* name;
    uint16_t begin, length;
    bool opens;
  } cases[] = {
      {"not a header", 50, 4046, false},
      {"wraps past 64 KiB", 48, 65535, false},
      {"header only", 48, 0, true},
      {"4 KiB", 48, 4048, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b(4096, 0);
    PutU16(b, 0, c.begin);
    PutU16(b, 2, c.length);
    FILE* f = TempFileWith(b, 0);
    DB2Page page;
    EXPECT_EQ(page.Open(f), c.opens);
    if (c.opens) {
      EXPECT_EQ(page.GetSize(), c.begin + c.length);
    }
    fclose(f);
  }
}

// Open accepts such bytes and holds them. The header accessors then throw QEV0272E, while the page
// check simply answers false.
TEST(DB2Page, BufferWithoutAValidHeaderIsHeldWithoutAHeaderView) {
  struct Case {
    const char* name;
    size_t size;
    uint16_t first;
  } cases[] = {{"first field 50", 4096, 50}, {"shorter than a header", 20, 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b(c.size, 0);
    PutU16(b, 0, c.first);
    DB2Page page;
    EXPECT_TRUE(page.Open(Chars(b), static_cast<unsigned short>(c.size), true));
    EXPECT_FALSE(page.IsBPSPage());
    EXPECT_EQ(page.GetHeader(), nullptr);
    EXPECT_THROW_KEY(page.GetPoolId(), "QEV0272E");
    EXPECT_THROW_KEY(page.SetSignature(1), "QEV0272E");
    EXPECT_THROW_KEY(page.GetPageLSN(), "QEV0272E");
    EXPECT_FALSE(page.IsRealSQLBPage(0, false));
  }
}

// The values are set through the page but read back from the written bytes by PageWriter, so a
// wrong offset or byte order cannot cancel itself out between setter and getter.
TEST(DB2Page, HeaderFieldsReadAndWriteTheirBytes) {
  PagePair p = MakePage(4096, 0, 1);
  DB2Page page(Chars(p.truePage), 4096, true);
  EXPECT_EQ(page.GetSignature(), 0x5EEDu);
  page.SetPoolId(0x01020304);
  page.SetObjectId(0x0A0B);
  page.SetSignature(0xDEADBEEF);
  SQLU_LSN lsn = {{1, 2, 3, 4, 5, 6}};
  page.SetPageLSN(lsn);
  Bytes out(4096);
  page.Write(out.data());
  PageHeader h = PageWriter::ReadHeader(out);
  EXPECT_EQ(h.poolId, 0x01020304u);
  EXPECT_EQ(h.objectId, 0x0A0B);
  EXPECT_EQ(h.signature, 0xDEADBEEFu);
  EXPECT_EQ(h.lsn, (std::array<uint8_t, 6>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(page.GetPageLSN().lsnChar[5], 6);
  EXPECT_EQ(page.GetPageWsHeader(), page.GetPage() + 48);
}

// Each row changes one thing in a valid header. A data length of 4000 fails because 48 + 4000 =
// 4048 is not the page size, and a foreign seed fails only when the seed is to be checked.
TEST(DB2Page, PageCheckAcceptsOnlyAValidHeader) {
  struct Case {
    const char* name;
    void (*change)(PageHeader&);
    uint32_t seed;
    bool check;
    bool real;
  } cases[] = {
      {"valid", [](PageHeader&) {}, 0x5EED, true, true},
      {"revision 0x0300", [](PageHeader& h) { h.revision = 0x0300; }, 0x5EED, true, true},
      {"other seed", [](PageHeader&) {}, 0x1234, true, false},
      {"other seed, not checked", [](PageHeader&) {}, 0x1234, false, true},
      {"revision 0x0200", [](PageHeader& h) { h.revision = 0x0200; }, 0x5EED, true, false},
      {"length of data off", [](PageHeader& h) { h.dataLength = 4000; }, 0x5EED, true, false},
      {"object type 6", [](PageHeader& h) { h.objectType = 0x06; }, 0x5EED, true, false},
      {"object type 0x3E", [](PageHeader& h) { h.objectType = 0x3E; }, 0x5EED, true, true},
      {"object type 0x0F", [](PageHeader& h) { h.objectType = 0x0F; }, 0x5EED, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageWriter w(4096);
    w.Header().signature = 0x5EED;
    // The change goes in before the page is built, so the rest of the page is formed as usual.
    c.change(w.Header());
    Bytes b = w.BuildOnDisk();
    DB2Page page(Chars(b), 4096, true);
    EXPECT_EQ(page.IsRealSQLBPage(c.seed, c.check), c.real);
  }
  // The older format with its 50-byte header is refused with its own error.
  PageWriter old(4096);
  // An offset of 50 in an otherwise zeroed page only gives false, as tested above; here the
  // revision and signature are filled in as well.
  old.Header().beginOffset = 50;
  old.Header().revision = 0x0200;
  old.Header().signature = 0x5EED;
  Bytes b = old.Build();
  DB2Page page(Chars(b), 4096, true);
  EXPECT_THROW_KEY(page.IsRealSQLBPage(0x5EED, true), "QEV0273E");
}

TEST(DB2Page, CopiesOwnTheirBytesAndFollowTheHeaderOfTheSource) {
  PagePair p = MakePage(4096, 0, 2);
  DB2Page withHeader(Chars(p.truePage), 4096, true);
  DB2Page copy(withHeader);
  EXPECT_NE(copy.GetPage(), withHeader.GetPage());
  // The header view must point into the copy's own bytes; one taken over from the source would
  // dangle once the source is gone.
  EXPECT_EQ(copy.GetHeader(), reinterpret_cast<SQLB_PAGE_HEAD*>(copy.GetPage()));
  EXPECT_EQ(BytesOf(copy.GetPage(), 4096), p.truePage);
  Bytes noHeader(4096, 0);
  DB2Page plain(Chars(noHeader), 4096, true);
  // Assigning over a page that had a header must drop the old view along with the old bytes.
  copy = plain;
  EXPECT_FALSE(copy.IsBPSPage());
  EXPECT_EQ(BytesOf(copy.GetPage(), 4096), noHeader);
  DB2Page empty;
  // Assigning an empty page leaves no bytes held.
  copy = empty;
  EXPECT_EQ(copy.GetPage(), nullptr);
}

TEST(DB2Page, ReadAndWriteErrors) {
  DB2Page page;
  Bytes b(4096, 0);
  // The casts choose between the overloads for memory and for files, which a bare nullptr could
  // not. Failures to open give QEV0162E and failures to write QEV0161E.
  EXPECT_THROW_KEY(page.Open(static_cast<char*>(nullptr), 4096, true), "QEV0162E");
  EXPECT_THROW_KEY(page.Open(Chars(b), 0, true), "QEV0162E");
  EXPECT_THROW_KEY(page.Open(static_cast<FILE*>(nullptr), 4096u), "QEV0162E");
  EXPECT_THROW_KEY(page.Open(static_cast<FILE*>(nullptr)), "QEV0162E");
  FILE* f = tmpfile();
  EXPECT_THROW_KEY(page.Open(f, 0u), "QEV0162E");
  EXPECT_THROW_KEY(page.Open(f), "QEV0162E");  // empty file: no header to read
  EXPECT_THROW_KEY(page.Write(f), "QEV0161E");  // no page held
  // A page is held from here on, although the zeroed bytes have no valid header, so the errors
  // below come from the null targets.
  page.Open(Chars(b), 4096, true);
  EXPECT_THROW_KEY(page.Write(static_cast<FILE*>(nullptr)), "QEV0161E");
  EXPECT_THROW_KEY(page.Write(static_cast<void*>(nullptr)), "QEV0161E");
  fclose(f);
}

}  // namespace
