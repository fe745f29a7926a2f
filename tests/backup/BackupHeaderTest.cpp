// The media header and the object cursor read from bytes testkit wrote: the
// two header layouts chosen by the release id, fields that fill their whole
// width, short reads, and the cursor's positions, deletions and copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "BackupImageWriter.h"
#include "TestUtil.h"
#include "backup/DB2BackupMediaHdr.h"
#include "backup/DB2BackupObject.h"
#include "backup/DB2BackupTablespaceEntry.h"
#include "foundation/Registrator.h"
#include "foundation/TimeStamps.h"

using testkit::Bytes;

namespace {

// Presents the bytes as a file of exactly their length, so a shortened vector ends the read early.
// The result of the read is not reported here; callers ask the header's IsValid. The const_cast is
// harmless because the stream is opened for reading only.
DB2BackupMediaHdr Read(const Bytes& bytes) {
  FILE* f = fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
  DB2BackupMediaHdr header;
  header.read(f);
  std::fclose(f);
  return header;
}

std::string DumpOf(const Object& object) {
  qevtest::TempDir dir;
  {
    // The inner block ends the Registrator before the file is read back, so that its output has
    // reached the file by then.
    Registrator reg((dir / "trace").c_str(), nullptr);
    object.Dump(reg);
  }
  return qevtest::ReadFile(dir / "trace");
}

TEST(BackupMediaHeader, TheReleaseIdChoosesTheLayout) {
  // A version 7 header derives its start time from text read as local time. A fixed zone makes
  // 20050621153915 the same 1119368355 on every machine.
  qevtest::ScopedZone zone("UTC");
  // The rows sit on both sides of each limit: 2299 and 2500 read in the version 8 layout, 2300 to
  // 2499 in that of version 7.
  const struct {
    uint16_t release;
    bool v7;
  } cases[] = {{2299, false}, {2300, true}, {2400, true}, {2499, true}, {2500, false}, {2600, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release);
    testkit::MediaHeaderSpec s;
    // The writer is told the layout and the release id separately, and the two must agree: the
    // reader has only the id to go by.
    s.v7 = c.v7;
    s.releaseId = c.release;
    s.alias = "ABCDEFGHI";  // the whole field, no NUL
    s.timestamp = "20050621153915";
    s.node = -2;
    s.instance = "instance10";
    s.size = 77;
    s.database = "DBNAME";
    s.seed = 0xA1B2C3D4;
    s.commentCodepage = 819;
    s.comment = "a comment";
    s.systemCommentCodepage = -1;
    s.systemComment = "system";
    s.authentication = 3;
    s.mode = 1;
    s.compressed = 1;
    // The highest and the lowest bit of the 16-bit word are set, so a value that was cut or
    // shifted on the way would not compare equal.
    s.statusFlags = 0x8001;
    s.granularity = 16;
    s.type = 3;
    s.codeset = "ISO8859-1        ";  // 17 bytes, blanks, no NUL
    s.territory = " US";
    s.logId = 0x40000001;
    s.logPath = "/db/log/";
    s.platform = 18;
    s.catalogIncluded = 1;
    s.clientAlias = "CLIENTALIA";
    s.catalogNode = 7;
    s.validateRaw = 1;
    s.rawHeadExtent = 4242;
    s.startTime = 1000000000;
    // The last three arguments are the buffer size, the number of this session and the number of
    // sessions, which come back below as 1 << 20, 2 and 3.
    const DB2BackupMediaHdr h = Read(testkit::BackupImageWriter::MediaHeader(s, 1 << 20, 2, 3));
    ASSERT_TRUE(h.IsValid());
    EXPECT_EQ(h.IsVersion7(), c.v7);
    EXPECT_EQ(h.GetReleaseId(), c.release);
    EXPECT_EQ(h.GetDatabaseAlias(), "ABCDEFGHI");
    EXPECT_EQ(h.GetTimestamp(), "20050621153915");
    EXPECT_EQ(h.GetNode(), -2);
    EXPECT_EQ(h.GetInstance(), "instance10");
    EXPECT_EQ(h.GetSession(), 2);
    EXPECT_EQ(h.GetSize(), 77u);
    EXPECT_EQ(h.GetDatabaseName(), "DBNAME");
    EXPECT_EQ(h.GetDatabaseSeed(), 0xA1B2C3D4u);
    EXPECT_EQ(h.GetCommentCodepage(), 819);
    EXPECT_EQ(h.GetComment(), icu::UnicodeString("a comment"));
    EXPECT_EQ(h.GetSystemCommentCodepage(), -1);
    EXPECT_EQ(h.GetSystemComment(), icu::UnicodeString("system"));
    EXPECT_EQ(h.GetAuthentication(), 3);
    EXPECT_EQ(h.GetMode(), 1);
    EXPECT_EQ(h.IsCompressed(), !c.v7) << "only a version 8 header is compressed";
    EXPECT_EQ(h.GetStatusFlags(), 0x8001);
    EXPECT_EQ(h.GetGranularity(), 16);
    EXPECT_EQ(h.GetType(), 3);
    // Blanks are trimmed at the end of the code set and at the front of the territory. The 17-byte
    // field without a NUL must also stop at its own width and not run into the next one.
    EXPECT_EQ(h.GetCodepage(), "ISO8859-1");
    EXPECT_EQ(h.GetLocale(), "US");
    EXPECT_EQ(h.GetLogID(), 0x40000001u);
    EXPECT_EQ(h.GetLogPath(), "/db/log/");
    EXPECT_EQ(h.GetBufferSize(), 1u << 20);
    EXPECT_EQ(h.GetSessions(), 3u);
    EXPECT_EQ(h.GetPlatform(), 18u);
    EXPECT_TRUE(h.IsCatalogIncluded());
    EXPECT_EQ(h.GetClientDatabaseAlias(), "CLIENTALIA");
    EXPECT_EQ(h.GetCatalogNode(), 7);
    EXPECT_TRUE(h.IsValidateRawDeviceHeadExtent());
    EXPECT_EQ(h.GetRawDeviceHeadExtent(), 4242u);
    // Version 7: the text as local time; version 8: the stored word.
    EXPECT_EQ(h.GetStartTimestamp(), c.v7 ? 1119368355L : 1000000000L);
  }
}

TEST(BackupMediaHeader, ShortReadsSettersAndCopies) {
  const Bytes bytes = testkit::BackupImageWriter::MediaHeader(testkit::MediaHeaderSpec{}, 8192, 1, 1);
  // One byte short is enough to make the header invalid; there is no partly valid state.
  EXPECT_FALSE(Read(Bytes(bytes.begin(), bytes.end() - 1)).IsValid());
  EXPECT_TRUE(Read(bytes).IsValid());

  std::istringstream shortStream(std::string(bytes.begin(), bytes.end() - 1));
  DB2BackupMediaHdr fromStream;
  shortStream >> fromStream;
  EXPECT_FALSE(fromStream.IsValid());
  EXPECT_TRUE(shortStream.fail());
  std::istringstream fullStream(std::string(bytes.begin(), bytes.end()));
  // The object that just failed is read into again, so a complete read must also undo the invalid
  // state.
  fullStream >> fromStream;
  EXPECT_TRUE(fromStream.IsValid());

  DB2BackupMediaHdr never;
  EXPECT_FALSE(never.IsVersion7()) << "a zeroed header reads in the version 8 layout";
  EXPECT_EQ(never.GetDatabaseAlias(), "");

  for (bool v7 : {false, true}) {
    testkit::MediaHeaderSpec s;
    s.v7 = v7;
    // The writer stores 0, so the 1 found in the raw bytes below can only come from the setter.
    s.catalogIncluded = 0;
    DB2BackupMediaHdr h = Read(testkit::BackupImageWriter::MediaHeader(s, 8192, 1, 1));
    // The session field has 16 bits, so 0x10005 is stored as 0x0005 and read back as 5.
    h.SetSession(0x10005);
    h.SetSessions(9);
    h.SetCatalogIncluded(true);
    EXPECT_EQ(h.GetSession(), 5);
    EXPECT_EQ(h.GetSessions(), 9u);
    EXPECT_TRUE(h.IsCatalogIncluded());
    EXPECT_EQ(h.GetBytes()[v7 ? 0x1e8 : 0x1e0], 1) << "the flag lies where the layout has it";
    DB2BackupMediaHdr copy(h);
    EXPECT_TRUE(copy.IsValid());
    EXPECT_EQ(std::memcmp(copy.GetBytes(), h.GetBytes(), 4096), 0);
    // Assignment carries the validity along with the bytes: taking over a header that was never
    // read makes a valid one invalid.
    copy = never;
    EXPECT_FALSE(copy.IsValid());
    char buffer[4096];
    // The operator writes all 4096 bytes of the header and returns the pointer it was given, so
    // the target must have at least that much room.
    EXPECT_EQ(buffer << h, buffer);
    EXPECT_EQ(std::memcmp(buffer, h.GetBytes(), 4096), 0);
  }
}

// A buffer of objects as the image hands it to the cursor.
Bytes Objects(const std::vector<testkit::BackupObjectSpec>& objects, size_t size) {
  Bytes b;
  for (const auto& o : objects) {
    testkit::Append(b, testkit::BackupImageWriter::ObjectHeader(o));
    testkit::Append(b, o.data);
  }
  // This both pads and cuts. A larger size fills the rest with zeros, which end a run of objects,
  // while a smaller one truncates the last object, as the damaged cases below need.
  b.resize(size, 0);
  return b;
}

// The fill byte is type + 1, so the data of the types used here is never zero and stands out from
// the padding. Within this namespace the function hides the type of the same name that DumpOf
// takes, so DumpOf has to stay above it.
testkit::BackupObjectSpec Object(uint8_t type, size_t dataSize, uint16_t tid = 2, uint16_t fid = 4) {
  testkit::BackupObjectSpec o;
  o.type = type;
  o.tid = tid;
  o.fid = fid;
  o.fileOffset = 7;
  o.name = "ADMIN.ORDERS";
  o.data = Bytes(dataSize, static_cast<uint8_t>(type + 1));
  return o;
}

TEST(BackupObjectCursor, PositionsOfARunOfObjects) {
  // An object takes its 512-byte header plus its data: the three start at 0, at 612 (512 + 100)
  // and at 1124 (612 + 512), and the zeros begin at 1666 (1124 + 512 + 30).
  Bytes buffer = Objects({Object(0, 100), Object(12, 0), Object(2, 30)}, 4096);
  DB2BackupObject cursor;
  cursor.SetBuffer(reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), false);
  ASSERT_TRUE(cursor.IsValid());
  EXPECT_EQ(cursor.GetEyecatcher(), "SQLUBROBJHEAD");
  EXPECT_EQ(cursor.GetHeaderSize(), 512u);
  EXPECT_EQ(cursor.GetType(), 0);
  EXPECT_EQ(cursor.GetDataSize(), 100u);
  EXPECT_EQ(cursor.GetSize(), 612u);
  EXPECT_EQ(cursor.GetTID(), 2);
  EXPECT_EQ(cursor.GetFID(), 4);
  EXPECT_EQ(cursor.GetFileOffset(), 7u);
  EXPECT_EQ(cursor.GetName(), "ADMIN.ORDERS");
  EXPECT_EQ(static_cast<uint8_t>(cursor.GetData()[99]), 1);
  ASSERT_TRUE(cursor.NextObject());
  EXPECT_EQ(cursor.GetType(), 12);
  EXPECT_EQ(cursor.GetBufferOffset(), 612);
  ASSERT_TRUE(cursor.NextObject());
  EXPECT_EQ(cursor.GetType(), 2);
  EXPECT_FALSE(cursor.NextObject()) << "the zeros behind the run end it";
  EXPECT_FALSE(cursor.IsDamaged());
  EXPECT_FALSE(cursor.IsEndOfInitialData()) << "without an image the run ends as in version 8";

  // Delete the middle object, then the last one.
  cursor.SetBuffer(reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), false);
  ASSERT_TRUE(cursor.NextObject());
  // Delete closes the gap in the caller's own buffer: the object without data gives up its 512
  // bytes, and the type 2 object moves from 1124 down to 612. A loop that deletes may still call
  // NextObject each time, because it then stops at the moved object and does not skip it.
  EXPECT_TRUE(cursor.Delete());
  EXPECT_EQ(cursor.GetBufSize(), 4096 - 512);
  EXPECT_TRUE(cursor.NextObject()) << "the object that moved in is delivered once";
  EXPECT_EQ(cursor.GetType(), 2);
  // False means that no object moved into the place of the deleted one.
  EXPECT_FALSE(cursor.Delete());
  EXPECT_FALSE(cursor.NextObject());
  // Only the first object, bytes 0 to 611, is left. The third one's data bytes were 3, so any
  // remnant of it would lower the count.
  EXPECT_EQ(std::count(buffer.begin() + 612, buffer.end(), 0), 4096 - 612) << "the freed bytes read as zero";
}

TEST(BackupObjectCursor, PositionsThatAreNotUsable) {
  struct Case {
    const char* name;
    Bytes buffer;
    bool valid, damaged;
  };
  // The object needs 612 bytes and its header still says so, but the buffer ends after 600.
  Bytes tooLong = Objects({Object(0, 100)}, 600);
  Bytes cutHeader = Objects({Object(0, 100)}, 700);
  // 300 bytes follow the first object, too few for a header of 512. The first of them is made
  // non-zero, because a NUL there would count as the regular end of the run and not as damage.
  cutHeader.resize(612 + 300);
  cutHeader[612] = 'S';
  // The first two rows mark the limit: a position needs more than 512 bytes before the end of the
  // buffer, so 512 is unusable and 513 is enough. A position can be unusable without being
  // damaged; only data running past the end is damage here.
  const Case cases[] = {
      {"a buffer of exactly 512 bytes", Objects({Object(31, 0)}, 512), false, false},
      {"an object without data 513 bytes before the end", Objects({Object(31, 0)}, 513), true, false},
      {"a NUL where a header would begin", Bytes(4096, 0), false, false},
      {"data that runs past the buffer", tooLong, false, true},
      {"an empty buffer", Bytes(), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = c.buffer;
    DB2BackupObject cursor;
    cursor.SetBuffer(reinterpret_cast<char*>(b.data()), static_cast<int>(b.size()), false);
    EXPECT_EQ(cursor.IsValid(), c.valid);
    EXPECT_EQ(cursor.IsDamaged(), c.damaged);
    EXPECT_FALSE(cursor.NextObject());
  }
  DB2BackupObject cursor;
  cursor.SetBuffer(reinterpret_cast<char*>(cutHeader.data()), static_cast<int>(cutHeader.size()), false);
  EXPECT_TRUE(cursor.IsValid());
  EXPECT_FALSE(cursor.NextObject()) << "a header cut by the end of the buffer";
  EXPECT_TRUE(cursor.IsDamaged());
  EXPECT_EQ(cursor.GetType(), 0) << "no field is read from a cut header";
  // Type 0 is also the type of the first object, so the empty name is what shows that the cursor
  // no longer reads from that one.
  EXPECT_EQ(cursor.GetName(), "");
}

TEST(BackupObjectCursor, ACopyHoldsOnlyItsObject) {
  Bytes buffer = Objects({Object(0, 100), Object(2, 30)}, 4096);
  DB2BackupObject cursor;
  cursor.SetBuffer(reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), false);
  DB2BackupObject copy(cursor);
  // Wiping the source proves that the copy has its own memory. It holds 512 + 100 = 612 bytes, the
  // current object alone, and therefore has no next one.
  std::memset(buffer.data(), 0, buffer.size());
  EXPECT_TRUE(copy.IsValid()) << "a private copy";
  EXPECT_EQ(copy.GetDataSize(), 100u);
  EXPECT_EQ(copy.GetBufSize(), 612);
  EXPECT_FALSE(copy.NextObject());

  Bytes empty = Objects({Object(31, 0), Object(0, 10)}, 4096);
  cursor.SetBuffer(reinterpret_cast<char*>(empty.data()), static_cast<int>(empty.size()), false);
  DB2BackupObject assigned;
  assigned = cursor;
  EXPECT_EQ(assigned.GetBufSize(), 512);
  // The copy's buffer is exactly 512 bytes long, which falls under the same limit as in the table
  // of unusable positions above.
  EXPECT_FALSE(assigned.IsValid()) << "an object without data alone is no usable position";
  // Self-assignment must not release the private buffer before copying from it; the size has to
  // survive.
  assigned = assigned;
  EXPECT_EQ(assigned.GetBufSize(), 512);
}

TEST(BackupObjectCursor, TheTailAndTheEndOfTheInitialDataStopTheCursor) {
  // In both cases an ordinary object follows the stopping one, so NextObject would have somewhere
  // to go. It must refuse all the same and leave the offset at 0.
  for (uint8_t stop : {31, 0xFF}) {
    Bytes b = stop == 31 ? Objects({Object(31, 0), Object(0, 10)}, 4096) : Bytes();
    if (stop == 0xFF) {
      b = testkit::BackupImageWriter::TailHeader();
      testkit::Append(b, Objects({Object(0, 10)}, 1024));
    }
    DB2BackupObject cursor;
    cursor.SetBuffer(reinterpret_cast<char*>(b.data()), static_cast<int>(b.size()), false);
    EXPECT_EQ(cursor.IsEndOfInitialData(), stop == 31);
    EXPECT_EQ(cursor.IsBackupTail(), stop == 0xFF);
    EXPECT_FALSE(cursor.NextObject());
    EXPECT_EQ(cursor.GetBufferOffset(), 0);
  }
}

TEST(BackupTablespaceList, EntriesOfBothLayouts) {
  for (bool v7 : {false, true}) {
    SCOPED_TRACE(v7 ? "version 7" : "version 8");
    const Bytes list = testkit::BackupImageWriter::TablespaceList(
        v7, {{"USERSPACE1", 2, 1, 0, 120, 2}, {"TWENTYCHARACTERNAMES", 3, 2, 8, 4000, 3}});
    // Two entries of 72 bytes in version 7 and of 48 bytes in version 8. The second entry is
    // reached with these sizes below, so a wrong total has to end the test first.
    ASSERT_EQ(list.size(), v7 ? 144u : 96u);
    // The pointer type picks the constructor and with it the layout; the bytes themselves are not
    // asked which one they have.
    const DB2BackupTablespaceEntry first =
        v7 ? DB2BackupTablespaceEntry(reinterpret_cast<const BACKUP_TABLESPACE_LIST_ENTRY_V7*>(list.data()))
           : DB2BackupTablespaceEntry(reinterpret_cast<const BACKUP_TABLESPACE_LIST_ENTRY_V8*>(list.data()));
    const DB2BackupTablespaceEntry second =
        v7 ? DB2BackupTablespaceEntry(reinterpret_cast<const BACKUP_TABLESPACE_LIST_ENTRY_V7*>(list.data() + 72))
           : DB2BackupTablespaceEntry(reinterpret_cast<const BACKUP_TABLESPACE_LIST_ENTRY_V8*>(list.data() + 48));
    EXPECT_EQ(first.GetName(), icu::UnicodeString("USERSPACE1"));
    EXPECT_TRUE(first.IsSMS());
    EXPECT_TRUE(first.IsDatatypeAny());
    EXPECT_EQ(first.GetUsedPages(), 120u);
    EXPECT_EQ(first.GetNumberOfContainers(), 2u);
    EXPECT_EQ(second.GetName(), icu::UnicodeString("TWENTYCHARACTERNAMES")) << "20 bytes without a NUL";
    EXPECT_EQ(second.GetId(), 3u);
    EXPECT_TRUE(second.IsDMS());
    EXPECT_EQ(second.GetUsedPages(), 4000u);
    const std::string dump = DumpOf(second);
    EXPECT_NE(dump.find("Type: DMS"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Datatype: Unknonw"), std::string::npos) << dump;
  }
}

}  // namespace
