// The owned copy of a recovery-history entry: what it takes from DB2's
// entry, its saved form byte by byte, the round trip, and saved forms that
// are cut short or damaged.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "db2access/HistoryData.h"

namespace {

// A DB2 entry whose members point into buffers the test owns.
struct Entry {
  // Zeroed at the start, so a member that a test leaves alone has a null buffer and zero lengths
  // and must copy as an empty string.
  db2HistoryData data{};
  std::vector<std::string> buffers;
  std::vector<db2Char> tablespaces;
  struct sqlca event{};

  // The entry keeps raw pointers into these strings. If the vector grew by reallocating, short
  // strings would move with it and the pointers would dangle, so a test must stay within 32
  // buffers.
  Entry() { buffers.reserve(32); }

  // Makes the buffer exactly size bytes, cutting the text or padding it with '#', and sets the
  // reported length independently, so a test can claim more than the buffer holds.
  void Set(db2Char& member, const std::string& text, db2Uint32 size, db2Uint32 reported) {
    buffers.push_back(text);
    buffers.back().resize(size, '#');
    // The pointer is taken only after the resize, which may move the characters.
    member.pioData = buffers.back().data();
    member.iLength = size;
    member.oLength = reported;
  }
  // "TS1" becomes the four bytes "TS1#" with a reported length of 3. There is no terminator where
  // one might be expected, so a copy that ignores the reported length would pick up the '#'.
  void Set(db2Char& member, const std::string& text) {
    Set(member, text, static_cast<db2Uint32>(text.size() + 1),
        static_cast<db2Uint32>(text.size()));
  }
};

// The saved form of a string is a four-byte length in the machine's byte order, then the
// characters without a terminator: "TS1" takes 7 bytes.
std::string Str(const std::string& s) {
  std::uint32_t n = static_cast<std::uint32_t>(s.size());
  return std::string(reinterpret_cast<const char*>(&n), 4) + s;
}

std::string Int(std::int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

HistoryData Sample() {
  HistoryData d;
  d.m_strHistDataID = "SQLUHINF";
  d.m_strObjectPart = "20040301120000001";
  d.m_strEndTime = "20040301121500";
  d.m_strFirstLog = "S0000000.LOG";
  d.m_strLastLog = "S0000001.LOG";
  d.m_strID = "20040301120000";
  d.m_strTableQualifier = "";
  // The explicit length of 8 keeps the zero byte and what follows it. Built from the bare literal,
  // the string would end after "with".
  d.m_strTableName = std::string("with\0nul", 8);
  d.m_strLocation = "/backups";
  d.m_strComment = "nightly";
  d.m_strCommandText = "BACKUP DATABASE SAMPLE";
  d.m_vTablespaces = {"SYSCATSPACE", "USERSPACE1"};
  // Differs from the used count, so swapping the two in the saved form would be noticed.
  d.m_nAllocTablespaces = 3;
  d.m_nUsedTablespaces = 2;
  d.m_cOperation = 'B';
  d.m_cObject = 'D';
  d.m_cOptype = 'F';
  d.m_cStatus = 'A';
  d.m_cDeviceType = 'D';
  return d;
}

std::string Saved(const HistoryData& d, const qevtest::TempDir& dir) {
  std::string path = dir / "saved";
  FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_TRUE(d.Unload(f));
  // Closing flushes the stream, which has to happen before the file is read back by path.
  std::fclose(f);
  return qevtest::ReadFile(path);
}

// Reads a saved form from bytes; the copy read so far comes back in out.
bool Load(const std::string& bytes, const qevtest::TempDir& dir, HistoryData& out) {
  std::string path = dir / "load";
  qevtest::WriteFile(path, bytes);
  FILE* f = std::fopen(path.c_str(), "rb");
  bool ok = out.Open(f);
  std::fclose(f);
  return ok;
}

TEST(HistoryData, NewIsEmpty) {
  HistoryData d;
  EXPECT_TRUE(d.m_strHistDataID.empty());
  EXPECT_TRUE(d.m_strCommandText.empty());
  EXPECT_TRUE(d.m_vTablespaces.empty());
  EXPECT_EQ(d.m_nAllocTablespaces, 0);
  EXPECT_EQ(d.m_nUsedTablespaces, 0);
  EXPECT_EQ(d.m_cDeviceType, 0);
  EXPECT_EQ(d, HistoryData());
}

TEST(HistoryData, CopiesWhatDB2Reported) {
  Entry e;
  // Exactly eight characters are copied, with no terminator of their own.
  std::memcpy(e.data.ioHistDataID, "SQLUHINF", 8);
  e.Set(e.data.oObjectPart, "20040301120000001");
  e.Set(e.data.oLocation, "/backups/and/more", 8, 8);         // as reported
  e.Set(e.data.oComment, "comment", 4, 7);                    // reported past its buffer
  e.Set(e.data.oCommandText, "", 0, 5);                       // no room at all
  e.data.oTableName = db2Char{nullptr, 10, 3};                // no buffer
  // Sized before its address goes into the entry, because growing it later could move the
  // elements.
  e.tablespaces.resize(2);
  e.Set(e.tablespaces[0], "TS1");
  e.Set(e.tablespaces[1], "TS2");
  e.data.poTablespace = e.tablespaces.data();
  e.data.iNumTablespaces = 2;
  e.data.oNumTablespaces = 5;  // more than were offered
  e.data.poEventSQLCA = &e.event;
  e.data.oOperation = 'B';
  e.data.oObject = 'D';
  e.data.oOptype = 'N';
  e.data.oStatus = 'A';
  e.data.oDeviceType = 'A';

  HistoryData d(e.data);
  EXPECT_EQ(d.m_strHistDataID, "SQLUHINF");
  EXPECT_EQ(d.m_strObjectPart, "20040301120000001");
  EXPECT_EQ(d.m_strLocation, "/backups");
  // The buffer holds 4 bytes though 7 were reported, and the smaller number wins: "comm".
  EXPECT_EQ(d.m_strComment, "comm");
  EXPECT_EQ(d.m_strCommandText, "");
  EXPECT_EQ(d.m_strTableName, "");
  EXPECT_EQ(d.m_strEndTime, "");
  EXPECT_EQ(d.m_vTablespaces, (std::vector<std::string>{"TS1", "TS2"}));
  EXPECT_EQ(d.m_nAllocTablespaces, 2);
  // Five names were reported but only two were offered, so the count is limited to 2, matching the
  // names copied.
  EXPECT_EQ(d.m_nUsedTablespaces, 2);
  EXPECT_EQ(std::string({d.m_cOperation, d.m_cObject, d.m_cOptype, d.m_cStatus, d.m_cDeviceType}),
            "BDNAA");

  // Assigning an entry to a used copy replaces what it held.
  HistoryData used = Sample();
  // The sample fills fields that this entry leaves empty, such as the end time, so anything the
  // assignment failed to replace would break the comparison.
  used = e.data;
  EXPECT_EQ(used, d);
}

TEST(HistoryData, SavedFormLayout) {
  qevtest::TempDir dir;
  const HistoryData d = Sample();
  // Eleven strings come first, then the allocated and used counts, then as many names as the used
  // count says, and last five one-byte codes without lengths.
  std::string expected = Str("SQLUHINF") + Str("20040301120000001") + Str("20040301121500") +
                         Str("S0000000.LOG") + Str("S0000001.LOG") + Str("20040301120000") +
                         Str("") + Str(std::string("with\0nul", 8)) + Str("/backups") +
                         Str("nightly") + Str("BACKUP DATABASE SAMPLE") + Int(3) + Int(2) +
                         Str("SYSCATSPACE") + Str("USERSPACE1") + "BDFAD";
  EXPECT_EQ(Saved(d, dir), expected);
}

TEST(HistoryData, SavedFormRoundTrips) {
  qevtest::TempDir dir;
  // The empty entry is loaded over a full one, which shows that old strings and table-space names
  // do not survive a load.
  for (const HistoryData& original : {Sample(), HistoryData()}) {
    HistoryData loaded = Sample();  // what it held before goes
    ASSERT_TRUE(Load(Saved(original, dir), dir, loaded));
    EXPECT_EQ(loaded, original);
  }
}

TEST(HistoryData, CutOrDamagedSavedFormRefused) {
  qevtest::TempDir dir;
  const std::string saved = Saved(Sample(), dir);
  // Tries every proper prefix, from no bytes at all to one byte short, so a cut inside a length, a
  // string or the final codes must be refused.
  for (size_t cut = 0; cut < saved.size(); ++cut) {
    HistoryData loaded;
    EXPECT_FALSE(Load(saved.substr(0, cut), dir, loaded)) << "cut at " << cut;
  }

  // The count of table-space names: negative, or more than the file holds;
  // a string length past the end of the file.
  const size_t countAt = saved.size() - 5 - Str("SYSCATSPACE").size() - Str("USERSPACE1").size() - 4;
  // The used count starts 38 bytes before the end: 5 codes, names of 14 and 15 bytes with their
  // lengths, and 4 for the count itself. This check confirms the offset before damage is written
  // there.
  ASSERT_EQ(saved.substr(countAt, 4), Int(2));
  const struct {
    const char* name;
    size_t at;
    std::string bytes;
  } damages[] = {
      {"negative count", countAt, Int(-1)},
      {"count past the end", countAt, Int(0x7FFFFFFF)},
      {"string past the end", 0, Int(0x7FFFFFF0)},
  };
  for (const auto& damage : damages) {
    std::string bytes = saved;
    // The replacement is as long as what it replaces, so the rest of the saved form keeps its
    // place.
    bytes.replace(damage.at, damage.bytes.size(), damage.bytes);
    HistoryData loaded;
    EXPECT_FALSE(Load(bytes, dir, loaded)) << damage.name;
  }

  HistoryData none;
  EXPECT_FALSE(Sample().Unload(nullptr));
  EXPECT_FALSE(none.Open(nullptr));
}

}  // namespace
