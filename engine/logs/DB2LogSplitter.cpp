#include "logs/DB2LogSplitter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <utility>

#include "foundation/Block.h"
#include "foundation/BoundLogger.h"
#include "foundation/Exception.h"
#include "foundation/FileHelpers.h"
#include "foundation/FileStorage.h"
#include "foundation/Glob.h"
#include "foundation/LogUtils.h"
#include "foundation/MemoryStorage.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/TextUtils.h"
#include "logs/DB2LogRecord.h"
#include "logs/DataReceiver.h"
#include "logs/FilterRules.h"
#include "logs/RecordSink.h"
#include "logs/XActionCallback.h"
#include "logs/XActionStore.h"

QEV_REVISION(DB2LogSplitter);

namespace {

constexpr unsigned short kCompensationType = DB2LogRecord::RT_COMPENSATION;
// Bytes of records a transaction's file store holds back between writes.
constexpr size_t kStoreBuffer = 64 << 10;
// Memory stores of finished transactions kept for reuse, when they held
// no more than this.
constexpr size_t kSpareStores = 16;
constexpr size_t kSpareStoreBytes = 1 << 20;
// Entries a new transaction makes room for.
constexpr size_t kReservedEntries = 16;
// Nodes of finished transactions kept for new ones, when their entries'
// room is no bigger than this.
constexpr size_t kSpareNodes = 64;
constexpr size_t kSpareNodeEntries = 256;

// Fixed parts of the state file: last-seen LSN and transaction count; per
// transaction its URID, record count, state and authorisation-id length.
constexpr size_t kFileHeadSize = 6 + 4;
constexpr size_t kXActionHeadSize = 6 + 4 + XActionState::PACKED_SIZE + 4;
// Least room one record takes: its entry and the length word of its block.
constexpr size_t kRecordMinSize = XRecInfo::PACKED_SIZE + 4;

// The memory store a transaction's store is, or null (a file store). The
// class is final: its type alone decides, without a dynamic_cast at every
// record.
XActionStore* MemoryStore(Storage* store) {
  return store != nullptr && typeid(*store) == typeid(XActionStore) ? static_cast<XActionStore*>(store) : nullptr;
}

void PutU32(unsigned char* p, uint32_t v) { memcpy(p, &v, 4); }
void PutI32(unsigned char* p, int32_t v) { memcpy(p, &v, 4); }
uint32_t GetU32(const unsigned char* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
int32_t GetI32(const unsigned char* p) {
  int32_t v;
  memcpy(&v, p, 4);
  return v;
}

void PackState(const XActionState& s, unsigned char* p) {
  p[0] = s.bStartedBefore ? 1 : 0;
  p[1] = s.bOpen ? 1 : 0;
  memcpy(p + 2, s.URID.lsnChar, 6);
  memcpy(p + 8, s.FirstLSN.lsnChar, 6);
  memcpy(p + 14, s.LastLSN.lsnChar, 6);
  PutI32(p + 20, s.nFirstLogFile);
  PutI32(p + 24, s.nLastLogFile);
  PutI32(p + 28, s.nCommitTime);
}

void PackEntry(const XRecInfo& e, unsigned char* p) {
  memcpy(p, e.LSN.lsnChar, 6);
  memcpy(p + 6, e.PrevTranLSN.lsnChar, 6);
  PutU32(p + 12, e.nIndex);
  p[16] = e.bCompensated ? 1 : 0;
  p[17] = p[18] = p[19] = 0;
}

// The state file being read: every read is checked against the bytes the
// file holds, and any shortfall or impossible value is "QEV0660E" with the
// path and what was found.
class StateReader {
 public:
  StateReader(FILE* f, const char* path, int64_t size) : m_f(f), m_path(path), m_left(size) {}

  [[noreturn]] void Damaged(const std::string& what) const {
    Exception e("QEV0660E", m_path);
    e.AddParm(what);
    throw e;
  }

  void Read(void* p, size_t n, const char* what) {
    if (static_cast<int64_t>(n) > m_left || fread(p, 1, n, m_f) != n)
      Damaged(format("it ends inside the %s", what));
    m_left -= static_cast<int64_t>(n);
  }

  // Whether count items of at least each bytes can still follow.
  void CheckRoom(uint64_t count, uint64_t each, const char* what) const {
    if (count > static_cast<uint64_t>(m_left) / each)
      Damaged(format("%llu %s cannot fit in the %lld bytes left", static_cast<unsigned long long>(count), what,
                     static_cast<long long>(m_left)));
  }

  void LoadBlock(Block& b, const char* what) {
    if (m_left < 4) Damaged(format("it ends inside the %s", what));
    try {
      b.Load(m_f);
    } catch (const Exception&) {
      Damaged(format("it ends inside the %s", what));
    }
    m_left -= 4 + static_cast<int64_t>(b.GetSize());
    if (m_left < 0) Damaged(format("it ends inside the %s", what));
  }

  void CheckEnd() {
    if (m_left != 0 || fgetc(m_f) != EOF)
      Damaged(format("%lld bytes follow the last transaction", static_cast<long long>(m_left > 0 ? m_left : 1)));
  }

 private:
  FILE* m_f;
  const char* m_path;
  int64_t m_left;
};

bool ReadFlag(StateReader& in, unsigned char c, const char* what) {
  if (c > 1) in.Damaged(format("the %s flag holds %u", what, static_cast<unsigned int>(c)));
  return c == 1;
}

// Closes the file it holds unless released.
struct FileCloser {
  FILE* f;
  ~FileCloser() {
    if (f) fclose(f);
  }
};

}  // namespace

DB2LogSplitter::DB2LogSplitter() { DB2LogSplitter::Reset(); }

DB2LogSplitter::~DB2LogSplitter() { Clear(); }

void DB2LogSplitter::ForgetAll() {
  for (auto& [urid, transaction] : m_Transactions) delete transaction.pStorage;
  m_Transactions.clear();
  m_spareNodes.clear();
  m_nHeldBytes = 0;
}

void DB2LogSplitter::FreeReceiversAndCallbacks() {
  std::vector<DataReceiver*> receivers;
  std::vector<XActionCallback*> callbacks;
  receivers.swap(m_Receivers);
  callbacks.swap(m_Callbacks);
  for (DataReceiver* r : receivers) delete r;
  for (XActionCallback* c : callbacks) delete c;
}

void DB2LogSplitter::Reset() {
  ForgetAll();
  // The splitter owns its receivers and callbacks: dropping them from the
  // lists without freeing them would lose them.
  FreeReceiversAndCallbacks();
  RemoveStoreDirectory();
  m_bMemoryEconomy = false;
  m_LastSeenLSN = ZeroLSN;
}

void DB2LogSplitter::Clear() {
  BoundLogger bl("DB2LogSplitter::Clear", "%p()", static_cast<void*>(this));
  FreeReceiversAndCallbacks();
  Reset();
}

void DB2LogSplitter::Dump(Registrator& reg) const {
  reg.Write("DB2LogSplitter::Dump(...) {\n");
  reg.NextLevel();
  reg.Write("%d opened transactions:\n", GetNumXActions());
  reg.NextLevel();
  for (const auto& [urid, transaction] : m_Transactions)
    reg.Write("URID: %s, %d records\n", ToString(urid).c_str(), static_cast<int>(transaction.Records.size()));
  reg.PrevLevel();
  reg.Write("%d recievers:\n", static_cast<int>(m_Receivers.size()));
  reg.NextLevel();
  for (const DataReceiver* r : m_Receivers) {
    const Storage* s = r->GetStorage();
    int n = s != nullptr && s->IsOpened() ? s->GetNumRecords() : 0;
    reg.Write("%d records, %skilled\n", n, r->IsKilled() ? "" : "not ");
  }
  reg.PrevLevel();
  reg.PrevLevel();
  reg.Write("} DB2LogSplitter::Dump returns nothing\n");
}

void DB2LogSplitter::SetWorkDirectory(const std::string& dir) { m_strWorkDir = dir.empty() ? "." : dir; }

void DB2LogSplitter::EnsureStoreDirectory() {
  if (!m_strStoreDir.empty()) return;
  std::string dir = ConstructUniqueName(m_strWorkDir, "spltr.");
  if (dir.empty()) throw Exception("QEV0283E", m_strWorkDir.c_str());
  m_strStoreDir = dir;
}

void DB2LogSplitter::RemoveStoreDirectory() {
  if (m_strStoreDir.empty()) return;
  // The directory was made by this splitter (mkdtemp) and holds only its
  // stores, all closed and removed by now.
  rmRF(m_strStoreDir);
  m_strStoreDir.clear();
}

Storage* DB2LogSplitter::CreateStore(const SQLU_LSN& urid, bool file) {
  // "URID_" and the URID as ToString writes it, made in place: a store is
  // made for every transaction.
  char name[5 + 12 + 1] = "URID_";
  WriteDigits(urid, name + 5);
  name[17] = '\0';
  if (m_bMemoryEconomy || file) {
    EnsureStoreDirectory();
    auto store = std::make_unique<FileStorage>();
    // A transaction's records go out in blocks rather than one by one; the
    // blocks stay small, since saving memory is why files are used at all.
    store->SetWriteBehind(kStoreBuffer);
    // Temporary file stores are claimed by exclusive creation and removed
    // when closed.
    store->Open((m_strStoreDir + "/" + name).c_str(), somTemporary);
    return store.release();
  }
  std::unique_ptr<XActionStore> store;
  if (!m_spareStores.empty()) {
    store = std::move(m_spareStores.back());
    m_spareStores.pop_back();
  } else {
    store = std::make_unique<XActionStore>();
  }
  store->Open(name, somTemporary);
  return store.release();
}

void DB2LogSplitter::FreeStore(Storage* store) {
  auto* memory = MemoryStore(store);
  if (memory == nullptr) {
    delete store;
    return;
  }
  const size_t held = memory->GetHeldBytes();
  m_nHeldBytes -= std::min(held, m_nHeldBytes);
  std::unique_ptr<XActionStore> owned(memory);
  // Emptied and kept open for the next transaction (which opens it under
  // its own name), its room kept; one that held a big transaction is freed.
  owned->Truncate(0);
  if (held <= kSpareStoreBytes && m_spareStores.size() < kSpareStores) m_spareStores.push_back(std::move(owned));
}

void DB2LogSplitter::Spill(XAction& transaction) {
  auto* memory = MemoryStore(transaction.pStorage);
  if (memory == nullptr) return;
  Reg.Write("transaction %s passes the splitter's memory limit of %llu bytes: its %d records go to a file store\n",
            ToString(transaction.URID).c_str(), static_cast<unsigned long long>(m_nMemoryLimit),
            memory->GetNumRecords());
  std::unique_ptr<Storage> file(CreateStore(transaction.URID, true));
  const int n = memory->GetNumRecords();
  for (int i = 0; i < n; ++i) file->Add(memory->Record(i, false), memory->GetTime(i));
  transaction.pStorage = file.release();
  FreeStore(memory);
}

DB2LogSplitter::XActionMap::iterator DB2LogSplitter::Create(XActionMap::iterator hint, const SQLU_LSN& urid) {
  if (m_spareNodes.empty()) {
    XAction transaction(urid);
    // Room for the entries of a usual transaction at once, rather than
    // growing a step at a time.
    transaction.Records.reserve(kReservedEntries);
    transaction.pStorage = CreateStore(urid);
    try {
      return m_Transactions.emplace_hint(hint, urid, std::move(transaction));
    } catch (...) {
      delete transaction.pStorage;
      throw;
    }
  }
  // The node of a finished transaction, made what a new one is (its
  // entries' room kept): no allocation, and memory this thread used last.
  XActionMap::node_type& node = m_spareNodes.back();
  XAction& x = node.mapped();
  x.pStorage = CreateStore(urid);
  node.key() = urid;
  x.URID = urid;
  x.Records.clear();
  x.State = XActionState();
  x.State.URID = urid;
  x.AuthID.remove();
  auto it = m_Transactions.insert(hint, std::move(node));
  m_spareNodes.pop_back();
  return it;
}

XAction* DB2LogSplitter::GetXAction(const SQLU_LSN& urid, bool create) {
  auto it = m_Transactions.lower_bound(urid);
  if (it != m_Transactions.end() && it->first == urid) return &it->second;
  if (!create) return nullptr;
  return &Create(it, urid)->second;
}

Storage* DB2LogSplitter::GetXActionStorage(const SQLU_LSN& urid) {
  XAction* x = GetXAction(urid, false);
  return x ? x->pStorage : nullptr;
}

XActionState* DB2LogSplitter::GetXActionState(const SQLU_LSN& urid) {
  XAction* x = GetXAction(urid, false);
  return x ? &x->State : nullptr;
}

void DB2LogSplitter::RegisterStorage(Storage* storage, FilterRules* rules) {
  std::unique_ptr<FilterRules> owned(rules);
  auto receiver = std::make_unique<DataReceiver>(storage, owned.release());
  m_Receivers.push_back(receiver.get());
  receiver.release();
}

void DB2LogSplitter::RegisterSink(RecordSink* sink, FilterRules* rules) {
  std::unique_ptr<FilterRules> owned(rules);
  if (sink == nullptr) QEV_INTERNAL_ERROR();
  auto receiver = std::make_unique<DataReceiver>(sink, owned.release());
  m_Receivers.push_back(receiver.get());
  receiver.release();
}

void DB2LogSplitter::UnregisterStorage(Storage* storage) {
  auto it = std::find_if(m_Receivers.begin(), m_Receivers.end(),
                         [storage](const DataReceiver* r) { return r->GetStorage() == storage; });
  if (it == m_Receivers.end()) return;
  DataReceiver* r = *it;
  m_Receivers.erase(it);
  delete r;
}

void DB2LogSplitter::RegisterCallback(XActionCallback* callback) {
  if (callback == nullptr) QEV_INTERNAL_ERROR();
  m_Callbacks.push_back(callback);
}

void DB2LogSplitter::UnregisterCallback(XActionCallback* callback) {
  auto it = std::find(m_Callbacks.begin(), m_Callbacks.end(), callback);
  if (it == m_Callbacks.end()) return;
  m_Callbacks.erase(it);
  delete callback;
}

void DB2LogSplitter::ProcessRecord(const DB2LogRecord& record) { Feed(record, nullptr); }

void DB2LogSplitter::TakeRecord(DB2LogRecord& record) { Feed(record, &record); }

void DB2LogSplitter::Feed(const DB2LogRecord& record, DB2LogRecord* takeable) {
  if (!chkrec(record)) return;
  const SQLU_LSN lsn = record.GetRawLSN();
  if (lsn <= m_LastSeenLSN) return;
  m_LastSeenLSN = lsn;

  const SQLU_LSN urid = record.GetRawURID();
  auto it = m_Transactions.lower_bound(urid);
  const bool created = it == m_Transactions.end() || it->first != urid;
  if (created) {
    it = Create(it, urid);
    XAction& x = it->second;
    XActionState& s = x.State;
    s.FirstLSN = lsn;
    s.nFirstLogFile = s.nLastLogFile = record.GetALFID();
    s.bStartedBefore = record.GetRawPrevTranLSN() != ZeroLSN;
    s.bOpen = true;
    if (record.IsAUTHID()) x.AuthID = record.GetAUTHID();
  }
  XAction& x = it->second;
  XActionState& s = x.State;
  s.LastLSN = lsn;
  if (record.GetALFID() >= 0) s.nLastLogFile = record.GetALFID();

  // The entry and the store stay in step: a record the store refuses leaves
  // no entry behind, nor a transaction it alone would have opened.
  const uint32_t index = static_cast<uint32_t>(x.pStorage->GetNumRecords());
  // What the record is needed for after it is kept, read before it may be
  // taken over.
  const unsigned short type = record.GetType();
  const long timestamp = IsCommitType(type) ? record.GetTimestamp() : -1;
  const SQLU_LSN compensated = record.GetRawCompensationLSN();
  const SQLU_LSN prevTran = record.GetRawPrevTranLSN();
  {
    // Filled in place: an entry built on the stack field by field and
    // copied in with wider loads than it was stored with stalls on every
    // record.
    XRecInfo& info = x.Records.emplace_back();
    info.LSN = lsn;
    info.PrevTranLSN = prevTran;
    info.nIndex = index;
    info.bCompensated = false;
  }
  try {
    if (auto* memory = MemoryStore(x.pStorage)) {
      const size_t before = memory->GetHeldBytes();
      // A record that ends its transaction stays the caller's.
      if (takeable != nullptr && !IsTerminalType(type))
        memory->Take(*takeable, -1);
      else
        memory->Keep(record, -1);
      m_nHeldBytes += memory->GetHeldBytes() - before;
      if (memory->GetHeldBytes() > m_nMemoryLimit) {
        try {
          Spill(x);
        } catch (...) {
          // The memory store drops the record again, so that store and
          // entries stay in step.
          m_nHeldBytes -= std::min(m_nHeldBytes, memory->GetHeldBytes() - before);
          memory->Truncate(static_cast<int>(index));
          throw;
        }
      }
    } else {
      x.pStorage->Add(record, -1);
    }
  } catch (...) {
    x.Records.pop_back();
    if (created) Finish(it);
    throw;
  }

  if (IsTerminalType(type)) {
    s.bOpen = false;
    if (IsCommitType(type))
      Commit(it, timestamp);
    else
      Rollback(it, true);
    return;
  }
  if (type == kCompensationType) MarkCompensated(x, compensated, prevTran);
}

void DB2LogSplitter::MarkCompensated(XAction& transaction, const SQLU_LSN& target, const SQLU_LSN& prevTran) {
  if (target == ZeroLSN) return;
  XRecInfo key;
  key.LSN = target;
  auto it = std::lower_bound(transaction.Records.begin(), transaction.Records.end(), key);
  if (it == transaction.Records.end() || it->LSN != target) {
    Reg.Write("Bad compensator URID:%s PLSN:%s CLSN:%s\n", ToString(transaction.URID).c_str(),
              ToString(prevTran).c_str(), ToString(target).c_str());
    return;
  }
  const int index = static_cast<int>(it->nIndex);
  unsigned short component;
  if (auto* memory = MemoryStore(transaction.pStorage)) {
    component = memory->Record(index, false).GetComponentId();
  } else {
    DB2LogRecord undone;
    transaction.pStorage->Read(index, &undone, nullptr);
    component = undone.GetComponentId();
  }
  if (component != DB2LogRecord::COMP_LOB) it->bCompensated = true;
}

void DB2LogSplitter::Tell(XAction& transaction, bool committed) {
  for (XActionCallback* callback : m_Callbacks)
    if (!(*callback)(&transaction, committed)) break;
}

void DB2LogSplitter::Finish(XActionMap::iterator it) {
  Storage* store = it->second.pStorage;
  it->second.pStorage = nullptr;
  // The node is kept for a transaction to come, unless it holds much.
  if (m_spareNodes.size() < kSpareNodes && it->second.Records.capacity() <= kSpareNodeEntries) {
    XActionMap::node_type node = m_Transactions.extract(it);
    try {
      m_spareNodes.push_back(std::move(node));
    } catch (...) {
      // Without room in the list the node is freed with its handle.
    }
  } else {
    m_Transactions.erase(it);
  }
  FreeStore(store);
}

void DB2LogSplitter::Commit(XActionMap::iterator it, long commitTime) {
  XAction& x = it->second;
  x.State.nCommitTime = static_cast<int32_t>(commitTime);
  // The transaction ends here whatever a receiver or callback throws, so it
  // is never told of twice.
  try {
    auto* memory = m_Receivers.empty() ? nullptr : MemoryStore(x.pStorage);
    if (memory != nullptr) {
      // The kept records go to the receivers as they are; they may be taken
      // over unless a callback reads the store after them.
      const bool take = std::none_of(m_Callbacks.begin(), m_Callbacks.end(),
                                     [](const XActionCallback* c) { return c->ReadsRecords(); });
      // One sink that offers records of its own: each record is moved out
      // of the store into one of them, which it keeps when it wants it (as
      // Deliver would give it the record).
      DataReceiver* only = take && m_Receivers.size() == 1 ? m_Receivers[0] : nullptr;
      RecordSink* sink = only != nullptr ? only->GetSink() : nullptr;
      for (const XRecInfo& info : x.Records) {
        if (info.bCompensated) continue;
        DB2LogRecord* offered = sink != nullptr ? sink->Offer() : nullptr;
        if (offered == nullptr) {
          Deliver(memory->Record(static_cast<int>(info.nIndex), take), nullptr, 0, commitTime, take);
          continue;
        }
        bool wanted = false;
        try {
          memory->MoveOut(static_cast<int>(info.nIndex), *offered);
          wanted = only->Wants(*offered);
        } catch (...) {
          sink->Drop();
          throw;
        }
        if (wanted)
          sink->Keep(commitTime);
        else
          sink->Drop();
      }
    } else if (!m_Receivers.empty()) {
      DB2LogRecord record;
      for (const XRecInfo& info : x.Records) {
        if (info.bCompensated) continue;
        // Read where the store holds it when it can: a store receiver then
        // takes the packed bytes as they are, without packing them anew.
        const int index = static_cast<int>(info.nIndex);
        unsigned int size = 0;
        const char* packed = x.pStorage->ViewBlock(index, &size, nullptr);
        unsigned int length = 0;
        if (packed != nullptr)
          length = record.Unpack(packed, size);
        else
          x.pStorage->Read(index, &record, nullptr);
        Deliver(record, packed, length, commitTime, true);
      }
    }
    Tell(x, true);
  } catch (...) {
    Finish(it);
    throw;
  }
  Finish(it);
}

void DB2LogSplitter::Deliver(DB2LogRecord& record, const char* packed, unsigned int length, long commitTime,
                             bool take) {
  // To one receiver: a sink gets the record (moved when it may be), a store
  // its packed bytes where there are some, else the record to pack.
  auto deliverTo = [&](DataReceiver* r, bool move) {
    if (RecordSink* sink = r->GetSink()) {
      if (move)
        sink->Take(std::move(record), commitTime);
      else
        sink->Take(DB2LogRecord(record), commitTime);
    } else if (packed != nullptr) {
      r->GetStorage()->AddBytes(packed, length, commitTime);
    } else {
      r->GetStorage()->Add(record, commitTime);
    }
  };
  const size_t n = m_Receivers.size();
  if (n == 1) {
    // One receiver (a pass's own): what the loops below do for it.
    if (m_Receivers[0]->Wants(record)) deliverTo(m_Receivers[0], take);
    return;
  }
  m_wants.assign(n, 0);
  // The last receiver that needs the record object (a sink, or a store
  // when there are no packed bytes to give it) may have it moved.
  size_t last = n;
  for (size_t k = 0; k < n; ++k) {
    if (!m_Receivers[k]->Wants(record)) continue;
    m_wants[k] = 1;
    if (m_Receivers[k]->GetSink() != nullptr || packed == nullptr) last = k;
  }
  for (size_t k = 0; k < n; ++k)
    if (m_wants[k]) deliverTo(m_Receivers[k], k == last && take);
}

void DB2LogSplitter::Rollback(XActionMap::iterator it, bool tell) {
  try {
    if (tell) Tell(it->second, false);
  } catch (...) {
    Finish(it);
    throw;
  }
  Finish(it);
}

void DB2LogSplitter::CommitXAction(const SQLU_LSN& urid, long commitTime) {
  auto it = m_Transactions.find(urid);
  if (it == m_Transactions.end()) {
    Reg.Write("Commit for nonexistent transaction was called!\n");
    return;
  }
  Commit(it, commitTime);
}

void DB2LogSplitter::RollbackXAction(const SQLU_LSN& urid) {
  auto it = m_Transactions.find(urid);
  if (it == m_Transactions.end()) {
    Reg.Write("Rollback for nonexistent transaction was called!\n");
    return;
  }
  Rollback(it, true);
}

void DB2LogSplitter::RollbackAll() {
  BoundLogger bl("DB2LogSplitter::RollbackAll", "%p()", static_cast<void*>(this));
  while (!m_Transactions.empty()) Rollback(m_Transactions.begin(), true);
}

bool DB2LogSplitter::SaveState(const char* path) {
  BoundLogger bl("DB2LogSplitter::SaveState", "\"%s\"", path ? path : "");
  // Written beside the target under a unique name and renamed into place,
  // so that a failed save leaves the previous state whole.
  std::string tmp = std::string(path ? path : "") + ".XXXXXX";
  int fd = path && *path ? mkstemp(tmp.data()) : -1;
  FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (f == nullptr) {
    int err = path && *path ? errno : EINVAL;
    if (fd >= 0) {
      close(fd);
      unlink(tmp.c_str());
    }
    Reg.Write("destination file \"%s\" fopen error: %s", path ? path : "", strerror(err));
    SetError("destination file \"%s\" fopen error: %s", path ? path : "", strerror(err));
    bl.SetValue_bool(false);
    return false;
  }
  auto fail = [&](int err) {
    Exception e("QEV0201E");
    e.AddParm(format("DB2LogSplitter::SaveState() error# %d: \"%s\"", err, strerror(err)));
    return e;
  };
  try {
    auto put = [&](const void* p, size_t n) {
      if (n && fwrite(p, 1, n, f) != n) throw fail(errno);
    };
    unsigned char head[kFileHeadSize];
    memcpy(head, m_LastSeenLSN.lsnChar, 6);
    PutU32(head + 6, static_cast<uint32_t>(m_Transactions.size()));
    put(head, sizeof head);
    Block block(false);
    std::string auth;
    for (const auto& [urid, x] : m_Transactions) {
      const uint32_t n = static_cast<uint32_t>(x.Records.size());
      auth.clear();
      x.AuthID.toUTF8String(auth);
      unsigned char xhead[kXActionHeadSize];
      memcpy(xhead, urid.lsnChar, 6);
      PutU32(xhead + 6, n);
      PackState(x.State, xhead + 10);
      PutU32(xhead + 10 + XActionState::PACKED_SIZE, static_cast<uint32_t>(auth.size()));
      put(xhead, sizeof xhead);
      put(auth.data(), auth.size());
      for (const XRecInfo& info : x.Records) {
        unsigned char entry[XRecInfo::PACKED_SIZE];
        PackEntry(info, entry);
        put(entry, sizeof entry);
      }
      for (uint32_t i = 0; i < n; ++i) {
        x.pStorage->ReadBlock(static_cast<int>(i), &block, nullptr);
        block.Save(f);
      }
    }
    if (fflush(f) != 0 || fsync(fileno(f)) != 0) throw fail(errno);
  } catch (...) {
    fclose(f);
    unlink(tmp.c_str());
    throw;
  }
  if (fclose(f) != 0) {
    int err = errno;
    unlink(tmp.c_str());
    throw fail(err);
  }
  if (rename(tmp.c_str(), path) != 0) {
    int err = errno;
    unlink(tmp.c_str());
    Reg.Write("destination file \"%s\" fopen error: %s", path, strerror(err));
    SetError("destination file \"%s\" fopen error: %s", path, strerror(err));
    bl.SetValue_bool(false);
    return false;
  }
  bl.SetValue_bool(true);
  return true;
}

bool DB2LogSplitter::RestoreState(const char* path) {
  BoundLogger bl("DB2LogSplitter::RestoreState", "\"%s\"", path ? path : "");
  FILE* f = path && *path ? fopen(path, "rb") : nullptr;
  int err = f ? 0 : (path && *path ? errno : EINVAL);
  struct stat st;
  if (f != nullptr && fstat(fileno(f), &st) != 0) err = errno;
  if (f != nullptr && err == 0 && !S_ISREG(st.st_mode)) err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (err != 0) {
    if (f) fclose(f);
    Reg.Write("source file \"%s\" fopen error: %s", path ? path : "", strerror(err));
    SetError("source file \"%s\" fopen error: %s", path ? path : "", strerror(err));
    bl.SetValue_bool(false);
    return false;
  }
  FileCloser closer{f};
  StateReader in(f, path, static_cast<int64_t>(st.st_size));

  // Everything is read into transactions of its own first; the splitter
  // changes only once the whole file has been read and found sound.
  std::vector<XAction> staged;
  auto freeStaged = [&staged] {
    for (XAction& x : staged) delete x.pStorage;
    staged.clear();
  };
  SQLU_LSN lastSeen;
  try {
    unsigned char head[kFileHeadSize];
    in.Read(head, sizeof head, "file header");
    memcpy(lastSeen.lsnChar, head, 6);
    const uint32_t count = GetU32(head + 6);
    in.CheckRoom(count, kXActionHeadSize, "transactions");
    staged.reserve(count);
    Block block(false);
    DB2LogRecord record;
    for (uint32_t t = 0; t < count; ++t) {
      unsigned char xhead[kXActionHeadSize];
      in.Read(xhead, sizeof xhead, "transaction header");
      XAction x;
      memcpy(x.URID.lsnChar, xhead, 6);
      const std::string id = ToString(x.URID);
      if (!staged.empty() && !(staged.back().URID < x.URID))
        in.Damaged(format("transaction %s does not follow %s in URID order", id.c_str(),
                          ToString(staged.back().URID).c_str()));
      const uint32_t n = GetU32(xhead + 6);
      const unsigned char* sp = xhead + 10;
      XActionState& s = x.State;
      s.bStartedBefore = ReadFlag(in, sp[0], "started-before");
      s.bOpen = ReadFlag(in, sp[1], "open");
      memcpy(s.URID.lsnChar, sp + 2, 6);
      memcpy(s.FirstLSN.lsnChar, sp + 8, 6);
      memcpy(s.LastLSN.lsnChar, sp + 14, 6);
      s.nFirstLogFile = GetI32(sp + 20);
      s.nLastLogFile = GetI32(sp + 24);
      s.nCommitTime = GetI32(sp + 28);
      if (s.URID != x.URID)
        in.Damaged(format("transaction %s holds the state of %s", id.c_str(), ToString(s.URID).c_str()));
      const uint32_t authLen = GetU32(sp + XActionState::PACKED_SIZE);
      in.CheckRoom(authLen, 1, "authorisation id bytes");
      std::string auth(authLen, '\0');
      in.Read(auth.data(), authLen, "authorisation id");
      x.AuthID = icu::UnicodeString::fromUTF8(auth);

      in.CheckRoom(n, kRecordMinSize, "records");
      x.Records.resize(n);
      for (uint32_t i = 0; i < n; ++i) {
        unsigned char entry[XRecInfo::PACKED_SIZE];
        in.Read(entry, sizeof entry, "record entries");
        XRecInfo& info = x.Records[i];
        memcpy(info.LSN.lsnChar, entry, 6);
        memcpy(info.PrevTranLSN.lsnChar, entry + 6, 6);
        info.nIndex = GetU32(entry + 12);
        info.bCompensated = ReadFlag(in, entry[16], "compensated");
        if (info.nIndex != i)
          in.Damaged(format("entry %u of transaction %s names store record %u", i, id.c_str(), info.nIndex));
        if (i > 0 && !(x.Records[i - 1].LSN < info.LSN))
          in.Damaged(format("the records of transaction %s do not ascend by LSN", id.c_str()));
      }

      x.pStorage = CreateStore(x.URID);
      staged.push_back(std::move(x));
      XAction& kept = staged.back();
      for (uint32_t i = 0; i < n; ++i) {
        in.LoadBlock(block, "record blocks");
        try {
          record.Unpack(block);
        } catch (const Exception&) {
          in.Damaged(format("record %u of transaction %s is not a packed log record", i, id.c_str()));
        }
        if (record.GetRawLSN() != kept.Records[i].LSN || record.GetRawURID() != kept.URID)
          in.Damaged(format("record %u of transaction %s is %s of %s", i, id.c_str(), record.GetLSN().c_str(),
                            record.GetURID().c_str()));
        // Kept in the record's own packed form, as ProcessRecord keeps
        // records, so that the store holds nothing a record would not.
        kept.pStorage->Add(record, -1);
      }
    }
    in.CheckEnd();
  } catch (...) {
    freeStaged();
    throw;
  }

  ForgetAll();
  size_t moved = 0;
  try {
    for (; moved < staged.size(); ++moved) {
      const SQLU_LSN urid = staged[moved].URID;
      m_Transactions.emplace_hint(m_Transactions.end(), urid, std::move(staged[moved]));
    }
  } catch (...) {
    for (size_t i = moved; i < staged.size(); ++i) delete staged[i].pStorage;
    throw;
  }
  staged.clear();
  for (const auto& [urid, x] : m_Transactions)
    if (const auto* memory = dynamic_cast<const XActionStore*>(x.pStorage)) m_nHeldBytes += memory->GetHeldBytes();
  m_LastSeenLSN = lastSeen;
  bl.SetValue_bool(true);
  return true;
}
