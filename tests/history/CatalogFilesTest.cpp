// The log catalog on disk: the "LogFiles" and "Transactions" records byte
// for byte, "metadata" in both modes, the directory, the state read by
// GetMetaData, stores that cannot be read (refused with their key and left
// on disk), and saves that fail or crash at any write leaving the previous
// catalog readable.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "CatalogFixtures.h"
#include "ExceptionKey.h"
#include "TestUtil.h"
#include "foundation/Block.h"
#include "foundation/FileStorage.h"
#include "history/MetaInformer.h"
#include "history/StagedFileSet.h"

namespace {

namespace fs = std::filesystem;
using namespace cattest;
using qevtest::KeyOf;

// Little helpers to write expected bytes: items of the host's byte order.
struct Bytes {
  std::string b;
  Bytes& U32(uint32_t v) {
    b.append(reinterpret_cast<const char*>(&v), 4);
    return *this;
  }
  Bytes& Item(uint32_t v) { return U32(4).U32(v); }
  Bytes& Lsn(uint64_t v) {
    U32(6);
    for (int i = 5; i >= 0; --i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return *this;
  }
  Bytes& Text(const std::string& s) {
    U32(static_cast<uint32_t>(s.size()));
    b += s;
    return *this;
  }
};

std::string RecordOf(const std::string& storePath, int index, long* time = nullptr) {
  FileStorage store;
  store.Open(storePath.c_str(), somReadOnly);
  Block block;
  store.ReadBlock(index, &block, time);
  return std::string(block.GetPtr(), block.GetSize());
}

// Only the catalogs (what the files hold).
std::string Catalogs(const MetaInformer& mi) {
  std::string out = mi.InLiteMode() ? "lite\n" : "full\n";
  for (const SCatalogLog& e : mi.GetCatLogVec()) out += "log " + Text(e) + "\n";
  for (const SCatalogTransaction& t : mi.GetCatTranVec()) out += "tran " + Text(t) + "\n";
  return out;
}

class CatalogFiles : public ::testing::Test {
 protected:
  qevtest::TempDir tmp;
  std::string node = tmp.path() + "/SAMPLE/NODE0000";

  void TearDown() override { StagedFileSet::SetWriteHook(nullptr); }

  void Attach(MetaInformer& mi) {
    mi.SetBasePath(tmp.path(), 0);
    mi.SetDatabase("SAMPLE");
  }
  // A catalog of the walk (its first `records` records, then the end of
  // the walk), saved.
  void SaveWalk(bool lite, size_t records = SIZE_MAX, int32_t updateTime = 0) {
    MetaInformer mi(lite);
    Attach(mi);
    Feed(mi, FourFiles(), 0, records);
    mi.FlashLastLog();
    if (updateTime) {
      mi.SetLastUpdateTime();
    }
    mi.SaveCatalog();
  }
  std::string Opened(bool lite = false) {
    MetaInformer mi(lite);
    mi.SetBasePath(tmp.path(), 0);
    mi.OpenCatalog("sample");
    return Catalogs(mi);
  }
  std::string OpenKey() {
    return KeyOf([&] { Opened(); });
  }
};

TEST_F(CatalogFiles, RecordsByteForByte) {
  // File 12: two one-record transactions and no table; T3 with a table.
  const std::vector<Rec> walk = {Commit(12, 0x100, kBaseTime + 1, true), Commit(12, 0x200, kBaseTime + 2, true),
                                 Normal(13, 0x300, true, 2, 5), Commit(13, 0x300, kBaseTime + 3, false, "USER1")};
  for (bool lite : {false, true}) {
    SCOPED_TRACE(lite);
    MetaInformer mi(lite);
    Attach(mi);
    Feed(mi, walk);
    mi.FlashLastLog();
    mi.SaveCatalog();
    long time = 0;
    const std::string log = RecordOf(node + "/LogFiles", 0, &time);
    EXPECT_EQ(time, -1);
    if (!lite) {
      ASSERT_EQ(log.size(), 68u);
      EXPECT_EQ(log, Bytes().Item(12).Item(2).Item(2).Lsn(0x100).Lsn(0x200).Item(0).Item(ModifyTimeOf(12)).Item(1).b);
      const std::string tran = RecordOf(node + "/Transactions", 2);
      ASSERT_EQ(tran.size(), 62u + 5 + 16);
      EXPECT_EQ(tran, Bytes()
                          .Lsn(0x300)
                          .Item(13)
                          .Item(13)
                          .Item(2)
                          .Item(kBaseTime + 3)
                          .Text("USER1")
                          .Item(0x84)
                          .Item(1)
                          .Item(2)
                          .Item(5)
                          .b);
    } else {
      // One-record transactions never open: file 12's span stays unset.
      ASSERT_EQ(log.size(), 64u);
      EXPECT_EQ(log, Bytes()
                         .Item(12)
                         .Item(2)
                         .Item(ModifyTimeOf(12))
                         .Item(1)
                         .Item(0xFFFFFFFFu)
                         .Item(0xFFFFFFFFu)
                         .Item(0)
                         .Item(0)
                         .b);
    }
  }
}

TEST_F(CatalogFiles, SavedCatalogReadsBackEqualInBothModes) {
  for (bool lite : {false, true}) {
    SCOPED_TRACE(lite);
    MetaInformer mi(lite);
    Attach(mi);
    Feed(mi, FourFiles());
    mi.FlashLastLog();
    mi.SetLastUpdateTime();
    mi.SaveCatalog();
    // The stored mode replaces the one of the object that opens it.
    MetaInformer back(!lite);
    back.SetBasePath(tmp.path(), 0);
    back.OpenCatalog("sample");
    EXPECT_EQ(Catalogs(back), Catalogs(mi));
    EXPECT_EQ(back.GetLastUpdateTime(), mi.GetLastUpdateTime());
    EXPECT_EQ(back.GetDatabase(), "SAMPLE");
    // "metadata": the time, then the mode.
    const std::string meta = qevtest::ReadFile(node + "/metadata");
    ASSERT_EQ(meta.size(), 5u);
    int32_t t;
    memcpy(&t, meta.data(), 4);
    EXPECT_EQ(t, mi.GetLastUpdateTime());
    EXPECT_EQ(meta[4], lite ? 1 : 0);
    EXPECT_TRUE(fs::exists(node + "/writechk"));
  }
}

TEST_F(CatalogFiles, LiteSaveLeavesAnOldTransactionStoreAlone) {
  SaveWalk(false);
  const std::string data = qevtest::ReadFile(node + "/Transactions.mlg");
  const std::string index = qevtest::ReadFile(node + "/Transactions.mlx");
  SaveWalk(true);
  EXPECT_EQ(qevtest::ReadFile(node + "/Transactions.mlg"), data);
  EXPECT_EQ(qevtest::ReadFile(node + "/Transactions.mlx"), index);
  EXPECT_EQ(qevtest::ReadFile(node + "/metadata")[4], 1);
}

TEST_F(CatalogFiles, SaveFromCheckpointSavesTheWholeCatalog) {
  // After the checkpoint's save T2 ended and was sorted in before T4, and
  // file 1 became reliable: appending the entries behind the checkpoint's
  // sizes would lose T2, repeat T4 and keep file 1 unreliable.
  for (bool lite : {false, true}) {
    SCOPED_TRACE(lite);
    MetaInformer mi(lite);
    Attach(mi);
    Feed(mi, FourFiles(), 0, 5);
    mi.SaveCatalog();
    const unsigned logs = static_cast<unsigned>(mi.GetCatLogVec().size());
    const unsigned trans = static_cast<unsigned>(mi.GetCatTranVec().size());
    Feed(mi, FourFiles(), 5);
    mi.FlashLastLog();
    mi.SaveFromCheckpoint(logs, trans);
    EXPECT_EQ(Opened(lite), Catalogs(mi));
  }
}

TEST_F(CatalogFiles, DirectoryAndMetadataRules) {
  EXPECT_EQ(MetaInformer::NodeDirectory(0), "NODE0000");
  EXPECT_EQ(MetaInformer::NodeDirectory(12), "NODE0012");
  MetaInformer empty;
  empty.SetBasePath("", 7);
  empty.OpenCatalog("nosuchdb");  // nothing there: an empty catalog
  EXPECT_EQ(empty.GetCatalogDir(), "./sysstorage/NOSUCHDB/NODE0007");
  EXPECT_TRUE(empty.GetCatLogVec().empty());

  // A "metadata" file of any length but 5 is ignored: time 0, mode kept.
  SaveWalk(false, SIZE_MAX, 1);
  qevtest::WriteFile(node + "/metadata", std::string("\x01\x02\x03\x04\x00\x00", 6));
  MetaInformer lite(true);
  lite.SetBasePath(tmp.path(), 0);
  EXPECT_EQ(KeyOf([&] { lite.OpenCatalog("sample"); }), "QEV0720E");  // full records read as lite
  std::remove((node + "/metadata").c_str());
  MetaInformer full(false);
  full.SetBasePath(tmp.path(), 0);
  full.OpenCatalog("sample");
  EXPECT_EQ(full.GetLastUpdateTime(), 0);
  EXPECT_FALSE(full.InLiteMode());
  EXPECT_EQ(full.GetCatLogVec().size(), 4u);
}

// A "LogFiles" store written directly, for catalogs the walk never makes.
void WriteLogFiles(const std::string& node, std::initializer_list<uint32_t> files) {
  fs::create_directories(node);
  FileStorage store;
  store.Open((node + "/LogFiles").c_str(), somCreate);
  for (uint32_t f : files) {
    Block b;
    SCatalogLog(f, 1, {}, {}, 0, true).Pack(b, SCatalogLog::lay_Full);
    store.AddBlock(b, -1);
  }
}

TEST_F(CatalogFiles, GetMetaDataReadsTheStateWithoutACatalog) {
  long update;
  bool lite;
  unsigned long first, last;
  auto get = [&] { MetaInformer::GetMetaData(tmp.path(), "SAMPLE", 0, update, lite, first, last); };

  get();  // nothing there
  EXPECT_EQ(update, 0);
  EXPECT_FALSE(lite);
  EXPECT_EQ(first, NO_LOG);
  EXPECT_EQ(last, NO_LOG);

  // "LogFiles" without "metadata": the preset values.
  WriteLogFiles(node, {3, 4, NO_LOG});
  get();
  EXPECT_EQ(update, 0);
  EXPECT_EQ(first, NO_LOG);
  EXPECT_EQ(last, NO_LOG);

  qevtest::WriteFile(node + "/metadata", std::string("\x10\x00\x00\x00\x01", 5));
  get();
  EXPECT_EQ(update, 16);
  EXPECT_TRUE(lite);
  EXPECT_EQ(first, 3u);
  EXPECT_EQ(last, 4u);  // the active log is passed over

  WriteLogFiles(node, {NO_LOG});
  get();
  EXPECT_EQ(first, NO_LOG);
  EXPECT_EQ(last, NO_LOG);

  WriteLogFiles(node, {8});
  get();
  EXPECT_EQ(first, 8u);
  EXPECT_EQ(last, 8u);

  // Without upper-casing, and never outside the base.
  EXPECT_EQ(KeyOf([&] { MetaInformer::GetMetaData(tmp.path(), "../SAMPLE", 0, update, lite, first, last); }),
            "QEV0723E");
}

TEST_F(CatalogFiles, EveryTruncationOfAStoreIsRefusedAndLeftOnDisk) {
  SaveWalk(false);
  for (const char* file : {"LogFiles.mlg", "LogFiles.mlx", "Transactions.mlg", "Transactions.mlx"}) {
    const std::string path = node + "/" + file;
    const std::string good = qevtest::ReadFile(path);
    for (size_t n = 0; n < good.size(); ++n) {
      qevtest::WriteFile(path, good.substr(0, n));
      const std::string key = OpenKey();
      EXPECT_FALSE(key.empty()) << file << " cut to " << n;
      EXPECT_EQ(fs::file_size(path), n) << file;
    }
    qevtest::WriteFile(path, good);
  }
  EXPECT_EQ(OpenKey(), "");
}

TEST_F(CatalogFiles, DamagedOrIncompleteStoresAreRefusedWithTheirKey) {
  SaveWalk(false);
  const std::string path = node + "/LogFiles.mlg";
  const std::string good = qevtest::ReadFile(path);

  // The URID count of the first record (after the 30-byte header, the
  // 8-byte record head and two items) claims more URIDs than it holds.
  std::string bad = good;
  const uint32_t many = 1000;
  memcpy(&bad[30 + 8 + 16 + 4], &many, 4);
  qevtest::WriteFile(path, bad);
  EXPECT_EQ(OpenKey(), "QEV0720E");
  EXPECT_EQ(qevtest::ReadFile(path), bad);
  qevtest::WriteFile(path, good);

  // One file of a pair missing: refused, the other one kept.
  fs::rename(node + "/Transactions.mlx", node + "/saved.mlx");
  EXPECT_EQ(OpenKey(), "QEV0721E");
  EXPECT_TRUE(fs::exists(node + "/Transactions.mlg"));
  fs::rename(node + "/saved.mlx", node + "/Transactions.mlx");

  // A lite catalog whose "metadata" was lost is not misread as full.
  SaveWalk(true);
  std::remove((node + "/metadata").c_str());
  EXPECT_EQ(OpenKey(), "QEV0720E");

  MetaInformer mi;
  mi.SetBasePath(tmp.path(), 0);
  EXPECT_EQ(KeyOf([&] { mi.OpenCatalog("a/b"); }), "QEV0723E");
  EXPECT_EQ(KeyOf([&] { mi.OpenCatalog(".."); }), "QEV0723E");
}

TEST_F(CatalogFiles, UnwritableDirectoryIsReported) {
  qevtest::WriteFile(tmp / "file", "x");
  MetaInformer mi;
  mi.SetBasePath(tmp / "file", 0);
  mi.SetDatabase("SAMPLE");
  EXPECT_EQ(KeyOf([&] { mi.SaveCatalog(); }), "QEV0148E");
}

class InterruptedSave : public CatalogFiles, public ::testing::WithParamInterface<bool> {
 protected:
  // The old catalog on disk, the new one in memory; the steps of a save.
  void Prepare(MetaInformer& next, std::vector<std::string>& steps, size_t& commit) {
    SaveWalk(GetParam(), 5);
    Attach(next);
    Feed(next, FourFiles());
    next.FlashLastLog();
    next.SetLastUpdateTime();
    steps.clear();
    StagedFileSet::SetWriteHook([&](const char* step) {
      steps.push_back(step);
      return true;
    });
    next.SaveCatalog();
    StagedFileSet::SetWriteHook(nullptr);
    commit = std::find(steps.begin(), steps.end(), "commit") - steps.begin() + 1;
    ASSERT_LT(commit, steps.size());
    SaveWalk(GetParam(), 5);  // the old catalog back in place
  }
  void ExpectNoStagesLeft() {
    for (const auto& e : fs::directory_iterator(node))
      EXPECT_EQ(e.path().filename().string().find("logcatalog"), std::string::npos) << e.path();
  }
};

TEST_P(InterruptedSave, FailedWriteLeavesThePreviousCatalog) {
  MetaInformer next(GetParam());
  std::vector<std::string> steps;
  size_t commit = 0;
  Prepare(next, steps, commit);
  const std::string before = Opened(), after = Catalogs(next);
  ASSERT_NE(before, after);
  for (size_t n = 1; n <= steps.size(); ++n) {
    SCOPED_TRACE(testing::Message() << "write " << n << " (" << steps[n - 1] << ")");
    size_t count = 0;
    StagedFileSet::SetWriteHook([&](const char*) { return ++count != n; });
    EXPECT_EQ(KeyOf([&] { next.SaveCatalog(); }), "QEV0201E");
    StagedFileSet::SetWriteHook(nullptr);
    // Before the commit the old catalog stands; after it the new one is
    // completed when the catalog is next read.
    EXPECT_EQ(Opened(), n <= commit ? before : after);
    ExpectNoStagesLeft();
    SaveWalk(GetParam(), 5);
  }
}

TEST_P(InterruptedSave, CrashAtAnyWriteLeavesAReadableCatalog) {
  MetaInformer next(GetParam());
  std::vector<std::string> steps;
  size_t commit = 0;
  Prepare(next, steps, commit);
  const std::string before = Opened(), after = Catalogs(next);
  for (size_t n = 1; n <= steps.size(); ++n) {
    SCOPED_TRACE(testing::Message() << "write " << n << " (" << steps[n - 1] << ")");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      size_t count = 0;
      StagedFileSet::SetWriteHook([&](const char*) {
        if (++count == n) _exit(7);  // the process dies before this write
        return true;
      });
      next.SaveCatalog();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_EQ(Opened(), n <= commit ? before : after);
    // The next save clears what the crash left behind.
    SaveWalk(GetParam(), 5);
    ExpectNoStagesLeft();
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, InterruptedSave, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Lite" : "Full"; });

}  // namespace
