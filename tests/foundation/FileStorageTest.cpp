// File storages keep records in a data file and an index file. A store that
// cannot be read is reported with its key and left as it is; the two files
// are checked byte for byte against the documented layout.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ExceptionKey.h"
#include "FileSizeLimit.h"
#include "TestUtil.h"
#include "foundation/Block.h"
#include "foundation/Exception.h"
#include "foundation/FileStorage.h"

namespace {

using qevtest::KeyOf;

// Bytes from hexadecimal pairs; blanks are ignored.
std::string Hex(const char* text) {
  std::string out;
  // Holds the first digit of a pair, or -1 when none is waiting: for "1e" it becomes 1, then 1 *
  // 16 + 14 = 30 is written. A single digit left at the end is dropped.
  int hi = -1;
  for (const char* p = text; *p; ++p) {
    if (*p == ' ') continue;
    // Setting bit 0x20 turns a capital letter into a small one, so B and b both give 11. Other
    // characters are not checked, so the text may hold only hexadecimal digits and blanks.
    int v = (*p >= '0' && *p <= '9') ? *p - '0' : (*p | 0x20) - 'a' + 10;
    if (hi < 0) {
      hi = v;
    } else {
      out += static_cast<char>(hi * 16 + v);
      hi = -1;
    }
  }
  return out;
}

// Takes the bytes as they lie in memory, on a little-endian machine the low byte first: 42 gives
// 2a 00 00 00.
std::string Le32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// The first n bytes of a file.
std::string Head(const std::string& path, size_t n) {
  // Reads no more than n bytes, which matters for the store of nearly 2 GiB below. A file that
  // cannot be opened gives an empty string and a short one gives what it has.
  std::string out(n, '\0');
  int fd = open(path.c_str(), O_RDONLY);
  ssize_t r = fd < 0 ? -1 : pread(fd, out.data(), n, 0);
  if (fd >= 0) close(fd);
  out.resize(r < 0 ? 0 : static_cast<size_t>(r));
  return out;
}

// A block may have no memory at all; the empty literal stands in for it, and the size has to be 0
// then.
std::string Text(const Block& b) { return std::string(b.GetPtr() ? b.GetPtr() : "", b.GetSize()); }

Block Rec(const std::string& s) { return Block(static_cast<unsigned int>(s.size()), s.data()); }

// Passes a null time through when the caller does not want it. A failing read throws out of here,
// which the callers catch with KeyOf.
std::string ReadRecord(Storage& s, int i, long* time = nullptr) {
  Block b;
  s.ReadBlock(i, &b, time);
  return Text(b);
}

TEST(FileStorage, WorkedExampleIsWrittenAndReadBackByteForByte) {
  qevtest::TempDir dir;
  const std::string name = dir / "x";
  {
    FileStorage s;
    s.Open(name.c_str(), somCreate);
    // Six four-byte fields and the code page name. The fields are the byte order mark, the version
    // 0x0201 = 513, the header length, the end of the records, their count and the length of the
    // name with its terminator. That makes 24 + 6 = 30 = 0x1e bytes, so in an empty store the
    // header length and the end are equal.
    EXPECT_EQ(qevtest::ReadFile(name + ".mlg"),
              Hex("01000000 01020000 1e000000 1e000000 00000000 06000000 5554462d3800"));
    EXPECT_EQ(qevtest::ReadFile(name + ".mlx"), "");
    s.AddBlock(Rec("hello"), 0x12345678);
    s.Close();
  }
  // The record adds its time, its length and its bytes, 4 + 4 + 5 = 13, so the end moves from 30
  // to 43 = 0x2b and the count to 1.
  EXPECT_EQ(qevtest::ReadFile(name + ".mlg"),
            Hex("01000000 01020000 1e000000 2b000000 01000000 06000000 5554462d3800"
                "78563412 05000000 68656c6c6f"));
  // The index has one four-byte offset for each record; the first record starts right behind the
  // header, at 30.
  EXPECT_EQ(qevtest::ReadFile(name + ".mlx"), Hex("1e000000"));

  FileStorage r;
  r.Open(name.c_str(), somReadOnly);
  ASSERT_EQ(r.GetNumRecords(), 1);
  EXPECT_EQ(r.GetCodePage(), "UTF-8");
  long t = 0;
  EXPECT_EQ(ReadRecord(r, 0, &t), "hello");
  EXPECT_EQ(t, 0x12345678);
  EXPECT_EQ(r.GetTime(0), 0x12345678);
  EXPECT_EQ(r.GetRecordOffset(0), 30);
}

// States of the pair of files before Open, and what each open mode makes of
// them: a record count, or the key of the refusal. A refused store is left
// byte for byte as it was.
TEST(FileStorage, OpenModesAgainstFileStates) {
  const std::string valid = Hex("01000000 01020000 1e000000 2b000000 01000000 06000000 5554462d3800"
                                "78563412 05000000 68656c6c6f");
  const std::string validIndex = Hex("1e000000");
  // Overwrites one four-byte header field and leaves the rest valid, so each state has a single
  // fault: 0 is the byte order mark, 4 the version, 8 the header length, 12 the end, 16 the count
  // and 20 the length of the code page name.
  auto withField = [&](size_t at, uint32_t v) { return valid.substr(0, at) + Le32(v) + valid.substr(at + 4); };
  struct State {
    const char* name;
    // Tell whether each file exists at all, since a missing file and an empty one are refused with
    // different keys.
    bool data, index;
    std::string dataBytes, indexBytes;
  };
  // The valid data file is 43 bytes long with one index entry, so an end of 500, a header length
  // of 50 and a count of 2 each lie just outside what the files can hold.
  std::vector<State> states = {
      {"missing", false, false, "", ""},
      {"empty", true, true, "", ""},
      {"valid", true, true, valid, validIndex},
      {"index missing", true, false, valid, ""},
      {"shorter than a header", true, true, valid.substr(0, 10), ""},
      {"end beyond the file", true, true, withField(12, 500), validIndex},
      {"header beyond its end", true, true, withField(8, 50), validIndex},
      {"count beyond the index", true, true, withField(16, 2), validIndex},
      {"negative count", true, true, withField(16, 0xFFFFFFFFu), validIndex},
      {"code page beyond the file", true, true, withField(20, 0x7FFFFFFF), validIndex},
      {"other byte order", true, true, withField(0, 0x01000000), validIndex},
      {"other version", true, true, withField(4, 514), validIndex},
  };
  // Expected per mode: a count as text, or a key.
  std::map<std::string, std::vector<std::string>> expect = {
      //                         read-only   open-or-create  create  temporary
      {"missing", {"QEV0289E", "0", "0", "0"}},
      {"empty", {"QEV0291E", "0", "0", "0"}},
      {"valid", {"1", "1", "0", "0"}},
      {"index missing", {"QEV0289E", "QEV0289E", "0", "0"}},
      {"shorter than a header", {"QEV0291E", "QEV0290E", "0", "0"}},
      {"end beyond the file", {"QEV0292E", "QEV0292E", "0", "0"}},
      {"header beyond its end", {"QEV0292E", "QEV0292E", "0", "0"}},
      {"count beyond the index", {"QEV0292E", "QEV0292E", "0", "0"}},
      {"negative count", {"QEV0292E", "QEV0292E", "0", "0"}},
      {"code page beyond the file", {"QEV0290E", "QEV0290E", "0", "0"}},
      {"other byte order", {"QEV0281E", "QEV0281E", "0", "0"}},
      {"other version", {"QEV0293E", "QEV0293E", "0", "0"}},
  };
  // Must stay in the order of the columns above, because m indexes both.
  const StorageOpenMode modes[] = {somReadOnly, somOpenOrCreate, somCreate, somTemporary};
  for (const State& st : states) {
    for (int m = 0; m < 4; ++m) {
      // A directory for each combination, so nothing that one mode writes is found by the next.
      qevtest::TempDir dir;
      const std::string name = dir / "s";
      if (st.data) qevtest::WriteFile(name + ".mlg", st.dataBytes);
      if (st.index) qevtest::WriteFile(name + ".mlx", st.indexBytes);
      std::string got;
      FileStorage s;
      // KeyOf gives the key of the exception thrown, or an empty string when there was none; the
      // count in got is set only if Open succeeds.
      std::string key = KeyOf([&] {
        s.Open(name.c_str(), modes[m]);
        got = std::to_string(s.GetNumRecords());
      });
      if (!key.empty()) {
        got = key;
        EXPECT_FALSE(s.IsOpened()) << st.name << " mode " << modes[m];
      }
      EXPECT_EQ(got, expect[st.name][m]) << st.name << " mode " << modes[m];
      // The old bytes may change only when the store is created anew, or when an empty data file
      // was accepted and given a header. In all other cases, a refused open and a successful open
      // of a valid store alike, they must stay.
      bool rewrites = modes[m] == somCreate || (key.empty() && st.dataBytes.empty());
      if (!rewrites && st.data) {
        EXPECT_EQ(qevtest::ReadFile(name + ".mlg"), st.dataBytes) << st.name << " mode " << modes[m];
      }
      // Also runs after a refused Open, where it must not throw. For a temporary store it removes
      // the files, so it has to come before the checks below.
      s.Close();
      if (modes[m] == somTemporary) {
        // The temporary pair is gone; what was there before is untouched.
        EXPECT_EQ(access((name + "-0.mlg").c_str(), F_OK), -1) << st.name;
        EXPECT_EQ(access((name + ".mlg").c_str(), F_OK), st.data ? 0 : -1) << st.name;
      }
    }
  }
}

TEST(FileStorage, AnotherVersionNamesFileExpectedAndFoundVersions) {
  qevtest::TempDir dir;
  const std::string name = dir / "v";
  { FileStorage s; s.Open(name.c_str(), somCreate); }
  std::string bytes = qevtest::ReadFile(name + ".mlg");
  // Changes only the version at offset 4, from 513 to 514; the rest of the header stays valid, so
  // no other check can be the one that refuses it.
  bytes.replace(4, 4, Le32(514));
  qevtest::WriteFile(name + ".mlg", bytes);
  FileStorage s;
  try {
    s.Open(name.c_str(), somReadOnly);
    FAIL() << "opened";
  } catch (Exception& e) {
    EXPECT_STREQ(e.GetErrorMessage(),
                 ("QEV0293E Storage file " + name + ".mlg has format version 514; version 513 is required.")
                     .c_str());
  }
}

TEST(FileStorage, TruncateKeepsTheFirstRecordsAndTheNextAppendTakesTheirPlace) {
  qevtest::TempDir dir;
  const std::string name = dir / "t";
  FileStorage s;
  s.Open(name.c_str(), somCreate);
  // With 8 bytes before each text the records lie at 30 to 42, 42 to 57 and 57 to 68; the numbers
  // below follow from that.
  s.AddBlock(Rec("zero"), 10);
  s.AddBlock(Rec("one-one"), 11);
  s.AddBlock(Rec("two"), 12);
  const std::string before = qevtest::ReadFile(name + ".mlg");
  // The new count may be from 0 to the present count, here 3; one more or a negative one is
  // refused.
  EXPECT_EQ(KeyOf([&] { s.Truncate(4); }), "QEV0286E");
  EXPECT_EQ(KeyOf([&] { s.Truncate(-1); }), "QEV0286E");
  // Cutting to the present count must not change a byte of the data file.
  s.Truncate(3);
  EXPECT_EQ(qevtest::ReadFile(name + ".mlg"), before);

  s.Truncate(1);
  EXPECT_EQ(s.GetNumRecords(), 1);
  std::string data = qevtest::ReadFile(name + ".mlg");
  EXPECT_EQ(data.size(), before.size());  // the files keep their length
  // The two fields at 12 and 16 are the end and the count: the end falls back to 42, behind
  // "zero", and the count to 1.
  EXPECT_EQ(data.substr(12, 8), Le32(30 + 8 + 4) + Le32(1));
  // Passing no block as well shows the order of the checks: the index is tested first, as a
  // missing block with a valid index gives QEV0141E.
  EXPECT_EQ(KeyOf([&] { s.ReadBlock(1, nullptr, nullptr); }), "QEV0299E");

  s.AddBlock(Rec("new"), 13);
  // The new record starts where "one-one" did, and the second index entry, at byte 4, must point
  // there.
  EXPECT_EQ(s.GetRecordOffset(1), 42);
  EXPECT_EQ(qevtest::ReadFile(name + ".mlx").substr(4, 4), Le32(42));
  s.Close();

  // Opening has to go by the header, which says two records ending at 42 + 8 + 3 = 53, and not by
  // old bytes that may lie behind that.
  s.Open(name.c_str(), somOpenOrCreate);
  ASSERT_EQ(s.GetNumRecords(), 2);
  long t;
  EXPECT_EQ(ReadRecord(s, 0, &t), "zero");
  EXPECT_EQ(t, 10);
  EXPECT_EQ(ReadRecord(s, 1, &t), "new");
  EXPECT_EQ(t, 13);
  s.Clear();
  EXPECT_EQ(s.GetNumRecords(), 0);
  EXPECT_EQ(qevtest::ReadFile(name + ".mlg").substr(12, 8), Le32(30) + Le32(0));
}

TEST(FileStorage, ReadsAndWritesOutsideTheRecordsOrTheModeFail) {
  qevtest::TempDir dir;
  const std::string name = dir / "r";
  FileStorage s;
  // Nothing is open yet, and that is reported before the missing block is looked at.
  EXPECT_EQ(KeyOf([&] { s.ReadBlock(0, nullptr, nullptr); }), "QEV0301E");
  EXPECT_EQ(KeyOf([&] { s.AddBlock(Rec("x"), 0); }), "QEV0301E");
  EXPECT_EQ(KeyOf([&] { s.Open(nullptr, somCreate); }), "QEV0302E");
  // The key here is a text with its "%s" still in it, so it is compared literally.
  EXPECT_EQ(KeyOf([&] { s.Open(name.c_str(), somClosed); }), "FileStorage '%s': mode == somClosed");
  s.Open(name.c_str(), somCreate);
  // An empty record and a time of -1 are both valid values and must not be taken for "nothing
  // there".
  s.AddBlock(Rec(""), -1);
  s.AddBlock(Rec("b"), 5);
  Block b;
  struct Case {
    const char* name;
    std::function<void()> op;
    const char* key;
  };
  std::vector<Case> cases = {
      {"read past the last record", [&] { s.ReadBlock(2, &b, nullptr); }, "QEV0299E"},
      {"time of index -1", [&] { s.GetTime(-1); }, "QEV0299E"},
      {"read into no block", [&] { s.ReadBlock(0, nullptr, nullptr); }, "QEV0141E"},
      {"empty record", [&] { EXPECT_EQ(ReadRecord(s, 0), ""); }, ""},
      {"time -1 kept", [&] { EXPECT_EQ(s.GetTime(0), -1); }, ""},
  };
  // An expected key of "" means that the call must not throw.
  for (const Case& c : cases) EXPECT_EQ(KeyOf(c.op), c.key) << c.name;
  try {
    s.ReadBlock(7, &b, nullptr);
  } catch (Exception& e) {
    // The second and third parameters name the index asked for and the number of records, 7 and 2.
    ASSERT_EQ(e.GetParamCount(), 3);
    EXPECT_EQ(e.GetParam(1).getLong(), 7);
    EXPECT_EQ(e.GetParam(2).getLong(), 2);
  }
  s.SetTime(1, 99);
  EXPECT_EQ(s.GetTime(1), 99);
  std::string large(5000, 'L');
  // A different last byte makes a record that was cut or shifted by one fail the comparison.
  large[4999] = 'E';
  s.AddBlock(Rec(large), 3);
  EXPECT_TRUE(ReadRecord(s, 2) == large);
  // The time takes four signed bytes in the file, and 0x80000000 is one above the largest value
  // they hold. The record must not be added either, as the count of 3 at the end shows.
  EXPECT_EQ(KeyOf([&] { s.AddBlock(Rec("t"), 0x80000000L); }), "QEV0181E");
  s.Close();

  s.Open(name.c_str(), somReadOnly);
  // The arguments of these three calls are valid for the store, so the refusals come from the mode
  // alone.
  EXPECT_EQ(KeyOf([&] { s.SetTime(0, 1); }), "QEV0300E");
  EXPECT_EQ(KeyOf([&] { s.AddBlock(Rec("x"), 0); }), "QEV0300E");
  EXPECT_EQ(KeyOf([&] { s.Truncate(0); }), "QEV0300E");
  EXPECT_EQ(ReadRecord(s, 1), "b");
  EXPECT_EQ(s.GetNumRecords(), 3);
}

TEST(FileStorage, TemporaryStoragesTakeAFreeNameAndRemoveOnlyTheirOwnFiles) {
  qevtest::TempDir dir;
  const std::string name = dir / "t";
  // This file has the plain name without a number; a temporary store must neither use nor remove
  // it.
  qevtest::WriteFile(name + ".mlg", "keep");
  {
    FileStorage s;
    s.Open(name.c_str(), somTemporary);
    EXPECT_EQ(s.GetDataFileName(), name + "-0.mlg");
    // Takes only the index name of pair 1. The next store finds that pair half occupied and has to
    // move on to number 2.
    qevtest::WriteFile(name + "-1.mlx", "keep");
    FileStorage u;
    u.Open(name.c_str(), somTemporary);
    EXPECT_EQ(u.GetDataFileName(), name + "-2.mlg");
    EXPECT_EQ(u.GetIndexFileName(), name + "-2.mlx");
    u.AddBlock(Rec("r"), 1);
    EXPECT_EQ(ReadRecord(u, 0), "r");
    EXPECT_EQ(access((name + "-1.mlg").c_str(), F_OK), -1);  // the half-claimed pair is given back
  }
  // Neither store was closed explicitly; leaving the block above must have removed the files of
  // both.
  EXPECT_EQ(access((name + "-0.mlg").c_str(), F_OK), -1);
  EXPECT_EQ(access((name + "-2.mlx").c_str(), F_OK), -1);
  EXPECT_EQ(qevtest::ReadFile(name + ".mlg"), "keep");
  EXPECT_EQ(qevtest::ReadFile(name + "-1.mlx"), "keep");
}

TEST(FileStorage, DoubleQuotesInTheNameBecomeSingleQuotesInTheFileNames) {
  qevtest::TempDir dir;
  const std::string name = dir / "a\"b";
  FileStorage s;
  s.Open(name.c_str(), somCreate);
  EXPECT_EQ(s.GetDataFileName(), dir / "a'b.mlg");
  EXPECT_EQ(s.GetIndexFileName(), dir / "a'b.mlx");
  // The id keeps the name as it was given; only the file names have the quotes replaced.
  EXPECT_NE(s.GetId().find("a\"b"), std::string::npos);
}

TEST(FileStorage, TheCodePageIsKeptInTheHeader) {
  qevtest::TempDir dir;
  const std::string name = dir / "cp";
  FileStorage s;
  // Has to come before Open, because creating the store already writes the header with the name in
  // it.
  s.SetCodePage("ISO-8859-1");
  s.Open(name.c_str(), somCreate);
  s.AddBlock(Rec("r"), 0);
  s.Close();
  // The name takes 10 characters and a terminator, so with the 24 bytes of fixed fields the header
  // is 35 bytes long and the first record starts there.
  EXPECT_EQ(qevtest::ReadFile(name + ".mlg").substr(8, 4), Le32(24 + 11));
  s.Open(name.c_str(), somReadOnly);
  EXPECT_EQ(s.GetCodePage(), "ISO-8859-1");
  EXPECT_EQ(ReadRecord(s, 0), "r");
}

TEST(FileStorage, AnAppendThatWouldPassTwoGibibytesIsRefused) {
  qevtest::TempDir dir;
  const std::string name = dir / "big";
  { FileStorage s; s.Open(name.c_str(), somCreate); }
  // A store whose records end 100 bytes below 2 GiB (a sparse file).
  const int64_t end = INT32_MAX - 99;
  std::string header = qevtest::ReadFile(name + ".mlg");
  // Moves only the end to 2147483647 - 99 = 2147483548; the count stays 0, so the store is valid
  // but has a large unused gap behind its header.
  header.replace(12, 4, Le32(static_cast<uint32_t>(end)));
  qevtest::WriteFile(name + ".mlg", header);
  // Makes the file as long as the header says, as an end beyond the file would be refused on
  // opening. The added range takes up no disk blocks on file systems with sparse files.
  ASSERT_EQ(truncate((name + ".mlg").c_str(), end), 0);

  FileStorage s;
  s.Open(name.c_str(), somOpenOrCreate);
  // With its 8 leading bytes the big record needs 108 bytes where 99 are left, and the other one
  // needs 8 + 91 = 99 and fills them exactly.
  std::string big(100, 'b'), fits(99 - 8, 'f');
  EXPECT_EQ(KeyOf([&] { s.AddBlock(Rec(big), 1); }), "QEV0960E");
  EXPECT_EQ(s.GetNumRecords(), 0);
  // A refused append must leave the end and the count in the header as they were.
  EXPECT_EQ(Head(name + ".mlg", 30), header);
  s.AddBlock(Rec(fits), 2);  // ends exactly at the largest offset
  EXPECT_EQ(ReadRecord(s, 0), fits);
  // Even an empty record needs 8 bytes, and the end now stands at the limit.
  EXPECT_EQ(KeyOf([&] { s.AddBlock(Rec(""), 3); }), "QEV0960E");
  s.Close();
  s.Open(name.c_str(), somReadOnly);
  EXPECT_EQ(s.GetNumRecords(), 1);
  // The first record lies at the old end and not behind the header: a record's place comes from
  // the index.
  EXPECT_EQ(s.GetRecordOffset(0), end);
}

// A store of three records, then every byte of either file changed to a few
// values, and every shorter length: opening and reading each end in success
// or a clear error, and a refused store keeps its bytes.
TEST(FileStorage, EveryMutationOfTheStoreFilesEndsInSuccessOrAnError) {
  qevtest::TempDir dir;
  const std::string name = dir / "m";
  {
    FileStorage s;
    s.Open(name.c_str(), somCreate);
    s.AddBlock(Rec("first"), 1);
    s.AddBlock(Rec(""), 2);
    s.AddBlock(Rec("the third record"), 3);
  }
  const std::string data = qevtest::ReadFile(name + ".mlg");
  const std::string index = qevtest::ReadFile(name + ".mlx");

  // Writes both files again for each mode, because the open-or-create pass appends and cuts when
  // it succeeds. Any key is accepted here; a crash, a hang or a changed store after a refusal is
  // what would count against the code.
  auto exercise = [&](const std::string& d, const std::string& x) {
    for (StorageOpenMode mode : {somReadOnly, somOpenOrCreate}) {
      qevtest::WriteFile(name + ".mlg", d);
      qevtest::WriteFile(name + ".mlx", x);
      FileStorage s;
      std::string key = KeyOf([&] { s.Open(name.c_str(), mode); });
      if (!key.empty()) {
        if (!d.empty()) {
          EXPECT_EQ(qevtest::ReadFile(name + ".mlg"), d) << "refused store was changed";
        }
        continue;
      }
      // A damaged offset or length may pass Open and show up only when its record is read, so
      // every record is tried and errors are absorbed by KeyOf.
      for (int i = 0; i < s.GetNumRecords(); ++i) {
        Block b;
        long t;
        KeyOf([&] { s.ReadBlock(i, &b, &t); });
        KeyOf([&] { s.GetTime(i); });
      }
      if (mode == somOpenOrCreate) {
        // Appending and cutting must also cope with a store that was accepted with damage in it.
        KeyOf([&] { s.AddBlock(Rec("appended"), 4); });
        KeyOf([&] { s.Truncate(s.GetNumRecords() > 1 ? 1 : 0); });
      }
    }
  };
  int cases = 0;
  for (int which = 0; which < 2; ++which) {
    const std::string& src = which ? index : data;
    for (size_t pos = 0; pos < src.size(); ++pos) {
      // All bits clear, all bits set, only the top bit set, and the lowest bit flipped; the last
      // one always differs from the original byte.
      for (int v : {0x00, 0xFF, 0x80, src[pos] ^ 0x01}) {
        std::string m = src;
        m[pos] = static_cast<char>(v);
        which ? exercise(data, m) : exercise(m, index);
        ++cases;
      }
    }
    // Every shorter length, from an empty file up to one byte less than the whole.
    for (size_t len = 0; len < src.size(); ++len) {
      which ? exercise(data, src.substr(0, len)) : exercise(src.substr(0, len), index);
      ++cases;
    }
  }
  // Guards against loops that did nothing. The data file has 30 + 13 + 8 + 24 = 75 bytes and the
  // index 12, so with four values and one cut for each byte there are 87 * 5 = 435 cases.
  EXPECT_GT(cases, 300);
}

TEST(FileStorage, DamagedIndexEntriesAndLengthsAreReportedWithTheRecord) {
  qevtest::TempDir dir;
  const std::string name = dir / "d";
  {
    FileStorage s;
    s.Open(name.c_str(), somCreate);
    s.AddBlock(Rec("first"), 1);
    s.AddBlock(Rec("second"), 2);
  }
  std::string index = qevtest::ReadFile(name + ".mlx");
  // Points the second record to offset 1000, while the data ends at 30 + 13 + 14 = 57.
  index.replace(4, 4, Le32(1000));
  qevtest::WriteFile(name + ".mlx", index);
  std::string data = qevtest::ReadFile(name + ".mlg");
  // The length of the first record lies four bytes into it, behind the time; the new value reaches
  // far past the end of the data.
  data.replace(30 + 4, 4, Le32(0x7FFFFFF0));
  qevtest::WriteFile(name + ".mlg", data);
  FileStorage s;
  // The header is intact, so opening succeeds, and each damage is reported only by the call that
  // meets it.
  s.Open(name.c_str(), somReadOnly);
  Block b;
  EXPECT_EQ(KeyOf([&] { s.ReadBlock(0, &b, nullptr); }), "QEV0961E");
  EXPECT_EQ(KeyOf([&] { s.ReadBlock(1, &b, nullptr); }), "QEV0961E");
  // The time is found through the index as well, so the bad offset must be caught here too and not
  // only when reading the text.
  EXPECT_EQ(KeyOf([&] { s.GetTime(1); }), "QEV0961E");
}

}  // namespace

// A store holding its appends back ends, after Flush, byte for byte as the
// same calls leave a store that writes each append at once; until then its
// own reads see every record and another reader sees only whole records.
TEST(FileStorage, AppendsHeldBackEndAsWrittenOnesAndReadTheSameMeanwhile) {
  using Step = std::function<void(FileStorage&)>;
  // Each script is a list of steps. A step runs on all three stores before they are compared, so a
  // new step needs to be only a function on a FileStorage.
  const std::vector<std::pair<const char*, std::vector<Step>>> scripts = {
      {"appends only", {[](FileStorage& s) {
         for (int i = 0; i < 5; ++i) s.AddBlock(Rec("record " + std::to_string(i)), 100 + i);
       }}},
      {"time rewritten and read while held", {[](FileStorage& s) {
                                                s.AddBlock(Rec("a"), 1);
                                                s.AddBlock(Rec(""), 2);
                                                s.AddBlock(Rec("ccc"), 3);
                                              },
                                              [](FileStorage& s) {
                                                s.SetTime(1, 20);
                                                EXPECT_EQ(s.GetTime(1), 20);
                                                long t = 0;
                                                EXPECT_EQ(ReadRecord(s, 2, &t), "ccc");
                                                EXPECT_EQ(t, 3);
                                                EXPECT_EQ(ReadRecord(s, 1), "");
                                                // The first record takes 8 + 1 = 9 bytes and the
                                                // empty one 8, so the third starts at 30 + 17 = 47,
                                                // a position that must be right before anything is
                                                // written.
                                                EXPECT_EQ(s.GetRecordOffset(2), 30 + 9 + 8);
                                              }}},
      {"cut back into the held records", {[](FileStorage& s) {
                                            // The lengths run from 1 to 4, so a cut at the wrong
                                            // record shows in the text that is read back.
                                            for (int i = 0; i < 4; ++i) s.AddBlock(Rec(std::string(i + 1, 'x')), i);
                                          },
                                          [](FileStorage& s) { s.Truncate(2); },
                                          [](FileStorage& s) { s.AddBlock(Rec("after"), 9); }}},
      {"records added a group at a time", {[](FileStorage& s) {
                                             const std::string bytes = "onetwothree";
                                             // The sizes cut the joined bytes into "one", "",
                                             // "two" and "three"; they add up to the 11 bytes of
                                             // the string.
                                             const unsigned int sizes[] = {3, 0, 3, 5};
                                             s.AddRecords(bytes.data(), sizes, 4, 5);
                                             // Starts at the second size, which is 0, so this adds
                                             // one empty record and the "x" is not part of it.
                                             s.AddRecords("x", sizes + 1, 1, 6);
                                             // A group of no records must be accepted even without
                                             // bytes, and adds nothing.
                                             s.AddRecords(nullptr, sizes, 0, 7);
                                           },
                                           [](FileStorage& s) {
                                             EXPECT_EQ(ReadRecord(s, 3), "three");
                                             s.SetTime(2, 9);
                                           }}},
      {"flushed between appends", {[](FileStorage& s) { s.AddBlock(Rec("first"), 1); },
                                   [](FileStorage& s) { s.Flush(); },
                                   [](FileStorage& s) {
                                     s.AddBlock(Rec("second"), 2);
                                     // Rewrites the time of a record that was already flushed
                                     // while the one after it may still be held, so both places
                                     // have to be handled.
                                     s.SetTime(0, 7);
                                   }}},
  };
  for (const auto& [name, steps] : scripts) {
    SCOPED_TRACE(name);
    qevtest::TempDir dir;
    const std::string plainName = dir / "plain", heldName = dir / "held";
    const std::string backName = dir / "back";
    FileStorage plain, held, back;
    plain.Open(plainName.c_str(), somCreate);
    // One MiB is far more than any script appends, so the limit itself never makes this store
    // write.
    held.SetWriteBehind(1 << 20);
    held.Open(heldName.c_str(), somCreate);
    // A store writing in the background hands nearly every append over, so
    // its reads, time rewrites and cuts meet records in the writer's hands.
    back.SetWriteBehind(8);
    back.SetBackgroundWrites(true);
    back.Open(backName.c_str(), somCreate);
    for (const Step& step : steps) {
      step(plain);
      step(held);
      step(back);
      // The counts must agree at once and without a Flush: a held record counts as soon as its
      // append returns.
      ASSERT_EQ(held.GetNumRecords(), plain.GetNumRecords());
      ASSERT_EQ(back.GetNumRecords(), plain.GetNumRecords());
      for (int i = 0; i < plain.GetNumRecords(); ++i) {
        EXPECT_EQ(ReadRecord(held, i), ReadRecord(plain, i)) << i;
        EXPECT_EQ(ReadRecord(back, i), ReadRecord(plain, i)) << i;
        EXPECT_EQ(back.GetTime(i), plain.GetTime(i)) << i;
      }
      // Another reader finds a whole store of the records written so far.
      for (const std::string& name : {heldName, backName}) {
        FileStorage reader;
        reader.Open(name.c_str(), somReadOnly);
        // Runs to the reader's own count, which may be lower than the store's while appends are
        // held; those it does find must equal the first records of the plain store.
        for (int i = 0; i < reader.GetNumRecords(); ++i) EXPECT_EQ(ReadRecord(reader, i), ReadRecord(plain, i)) << i;
      }
    }
    held.Flush();
    // The files are compared while the store is still open, so Flush may return only after the
    // background writer has put everything in them.
    back.Flush();
    for (const std::string& name : {heldName, backName}) {
      EXPECT_EQ(qevtest::ReadFile(name + ".mlg"), qevtest::ReadFile(plainName + ".mlg"));
      EXPECT_EQ(qevtest::ReadFile(name + ".mlx"), qevtest::ReadFile(plainName + ".mlx"));
    }
  }
}

// The records another reader finds in the store's files.
std::vector<std::string> RecordsOnDisk(const std::string& name) {
  // Uses a separate read-only store, so it sees what has reached the files and nothing that a
  // writer still holds.
  FileStorage r;
  r.Open(name.c_str(), somReadOnly);
  std::vector<std::string> out;
  for (int i = 0; i < r.GetNumRecords(); ++i) out.push_back(ReadRecord(r, i));
  return out;
}

TEST(FileStorage, HeldAppendsGoOutWhenEnoughGatheredAndOnClose) {
  qevtest::TempDir dir;
  const std::string name = dir / "s";
  auto recordsOnDisk = [&] { return RecordsOnDisk(name).size(); };
  FileStorage s;
  s.SetWriteBehind(100);
  s.Open(name.c_str(), somCreate);
  s.AddBlock(Rec(std::string(40, 'a')), 1);  // 48 bytes held
  EXPECT_EQ(recordsOnDisk(), 0u);
  s.AddBlock(Rec(std::string(60, 'b')), 2);  // 116 bytes: written out
  EXPECT_EQ(recordsOnDisk(), 2u);
  // Counting starts again after a write: these 9 bytes are far below 100 and stay held until
  // Close.
  s.AddBlock(Rec("c"), 3);
  EXPECT_EQ(recordsOnDisk(), 2u);
  s.Close();
  EXPECT_EQ(recordsOnDisk(), 3u);
  // The setting outlives Close; turning it off writes what is held.
  EXPECT_EQ(s.GetWriteBehind(), 100u);
  s.Open(name.c_str(), somOpenOrCreate);
  s.AddBlock(Rec("d"), 4);
  EXPECT_EQ(recordsOnDisk(), 3u);
  // The one held record goes out at once, and from here on each append is written by its own call.
  s.SetWriteBehind(0);
  EXPECT_EQ(recordsOnDisk(), 4u);
  s.AddBlock(Rec("e"), 5);
  EXPECT_EQ(recordsOnDisk(), 5u);
}

// A write of held appends that fails is thrown by the call that makes it;
// the files keep describing the records written before, and the held ones
// stay readable until a write succeeds.
TEST(FileStorage, AFailedWriteOfHeldAppendsIsThrownAndLeavesTheFilesWhole) {
  qevtest::TempDir dir;
  const std::string name = dir / "s";
  auto onDisk = [&] { return RecordsOnDisk(name); };
  const std::string big(3000, 'z');
  FileStorage s;
  s.SetWriteBehind(1 << 20);
  s.Open(name.c_str(), somCreate);
  s.AddBlock(Rec("kept"), 1);
  // Puts one whole record in the files as the state that every failure below has to leave behind.
  // They end at 30 + 8 + 4 = 42 then.
  s.Flush();
  s.AddBlock(Rec(big), 2);
  s.AddBlock(Rec(big), 3);
  {
    // The two held records would bring the data file to 42 + 2 * 3008 = 6058 bytes, more than the
    // 4096 allowed while this object lives.
    qevtest::FileSizeLimit full(4096);
    EXPECT_EQ(KeyOf([&] { s.Flush(); }), "QEV0201E");
    EXPECT_EQ(s.GetNumRecords(), 3);
    EXPECT_EQ(ReadRecord(s, 2), big);
    EXPECT_EQ(onDisk(), std::vector<std::string>{"kept"});
    // An append that makes the held bytes go out and fails is not added.
    s.SetWriteBehind(7000);
    // The held 6016 bytes are below the new limit of 7000, but this record would make them 9024,
    // so it is the append that starts the write and has to be taken back when it fails.
    EXPECT_EQ(KeyOf([&] { s.AddBlock(Rec(big), 4); }), "QEV0201E");
    EXPECT_EQ(s.GetNumRecords(), 3);
    // So is every record of a group.
    const std::string group = big + big;
    const unsigned int sizes[] = {3000, 3000};
    EXPECT_EQ(KeyOf([&] { s.AddRecords(group.data(), sizes, 2, 4); }), "QEV0201E");
    EXPECT_EQ(s.GetNumRecords(), 3);
    // So is a row packed straight behind the held appends.
    EXPECT_EQ(KeyOf([&] { s.Add(std::vector<std::string>{big, big}, 4); }), "QEV0201E");
    EXPECT_EQ(s.GetNumRecords(), 3);
    // The record in front of the failed ones must be unharmed after all three were taken back.
    EXPECT_EQ(ReadRecord(s, 2), big);
    // Close reports the failure and still closes. The held records are lost with it, so only
    // "kept" is found afterwards.
    EXPECT_EQ(KeyOf([&] { s.Close(); }), "QEV0201E");
    EXPECT_FALSE(s.IsOpened());
  }
  EXPECT_EQ(onDisk(), std::vector<std::string>{"kept"});
}

// A background write that fails is thrown by the next call that appends,
// flushes, rewrites or closes, and by every one after it: no call reports
// success after a lost write. The files keep describing whole records: a
// reader finds the records flushed before, and perhaps some more, in order.
TEST(FileStorage, AFailedBackgroundWriteIsThrownByEveryLaterWriteAndLeavesTheFilesWhole) {
  qevtest::TempDir dir;
  const std::string name = dir / "s";
  // Length and letter both follow from the index, so any record can be built again for comparison
  // and one in the wrong place shows.
  auto record = [](int i) { return std::string(200 + i % 50, static_cast<char>('a' + i % 26)); };
  FileStorage s;
  s.SetWriteBehind(256);
  s.SetBackgroundWrites(true);
  s.Open(name.c_str(), somCreate);
  for (int i = 0; i < 10; ++i) s.AddBlock(Rec(record(i)), i);
  // These ten records are certainly in the files, which is the lower bound checked at the end.
  // They reach 30 + 2080 + 45 = 2155 bytes, well below the limit set next.
  s.Flush();
  {
    qevtest::FileSizeLimit full(8192);
    std::string key;
    int added = 10;
    // The writer works beside this loop, so which append reports the failure is not fixed; the
    // loop stops at the first that does. Up to 390 more records of over 200 bytes go far past
    // 8192.
    for (; added < 400 && key.empty(); ++added) key = KeyOf([&] { s.AddBlock(Rec(record(added)), added); });
    // If no append met the failure, Flush has to wait for the writer and report it.
    if (key.empty()) key = KeyOf([&] { s.Flush(); });
    EXPECT_EQ(key, "QEV0201E");
    // Reporting the error once must not clear it: each of the calls below fails for the same lost
    // write.
    EXPECT_EQ(KeyOf([&] { s.Flush(); }), "QEV0201E");
    EXPECT_EQ(KeyOf([&] { s.AddBlock(Rec("late"), 1); }), "QEV0201E");
    EXPECT_EQ(KeyOf([&] { s.SetTime(0, 5); }), "QEV0201E");
    EXPECT_EQ(KeyOf([&] { s.Truncate(1); }), "QEV0201E");
    // A record reads back as written, or, when its write was lost, fails.
    int lost = 0;
    // The count includes records that were handed over and then lost, so a read may fail, but only
    // with the key of the write error and never by giving other bytes.
    for (int i = 0; i < s.GetNumRecords(); ++i) {
      std::string got;
      const std::string readKey = KeyOf([&] { got = ReadRecord(s, i); });
      if (readKey.empty()) {
        EXPECT_EQ(got, record(i)) << i;
      } else {
        EXPECT_EQ(readKey, "QEV0201E") << i;
        ++lost;
      }
    }
    EXPECT_GT(lost, 0);
    EXPECT_EQ(KeyOf([&] { s.Close(); }), "QEV0201E");
    EXPECT_FALSE(s.IsOpened());
  }
  const std::vector<std::string> disk = RecordsOnDisk(name);
  // How many records beyond the first ten got through depends on timing, so only the lower bound
  // and the order are checked.
  ASSERT_GE(disk.size(), 10u);
  for (size_t i = 0; i < disk.size(); ++i) EXPECT_EQ(disk[i], record(static_cast<int>(i))) << i;
  // The store opens again and takes appends behind the whole records.
  s.Open(name.c_str(), somOpenOrCreate);
  // The failure ended with Close; the reopened store must accept an append again.
  s.AddBlock(Rec("again"), 1);
  s.Close();
  EXPECT_EQ(RecordsOnDisk(name).back(), "again");
}

// A new store over a large old one of the same name ends as a store
// created in an empty place would, with the old file's mode; a name that is
// a link, or a file with a second name, is cut in place as before; nothing
// else is left in the directory.
TEST(FileStorage, CreatingOverALargeOldStoreGivesTheSameFilesAndLeavesNothingBehind) {
  // Three MiB, far more than the new records need, so any old bytes left behind would show in the
  // comparison.
  const std::string big(3 << 20, 'o');
  struct Case {
    const char* name;
    mode_t mode;
    bool link, second;
  };
  const Case cases[] = {
      {"own file", 0640, false, false},
      {"own file, default mode", 0644, false, false},
      {"symbolic link", 0600, true, false},
      {"second name", 0600, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qevtest::TempDir dir;
    const std::string name = dir / "s", fresh = dir / "fresh";
    // For the link case the real files have another name and the store's name only points to them;
    // otherwise both are the same.
    const std::string target = c.link ? dir / "elsewhere" : name;
    for (const char* ext : {".mlg", ".mlx"}) {
      qevtest::WriteFile(target + ext, big);
      // Sets the mode explicitly, since the mode given when a file is created is reduced by the
      // umask.
      chmod((target + ext).c_str(), c.mode);
      if (c.link) {
        ASSERT_EQ(symlink((target + ext).c_str(), (name + ext).c_str()), 0);
      }
      if (c.second) {
        // A hard link: both names stand for the same file, so replacing one name with a new file
        // would leave the old contents under the other.
        ASSERT_EQ(link((target + ext).c_str(), (dir / "other" + ext).c_str()), 0);
      }
    }
    // The same calls run on an unused name, and the files they leave there are the reference for
    // the comparison.
    for (const std::string& n : {name, fresh}) {
      FileStorage s;
      s.SetWriteBehind(64);
      s.SetBackgroundWrites(true);
      s.Open(n.c_str(), somCreate);
      for (int i = 0; i < 20; ++i) s.AddBlock(Rec("record " + std::to_string(i)), i);
      s.Close();
    }
    for (const char* ext : {".mlg", ".mlx"}) {
      EXPECT_EQ(qevtest::ReadFile(name + ext), qevtest::ReadFile(fresh + ext)) << ext;
      struct stat st;
      // lstat looks at the name itself, to see that a link is still a link; the stat call below
      // follows it to the file whose mode is checked.
      ASSERT_EQ(lstat((name + ext).c_str(), &st), 0);
      EXPECT_EQ(S_ISLNK(st.st_mode), c.link) << ext;
      ASSERT_EQ(stat((name + ext).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.mode) << ext;
      if (c.second) {
        // The second name must show the new contents too, which holds only if the file itself was
        // rewritten.
        EXPECT_EQ(qevtest::ReadFile(dir / "other" + ext), qevtest::ReadFile(fresh + ext)) << ext;
      }
    }
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      (void)entry;
      ++files;
    }
    // Two stores of two files make four, and the link targets or second names add two more. Any
    // further entry would be something left behind by Open.
    EXPECT_EQ(files, 4u + (c.link || c.second ? 2u : 0u));
  }
}

// A read-only store reads ahead in windows: records on both sides of a
// window's edge, one larger than a window, and reads out of order all come
// back as written.
TEST(FileStorage, ReadOnlyStoresReadAheadAcrossWindowEdgesAndLargeRecords) {
  qevtest::TempDir dir;
  const std::string name = dir / "w";
  std::vector<std::string> written;
  {
    FileStorage s;
    s.Open(name.c_str(), somCreate);
    for (int i = 0; i < 40000; ++i) {
      // The number in front makes each record unique, and 0 to 96 letters after it vary the
      // length, so records begin at ever different distances from a window's edge.
      std::string r = std::to_string(i) + std::string(static_cast<size_t>(i % 97), static_cast<char>('a' + i % 26));
      // One record of 300 * 1024 = 307200 bytes in the middle, which is the one larger than a
      // window.
      if (i == 20000) r = std::string(300 << 10, 'L');
      written.push_back(r);
      s.AddBlock(Rec(r), i);
    }
  }
  FileStorage r;
  r.Open(name.c_str(), somReadOnly);
  ASSERT_EQ(r.GetNumRecords(), static_cast<int>(written.size()));
  long t = 0;
  // First straight through in order, with the time checked as well, since it was set to the index.
  for (int i = 0; i < r.GetNumRecords(); ++i) {
    ASSERT_EQ(ReadRecord(r, i, &t), written[static_cast<size_t>(i)]) << i;
    ASSERT_EQ(t, i);
  }
  // Then jumps backwards and forwards, among them to the large record 20000 and to its neighbours
  // on both sides, so bytes read ahead for one place must not be used for another.
  for (int i : {39999, 0, 20000, 19999, 20001, 16384, 16383, 5})
    EXPECT_EQ(ReadRecord(r, i), written[static_cast<size_t>(i)]) << i;
}
