// The transaction splitter: records per second for 1,000,000 records in
// 100,000 transactions of ten records (nine inserts and a commit), with a
// given number of transactions open at once, copied or taken over by a
// splitter whose one receiver keeps the type-78 records and is emptied after
// each commit (as the log reports use it); beside it the cost of decoding
// the same records alone. And the peak resident memory of a process holding
// one open transaction of 200,000 records, with memory stores (which go on
// in a file store past the splitter's memory limit) and with the file
// stores of memory economy, measured in a fresh process (its VmHWM) against
// one that only sets up.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "LogRecordBuilder.h"
#include "RowWriter.h"
#include "foundation/FileHelpers.h"
#include "foundation/MemoryStorage.h"
#include "logs/DB2LogRecord.h"
#include "logs/DB2LogSplitter.h"
#include "logs/FilterRules.h"
#include "logs/Rule_Generic.h"
#include "logs/Rule_NormalOnly.h"
#include "logs/XActionCallback.h"

using namespace testkit;

namespace {

constexpr int kTransactions = 100000;
constexpr int kRecordsPerTransaction = 10;
constexpr int kLongTransaction = 200000;
constexpr const char* kChildFlag = "--long-transaction";

// Raw records in the read-log form; LSN at 0, PrevTranLSN at 14, URID at 20.
struct Templates {
  Templates() {
    RowWriter rw({Column::Of(FieldType::kInteger), Column::Of(FieldType::kVarchar, 100)});
    Bytes row = rw.Normal({Value::Data(RowWriter::Int32(42)),
                           Value::Data(RowWriter::Text("a row of a table with some text in its varying column, "
                                                       "about a hundred bytes long in all"))});
    LogHeader h;
    h.type = LogType::kNormal;
    insert = LogRecordBuilder::Raw(h, LogRecordBuilder::Insert({2, 5, 1}, row));
    h.type = LogType::kNormalCommit;
    commit = LogRecordBuilder::Raw(h, LogRecordBuilder::CommitBody(0x84, 1100000000, "BENCH"));
  }
  Bytes insert, commit;
};

void Put(Bytes& raw, size_t at, uint64_t lsn) {
  Lsn b = LsnOf(lsn);
  memcpy(raw.data() + at, b.data(), 6);
}

// Decodes the next record of an interleaved log into r: transactions of ten
// records, `open` of them at a time, served round robin; each new
// transaction takes the next LSN as its URID.
class InterleavedLog {
 public:
  explicit InterleavedLog(int open) : m_slots(open) {}

  bool Next(DB2LogRecord& r) {
    for (size_t tries = 0; tries < m_slots.size(); ++tries) {
      Slot& s = m_slots[m_next];
      m_next = (m_next + 1) % m_slots.size();
      if (s.done == kRecordsPerTransaction || s.done == 0) {
        if (m_started == kTransactions) continue;
        ++m_started;
        s.urid = m_lsn + 1;
        s.prev = 0;
        s.done = 0;
      }
      Bytes& raw = s.done == kRecordsPerTransaction - 1 ? m_t.commit : m_t.insert;
      ++m_lsn;
      Put(raw, 0, m_lsn);
      Put(raw, 14, s.prev);
      Put(raw, 20, s.urid);
      r.Open(reinterpret_cast<const char*>(raw.data()), static_cast<unsigned int>(raw.size()));
      s.prev = m_lsn;
      ++s.done;
      return true;
    }
    return false;
  }

 private:
  struct Slot {
    uint64_t urid = 0, prev = 0;
    int done = 0;
  };
  Templates m_t;
  std::vector<Slot> m_slots;
  size_t m_next = 0;
  int m_started = 0;
  uint64_t m_lsn = 0x1000;
};

// Empties the receiver's store after each transaction, as the reports do.
class EmptyAfterCommit : public XActionCallback {
 public:
  explicit EmptyAfterCommit(Storage* s) : m_s(s) {}
  bool operator()(XAction*, bool) override {
    m_s->Clear();
    return true;
  }

 private:
  Storage* m_s;
};

FilterRules* NormalOnly() {
  auto* rules = new FilterRules(true);
  rules->Add(new Rule_NormalOnly);
  rules->Add(new Rule_Generic(false));
  return rules;
}

void BM_DecodeOnly(benchmark::State& state) {
  int64_t records = 0;
  for (auto _ : state) {
    InterleavedLog log(static_cast<int>(state.range(0)));
    DB2LogRecord r;
    while (log.Next(r)) ++records;
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(records);
}

void BM_Splitter(benchmark::State& state) {
  int64_t records = 0;
  for (auto _ : state) {
    InterleavedLog log(static_cast<int>(state.range(0)));
    MemoryStorage bulk;
    bulk.Open("bulk", somTemporary);
    DB2LogSplitter splitter;
    splitter.SetWorkDirectory(bench::ProgramDir().path());
    splitter.SetMemoryEconomy(state.range(1) != 0);
    splitter.RegisterStorage(&bulk, NormalOnly());
    splitter.RegisterCallback(new EmptyAfterCommit(&bulk));
    const bool take = state.range(2) != 0;
    DB2LogRecord r;
    while (log.Next(r)) {
      if (take)
        splitter.TakeRecord(r);
      else
        splitter.ProcessRecord(r);
      ++records;
    }
    if (splitter.GetNumXActions() != 0) state.SkipWithError("transactions left open");
  }
  state.SetItemsProcessed(records);
}

// The peak resident set of this process in KiB (VmHWM): unlike ru_maxrss,
// it starts afresh at exec and so leaves out the pages of the process that
// started this one.
long OwnPeakKiB() {
  FILE* f = fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kib = -1;
  while (fgets(line, sizeof line, f))
    if (sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  fclose(f);
  return kib;
}

// Runs this program afresh with the arguments and returns the peak
// resident set it reports (-1 when it fails).
long ChildPeakKiB(const std::vector<std::string>& args) {
  std::string self = "/proc/self/exe";
  std::vector<std::string> copy = args;
  std::vector<char*> argv{self.data()};
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  char buf[64];
  for (ssize_t n; rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return atol(out.c_str());
}

// One transaction of 200,000 inserts, then its commit: the receiver's rules
// keep nothing, so every record is read back and the receiver stays empty.
void OneLongTransaction(bool economy, bool feed) {
  Templates t;
  MemoryStorage none;
  none.Open("none", somTemporary);
  DB2LogSplitter splitter;
  splitter.SetWorkDirectory(bench::ProgramDir().path());
  splitter.SetMemoryEconomy(economy);
  auto* rules = new FilterRules(false);
  rules->Add(new Rule_Generic(false));
  splitter.RegisterStorage(&none, rules);
  if (!feed) return;
  DB2LogRecord r;
  const uint64_t urid = 0x1001;
  uint64_t prev = 0;
  for (int i = 0; i <= kLongTransaction; ++i) {
    Bytes& raw = i == kLongTransaction ? t.commit : t.insert;
    Put(raw, 0, urid + i);
    Put(raw, 14, prev);
    Put(raw, 20, urid);
    r.Open(reinterpret_cast<const char*>(raw.data()), static_cast<unsigned int>(raw.size()));
    splitter.ProcessRecord(r);
    prev = urid + i;
  }
  if (splitter.GetNumXActions() != 0) exit(2);
}

void BM_LongTransactionPeakMemory(benchmark::State& state) {
  const bool economy = state.range(0) != 0;
  long base = 0, peak = 0;
  for (auto _ : state) {
    base = ChildPeakKiB({kChildFlag, economy ? "1" : "0", "setup"});
    peak = ChildPeakKiB({kChildFlag, economy ? "1" : "0", "feed"});
  }
  if (base < 0 || peak < 0) state.SkipWithError("child failed");
  state.counters["base_MiB"] = base / 1024.0;
  state.counters["peak_MiB"] = peak / 1024.0;
  state.counters["growth_MiB"] = (peak - base) / 1024.0;
  state.counters["bytes_per_record"] = (peak - base) * 1024.0 / kLongTransaction;
}

}  // namespace

BENCHMARK(BM_DecodeOnly)->Arg(100)->Unit(benchmark::kMillisecond);
// Arguments: transactions open at once, memory economy, records taken over
// (TakeRecord, as the summary pass feeds them) rather than copied.
BENCHMARK(BM_Splitter)
    ->Args({100, 0, 0})
    ->Args({100, 0, 1})
    ->Args({10000, 0, 0})
    ->Args({10000, 0, 1})
    ->Args({100000, 0, 1})
    ->Args({100, 1, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongTransactionPeakMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// "--long-transaction <economy 0|1> <setup|feed>" runs one measured child.
int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], kChildFlag) == 0) {
    OneLongTransaction(strcmp(argv[2], "1") == 0, strcmp(argv[3], "feed") == 0);
    printf("%ld\n", OwnPeakKiB());
    return 0;
  }
  return bench::Main(argc, argv);
}
