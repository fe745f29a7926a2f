// The recovery-history scanner against sample instances: backups grouped by
// start time in each listing mode, the archived-log map, disk locations,
// the file hierarchy, an empty history, and scans that are closed again
// whatever happens while they are open.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "SampleEnv.h"
#include "StandinState.h"
#include "db2access/DB2CLIConnection.h"
#include "db2access/DB2RecHistory.h"
#include "foundation/CleanVectorP.h"
#include "foundation/Exception.h"
#include "foundation/ExceptionDataBase.h"
#include "foundation/Registrator.h"
#include "foundation/TimeStamps.h"

namespace {

using qevtest::SampleEnv;
using testkit::HistoryEntry;

using BackupMap = std::map<long, std::vector<HistoryData>*>;

// Expected keys go through the program's own packing function, so they can be compared directly
// with the map keys and with m_tStart instead of being written out as numbers.
long Start(const std::string& digits) { return packtimestamp(digits.c_str(), 1); }

// Owns the vectors GetBackupRecords hands over.
struct Backups {
  BackupMap map;
  // Runs on every way out of a test, including an ASSERT that returns early or an exception
  // leaving a scan half done. Do not copy a Backups: both copies would delete the same vectors.
  ~Backups() {
    for (auto& [start, group] : map) delete group;
  }
  // A set, so a whole listing can be compared with the expected start times in one step, whatever
  // the size of each group.
  std::set<long> Keys() const {
    std::set<long> keys;
    for (const auto& [start, group] : map) keys.insert(start);
    return keys;
  }
};

// Makes an entry that succeeded: no SQLCODE is set, and the operation keeps its default, which the
// scans list as a backup. Tests that need a failed event or a restore change the returned copy.
HistoryEntry Backup(const std::string& start, char opType, char device,
                    const std::string& location = "/backups") {
  HistoryEntry e;
  e.start = start;
  e.end = start;
  e.opType = opType;
  e.deviceType = device;
  e.location = location;
  return e;
}

// First and last log are the same, so one entry stands for exactly one log file. The location and
// the log name are given separately because the tests let them disagree.
HistoryEntry ArchivedLog(const std::string& start, char device, const std::string& location,
                         const std::string& firstLog) {
  HistoryEntry e;
  e.operation = 'X';
  e.opType = '1';
  e.start = start;
  e.deviceType = device;
  e.location = location;
  e.firstLog = firstLog;
  e.lastLog = firstLog;
  return e;
}

// Each test gets a fresh environment with two databases: SAMPLE with its ready-made history, and
// HIST, whose history starts empty and is filled by the test. The scanner is not handed the
// connection, yet needs it alive: its Open fails with -1445 once the connection is detached from
// the context.
class RecHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    auto client = m_env.Client();
    testkit::DatabaseOptions options;
    options.sampleTables = false;
    client->CreateDatabase("HIST", options);
    m_connection = std::make_unique<DB2CLIConnection>("SAMPLE", nullptr, nullptr);
  }

  // Entries are added in the order given, and that order matters where a later entry for the same
  // log file has to replace an earlier one.
  void Add(const std::vector<HistoryEntry>& entries) {
    auto client = m_env.Client();
    for (const HistoryEntry& e : entries) client->AddHistory("HIST", e);
  }

  // Scans the journal shows opened and closed so far.
  std::pair<int, int> ScansOpenedAndClosed() const {
    // The state is opened anew on each call, so the counts include calls made a moment ago. They
    // run from the start of the test's environment; a test interested in one step has to subtract
    // an earlier reading.
    db2standin::Db state(db2standin::StatePath(m_env.Layout().clientHome),
                         db2standin::Db::Mode::ReadOnly);
    auto count = [&](const char* api) {
      // A count query gives one row even when nothing matches, so there is a value to dereference,
      // "0" at the least.
      return std::stoi(*state.QueryText("SELECT count(*) FROM journal WHERE api = ?", api));
    };
    return {count("db2HistoryOpenScan"), count("db2HistoryCloseScan")};
  }

  std::string Home() const { return m_env.Layout().clientHome; }

  // Declared before the connection, so it is destroyed after it: the connection still finds its
  // environment while it closes down.
  SampleEnv m_env;
  std::unique_ptr<DB2CLIConnection> m_connection;
};

TEST_F(RecHistory, SampleBackupsGroupedByStartTimeInEachMode) {
  const long full = Start("20040301120000");
  const long onlineDisk = Start("20040302113000");
  const long online = Start("20040302130000");
  const long incremental = Start("20040303090000");
  // The offline and online sets share no key and together make up the full set. The last row
  // passes a bare 7 and expects the same four backups as BACKUP_ALL.
  const struct {
    char mode;
    std::set<long> keys;
  } cases[] = {
      {DB2RecHistory::BACKUP_OFFLINE, {full, incremental}},
      {DB2RecHistory::BACKUP_ONLINE, {onlineDisk, online}},
      {DB2RecHistory::BACKUP_ALL, {full, onlineDisk, online, incremental}},
      {7, {full, onlineDisk, online, incremental}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    DB2RecHistory history("SAMPLE");
    Backups backups;
    history.GetBackupRecords(backups.map, c.mode);
    EXPECT_EQ(backups.Keys(), c.keys);
    // GetBackupRecords opens and ends its own scan; the caller has nothing to close.
    EXPECT_FALSE(history.IsOpen());
    // Tested with count because operator[] would insert a null vector for a backup that the mode
    // leaves out, and the lines below would then dereference it.
    if (backups.map.count(full)) {
      // The two files of one backup, in the order of the history.
      const std::vector<HistoryData>& files = *backups.map[full];
      ASSERT_EQ(files.size(), 2u);
      // The object part is the fourteen-digit start time followed by a three-digit sequence:
      // 20040301120000 and 001 for the first file, 002 for the second. Both files share the start
      // time and so land in one group.
      EXPECT_EQ(files[0].m_strObjectPart, "20040301120000001");
      EXPECT_EQ(files[0].m_strLocation, Home() + "/backups");
      EXPECT_EQ(files[1].m_strObjectPart, "20040301120000002");
      EXPECT_EQ(files[1].m_strLocation, Home() + "/backups2");
      EXPECT_EQ(files[0].m_strHistDataID, "SQLUHINF");
      EXPECT_EQ(files[0].m_vTablespaces, (std::vector<std::string>{"SYSCATSPACE", "USERSPACE1", "DMSSPACE1"}));
      EXPECT_EQ(files[0].m_nAllocTablespaces, 3);
      EXPECT_EQ(files[0].m_nUsedTablespaces, 3);
      // With a start position of 0, rfind can match only at the very beginning, so this is a test
      // for a prefix. The rest of the command holds paths that depend on the environment.
      EXPECT_EQ(files[0].m_strCommandText.rfind("BACKUP DATABASE SAMPLE TO ", 0), 0u)
          << "the scan fetches all data, the command text included";
    }
    // Only the modes that include online backups get here. Using at(0) turns an empty group into
    // an exception rather than undefined behaviour.
    if (backups.map.count(online)) {
      const HistoryData& tsm = backups.map[online]->at(0);
      EXPECT_EQ(tsm.m_cDeviceType, 'A');
      EXPECT_EQ(tsm.m_cOptype, 'N');
      EXPECT_EQ(tsm.m_strFirstLog, "S0000001.LOG");
      EXPECT_EQ(tsm.m_strLastLog, "S0000002.LOG");
    }
    if (backups.map.count(onlineDisk)) {
      const HistoryData& disk = backups.map[onlineDisk]->at(0);
      EXPECT_EQ(disk.m_cDeviceType, 'D');
      EXPECT_EQ(disk.m_cOptype, 'N');
      EXPECT_EQ(disk.m_strLocation, Home() + "/backups");
    }
  }
}

TEST_F(RecHistory, BackupSelectionRules) {
  // Each entry starts at its own minute; which modes collect it.
  const struct {
    const char* name;
    HistoryEntry entry;
    bool offline, online, all;
  } cases[] = {
      {"offline full on disk", Backup("20050101000100", 'F', 'D'), true, false, true},
      {"online full on disk", Backup("20050101000200", 'N', 'D'), false, true, true},
      {"offline incremental in TSM", Backup("20050101000300", 'I', 'A'), true, false, true},
      {"online incremental by vendor", Backup("20050101000400", 'O', 'O'), false, true, true},
      {"offline delta", Backup("20050101000500", 'D', 'D'), true, false, true},
      {"online delta", Backup("20050101000600", 'E', 'D'), false, true, true},
      {"lower-case disk", Backup("20050101000700", 'F', 'd'), true, false, true},
      {"lower-case TSM", Backup("20050101000800", 'N', 'a'), false, true, true},
      {"tape", Backup("20050101000900", 'F', 'T'), false, false, false},
      {"user exit", Backup("20050101001000", 'F', 'U'), false, false, false},
      {"failed event",
       [] {
         HistoryEntry e = Backup("20050101001100", 'F', 'D');
         // This is the outcome of the recorded backup itself. It differs from fetchSqlcode, used
         // further down, which makes the reading of the entry fail.
         e.sqlcode = -2062;
         e.sqlstate = "58004";
         return e;
       }(),
       false, false, false},
      {"event with a warning",
       [] {
         HistoryEntry e = Backup("20050101001200", 'F', 'D');
         // A positive code is enough to leave the entry out, so the scanner must compare with zero
         // and not just look for negative codes.
         e.sqlcode = 2426;
         return e;
       }(),
       false, false, false},
      {"no start time", Backup("2005XX01001300", 'F', 'D'), false, false, false},
  };
  std::vector<HistoryEntry> entries;
  for (const auto& c : cases) entries.push_back(c.entry);
  // A restore entry (listed with no backup scan) never counts.
  HistoryEntry restore = Backup("20050101001400", 'F', 'D');
  restore.operation = 'R';
  entries.push_back(restore);
  Add(entries);

  // The same entries are read once per mode with a new scanner and an empty map, so nothing
  // collected in one mode can satisfy the check of another.
  for (char mode : {DB2RecHistory::BACKUP_OFFLINE, DB2RecHistory::BACKUP_ONLINE,
                    DB2RecHistory::BACKUP_ALL}) {
    DB2RecHistory history("HIST");
    Backups backups;
    history.GetBackupRecords(backups.map, mode);
    for (const auto& c : cases) {
      bool expected = mode == DB2RecHistory::BACKUP_OFFLINE  ? c.offline
                      : mode == DB2RecHistory::BACKUP_ONLINE ? c.online
                                                             : c.all;
      // Every case has its own minute, so a start time identifies one case and a wrong selection
      // is reported by name.
      EXPECT_EQ(backups.map.count(Start(c.entry.start)) == 1, expected)
          << c.name << " in mode " << static_cast<int>(mode);
    }
    EXPECT_EQ(backups.map.count(Start("20050101001400")), 0u) << "restore";
    // The entry with the unreadable start time must be dropped, not filed under the value for "no
    // time".
    EXPECT_EQ(backups.map.count(TIME_UNASSIGNED), 0u);
  }
}

TEST_F(RecHistory, ArchivedLogMapKeyedByLogFileNumber) {
  {
    DB2RecHistory history("SAMPLE");
    std::map<unsigned long, HistoryData> logs;
    EXPECT_TRUE(history.GetLogArchivRecords(logs));
    ASSERT_EQ(logs.size(), 3u);
    // The log file name is appended straight to this value in the checks below, so it has to end
    // with its path separator.
    std::string logPath = m_connection->GetDBConfig_Str(103);
    EXPECT_EQ(logs[0].m_strLocation, logPath + "S0000000.LOG");
    EXPECT_EQ(logs[1].m_strLocation, logPath + "S0000001.LOG");
    EXPECT_EQ(logs[0].m_cDeviceType, 'D');
    EXPECT_EQ(logs[2].m_cDeviceType, 'U');
    EXPECT_EQ(logs[2].m_strFirstLog, "S0000002.LOG");
  }

  qevtest::TempDir traceDir;
  std::string tracePath = traceDir / "trace";
  // The trace is switched on only around the scan of HIST and switched off again before the file
  // is read, so the messages about skipped entries can be searched in it.
  Reg.WriteTo(tracePath.c_str(), nullptr);
  // Entries 124 to 126 are to be skipped: a lower-case d, which the backup listing would accept,
  // an unknown device, and a disk location whose file name is not a log name although the first
  // log is. Entry 127 has no location and a lower-case name and still counts, so its number comes
  // from the first log.
  Add({
      ArchivedLog("20050101000100", 'D', "/arch/db2inst1/HIST/S0000123.LOG", "S0000123.LOG"),
      ArchivedLog("20050101000200", 'd', "/arch/S0000124.LOG", "S0000124.LOG"),
      ArchivedLog("20050101000300", 'Z', "", "S0000125.LOG"),
      ArchivedLog("20050101000400", 'D', "/arch/notalog.txt", "S0000126.LOG"),
      ArchivedLog("20050101000500", 'A', "", "s0000127.log"),
      ArchivedLog("20050101000600", 'O', "", "S0000128.LOG"),
      ArchivedLog("20050101000700", 'U', "", "S0000129.LOG"),
      // The same file archived again: the later entry replaces the earlier.
      ArchivedLog("20050101000800", 'D', "/arch2/S0000123.LOG", "S0000123.LOG"),
  });
  DB2RecHistory history("HIST");
  std::map<unsigned long, HistoryData> logs;
  // An entry put in beforehand shows that the call adds to the caller's map and does not clear it.
  logs[7].m_strLocation = "kept";
  EXPECT_TRUE(history.GetLogArchivRecords(logs));
  Reg.WriteTo(nullptr, nullptr);

  std::map<unsigned long, std::string> found;
  // Cuts the object part down to the start time, which tells the two entries for log 123 apart:
  // 20050101000800 is the later one. Entry 7 has no object part, and substr from 0 on an empty
  // string gives an empty string.
  for (const auto& [number, data] : logs) found[number] = data.m_strObjectPart.substr(0, 14);
  EXPECT_EQ(found, (std::map<unsigned long, std::string>{{7, ""},
                                                         {123, "20050101000800"},
                                                         {127, "20050101000500"},
                                                         {128, "20050101000600"},
                                                         {129, "20050101000700"}}));
  EXPECT_EQ(logs[123].m_strLocation, "/arch2/S0000123.LOG");
  EXPECT_EQ(logs[7].m_strLocation, "kept");

  // Each entry left out is named in the trace; the list goes on after it.
  std::string trace = qevtest::ReadFile(tracePath);
  for (const char* part : {"20050101000200001", "20050101000300001", "20050101000400001"}) {
    EXPECT_NE(trace.find(std::string("entry \"") + part + "\" skipped"), std::string::npos)
        << part << "\n" << trace;
  }
  EXPECT_EQ(ScansOpenedAndClosed().first, ScansOpenedAndClosed().second);
}

TEST_F(RecHistory, EmptyHistory) {
  DB2RecHistory history("HIST");
  // Open returns the number of entries. With none it ends the scan at once, so IsOpen is false
  // although Open did not fail, and fetching then is an error rather than "no more rows".
  EXPECT_EQ(history.Open(DB2RecHistory::LIST_BACKUP), 0);
  EXPECT_FALSE(history.IsOpen());
  try {
    history.GetNextEntry();
    FAIL() << "no scan open";
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetKey(), "QEV0172E");
  }

  Backups backups;
  history.GetBackupRecords(backups.map, DB2RecHistory::BACKUP_ALL);
  EXPECT_TRUE(backups.map.empty());
  std::map<unsigned long, HistoryData> logs;
  // An empty list of logs still counts as success here, whereas GetAllBackupDiskLocations below
  // returns false when it has found no location.
  EXPECT_TRUE(history.GetLogArchivRecords(logs));
  EXPECT_TRUE(logs.empty());
  std::vector<std::string> locations;
  EXPECT_FALSE(history.GetAllBackupDiskLocations(locations));
  std::vector<BackupHistoryRec> hierarchy;
  history.GetFileHierarchy(hierarchy);
  EXPECT_TRUE(hierarchy.empty());
  // One scan for Open and one for each of the four collecting calls makes five. GetNextEntry threw
  // without opening one.
  EXPECT_EQ(ScansOpenedAndClosed(), std::make_pair(5, 5));
}

TEST_F(RecHistory, ScanClosedOnWarningsAndErrors) {
  // Two backups and two archived logs; the second of each answers the fetch
  // with the case's SQLCODE.
  const struct {
    const char* name;
    int sqlcode;
  } results[] = {{"a warning", 2155}, {"an error", -902}};
  using Operation = void (*)(DB2RecHistory&);
  // The lambdas capture nothing, so they convert to the plain function pointer. They return
  // nothing either, and report a wrong count by throwing runtime_error, which EXPECT_NO_THROW
  // turns into a failure in the warning case.
  const struct {
    const char* name;
    Operation run;
    size_t collected;  // with the warning
  } operations[] = {
      {"GetBackupRecords",
       [](DB2RecHistory& h) {
         Backups b;
         h.GetBackupRecords(b.map, DB2RecHistory::BACKUP_ALL);
         if (b.map.size() != 2) throw std::runtime_error("backups");
       },
       2},
      {"GetLogArchivRecords",
       [](DB2RecHistory& h) {
         std::map<unsigned long, HistoryData> logs;
         if (!h.GetLogArchivRecords(logs) || logs.size() != 2) throw std::runtime_error("logs");
       },
       2},
      {"GetAllBackupDiskLocations",
       [](DB2RecHistory& h) {
         std::vector<std::string> locations;
         if (!h.GetAllBackupDiskLocations(locations) || locations.size() != 2) {
           throw std::runtime_error("locations");
         }
       },
       2},
      {"GetFileHierarchy",
       [](DB2RecHistory& h) {
         std::vector<BackupHistoryRec> hierarchy;
         h.GetFileHierarchy(hierarchy);
         if (hierarchy.size() != 2) throw std::runtime_error("hierarchy");
       },
       2},
  };
  for (const auto& result : results) {
    auto client = m_env.Client();
    // Removes the entries of the previous result, otherwise the second round would find four of
    // each kind and the expected count of two would be wrong.
    client->Db().Exec("DELETE FROM history");
    HistoryEntry second = Backup("20050101000200", 'F', 'D', "/b2");
    // The first entry is read without trouble and the second answers with the code, so the scan is
    // already under way and something has been collected when the code arrives.
    second.fetchSqlcode = result.sqlcode;
    client->AddHistory("HIST", Backup("20050101000100", 'F', 'D', "/b1"));
    client->AddHistory("HIST", second);
    HistoryEntry log2 = ArchivedLog("20050101000400", 'D', "/a/S0000002.LOG", "S0000002.LOG");
    log2.fetchSqlcode = result.sqlcode;
    client->AddHistory("HIST", ArchivedLog("20050101000300", 'D', "/a/S0000001.LOG", "S0000001.LOG"));
    client->AddHistory("HIST", log2);
    client.reset();

    for (const auto& op : operations) {
      SCOPED_TRACE(std::string(op.name) + " with " + result.name);
      // The journal keeps growing over all eight runs, so each run is measured against its own
      // starting point.
      auto before = ScansOpenedAndClosed();
      DB2RecHistory history("HIST");
      // Positive codes are warnings: the entry is kept and the scan goes on. Negative codes are
      // errors and must reach the caller with their SQLCODE unchanged.
      if (result.sqlcode > 0) {
        EXPECT_NO_THROW(op.run(history));
      } else {
        try {
          op.run(history);
          // ADD_FAILURE does not leave the test, unlike FAIL, so the checks on the closed scan
          // below still run.
          ADD_FAILURE() << "the fetch error is passed on";
        } catch (const ExceptionDataBase& e) {
          EXPECT_EQ(e.GetSqlCode(), result.sqlcode);
        }
      }
      // Checked while the scanner still exists, so the close seen in the journal was made by the
      // operation itself and not by the destructor.
      EXPECT_FALSE(history.IsOpen());
      auto after = ScansOpenedAndClosed();
      EXPECT_EQ(after.first - before.first, 1);
      EXPECT_EQ(after.second - before.second, 1) << "the scan was closed";
    }
  }
}

TEST_F(RecHistory, OpenScanEndsWithTheScanner) {
  auto before = ScansOpenedAndClosed();
  {
    DB2RecHistory history("SAMPLE");
    // Five entries for four backups, because the full offline backup of the sample was written to
    // two files.
    EXPECT_EQ(history.Open(DB2RecHistory::LIST_BACKUP), 5);
    EXPECT_TRUE(history.GetNextEntry());
    // Opening again ends the first scan.
    EXPECT_EQ(history.Open(DB2RecHistory::LIST_ARCHIVE_LOG), 3);
    // The second scan is still open here, so the one close counted belongs to the first.
    EXPECT_EQ(ScansOpenedAndClosed().second - before.second, 1);
  }
  // Read after the block, when the destructor has run: it has closed the scan that was left open,
  // which makes two opened and two closed.
  auto after = ScansOpenedAndClosed();
  EXPECT_EQ(after.first - before.first, 2);
  EXPECT_EQ(after.second - before.second, 2);
}

TEST_F(RecHistory, FetchPastTheEndAndWithoutAContext) {
  DB2RecHistory history("SAMPLE");
  int entries = history.Open(DB2RecHistory::LIST_ARCHIVE_LOG);
  for (int i = 0; i < entries; ++i) EXPECT_TRUE(history.GetNextEntry());
  // Past the last entry the fetch returns false, as long as the scan is open. Without an open scan
  // it throws instead.
  EXPECT_FALSE(history.GetNextEntry());
  EXPECT_TRUE(history.IsOpen()) << "the scan stays open until Close";
  history.Close();
  history.Close();  // nothing to end

  // Takes the context away from the scanner, so the open itself fails. It is attached again
  // further down so that the unknown alias gives its own error, -1013, and not -1445 once more.
  m_connection->DetachFromContext();
  try {
    history.Open(DB2RecHistory::LIST_BACKUP);
    FAIL() << "no context is current";
  } catch (const ExceptionDataBase& e) {
    EXPECT_EQ(e.GetSqlCode(), -1445);
  }
  EXPECT_FALSE(history.IsOpen());
  m_connection->AttachToContext();

  DB2RecHistory unknown("NOSUCH");
  try {
    unknown.Open(DB2RecHistory::LIST_BACKUP);
    FAIL() << "alias not catalogued";
  } catch (const ExceptionDataBase& e) {
    EXPECT_EQ(e.GetSqlCode(), -1013);
  }
}

TEST_F(RecHistory, DiskLocationsAndFileHierarchy) {
  const std::string home = Home();
  DB2RecHistory history("SAMPLE");
  // One location is already known and one is foreign to the history. Both stay in place, backups2
  // is not added a second time, and only the missing disk path is appended. The vendor library
  // does not appear, since it is no disk location.
  std::vector<std::string> locations = {home + "/backups2", "/elsewhere"};
  EXPECT_TRUE(history.GetAllBackupDiskLocations(locations));
  EXPECT_EQ(locations,
            (std::vector<std::string>{home + "/backups2", "/elsewhere", home + "/backups"}));

  std::vector<BackupHistoryRec> hierarchy;
  history.GetFileHierarchy(hierarchy);
  // The five entries become four groups in order of start time; the sequence numbers 1 and 2 tell
  // the files of the first group apart.
  ASSERT_EQ(hierarchy.size(), 4u);
  EXPECT_EQ(hierarchy[0].m_tStart, Start("20040301120000"));
  ASSERT_EQ(hierarchy[0].m_vFiles.size(), 2u);
  EXPECT_EQ(hierarchy[0].m_vFiles[0].m_strLocation, home + "/backups");
  EXPECT_EQ(hierarchy[0].m_vFiles[0].m_nSequence, 1);
  EXPECT_EQ(hierarchy[0].m_vFiles[1].m_nSequence, 2);
  EXPECT_NE(hierarchy[0].m_vFiles[0].m_nHistoryID, hierarchy[0].m_vFiles[1].m_nHistoryID);
  EXPECT_EQ(hierarchy[1].m_tStart, Start("20040302113000"));
  EXPECT_EQ(hierarchy[1].m_vFiles.at(0).m_strLocation, home + "/backups");
  EXPECT_EQ(hierarchy[2].m_tStart, Start("20040302130000"));
  EXPECT_EQ(hierarchy[3].m_tStart, Start("20040303090000"));
  EXPECT_EQ(hierarchy[3].m_vFiles.at(0).m_strLocation, "/opt/vendor/lib/libbackup.so");
}

TEST_F(RecHistory, LongTextsCutToTheBuffers) {
  // Every text is longer than its field, and the expected lengths are the field limits: 300
  // becomes 256, 40 becomes 31, 200 becomes 129 and 25 becomes 19. The command text of 3 MiB is
  // cut to 2 MiB plus one byte. A cut name must not disturb the next one, so TS2 follows whole.
  HistoryEntry e = Backup("20050101000100", 'F', 'D', std::string(300, 'L'));
  e.comment = std::string(40, 'C');
  e.tableName = std::string(200, 'T');
  e.commandText = std::string(3 << 20, 'x');
  e.tablespaces = {std::string(25, 'S'), "TS2"};
  Add({e});
  DB2RecHistory history("HIST");
  Backups backups;
  history.GetBackupRecords(backups.map, DB2RecHistory::BACKUP_ALL);
  ASSERT_EQ(backups.map.size(), 1u);
  const HistoryData& d = backups.map.begin()->second->at(0);
  EXPECT_EQ(d.m_strLocation, std::string(256, 'L'));
  EXPECT_EQ(d.m_strComment, std::string(31, 'C'));
  EXPECT_EQ(d.m_strTableName, std::string(129, 'T'));
  EXPECT_EQ(d.m_strCommandText.size(), 2097153u);
  EXPECT_EQ(d.m_vTablespaces, (std::vector<std::string>{std::string(19, 'S'), "TS2"}));
}

TEST_F(RecHistory, UpdateChangesLocationAndComment) {
  auto client = m_env.Client();
  std::int64_t hid = client->AddHistory("HIST", Backup("20050101000100", 'F', 'D', "/old"));
  client.reset();

  DB2RecHistory history("HIST");
  char location[] = "/new/place";
  char comment[] = "moved";
  // The null argument means "leave as it is": the device type is still D when the entry is read
  // back below.
  history.HistoryUpdate(location, nullptr, comment, 0, static_cast<unsigned long>(hid));
  Backups backups;
  history.GetBackupRecords(backups.map, DB2RecHistory::BACKUP_ALL);
  ASSERT_EQ(backups.map.size(), 1u);
  EXPECT_EQ(backups.map.begin()->second->at(0).m_strLocation, "/new/place");
  EXPECT_EQ(backups.map.begin()->second->at(0).m_strComment, "moved");
  EXPECT_EQ(backups.map.begin()->second->at(0).m_cDeviceType, 'D');

  try {
    // HIST holds a single entry, so an identifier 100 higher matches nothing. Only the sign of the
    // code is checked, not its value.
    history.HistoryUpdate(location, nullptr, nullptr, 0, static_cast<unsigned long>(hid + 100));
    FAIL() << "no such entry";
  } catch (const ExceptionDataBase& e) {
    EXPECT_LT(e.GetSqlCode(), 0);
  }
}

}  // namespace
