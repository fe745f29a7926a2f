// The log catalog's work in progress carried in the node checkpoint: the
// block round-trips, a walk resumed from any checkpoint ends with the same
// catalog as an uninterrupted one (also when the catalog on disk was saved
// after the checkpoint), and a block that does not fit is refused without a
// change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CatalogFixtures.h"
#include "ExceptionKey.h"
#include "TestUtil.h"
#include "foundation/Block.h"
#include "history/MetaInformer.h"

namespace {

using namespace cattest;

class CatalogCheckpoint : public ::testing::TestWithParam<bool> {
 protected:
  qevtest::TempDir dir;

  void Attach(MetaInformer& mi) {
    mi.SetBasePath(dir.path(), 0);
    mi.SetDatabase("SAMPLE");
  }
  // A catalog opened from the files, as the walk opens it after a restart.
  void Reopen(MetaInformer& mi) {
    mi.SetBasePath(dir.path(), 0);
    mi.OpenCatalog("sample");
  }
  // The walk restarted as after a crash: the catalog opened from its files,
  // the checkpoint's block restored, and the records from k on read again.
  bool Resume(MetaInformer& mi, Block& block, const std::vector<Rec>& walk, size_t k) {
    Reopen(mi);
    if (!mi.ReturnToCheckpoint(block)) return false;
    mi.RemoveActiveLog();
    Feed(mi, walk, k);
    mi.FlashLastLog();
    return true;
  }
  std::string Uninterrupted(const std::vector<Rec>& walk) {
    MetaInformer mi(GetParam());
    Feed(mi, walk);
    mi.FlashLastLog();
    return Describe(mi);
  }
  // Each file's number, record count and reliability.
  static std::string Files(const MetaInformer& mi) {
    std::string s;
    for (const SCatalogLog& e : mi.GetCatLogVec())
      s += LFIDToFN(e.GetLogFile()) + ":" + std::to_string(e.GetRecCount()) + (e.GetReliable() ? "+ " : "- ");
    return s;
  }
};

TEST_P(CatalogCheckpoint, BlockRoundTripsTheWorkInProgress) {
  const std::vector<Rec> walk = FourFiles();
  for (size_t k = 0; k <= walk.size(); ++k) {
    SCOPED_TRACE(k);
    MetaInformer mi(GetParam());
    Attach(mi);
    Feed(mi, walk, 0, k);
    Block block;
    ASSERT_TRUE(mi.MakeCheckpoint(block));
    MetaInformer back(!GetParam());  // the stored mode wins
    Reopen(back);
    ASSERT_TRUE(back.ReturnToCheckpoint(block));
    EXPECT_EQ(block.GetSize(), 0u);
    EXPECT_EQ(Describe(back), Describe(mi));
  }
}

TEST_P(CatalogCheckpoint, ResumedWalkEqualsUninterruptedOne) {
  const std::vector<Rec> walk = FourFiles();
  const std::string expected = Uninterrupted(walk);
  for (size_t k = 0; k <= walk.size(); ++k) {
    SCOPED_TRACE(k);
    Block block;
    {
      MetaInformer mi(GetParam());
      Attach(mi);
      Feed(mi, walk, 0, k);
      ASSERT_TRUE(mi.MakeCheckpoint(block));
      Feed(mi, walk, k);  // lost: the process ends before the next checkpoint
    }
    MetaInformer resumed(GetParam());
    ASSERT_TRUE(Resume(resumed, block, walk, k));
    EXPECT_EQ(Describe(resumed), expected);
  }
}

TEST_P(CatalogCheckpoint, ResumedWalkWithACatalogSavedAfterTheCheckpoint) {
  // The catalog was saved again later, but that checkpoint was lost: the
  // walk reads records again that the catalog already holds.
  const std::vector<Rec> walk = FourFiles();
  const std::string expected = Uninterrupted(walk);
  MetaInformer uninterrupted(GetParam());
  Feed(uninterrupted, walk);
  uninterrupted.FlashLastLog();
  for (size_t k = 0; k < walk.size(); ++k) {
    for (size_t j = k + 1; j <= walk.size(); ++j) {
      SCOPED_TRACE(testing::Message() << "checkpoint " << k << ", catalog " << j);
      Block block;
      {
        MetaInformer mi(GetParam());
        Attach(mi);
        Feed(mi, walk, 0, k);
        ASSERT_TRUE(mi.MakeCheckpoint(block));
        Feed(mi, walk, k, j);
        mi.SaveCatalog();
      }
      MetaInformer resumed(GetParam());
      ASSERT_TRUE(Resume(resumed, block, walk, k));
      if (!GetParam()) {
        EXPECT_EQ(Describe(resumed), expected);
      } else {
        // Lite spans come from the transactions the walk follows, and those
        // of files reliable already are not followed again: the files, their
        // counts and their reliability are the same, their spans may be
        // narrower.
        EXPECT_EQ(Files(resumed), Files(uninterrupted));
      }
    }
  }
}

// A record that begins in the last archived file a walk read and ends in
// the next file, the first active one then: the walk followed its
// transaction with the active log as the record's file, and its checkpoint
// was taken where the archived files ended, behind the record. Once that
// file is archived, the resumed walk reads the record again and counts it
// for the file, and ends with the catalog of a walk that read the file
// archived. In full mode a transaction the record ended was catalogued with
// the active log as its end; the catalog reopened drops it, and the
// checkpoint is refused (the walk then starts afresh).
TEST_P(CatalogCheckpoint, RecordEndingInTheActiveLogIsCountedForItsFileOnceArchived) {
  const bool lite = GetParam();
  // Files 1 and 2, the record, the rest of file 3 (the active log of the
  // first walk), then file 4.
  //   file 1: T1 first (2/5), T2 first (2/6), T1 commit
  //   file 2: T2 (3/1), T3 first (2/7)
  //   file 3: the record, the case's records, T3 (2/7)
  //   file 4: T3 commit, T5 first (2/7), left open
  const std::vector<Rec> head = {Normal(1, 0x100, true, 2, 5), Normal(1, 0x200, true, 2, 6),
                                 Commit(1, 0x100, kBaseTime + 100), Normal(2, 0x200, false, 3, 1),
                                 Normal(2, 0x300, true, 2, 7)};
  const std::vector<Rec> file3 = {Normal(3, 0x300, false, 2, 7)};
  const std::vector<Rec> file4 = {Commit(4, 0x300, kBaseTime + 400), Normal(4, 0x500, true, 2, 7)};
  struct Case {
    const char* name;
    Rec record;
    std::vector<Rec> then;  // in file 3
    bool refused;
  };
  const Case cases[] = {
      {"a record of an open transaction", Normal(3, 0x200, false, 3, 2), {Commit(3, 0x200, kBaseTime + 300)}, false},
      {"the first record of a transaction",
       Normal(3, 0x600, true, 4, 1),
       {Commit(3, 0x200, kBaseTime + 300), Commit(3, 0x600, kBaseTime + 350)},
       false},
      {"the commit of a transaction", Commit(3, 0x200, kBaseTime + 300), {}, !lite},
      {"a transaction of one record", Commit(3, 0x700, kBaseTime + 250, true), {Commit(3, 0x200, kBaseTime + 300)},
       !lite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qevtest::TempDir store;
    std::vector<Rec> walk = head;
    const size_t k = walk.size();
    walk.push_back(c.record);
    walk.insert(walk.end(), c.then.begin(), c.then.end());
    walk.insert(walk.end(), file3.begin(), file3.end());
    const size_t end = walk.size();  // the end of the log in the first walk
    walk.insert(walk.end(), file4.begin(), file4.end());
    const std::string expected = Uninterrupted(walk);

    std::vector<Rec> first = walk;
    for (size_t i = k; i < end; ++i) first[i].file = NO_LOG;
    Block block;
    {
      MetaInformer mi(lite);
      mi.SetBasePath(store.path(), 0);
      mi.SetDatabase("SAMPLE");
      Feed(mi, first, 0, k + 1);
      // The first record of the active log closes the archived files and
      // takes the checkpoint's block.
      mi.FlashLastLog();
      mi.PackCheckpoint(block);
      Feed(mi, first, k + 1, end);
      mi.FlashLastLog();
      mi.SaveCatalog();
    }

    MetaInformer resumed(lite);
    resumed.SetBasePath(store.path(), 0);
    resumed.OpenCatalog("sample");
    resumed.RemoveActiveLog();
    if (!resumed.ReturnToCheckpoint(block)) {
      EXPECT_TRUE(c.refused);
      continue;
    }
    EXPECT_FALSE(c.refused);
    StubReader reader;
    reader.SetCurrent(3);
    DB2LogRecord rec;
    Build(rec, walk[k], 0x10000 + 16 * k);
    resumed.CountRecordOfActiveLog(&reader, &rec);
    Feed(resumed, walk, k + 1);
    resumed.FlashLastLog();
    EXPECT_EQ(Describe(resumed), expected);
  }
}

TEST_P(CatalogCheckpoint, BlockThatDoesNotFitTheCatalogChangesNothing) {
  const std::vector<Rec> walk = FourFiles();
  MetaInformer mi(GetParam());
  Attach(mi);
  Feed(mi, walk, 0, 7);
  Block block;
  ASSERT_TRUE(mi.MakeCheckpoint(block));

  // A catalog holding fewer entries than the checkpoint counted.
  MetaInformer shorter(GetParam());
  Feed(shorter, walk, 0, 2);
  const std::string before = Describe(shorter);
  Block copy(block);
  EXPECT_FALSE(shorter.ReturnToCheckpoint(copy));
  EXPECT_EQ(Describe(shorter), before);

  // A block cut short anywhere after its two counts: the block's own keys,
  // and the catalog stays as it was.
  MetaInformer target(GetParam());
  Reopen(target);
  const std::string opened = Describe(target);
  for (unsigned cut = 16; cut < block.GetSize(); cut += 3) {
    Block part(cut, block.GetPtr());
    const std::string key = qevtest::KeyOf([&] { target.ReturnToCheckpoint(part); });
    EXPECT_TRUE(key == "QEV0188E" || key == "QEV0189E" || key == "QEV0191E") << cut << ": " << key;
    EXPECT_EQ(Describe(target), opened);
  }
}

TEST_P(CatalogCheckpoint, BlockItemsInOrder) {
  // File 3 in progress (T2's commit and T5's first record counted) and T5
  // open: the counts, then the entry in progress, then the open list.
  MetaInformer mi(GetParam());
  Attach(mi);
  Feed(mi, FourFiles(), 0, 8);
  Block block;
  ASSERT_TRUE(mi.MakeCheckpoint(block));
  EXPECT_EQ(block.ShiftSize(), 2u);                     // log catalog size
  EXPECT_EQ(block.ShiftSize(), GetParam() ? 0u : 3u);  // transaction catalog size
  EXPECT_EQ(block.ShiftSize(), 3u);                     // file of the entry in progress
  EXPECT_EQ(block.ShiftInt(), 2);                       // its record count
  const unsigned urids = block.ShiftSize();
  EXPECT_EQ(urids, GetParam() ? 0u : 2u);
  for (unsigned i = 0; i < urids; ++i) EXPECT_EQ(block.Shift().GetSize(), 6u);
  const unsigned tables = block.ShiftSize();
  for (unsigned i = 0; i < 2 * tables; ++i) block.ShiftInt();
  EXPECT_EQ(block.ShiftInt(), ModifyTimeOf(3));
  EXPECT_EQ(block.ShiftSize(), 0u);  // not reliable
  for (int i = 0; i < 4; ++i) block.ShiftSize();  // the span
  const unsigned open = block.ShiftSize();
  EXPECT_EQ(open, GetParam() ? 3u : 1u);  // lite keeps ended ones until their files are reliable
  for (unsigned i = 0; i < open; ++i) {
    EXPECT_EQ(block.Shift().GetSize(), 6u);
    for (int f = 0; f < 4; ++f) block.ShiftInt();
    block.ShiftString();
    block.ShiftInt();
    for (unsigned t = block.ShiftSize(); t > 0; --t) {
      block.ShiftInt();
      block.ShiftInt();
    }
  }
  for (int flag = 0; flag < 6; ++flag) block.ShiftSize();
  EXPECT_EQ(block.GetSize(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, CatalogCheckpoint, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Lite" : "Full"; });

}  // namespace
