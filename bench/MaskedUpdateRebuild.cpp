// Masked updates of one table rebuilt over a window of 100,000 log records:
// one reconstructor per masked update (each replays the window up to its
// record) beside one shared forward pass for all of them. Reports the log
// records read per rebuilt row and the time per rebuilt row.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "LogRecordBuilder.h"
#include "SampleInstance.h"
#include "db2access/DB2CLIConnection.h"
#include "history/MetaInformer.h"
#include "logs/DB2Log.h"
#include "logs/DB2LogFactory.h"
#include "logs/DB2LogRecord.h"
#include "reconstruct/Reconstructor.h"

using testkit::Bytes;
using testkit::LogHeader;
using testkit::LogRecordBuilder;
using testkit::RowTarget;

namespace {

constexpr int kWindow = 100000;

// A log held in memory.
class MemoryLog : public DB2Log {
 public:
  // Holds only a pointer, so the vector must outlive the log and stay unchanged while it is read.
  explicit MemoryLog(const std::vector<DB2LogRecord>* records) : m_records(records) {}
  bool Open(DB2CLIConnection&) override {
    // Rewinds to the first record, so each open replays the window from its start.
    m_pos = 0;
    return true;
  }
  bool Read(DB2LogRecord& rec) override {
    // At the end rec is left as it was, and further calls keep returning false until the next
    // Open.
    if (m_pos >= m_records->size()) return false;
    rec = (*m_records)[m_pos++];
    return true;
  }
  void Close() override {}

 private:
  const std::vector<DB2LogRecord>* m_records;
  size_t m_pos = 0;
};

class MemoryLogFactory : public DB2LogFactory {
 public:
  // Replace receives this factory for as long as it lives. Each benchmark declares its Window
  // first, so the records are destroyed after the factory that points at them.
  explicit MemoryLogFactory(const std::vector<DB2LogRecord>* records) : m_records(records) { Replace(this); }
  ~MemoryLogFactory() override { Replace(nullptr); }
  // The factory keeps no pointer to the log it returns. Each log has its own position, so two
  // readers of the same records do not disturb each other.
  DB2Log* Create() override { return new MemoryLog(m_records); }

 private:
  const std::vector<DB2LogRecord>* m_records;
};

DB2LogRecord Make(const LogHeader& h, const Bytes& body) {
  const Bytes raw = LogRecordBuilder::Raw(h, body);
  DB2LogRecord r;
  r.Open(reinterpret_cast<const char*>(raw.data()), static_cast<unsigned>(raw.size()));
  return r;
}

Bytes Row(uint8_t fill) {
  Bytes r(64, fill);
  r[0] = 0;
  r[1] = 1;
  // The length is taken from the vector, so it follows the row size: 64 here.
  testkit::PutU16(r, 2, static_cast<uint16_t>(r.size()));
  r[4] = 1;
  return r;
}

// The window: N rows of table (2, 4) inserted first, each masked once at
// an even spread; the rest updates of another table. Transactions of ten
// records and a commit, one second apart.
struct Window {
  std::vector<DB2LogRecord> records;
  // Copies of the masked update records, in log order; the k-th one changes the k-th inserted row.
  std::vector<DB2LogRecord> targets;
  long lastTime = 0;

  explicit Window(int n) {
    uint64_t lsn = 0x100;
    uint64_t urid = 1;
    uint32_t time = 1000;
    // Dividing by n + 1 keeps the last update inside the window: for n = 10 the spread is 9090 and
    // the tenth update falls due at record 90,900.
    const int spread = kWindow / (n + 1);
    int masked = 0;
    int inserted = 0;
    const RowTarget other{2, 5, 256};
    // Checked once per transaction, so the window ends on a commit and may pass kWindow: 9091
    // transactions of 11 records make 100,001.
    while (static_cast<int>(records.size()) < kWindow) {
      LogHeader h;
      h.urid = testkit::LsnOf(++urid);
      for (int i = 0; i < 10; ++i) {
        h.lsn = testkit::LsnOf(lsn += 0x10);
        Bytes body;
        bool target = false;
        // Inserts come before all else, so every masked update finds its row earlier in the log.
        // For n = 1000 they fill the first 1100 records; by then 11 updates are due at a spread of
        // 99, and these follow one another directly.
        if (inserted < n) {
          body = LogRecordBuilder::Insert(RowTarget{2, 4, 70000u * 256 + static_cast<uint32_t>(inserted)}, Row(1));
          ++inserted;
        } else if (masked < n && static_cast<int>(records.size()) >= spread * (masked + 1)) {
          body = LogRecordBuilder::PartialMaskedUpdate(RowTarget{2, 4, 70000u * 256 + static_cast<uint32_t>(masked)},
                                                       9, Bytes{1, 2, 3, 4});
          ++masked;
          target = true;
        } else {
          body = LogRecordBuilder::Update(other, Row(2), Row(3));
        }
        records.push_back(Make(h, body));
        if (target) targets.push_back(records.back());
        // Chains the transaction's records backwards; the commit below then points at the last
        // operation. The header is new for each transaction, so no chain crosses a commit.
        h.prevTranLsn = h.lsn;
      }
      h.type = testkit::LogType::kNormalCommit;
      h.lsn = testkit::LsnOf(lsn += 0x10);
      records.push_back(Make(h, LogRecordBuilder::CommitBody(h.type, time, "BENCH")));
      // Keeps the time of the commit just written, before the step to the next second.
      lastTime = time++;
    }
  }
};

class Instance {
 public:
  Instance() {
    const std::string home = m_dir.path() + "/home";
    testkit::SampleInstance instance(home, "db2inst1");
    instance.CreateDatabase("BENCH");
    bench::UseInstance(home);
    m_connection = std::make_unique<DB2CLIConnection>("BENCH", nullptr, nullptr);
  }
  DB2CLIConnection* Connection() { return m_connection.get(); }

 private:
  // Declared before the connection, so the directory is destroyed after it.
  bench::ScratchDir m_dir;
  std::unique_ptr<DB2CLIConnection> m_connection;
};

Instance& TheInstance() {
  // Built on the first call and shared by both benchmarks.
  static Instance instance;
  return instance;
}

void BM_OneReconstructorPerUpdate(benchmark::State& state) {
  const Window window(static_cast<int>(state.range(0)));
  MemoryLogFactory logs(&window.records);
  MetaInformer meta;
  long read = 0;
  for (auto _ : state) {
    for (const DB2LogRecord& t : window.targets) {
      // The window is const and the call takes a non-const pointer, so each rebuild works on its
      // own copy.
      DB2LogRecord target = t;
      Reconstructor r(TheInstance().Connection(), nullptr, 0, nullptr, window.lastTime);
      if (!r.ReconstructMaskedUpdate(&target, meta, rd_Forward)) state.SkipWithError("not rebuilt");
    }
  }
  // Each replay reads the window from its start up to its record.
  for (size_t i = 0; i < window.targets.size(); ++i) read += kWindow * static_cast<long>(i + 1) / (state.range(0) + 1);
  // The count is calculated from the even spread, not measured, and covers one iteration: for n =
  // 10 it comes to 49,999.5 records per row, about half the window.
  state.counters["records_per_row"] = static_cast<double>(read) / static_cast<double>(window.targets.size());
  // The inverted rate is seconds per row: 10 rows in 2 s are 5 per second, reported as 0.2 s.
  state.counters["rows"] = benchmark::Counter(static_cast<double>(state.iterations() * window.targets.size()),
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_OneSharedPass(benchmark::State& state) {
  const Window window(static_cast<int>(state.range(0)));
  MemoryLogFactory logs(&window.records);
  std::vector<DB2LogRecord> copies = window.targets;
  std::vector<DB2LogRecord*> targets;
  // The pointers lead into copies, which must not grow or shrink from here on.
  for (DB2LogRecord& r : copies) targets.push_back(&r);
  long read = 0;
  for (auto _ : state) {
    Reconstructor r(TheInstance().Connection(), nullptr, 0, nullptr, window.lastTime);
    r.SetBaseTime(0);
    const auto results = r.RollForwardMany(nullptr, targets);
    for (const auto& m : results)
      if (!m.known) state.SkipWithError("not rebuilt");
    // Assigned rather than summed, because each iteration has a new reconstructor; the counter
    // below divides one pass by all its rows.
    read = r.GetRecordsRead();
  }
  state.counters["records_per_row"] = static_cast<double>(read) / static_cast<double>(targets.size());
  state.counters["rows"] = benchmark::Counter(static_cast<double>(state.iterations() * targets.size()),
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

// The replayed records grow with the number of updates, about 50,000 for each; 1000 updates would
// take some 50 million, and only the shared pass runs at that size.
BENCHMARK(BM_OneReconstructorPerUpdate)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OneSharedPass)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) { return bench::Main(argc, argv); }
