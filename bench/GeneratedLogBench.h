// What the report benchmarks share: a generated log of about 1 GB in a
// stand-in instance (QEV_BENCH_SUMMARY_MB sets another size), a tracker
// that knows the generated tables (names, table spaces and column
// structures, whatever the time), and a listener that formats every line as
// the console would and drops it.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "GeneratedInstance.h"
#include "SampleInstance.h"
#include "Workload.h"
#include "WorkloadGenerator.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/QEVApplication.h"
#include "foundation/UIDirector.h"
#include "foundation/UIEvent.h"
#include "foundation/UIListener.h"
#include "history/Archeologist.h"
#include "history/ArcheologistFactory.h"
#include "logs/SDB2LogRecordDataField.h"

namespace bench {

namespace fs = std::filesystem;

// The generated instance and the files of its log.
struct GeneratedLogInstance {
  bench::ScratchDir dir;
  testkit::GeneratedInstance instance;
  std::string archive;  // the archived files' directory
  std::vector<std::string> files;
  uint64_t bytes = 0;

  GeneratedLogInstance() {
    instance = BuildRecoverableInstance(dir.path(), "QEV_BENCH_SUMMARY_MB");
    testkit::SampleInstance client(instance.home, instance.instance);
    archive = testkit::ArchiveDirectory(client, instance.database);
    // The last file archived as well (as by ARCHIVE LOG): the pass reads
    // every file as an archived one, so that the benchmark measures the
    // pass and not the read-log stand-in (one call per active record, each
    // opening the stand-in's state, a cost a real DB2 does not have).
    const std::string active = testkit::LogFileName(instance.log.files - 1);
    fs::copy_file(testkit::LogPathOf(instance.database) + "/" + active, archive + "/" + active);
    AddLogFiles(archive, files);
    bytes = bench::TotalFileBytes(files);
  }
};

inline GeneratedLogInstance& Log() {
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
  using Archeologist::GetCorrectTableStructure;
  // Answers from its script: no system storages to prepare or walk.
  void InitializeSysStorages(bool) override {}
  void CreateSysStorages(bool, bool) override {}
  // The script knows every table already.
  void ParseTransaction(Storage*) override {}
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

  ArcheoRet GetCorrectTableStructure(long, int tid, int fid, std::vector<SDB2LogRecordDataField>* out) override {
    return Structure(tid, fid, out);
  }
  ArcheoRet GetCorrectTableStructure(int tid, int fid, const SUniqueID&,
                                     std::vector<SDB2LogRecordDataField>* out) override {
    return Structure(tid, fid, out);
  }

 private:
  ArcheoRet Structure(int tid, int fid, std::vector<SDB2LogRecordDataField>* out) const {
    const testkit::CatalogTable* t = Find(tid, fid);
    if (t == nullptr) return aret_NoDataFound;
    out->clear();
    for (const testkit::CatalogColumn& c : t->columns) {
      std::vector<SColConstraint> none;
      out->emplace_back(icu::UnicodeString::fromUTF8(c.name), icu::UnicodeString::fromUTF8(c.typeName),
                        icu::UnicodeString(), c.nullable, c.length, c.scale, none, c.generated,
                        icu::UnicodeString(), false, "", c.identity, c.forBitData);
    }
    return aret_Success;
  }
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



// `cat` of the generated log's files: the yardstick of the report passes.
inline void BM_CatLog(benchmark::State& state) {
  GeneratedLogInstance& log = Log();
  for (auto _ : state) {
    if (!Cat(log.files)) {
      state.SkipWithError("cat failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log.bytes));
}

// The main of a benchmark over the generated log: the log's instance is the
// one the passes connect to.
inline int RunOverGeneratedLog(int argc, char** argv) {
  QEVApplication::getInstance(argv[0]);
  return Main(argc, argv, [] {
    GeneratedLogInstance& log = Log();
    UseInstance(log.instance.home, log.instance.instance.c_str());
  });
}

}  // namespace bench
