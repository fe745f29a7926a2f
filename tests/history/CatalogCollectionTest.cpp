// Records of a walk counted into the log catalog: entries per file with
// their record counts, URIDs and tables, transactions followed from the
// first record to the terminal one, files made reliable once every
// transaction in them is accounted for, in full and in lite mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

#include "../logs/LogFileFixtures.h"
#include "CatalogFixtures.h"
#include "TestUtil.h"
#include "history/MetaInformer.h"

namespace {

using namespace cattest;

std::string Lines(std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

TEST(CatalogCollection, FullModeFollowsInterleavedTransactions) {
  MetaInformer mi(false);
  Feed(mi, FourFiles());
  mi.FlashLastLog();
  EXPECT_EQ(Describe(mi),
            Lines({"full",
                   "log S0000001.LOG rec=4 mtime=1100003600 reliable=1 urids=0100,0200, tables=[2/5][2/6] "
                   "range=4294967295..4294967295@0..0",
                   "log S0000002.LOG rec=2 mtime=1100007200 reliable=1 urids=0200,0400, tables=[3/1] "
                   "range=4294967295..4294967295@0..0",
                   "log S0000003.LOG rec=2 mtime=1100010800 reliable=0 urids=0200,0500, tables=[2/7] "
                   "range=4294967295..4294967295@0..0",
                   "log S0000004.LOG rec=1 mtime=1100014400 reliable=0 urids=0500, tables=[2/7] "
                   "range=4294967295..4294967295@0..0",
                   "tran 0100 logs=1..1 rec=3 time=1100000100 auth=USER1 type=132 tables=[2/5]",
                   "tran 0200 logs=1..3 rec=3 time=1100000300 auth=USER1 type=132 tables=[2/6][3/1]",
                   "tran 0400 logs=2..2 rec=1 time=1100000150 auth=USER1 type=132 tables=",
                   "open 0500 logs=3..4294967295 rec=2 time=0 auth= type=0 tables=[2/7]",
                   "current <ACTIVE LOG> rec=0 mtime=0 reliable=0 urids= tables= range=4294967295..4294967295@0..0"}));
}

TEST(CatalogCollection, LiteModeKeepsSpansInsteadOfLists) {
  MetaInformer mi(true);
  Feed(mi, FourFiles());
  mi.FlashLastLog();
  EXPECT_EQ(Describe(mi),
            Lines({"lite",
                   "log S0000001.LOG rec=4 mtime=1100003600 reliable=1 urids= tables= range=1..3@1100000100..1100000300",
                   "log S0000002.LOG rec=2 mtime=1100007200 reliable=1 urids= tables= range=1..3@1100000100..1100000300",
                   "log S0000003.LOG rec=2 mtime=1100010800 reliable=0 urids= tables= range=1..4294967295@0..1100000300",
                   "log S0000004.LOG rec=1 mtime=1100014400 reliable=0 urids= tables= range=1..4294967295@0..1100000300",
                   "open 0200 logs=1..3 rec=0 time=1100000300 auth=USER1 type=132 tables=",
                   "open 0500 logs=3..4294967295 rec=0 time=0 auth= type=0 tables=",
                   "current <ACTIVE LOG> rec=0 mtime=0 reliable=0 urids= tables= range=4294967295..4294967295@0..0"}));
}

TEST(CatalogCollection, AFileBecomesReliableWhenItsLastTransactionEndsLater) {
  // File 5 holds only the first record of a transaction that ends in 6.
  MetaInformer mi(false);
  Feed(mi, {Normal(5, 0x100, true, 2, 5), Normal(6, 0x100, false, 2, 5), Commit(6, 0x100, kBaseTime)});
  mi.FlashLastLog();
  const auto logs = mi.GetCatLogVec();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_TRUE(logs[0].GetReliable());
  EXPECT_TRUE(logs[1].GetReliable());
}

TEST(CatalogCollection, RecordsOfTransactionsStartedBeforeTheWalk) {
  // A record whose transaction is not open and is no first record is
  // counted and listed in its file but starts no transaction; its file
  // never becomes reliable. A one-record transaction goes straight into
  // the catalog.
  MetaInformer mi(false);
  Feed(mi, {Normal(1, 0x700, false, 4, 4), Commit(1, 0x700, kBaseTime + 5), Commit(1, 0x800, kBaseTime + 6, true)});
  mi.FlashLastLog();
  const auto logs = mi.GetCatLogVec();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].GetRecCount(), 3);
  EXPECT_EQ(logs[0].TransactionIDs().size(), 2u);
  EXPECT_FALSE(logs[0].GetReliable());
  const auto trans = mi.GetCatTranVec();
  ASSERT_EQ(trans.size(), 1u);
  EXPECT_EQ(trans[0].GetTransactionID(), ToLSN(0x800));
  EXPECT_TRUE(mi.GetOpenTransactions().empty());
}

TEST(CatalogCollection, ActiveLogRecordsAreCountedButNeverCatalogued) {
  MetaInformer mi(false);
  Feed(mi, {Normal(2, 0x100, true, 2, 5), Normal(NO_LOG, 0x100, false, 2, 5), Commit(NO_LOG, 0x100, kBaseTime + 1),
            Normal(NO_LOG, 0x200, true, 2, 6), Commit(NO_LOG, 0x200, kBaseTime + 2)});
  EXPECT_EQ(mi.GetCurrentLog().GetLogFile(), NO_LOG);
  EXPECT_EQ(mi.GetCurrentLog().GetRecCount(), 4);
  mi.FlashLastLog();
  const auto logs = mi.GetCatLogVec();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].GetLogFile(), 2u);
  EXPECT_EQ(mi.GetCurrentLog().GetRecCount(), 0);
  // Both transactions ended in the active log; RemoveActiveLog forgets them.
  ASSERT_EQ(mi.GetCatTranVec().size(), 2u);
  EXPECT_EQ(mi.GetCatTranVec()[0].GetEndLog(), NO_LOG);
  mi.RemoveActiveLog();
  EXPECT_TRUE(mi.GetCatTranVec().empty());
  EXPECT_EQ(mi.GetCatLogVec().size(), 1u);
}

TEST(CatalogCollection, RecordsOfReliableFilesAreIgnored) {
  // Records of reliable files are ignored at the first test.
  const std::vector<Rec> walk = FourFiles();
  for (bool lite : {false, true}) {
    MetaInformer mi(lite);
    Feed(mi, walk);
    const std::string once = Describe(mi);
    Feed(mi, walk, 0, 6);
    EXPECT_EQ(Describe(mi), once);
  }
}

TEST(CatalogCollection, CheckLogReliableEvaluatesTheFilesOfTheSpan) {
  // A catalog of files 5, 7, 8 and 10, each holding a record of a
  // transaction that started before the walk (so none is reliable yet).
  MetaInformer mi(false);
  Feed(mi, {Normal(5, 0x100, false, 1, 1), Normal(7, 0x200, false, 1, 1), Normal(8, 0x300, false, 1, 1),
            Normal(10, 0x400, false, 1, 1)});
  mi.FlashLastLog();
  // Once their transactions are catalogued, a check covers only files that
  // lie in the span and only when the span starts at a catalogued file.
  auto reliable = [&] {
    std::string s;
    for (const SCatalogLog& e : mi.GetCatLogVec()) s += e.GetReliable() ? '1' : '0';
    return s;
  };
  for (uint64_t u : {0x100, 0x200, 0x300, 0x400}) {
    SCatalogTransaction t(ToLSN(u), NO_LOG, NO_LOG, 1, STerminalRec(), {});
    mi.InsertCurrTran(&t);
  }
  EXPECT_EQ(reliable(), "0000");
  mi.CheckLogReliable(6, 9);
  EXPECT_EQ(reliable(), "0000");
  mi.CheckLogReliable(7, 9);
  EXPECT_EQ(reliable(), "0110");
}

TEST(CatalogCollection, LiteFileStaysUnreliableWhileAnEarlierTransactionIsOpen) {
  // T1 starts in file 8 and stays open; file 7's transaction ended there.
  MetaInformer mi(true);
  Feed(mi, {Normal(7, 0x100, true, 1, 1), Commit(7, 0x100, kBaseTime + 1), Normal(8, 0x200, true, 1, 1),
            Normal(9, 0x200, false, 1, 1), Normal(10, 0x200, false, 1, 1)});
  mi.FlashLastLog();
  std::string s;
  for (const SCatalogLog& e : mi.GetCatLogVec()) s += std::to_string(e.GetLogFile()) + (e.GetReliable() ? "+" : "-");
  EXPECT_EQ(s, "7+8-9-10-");
}

TEST(CatalogCollection, WalkOverArchivedLogFiles) {
  // Files 0 to 2 written by testkit and read back by the archived-log
  // reader: each file holds two transactions of its own, and T9 runs from
  // file 0 to file 2.
  qevtest::TempDir logs, cache;
  DB2ArchiveLog::SetUseUserExit(true);
  DB2ArchiveLog::Cache_SetBase(cache.path().c_str());
  testkit::LogFileOptions o;
  o.pagesPerFile = 4;
  testkit::LogFileWriter w(logs.path(), o);
  uint64_t t9prev = 0;
  auto add = [&](uint64_t urid, uint64_t prev, uint16_t type, int table) {
    testkit::LogRecordFields f;
    f.type = type;
    f.urid = urid;
    f.prevLsn = prev;
    testkit::RowTarget target;
    target.tablespace = 2;
    target.table = static_cast<uint16_t>(table);
    testkit::Bytes body = type == kNormal
                              ? testkit::LogRecordBuilder::DmHeader(testkit::DmFunction::kInsert, target)
                              : testkit::LogRecordBuilder::CommitBody(type, kBaseTime + static_cast<uint32_t>(urid), "U");
    if (type != kNormal) f.flags = testkit::LogFlag::kPropagatable;
    return w.Add(f, std::string(body.begin(), body.end())).lsn;
  };
  for (uint32_t file = 0; file < 3; ++file) {
    t9prev = add(0x900, t9prev, file == 2 ? kNormalCommit : kNormal, 9);
    for (uint64_t k = 1; k <= 2; ++k) {
      const uint64_t urid = 0x100 * (file + 1) + k;
      add(urid, add(urid, 0, kNormal, static_cast<int>(file)), kNormalCommit, 0);
    }
    if (file < 2) w.EndFile();
  }
  w.Finish();
  ASSERT_EQ(w.Files().size(), 3u);

  logtest::FakeLogDatabase db;
  db.logPath = logs.path();
  db.logHead = testkit::LogFileName(3);
  DB2ArchiveLog reader;
  reader.SetSysStoragePath(cache.path());
  ASSERT_TRUE(reader.Open(db)) << reader.GetError();
  MetaInformer mi(false);
  DB2LogRecord rec;
  int records = 0;
  while (reader.Read(rec)) {
    mi.Process(&reader, &rec);
    ++records;
  }
  ASSERT_EQ(records, 15);
  mi.FlashLastLog();

  const auto logsCatalogued = mi.GetCatLogVec();
  ASSERT_EQ(logsCatalogued.size(), 3u);
  for (uint32_t file = 0; file < 3; ++file) {
    SCOPED_TRACE(file);
    const SCatalogLog& e = logsCatalogued[file];
    struct stat st;
    ASSERT_EQ(stat(w.Files()[file].c_str(), &st), 0);
    EXPECT_EQ(e.GetLogFile(), file);
    EXPECT_EQ(e.GetRecCount(), 5);
    EXPECT_EQ(e.GetModifyTime(), static_cast<int32_t>(st.st_mtime));
    EXPECT_EQ(e.TransactionIDs().size(), 3u);
    EXPECT_TRUE(e.GetReliable());
    EXPECT_EQ(e.TableIDs().size(), file < 2 ? 2u : 1u);  // T9 ends in file 2 with its commit
  }
  unsigned long first, last;
  ASSERT_TRUE(mi.GetLogFilesRange(ToLSN(0x900), first, last));
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(last, 2u);
  EXPECT_EQ(mi.GetCatTranVec().size(), 7u);
  EXPECT_TRUE(mi.GetOpenTransactions().empty());
}

}  // namespace
