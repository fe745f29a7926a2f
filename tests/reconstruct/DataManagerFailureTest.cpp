// Every failure of the long-data store that misuse, damaged or cut files, a
// file that cannot be made or a device that refuses writes can bring about,
// one row each, with the failure point it must report.
//
// Points that no row reaches, and why:
//   27, 28      a node's key count is kept together with its keys
//   45          appending checks the selection first (9)
//   46 48 50 53 56 59 61 66 68 70 71 75 77
//               every read and write names its offset in one positioned
//               call: there is no separate seek that could fail
//   47          the last index file is always read just before a new node
//               position is taken, so a cut file fails that read (24)
//   90          entry reads and writes check the file number first (52, 58)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "StoreTestUtil.h"

using namespace storetest;
using qevtest::TempDir;

namespace {

// Damages or blocks the files of a long-data store and checks the number of the failure that
// follows. Store creates and opens one in a temporary directory; a row then closes it, overwrites
// or cuts bytes of a file, reopens it and makes the call that meets the damage, while other rows
// misuse the calls or make writes fail. The encoders turn numbers into bytes for such overwrites,
// so their width has to match the field. The main loop gives each row its own directory and
// compares failure points; two smaller tests cover single nodes and the message text.
std::string Enc32(uint32_t v) {
  std::string s;
  U32(s, v);
  return s;
}
std::string Enc16(uint16_t v) {
  std::string s;
  U16(s, v);
  return s;
}
std::string Enc64(uint64_t v) {
  std::string s;
  U64(s, v);
  return s;
}

// A store at dir/lfdm, created and open.
struct Store {
  // The order counts: Create needs a location, and the configuration must be set before it. Create
  // does not open the store, so Open follows.
  explicit Store(const TempDir& dir, const DMConfig* cfg = nullptr) : base(dir / "lfdm") {
    dm.SetLocation(base);
    if (cfg) dm.SetCfg(*cfg);
    dm.Create();
    dm.Open();
  }
  void Reopen() {
    dm.Close();
    dm.Open();
  }
  // Selecting a key that is not there adds it with an empty value; for an existing key the bytes
  // go behind those it has.
  void Put(const LongDataKey& key, const std::string& bytes) {
    dm.SetCurrentKey(key);
    dm.AppendData(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  // The path without suffix. The rows add .cfg for the configuration, .inx.1 for the first index
  // file, .dfl.1 for entries and .dsl.1 for blocks.
  std::string base;
  LongStore dm;
};

// Only one failure can be seen per row, so every call before the intended one has to succeed.
// Otherwise the row reports the point of an earlier step.
struct Row {
  const char* name;
  int point;
  std::function<void(const TempDir&)> run;
  // Set for rows that link a store file to /dev/full, a device that can be opened but refuses
  // every write.
  bool needsDevFull = false;
};

// Offsets in a store of defaults: the value position of key i of a root
// leaf holding n keys, the first data entry and the allocation entry behind
// it.
constexpr long RootValue(long n, long i) { return 8 + 7 + n * 15 + i * 8; }
// Behind the 8-byte file header: magic at 0, file number at 4. Within a 14-byte data entry, the
// position it leads to is at 2 and the value's size at 10.
constexpr long kEntry0 = 8;
// Within a 20-byte allocation entry, the next entry's position is at 0, the number of blocks at 8
// and the position of the run at 12. Positions stored in the files do not count the file header:
// the entry at position 14 lies at file offset 8 + 14 = 22.
constexpr long kAlloc0 = 8 + 14;

const Row kRows[] = {
    // --- Life cycle and configuration ---
    {"create without a location", 1, [](const TempDir&) { LongStore().Create(); }},
    {"open an open store", 2, [](const TempDir& d) { Store(d).dm.Open(); }},
    {"configuration counts no index file", 3,
     [](const TempDir& d) {
       Store s(d);
       s.dm.Close();
       // The index file count is the 32-bit field at 22, right behind the block size at 18.
       Patch(s.base + ".cfg", 22, Enc32(0));
       s.dm.Open();
     }},
    {"close a store that is not open", 4, [](const TempDir&) { LongStore().Close(); }},
    {"configuration of degree 1", 5,
     [](const TempDir& d) {
       Store s(d);
       s.dm.Close();
       // The degree is 16 bits wide, hence Enc16; four bytes would spill into the next field.
       Patch(s.base + ".cfg", 4, Enc16(1));
       s.dm.Open();
     }},
    {"configuration with a block size of 0", 5,
     [](const TempDir& d) {
       Store s(d);
       s.dm.Close();
       Patch(s.base + ".cfg", 18, Enc32(0));
       s.dm.Open();
     }},
    {"entry files too small for one record", 5,
     [](const TempDir&) { LongStore().SetCfg(SmallCfg(4, 0x70000000, 20, 0x70000000, 1024)); }},
    {"configuration file cannot be created", 73,
     [](const TempDir& d) {
       // No directory named missing exists, so the very first file fails; the index file would
       // report 80.
       LongStore dm;
       dm.SetLocation(d / "missing/lfdm");
       dm.Create();
     }},
    {"open without a configuration file", 74,
     [](const TempDir& d) {
       LongStore dm;
       dm.SetLocation(d / "lfdm");
       dm.Open();
     }},
    {"destroy without a configuration file", 74,
     [](const TempDir& d) {
       LongStore dm;
       dm.SetLocation(d / "lfdm");
       dm.Destroy();
     }},
    {"configuration file cannot be written", 76,
     [](const TempDir& d) {
       LongStore dm;
       dm.SetLocation(d / "lfdm");
       // The configuration reaches at least to offset 26, so its write passes the limit of 20.
       // Declared after the store, the limit is destroyed before it.
       FileSizeLimit limit(20);
       dm.Create();
     }},
    {"configuration file cut short", 78,
     [](const TempDir& d) {
       Store s(d);
       s.dm.Close();
       // Cuts through the block size at 18 and drops the index file count behind it.
       Truncate(s.base + ".cfg", 20);
       s.dm.Open();
     }},
    {"value operation on a store that is not open", 21,
     [](const TempDir& d) {
       LongStore dm;
       dm.SetLocation(d / "lfdm");
       dm.Create();
       dm.SetCurrentKey(LKey(1));
     }},

    // --- Index files and nodes ---
    {"node holding more keys than its degree allows", 6,
     [](const TempDir& d) {
       Store s(d);
       s.dm.Close();
       // The first node starts at 8 with its key count. A node of the default degree 4 holds at
       // most 2 * 4 - 1 = 7 keys, so 8 is one too many.
       Patch(s.base + ".inx.1", 8, Enc32(8));
       s.dm.Open();
       s.dm.SetCurrentKey(LKey(1));
     }},
    {"tree whose child leads back to the root", 6,
     [](const TempDir& d) {
       Store s(d);
       // The eighth key splits the full root. Key 1 is smaller than all of these, so the search
       // for it must take the first child, whose position is overwritten below at offset 8 + 7 +
       // 15 + 8 = 38.
       for (uint64_t k = 1; k <= 8; ++k) s.dm.SetCurrentKey(LKey(10 * k));
       s.dm.Close();
       // The root holds one key: its first child follows key and value.
       Patch(s.base + ".inx.1", 8 + 7 + 15 + 8, Enc64(0));
       s.dm.Open();
       s.dm.SetCurrentKey(LKey(1));
     }},
    {"index file cut inside a node", 24,
     [](const TempDir& d) {
       Store s(d);
       s.dm.Close();
       // The first node covers offsets 8 to 239, so 100 lies inside it while the file header stays
       // whole.
       Truncate(s.base + ".inx.1", 100);
       s.dm.Open();
       s.dm.SetCurrentKey(LKey(1));
     }},
    {"node of another degree", 25,
     [](const TempDir& d) {
       Store s(d);
       s.dm.Close();
       // The degree follows the 4-byte key count at 8. It differs from the configured 4, which is
       // what gets reported.
       Patch(s.base + ".inx.1", 12, Enc16(3));
       s.dm.Open();
       s.dm.SetCurrentKey(LKey(1));
     }},
    {"node write refused", 37,
     [](const TempDir& d) {
       Store s(d);
       // Seven keys just fill the root. A node takes 7 + 7 * 15 + 7 * 8 + 8 * 8 = 232 bytes for
       // its head, keys, values and children, which puts node 1 at 8 + 232 = 240.
       for (uint64_t k = 1; k <= 7; ++k) s.dm.SetCurrentKey(LKey(k));
       // The eighth key writes the old root as node 1, at offset 240.
       FileSizeLimit limit(240);
       s.dm.SetCurrentKey(LKey(8));
     }},
    {"index file cannot be created", 80,
     [](const TempDir& d) {
       // A directory under the file's name makes the creation fail for every user, even one whom
       // permissions would not stop.
       std::filesystem::create_directory(d / "lfdm.inx.1");
       LongStore dm;
       dm.SetLocation(d / "lfdm");
       dm.Create();
     }},
    {"index header cannot be written", 81,
     [](const TempDir& d) {
       std::filesystem::create_symlink("/dev/full", d / "lfdm.inx.1");
       LongStore dm;
       dm.SetLocation(d / "lfdm");
       dm.Create();
     },
     true},
    {"child in an index file beyond the count", 82,
     [](const TempDir& d) {
       Store s(d);
       for (uint64_t k = 1; k <= 8; ++k) s.dm.SetCurrentKey(LKey(10 * k));
       s.dm.Close();
       Patch(s.base + ".inx.1", 8 + 7 + 15 + 8, Enc64(0x100000000ull));
       s.dm.Open();
       s.dm.SetCurrentKey(LKey(1));
     }},
    {"index file missing", 83,
     [](const TempDir& d) {
       Store s(d);
       s.dm.Close();
       // No key is selected afterwards: Open itself has to notice a bad index file, as in the
       // three rows that follow.
       std::filesystem::remove(s.base + ".inx.1");
       s.dm.Open();
     }},
    {"index header cut", 84,
     [](const TempDir& d) {
       Store s(d);
       s.dm.Close();
       // Half of the 8-byte header: the magic is still there, the file number is gone.
       Truncate(s.base + ".inx.1", 4);
       s.dm.Open();
     }},
    {"index file of another magic", 85,
     [](const TempDir& d) {
       Store s(d);
       s.dm.Close();
       Patch(s.base + ".inx.1", 0, Enc32(0x12345678));
       s.dm.Open();
     }},
    {"index file of another number", 86,
     [](const TempDir& d) {
       Store s(d);
       s.dm.Close();
       // The file with suffix .1 must carry the number 1, so a 2 marks it as a file in the wrong
       // place.
       Patch(s.base + ".inx.1", 4, Enc32(2));
       s.dm.Open();
     }},

    // --- Selection and values ---
    {"reference to a key not in the store", 7, [](const TempDir& d) { Store(d).dm.SetReference(LKey(1)); }},
    {"append without a selected key", 9, [](const TempDir& d) { Store(d).dm.AppendData("x", 1); }},
    {"copy without a selected key", 10, [](const TempDir& d) { Store(d).dm.CopyData(LKey(1)); }},
    {"copy from a reference longer than the value it reaches", 12,
     [](const TempDir& d) {
       Store s(d);
       s.Put(LKey(1), std::string(100, 'a'));
       // Key 2 is made to refer to key 1 while that holds 100 bytes. Key 1 is then turned into a
       // reference to the empty key 3, so a copy of key 2 expects 100 bytes and reaches none.
       s.dm.SetCurrentKey(LKey(2));
       s.dm.SetReference(LKey(1));
       s.dm.SetCurrentKey(LKey(3));
       s.dm.SetCurrentKey(LKey(1));
       s.dm.SetReference(LKey(3));  // key 2 now reaches the empty key 3
       s.dm.SetCurrentKey(LKey(4));
       s.dm.CopyData(LKey(2));
     }},
    {"allocation chain that loops", 13,
     [](const TempDir& d) {
       Store s(d);
       // Exactly one block of 1024 bytes, so the next byte needs a run of its own. Its entry at 34
       // is then made to name the first one at 14 as its successor: 14, 34, 14 and so on.
       s.Put(LKey(1), std::string(1024, 'a'));
       s.dm.AppendData("b", 1);  // a second run, its entry at 34
       s.dm.Close();
       Patch(s.base + ".dfl.1", 8 + 34, Enc64(14));
       s.dm.Open();
       s.dm.SetCurrentKey(LKey(1));
     }},
    {"run of no blocks", 13,
     [](const TempDir& d) {
       Store s(d);
       s.Put(LKey(1), "abc");
       s.dm.Close();
       Patch(s.base + ".dfl.1", kAlloc0 + 8, Enc32(0));
       s.dm.Open();
       s.dm.SetCurrentKey(LKey(1));
     }},
    {"value larger than its runs", 13,
     [](const TempDir& d) {
       Store s(d);
       s.Put(LKey(1), "abc");
       s.dm.Close();
       // Offset 8 + 10 = 18 holds the size. 5000 bytes would need five blocks of 1024, far more
       // than the three bytes written took.
       Patch(s.base + ".dfl.1", kEntry0 + 10, Enc32(5000));
       s.dm.Open();
       s.dm.SetCurrentKey(LKey(1));
     }},
    {"reference chain that loops", 13,
     [](const TempDir& d) {
       Store s(d);
       s.Put(LKey(1), "abc");  // entry 0, allocation entry 14
       s.dm.SetCurrentKey(LKey(2));  // entry 34
       s.dm.SetReference(LKey(1));
       s.dm.SetCurrentKey(LKey(3));  // entry 48
       s.dm.SetReference(LKey(2));
       s.dm.Close();
       // Key 3 at 48 refers to key 2 at 34, which now leads back to 48 in place of key 1. The
       // field lies at file offset 8 + 34 + 2 = 44.
       Patch(s.base + ".dfl.1", 8 + 34 + 2, Enc64(48));
       s.dm.Open();
       s.dm.SetCurrentKey(LKey(3));
     }},
    {"read without a selected key", 14,
     [](const TempDir& d) {
       char b[1];
       uint32_t n = 0;
       Store(d).dm.GetData(b, 0, 1, n);
     }},
    {"read from beyond the value", 15,
     [](const TempDir& d) {
       Store s(d);
       s.Put(LKey(1), "abc");
       char b[1];
       uint32_t n = 0;
       // The value ends at 3, so offset 4 lies past its end.
       s.dm.GetData(b, 4, 1, n);
     }},
    {"size without a selected key", 16, [](const TempDir& d) { Store(d).dm.GetDataSize(); }},
    {"reference that leads back to the key", 17,
     [](const TempDir& d) {
       Store s(d);
       s.Put(LKey(1), "abc");
       s.dm.SetCurrentKey(LKey(2));
       s.dm.SetReference(LKey(1));
       // Key 2 already leads to key 1, so the reverse reference would close a circle. It is
       // refused when it is made, with 17, before any walk along the chain could report 13.
       s.dm.SetCurrentKey(LKey(1));
       s.dm.SetReference(LKey(2));
     }},
    {"value that would pass 4 GiB", 18,
     [](const TempDir& d) {
       Store s(d);
       s.Put(LKey(1), "abc");
       s.dm.Close();
       // One run of 4 GiB that is never written, and a size just below it.
       Patch(s.base + ".dfl.1", kAlloc0 + 8, Enc32(0x400000));
       // The 0x400000 blocks of 1024 bytes make 4 GiB, enough for this size, so the run check (13)
       // passes. The size is 16 below 2^32, and the 32 bytes appended would carry it 16 past.
       Patch(s.base + ".dfl.1", kEntry0 + 10, Enc32(0xFFFFFFF0u));
       s.dm.Open();
       s.dm.SetCurrentKey(LKey(1));
       s.dm.AppendData(std::string(32, 'x').data(), 32);
     }},

    // --- Entry files ---
    {"entry file shorter than its header", 49,
     [](const TempDir& d) {
       Store s(d);
       s.dm.SetCurrentKey(LKey(1));
       // Cut while the store is open. The next new key has to put its entry at the end of a file
       // that is now shorter than its own header.
       Truncate(s.base + ".dfl.1", 4);
       s.dm.SetCurrentKey(LKey(2));
     }},
    {"data entry beyond the last entry file", 52,
     [](const TempDir& d) {
       Store s(d);
       s.dm.SetCurrentKey(LKey(1));
       s.dm.Close();
       // RootValue(1, 0) is 8 + 7 + 15 = 30, the place where the only key keeps its entry
       // position.
       Patch(s.base + ".inx.1", RootValue(1, 0), Enc64(0x1000000000ull));
       s.dm.Open();
       s.dm.SetCurrentKey(LKey(1));
     }},
    {"first part of a crossing record cut", 54,
     [](const TempDir& d) {
       // An entry file ends at 42 here. The third key's entry starts at 8 + 2 * 14 = 36, so 6 of
       // its bytes go into the first file and 8 into the second.
       const DMConfig cfg = SmallCfg(4, 0x70000000, 42, 0x70000000, 1024);
       Store s(d, &cfg);
       for (uint64_t k = 1; k <= 3; ++k) s.dm.SetCurrentKey(LKey(k));
       s.dm.Close();
       // Leaves only two of the third entry's six bytes in the first file; the first two entries
       // stay whole.
       Truncate(s.base + ".dfl.1", 38);
       s.dm.Open();
       s.dm.SetCurrentKey(LKey(3));
     }},
    {"record crossing the end of the last entry file", 55,
     [](const TempDir& d) {
       const DMConfig cfg = SmallCfg(4, 0x70000000, 42, 0x70000000, 1024);
       Store s(d, &cfg);
       for (uint64_t k = 1; k <= 2; ++k) s.dm.SetCurrentKey(LKey(k));
       s.dm.Close();
       // Two entries end at 8 + 28 = 36, so this lengthens the file to its full 42 bytes. Key 1 is
       // then sent to position 28, where a record would run on into a second file that was never
       // made.
       Truncate(s.base + ".dfl.1", 42);
       Patch(s.base + ".inx.1", RootValue(2, 0), Enc64(28));
       s.dm.Open();
       s.dm.SetCurrentKey(LKey(1));
     }},
    {"entry file cut inside a data entry", 57,
     [](const TempDir& d) {
       Store s(d);
       s.dm.SetCurrentKey(LKey(1));
       s.dm.Close();
       // Keeps the header and two of the entry's 14 bytes.
       Truncate(s.base + ".dfl.1", 10);
       s.dm.Open();
       s.dm.SetCurrentKey(LKey(1));
     }},
    {"entry write beyond the last entry file", 58,
     [](const TempDir& d) {
       Store s(d);
       s.Put(LKey(1), "abc");
       s.dm.SetCurrentKey(LongDataKey());  // the key a store starts with
       s.dm.Close();
       // The zero key sorts first; its entry position is the root's first.
       Patch(s.base + ".inx.1", RootValue(2, 0), Enc64(0x1000000000ull));
       s.dm.Open();
       s.dm.SetReference(LKey(1));
     }},
    {"first part of a crossing record refused", 60,
     [](const TempDir& d) {
       const DMConfig cfg = SmallCfg(4, 0x70000000, 300, 0x70000000, 1);
       Store s(d, &cfg);
       s.dm.SetCurrentKey(LKey(1));
       // One-byte blocks: every byte appended takes a 20-byte allocation
       // entry; the one at offset 282 crosses the end at 300.
       FileSizeLimit limit(290);
       // Key 1's own entry ends at 22, so the fourteenth byte's entry starts at 22 + 13 * 20 =
       // 282. Its first 18 bytes would reach 300 and so pass the limit of 290. Twenty rounds leave
       // room to spare.
       for (int i = 0; i < 20; ++i) s.dm.AppendData("x", 1);
     }},
    {"entry write refused", 62,
     [](const TempDir& d) {
       const DMConfig cfg = SmallCfg(4, 0x70000000, 0x70000000, 0x70000000, 1);
       Store s(d, &cfg);
       s.dm.SetCurrentKey(LKey(1));
       FileSizeLimit limit(300);
       // The same entry at 282 ends at 302, past the limit of 300, but the entry file is large
       // enough here for the record to stay in one piece. That makes it 62 and not 60.
       for (int i = 0; i < 20; ++i) s.dm.AppendData("x", 1);
     }},
    {"entry file cannot be created", 88,
     [](const TempDir& d) {
       Store s(d);
       // The entry file does not exist yet: it is made when the first key is stored, so the name
       // can still be taken after Open.
       std::filesystem::create_directory(s.base + ".dfl.1");
       s.dm.SetCurrentKey(LKey(1));
     }},
    {"entry header cannot be written", 89,
     [](const TempDir& d) {
       Store s(d);
       std::filesystem::create_symlink("/dev/full", s.base + ".dfl.1");
       s.dm.SetCurrentKey(LKey(1));
     },
     true},
    {"entry file missing", 91,
     [](const TempDir& d) {
       Store s(d);
       s.dm.SetCurrentKey(LKey(1));
       s.dm.Close();
       std::filesystem::remove(s.base + ".dfl.1");
       s.dm.Open();
       s.dm.SetCurrentKey(LKey(1));
     }},
    {"entry header cut", 92,
     [](const TempDir& d) {
       Store s(d);
       s.dm.SetCurrentKey(LKey(1));
       s.dm.Close();
       Truncate(s.base + ".dfl.1", 4);
       s.dm.Open();
       s.dm.SetCurrentKey(LKey(1));
     }},
    {"entry file of another magic", 93,
     [](const TempDir& d) {
       Store s(d);
       s.dm.SetCurrentKey(LKey(1));
       s.dm.Close();
       Patch(s.base + ".dfl.1", 0, Enc32(0));
       s.dm.Open();
       s.dm.SetCurrentKey(LKey(1));
     }},
    {"entry file of another number", 94,
     [](const TempDir& d) {
       Store s(d);
       s.dm.SetCurrentKey(LKey(1));
       s.dm.Close();
       Patch(s.base + ".dfl.1", 4, Enc32(7));
       s.dm.Open();
       s.dm.SetCurrentKey(LKey(1));
     }},

    // --- Block files ---
    {"block file shorter than its header", 51,
     [](const TempDir& d) {
       Store s(d);
       s.Put(LKey(1), "abc");
       // Cut while the store is open. Key 2 needs a new run, and the file it would be added to no
       // longer has a whole header.
       Truncate(s.base + ".dsl.1", 4);
       s.Put(LKey(2), std::string(2000, 'b'));
     }},
    {"run beyond the last block file", 65,
     [](const TempDir& d) {
       Store s(d);
       s.Put(LKey(1), "abc");
       s.dm.Close();
       // Overwrites the run's position. Reading from such a run reports 65, while appending to it
       // reports 98 in a later row.
       Patch(s.base + ".dfl.1", kAlloc0 + 12, Enc64(0x1000000000ull));
       s.dm.Open();
       s.dm.SetCurrentKey(LKey(1));
       char b[3];
       uint32_t n = 0;
       s.dm.GetData(b, 0, 3, n);
     }},
    {"block file cut inside a run", 67,
     [](const TempDir& d) {
       Store s(d);
       s.Put(LKey(1), "abc");
       s.dm.Close();
       // Keeps the 8-byte header and the first of three value bytes.
       Truncate(s.base + ".dsl.1", 9);
       s.dm.Open();
       s.dm.SetCurrentKey(LKey(1));
       char b[3];
       uint32_t n = 0;
       s.dm.GetData(b, 0, 3, n);
     }},
    {"block write refused", 69,
     [](const TempDir& d) {
       Store s(d);
       // High enough for the index node, which ends at 240, so the key is still stored. The 300
       // value bytes behind an 8-byte header would reach 308 and are refused.
       FileSizeLimit limit(290);
       s.Put(LKey(1), std::string(300, 'c'));
     }},
    {"block file cannot be created", 96,
     [](const TempDir& d) {
       Store s(d);
       // Block files are made by the first append, so an open store without values has none yet.
       std::filesystem::create_directory(s.base + ".dsl.1");
       s.Put(LKey(1), "abc");
     }},
    {"block header cannot be written", 97,
     [](const TempDir& d) {
       Store s(d);
       std::filesystem::create_symlink("/dev/full", s.base + ".dsl.1");
       s.Put(LKey(1), "abc");
     },
     true},
    {"append into a run beyond the last block file", 98,
     [](const TempDir& d) {
       Store s(d);
       s.Put(LKey(1), "abc");
       s.dm.Close();
       Patch(s.base + ".dfl.1", kAlloc0 + 12, Enc64(0x1000000000ull));
       s.dm.Open();
       s.Put(LKey(1), "d");
     }},
    {"block file missing", 99,
     [](const TempDir& d) {
       Store s(d);
       s.Put(LKey(1), "abc");
       s.dm.Close();
       std::filesystem::remove(s.base + ".dsl.1");
       s.dm.Open();
       s.dm.SetCurrentKey(LKey(1));
       char b[3];
       uint32_t n = 0;
       s.dm.GetData(b, 0, 3, n);
     }},
    {"block header cut", 100,
     [](const TempDir& d) {
       Store s(d);
       s.Put(LKey(1), "abc");
       s.dm.Close();
       Truncate(s.base + ".dsl.1", 4);
       s.dm.Open();
       s.Put(LKey(1), "d");
     }},
    {"block file of another magic", 101,
     [](const TempDir& d) {
       Store s(d);
       s.Put(LKey(1), "abc");
       s.dm.Close();
       Patch(s.base + ".dsl.1", 0, Enc32(1));
       s.dm.Open();
       s.Put(LKey(1), "d");
     }},
    {"block file of another number", 102,
     [](const TempDir& d) {
       Store s(d);
       s.Put(LKey(1), "abc");
       s.dm.Close();
       Patch(s.base + ".dsl.1", 4, Enc32(3));
       s.dm.Open();
       s.Put(LKey(1), "d");
     }},
};

}  // namespace

TEST(DataManagerFailures, EachFailureReportsItsPoint) {
  const bool devFull = std::filesystem::exists("/dev/full");
  for (const Row& row : kRows) {
    if (row.needsDevFull && !devFull) continue;
    // A new directory for each row keeps one row's damaged files away from the next.
    TempDir dir;
    EXPECT_EQ(row.point, FailurePoint([&] { row.run(dir); })) << row.name;
  }
}

TEST(DataManagerFailures, NodeMisuse) {
  using Node = LongStore::BTreeNode;
  TempDir dir;
  // Never created or opened, so it stands for a file object without a file.
  DMFile closed;
  DMFile file;
  ASSERT_TRUE(file.Create(dir / "nodes"));
  // Degree 2 allows 2 * 2 - 1 = 3 keys, so the loop below fills the node. The rows that could
  // change it work on a copy.
  Node full(2);
  for (uint64_t k = 1; k <= 3; ++k) full.AddKey(LKey(k), k);
  LongDataKey key;
  uint64_t value = 0;
  const struct {
    const char* name;
    int point;
    std::function<void()> call;
  } rows[] = {
      {"read without a file", 22, [&] { Node(2).Read(closed, 0); }},
      {"write without a file", 26, [&] { Node(2).Write(closed, 0); }},
      {"inner node without its children", 29,
       [&] {
         Node n(2);
         n.SetLeaf(false);
         // One key in an inner node calls for two children. None is added, so the write is
         // refused.
         n.AddKey(LKey(1), 0);
         n.Write(file, 8);
       }},
      {"key added to a full node", 38, [&] { Node(full).AddKey(LKey(9), 0); }},
      {"key replaced past the last", 39, [&] { Node(full).ReplaceKey(key, 0, 3); }},
      {"key read past the last", 40, [&] { full.GetKey(key, value, 3); }},
      {"child added to a full node", 41,
       [&] {
         Node n(2);
         n.SetLeaf(false);
         // A node of degree 2 takes four children; the fifth is the one that fails.
         for (int i = 0; i < 5; ++i) n.AddChild(static_cast<uint64_t>(i));
       }},
      {"child replaced past the last", 42, [&] { Node(2).ReplaceChild(1, 0); }},
      {"child read past the last", 43, [&] { full.GetChild(value, 0); }},
      {"more keys kept than held", 44, [&] { Node(full).SetKeyCnt(4); }},
  };
  // The rows capture the locals above by reference, so they have to run inside this test.
  for (const auto& row : rows) EXPECT_EQ(row.point, FailurePoint(row.call)) << row.name;
}

TEST(DataManagerFailures, MessageNamesThePoint) {
  try {
    // Closing a store that was never opened is failure point 4, the number the message must carry
    // in brackets.
    LongStore().Close();
    FAIL() << "no exception";
  } catch (Exception& e) {
    EXPECT_STREQ("QEV0360E Long-data store failure (4).", e.GetErrorMessage());
  }
}
