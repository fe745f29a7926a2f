// Finding a table's history entry by (table-space id, table id, time): the
// index lookup alone (the record number of the entry in force) and the
// whole lookup that also reads the record from a History store on disk and
// decodes it. Histories of 1,000, 10,000 and 100,000 entries spread over
// 1,000 tables (1, 10 and 100 entries a table), and 100,000 entries over
// 10,000 tables; the time per lookup must grow with the logarithm of the
// entries, not with their number.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "foundation/Block.h"
#include "foundation/FileStorage.h"
#include "history/HistoryEntry.h"
#include "history/TFTMap.h"

namespace {

constexpr long kStart = 1100000000;

struct Query {
  int tid, fid;
  long t;
};

// A history of `entries` entries over `tables` tables, in log order: each
// step one table gets its next event a few seconds after the last one, so
// each table's entries rise in time and identity.
struct History {
  History(int entries, int tables) {
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> pick(0, tables - 1), gap(1, 5);
    long now = kStart;
    uint64_t urid = 0x1000;
    for (int ix = 0; ix < entries; ++ix) {
      const int table = ix < tables ? ix : pick(gen);  // every table is created first
      now += gap(gen);
      urid += 0x40;
      map.Add(2 + table / 500, table, now, SUniqueID(ToLSN(urid), ToLSN(urid - 0x20)), ix,
              ix < tables ? ha_CreateTable : ha_AlterTable);
    }
    std::uniform_int_distribution<long> when(kStart, now + 100);
    for (int q = 0; q < 4096; ++q) {
      const int table = pick(gen);
      queries.push_back({2 + table / 500, table, when(gen)});
    }
  }
  TFTMap map;
  std::vector<Query> queries;
};

HistoryEntry Sample(int ix) {
  HistoryEntry e;
  e.action = ix == 0 ? ha_CreateTable : ha_AlterTable;
  e.tstamp = kStart + ix;
  e.Creator = icu::UnicodeString("DB2INST1");
  e.Name = icu::UnicodeString(("TABLE_" + std::to_string(ix)).c_str());
  e.Tablespace = icu::UnicodeString("USERSPACE1");
  for (const char* c : {"ID", "NAME", "CITY", "AMOUNT", "CREATED"}) {
    SDB2LogRecordDataField f;
    f.m_usName = icu::UnicodeString(c);
    f.m_usTypeName = icu::UnicodeString("VARCHAR");
    f.m_nTypeCode = 257;
    f.m_nLength = 40;
    e.structure.push_back(f);
  }
  e.old_structure = e.structure;
  return e;
}

// The History store of a history: one record per entry.
std::string StoreOf(int entries) {
  const std::string name = bench::ProgramDir().path() + "/History" + std::to_string(entries);
  FileStorage s;
  s.Open(name.c_str(), somCreate);
  for (int ix = 0; ix < entries; ++ix) {
    Block b;
    b << Sample(ix);
    s.AddBlock(b, -1);
  }
  s.Close();
  return name;
}

void BM_IndexLookup(benchmark::State& state) {
  const History h(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  size_t i = 0;
  int64_t found = 0;
  for (auto _ : state) {
    const Query& q = h.queries[i++ & 4095];
    const int ix = h.map.GetIndex(q.tid, q.fid, q.t);
    found += ix >= 0;
    benchmark::DoNotOptimize(ix);
  }
  state.counters["found%"] = 100.0 * static_cast<double>(found) / static_cast<double>(state.iterations());
}

void BM_EntryLookup(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  const History h(entries, static_cast<int>(state.range(1)));
  FileStorage store;
  store.Open(StoreOf(entries).c_str(), somReadOnly);
  HistoryEntry e;
  Block b;
  size_t i = 0;
  for (auto _ : state) {
    const Query& q = h.queries[i++ & 4095];
    const int ix = h.map.GetIndex(q.tid, q.fid, q.t);
    if (ix < 0) continue;
    store.ReadBlock(ix, &b, nullptr);
    b >> e;
    benchmark::DoNotOptimize(e.tstamp);
  }
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({1000, 1000})->Args({10000, 1000})->Args({100000, 1000})->Args({100000, 10000});
  b->ArgNames({"entries", "tables"})->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_IndexLookup)->Apply(Sizes);
BENCHMARK(BM_EntryLookup)->Apply(Sizes);

int main(int argc, char** argv) { return bench::Main(argc, argv); }
