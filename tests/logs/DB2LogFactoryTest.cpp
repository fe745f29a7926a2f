// Where log readers come from: the default factory and a replacement; the
// scripted log that tests of log walkers get through it.
#include <gtest/gtest.h>

#include <memory>

#include "LogRecordBuilder.h"
#include "SampleEnv.h"
#include "ScriptedLog.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/SigHandler.h"
#include "logs/DB2LogFactory.h"

namespace {

using qevtest::ScriptedLog;
using qevtest::ScriptedLogFactory;

// Sets only the record's own LSN and its transaction; the other header fields keep their defaults.
testkit::LogHeader At(uint64_t lsn, uint64_t urid) {
  testkit::LogHeader h;
  h.lsn = testkit::LsnOf(lsn);
  h.urid = testkit::LsnOf(urid);
  return h;
}

TEST(DB2LogFactoryTest, TheDefaultMakesCombinedReadersAndAReplacementIsUsedUntilRestored) {
  // Create returns a bare pointer that the caller owns.
  std::unique_ptr<DB2Log> standard(DB2LogFactory::Get().Create());
  ASSERT_NE(standard, nullptr);
  EXPECT_EQ(dynamic_cast<ScriptedLog*>(standard.get()), nullptr);
  {
    // The replacement lasts as long as this object: the end of the block puts the default factory
    // back, as the reader created after it shows.
    ScriptedLogFactory scripted(nullptr);
    std::unique_ptr<DB2Log> log(DB2LogFactory::Get().Create());
    EXPECT_NE(dynamic_cast<ScriptedLog*>(log.get()), nullptr);
    EXPECT_EQ(scripted.Created(), 1);
  }
  std::unique_ptr<DB2Log> again(DB2LogFactory::Get().Create());
  EXPECT_EQ(dynamic_cast<ScriptedLog*>(again.get()), nullptr);
}

TEST(DB2LogFactoryTest, AScriptedLogPlaysItsRecordsAsTheCombinedReaderWould) {
  // The function sets up each log the factory makes. Records are added as header, body and log
  // file number.
  ScriptedLogFactory scripted([](ScriptedLog& log) {
    log.Add(At(0x100, 7), {1, 2}, 5).Add(At(0x200, 7), {3}, 5).Add(At(0x300, 8), {}, 6);
    log.Add(At(0x400, 8), {4}, ScriptedLog::kActiveLog);
  });
  std::unique_ptr<DB2Log> log(DB2LogFactory::Get().Create());
  log->SetPeriodTime(100, 200);
  // The range runs from file 5 into the active log, which Open reports below as a minimum of 5 and
  // the active flag. It has to be set before Open.
  log->SetLFIDs("5:A");
  qevtest::SampleEnv env;
  DB2CLIConnection conn("SAMPLE", nullptr, nullptr);
  ASSERT_TRUE(log->Open(conn));
  ASSERT_EQ(scripted.Opens().size(), 1u);
  EXPECT_EQ(scripted.Opens()[0].beginTime, 100);
  EXPECT_EQ(scripted.Opens()[0].minALFID, 5);
  EXPECT_TRUE(scripted.Opens()[0].activeLog);

  struct Seen {
    uint64_t lsn;
    int file;
    std::string name;
    unsigned long id;
    bool archive;
  };
  std::vector<Seen> seen;
  DB2LogRecord rec;
  // The file name, id and archive flag describe the record read last, so they are collected before
  // the next Read.
  while (log->Read(rec))
    seen.push_back({LSNToNumber(rec.GetRawLSN()), rec.GetALFID(), log->GetCurrentLogFileName(),
                    log->GetCurrentLogFileID(), log->IsArchiveLog()});
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].lsn, 0x100u);
  EXPECT_EQ(seen[0].name, "S0000005.LOG");
  EXPECT_EQ(seen[2].file, 6);
  EXPECT_EQ(seen[2].id, 6u);
  EXPECT_TRUE(seen[2].archive);
  EXPECT_EQ(seen[3].file, -1);
  EXPECT_EQ(seen[3].name, "ZZZZZZZZZZZZ");
  EXPECT_EQ(seen[3].id, 0xFFFFFFFFul);
  EXPECT_FALSE(seen[3].archive);
  // The Read that ended the loop left rec alone: it still holds the last record, whose body is one
  // byte.
  EXPECT_EQ(rec.GetDataBufferSize(), 1u);

  // The walk rewinds to a file.
  ASSERT_TRUE(log->SetCurALFID(6, true));
  // Together with the file chosen just above, this makes the next Read return 0x300, the first
  // record of file 6.
  ASSERT_TRUE(log->RollToStartOfRecord());
  ASSERT_TRUE(log->Read(rec));
  EXPECT_EQ(LSNToNumber(rec.GetRawLSN()), 0x300u);
  EXPECT_EQ(log->GetFirstLogFileID(), 5u);
  EXPECT_EQ(log->GetLastALFileName(), "S0000006.LOG");

  // The active log alone; the exit flag.
  log->SetLFIDs("A");
  ASSERT_TRUE(log->Open(conn));
  // The flag is global, so it is cleared right after the check. The refused Read uses up no
  // record: the next one still returns 0x400.
  g_bExitSignalReceived = true;
  EXPECT_FALSE(log->Read(rec));
  g_bExitSignalReceived = false;
  ASSERT_TRUE(log->Read(rec));
  EXPECT_EQ(LSNToNumber(rec.GetRawLSN()), 0x400u);
  EXPECT_FALSE(log->Read(rec));
  log->Close();
}

TEST(DB2LogFactoryTest, AScriptedLogFailsAsItIsTold) {
  ScriptedLogFactory scripted([](ScriptedLog& log) {
    // The position counts from zero, so the first record is read and the second Read throws.
    log.Add(At(0x100, 7), {}, 1).Add(At(0x200, 7), {}, 1).ThrowAt(1, Exception("QEV0203E", "S0000001.LOG"));
  });
  std::unique_ptr<DB2Log> log(DB2LogFactory::Get().Create());
  qevtest::SampleEnv env;
  DB2CLIConnection conn("SAMPLE", nullptr, nullptr);
  ASSERT_TRUE(log->Open(conn));
  DB2LogRecord rec;
  ASSERT_TRUE(log->Read(rec));
  try {
    log->Read(rec);
    FAIL() << "no exception";
  } catch (Exception& e) {
    EXPECT_EQ(e.GetKey(), "QEV0203E");
  }

  // The cast holds only while the scripted factory is installed. FailOpen has to be called before
  // Open to take effect.
  auto* broken = static_cast<ScriptedLog*>(DB2LogFactory::Get().Create());
  std::unique_ptr<DB2Log> owner(broken);
  broken->FailOpen("No more files.");
  EXPECT_FALSE(broken->Open(conn));
  EXPECT_EQ(broken->GetError(), "archive log error: No more files.\n");
}

}  // namespace
