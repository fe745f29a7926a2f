// The summary pass of the log report over a generated log of about 1 GB
// (QEV_BENCH_SUMMARY_MB sets another size): about 1,000,000 records of
// 50 tables in 100,000 transactions, read by the log reader from the
// archived files of a stand-in instance, at report
// levels 0 (a line per record) and 2 (a table per transaction), beside
// `cat` of the same files in the same run. Every report line is formatted
// as the console would format it, then dropped. Table names come from a
// tracker that answers from the generated tables (the catalog walk is
// measured elsewhere); the pass writes its work storages as in a real run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "SampleInstance.h"
#include "Workload.h"
#include "WorkloadGenerator.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/Exception.h"
#include "foundation/QEVApplication.h"
#include "foundation/UIDirector.h"
#include "foundation/UIEvent.h"
#include "foundation/UIListener.h"
#include "history/Archeologist.h"
#include "history/ArcheologistFactory.h"
#include "logs/DB2ArchiveLog.h"
#include "reports/DB2LogReport.h"


namespace fs = std::filesystem;

namespace {

// The generated instance and the files of its log.
struct GeneratedLogInstance {
  bench::ScratchDir dir;
  testkit::GeneratedInstance instance;
  std::string archive;  // the archived files' directory
  std::vector<std::string> files;
  uint64_t bytes = 0;

  GeneratedLogInstance() {
    testkit::GeneratorOptions o;
    if (const char* mb = std::getenv("QEV_BENCH_SUMMARY_MB")) o.targetBytes = std::strtoull(mb, nullptr, 10) << 20;
    instance = testkit::BuildGeneratedInstance(dir.path(), o);
    testkit::SampleInstance client(instance.home, instance.instance);
    archive = testkit::ArchiveDirectory(client, instance.database);
    client.SetDbConfig(instance.database.name, 23, "u16", "1");  // LOGRETAIN: recoverable
    // The last file archived as well (as by ARCHIVE LOG): the pass reads
    // every file as an archived one. The read-log stand-in reads the active
    // file from its start at every call, a cost of the platform stand-in
    // that a real DB2 does not have.
    const std::string active = testkit::LogFileName(instance.log.files - 1);
    fs::copy_file(testkit::LogPathOf(instance.database) + "/" + active, archive + "/" + active);
    for (const auto& e : fs::directory_iterator(archive))
      if (e.path().extension() == ".LOG") files.push_back(e.path().string());
    bytes = bench::TotalFileBytes(files);
  }
};

GeneratedLogInstance& Log() {
  static GeneratedLogInstance log;
  return log;
}

// A tracker that names the generated tables (table space GENSPACE) and
// nothing else, whatever the time.
class GeneratedTables : public Archeologist {
 public:
  GeneratedTables(DB2CLIConnection& conn, short node, const std::string& path, bool readOnly,
                  const std::vector<testkit::CatalogTable>& tables)
      : Archeologist(conn, node, path, readOnly) {
    for (const testkit::CatalogTable& t : tables) m_tables[Key(t.tid, t.fid)] = &t;
  }
  using Archeologist::GetCorrectNGTS;
  using Archeologist::GetCorrectTableName;
  ArcheoRet GetCorrectTableName(long, int tid, int fid, icu::UnicodeString* owner,
                                icu::UnicodeString* name) override {
    const testkit::CatalogTable* t = Find(tid, fid);
    if (t == nullptr) return aret_NoDataFound;
    if (owner) *owner = icu::UnicodeString::fromUTF8(t->creator);
    if (name) *name = icu::UnicodeString::fromUTF8(t->name);
    return aret_Success;
  }
  ArcheoRet GetCorrectNGTS(long, int tid, int fid, icu::UnicodeString* nodegroup, icu::UnicodeString* tablespace,
                           icu::UnicodeString*, icu::UnicodeString*) override {
    const testkit::CatalogTable* t = Find(tid, fid);
    if (t == nullptr) return aret_NoDataFound;
    if (nodegroup) *nodegroup = u"IBMDEFAULTGROUP";
    if (tablespace) *tablespace = icu::UnicodeString::fromUTF8(t->tbspace);
    return aret_Success;
  }

 private:
  static int Key(int tid, int fid) { return tid << 16 | fid; }
  const testkit::CatalogTable* Find(int tid, int fid) const {
    auto it = m_tables.find(Key(tid, fid));
    return it == m_tables.end() ? nullptr : it->second;
  }
  std::map<int, const testkit::CatalogTable*> m_tables;
};

class GeneratedTablesFactory : public ArcheologistFactory {
 public:
  explicit GeneratedTablesFactory(const std::vector<testkit::CatalogTable>& tables) : m_tables(tables) {
    ArcheologistFactory::Replace(this);
  }
  ~GeneratedTablesFactory() override { ArcheologistFactory::Replace(nullptr); }
  Archeologist* Create(DB2CLIConnection& conn, short node, const std::string& path, bool readOnly) override {
    return new GeneratedTables(conn, node, path, readOnly, m_tables);
  }

 private:
  const std::vector<testkit::CatalogTable>& m_tables;
};

// Formats every line as the console listener would, and drops it.
class FormattingListener : public UIListener {
 public:
  FormattingListener() { UIDirector::addListener(this); }
  ~FormattingListener() override { UIDirector::removeListener(this); }
  int prompt(UIEvent&) override { return -1; }
  void status(UIEvent& event) override {
    icu::UnicodeString text;
    event.GetMessage(text);
    ++lines;
    chars += static_cast<uint64_t>(text.length());
  }
  uint64_t lines = 0;
  uint64_t chars = 0;
};


void BM_CatLog(benchmark::State& state) {
  GeneratedLogInstance& log = Log();
  for (auto _ : state) {
    if (!bench::Cat(log.files)) {
      state.SkipWithError("cat failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log.bytes));
}
BENCHMARK(BM_CatLog)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SummaryPass(benchmark::State& state) {
  GeneratedLogInstance& log = Log();
  const int level = static_cast<int>(state.range(0));
  const std::string work = bench::ProgramDir().path() + "/work";
  GeneratedTablesFactory trackers(log.instance.log.tables);
  FormattingListener listener;
  DB2ArchiveLog::Cache_SetBase((bench::ProgramDir().path() + "/cache").c_str());
  int inserts = 0, updates = 0, deletes = 0;
  for (auto _ : state) {
    try {
      DB2CLIConnection connection(log.instance.database.alias.c_str(), nullptr, nullptr);
      connection.Connect();
      connection.AttachToContext();
      DB2LogReport report;
      report.SetConnection(&connection);
      report.SetWorkPath(work);
      report.SetSysStoragePath(bench::ProgramDir().path() + "/sysstorage");
      report.SetUserLogPath(log.archive);
      report.SetAmnesic(true);
      report.SetOptionX();  // archived files only
      report.SetVerbose(level);
      report.PreConfigure();
      report.Open();
      report.PrintBody();
      inserts = report.GetTotalInserts();
      updates = report.GetTotalUpdates();
      deletes = report.GetTotalDeletes();
      report.Close();
      connection.Disconnect();
    } catch (Exception& e) {
      state.SkipWithError(e.GetErrorMessage());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log.bytes));
  state.counters["records"] = static_cast<double>(log.instance.log.records);
  state.counters["transactions"] = static_cast<double>(log.instance.log.transactions);
  state.counters["operations"] = inserts + updates + deletes;
  state.counters["lines"] = static_cast<double>(listener.lines) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SummaryPass)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  QEVApplication::getInstance(argv[0]);
  if (!bench::ParseArguments(&argc, argv)) return 2;
  GeneratedLogInstance& log = Log();
  bench::UseInstance(log.instance.home, log.instance.instance.c_str());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
