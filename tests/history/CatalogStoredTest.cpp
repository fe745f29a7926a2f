// The transaction catalog read in place from its store: an opened catalog
// answers every query as the catalog in memory did, also for a store opened
// again unchanged (whose check is not repeated) and across the strides of
// its lookups and from its time index; a walk that goes on from a saved catalog saves the same bytes
// and checkpoint as a walk that kept everything in memory; a store changed
// after it was checked is checked again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <filesystem>
#include <ctime>
#include <string>
#include <vector>

#include "CatalogFixtures.h"
#include "ExceptionKey.h"
#include "TestUtil.h"
#include "foundation/Block.h"
#include "foundation/Exception.h"
#include "history/MetaInformer.h"
#include "history/StagedFileSet.h"
#include "history/StoredTranCatalog.h"

namespace {

using namespace cattest;
using qevtest::KeyOf;

constexpr int kTransactions = 5 * StoredTranCatalog::kStride + 7;

uint64_t UridOf(int k) { return 0x1000 + 0x10 * static_cast<uint64_t>(k); }
int32_t TimeOf(int k) { return kBaseTime + 1 + (k * 37) % 211; }

// Transactions over files 0 to 9, each with one normal record and a commit;
// every ninth one ends two files later, after transactions that started
// behind it, so the catalog is not filled in URID order.
std::vector<Rec> Stream() {
  std::vector<Rec> out;
  struct Pending {
    uint32_t due;
    int k;
  };
  std::vector<Pending> pending;
  uint32_t file = 0;
  auto flush = [&](bool all) {
    for (auto it = pending.begin(); it != pending.end();) {
      if (all || it->due <= file) {
        out.push_back(Commit(file, UridOf(it->k), TimeOf(it->k)));
        it = pending.erase(it);
      } else {
        ++it;
      }
    }
  };
  for (int k = 0; k < kTransactions; ++k) {
    file = static_cast<uint32_t>(k / 18);
    flush(false);
    out.push_back(Normal(file, UridOf(k), true, k % 3, k % 5 + 1));
    if (k % 9 == 4)
      pending.push_back({file + 2, k});
    else
      out.push_back(Commit(file, UridOf(k), TimeOf(k)));
  }
  flush(true);
  return out;
}

SQLU_LSN Lsn(uint64_t v) {
  SQLU_LSN l;
  for (int i = 5; i >= 0; --i, v >>= 8) l.lsnChar[i] = static_cast<unsigned char>(v & 0xFF);
  return l;
}

// Every query's answer, one per line.
std::string Answers(const MetaInformer& mi) {
  std::string out;
  auto line = [&out](const std::string& s) { out += s + "\n"; };
  for (int k = -1; k <= kTransactions; ++k) {
    // URIDs below, between and above the catalogued ones too.
    for (uint64_t urid : {UridOf(k), UridOf(k) + 1}) {
      unsigned long first = 0, last = 0;
      const bool found = mi.GetLogFilesRange(Lsn(urid), first, last);
      SCatalogTransaction t;
      const bool data = mi.GetCatTranData(Lsn(urid), &t);
      line("urid " + std::to_string(urid) + " time " + std::to_string(mi.GetTranTime(Lsn(urid))) + " files " +
           std::to_string(found) + ":" + std::to_string(first) + ".." + std::to_string(last) + " data " +
           std::to_string(data) + " " + (data ? Text(t) : ""));
    }
  }
  const std::vector<long> times = {0, kBaseTime, kBaseTime + 1, kBaseTime + 20, kBaseTime + 100, kBaseTime + 105,
                                   kBaseTime + 211, kBaseTime + 212, 0x7FFFFFFF};
  for (long from : times) {
    for (long to : times) {
      unsigned long first = 0, last = 0;
      bool out_of_range = false;
      long earliest = 0;
      const bool found = mi.GetLogFilesRange(from, to, first, last, out_of_range, earliest);
      std::string files;
      MetaInformer::LogVector logs;
      mi.GetLogFilesByTable(1, 2, from, to, logs);
      for (const SCatalogLog& e : logs) files += std::to_string(e.GetLogFile()) + ",";
      files += "/";
      mi.GetLogFilesByTablespace(2, from, to, logs);
      for (const SCatalogLog& e : logs) files += std::to_string(e.GetLogFile()) + ",";
      unsigned long a = 0, b = 0;
      mi.GetLogFilesRange(3, from, to, a, b);
      line("range " + std::to_string(from) + ".." + std::to_string(to) + " " + std::to_string(found) + ":" +
           std::to_string(first) + ".." + std::to_string(last) + " out " + std::to_string(out_of_range) +
           " earliest " + std::to_string(earliest) + " records " + std::to_string(mi.GetRecNumberRange(from, to)) +
           " tables " + files + " file3 " + std::to_string(a) + ".." + std::to_string(b));
    }
  }
  line("first " + ToString(mi.FirstTransactionID()) + " last " + ToString(mi.LastTransactionID()));
  for (const SCatalogTransaction& t : mi.GetCatTranVec()) line("tran " + Text(t));
  return out;
}

std::string BlockBytes(Block& block) { return std::string(block.GetPtr(), block.GetSize()); }

class CatalogStored : public ::testing::Test {
 protected:
  qevtest::TempDir tmp;

  std::string Node(const std::string& db) { return tmp.path() + "/" + db + "/NODE0000"; }
  void Attach(MetaInformer& mi, const std::string& db) {
    mi.SetBasePath(tmp.path(), 0);
    mi.SetDatabase(db);
  }
  // A walk over the whole stream kept in memory, then saved (as "MEMORY"):
  // its checkpoint block in block, its description returned.
  std::string WalkInMemory(MetaInformer& whole, const std::vector<Rec>& stream, Block& block) {
    Attach(whole, "MEMORY");
    Feed(whole, stream);
    whole.FlashLastLog();
    whole.PackCheckpoint(block);
    const std::string text = Describe(whole);
    whole.SaveCatalog();
    return text;
  }
  // Makes the store's files look written an hour ago (a check of them is
  // trusted only then), each with its own time.
  void Age(const std::string& db, int seconds = 3600) {
    for (const char* f : {"/Transactions.mlg", "/Transactions.mlx"}) {
      struct utimbuf times;
      times.actime = times.modtime = time(nullptr) - seconds;
      ASSERT_EQ(utime((Node(db) + f).c_str(), &times), 0);
    }
  }
};

TEST_F(CatalogStored, OpenedCatalogAnswersAsTheCatalogInMemory) {
  MetaInformer walked;
  Attach(walked, "SAMPLE");
  Feed(walked, Stream());
  walked.FlashLastLog();
  ASSERT_EQ(walked.GetCatTranVec().size(), static_cast<size_t>(kTransactions));
  const std::string expected = Answers(walked);
  walked.SaveCatalog();
  // Once saved, the walk's catalog reads its transactions from the store.
  EXPECT_EQ(Answers(walked), expected);

  // The files as saved, a copy of them (read and checked on opening) and
  // the copy again (its check is not repeated).
  std::filesystem::create_directories(Node("COPY"));
  for (const char* f : {"/Transactions.mlg", "/Transactions.mlx", "/LogFiles.mlg", "/LogFiles.mlx", "/metadata"})
    qevtest::WriteFile(Node("COPY") + f, qevtest::ReadFile(Node("SAMPLE") + f));
  Age("COPY");
  // Time ranges answered from the strides, and from the time index (made at
  // the first range, then taken over by the next openings of the files).
  for (int before : {-1, 0}) {
    StoredTranCatalog::SetPeriodsBeforeIndex(before);
    for (const char* db : {"sample", "copy", "copy"}) {
      MetaInformer opened;
      opened.SetBasePath(tmp.path(), 0);
      opened.OpenCatalog(db);
      EXPECT_EQ(Answers(opened), expected) << db << " index after " << before;
    }
  }
  StoredTranCatalog::SetPeriodsBeforeIndex(4);
  // Checked ahead, as a two-pass run does while its summary runs: a copy
  // not read before opens with the same answers.
  std::filesystem::create_directories(Node("AHEAD"));
  for (const char* f : {"/Transactions.mlg", "/Transactions.mlx", "/LogFiles.mlg", "/LogFiles.mlx", "/metadata"})
    qevtest::WriteFile(Node("AHEAD") + f, qevtest::ReadFile(Node("SAMPLE") + f));
  Age("AHEAD");
  MetaInformer::CheckTransactionsAhead(tmp.path(), "ahead", 0);
  MetaInformer ahead;
  ahead.SetBasePath(tmp.path(), 0);
  ahead.OpenCatalog("ahead");
  EXPECT_EQ(Answers(ahead), expected);

  // A record changed in place (same size) is found when the store is
  // opened after the change.
  const std::string path = Node("SAMPLE") + "/Transactions.mlg";
  std::string bytes = qevtest::ReadFile(path);
  const uint32_t wrongLength = 5;
  memcpy(&bytes[bytes.size() - 8], &wrongLength, 4);  // the last item's length
  qevtest::WriteFile(path, bytes);
  Age("SAMPLE", 7200);
  // Reading ahead leaves the damage to the opening that uses the store.
  EXPECT_NO_THROW(MetaInformer::CheckTransactionsAhead(tmp.path(), "sample", 0));
  MetaInformer damaged;
  damaged.SetBasePath(tmp.path(), 0);
  EXPECT_EQ(KeyOf([&] { damaged.OpenCatalog("sample"); }), "QEV0720E");
}

TEST_F(CatalogStored, WalkGoingOnFromTheStoreSavesWhatAWalkInMemorySaves) {
  const std::vector<Rec> stream = Stream();
  MetaInformer whole;
  Block wholeBlock;
  const std::string wholeText = WalkInMemory(whole, stream, wholeBlock);

  // Saved at several points of the walk (each save hands the transactions
  // over to the store), then opened anew from the files at one of them.
  MetaInformer parts;
  Attach(parts, "STORED");
  const size_t cuts[] = {stream.size() / 5, stream.size() / 2, stream.size() * 4 / 5};
  size_t at = 0;
  for (size_t cut : cuts) {
    Feed(parts, stream, at, cut);
    parts.SaveCatalog();
    at = cut;
  }
  Feed(parts, stream, at);
  parts.FlashLastLog();
  Block partsBlock;
  parts.PackCheckpoint(partsBlock);
  EXPECT_EQ(Describe(parts), wholeText);
  EXPECT_EQ(BlockBytes(partsBlock), BlockBytes(wholeBlock));
  parts.SaveCatalog();
  for (const char* f : {"/Transactions.mlg", "/Transactions.mlx", "/LogFiles.mlg", "/LogFiles.mlx"})
    EXPECT_EQ(qevtest::ReadFile(Node("STORED") + f), qevtest::ReadFile(Node("MEMORY") + f)) << f;
}

// A walk that writes its transactions out whenever a few are in memory
// (behind the store in place, or the whole store when one sorts inside it)
// ends with the catalog, checkpoint block and files of a walk that kept
// them all in memory; so does one whose write was refused half-way (the
// entries stay in memory, the store as it was).
TEST_F(CatalogStored, WalkSpillingItsTransactionsSavesWhatAWalkInMemorySaves) {
  const std::vector<Rec> stream = Stream();
  MetaInformer whole;
  Block wholeBlock;
  const std::string wholeText = WalkInMemory(whole, stream, wholeBlock);

  struct Case {
    size_t entries;
    int refusedWrite;  // the n-th write of a transaction record refused, 0 none
  };
  for (const Case c : {Case{1, 0}, Case{5, 0}, Case{16, 0}, Case{40, 0}, Case{5, 30}, Case{16, 70}}) {
    SCOPED_TRACE("every " + std::to_string(c.entries) + " entries, write " + std::to_string(c.refusedWrite) +
                 " refused");
    MetaInformer::SetSpillEntries(c.entries);
    const std::string db = "SPILL" + std::to_string(c.entries) + "R" + std::to_string(c.refusedWrite);
    MetaInformer spilled;
    Attach(spilled, db);
    int writes = 0;
    bool refused = false;
    StagedFileSet::SetWriteHook([&](const char* step) {
      if (std::string(step) != "Transactions") return true;
      return ++writes != c.refusedWrite;
    });
    for (size_t i = 0; i < stream.size(); ++i) {
      Feed(spilled, stream, i, i + 1);
      try {
        spilled.SpillTransactions();
      } catch (Exception& e) {
        EXPECT_EQ(e.GetKey(), "QEV0201E");
        refused = true;
      }
    }
    StagedFileSet::SetWriteHook(nullptr);
    MetaInformer::SetSpillEntries(0);
    EXPECT_EQ(refused, c.refusedWrite != 0);
    EXPECT_GT(writes, 0);
    spilled.FlashLastLog();
    EXPECT_EQ(Describe(spilled), wholeText);
    Block block;
    spilled.PackCheckpoint(block);
    EXPECT_EQ(BlockBytes(block), BlockBytes(wholeBlock));
    spilled.SaveCatalog();
    for (const char* f : {"/Transactions.mlg", "/Transactions.mlx", "/LogFiles.mlg", "/LogFiles.mlx"})
      EXPECT_EQ(qevtest::ReadFile(Node(db) + f), qevtest::ReadFile(Node("MEMORY") + f)) << f;
    // The files read back as the catalog.
    MetaInformer opened;
    opened.SetBasePath(tmp.path(), 0);
    opened.OpenCatalog(db);
    EXPECT_EQ(Answers(opened), Answers(whole));
  }
}

TEST_F(CatalogStored, ActiveLogTransactionsAreDroppedFromTheStore) {
  // Transactions that end in the active log are catalogued with end log
  // 0xFFFFFFFF and dropped after a checkpoint is restored.
  std::vector<Rec> stream = Stream();
  for (int k = 0; k < 4; ++k) {
    const uint64_t urid = UridOf(kTransactions + k);
    stream.push_back(Normal(k < 2 ? 9 : NO_LOG, urid, true, 1, 2));
    stream.push_back(Commit(NO_LOG, urid, kBaseTime + 5 + k));
  }
  MetaInformer memory;
  Attach(memory, "MEMORY");
  Feed(memory, stream);
  MetaInformer walked;
  Attach(walked, "STORED");
  Feed(walked, stream);
  walked.SaveCatalog();

  MetaInformer opened;
  opened.SetBasePath(tmp.path(), 0);
  opened.OpenCatalog("stored");
  ASSERT_EQ(opened.GetCatTranVec().size(), static_cast<size_t>(kTransactions + 4));
  memory.RemoveActiveLog();
  opened.RemoveActiveLog();
  EXPECT_EQ(opened.GetCatTranVec().size(), static_cast<size_t>(kTransactions));
  EXPECT_EQ(Answers(opened), Answers(memory));
  Block a, b;
  memory.PackCheckpoint(a);
  opened.PackCheckpoint(b);
  // Only the first two items (catalog sizes) are compared: the walk state
  // of a just opened catalog is its initial one.
  EXPECT_EQ(BlockBytes(b).substr(0, 16), BlockBytes(a).substr(0, 16));
}

}  // namespace
