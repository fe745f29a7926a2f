// The backup-image writer against its byte tables: where the media header
// and object headers put their fields, how objects fill buffers and buffers
// fill sessions, so that the backup fixtures follow the format and not the
// engine that reads them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "BackupImageWriter.h"

using namespace testkit;

namespace {

std::string Text(const Bytes& b, size_t at) { return std::string(reinterpret_cast<const char*>(b.data() + at)); }

TEST(BackupImageWriterTest, HeaderFieldsLieAtTheirOffsets) {
  for (bool v7 : {false, true}) {
    MediaHeaderSpec s;
    s.v7 = v7;
    s.clientAlias = "CLI";
    s.catalogNode = 3;
    s.startTime = 77;
    const Bytes h = BackupImageWriter::MediaHeader(s, 8192, 2, 5);
    ASSERT_EQ(h.size(), 4096u);
    EXPECT_EQ(Text(h, 0x10), "SAMPLE");
    EXPECT_EQ(Text(h, 0x19), "20040301120000");
    EXPECT_EQ(GetU16(h, 0x34), 2);
    EXPECT_EQ(GetU16(h, 0x3c), v7 ? 2400 : 2600);
    EXPECT_EQ(GetU32(h, 0x1d4), 8192u);
    EXPECT_EQ(GetU32(h, 0x1d8), 5u);
    const size_t shift = v7 ? 8 : 0;
    EXPECT_EQ(Text(h, 0x1e2 + shift), "CLI");
    EXPECT_EQ(GetU16(h, 0x1ec + shift), 3);
    EXPECT_EQ(GetU16(h, 0x1f4), v7 ? 3u : 77u) << "version 7: the catalog node; version 8: the start time";
  }
  BackupObjectSpec o;
  o.type = 12;
  o.tid = 0x1234;
  o.fid = 9;
  o.fileOffset = 70000;
  o.name = "TS";
  o.data = Bytes(100, 1);
  const Bytes b = BackupImageWriter::ObjectHeader(o);
  EXPECT_EQ(Text(b, 0), "SQLUBROBJHEAD");
  EXPECT_EQ(GetU32(b, 0x10), 512u);
  EXPECT_EQ(GetU32(b, 0x14), 100u);
  EXPECT_EQ(GetU16(b, 0x1c), 9);
  EXPECT_EQ(b[0x1e], 12);
  EXPECT_EQ(Text(b, 0x22), "TS");
  EXPECT_EQ(GetU32(b, 0x128), 70000u);
  EXPECT_EQ(GetU32(b, 0x12c), 0x1234u);
  const Bytes tail = BackupImageWriter::TailHeader();
  EXPECT_EQ(std::memcmp(tail.data(), "SQLUBRCKTAIL  \0", 15), 0);
  EXPECT_EQ(BackupImageWriter::TablespaceList(true, {{}, {}}).size(), 144u);
  EXPECT_EQ(BackupImageWriter::TablespaceList(false, {{}, {}}).size(), 96u);
}

TEST(BackupImageWriterTest, ObjectsFillBuffersAndBuffersFillSessions) {
  BackupImageWriter w(MediaHeaderSpec{}, 4096);
  BackupObjectSpec o;
  o.data = Bytes(1500, 7);
  w.Add(o);  // 2012 bytes
  w.Add(o);  // 4024: still fits, 72 bytes left
  BackupObjectSpec empty;
  w.Add(empty);  // needs 513: a new buffer
  w.AddData(o, 10, Bytes(4 * 1000, 3), 1000);  // three units fit behind 512 bytes: two objects
  const std::vector<Bytes> sessions = w.Sessions(4);
  ASSERT_EQ(sessions.size(), 4u);
  for (const Bytes& s : sessions) EXPECT_EQ((s.size() - 4096) % 4096, 0u);
  const std::vector<PlacedObject>& placed = w.Placed();
  ASSERT_EQ(placed.size(), 5u);
  // Three buffers, one to a session; the fourth session is left empty.
  const uint64_t at[] = {4096, 4096 + 2012, 4096, 4096 + 512, 4096};
  const uint32_t session[] = {1, 1, 2, 2, 3};
  for (size_t i = 0; i < placed.size(); ++i) {
    EXPECT_EQ(placed[i].at, at[i]) << i;
    EXPECT_EQ(placed[i].session, session[i]) << i;
  }
  EXPECT_EQ(placed[3].fileOffset, 10u);
  EXPECT_EQ(placed[3].dataSize, 3000u);
  EXPECT_EQ(placed[4].fileOffset, 13u);
  EXPECT_EQ(sessions[3].size(), 4096u) << "the fourth session holds only its header";
  EXPECT_THROW(w.Add([] {
    BackupObjectSpec big;
    big.data = Bytes(4096, 0);
    return big;
  }()),
               std::length_error);
}

}  // namespace
