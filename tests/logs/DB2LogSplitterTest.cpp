// The transaction splitter: scripted logs of interleaved transactions with
// commits, rollbacks and compensation records, checked by what the receivers
// store and what the callbacks are told; the bookkeeping of a transaction;
// the stores of memory-economy mode in the work directory; and the state
// file, saved and restored, truncated and damaged.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "LogTestUtil.h"
#include "foundation/FileStorage.h"
#include "foundation/MemoryStorage.h"
#include "foundation/TextUtils.h"
#include "logs/DB2LogSplitter.h"
#include "logs/FilterRules.h"
#include "logs/RecordSink.h"
#include "logs/Rule_Generic.h"
#include "logs/Rule_NormalOnly.h"
#include "logs/XActionCallback.h"

using namespace logtest;
using testkit::LogRecordBuilder;
namespace T = testkit::LogType;
namespace fs = std::filesystem;

namespace {

// One record of a scripted log.
//   'I' insert (type 0x4E, component 1)     'L' LOB-manager record (component 5)
//   'U' authorisation-id record "ALICE"     'X' compensation of the LSN in arg
//   'C' normal commit at time arg           'A' normal abort   'H' heuristic abort
//   'B' backup start (refused by chkrec)
struct Line {
  char kind;
  uint64_t lsn;
  uint64_t urid;
  uint64_t arg = 0;
  uint64_t prev = 0;  // PrevTranLSN
  int file = 7;       // log-file number; -1 for the active log
};

DB2LogRecord Make(const Line& l) {
  testkit::LogHeader h;
  h.lsn = testkit::LsnOf(l.lsn);
  h.urid = testkit::LsnOf(l.urid);
  h.prevTranLsn = testkit::LsnOf(l.prev);
  Bytes body;
  switch (l.kind) {
    case 'I':
      h.type = T::kNormal;
      body = LogRecordBuilder::Insert({2, 5, static_cast<uint32_t>(l.lsn)}, SmallRow(static_cast<int>(l.lsn), "row"));
      break;
    case 'L':
      h.type = T::kNormal;
      body = LogRecordBuilder::ObjectRecord(5, 1, 2, 9, 2, 5);
      break;
    case 'U':
      h.type = T::kNormal;
      body = LogRecordBuilder::AuthIdRecord("ALICE");
      break;
    case 'X':
      h.type = T::kCompensation;
      h.compensationLsn = testkit::LsnOf(l.arg);
      body = LogRecordBuilder::DmHeader(110, {2, 5, 1});
      break;
    case 'C':
      h.type = T::kNormalCommit;
      body = LogRecordBuilder::CommitBody(0x84, static_cast<uint32_t>(l.arg), "ALICE");
      break;
    case 'A':
    case 'H':
    case 'B':
      h.type = l.kind == 'A' ? T::kNormalAbort : l.kind == 'H' ? T::kHeuristicAbort : T::kBackupStart;
      body = LogRecordBuilder::AbortBody();
      break;
    default:
      throw std::logic_error("unknown line kind");
  }
  DB2LogRecord r;
  Decode(r, h, body);
  r.SetALFID(l.file);
  return r;
}

// A transaction 0x100 with another's record, a compensation and a commit
// between its own: a body four bytes short of what the header declares
// (packed with zeros), and a record that carries an overflow record.
std::vector<DB2LogRecord> KeptWholeLog() {
  std::vector<DB2LogRecord> log;
  for (const Line& l : std::vector<Line>{{'I', 0x10, 0x100}, {'L', 0x11, 0x100}, {'I', 0x12, 0x100},
                                         {'I', 0x13, 0x200}, {'X', 0x14, 0x100, 0x10}, {'I', 0x15, 0x100},
                                         {'I', 0x16, 0x100}, {'C', 0x17, 0x100, 4321}})
    log.push_back(Make(l));
  log[2].SetSize(static_cast<unsigned>(log[2].GetSize() + 4));
  log[5].SetFDOverflowRec(&log[0]);
  return log;
}

std::string Hex(const SQLU_LSN& lsn) { return format("%llx", static_cast<unsigned long long>(LSNToNumber(lsn))); }

// The records of a store as "lsn@time" in store order (LSNs in hexadecimal).
std::string Contents(Storage& s) {
  std::string out;
  DB2LogRecord r;
  for (int i = 0; i < s.GetNumRecords(); ++i) {
    long time = 0;
    s.Read(i, &r, &time);
    out += (out.empty() ? "" : " ") + Hex(r.GetRawLSN()) + "@" + std::to_string(time);
  }
  return out;
}

// Writes one line per transaction it is told of; returns the given verdict.
class Recorder : public XActionCallback {
 public:
  Recorder(std::vector<std::string>* log, Storage* watched, bool goOn)
      : m_log(log), m_watched(watched), m_goOn(goOn) {}
  bool operator()(XAction* x, bool committed) override {
    const XActionState& s = x->State;
    m_log->push_back(format("%s:%s open=%d before=%d recs=%d stored=%d seen=%d", Hex(x->URID).c_str(),
                            committed ? "commit" : "rollback", s.bOpen, s.bStartedBefore,
                            static_cast<int>(x->Records.size()), x->pStorage->GetNumRecords(),
                            m_watched->GetNumRecords()));
    m_states.push_back(s);
    m_auth.push_back(ToDefaultCodepage(x->GetAuthID()));
    return m_goOn;
  }
  std::vector<XActionState> m_states;
  std::vector<std::string> m_auth;

 private:
  std::vector<std::string>* m_log;
  Storage* m_watched;
  bool m_goOn;
};

// Notes that it was called.
class Second : public XActionCallback {
 public:
  explicit Second(std::vector<std::string>* log) : m_log(log) {}
  bool operator()(XAction* x, bool) override {
    m_log->push_back("second:" + Hex(x->URID));
    return true;
  }

 private:
  std::vector<std::string>* m_log;
};

class Throwing : public XActionCallback {
 public:
  bool operator()(XAction*, bool) override { throw Exception("QEV0181E", "callback", 1); }
};

// A splitter with two receivers, "all" (no rules) and "normal" (only type-78
// records, as the log reports keep them), and a recording callback followed
// by a second one.
struct Rig {
  explicit Rig(bool firstGoesOn = true) {
    all.Open("all", somTemporary);
    normal.Open("normal", somTemporary);
    splitter.RegisterStorage(&all, nullptr);
    auto* rules = new FilterRules(true);
    rules->Add(new Rule_NormalOnly);
    rules->Add(new Rule_Generic(false));
    splitter.RegisterStorage(&normal, rules);
    recorder = new Recorder(&calls, &all, firstGoesOn);
    splitter.RegisterCallback(recorder);
    splitter.RegisterCallback(new Second(&calls));
  }
  void Feed(const std::vector<Line>& lines) {
    for (const Line& l : lines) splitter.ProcessRecord(Make(l));
  }
  std::string Calls() const {
    std::string out;
    for (const std::string& c : calls) out += (out.empty() ? "" : "; ") + c;
    return out;
  }

  MemoryStorage all, normal;
  std::vector<std::string> calls;
  Recorder* recorder;
  DB2LogSplitter splitter;  // destroyed first: its receivers point at the stores
};

}  // namespace

TEST(DB2LogSplitterTest, ScriptedLogs) {
  struct Case {
    const char* name;
    std::vector<Line> lines;
    bool firstGoesOn;
    const char* all;     // what the receiver without rules holds
    const char* normal;  // what the receiver of type-78 records holds
    const char* calls;   // what the callbacks were told
    int open;            // transactions open afterwards
  } cases[] = {
      {"commit delivers in log order, then tells the callbacks",
       {{'I', 0x10, 0x100}, {'I', 0x11, 0x100, 0, 0x10}, {'C', 0x12, 0x100, 500, 0x11}},
       true,
       "10@500 11@500 12@500",
       "10@500 11@500",
       "100:commit open=0 before=0 recs=3 stored=3 seen=3; second:100",
       0},
      {"a compensation record undoes an earlier record and is itself delivered",
       {{'I', 0x10, 0x100}, {'I', 0x11, 0x100}, {'X', 0x12, 0x100, 0x11}, {'C', 0x13, 0x100, 9}},
       true,
       "10@9 12@9 13@9",
       "10@9",
       "100:commit open=0 before=0 recs=4 stored=4 seen=3; second:100",
       0},
      {"partial rollback: two compensations, then more work and a commit",
       {{'I', 0x10, 0x100},
        {'I', 0x11, 0x100},
        {'I', 0x12, 0x100},
        {'X', 0x13, 0x100, 0x12},
        {'X', 0x14, 0x100, 0x11},
        {'I', 0x15, 0x100},
        {'C', 0x16, 0x100, 7}},
       true,
       "10@7 13@7 14@7 15@7 16@7",
       "10@7 15@7",
       "100:commit open=0 before=0 recs=7 stored=7 seen=5; second:100",
       0},
      {"a compensation aimed at a LOB-manager record marks nothing",
       {{'L', 0x10, 0x100}, {'X', 0x11, 0x100, 0x10}, {'C', 0x12, 0x100, 1}},
       true,
       "10@1 11@1 12@1",
       "10@1",
       "100:commit open=0 before=0 recs=3 stored=3 seen=3; second:100",
       0},
      {"a compensation of an LSN the transaction lacks, or of LSN zero, marks nothing",
       {{'I', 0x10, 0x100}, {'X', 0x11, 0x100, 0x0F}, {'X', 0x12, 0x100, 0}, {'C', 0x13, 0x100, 1}},
       true,
       "10@1 11@1 12@1 13@1",
       "10@1",
       "100:commit open=0 before=0 recs=4 stored=4 seen=4; second:100",
       0},
      {"a compensation in another transaction does not reach this one",
       {{'I', 0x10, 0x100}, {'X', 0x11, 0x200, 0x10}, {'C', 0x12, 0x100, 1}},
       true,
       "10@1 12@1",
       "10@1",
       "100:commit open=0 before=0 recs=2 stored=2 seen=2; second:100",
       1},
      {"normal abort: nothing delivered, callbacks told of a rollback",
       {{'I', 0x10, 0x100}, {'I', 0x11, 0x100}, {'A', 0x12, 0x100}},
       true,
       "",
       "",
       "100:rollback open=0 before=0 recs=3 stored=3 seen=0; second:100",
       0},
      {"heuristic abort after a compensation",
       {{'I', 0x10, 0x100}, {'X', 0x11, 0x100, 0x10}, {'H', 0x12, 0x100}},
       true,
       "",
       "",
       "100:rollback open=0 before=0 recs=3 stored=3 seen=0; second:100",
       0},
      {"a callback that returns false: the next one is not called, the transaction still ends",
       {{'I', 0x10, 0x100}, {'C', 0x11, 0x100, 3}, {'I', 0x12, 0x200}, {'A', 0x13, 0x200}},
       false,
       "10@3 11@3",
       "10@3",
       "100:commit open=0 before=0 recs=2 stored=2 seen=2; 200:rollback open=0 before=0 recs=2 stored=2 seen=2",
       0},
      {"records at or below the last LSN seen are dropped",
       {{'I', 0x10, 0x100}, {'I', 0x10, 0x100}, {'I', 0x0F, 0x200}, {'C', 0x0E, 0x100, 1}, {'C', 0x11, 0x100, 2}},
       true,
       "10@2 11@2",
       "10@2",
       "100:commit open=0 before=0 recs=2 stored=2 seen=2; second:100",
       0},
      {"a record chkrec refuses is dropped and does not move the last LSN seen",
       {{'B', 0x10, 0x100}, {'I', 0x10, 0x100}, {'C', 0x11, 0x100, 4}},
       true,
       "10@4 11@4",
       "10@4",
       "100:commit open=0 before=0 recs=2 stored=2 seen=2; second:100",
       0},
      {"interleaved transactions end in the order of their terminal records",
       {{'I', 0x10, 0x100},
        {'I', 0x11, 0x200},
        {'I', 0x12, 0x100},
        {'I', 0x13, 0x300},
        {'C', 0x14, 0x200, 40},
        {'I', 0x15, 0x100},
        {'A', 0x16, 0x300},
        {'C', 0x17, 0x100, 60}},
       true,
       "11@40 14@40 10@60 12@60 15@60 17@60",
       "11@40 10@60 12@60 15@60",
       "200:commit open=0 before=0 recs=2 stored=2 seen=2; second:200; "
       "300:rollback open=0 before=0 recs=2 stored=2 seen=2; second:300; "
       "100:commit open=0 before=0 recs=4 stored=4 seen=6; second:100",
       0},
      {"a transaction whose first record read has a PrevTranLSN began before",
       {{'I', 0x10, 0x100, 0, 0x08}, {'C', 0x11, 0x100, 5, 0x10}, {'I', 0x12, 0x200}, {'C', 0x13, 0x200, 6, 0x12}},
       true,
       "10@5 11@5 12@6 13@6",
       "10@5 12@6",
       "100:commit open=0 before=1 recs=2 stored=2 seen=2; second:100; "
       "200:commit open=0 before=0 recs=2 stored=2 seen=4; second:200",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.firstGoesOn);
    rig.Feed(c.lines);
    EXPECT_EQ(Contents(rig.all), c.all);
    EXPECT_EQ(Contents(rig.normal), c.normal);
    EXPECT_EQ(rig.Calls(), c.calls);
    EXPECT_EQ(rig.splitter.GetNumXActions(), c.open);
  }
}

TEST(DB2LogSplitterTest, BookkeepingOfATransaction) {
  struct Case {
    const char* name;
    std::vector<Line> lines;
    int32_t firstFile, lastFile;
    uint64_t firstLsn, lastLsn;
    const char* auth;
  } cases[] = {
      {"log files advance; a later record from the active log keeps the last file",
       {{'I', 0x10, 0x100, 0, 0, 7}, {'I', 0x11, 0x100, 0, 0, 8}, {'I', 0x12, 0x100, 0, 0, -1}, {'C', 0x13, 0x100, 77, 0, -1}},
       7, 8, 0x10, 0x13, ""},
      {"first seen in the active log: both files stay -1",
       {{'I', 0x10, 0x100, 0, 0, -1}, {'C', 0x11, 0x100, 77, 0, -1}},
       -1, -1, 0x10, 0x11, ""},
      {"the authorisation id of the first record",
       {{'U', 0x10, 0x100}, {'I', 0x11, 0x100}, {'C', 0x12, 0x100, 77}},
       7, 7, 0x10, 0x12, "ALICE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.Feed(c.lines);
    ASSERT_EQ(rig.recorder->m_states.size(), 1u);
    const XActionState& s = rig.recorder->m_states[0];
    EXPECT_EQ(s.nFirstLogFile, c.firstFile);
    EXPECT_EQ(s.nLastLogFile, c.lastFile);
    EXPECT_EQ(LSNToNumber(s.FirstLSN), c.firstLsn);
    EXPECT_EQ(LSNToNumber(s.LastLSN), c.lastLsn);
    EXPECT_EQ(LSNToNumber(s.URID), 0x100u);
    EXPECT_EQ(s.nCommitTime, 77);
    EXPECT_EQ(rig.recorder->m_auth[0], c.auth);
  }
}

// A transaction that begins after another has ended starts with nothing of
// it: no records, authorisation id, files, LSNs or began-before mark.
TEST(DB2LogSplitterTest, ATransactionAfterAnEndedOneStartsAfresh) {
  struct Case {
    const char* name;
    std::vector<Line> lines;
    const char* calls;
  } cases[] = {
      {"after a commit",
       {{'U', 0x10, 0x100, 0, 0x08, 5}, {'I', 0x11, 0x100, 0, 0, 6}, {'I', 0x12, 0x100}, {'C', 0x13, 0x100, 70},
        {'I', 0x14, 0x200, 0, 0, 9}, {'C', 0x15, 0x200, 80}},
       "100:commit open=0 before=1 recs=4 stored=4 seen=4; second:100; "
       "200:commit open=0 before=0 recs=2 stored=2 seen=6; second:200"},
      {"after a rollback",
       {{'U', 0x10, 0x100, 0, 0x08, 5}, {'I', 0x11, 0x100, 0, 0, 6}, {'A', 0x12, 0x100},
        {'I', 0x14, 0x200, 0, 0, 9}, {'C', 0x15, 0x200, 80}},
       "100:rollback open=0 before=1 recs=3 stored=3 seen=0; second:100; "
       "200:commit open=0 before=0 recs=2 stored=2 seen=2; second:200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.Feed(c.lines);
    EXPECT_EQ(rig.Calls(), c.calls);
    ASSERT_EQ(rig.recorder->m_states.size(), 2u);
    EXPECT_EQ(rig.recorder->m_auth[0], "ALICE");
    EXPECT_EQ(rig.recorder->m_auth[1], "");
    const XActionState& s = rig.recorder->m_states[1];
    EXPECT_EQ(LSNToNumber(s.URID), 0x200u);
    EXPECT_EQ(LSNToNumber(s.FirstLSN), 0x14u);
    EXPECT_EQ(LSNToNumber(s.LastLSN), 0x15u);
    EXPECT_EQ(s.nFirstLogFile, 9);
    EXPECT_EQ(s.nLastLogFile, 7);
    EXPECT_EQ(s.nCommitTime, 80);
    EXPECT_EQ(Contents(rig.all).substr(Contents(rig.all).size() - 11), "14@80 15@80");
  }
}

TEST(DB2LogSplitterTest, FinishingByCallAndRollbackAll) {
  Rig rig;
  rig.Feed({{'I', 0x10, 0x300}, {'I', 0x11, 0x100}, {'I', 0x12, 0x200}, {'I', 0x13, 0x400}});
  ASSERT_EQ(rig.splitter.GetNumXActions(), 4);
  ASSERT_NE(rig.splitter.GetXActionStorage(ToLSN(0x300)), nullptr);
  EXPECT_EQ(rig.splitter.GetXActionState(ToLSN(0x300))->nFirstLogFile, 7);
  EXPECT_EQ(rig.splitter.GetXAction(ToLSN(0x999), false), nullptr);

  rig.splitter.CommitXAction(ToLSN(0x300), 1234);
  rig.splitter.RollbackXAction(ToLSN(0x400));
  rig.splitter.CommitXAction(ToLSN(0x999), 1);  // none open: only the trace says so
  rig.splitter.RollbackXAction(ToLSN(0x999));
  EXPECT_EQ(Contents(rig.all), "10@1234");
  // Told through RollbackAll, lowest URID first, still open.
  rig.splitter.RollbackAll();
  EXPECT_EQ(rig.Calls(),
            "300:commit open=1 before=0 recs=1 stored=1 seen=1; second:300; "
            "400:rollback open=1 before=0 recs=1 stored=1 seen=1; second:400; "
            "100:rollback open=1 before=0 recs=1 stored=1 seen=1; second:100; "
            "200:rollback open=1 before=0 recs=1 stored=1 seen=1; second:200");
  EXPECT_EQ(rig.splitter.GetNumXActions(), 0);
  rig.calls.clear();
  rig.splitter.RollbackAll();
  EXPECT_TRUE(rig.calls.empty());
}

TEST(DB2LogSplitterTest, RegistrationsAndAThrowingCallback) {
  Rig rig;
  // Unregistering: the first receiver of a store goes with its rules; a
  // callback the splitter does not hold is left to its owner.
  rig.splitter.UnregisterStorage(&rig.normal);
  Second stranger(&rig.calls);
  rig.splitter.UnregisterCallback(&stranger);
  rig.splitter.RegisterCallback(new Throwing);
  EXPECT_EQ(KeyOf([&] { rig.splitter.RegisterCallback(nullptr); }), "QEV0181E");

  rig.Feed({{'I', 0x10, 0x100}});
  EXPECT_EQ(KeyOf([&] { rig.Feed({{'C', 0x11, 0x100, 5}}); }), "QEV0181E");
  // The transaction ended with its commit record even though a callback
  // threw: it is not told of again.
  EXPECT_EQ(rig.splitter.GetNumXActions(), 0);
  EXPECT_EQ(Contents(rig.all), "10@5 11@5");
  EXPECT_EQ(rig.normal.GetNumRecords(), 0);
  rig.splitter.RollbackAll();
  EXPECT_EQ(rig.Calls(), "100:commit open=0 before=0 recs=2 stored=2 seen=2; second:100");

  rig.splitter.UnregisterCallback(rig.recorder);
  rig.calls.clear();
  rig.splitter.Clear();
  rig.Feed({{'I', 0x20, 0x100}, {'C', 0x21, 0x100, 5}});
  EXPECT_TRUE(rig.calls.empty());
  EXPECT_EQ(Contents(rig.all), "10@5 11@5");
}

TEST(DB2LogSplitterTest, DumpListsTransactionsAndReceivers) {
  TraceFile trace;
  Rig rig;
  rig.Feed({{'I', 0x10, 0x100}, {'I', 0x11, 0x100}, {'I', 0x12, 0x2AB}});
  rig.splitter.Dump(trace.reg());
  const std::string text = trace.Text();
  for (const char* line : {"DB2LogSplitter::Dump(...) {", "2 opened transactions:", "URID: 000000000100, 2 records",
                           "URID: 0000000002AB, 1 records", "2 recievers:", "0 records, not killed",
                           "} DB2LogSplitter::Dump returns nothing"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// --- Stores of memory-economy mode ---

namespace {

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(DB2LogSplitterTest, FileStoresLiveInAPrivateDirectoryOfTheWorkDirectory) {
  qevtest::TempDir work;
  {
    Rig a, b;
    for (Rig* r : {&a, &b}) {
      r->splitter.SetWorkDirectory(work.path());
      r->splitter.SetMemoryEconomy(true);
    }
    // Both splitters open a transaction of the same URID in the same work
    // directory; neither touches the other's store.
    a.Feed({{'I', 0x10, 0x100}, {'I', 0x11, 0x100}});
    b.Feed({{'I', 0x10, 0x100}});
    ASSERT_NE(dynamic_cast<FileStorage*>(a.splitter.GetXActionStorage(ToLSN(0x100))), nullptr);
    const std::string dirA = a.splitter.GetStoreDirectory(), dirB = b.splitter.GetStoreDirectory();
    ASSERT_NE(dirA, dirB);
    EXPECT_EQ(fs::path(dirA).parent_path(), fs::path(work.path()));
    struct stat st;
    ASSERT_EQ(stat(dirA.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(Entries(dirA), (std::vector<std::string>{"URID_000000000100.mlg", "URID_000000000100.mlx"}));
    EXPECT_EQ(Entries(dirB), Entries(dirA));

    a.Feed({{'C', 0x12, 0x100, 8}});
    EXPECT_EQ(Contents(a.all), "10@8 11@8 12@8");
    EXPECT_TRUE(Entries(dirA).empty());  // removed when the transaction ended
    b.splitter.RollbackAll();
    EXPECT_TRUE(Entries(dirB).empty());
    EXPECT_EQ(Entries(work.path()).size(), 2u);
  }
  EXPECT_TRUE(Entries(work.path()).empty());  // the private directories go with their splitters

  // Without memory economy nothing reaches the disk.
  Rig c;
  c.splitter.SetWorkDirectory(work.path());
  c.Feed({{'I', 0x10, 0x100}});
  ASSERT_NE(c.splitter.GetXActionStorage(ToLSN(0x100)), nullptr);
  EXPECT_EQ(dynamic_cast<FileStorage*>(c.splitter.GetXActionStorage(ToLSN(0x100))), nullptr);
  EXPECT_TRUE(c.splitter.GetStoreDirectory().empty());
  EXPECT_TRUE(Entries(work.path()).empty());

  // A work directory that cannot be used is reported when the first file
  // store is needed.
  Rig d;
  d.splitter.SetWorkDirectory(work / "missing");
  d.splitter.SetMemoryEconomy(true);
  EXPECT_EQ(KeyOf([&] { d.Feed({{'I', 0x10, 0x100}}); }), "QEV0283E");
  EXPECT_EQ(d.splitter.GetNumXActions(), 0);
}

// --- State file ---

namespace {

// A log with three transactions left open: one with an authorisation id and
// a compensated record, one started before the log read, one from the
// active log; and one committed.
const std::vector<Line>& OpenLog() {
  static const std::vector<Line> lines = {
      {'U', 0x10, 0x100},
      {'I', 0x11, 0x200, 0, 0x05},
      {'I', 0x12, 0x100},
      {'I', 0x13, 0x500},
      {'C', 0x14, 0x500, 3},
      {'X', 0x15, 0x100, 0x12},
      {'I', 0x16, 0x300, 0, 0, -1},
      {'I', 0x17, 0x100, 0, 0, 8},
  };
  return lines;
}

// The rest of that log: all three end.
const std::vector<Line>& RestOfLog() {
  static const std::vector<Line> lines = {
      {'I', 0x20, 0x300, 0, 0, -1},
      {'C', 0x21, 0x100, 11, 0, -1},
      {'A', 0x22, 0x200, 0, 0, -1},
      {'C', 0x23, 0x300, 12, 0, -1},
  };
  return lines;
}

void ExpectSameTransactions(DB2LogSplitter& a, DB2LogSplitter& b) {
  ASSERT_EQ(a.GetNumXActions(), b.GetNumXActions());
  EXPECT_EQ(a.GetLastSeenLSN(), b.GetLastSeenLSN());
  for (uint64_t urid : {0x100, 0x200, 0x300}) {
    SCOPED_TRACE(urid);
    XAction* x = a.GetXAction(ToLSN(urid), false);
    XAction* y = b.GetXAction(ToLSN(urid), false);
    ASSERT_TRUE(x && y);
    EXPECT_EQ(x->URID, y->URID);
    EXPECT_EQ(x->GetAuthID(), y->GetAuthID());
    const XActionState &s = x->State, &t = y->State;
    EXPECT_EQ(std::make_tuple(s.bStartedBefore, s.bOpen, s.nFirstLogFile, s.nLastLogFile, s.nCommitTime),
              std::make_tuple(t.bStartedBefore, t.bOpen, t.nFirstLogFile, t.nLastLogFile, t.nCommitTime));
    EXPECT_TRUE(s.URID == t.URID && s.FirstLSN == t.FirstLSN && s.LastLSN == t.LastLSN);
    ASSERT_EQ(x->Records.size(), y->Records.size());
    for (size_t i = 0; i < x->Records.size(); ++i) {
      const XRecInfo &e = x->Records[i], &f = y->Records[i];
      EXPECT_TRUE(e.LSN == f.LSN && e.PrevTranLSN == f.PrevTranLSN && e.nIndex == f.nIndex &&
                  e.bCompensated == f.bCompensated)
          << i;
    }
    ASSERT_EQ(x->pStorage->GetNumRecords(), y->pStorage->GetNumRecords());
    for (int i = 0; i < x->pStorage->GetNumRecords(); ++i) {
      Block p, q;
      long tp = 0, tq = 0;
      x->pStorage->ReadBlock(i, &p, &tp);
      y->pStorage->ReadBlock(i, &q, &tq);
      EXPECT_EQ(std::string(p.GetPtr(), p.GetSize()), std::string(q.GetPtr(), q.GetSize())) << i;
      EXPECT_EQ(tp, tq);
    }
  }
}

}  // namespace

TEST(DB2LogSplitterTest, SavedStateRestoresTheSameSplitter) {
  qevtest::TempDir dir;
  for (bool economy : {false, true}) {
    SCOPED_TRACE(economy ? "file stores" : "memory stores");
    Rig original;
    original.splitter.SetWorkDirectory(dir.path());
    original.splitter.SetMemoryEconomy(economy);
    original.Feed(OpenLog());
    ASSERT_EQ(original.splitter.GetNumXActions(), 3);
    const std::string path = dir / "spltr";
    ASSERT_TRUE(original.splitter.SaveState(path.c_str()));

    Rig restored;
    restored.splitter.SetWorkDirectory(dir.path());
    restored.splitter.SetMemoryEconomy(!economy);
    // Transactions it held before are replaced, their callbacks not told.
    restored.Feed({{'I', 0x90, 0x900}});
    ASSERT_TRUE(restored.splitter.RestoreState(path.c_str()));
    EXPECT_EQ(restored.splitter.GetXAction(ToLSN(0x900), false), nullptr);
    EXPECT_TRUE(restored.calls.empty());
    EXPECT_EQ(ToDefaultCodepage(restored.splitter.GetXAction(ToLSN(0x100), false)->GetAuthID()), "ALICE");
    ExpectSameTransactions(original.splitter, restored.splitter);

    // Both go on alike through the rest of the log.
    original.all.Clear();
    original.calls.clear();
    original.Feed(RestOfLog());
    restored.Feed(RestOfLog());
    EXPECT_EQ(Contents(restored.all), "10@11 15@11 17@11 21@11 16@12 20@12 23@12");
    EXPECT_EQ(Contents(restored.all), Contents(original.all));
    EXPECT_EQ(restored.Calls(), original.Calls());
    EXPECT_EQ(restored.splitter.GetNumXActions(), 0);
  }
}

TEST(DB2LogSplitterTest, StateFileOfNoTransactions) {
  qevtest::TempDir dir;
  DB2LogSplitter a, b;
  a.SetLastSeenLSN(ToLSN(0x123456));
  ASSERT_TRUE(a.SaveState((dir / "spltr").c_str()));
  EXPECT_EQ(qevtest::ReadFile(dir / "spltr"), std::string("\0\0\0\x12\x34\x56\0\0\0\0", 10));
  ASSERT_TRUE(b.RestoreState((dir / "spltr").c_str()));
  EXPECT_EQ(LSNToNumber(b.GetLastSeenLSN()), 0x123456u);
  EXPECT_EQ(b.GetNumXActions(), 0);
}

namespace {

// The state file of OpenLog and where its parts lie. Transactions in URID
// order: 0x100 (4 records, "ALICE"), 0x200 (1), 0x300 (1).
struct StateFile {
  StateFile() {
    Rig rig;
    rig.Feed(OpenLog());
    const std::string path = dir / "good";
    if (!rig.splitter.SaveState(path.c_str())) throw std::runtime_error("save failed");
    bytes = qevtest::ReadFile(path);
  }
  // Offsets of the first transaction's parts.
  static constexpr size_t kCount = 6, kUrid = 10, kRecords = 16, kState = 20, kAuthLen = 52, kAuth = 56;
  static constexpr size_t kEntries = kAuth + 5, kFirstBlock = kEntries + 4 * 20;
  // The second transaction begins after the four blocks of the first.
  size_t SecondTransaction() const {
    size_t at = kFirstBlock;
    for (int i = 0; i < 4; ++i) {
      uint32_t len;
      memcpy(&len, bytes.data() + at, 4);
      at += 4 + len;
    }
    return at;
  }
  std::string With(size_t at, const std::string& patch) const {
    std::string b = bytes;
    b.replace(at, patch.size(), patch);
    return b;
  }
  qevtest::TempDir dir;
  std::string bytes;
};

std::string U32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// A splitter with one transaction of its own, to show that a refused file
// changes nothing.
struct Target {
  Target() {
    rig.Feed({{'I', 0x90, 0x900}, {'I', 0x91, 0x900}});
  }
  void ExpectUnchanged() {
    EXPECT_EQ(rig.splitter.GetNumXActions(), 1);
    EXPECT_EQ(LSNToNumber(rig.splitter.GetLastSeenLSN()), 0x91u);
    XAction* x = rig.splitter.GetXAction(ToLSN(0x900), false);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->Records.size(), 2u);
    EXPECT_EQ(x->pStorage->GetNumRecords(), 2);
  }
  Rig rig;
};

}  // namespace

TEST(DB2LogSplitterTest, EveryTruncatedStateFileIsRefusedWholly) {
  StateFile good;
  const std::string path = good.dir / "cut";
  Target target;
  for (size_t n = 0; n < good.bytes.size(); ++n) {
    qevtest::WriteFile(path, good.bytes.substr(0, n));
    EXPECT_EQ(KeyOf([&] { target.rig.splitter.RestoreState(path.c_str()); }), "QEV0660E") << n;
  }
  target.ExpectUnchanged();
  qevtest::WriteFile(path, good.bytes);
  EXPECT_TRUE(target.rig.splitter.RestoreState(path.c_str()));
  EXPECT_EQ(target.rig.splitter.GetNumXActions(), 3);
}

TEST(DB2LogSplitterTest, DamagedStateFilesAreRefused) {
  StateFile good;
  const size_t second = good.SecondTransaction();
  uint32_t firstBlockLen;
  memcpy(&firstBlockLen, good.bytes.data() + StateFile::kFirstBlock, 4);
  struct Case {
    const char* name;
    std::string bytes;
    const char* detail;  // part of the message text
  } cases[] = {
      {"transaction count beyond the file", good.With(StateFile::kCount, U32(100000000)), "cannot fit"},
      {"record count beyond the file", good.With(StateFile::kRecords, U32(0xFFFFFFFF)), "cannot fit"},
      {"authorisation id length beyond the file", good.With(StateFile::kAuthLen, U32(0x7FFFFFFF)), "cannot fit"},
      {"a flag that is neither 0 nor 1", good.With(StateFile::kState + 1, "\x02"), "flag holds 2"},
      {"a state of another transaction", good.With(StateFile::kState + 7, "\x01"), "holds the state of"},
      {"an entry naming another store record", good.With(StateFile::kEntries + 20 + 12, U32(0)), "names store record"},
      {"entries not ascending by LSN", good.With(StateFile::kEntries + 20 + 5, "\x01"), "do not ascend"},
      {"a compensated byte of 7", good.With(StateFile::kEntries + 16, "\x07"), "flag holds 7"},
      {"a record block longer than the file", good.With(StateFile::kFirstBlock, U32(0x10000000)), "ends inside"},
      {"a record block shorter than its record", good.With(StateFile::kFirstBlock, U32(20)), "not a packed log record"},
      {"a record block of another record", good.With(StateFile::kFirstBlock + 4 + 12 + 5, "\x55"), "is 000000000055"},
      {"transactions out of URID order", good.With(second + 4, "\x01\x00"), "does not follow"},
      {"a byte after the last transaction", good.bytes + "x", "follow the last transaction"},
  };
  const std::string path = good.dir / "bad";
  Target target;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qevtest::WriteFile(path, c.bytes);
    try {
      target.rig.splitter.RestoreState(path.c_str());
      ADD_FAILURE() << "accepted";
    } catch (Exception& e) {
      EXPECT_EQ(e.GetKey(), "QEV0660E");
      const std::string text = e.GetErrorMessage();
      EXPECT_NE(text.find(path), std::string::npos) << text;
      EXPECT_NE(text.find(c.detail), std::string::npos) << text;
    }
  }
  target.ExpectUnchanged();
}

TEST(DB2LogSplitterTest, StateFilesThatCannotBeOpened) {
  qevtest::TempDir dir;
  Target target;
  EXPECT_FALSE(target.rig.splitter.RestoreState((dir / "absent").c_str()));
  EXPECT_NE(target.rig.splitter.GetError().find("fopen error"), std::string::npos);
  EXPECT_FALSE(target.rig.splitter.RestoreState(dir.path().c_str()));
  EXPECT_FALSE(target.rig.splitter.SaveState((dir / "absent/spltr").c_str()));
  EXPECT_FALSE(target.rig.splitter.SaveState(""));
  target.ExpectUnchanged();
  // A save replaces the file whole and leaves nothing beside it.
  qevtest::WriteFile(dir / "spltr", "old");
  ASSERT_TRUE(target.rig.splitter.SaveState((dir / "spltr").c_str()));
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"spltr"});
  EXPECT_GT(qevtest::ReadFile(dir / "spltr").size(), 3u);
}

namespace {

// Keeps what it is handed: the records and their times.
struct Collector : RecordSink {
  void Take(DB2LogRecord&& record, long time) override {
    records.push_back(std::move(record));
    times.push_back(time);
  }
  std::vector<DB2LogRecord> records;
  std::vector<long> times;
};

// A collector that offers records of its own to be filled in place.
struct OfferingCollector : Collector {
  DB2LogRecord* Offer() override {
    ++offers;
    return &records.emplace_back();
  }
  void Keep(long time) override { times.push_back(time); }
  void Drop() override {
    ++drops;
    records.pop_back();
  }
  int offers = 0, drops = 0;
};

// The packed bytes of every record of a store, in order.
std::vector<std::string> PackedRecords(Storage& s) {
  std::vector<std::string> out;
  for (int i = 0; i < s.GetNumRecords(); ++i) {
    Block b(false);
    s.ReadBlock(i, &b, nullptr);
    out.emplace_back(b.GetPtr(), b.GetSize());
  }
  return out;
}

}  // namespace

// A sink takes the records of a committed transaction as objects, in
// registration order with the stores and under its own rules; the stores
// beside it receive the very bytes packing the fed records gives, whether
// the transaction's records were kept in memory or in files.
TEST(DB2LogSplitterTest, SinksTakeTheRecordsAndStoresTheSamePackedBytes) {
  qevtest::TempDir work;
  for (bool economy : {false, true}) {
    SCOPED_TRACE(economy ? "file stores" : "memory stores");
    MemoryStorage before, after;
    before.Open("before", somTemporary);
    after.Open("after", somTemporary);
    Collector all, normal;
    DB2LogSplitter splitter;
    splitter.SetWorkDirectory(work.path());
    splitter.SetMemoryEconomy(economy);
    splitter.RegisterStorage(&before, nullptr);
    splitter.RegisterSink(&all, nullptr);
    auto* rules = new FilterRules(true);
    rules->Add(new Rule_NormalOnly);
    rules->Add(new Rule_Generic(false));
    splitter.RegisterSink(&normal, rules);
    splitter.RegisterStorage(&after, nullptr);

    const std::vector<Line> log = {{'I', 0x10, 0x100}, {'X', 0x11, 0x100, 0x10}, {'I', 0x12, 0x100},
                                   {'I', 0x13, 0x200}, {'C', 0x14, 0x100, 1234}};
    std::vector<std::string> expected;  // packed forms of what the commit delivers
    for (const Line& l : log) {
      const DB2LogRecord r = Make(l);
      if (l.urid == 0x100 && l.lsn != 0x10) {
        Block b = r.Pack();
        expected.emplace_back(b.GetPtr(), b.GetSize());
      }
      splitter.ProcessRecord(r);
    }
    EXPECT_EQ(PackedRecords(before), expected);
    EXPECT_EQ(PackedRecords(after), expected);
    ASSERT_EQ(all.records.size(), 3u);
    for (size_t i = 0; i < all.records.size(); ++i) {
      Block b = all.records[i].Pack();
      EXPECT_EQ(std::string(b.GetPtr(), b.GetSize()), expected[i]);
      EXPECT_EQ(all.times[i], 1234);
    }
    // The normal-only sink took the insert alone; the sink before it kept
    // its own record of it.
    ASSERT_EQ(normal.records.size(), 1u);
    Block insert = normal.records[0].Pack();
    EXPECT_EQ(std::string(insert.GetPtr(), insert.GetSize()), expected[1]);
    EXPECT_NE(all.records[1].GetDataBuffer(), normal.records[0].GetDataBuffer());
    EXPECT_EQ(splitter.GetNumXActions(), 1);
    splitter.Clear();
  }
}

// Records fed by TakeRecord are moved into the transaction's memory store
// and on to the receivers; past the memory limit the transaction goes on in
// a file store. Whichever way, the receivers get the bytes and records that
// packing the fed records gives, also for records whose body is not as long
// as their header declares or that carry an overflow record.
TEST(DB2LogSplitterTest, TakenRecordsAndTheMemoryLimitDeliverThePackedForms) {
  qevtest::TempDir work;
  struct Case {
    const char* name;
    bool take;
    size_t limit;  // 0: the default
    bool spills;
  } cases[] = {
      {"copied into memory", false, 0, false},
      {"taken into memory", true, 0, false},
      {"taken, then spilled at the limit", true, 500, true},
      {"copied, spilled at the first record", false, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStorage stored;
    stored.Open("stored", somTemporary);
    Collector all;
    DB2LogSplitter splitter;
    splitter.SetWorkDirectory(work.path());
    if (c.limit != 0) splitter.SetMemoryLimit(c.limit);
    splitter.RegisterStorage(&stored, nullptr);
    splitter.RegisterSink(&all, nullptr);

    std::vector<DB2LogRecord> log = KeptWholeLog();
    std::vector<std::string> expected;
    for (size_t i : {1, 2, 4, 5, 6, 7}) {
      Block b = log[i].Pack();
      expected.emplace_back(b.GetPtr(), b.GetSize());
    }

    for (size_t i = 0; i < log.size(); ++i) {
      if (c.take) {
        const bool terminal = i + 1 == log.size();
        // Records taken into memory are left reset; the commit, and records
        // a file store packs, stay the caller's.
        const bool inFile = dynamic_cast<FileStorage*>(splitter.GetXActionStorage(log[i].GetRawURID())) != nullptr;
        splitter.TakeRecord(log[i]);
        EXPECT_EQ(log[i].IsValid(), terminal || inFile) << i;
      } else {
        splitter.ProcessRecord(log[i]);
      }
      if (i == 6) {
        Storage* store = splitter.GetXActionStorage(ToLSN(0x100));
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(dynamic_cast<FileStorage*>(store) != nullptr, c.spills);
        ASSERT_EQ(store->GetNumRecords(), 6);
        // Read through the store, every record is its packed form.
        EXPECT_EQ(PackedRecords(*store)[2], expected[1]);
        EXPECT_EQ(PackedRecords(*store)[4], expected[3]);
        if (c.spills) {
          const std::vector<std::string> files = Entries(splitter.GetStoreDirectory());
          EXPECT_NE(std::find(files.begin(), files.end(), "URID_000000000100.mlg"), files.end());
        }
      }
    }
    EXPECT_EQ(PackedRecords(stored), expected);
    ASSERT_EQ(all.records.size(), expected.size());
    for (size_t i = 0; i < all.records.size(); ++i) {
      Block b = all.records[i].Pack();
      EXPECT_EQ(std::string(b.GetPtr(), b.GetSize()), expected[i]) << i;
      EXPECT_EQ(all.times[i], 4321);
    }
    // The one record left open is held in memory below the limit; what
    // ended holds nothing.
    EXPECT_EQ(splitter.GetNumXActions(), 1);
    EXPECT_LE(splitter.GetHeldBytes(), 1000u);
    splitter.RollbackAll();
    EXPECT_EQ(splitter.GetHeldBytes(), 0u);
    if (c.spills) {
      EXPECT_TRUE(Entries(splitter.GetStoreDirectory()).empty());
    }
  }
}

// A sink alone that offers records of its own gets, filled in place, what
// Take would have given it: the same records (one with a body shorter than
// its header declares, one kept whole with its overflow record), the same
// commit time, none its rules refuse; as it does past the memory limit,
// where nothing is offered.
TEST(DB2LogSplitterTest, ASinkThatOffersRecordsGetsWhatTakeGives) {
  qevtest::TempDir work;
  struct Case {
    const char* name;
    bool normalOnly;
    size_t limit;  // 0: the default
    int offers, drops;
  } cases[] = {
      {"every record", false, 0, 6, 0},
      {"normal records only", true, 0, 6, 2},
      {"spilled at the limit", false, 500, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> packed[2];
    std::vector<long> times[2];
    for (int offering = 0; offering < 2; ++offering) {
      Collector plain;
      OfferingCollector offers;
      Collector& sink = offering ? offers : plain;
      DB2LogSplitter splitter;
      splitter.SetWorkDirectory(work.path());
      if (c.limit != 0) splitter.SetMemoryLimit(c.limit);
      FilterRules* rules = nullptr;
      if (c.normalOnly) {
        rules = new FilterRules(true);
        rules->Add(new Rule_NormalOnly);
        rules->Add(new Rule_Generic(false));
      }
      splitter.RegisterSink(&sink, rules);
      std::vector<DB2LogRecord> log = KeptWholeLog();
      for (DB2LogRecord& r : log) splitter.TakeRecord(r);
      for (const DB2LogRecord& r : sink.records) {
        Block b = r.Pack();
        packed[offering].emplace_back(b.GetPtr(), b.GetSize());
      }
      times[offering] = sink.times;
      if (offering) {
        EXPECT_EQ(offers.offers, c.offers);
        EXPECT_EQ(offers.drops, c.drops);
      }
    }
    EXPECT_EQ(packed[1], packed[0]);
    EXPECT_EQ(times[1], times[0]);
    EXPECT_EQ(packed[0].size(), c.normalOnly ? 4u : 6u);
  }
}
