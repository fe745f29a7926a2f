// The tracker's walk over the standard workload's log (DDL and DML over
// archived files and the active log) through the DB2 stand-in: what it
// builds, that a second run and a resumed run give the same bytes, and the
// cases where it must rebuild, refuse or write nothing.
#include <dirent.h>
#include <unistd.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HistoryFixture.h"
#include "ReportRecorder.h"
#include "SampleEnv.h"
#include "SampleWorkload.h"
#include "StandinState.h"
#include "TestUtil.h"
#include "Workload.h"
#include "db2access/DB2CLIConnection.h"
#include "db2access/DB2SQLStatement.h"
#include "foundation/Exception.h"
#include "foundation/SigHandler.h"
#include "history/Archeologist.h"
#include "history/StagedFileSet.h"
#include "logs/DB2ArchiveLog.h"
#include "logs/DB2Log.h"
#include "logs/DB2LogFactory.h"

namespace {

using Snapshot = std::map<std::string, std::string>;

// Every file below dir by its relative path, with its bytes. The time of
// the last update in the log catalog's "metadata" is the run's own clock
// and is left out.
void Collect(const std::string& dir, const std::string& rel, Snapshot& out) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name, key = rel.empty() ? name : rel + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      out[key + "/"] = "";
      Collect(path, key, out);
    } else {
      std::string bytes = qevtest::ReadFile(path);
      if (name == "metadata" && bytes.size() >= 4) bytes.replace(0, 4, "TIME");
      out[key] = bytes;
    }
  }
  closedir(d);
}

// Bytes as hexadecimal digits, for a readable comparison.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char c : bytes) {
    text += digits[c >> 4];
    text += digits[c & 15];
  }
  return text;
}

Snapshot Take(const std::string& dir) {
  Snapshot s;
  Collect(dir, "", s);
  return s;
}

// The names of the files whose bytes differ, for a readable failure.
std::string Differences(const Snapshot& a, const Snapshot& b) {
  std::string text;
  for (const auto& [name, bytes] : a) {
    auto it = b.find(name);
    if (it == b.end()) text += " -" + name;
    else if (it->second != bytes) text += " ~" + name;
  }
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) text += " +" + name;
  return text;
}

// Every file below dir (but the directory probe and the locks, which every
// run writes) by its relative path, with its inode and modification time:
// what shows that a file was written.
std::map<std::string, std::string> Stamps(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || name == "writechk" || name.ends_with(".lock")) continue;
    struct stat st;
    if (stat(e.path().c_str(), &st) != 0) continue;
    out[e.path().string().substr(dir.size())] =
        std::to_string(st.st_ino) + "@" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  }
  return out;
}

// Where a walk is interrupted: after its k-th record, or (k 0) at the first
// record of log file `file` (-1: the active log).
struct Interrupt {
  unsigned long k = 0;
  int file = 0;
};

// A log reader that raises the exit flag at the interrupt's record, as a
// DBA's interrupt would.
class InterruptingLog : public DB2Log {
 public:
  explicit InterruptingLog(Interrupt at) : m_at(at) {}
  bool Read(DB2LogRecord& rec) override {
    const bool ok = DB2Log::Read(rec);
    if (!ok) return ok;
    ++m_read;
    const int file = IsArchiveLog() ? static_cast<int>(GetCurrentLogFileID()) : -1;
    if (m_at.k != 0 ? m_read >= m_at.k : file == m_at.file) g_bExitSignalReceived = true;
    return ok;
  }

 private:
  Interrupt m_at;
  unsigned long m_read = 0;
};

class InterruptingFactory : public DB2LogFactory {
 public:
  explicit InterruptingFactory(Interrupt at) : m_at(at) {}
  DB2Log* Create() override { return new InterruptingLog(m_at); }

 private:
  Interrupt m_at;
};

// A tracker that shows what the walk did.
class WalkedArcheologist : public historytest::HandMadeArcheologist {
 public:
  using HandMadeArcheologist::HandMadeArcheologist;
  uint32_t RecordCount() const { return m_RecordCount; }
  int32_t FileWalked() const { return m_ALFID; }
  // The table index of the History, in its packed form.
  std::string PackedIndex() {
    Block b;
    m_TFTMap.Pack(b);
    return std::string(b.GetPtr(), b.GetSize());
  }
};

class TrackerWalkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_workload = std::make_unique<testkit::Workload>(testkit::SampleWorkload());
    s_env = std::make_unique<qevtest::SampleEnv>(s_workload.get());
  }
  static void TearDownTestSuite() {
    s_env.reset();
    s_workload.reset();
  }
  void SetUp() override {
    DB2ArchiveLog::SetUseUserExit(true);
    Archeologist::SetNextSaveTime(0);
    g_bExitSignalReceived = false;
    m_conn = std::make_unique<DB2CLIConnection>("SAMPLE", nullptr, nullptr);
    m_conn->Connect();
    m_conn->AttachToContext();
  }
  void TearDown() override {
    DB2LogFactory::Replace(nullptr);
    StagedFileSet::SetWriteHook(nullptr);
    Archeologist::SetWalkWhenCurrent(false);
    g_bExitSignalReceived = false;
    if (m_conn) m_conn->Disconnect();
  }

  // One run of a front end: initialise, then walk (incremental unless a
  // rebuild), as the reports call the tracker.
  std::unique_ptr<WalkedArcheologist> Run(const std::string& path, bool readOnly = false, bool lite = false,
                                          bool rebuild = false) {
    auto a = std::make_unique<WalkedArcheologist>(*m_conn, path, readOnly);
    a->SetLogCacheBase(m_cache.path());
    if (rebuild) a->EraseSysStorages();
    a->InitializeSysStorages(rebuild);
    a->CreateSysStorages(!rebuild, lite);
    return a;
  }

  // A run interrupted, then (with resume) a run that resumes.
  void RunInterrupted(const std::string& path, Interrupt at, bool resume = true) {
    InterruptingFactory factory(at);
    DB2LogFactory::Replace(&factory);
    Run(path);
    DB2LogFactory::Replace(nullptr);
    g_bExitSignalReceived = false;
    Archeologist::SetNextSaveTime(0);
    if (resume) Run(path);
  }

  static std::string DatabaseDir(const qevtest::TempDir& d) { return d / "SAMPLE"; }

  static inline std::unique_ptr<testkit::Workload> s_workload;
  static inline std::unique_ptr<qevtest::SampleEnv> s_env;
  qevtest::TempDir m_cache;
  std::unique_ptr<DB2CLIConnection> m_conn;
};

}  // namespace

TEST_F(TrackerWalkTest, FirstRunBuildsTheStoragesAndASecondRunChangesNoByte) {
  qevtest::TempDir store;
  auto first = Run(store.path());
  const Snapshot built = Take(store.path());
  for (const char* file : {"SAMPLE/History.mlg", "SAMPLE/History.mlx", "SAMPLE/checkpoint", "SAMPLE/STSPkg.bin",
                           "SAMPLE/NODE0000/checkpoint", "SAMPLE/NODE0000/spltr", "SAMPLE/NODE0000/metadata"})
    EXPECT_TRUE(built.count(file)) << file << " missing:" << Differences({}, built);
  EXPECT_FALSE(first->GetAmnesic());
  EXPECT_GT(first->Entries().size(), 6u);  // the workload's tables, spaces, the ALTER and the drop
  const uint32_t walked = first->RecordCount();
  first.reset();

  auto second = Run(store.path());
  EXPECT_LT(second->RecordCount(), walked / 4) << "the second run read the log again";
  second.reset();
  const Snapshot again = Take(store.path());
  EXPECT_EQ(Differences(built, again), "");
}

// Storages that are current up to the end of the log are not walked: a run
// finds that, writes nothing and answers as the run that built them, while
// a walk over them would have written them back byte for byte. So whether
// the last record walked lies in the active log or, once the active file is
// archived, at the end of the last archived file. An archived file after
// the last one walked makes the next run walk.
TEST_F(TrackerWalkTest, CurrentStoragesAreNotWrittenWhereAWalkWouldWriteThemBack) {
  // path holds storages a run just brought up to date.
  auto expectCurrent = [&](const std::string& path) {
    const auto stamps = Stamps(path);
    const Snapshot bytes = Take(path);
    qevtest::TempDir copy;
    std::filesystem::copy(path, copy.path(), std::filesystem::copy_options::recursive |
                                                 std::filesystem::copy_options::overwrite_existing);
    auto current = Run(path);
    EXPECT_EQ(current->RecordCount(), 0u);
    EXPECT_EQ(Stamps(path), stamps);
    Archeologist::SetWalkWhenCurrent(true);
    auto walked = Run(copy.path());
    Archeologist::SetWalkWhenCurrent(false);
    EXPECT_GT(walked->RecordCount(), 0u);
    EXPECT_EQ(Differences(bytes, Take(copy.path())), "");
    EXPECT_EQ(current->Entries().size(), walked->Entries().size());
    EXPECT_EQ(current->PackedIndex(), walked->PackedIndex());
    EXPECT_EQ(ToString(current->GetLastLSN()), ToString(walked->GetLastLSN()));
    EXPECT_EQ(current->GetStartALFID(), walked->GetStartALFID());
    EXPECT_FALSE(current->GetAmnesic());
  };
  qevtest::TempDir store;
  Run(store.path());
  {
    SCOPED_TRACE("the last record walked in the active log");
    expectCurrent(store.path());
  }
  const std::string logFiles = qevtest::ReadFile(DatabaseDir(store) + "/NODE0000/LogFiles.mlg");
  ASSERT_FALSE(logFiles.empty());

  // The first active file archived (still in the log path, as DB2 leaves
  // it), the next one the first active.
  auto client = s_env->Client();
  const testkit::SampleDatabase& db = s_env->Layout().sample;
  const std::string head =
      client->Db().QueryText("SELECT value FROM db_cfg WHERE dbname = ? AND token = 105", db.name).value_or("");
  ASSERT_EQ(head.size(), 12u) << head;
  const uint32_t number = static_cast<uint32_t>(std::stoul(head.substr(1, 7)));
  const std::string archived = testkit::ArchiveDirectory(*client, db) + "/" + head;
  ASSERT_FALSE(std::filesystem::exists(archived));
  std::filesystem::copy_file(testkit::LogPathOf(db) + "/" + head, archived);
  struct Restore {
    testkit::SampleInstance& client;
    const testkit::SampleDatabase& db;
    std::string archived, head;
    ~Restore() {
      std::filesystem::remove(archived);
      client.SetDbConfig(db.name, 105, "str", head, 13);
    }
  } restore{*client, db, archived, head};
  client->SetDbConfig(db.name, 105, "str", testkit::LogFileName(number + 1), 13);
  EXPECT_GT(Run(store.path())->RecordCount(), 0u);
  EXPECT_NE(qevtest::ReadFile(DatabaseDir(store) + "/NODE0000/LogFiles.mlg"), logFiles);

  // Storages built over that log end in the archived file.
  qevtest::TempDir archivedOnly;
  EXPECT_EQ(Run(archivedOnly.path())->FileWalked(), static_cast<int32_t>(number));
  SCOPED_TRACE("the last record walked at the end of the last archived file");
  expectCurrent(archivedOnly.path());
}

// Storages built while the log reached only to file h + 1 (the first active
// file then, files h + 2 on not yet written), then brought up to date once
// the whole log was there, hold the bytes of storages built over the whole
// log at once, and a further run finds them current. Where the last record
// of file h runs on into file h + 1, the first run read its end from the
// active log; the walk counts a record for the file its end lies in, so the
// second run owes that file the record. The second run reads file h + 1
// archived: it is walked, and a further run does not read it again.
TEST_F(TrackerWalkTest, StoragesBuiltOverPartOfTheLogCatchUpToTheBytesOfOneWalk) {
  const testkit::WorkloadTruth& truth = *s_env->Layout().workload;
  auto client = s_env->Client();
  const testkit::SampleDatabase& db = s_env->Layout().sample;
  const std::string archive = testkit::ArchiveDirectory(*client, db), logPath = testkit::LogPathOf(db);
  const std::string head =
      client->Db().QueryText("SELECT value FROM db_cfg WHERE dbname = ? AND token = 105", db.name).value_or("");
  ASSERT_EQ(head, testkit::LogFileName(truth.firstActiveFile));
  ASSERT_GE(truth.fileCount, 3u);

  // The log as it stood when file h + 1 was the active one: the files after
  // it away, file h + 1 in the log path; put back as it was at the end.
  struct PartOfTheLog {
    testkit::SampleInstance& client;
    const testkit::SampleDatabase& db;
    const testkit::WorkloadTruth& truth;
    std::string archive, logPath, head;
    uint32_t h;
    qevtest::TempDir held;
    std::vector<std::pair<std::string, std::string>> moved;  // from, to
    std::string copied;
    void Move(const std::string& from, const std::string& to) {
      std::filesystem::rename(from, to);
      moved.emplace_back(from, to);
    }
    void Cut() {
      for (uint32_t f = h + 1; f < truth.fileCount; ++f) {
        const std::string name = testkit::LogFileName(f);
        const bool archived = f < truth.firstActiveFile;
        if (f == h + 1 && !archived) continue;
        Move((archived ? archive : logPath) + "/" + name, held / ((archived ? "A" : "L") + name));
        if (f == h + 1) {
          copied = logPath + "/" + name;
          std::filesystem::copy_file(held / ("A" + name), copied);
        }
      }
      client.SetDbConfig(db.name, 105, "str", testkit::LogFileName(h + 1), 13);
    }
    ~PartOfTheLog() {
      if (!copied.empty()) std::filesystem::remove(copied);
      for (auto it = moved.rbegin(); it != moved.rend(); ++it) std::filesystem::rename(it->second, it->first);
      client.SetDbConfig(db.name, 105, "str", head, 13);
    }
  };

  // The cases h: file h + 1 comes no later than the first active file of
  // the whole log. Some of them have a record running on from file h.
  size_t runningOn = 0;
  for (const testkit::LoggedRecord& r : truth.records)
    if (r.headerFile < r.lastFile && r.lastFile <= truth.firstActiveFile) ++runningOn;
  ASSERT_GT(runningOn, 0u);

  for (const bool lite : {false, true}) {
    qevtest::TempDir whole;
    Run(whole.path(), false, lite);
    const Snapshot expected = Take(whole.path());
    for (uint32_t h = 0; h + 1 < truth.fileCount && h + 1 <= truth.firstActiveFile; ++h) {
      SCOPED_TRACE(testing::Message() << (lite ? "lite" : "full") << ", file " << h + 1 << " the active one first");
      qevtest::TempDir store;
      {
        PartOfTheLog part{*client, db, truth, archive, logPath, head, h, {}, {}, {}};
        part.Cut();
        Run(store.path(), false, lite);
      }
      Run(store.path(), false, lite);
      EXPECT_EQ(Differences(expected, Take(store.path())), "");
      Run(store.path(), false, lite);
      EXPECT_EQ(Differences(expected, Take(store.path())), "") << "third run";
    }
  }
}

TEST_F(TrackerWalkTest, InterruptedAndResumedWalkGivesTheSameBytes) {
  qevtest::TempDir whole;
  auto reference = Run(whole.path());
  const uint32_t records = reference->RecordCount();
  reference.reset();
  const Snapshot expected = Take(whole.path());
  ASSERT_GT(records, 40u);

  // Inside the first DDL transactions, the middle of the archived files,
  // at the first record of a file, at the first record of the active log,
  // near the end.
  const unsigned long n = records;
  for (Interrupt at : {Interrupt{1}, Interrupt{3}, Interrupt{9}, Interrupt{17}, Interrupt{n / 3}, Interrupt{n / 2},
                       Interrupt{0, 2}, Interrupt{0, 5}, Interrupt{0, -1}, Interrupt{n - 5}}) {
    SCOPED_TRACE("interrupted after record " + std::to_string(at.k) + " / at file " + std::to_string(at.file));
    qevtest::TempDir resumed;
    RunInterrupted(resumed.path(), at);
    EXPECT_EQ(Differences(expected, Take(resumed.path())), "");
  }
}

// The splitter of the catalog node sees every record of the walk, not only
// the catalog's: the state saved with a checkpoint has seen the log up to
// the checkpoint's record, whatever transactions were open there.
TEST_F(TrackerWalkTest, SplitterStateSavedWithACheckpointHasSeenEveryRecordUpToIt) {
  qevtest::TempDir whole;
  const unsigned long n = Run(whole.path())->RecordCount();
  for (Interrupt at : {Interrupt{5}, Interrupt{n / 4}, Interrupt{n / 3}, Interrupt{n / 2}, Interrupt{0, 3},
                       Interrupt{n - 7}}) {
    SCOPED_TRACE("interrupted after record " + std::to_string(at.k) + " / at file " + std::to_string(at.file));
    qevtest::TempDir store;
    RunInterrupted(store.path(), at, false);
    const std::string checkpoint = qevtest::ReadFile(DatabaseDir(store) + "/NODE0000/checkpoint");
    const std::string state = qevtest::ReadFile(DatabaseDir(store) + "/NODE0000/spltr");
    ASSERT_GE(checkpoint.size(), 46u);
    ASSERT_GE(state.size(), 6u);
    // The checkpoint's last LSN walked, the state's last LSN seen.
    EXPECT_EQ(Hex(checkpoint.substr(40, 6)), Hex(state.substr(0, 6)));
  }
}

// A checkpoint save that fails part-way (before the splitter state is
// staged: the log catalog and History are ahead of the checkpoint; or after
// the commit, between two installs) leaves a pair that a later run resumes
// from to the same bytes.
TEST_F(TrackerWalkTest, SaveCutShortKeepsACheckpointThatResumesCleanly) {
  qevtest::TempDir whole;
  const uint32_t records = Run(whole.path())->RecordCount();
  const Snapshot expected = Take(whole.path());

  for (const char* step : {"spltr", "install checkpoint"}) {
    SCOPED_TRACE(step);
    qevtest::TempDir store;
    RunInterrupted(store.path(), Interrupt{records / 3}, false);
    bool failed = false;
    StagedFileSet::SetWriteHook([&](const char* s) {
      if (failed || std::string(s) != step) return true;
      failed = true;
      return false;
    });
    Archeologist::SetNextSaveTime(0);
    EXPECT_THROW(Run(store.path()), Exception);
    StagedFileSet::SetWriteHook(nullptr);
    EXPECT_TRUE(failed);
    Archeologist::SetNextSaveTime(0);
    Run(store.path());
    EXPECT_EQ(Differences(expected, Take(store.path())), "");
  }
}

TEST_F(TrackerWalkTest, LiteModeBuildsAndResumes) {
  qevtest::TempDir store;
  Run(store.path(), false, true);
  const Snapshot built = Take(store.path());
  EXPECT_TRUE(built.count("SAMPLE/History.mlg"));
  Run(store.path(), false, true);
  EXPECT_EQ(Differences(built, Take(store.path())), "");
}

TEST_F(TrackerWalkTest, ReadOnlyTrackerWritesNothing) {
  qevtest::TempDir store;
  {
    auto a = Run(store.path(), true);
    EXPECT_TRUE(a->GetAmnesic());
  }
  EXPECT_TRUE(Take(store.path()).empty()) << Differences({}, Take(store.path()));

  Run(store.path());
  const Snapshot built = Take(store.path());
  auto reader = Run(store.path(), true);
  EXPECT_FALSE(reader->GetAmnesic());
  EXPECT_EQ(reader->Entries().size(), Run(store.path())->Entries().size());
  reader.reset();
  EXPECT_EQ(Differences(built, Take(store.path())), "");
}

TEST_F(TrackerWalkTest, CorruptNodeCheckpointIsReportedAndTheHistoryKept) {
  qevtest::TempDir store;
  Run(store.path());
  const Snapshot built = Take(store.path());
  {
    const std::string path = DatabaseDir(store) + "/NODE0000/checkpoint";
    std::string bytes = qevtest::ReadFile(path);
    bytes[8] ^= 0x5A;  // the signature
    qevtest::WriteFile(path, bytes);
  }
  WalkedArcheologist a(*m_conn, store.path());
  try {
    a.InitializeSysStorages(false);
    FAIL() << "a damaged node checkpoint was accepted";
  } catch (Exception& e) {
    EXPECT_EQ(e.GetKey(), "QEV0197E");
  }
  const Snapshot after = Take(store.path());
  for (const char* file : {"SAMPLE/History.mlg", "SAMPLE/History.mlx", "SAMPLE/checkpoint"})
    EXPECT_EQ(after.at(file), built.at(file)) << file;
}

// A saved state of the walk that is damaged or cannot be read is no reason
// to stop: the walk builds the History again from the first log file, warns
// the user, and ends with the storages a first run builds.
TEST_F(TrackerWalkTest, DamagedOrUnreadableSavedStateRebuildsWithAWarning) {
  qevtest::TempDir whole;
  Run(whole.path());
  const Snapshot built = Take(whole.path());

  struct Case {
    std::string name;
    std::function<void(const std::string& node)> damage;
  };
  // Files that cannot be read (the tests may run as root, whom no access
  // right stops): a link to a directory, a link to itself.
  auto toDirectory = [](const std::string& path) {
    ASSERT_EQ(unlink(path.c_str()), 0) << path;
    ASSERT_EQ(symlink("/", path.c_str()), 0) << path;
  };
  auto looping = [](const std::string& path) {
    ASSERT_EQ(unlink(path.c_str()), 0) << path;
    ASSERT_EQ(symlink(path.c_str(), path.c_str()), 0) << path;
  };
  const std::vector<Case> cases = {
      {"splitter state damaged",
       [](const std::string& node) {
         std::string bytes = qevtest::ReadFile(node + "/spltr");
         bytes.resize(bytes.size() / 2);
         bytes += "\xff\xff\xff\xff\xff\xff";
         qevtest::WriteFile(node + "/spltr", bytes);
       }},
      {"splitter state unreadable", [&](const std::string& node) { toDirectory(node + "/spltr"); }},
      {"splitter state missing", [](const std::string& node) { ASSERT_EQ(unlink((node + "/spltr").c_str()), 0); }},
      {"base checkpoint unreadable", [&](const std::string& node) { looping(node + "/../checkpoint"); }},
      {"node checkpoint unreadable", [&](const std::string& node) { looping(node + "/checkpoint"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qevtest::TempDir store;
    Run(store.path());
    c.damage(DatabaseDir(store) + "/NODE0000");
    Archeologist::SetNextSaveTime(0);
    qevtest::ReportRecorder recorder;
    std::unique_ptr<WalkedArcheologist> again;
    ASSERT_NO_THROW(again = Run(store.path()));
    EXPECT_GT(again->RecordCount(), 40u) << "the walk resumed on a damaged state";
    again.reset();
    bool warned = false;
    for (const auto& e : recorder.events) warned = warned || e.key == "QEV0841W";
    EXPECT_TRUE(warned);
    EXPECT_EQ(Differences(built, Take(store.path())), "");
  }
}

// A reader finds a save of a writer cut short between its commit and its
// install: it may neither finish it nor read the mixture, so it writes
// nothing and answers from the live catalog.
TEST_F(TrackerWalkTest, ReadOnlyTrackerLeavesAnInterruptedSaveAlone) {
  qevtest::TempDir store;
  RunInterrupted(store.path(), Interrupt{40}, false);
  bool failed = false;
  StagedFileSet::SetWriteHook([&](const char* s) {
    if (failed || std::string(s).rfind("install ", 0) != 0) return true;
    failed = true;
    return false;
  });
  Archeologist::SetNextSaveTime(0);
  EXPECT_THROW(Run(store.path()), Exception);
  StagedFileSet::SetWriteHook(nullptr);
  ASSERT_TRUE(failed);
  const Snapshot pending = Take(store.path());
  bool committed = false;
  for (const auto& [name, bytes] : pending) committed = committed || name.find(".commit/") != std::string::npos;
  ASSERT_TRUE(committed) << Differences({}, pending);

  auto reader = Run(store.path(), true);
  EXPECT_TRUE(reader->GetAmnesic());
  reader.reset();
  EXPECT_EQ(Differences(pending, Take(store.path())), "");
}

// The repair pass rewrites the History and its index together: when its
// save fails, the tracker keeps the index of the History in force, the one
// its last checkpoint holds. A walk that starts after a table was created
// meets its ALTER without the table's identity and needs the repair pass.
TEST_F(TrackerWalkTest, FailedRepairSaveKeepsTheIndexOfTheHistoryInForce) {
  bool rewriting = false, failed = false;
  StagedFileSet::SetWriteHook([&](const char* s) {
    const std::string step = s;
    if (step == "History") rewriting = true;
    if (failed || !rewriting || step != "commit") return true;
    failed = true;
    return false;
  });
  for (int start = 1; start < 8 && !failed; ++start) {
    SCOPED_TRACE("walk from log file " + std::to_string(start));
    qevtest::TempDir store;
    Archeologist::SetNextSaveTime(0);
    auto a = std::make_unique<WalkedArcheologist>(*m_conn, store.path());
    a->SetLogCacheBase(m_cache.path());
    a->SetStartALFID(start);
    a->InitializeSysStorages(false);
    try {
      a->CreateSysStorages(true, false);
    } catch (Exception& e) {
      EXPECT_TRUE(failed) << e.GetErrorMessage();
    }
    if (!failed) continue;
    StagedFileSet::SetWriteHook(nullptr);
    const std::string kept = a->PackedIndex();
    a.reset();
    EXPECT_EQ(kept, Run(store.path(), true)->PackedIndex());
  }
  EXPECT_TRUE(failed) << "no walk needed the repair pass";
}

TEST_F(TrackerWalkTest, AnotherDatabaseBirthdayForcesARebuild) {
  qevtest::TempDir store;
  Run(store.path());
  const Snapshot built = Take(store.path());
  // The base checkpoint of a database of the same name dropped and created
  // again: its birthday is another one.
  {
    const std::string path = DatabaseDir(store) + "/checkpoint";
    std::string bytes = qevtest::ReadFile(path);
    bytes[24] ^= 0x01;
    qevtest::WriteFile(path, bytes);
  }
  historytest::ScopedTrace trace;
  auto again = Run(store.path());
  EXPECT_GT(again->RecordCount(), 40u) << "the walk resumed on another database's checkpoint";
  again.reset();
  EXPECT_NE(trace.Text().find("belongs to another database"), std::string::npos);
  EXPECT_EQ(Differences(built, Take(store.path())), "");
}

TEST_F(TrackerWalkTest, WithoutConnectionNothingIsTouched) {
  WalkedArcheologist a;
  for (auto op : {+[](Archeologist& t) { t.InitializeSysStorages(false); },
                  +[](Archeologist& t) { t.CreateSysStorages(true, false); },
                  +[](Archeologist& t) { t.EraseSysStorages(); }}) {
    try {
      op(a);
      ADD_FAILURE() << "no exception";
    } catch (Exception& e) {
      EXPECT_EQ(e.GetKey(), "QEV0158E");
    }
  }
}
