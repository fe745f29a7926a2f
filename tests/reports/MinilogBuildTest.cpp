// Minilog builds over the sample workload's log (tables created, altered,
// dropped and created again, masked updates, a rollback to a savepoint, a
// transaction still open): each minilog must hold the committed operations
// of its table in commit order, each exactly once, grouped by transaction
// and closed by the commit record; also after builds that extend one
// another, rewrite, or were stopped by the exit flag or an error at
// various points and resumed.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../testkit/WorkloadFixture.h"
#include "ExceptionKey.h"
#include "ProgramRun.h"
#include "ReportRecorder.h"
#include "SampleEnv.h"
#include "SampleWorkload.h"
#include "TestUtil.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/Exception.h"
#include "foundation/ConverterManager.h"
#include "foundation/FileStorage.h"
#include "foundation/LogUtils.h"
#include "foundation/SigHandler.h"
#include "history/Archeologist.h"
#include "history/ArcheologistFactory.h"
#include "logs/DB2Log.h"
#include "logs/DB2LogFactory.h"
#include "logs/DB2LogRecord.h"
#include "reports/DB2MinilogSet.h"
#include "reports/MinilogFiles.h"

namespace {

namespace fs = std::filesystem;
using testkit::ExpectedTransaction;

// One transaction group of a minilog: the transaction id and the LSNs of
// its operations, in order.
struct Group {
  uint64_t urid = 0;
  std::vector<uint64_t> lsns;
  bool operator==(const Group& o) const { return urid == o.urid && lsns == o.lsns; }
};
using Groups = std::vector<Group>;

std::string Text(const icu::UnicodeString& s) {
  std::string out;
  return s.toUTF8String(out);
}

std::string KeyOf(const SCatalogItem& item) {
  return Text(item.GetTableOwner()) + "." + Text(item.GetTableName()) + "(" + std::to_string(item.GetTID()) + "." +
         std::to_string(item.GetFID()) + ")";
}

// Stops the first log reader made after it, once it has given n records,
// by setting the exit flag (as an interrupt does); or throws there.
class StoppingLogs : public DB2LogFactory {
 public:
  StoppingLogs(uint64_t n, bool fail) : m_n(n), m_fail(fail) { DB2LogFactory::Replace(this); }
  ~StoppingLogs() override {
    DB2LogFactory::Replace(nullptr);
    g_bExitSignalReceived = false;
  }
  DB2Log* Create() override {
    if (m_made++ > 0) return new DB2Log();
    return new Stopping(m_n, m_fail);
  }

 private:
  class Stopping : public DB2Log {
   public:
    Stopping(uint64_t n, bool fail) : m_left(n), m_fail(fail) {}
    bool Read(DB2LogRecord& record) override {
      if (m_left-- == 0) {
        if (m_fail) throw Exception("QEV0181E", "stopped", 1);
        g_bExitSignalReceived = true;
        return false;
      }
      return DB2Log::Read(record);
    }

   private:
    uint64_t m_left;
    bool m_fail;
  };
  uint64_t m_n;
  bool m_fail;
  int m_made = 0;
};

// Calls a function at each record the first log reader made after it gives
// (the build is held there while the function runs).
class HookedLogs : public DB2LogFactory {
 public:
  explicit HookedLogs(std::function<void(uint64_t)> hook) : m_hook(std::move(hook)) { DB2LogFactory::Replace(this); }
  ~HookedLogs() override { DB2LogFactory::Replace(nullptr); }
  DB2Log* Create() override {
    if (m_made++ > 0) return new DB2Log();
    return new Hooked(m_hook);
  }

 private:
  class Hooked : public DB2Log {
   public:
    explicit Hooked(std::function<void(uint64_t)>& hook) : m_hook(hook) {}
    bool Read(DB2LogRecord& record) override {
      m_hook(m_read++);
      return DB2Log::Read(record);
    }

   private:
    std::function<void(uint64_t)>& m_hook;
    uint64_t m_read = 0;
  };
  std::function<void(uint64_t)> m_hook;
  int m_made = 0;
};

// The descriptors the process has open.
int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

// A minilog set that keeps at most n minilogs open (0: as built).
class BoundedSet : public DB2MinilogSet {
 public:
  explicit BoundedSet(size_t n) {
    if (n != 0) m_nMaxOpenMinilogs = n;
  }
};

// A tracker whose n-th table-name lookup fails: the build stops inside a
// transaction's group.
class FailingTrackers : public ArcheologistFactory {
 public:
  explicit FailingTrackers(int n) : m_n(n) { ArcheologistFactory::Replace(this); }
  ~FailingTrackers() override { ArcheologistFactory::Replace(nullptr); }
  Archeologist* Create(DB2CLIConnection& conn, short node, const std::string& path, bool readOnly) override {
    return new Failing(conn, node, path, readOnly, m_n);
  }

 private:
  class Failing : public Archeologist {
   public:
    Failing(DB2CLIConnection& conn, short node, const std::string& path, bool readOnly, int n)
        : Archeologist(conn, node, path, readOnly), m_left(n) {}
    ArcheoRet GetCorrectTableName(long t, int tid, int fid, icu::UnicodeString* owner,
                                  icu::UnicodeString* name) override {
      if (tid != 0 && m_left-- == 0) throw Exception("QEV0181E", "lookup", 2);
      return Archeologist::GetCorrectTableName(t, tid, fid, owner, name);
    }

   private:
    int m_left;
  };
  int m_n;
};

class MinilogBuildTest : public workloadtest::WorkloadSuite<testkit::SampleWorkload> {
 protected:
  void SetUp() override {
    m_conn = std::make_unique<DB2CLIConnection>("SAMPLE", nullptr, nullptr);
    m_conn->Connect();
  }
  void TearDown() override { m_conn.reset(); }

  // What each table's minilog must hold: the committed, not undone
  // operations of user tables, by transaction in commit order, and the
  // counts of each kind.
  static std::map<std::string, Groups> Expected(long from = 0, long to = 0x7fffffff) {
    const auto& t = Truth();
    std::vector<const ExpectedTransaction*> committed;
    for (const auto& tx : t.transactions)
      if (tx.end == ExpectedTransaction::End::kCommitted && tx.commitTime >= from && tx.commitTime <= to)
        committed.push_back(&tx);
    std::sort(committed.begin(), committed.end(),
              [](const ExpectedTransaction* a, const ExpectedTransaction* b) { return a->endLsn < b->endLsn; });
    std::map<std::string, Groups> out;
    for (const ExpectedTransaction* tx : committed) {
      std::map<std::string, Group> groups;
      std::vector<std::string> order;
      for (size_t i : tx->operations) {
        const auto& op = t.operations[i];
        const auto& table = t.tables[op.table];
        if (op.compensated || table.catalog) continue;
        const std::string key =
            table.FullName() + "(" + std::to_string(table.tid) + "." + std::to_string(table.fid) + ")";
        if (!groups.count(key)) order.push_back(key);
        groups[key].urid = tx->urid;
        groups[key].lsns.push_back(op.lsn);
      }
      for (const std::string& key : order) out[key].push_back(groups[key]);
    }
    return out;
  }

  static std::map<std::string, std::map<char, int>> ExpectedCounts() {
    std::map<std::string, std::map<char, int>> out;
    const auto& t = Truth();
    for (const auto& [key, groups] : Expected()) {
      out[key]['T'] = static_cast<int>(groups.size());
      for (const Group& g : groups)
        for (uint64_t lsn : g.lsns) ++out[key][t.OperationAt(lsn)->action];
    }
    return out;
  }

  // A minilog as groups; a record after the last commit is a failure.
  static Groups Read(const std::string& name, std::vector<unsigned short>* functions = nullptr) {
    FileStorage store;
    store.Open(name.c_str(), somReadOnly);
    Groups out;
    Group open;
    DB2LogRecord record;
    for (int i = 0; i < store.GetNumRecords(); ++i) {
      store.Read(i, &record, nullptr);
      if (record.GetType() == DB2LogRecord::RT_NORMAL) {
        open.lsns.push_back(LSNToNumber(record.GetRawLSN()));
        if (functions) functions->push_back(record.GetFunctionId());
        continue;
      }
      EXPECT_TRUE(IsCommitType(record.GetType()));
      EXPECT_FALSE(open.lsns.empty()) << name << ": commit record without operations";
      open.urid = LSNToNumber(record.GetRawURID());
      out.push_back(open);
      open = Group();
    }
    EXPECT_TRUE(open.lsns.empty()) << name << ": operations without their commit record";
    return out;
  }

  // The minilog set over the test's directories, with its options.
  void Run(const std::function<void(DB2MinilogSet&)>& options = {}, bool build = true) {
    BoundedSet set(m_maxOpen);
    Configure(set, options);
    set.Open(false);
    if (build) set.Build();
    set.Close(true);
    catalog = set.GetCatalog();
  }
  void Configure(DB2MinilogSet& set, const std::function<void(DB2MinilogSet&)>& options) {
    set.SetConnection(m_conn.get());
    set.SetSysStoragePath(m_dir / "sys");
    set.SetWorkPath(m_dir / "work");
    set.SetMinilogsPath(Minilogs());
    set.SetSysIgnore(true);
    set.SetNeverAccessBackups(true);
    if (options) options(set);
    set.PreConfigure();
  }
  std::string Minilogs() const { return m_dir / "minilogs"; }

  // The catalog as loaded afresh, by table.
  std::map<std::string, SCatalogItem> Loaded() {
    DB2MinilogSet set;
    Configure(set, {});
    set.OpenCatalog(false);
    std::map<std::string, SCatalogItem> out;
    for (const SCatalogItem& item : set.GetCatalog()) out.emplace(KeyOf(item), item);
    return out;
  }

  // Every minilog against the workload, and every entry's counters against
  // its minilog.
  void ExpectExactlyOnce(const std::map<std::string, Groups>& expected) {
    const auto loaded = Loaded();
    std::set<std::string> seen;
    DB2MinilogSet names;
    names.SetMinilogsPath(Minilogs());
    for (const auto& [key, item] : loaded) {
      SCOPED_TRACE(key);
      seen.insert(key);
      const Groups groups = Read(names.MinilogName(item));
      const auto it = expected.find(key);
      EXPECT_EQ(groups, it == expected.end() ? Groups() : it->second);
      ExpectCounters(item, groups);
    }
    for (const auto& [key, groups] : expected) EXPECT_TRUE(seen.count(key)) << "no minilog for " << key;
  }
  static void ExpectCounters(const SCatalogItem& item, const Groups& groups) {
    std::map<char, int> counts;
    for (const Group& g : groups)
      for (uint64_t lsn : g.lsns) ++counts[Truth().OperationAt(lsn)->action];
    EXPECT_EQ(item.GetInserts(), counts['I']);
    EXPECT_EQ(item.GetDeletes(), counts['D']);
    EXPECT_EQ(item.GetUpdates(), counts['U']);
    EXPECT_EQ(item.GetTransactions(), static_cast<int>(groups.size()));
    if (!groups.empty()) {
      char urid[13];
      std::snprintf(urid, sizeof urid, "%012llX", static_cast<unsigned long long>(groups.back().urid));
      EXPECT_EQ(item.GetLastURID(), urid);
    }
  }

  // A commit time in the middle of the log.
  static long MiddleTime() {
    std::vector<long> times;
    for (const auto& tx : Truth().transactions)
      if (tx.end == ExpectedTransaction::End::kCommitted) times.push_back(tx.commitTime);
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  }

  // Every file below the minilog directory with its bytes.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(Minilogs()))
      if (e.is_regular_file()) out[e.path().string()] = qevtest::ReadFile(e.path().string());
    return out;
  }
  // The minilog of a table of the sample's table space APPDMS.
  std::string AppDmsMinilog(const char* table) const {
    return Minilogs() + "/SAMPLE/NODE0000/IBMDEFAULTGROUP/APPDMS/" + table;
  }

  std::unique_ptr<DB2CLIConnection> m_conn;
  qevtest::TempDir m_dir;
  qevtest::ScopedEnv m_tz{"TZ", "UTC"};
  std::vector<SCatalogItem> catalog;
  size_t m_maxOpen = 0;
};

TEST_F(MinilogBuildTest, FirstBuildHoldsEveryCommittedOperationOnce) {
  qevtest::ReportRecorder recorder;
  Run();
  ExpectExactlyOnce(Expected());
  // The counters of each table as the workload did them, and the dropped
  // and re-created table in one minilog (same names and ids).
  const auto counts = ExpectedCounts();
  ASSERT_TRUE(counts.count("APP.AUDIT(4.6)"));
  const auto loaded = Loaded();
  for (const auto& [key, c] : counts) {
    SCOPED_TRACE(key);
    const SCatalogItem& item = loaded.at(key);
    EXPECT_EQ(item.GetInserts(), c.count('I') ? c.at('I') : 0);
    EXPECT_EQ(item.GetTransactions(), c.at('T'));
    EXPECT_EQ(item.GetBeginOfCoverageTS(), 0);
    EXPECT_GE(item.GetEndOfCoverageTS(), static_cast<long>(Truth().transactions.back().commitTime));
  }
  int created = 0;
  for (const auto& e : recorder.events) created += e.key == "MINILOG_NEW_TABLE";
  EXPECT_EQ(created, static_cast<int>(counts.size()));
  // Masked updates are kept as the log has them.
  std::vector<unsigned short> functions;
  DB2MinilogSet names;
  names.SetMinilogsPath(Minilogs());
  Read(names.MinilogName(loaded.at("APP.ORDERS(5.4)")), &functions);
  EXPECT_TRUE(std::count(functions.begin(), functions.end(), DB2LogRecord::IF_PARTIAL_MASKED_UPDATE_RECORD) +
                  std::count(functions.begin(), functions.end(), DB2LogRecord::IF_FULL_MASKED_UPDATE_RECORD) >
              0);
}

// A build up to the middle of the log, then one without an end: the second
// adds exactly what came after; a third finds nothing to do.
TEST_F(MinilogBuildTest, SecondBuildExtendsTheFirst) {
  const long middle = MiddleTime();
  Run([middle](DB2MinilogSet& s) { s.SetEndDateTime(static_cast<time_t>(middle)); });
  ExpectExactlyOnce(Expected(0, middle));
  for (const SCatalogItem& item : catalog) EXPECT_EQ(item.GetEndOfCoverageTS(), middle) << KeyOf(item);

  qevtest::ReportRecorder recorder;
  Run();
  ExpectExactlyOnce(Expected());
  bool updated = false;
  for (const auto& e : recorder.events) updated = updated || e.key == "MINILOG_TABLE_UPDATE";
  EXPECT_TRUE(updated);

  recorder.events.clear();
  Run();
  ExpectExactlyOnce(Expected());
  ASSERT_FALSE(recorder.events.empty());
  EXPECT_EQ(recorder.events.back().key, "MINILOG_NO_ACT");
}

// Regenerate rewrites what exists from the begin time; with no new
// minilogs only the tables that have one are extended.
TEST_F(MinilogBuildTest, RegenerateAndNoNewMinilogs) {
  const long middle = MiddleTime();
  Run([middle](DB2MinilogSet& s) {
    s.SetTablename("ORDERS");
    s.SetEndDateTime(static_cast<time_t>(middle));
  });
  ASSERT_EQ(catalog.size(), 1u);
  Run([](DB2MinilogSet& s) { s.SetNoNewMinilogs(true); });
  const auto all = Expected();
  ExpectExactlyOnce({{"APP.ORDERS(5.4)", all.at("APP.ORDERS(5.4)")}});

  qevtest::ReportRecorder recorder;
  Run([](DB2MinilogSet& s) { s.SetRegenerate(true); });
  ExpectExactlyOnce(all);
  int rewritten = 0;
  for (const auto& e : recorder.events) rewritten += e.key == "MINILOG_TABLE_REWRITE";
  EXPECT_EQ(rewritten, 1);
}

// A table first met in a transaction committed at the begin time gets its
// entry and an empty minilog, with counters that say so; what follows is
// written as usual.
TEST_F(MinilogBuildTest, BeginTimeOnACommitCountsOnlyWhatIsWritten) {
  const long middle = MiddleTime();
  Run([middle](DB2MinilogSet& s) { s.SetBeginDateTime(static_cast<time_t>(middle)); });
  for (const SCatalogItem& item : catalog) EXPECT_EQ(item.GetBeginOfCoverageTS(), middle);
  ExpectExactlyOnce(Expected(middle + 1));
}

// Masked updates prepared: each is stored as the full update rebuilt from
// it (same position in the log), or as it is when it cannot be rebuilt.
TEST_F(MinilogBuildTest, PreparedRecordsKeepTheirPlace) {
  Run([](DB2MinilogSet& s) {
    s.SetPrepareRecords(true);
    s.SetNeverAccessBackups(false);
  });
  ExpectExactlyOnce(Expected());
  std::vector<unsigned short> functions;
  DB2MinilogSet names;
  names.SetMinilogsPath(Minilogs());
  const Groups groups = Read(names.MinilogName(Loaded().at("APP.ORDERS(5.4)")), &functions);
  size_t i = 0, rebuilt = 0, masked = 0;
  for (const Group& g : groups)
    for (uint64_t lsn : g.lsns) {
      const auto* op = Truth().OperationAt(lsn);
      const unsigned short f = functions[i++];
      if (op->function == 108 || op->function == 114) {
        ++masked;
        EXPECT_TRUE(f == 120 || f == op->function) << lsn;
        rebuilt += f == 120;
      } else {
        EXPECT_EQ(f, op->function);
      }
    }
  EXPECT_GT(masked, 0u);
  EXPECT_GT(rebuilt, 0u);
}

// Builds stopped by the exit flag after n records, then resumed: nothing
// lost between the stop and "now", nothing written twice; after the stop
// the catalog agrees with the minilogs and covers no more than was read.
TEST_F(MinilogBuildTest, BuildStoppedByTheExitFlagResumes) {
  const uint64_t records = Truth().records.size();
  for (uint64_t n : {records / 7, records / 3, records / 2, records * 4 / 5}) {
    SCOPED_TRACE(n);
    fs::remove_all(Minilogs());
    {
      StoppingLogs logs(n, false);
      Run();
    }
    for (const SCatalogItem& item : catalog) EXPECT_LT(item.GetEndOfCoverageTS(), 0x50000000) << KeyOf(item);
    size_t written = 0, all = 0;
    for (const SCatalogItem& item : catalog) written += static_cast<size_t>(item.GetTransactions());
    for (const auto& [key, groups] : Expected()) all += groups.size();
    EXPECT_LT(written, all);
    for (const auto& [key, item] : Loaded()) {
      DB2MinilogSet names;
      names.SetMinilogsPath(Minilogs());
      ExpectCounters(item, Read(names.MinilogName(item)));
    }
    Run();
    ExpectExactlyOnce(Expected());
  }
}

// Builds that fail between records and inside a transaction's group: the
// error is reported, the catalog saved as far as whole transactions were
// written, and the next build completes the minilogs exactly once.
TEST_F(MinilogBuildTest, FailedBuildResumes) {
  const uint64_t records = Truth().records.size();
  for (uint64_t n : {records / 4, records * 2 / 3}) {
    SCOPED_TRACE(n);
    fs::remove_all(Minilogs());
    {
      StoppingLogs logs(n, true);
      EXPECT_EQ(qevtest::KeyOf([&] { Run(); }), "QEV0181E");
    }
    Run();
    ExpectExactlyOnce(Expected());
  }
  for (int lookup : {1, 3, 6}) {
    SCOPED_TRACE(lookup);
    fs::remove_all(Minilogs());
    {
      FailingTrackers trackers(lookup);
      EXPECT_EQ(qevtest::KeyOf([&] { Run(); }), "QEV0181E");
    }
    for (const auto& [key, item] : Loaded()) {
      DB2MinilogSet names;
      names.SetMinilogsPath(Minilogs());
      ExpectCounters(item, Read(names.MinilogName(item)));
    }
    Run();
    ExpectExactlyOnce(Expected());
  }
}

// A build whose catalog was never saved (killed after writing): the next
// build cuts each minilog back to its catalog entry and writes the rest
// again, once.
TEST_F(MinilogBuildTest, MinilogsAheadOfTheirCatalogAreCutBack) {
  const long middle = MiddleTime();
  Run([middle](DB2MinilogSet& s) { s.SetEndDateTime(static_cast<time_t>(middle)); });
  const fs::path saved = m_dir / "saved";
  fs::create_directories(saved);
  for (const char* f : {"Catalog.mlg", "Catalog.mlx", "mmver"}) fs::copy_file(Minilogs() + "/" + f, saved / f);
  Run();
  for (const char* f : {"Catalog.mlg", "Catalog.mlx", "mmver"})
    fs::copy_file(saved / f, Minilogs() + "/" + f, fs::copy_options::overwrite_existing);

  qevtest::ReportRecorder recorder;
  Run();
  int cut = 0;
  for (const auto& e : recorder.events) cut += e.key == "QEV0933W";
  EXPECT_GT(cut, 0);
  ExpectExactlyOnce(Expected());
}

// Runs of mlogmgr started while a build runs on the same minilog directory
// (with system storages and work files of their own): a second build, a
// listing and an SQL run are each refused before they read or change
// anything, and the first build ends as if alone.
TEST_F(MinilogBuildTest, RunsDuringABuildAreRefusedAndChangeNothing) {
  const std::vector<std::vector<std::string>> runs = {
      {"-d", "SAMPLE", "-S"}, {"-d", "SAMPLE", "-I"}, {"-d", "SAMPLE", "-q", "r"}};
  std::vector<qevtest::ProgramRun> results;
  const uint64_t at = Truth().records.size() / 2;
  {
    HookedLogs logs([&](uint64_t read) {
      if (read != at) return;
      for (const auto& args : runs) {
        const auto before = Snapshot();
        std::vector<std::string> all = args;
        all.insert(all.end(), {"-m", Minilogs(), "-s", m_dir / "sys2", "-w", m_dir / "work2"});
        results.push_back(qevtest::RunProgram(QEV_BINARY_DIR "/bin/mlogmgr", all));
        EXPECT_EQ(Snapshot(), before) << args.back();
      }
    });
    Run();
  }
  ASSERT_EQ(results.size(), runs.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(runs[i].back());
    EXPECT_EQ(results[i].exitCode, 1) << results[i].out << results[i].err;
    EXPECT_NE(results[i].err.find("QEV0840E " + Minilogs() + " is in use by another run"), std::string::npos)
        << results[i].err;
  }
  ExpectExactlyOnce(Expected());
}

// A build that cannot create a table's minilog (a directory stands where
// its data file goes) saves no entry for it; once the obstacle is gone the
// next build writes it whole. An entry whose files are gone later is not
// passed over: the build is refused naming it, and a rewrite (-r) makes it
// whole again.
TEST_F(MinilogBuildTest, AMinilogWithoutItsFilesIsNeverPassedOver) {
  const std::string orders = AppDmsMinilog("APP.ORDERS(5.4)");
  fs::create_directories(orders + ".mlg");
  EXPECT_NE(qevtest::KeyOf([&] { Run(); }), "");
  EXPECT_FALSE(Loaded().count("APP.ORDERS(5.4)"));
  fs::remove_all(orders + ".mlg");
  Run();
  ExpectExactlyOnce(Expected());

  fs::remove(orders + ".mlg");
  fs::remove(orders + ".mlx");
  const auto before = Snapshot();
  EXPECT_EQ(qevtest::KeyOf([&] { Run(); }), "QEV0936E");
  EXPECT_EQ(Snapshot(), before);
  Run([](DB2MinilogSet& s) { s.SetRegenerate(true); });
  ExpectExactlyOnce(Expected());
}

// A build over more tables than it may keep open: the descriptors it holds
// stay bounded, and every minilog is whole.
TEST_F(MinilogBuildTest, OpenMinilogsAreBounded) {
  ASSERT_GT(Expected().size(), 4u);
  m_maxOpen = 2;
  int first = -1, most = 0;
  {
    HookedLogs logs([&](uint64_t) {
      const int open = OpenDescriptors();
      if (first < 0) first = open;
      most = std::max(most, open);
    });
    Run();
  }
  // Two descriptors a minilog, and one log file beside the first.
  EXPECT_LE(most - first, 2 * 2 + 2);
  ExpectExactlyOnce(Expected());
}

// A build with a filter after one with a narrower filter: the selected
// tables that have no minilog yet are covered from the begin time, not from
// where the narrower build's minilog ends.
TEST_F(MinilogBuildTest, AWiderFilterCoversTablesWithoutAMinilogFromTheBegin) {
  const long middle = MiddleTime();
  Run([middle](DB2MinilogSet& s) {
    s.SetOwner("APP");
    s.SetTablename("ORDERS");
    s.SetEndDateTime(static_cast<time_t>(middle));
  });
  ASSERT_EQ(catalog.size(), 1u);
  Run([](DB2MinilogSet& s) { s.SetOwner("APP"); });
  auto expected = Expected();
  std::erase_if(expected, [](const auto& e) { return e.first.rfind("APP.", 0) != 0; });
  ASSERT_GT(expected.size(), 1u);
  ExpectExactlyOnce(expected);
}

}  // namespace

namespace {

// One build of the minilogs of the instance's SAMPLE into dir/minilogs.
std::vector<SCatalogItem> BuildInto(const qevtest::TempDir& dir,
                                    const std::function<void(DB2MinilogSet&)>& options = {}) {
  DB2CLIConnection connection("SAMPLE", nullptr, nullptr);
  connection.Connect();
  DB2MinilogSet set;
  set.SetConnection(&connection);
  set.SetSysStoragePath(dir / "sys");
  set.SetWorkPath(dir / "work");
  set.SetMinilogsPath(dir / "minilogs");
  set.SetSysIgnore(true);
  set.SetNeverAccessBackups(true);
  if (options) options(set);
  set.PreConfigure();
  set.Open(false);
  set.Build();
  set.Close(true);
  return set.GetCatalog();
}

// The records of a minilog: 'D' a data record, 'C' a commit record.
std::string Kinds(const std::string& name) {
  FileStorage store;
  store.Open(name.c_str(), somReadOnly);
  std::string out;
  DB2LogRecord record;
  for (int i = 0; i < store.GetNumRecords(); ++i) {
    store.Read(i, &record, nullptr);
    out += record.GetType() == DB2LogRecord::RT_NORMAL ? 'D' : 'C';
  }
  return out;
}

// Two transactions that commit in the same second: the first changes one
// table, the second a table it makes a new minilog for and then a third.
// A build that fails inside the second one's group (at the third table),
// then a build that resumes: each minilog holds its operation once.
TEST(MinilogSameSecondTest, CommitsOfOneSecondAreToldApartAfterAFailedBuild) {
  testkit::Workload workload;
  workload.script = [](testkit::WorkloadWriter& w) {
    uint32_t now = 1078905600;
    w.CreateTablespace({"APPSMS", 4, false, 4096, 2, 2}, "DB2INST1", now);
    for (const char* table : {"APP.AUDIT", "APP.BIGPAGE", "APP.CUSTOMER"})
      w.CreateTable(testkit::SampleWorkloadTable(table), "DB2INST1", now += 10);
    using testkit::Cell;
    const size_t first = w.Begin("ALICE");
    w.Insert(first, "APP.AUDIT", {Cell::Int(1), Cell::Text("one"), Cell::Text("2004-03-10-08.10.00.000000")});
    w.Commit(first, now += 10);
    const size_t second = w.Begin("BOB");
    w.Insert(second, "APP.BIGPAGE", {Cell::Int(2), Cell::Text("two"), Cell::Int(200)});
    w.Insert(second, "APP.CUSTOMER",
             {Cell::Int(3), Cell::Text("ANN"), Cell::Null(), Cell::Null(), Cell::Null(), Cell::Null()});
    w.Commit(second, now);
  };
  qevtest::SampleEnv env(&workload);
  qevtest::ScopedEnv tz("TZ", "UTC");
  qevtest::TempDir dir;
  {
    FailingTrackers trackers(2);
    EXPECT_EQ(qevtest::KeyOf([&] { BuildInto(dir); }), "QEV0181E");
  }
  const std::vector<SCatalogItem> catalog = BuildInto(dir);
  DB2MinilogSet names;
  names.SetMinilogsPath(dir / "minilogs");
  std::map<std::string, std::string> kinds;
  for (const SCatalogItem& item : catalog) kinds[KeyOf(item)] = Kinds(names.MinilogName(item));
  EXPECT_EQ(kinds, (std::map<std::string, std::string>{
                       {"APP.AUDIT(4.6)", "DC"}, {"APP.BIGPAGE(4.7)", "DC"}, {"APP.CUSTOMER(4.4)", "DC"}}));
  for (const SCatalogItem& item : catalog) EXPECT_EQ(item.GetInserts(), 1) << KeyOf(item);
}

// A table whose schema and name hold quotes, blanks, a '/' and non-ASCII
// letters: its minilog lies in its table space's directory under a name
// that says which table it is, and holds its operations. The output code
// page (-W) does not change the name; files an earlier build named through
// it are still found.
TEST(MinilogOddNameTest, MinilogOfAnOddlyNamedTable) {
  testkit::Workload workload;
  workload.script = [](testkit::WorkloadWriter& w) {
    uint32_t now = 1078905600;
    w.CreateTablespace({"APPSMS", 4, false, 4096, 2, 2}, "DB2INST1", now);
    testkit::WorkloadTableSpec spec = testkit::SampleWorkloadTable("APP.AUDIT");
    spec.table.creator = "My \"Schema\"";
    spec.table.name = "Tab/le ä b";
    w.CreateTable(spec, "DB2INST1", now += 10);
    const std::string table = spec.table.creator + "." + spec.table.name;
    auto row = [](int i) {
      return testkit::CellRow{testkit::Cell::Int(i), testkit::Cell::Text("step " + std::to_string(i)),
                              testkit::Cell::Text("2004-03-10-08.10.00.000000")};
    };
    const size_t t1 = w.Begin("ALICE");
    const uint32_t first = w.Insert(t1, table, row(1));
    w.Insert(t1, table, row(2));
    w.Commit(t1, now += 10);
    const size_t t2 = w.Begin("BOB");
    w.Delete(t2, table, first);
    w.Commit(t2, now += 10);
  };
  qevtest::SampleEnv env(&workload);
  qevtest::ScopedEnv tz("TZ", "UTC");
  qevtest::TempDir dir;
  const std::vector<SCatalogItem> catalog = BuildInto(dir);
  DB2MinilogSet set;
  set.SetMinilogsPath(dir / "minilogs");
  ASSERT_EQ(catalog.size(), 1u);
  const SCatalogItem& item = catalog[0];
  EXPECT_EQ(Text(item.GetTableOwner()), "\"My \"\"Schema\"\"\"");
  EXPECT_EQ(Text(item.GetTableName()), "\"Tab/le ä b\"");
  EXPECT_EQ(item.GetInserts(), 2);
  EXPECT_EQ(item.GetDeletes(), 1);
  EXPECT_EQ(item.GetTransactions(), 2);
  const std::string name = set.MinilogName(item);
  EXPECT_EQ(name, std::string(dir / "minilogs") +
                      "/SAMPLE/NODE0000/IBMDEFAULTGROUP/APPSMS/\"My \"\"Schema\"\"\".\"Tab%2Fle ä b\"(4.6)");
  // The files, named as every store is: double quotes written as single ones.
  EXPECT_TRUE(fs::exists(std::string(dir / "minilogs") +
                         "/SAMPLE/NODE0000/IBMDEFAULTGROUP/APPSMS/'My ''Schema'''.'Tab%2Fle ä b'(4.6).mlg"));
  EXPECT_EQ(Kinds(name), "DDCDC");  // two inserts, a commit, a delete, a commit

  // Built with another output code page: the same name.
  qevtest::TempDir other;
  struct Restore {
    ~Restore() { ConverterManager::getInstance()->setAlias(ConverterManager::CONSOLE, ucnv_getDefaultName()); }
  } restore;
  const auto latin1 = [](DB2MinilogSet& s) { s.SetOutputCodePage("ISO-8859-1"); };
  const std::vector<SCatalogItem> again = BuildInto(other, latin1);
  ASSERT_EQ(again.size(), 1u);
  DB2MinilogSet otherNames;
  otherNames.SetMinilogsPath(other / "minilogs");
  const std::string now = otherNames.MinilogName(again[0]);
  EXPECT_EQ(now, std::string(other / "minilogs") + name.substr(name.find("/SAMPLE/")));

  // Files named in that code page by an earlier build are found and
  // extended, not reported missing.
  const std::string earlier = std::string(other / "minilogs") +
                              "/SAMPLE/NODE0000/IBMDEFAULTGROUP/APPSMS/'My ''Schema'''.'Tab%2Fle \xe4 b'(4.6)";
  for (const char* ext : {".mlg", ".mlx"}) fs::rename(MinilogFiles::OnDisk(now) + ext, earlier + ext);
  qevtest::ReportRecorder recorder;
  const std::vector<SCatalogItem> found = BuildInto(other, latin1);
  for (const auto& e : recorder.events) EXPECT_NE(e.key, "QEV0930W") << e.text;
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].GetTransactions(), 2);
  EXPECT_EQ(Kinds(earlier), "DDCDC");
}

}  // namespace
