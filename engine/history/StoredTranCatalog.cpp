#include "history/StoredTranCatalog.h"

#include <sys/stat.h>

#include <ctime>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "foundation/Block.h"
#include "foundation/Exception.h"
#include "foundation/Revisor.h"
#include "history/CatalogItems.h"
#include "history/StagedFileSet.h"

QEV_REVISION(StoredTranCatalog);

namespace {

// The keys of the store last checked, by path and the signatures of its
// two files.
struct CheckedStore {
  std::mutex lock;
  std::string path;
  std::string signature;
  StoredTranCatalog::Keys keys;
  bool saved = false;  // written by this process, not read
};

CheckedStore& Checked() {
  static CheckedStore checked;
  return checked;
}

// Bytes of records an append holds back between writes.
constexpr size_t kAppendBuffer = 1 << 20;
// Records of the store carry no time of their own.
constexpr long kNoRecordTime = -1;

// Period queries a process answers by reading strides before it makes the
// time index.
std::atomic<int> g_nPeriodsBeforeIndex{4};
std::atomic<int> g_nPeriodQueries{0};

// A file changed in the last two seconds may change again without its time
// showing it (the file system keeps times in coarse steps): what was read
// of it is not trusted. Stores this process wrote are replaced whole or
// appended to, which changes their size.
bool Settled(int64_t mtime) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t ns = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  return ns - mtime > 2000000000LL;
}

}  // namespace

std::string StoredTranCatalog::SignatureText(const Signature& data, const Signature& index) {
  return std::string(reinterpret_cast<const char*>(&data), sizeof data) +
         std::string(reinterpret_cast<const char*>(&index), sizeof index);
}

bool StoredTranCatalog::SignatureOf(const std::string& path, Signature& out) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  out.dev = st.st_dev;
  out.ino = st.st_ino;
  out.size = st.st_size;
  out.mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

void StoredTranCatalog::Span::Add(int32_t time, uint32_t start, uint32_t end) {
  minTime = std::min(minTime, time);
  maxTime = std::max(maxTime, time);
  minStart = std::min(minStart, start);
  maxEnd = std::max(maxEnd, end);
  zeroTime = zeroTime || time == 0;
}

void StoredTranCatalog::AddToSpans(std::vector<Span>& spans, size_t n, int32_t time, uint32_t start, uint32_t end) {
  if (n % kStride == 0)
    spans.push_back(Span::Of(time, start, end));
  else
    spans.back().Add(time, start, end);
}

void StoredTranCatalog::Keys::Note(const SCatalogTransaction& t) {
  last = CatalogKey(t);
  if (count % kStride == 0) sparse.push_back(last);
  AddToSpans(spans, static_cast<size_t>(count), t.GetTime(), t.GetStartLog(), t.GetEndLog());
  if (t.GetStartLog() == SCatalogTransaction::NO_LOG || t.GetEndLog() == SCatalogTransaction::NO_LOG)
    active.push_back(count);
  ++count;
}

void StoredTranCatalog::Open(const std::string& path) {
  Signature data, index;
  const bool known = SignatureOf(path + ".mlg", data) && SignatureOf(path + ".mlx", index);
  const bool settled = known && Settled(data.mtime) && Settled(index.mtime);
  if (known && (settled || m_bSaved) && m_store.IsOpened() && path == m_strPath && data == m_data &&
      index == m_index) {
    // The files this object read and checked: only what the catalog did
    // with them is forgotten.
    m_vRemoved.clear();
    m_bLastLiveKnown = false;
    m_bInUse = true;
    return;
  }
  const std::string signature = known ? SignatureText(data, index) : std::string();
  if (known) {
    CheckedStore& checked = Checked();
    std::unique_lock<std::mutex> hold(checked.lock);
    if ((settled || checked.saved) && checked.path == path && checked.signature == signature) {
      Keys keys = checked.keys;
      const bool saved = checked.saved;
      hold.unlock();
      Adopt(path, std::move(keys), saved);
      return;
    }
  }
  FileStorage store;
  store.Open(path.c_str(), somReadOnly);
  const int32_t count = store.GetNumRecords();
  Keys keys;
  keys.sparse.reserve(static_cast<size_t>((count + kStride - 1) / kStride));
  // Every entry is read here anyway: the time index is made of the same
  // reading, which spares the period queries a second reading of the store.
  std::vector<int32_t> times(static_cast<size_t>(std::max(count, 0)));
  std::vector<uint32_t> starts(times.size()), ends(times.size());
  Block block;
  for (int32_t i = 0; i < count; ++i) {
    store.ReadBlock(i, &block, nullptr);
    try {
      m_scratch.Unpack(block);
      // A record with items left over has another layout.
      if (block.GetSize() != 0) throw Exception("QEV0191E");
    } catch (Exception& inner) {
      Exception e("QEV0720E", path.c_str());
      e.AddParm(i);
      e.AddParm("full");
      e.AddParm(inner.GetErrorMessage());
      throw e;
    }
    keys.Note(m_scratch);
    const size_t k = static_cast<size_t>(i);
    times[k] = m_scratch.GetTime();
    starts[k] = m_scratch.GetStartLog();
    ends[k] = m_scratch.GetEndLog();
  }
  store.Close();
  keys.byTime = MakeTimeIndex(times, starts, ends);
  // The store is opened again for the lookups; its read-ahead windows are
  // its only buffers.
  Adopt(path, std::move(keys));
}

void StoredTranCatalog::Adopt(const std::string& path, Keys&& keys, bool saved) {
  Close();
  const int32_t count = keys.count;
  if (count <= 0) return;
  m_store.Open(path.c_str(), somReadOnly);
  if (m_store.GetNumRecords() != count) {
    Close();
    QEV_INTERNAL_ERROR();
  }
  m_strPath = path;
  if (SignatureOf(path + ".mlg", m_data) && SignatureOf(path + ".mlx", m_index)) {
    CheckedStore& checked = Checked();
    std::lock_guard<std::mutex> hold(checked.lock);
    checked.path = path;
    checked.signature = SignatureText(m_data, m_index);
    checked.keys = keys;
    checked.saved = saved;
  } else {
    m_strPath.clear();
  }
  m_vSparse = std::move(keys.sparse);
  m_vSpans = std::move(keys.spans);
  m_vActive = std::move(keys.active);
  m_pByTime = std::move(keys.byTime);
  m_nLastKey = keys.last;
  m_nCount = count;
  m_bSaved = saved;
  m_bInUse = true;
}

bool StoredTranCatalog::CanAppend() const {
  if (!m_bInUse || m_nCount <= 0 || m_strPath.empty() || !m_vRemoved.empty()) return false;
  // Files put in their place (a save of another catalog) or changed since
  // are not the records this catalog counts.
  Signature data, index;
  return SignatureOf(m_strPath + ".mlg", data) && SignatureOf(m_strPath + ".mlx", index) && data == m_data &&
         index == m_index;
}

void StoredTranCatalog::Append(const SCatalogTransaction* entries, size_t n, const char* step) {
  if (n == 0) return;
  if (!CanAppend() || !(m_nLastKey < CatalogKey(entries[0]))) QEV_INTERNAL_ERROR();
  Keys keys;
  keys.sparse = m_vSparse;
  keys.spans = m_vSpans;
  keys.last = m_nLastKey;
  keys.count = m_nCount;
  keys.active = m_vActive;
  const std::string path = m_strPath;
  FileStorage store;
  try {
    store.SetWriteBehind(kAppendBuffer);
    store.Open(path.c_str(), somOpenOrCreate);
    // Records behind the ones this catalog knows are what an append cut
    // short left: they go.
    if (store.GetNumRecords() < m_nCount) QEV_INTERNAL_ERROR();
    store.Truncate(m_nCount);
    Block block;
    for (size_t i = 0; i < n; ++i) {
      block.Free();
      entries[i].Pack(block);
      StagedFileSet::BeforeWrite(step);
      store.AddBlock(block, kNoRecordTime);
      keys.Note(entries[i]);
    }
    store.Close();
  } catch (...) {
    // What is held back is dropped, not written by the destructor. The
    // header describes the records before, or some of the new ones as well
    // when a part went out: records this catalog does not count, which the
    // next append drops (and a walk resumed from a checkpoint takes for
    // entries saved beyond it).
    store.Reset();
    throw;
  }
  Adopt(path, std::move(keys), true);
}

void StoredTranCatalog::Detach() {
  m_bInUse = false;
  m_vRemoved.clear();
  m_bLastLiveKnown = false;
}

void StoredTranCatalog::Close() {
  if (m_store.IsOpened()) m_store.Close();
  m_strPath.clear();
  m_data = m_index = Signature();
  m_bInUse = false;
  m_bSaved = false;
  m_nCount = 0;
  m_nLastKey = 0;
  m_vSparse.clear();
  m_vSparse.shrink_to_fit();
  m_vSpans.clear();
  m_vSpans.shrink_to_fit();
  m_vActive.clear();
  m_pByTime.reset();
  m_vRemoved.clear();
  m_bLastLiveKnown = false;
}

void StoredTranCatalog::SetPeriodsBeforeIndex(int periods) {
  g_nPeriodsBeforeIndex = periods;
  g_nPeriodQueries = 0;
}

std::shared_ptr<const StoredTranCatalog::TimeIndex> StoredTranCatalog::MakeTimeIndex(
    const std::vector<int32_t>& times, const std::vector<uint32_t>& starts, const std::vector<uint32_t>& ends) {
  auto index = std::make_shared<TimeIndex>();
  const size_t n = times.size();
  index->order.resize(n);
  for (size_t i = 0; i < n; ++i) index->order[i] = static_cast<int32_t>(i);
  // In place: a stable sort would take a buffer as large again.
  std::sort(index->order.begin(), index->order.end(), [&times](int32_t a, int32_t b) {
    const int32_t ta = times[static_cast<size_t>(a)], tb = times[static_cast<size_t>(b)];
    return ta < tb || (ta == tb && a < b);
  });
  index->spans.reserve((n + kStride - 1) / kStride);
  for (size_t i = 0; i < n; ++i) {
    const size_t k = static_cast<size_t>(index->order[i]);
    AddToSpans(index->spans, i, times[k], starts[k], ends[k]);
  }
  return index;
}

bool StoredTranCatalog::UseTimeIndex() {
  const int before = g_nPeriodsBeforeIndex;
  if (before < 0) return false;
  if (m_pByTime) return true;
  if (++g_nPeriodQueries <= before) return false;
  std::vector<int32_t> times(static_cast<size_t>(m_nCount));
  std::vector<uint32_t> starts(times.size()), ends(times.size());
  for (int32_t i = 0; i < m_nCount; ++i) {
    const size_t k = static_cast<size_t>(i);
    times[k] = ReadSpan(i, starts[k], ends[k]);
  }
  std::shared_ptr<const TimeIndex> index = MakeTimeIndex(times, starts, ends);
  m_pByTime = std::move(index);
  // Kept with the checked keys, for the next opening of the same files.
  if (!m_strPath.empty()) {
    CheckedStore& checked = Checked();
    std::lock_guard<std::mutex> hold(checked.lock);
    if (checked.path == m_strPath && checked.signature == SignatureText(m_data, m_index))
      checked.keys.byTime = m_pByTime;
  }
  return true;
}

uint64_t StoredTranCatalog::Key(int32_t index) {
  if (index == m_nCount - 1) return m_nLastKey;
  if (index % kStride == 0) return m_vSparse[static_cast<size_t>(index / kStride)];
  Block block;
  m_store.ReadBlock(index, &block, nullptr);
  return CatalogKey(catalog_items::ShiftLSN(block));
}

bool StoredTranCatalog::LastLiveKey(uint64_t& key) {
  if (!m_bLastLiveKnown) {
    m_bLastLiveAny = false;
    for (int32_t i = Count() - 1; i >= 0; --i) {
      if (IsRemoved(i)) continue;
      m_nLastLive = Key(i);
      m_bLastLiveAny = true;
      break;
    }
    m_bLastLiveKnown = true;
  }
  key = m_nLastLive;
  return m_bLastLiveAny;
}

void StoredTranCatalog::Read(int32_t index, SCatalogTransaction& out) {
  Block block;
  m_store.ReadBlock(index, &block, nullptr);
  out.Unpack(block);
}

int32_t StoredTranCatalog::ReadSpan(int32_t index, uint32_t& startLog, uint32_t& endLog) {
  m_store.ReadBlock(index, &m_spanBlock, nullptr);
  return SCatalogTransaction::PackedSpan(m_spanBlock, startLog, endLog);
}

int32_t StoredTranCatalog::StrideOf(uint64_t key) const {
  const auto it = std::upper_bound(m_vSparse.begin(), m_vSparse.end(), key);
  if (it == m_vSparse.begin()) return -1;
  return static_cast<int32_t>(it - m_vSparse.begin() - 1) * kStride;
}

int32_t StoredTranCatalog::Find(uint64_t key) {
  if (Count() == 0 || key > m_nLastKey) return -1;
  const int32_t first = StrideOf(key);
  if (first < 0) return -1;
  const int32_t end = std::min(m_nCount, first + kStride);
  for (int32_t i = first; i < end; ++i) {
    const uint64_t k = Key(i);
    if (k == key) return i;
    if (k > key) break;
  }
  return -1;
}

int32_t StoredTranCatalog::CountNotGreater(uint64_t key) {
  if (Count() == 0) return 0;
  if (key >= m_nLastKey) return m_nCount;
  const int32_t first = StrideOf(key);
  if (first < 0) return 0;
  const int32_t end = std::min(m_nCount, first + kStride);
  int32_t i = first + 1;  // the stride's first key is not greater
  while (i < end && Key(i) <= key) ++i;
  return i;
}

bool StoredTranCatalog::IsRemoved(int32_t index) const {
  return std::binary_search(m_vRemoved.begin(), m_vRemoved.end(), index);
}

int32_t StoredTranCatalog::RemovedBelow(int32_t index) const {
  return static_cast<int32_t>(std::lower_bound(m_vRemoved.begin(), m_vRemoved.end(), index) - m_vRemoved.begin());
}

void StoredTranCatalog::Remove(int32_t index) {
  const auto it = std::lower_bound(m_vRemoved.begin(), m_vRemoved.end(), index);
  if (it == m_vRemoved.end() || *it != index) m_vRemoved.insert(it, index);
  m_bLastLiveKnown = false;
}

void StoredTranCatalog::RemoveActive() {
  if (Count() == 0) return;
  for (int32_t i : m_vActive) Remove(i);
}

bool StoredTranCatalog::HasZeroTime() const {
  if (Count() == 0) return false;
  for (const Span& span : m_vSpans)
    if (span.zeroTime) return true;
  return false;
}

bool StoredTranCatalog::MinTime(int32_t& time) const {
  if (Count() == 0) return false;
  time = m_vSpans.front().minTime;
  for (const Span& span : m_vSpans) time = std::min(time, span.minTime);
  return true;
}
