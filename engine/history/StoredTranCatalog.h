#ifndef QEV_HISTORY_STOREDTRANCATALOG_H
#define QEV_HISTORY_STOREDTRANCATALOG_H

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/FileStorage.h"
#include "history/SCatalogTransaction.h"

// The transaction catalog of a log catalog as its "Transactions" store holds
// it, read in place instead of loaded: one entry per transaction of the
// database's log history is far more than a run needs at once. The store's
// records are in ascending URID order; a lookup bisects a sparse list of the
// URIDs of every kStride-th record, then reads the records of one stride.
// Entries the walk drops (RemoveActiveLog) are marked removed here and read
// past. Memory stays a small fraction of the store's size.
//
// Open reads every record once and checks it, so a damaged store is refused
// when it is opened, as a loaded one was. What that pass finds of the files
// last opened is kept for the process: opening the same unchanged files
// again (each archived-log reader of a row rebuild asks the catalog anew)
// skips the pass.
class StoredTranCatalog {
 public:
  static constexpr int32_t kStride = 32;

  StoredTranCatalog() = default;
  StoredTranCatalog(const StoredTranCatalog&) = delete;
  StoredTranCatalog& operator=(const StoredTranCatalog&) = delete;

  // Opens the store at path (both files exist) read-only. A record that is
  // not a transaction entry throws "QEV0720E" with the path, the record,
  // the mode name and the inner message; nothing changes then.
  void Open(const std::string& path);
  // Takes over a store from the keys of its records (saved: this process
  // wrote it from the catalog): its records need no check.
  // The keys of every kStride-th record and the last record's key, and the
  // records that started or ended in the active log, as Open finds them.
  // What a stride of records spans: their terminal times, the least start
  // log and the greatest end log (unsigned), and whether a time is 0.
  struct Span {
    int32_t minTime;
    int32_t maxTime;
    uint32_t minStart;
    uint32_t maxEnd;
    bool zeroTime;
    // The span of one record, and the span widened by another.
    static Span Of(int32_t time, uint32_t start, uint32_t end) { return Span{time, time, start, end, time == 0}; }
    void Add(int32_t time, uint32_t start, uint32_t end);
  };
  // The records by terminal time, for the time-range query once it is asked
  // often: their numbers in time order, and the span of every kStride of
  // them in that order, whose first times are bisected (the time index).
  // Four bytes a record: a stride the period holds whole is answered by its
  // span, and only the strides at the period's ends are read from the store.
  struct TimeIndex {
    std::vector<int32_t> order;
    std::vector<Span> spans;
  };
  struct Keys {
    std::vector<uint64_t> sparse;
    std::vector<Span> spans;
    uint64_t last = 0;
    int32_t count = 0;
    std::vector<int32_t> active;
    // Every record by terminal time, once made (shared, never changed).
    std::shared_ptr<const TimeIndex> byTime;
    // Notes the record that follows the ones noted.
    void Note(const SCatalogTransaction& t);
  };
  void Adopt(const std::string& path, Keys&& keys, bool saved = false);
  // Appends n entries (ascending, the first above every key of the store)
  // to the store's files in place and takes them into the keys: the records
  // there stay as they are, written byte for byte as a store saved whole
  // with all of them. step names the write step for the write hook
  // (StagedFileSet::BeforeWrite). A failure on the way throws and leaves
  // the catalog as it was; the files then hold at worst records behind the
  // ones it counts. Only on a store that is in use, has a path and has no
  // removed record, and whose files are still the ones it took over
  // (CanAppend).
  bool CanAppend() const;
  void Append(const SCatalogTransaction* entries, size_t n, const char* step);
  // The greatest key of the store (removed records too); 0 when empty.
  uint64_t LastKey() const { return Count() > 0 ? m_nLastKey : 0; }
  // The catalog no longer uses the store; the files stay open for an
  // Open of the same unchanged files.
  void Detach();
  void Close();

  // Records of the store, removed ones included.
  int32_t Count() const { return m_bInUse ? m_nCount : 0; }
  // Records not removed.
  int32_t LiveCount() const { return Count() - static_cast<int32_t>(m_vRemoved.size()); }
  uint64_t Key(int32_t index);
  // The key of the last record not removed; false when there is none.
  bool LastLiveKey(uint64_t& key);
  void Read(int32_t index, SCatalogTransaction& out);
  // The terminal time of record index, with its start and end logs; the
  // rest of the record is not read.
  int32_t ReadSpan(int32_t index, uint32_t& startLog, uint32_t& endLog);
  // The index of the record with that key, or -1 (removed ones too).
  int32_t Find(uint64_t key);
  // Records whose key is not greater than key, removed ones too.
  int32_t CountNotGreater(uint64_t key);
  bool IsRemoved(int32_t index) const;
  // Removed records below index.
  int32_t RemovedBelow(int32_t index) const;
  void Remove(int32_t index);
  // Marks removed every record that started or ended in the active log.
  void RemoveActive();
  bool HasRemoved() const { return !m_vRemoved.empty(); }

  // For the time-range query, all records not removed: whether a terminal
  // time is 0, and the least terminal time (false when there is none).
  bool HasZeroTime() const;
  bool MinTime(int32_t& time) const;
  // Calls f(start log, end log) for the records whose terminal time lies in
  // [from, to] - for a stride that lies inside wholly, once with its least
  // start and greatest end - in no particular order. Only while no record
  // is removed.
  //
  // Terminal times do not follow the URIDs, so a short period cuts most
  // strides and each of them is read. The time index answers by bisection
  // instead: it is made where the store is read in full on opening, or else
  // once a process asks more than a few periods (every row rebuild of a
  // detailed pass opens the log anew), by one read of the store; it is kept
  // for the same unchanged files.
  template <class F>
  void ForEachInPeriod(long from, long to, F f);
  // Tests: the period queries of the process before the time index is made
  // (0: at once; negative: never), counted anew from now.
  static void SetPeriodsBeforeIndex(int periods);

 private:
  struct Signature {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtime = 0;
    bool operator==(const Signature&) const = default;
  };
  static bool SignatureOf(const std::string& path, Signature& out);
  static std::string SignatureText(const Signature& data, const Signature& index);
  // The first record of the stride that may hold key, or -1 below all.
  int32_t StrideOf(uint64_t key) const;
  // Whether the time index serves this period query (made now when periods
  // have been asked often enough).
  bool UseTimeIndex();
  // Adds the nth record (from 0) to spans of kStride records each.
  static void AddToSpans(std::vector<Span>& spans, size_t n, int32_t time, uint32_t start, uint32_t end);
  // The time index of records with these terminal times, start and end logs.
  static std::shared_ptr<const TimeIndex> MakeTimeIndex(const std::vector<int32_t>& times,
                                                        const std::vector<uint32_t>& starts,
                                                        const std::vector<uint32_t>& ends);

  FileStorage m_store;
  std::string m_strPath;
  Signature m_data, m_index;
  bool m_bInUse = false;
  bool m_bSaved = false;
  int32_t m_nCount = 0;
  uint64_t m_nLastKey = 0;
  std::vector<uint64_t> m_vSparse;
  std::vector<Span> m_vSpans;
  std::vector<int32_t> m_vActive;  // ascending
  std::shared_ptr<const TimeIndex> m_pByTime;
  // LastLiveKey's answer while no record is removed anew.
  bool m_bLastLiveKnown = false;
  bool m_bLastLiveAny = false;
  uint64_t m_nLastLive = 0;
  std::vector<int32_t> m_vRemoved;  // ascending
  SCatalogTransaction m_scratch;
  Block m_spanBlock;
};

template <class F>
void StoredTranCatalog::ForEachInPeriod(long from, long to, F f) {
  if (Count() == 0) return;
  if (UseTimeIndex()) {
    const TimeIndex& index = *m_pByTime;
    // The first stride of the order whose first time is not below from;
    // the stride before it may hold times from on too.
    const auto below = [](const Span& span, long time) { return span.minTime < time; };
    size_t s = static_cast<size_t>(std::lower_bound(index.spans.begin(), index.spans.end(), from, below) -
                                   index.spans.begin());
    for (s = s > 0 ? s - 1 : 0; s < index.spans.size(); ++s) {
      const Span& span = index.spans[s];
      if (span.minTime > to) return;
      if (span.maxTime < from) continue;
      if (from <= span.minTime && span.maxTime <= to) {
        f(span.minStart, span.maxEnd);
        continue;
      }
      const size_t first = s * static_cast<size_t>(kStride);
      const size_t end = std::min(index.order.size(), first + static_cast<size_t>(kStride));
      for (size_t i = first; i < end; ++i) {
        uint32_t startLog = 0, endLog = 0;
        const long time = ReadSpan(index.order[i], startLog, endLog);
        if (time > to) return;
        if (from <= time) f(startLog, endLog);
      }
    }
    return;
  }
  for (size_t s = 0; s < m_vSpans.size(); ++s) {
    const Span& span = m_vSpans[s];
    if (span.maxTime < from || span.minTime > to) continue;
    if (from <= span.minTime && span.maxTime <= to) {
      f(span.minStart, span.maxEnd);
      continue;
    }
    const int32_t first = static_cast<int32_t>(s) * kStride;
    const int32_t end = first + kStride < m_nCount ? first + kStride : m_nCount;
    for (int32_t i = first; i < end; ++i) {
      uint32_t startLog = 0, endLog = 0;
      const long time = ReadSpan(i, startLog, endLog);
      if (from <= time && time <= to) f(startLog, endLog);
    }
  }
}

#endif
