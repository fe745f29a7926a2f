// The stage threads of the detailed pass: images, statements, csdetail
// records and report lines of the operations, in the order of one thread.
#include "reports/OperationPipeline.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "foundation/BLConfig.h"
#include "foundation/ConverterManager.h"
#include "foundation/Cores.h"
#include "foundation/Registrator.h"
#include "foundation/SigHandler.h"

namespace {

// A stage's events, kept with the operation in hand.
class StageHolder : public UIDirector::Holder {
 public:
  std::vector<std::unique_ptr<UIEvent>>* events = nullptr;
  void Hold(UIEvent& event) override { events->push_back(UIDirector::copyEvent(event)); }
};

}  // namespace

bool DB2DetLogReport::OperationPipeline::Wanted(const DB2DetLogReport& report) {
  if (!report.m_bThreadedPass) return false;
  const char* threads = std::getenv("QEV_DETAIL_THREADS");
  if (threads != nullptr && std::strcmp(threads, "1") == 0) return false;
  if (UsableCores() == 1) return false;
  return Reg.IsSilent() && !BLConf.IsAnyActive() && UIDirector::listenersAnyThread();
}

DB2DetLogReport::OperationPipeline::OperationPipeline(DB2DetLogReport& report,
                                                      std::function<void(Operation&)> decode)
    : r(report), m_decode(std::move(decode)), m_ops(kRing), m_bPrint(report.m_nVerbose != 4) {
  // A stage with nothing to do is done with everything.
  if (r.m_nSQLGen == fgNone) m_done[kStatement] = kNever;
  if (!r.m_bUseDetailStorage || !r.m_detailStorage.IsOpened()) m_done[kStore] = kNever;
  // Signals stay with the reading thread.
  try {
    for (int s = 0; s < kStages; ++s)
      if (m_done[s] != kNever) m_threads[s] = ThreadWithoutSignals([this, s] { StageMain(static_cast<Stage>(s)); });
  } catch (...) {
    StopThreads();
    throw;
  }
  UIDirector::setThreadHolder(this);
}

DB2DetLogReport::OperationPipeline::~OperationPipeline() {
  StopThreads();
  UIDirector::setThreadHolder(nullptr);
}

void DB2DetLogReport::OperationPipeline::StopThreads() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bAbandon = true;
  }
  Notify(kStages);
  for (std::thread& t : m_threads)
    if (t.joinable()) t.join();
}

void DB2DetLogReport::OperationPipeline::Hold(UIEvent& event) { m_pending.push_back(UIDirector::copyEvent(event)); }

DB2DetLogReport::OperationPipeline::Operation* DB2DetLogReport::OperationPipeline::Next() {
  if (m_nFilled >= kRing) {
    // The place is free once the print stage, the last, is past it.
    std::unique_lock<std::mutex> lock(m_mutex);
    m_roomWakes.wait(lock, [this] { return m_bStopped.load() || m_nFilled - kRing < m_done[kPrint]; });
  }
  if (m_bStopped.load(std::memory_order_relaxed)) return nullptr;
  Operation& op = m_ops[m_nFilled % kRing];
  op.commit.reset();
  op.action = nullptr;
  op.count = 0;
  op.decoding = Decoding::kDone;
  op.shape.reset();
  op.first = op.second = nullptr;
  op.longValues = op.leftOut = op.statementLeftOut = false;
  op.ddl.clear();
  op.before.clear();
  op.after.clear();
  return &op;
}

void DB2DetLogReport::OperationPipeline::Push() {
  Operation& op = m_ops[m_nFilled % kRing];
  op.before.swap(m_pending);
  ++m_nFilled;
  if (m_nFilled % kBatch == 0) Publish();
}

void DB2DetLogReport::OperationPipeline::Publish() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nPublished = m_nFilled;
  }
  Notify(kStages);
}

void DB2DetLogReport::OperationPipeline::Notify(int stage) {
  // A wake without a waiter costs no system call.
  for (int s = 0; s < kStages; ++s)
    if (stage == kStages || s > stage) m_stageWakes[s].notify_one();
  if (stage == kPrint || stage == kStages || m_bStopped.load(std::memory_order_relaxed)) m_roomWakes.notify_one();
}

void DB2DetLogReport::OperationPipeline::Finish(std::exception_ptr error) {
  // Events after the last operation go last, in a place of their own.
  if (!m_pending.empty() && Next() != nullptr) Push();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nPublished = m_nFilled;
    m_bEnd = true;
  }
  Notify(kStages);
  for (std::thread& t : m_threads)
    if (t.joinable()) t.join();
  UIDirector::setThreadHolder(nullptr);
  // One thread meets an operation's images, its lines, then its statement,
  // then its csdetail records; the reading thread's failure comes after
  // every operation handed over.
  int first = -1;
  for (int s : {kDecode, kPrint, kStatement, kStore})
    if (m_failed[s] && (first < 0 || m_failAt[s] < m_failAt[first])) first = s;
  if (first >= 0) std::rethrow_exception(m_error[first]);
  if (error) std::rethrow_exception(error);
}

// Whether one thread meets the work of stage before on an operation
// ahead of the work of stage after: an operation's images come first, its
// lines before its statement and csdetail records.
static bool AheadOf(int before, int after) {
  if (before == after) return false;
  if (before == 0) return true;  // the decode stage
  if (after == 0) return false;
  if (before == 3) return true;  // the print stage
  if (after == 3) return false;
  return before < after;
}

uint64_t DB2DetLogReport::OperationPipeline::Available(Stage stage) const {
  uint64_t available = m_nPublished;
  // The stages before this one in the ring's order; a failed one lets this
  // stage have the failing operation where one thread met this stage's
  // work on it before the failure.
  for (int s = 0; s < stage; ++s) {
    const uint64_t gate = m_failed[s] ? m_failAt[s] + (AheadOf(stage, s) ? 1 : 0) : m_done[s];
    available = std::min(available, gate);
  }
  return available;
}

uint64_t DB2DetLogReport::OperationPipeline::Limit(Stage stage) const {
  uint64_t limit = kNever;
  for (int s = 0; s < kStages; ++s)
    if (s != stage && m_failed[s]) limit = std::min(limit, m_failAt[s] + (AheadOf(stage, s) ? 1 : 0));
  return limit;
}

void DB2DetLogReport::OperationPipeline::StageMain(Stage stage) {
  StageHolder holder;
  ConverterManager::ThreadConverters converters;
  ConverterManager::setThreadConverters(&converters);
  if (stage != kPrint) UIDirector::setThreadHolder(&holder);
  const bool before = stage == kDecode;
  uint64_t i = 0;
  for (;;) {
    uint64_t until = 0;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      for (;;) {
        const uint64_t limit = Limit(stage);
        if (m_bAbandon || i >= limit || (m_bEnd && i >= m_nPublished)) {
          // Done: no gate for the stages after this one.
          m_done[stage] = kNever;
          lock.unlock();
          Notify(stage);
          UIDirector::setThreadHolder(nullptr);
          ConverterManager::setThreadConverters(nullptr);
          return;
        }
        const uint64_t available = Available(stage);
        if (i < available) {
          until = std::min({available, limit, i + kBatch});
          break;
        }
        m_stageWakes[stage].wait(lock);
      }
    }
    for (; i < until; ++i) {
      Operation& op = m_ops[i % kRing];
      holder.events = before ? &op.before : &op.after;
      try {
        Do(stage, op);
      } catch (...) {
        {
          std::lock_guard<std::mutex> lock(m_mutex);
          m_failed[stage] = true;
          m_failAt[stage] = i;
          m_error[stage] = std::current_exception();
          m_done[stage] = i;
          m_bStopped = true;
        }
        Notify(stage);
        UIDirector::setThreadHolder(nullptr);
        ConverterManager::setThreadConverters(nullptr);
        return;
      }
    }
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done[stage] = i;
    }
    Notify(stage);
  }
}

void DB2DetLogReport::OperationPipeline::Do(Stage stage, Operation& op) {
  const icu::UnicodeString* names = op.names;
  if (stage == kDecode) {
    m_decode(op);
    return;
  }
  if (stage == kPrint) {
    for (const std::unique_ptr<UIEvent>& event : op.before) UIDirector::fireStatusEvent(*event);
    if (op.action != nullptr) {
      const icu::UnicodeString action(true, op.action, -1);
      if (m_bPrint)
        r.PrintOperation(op.commit.get(), &op.record, action, names[0], names[1], names[2], names[3], op.status,
                         op.authId, op.count, op.first, op.second);
      if (op.leftOut || op.statementLeftOut) ++r.m_nLeftOut;
    }
    for (const std::unique_ptr<UIEvent>& event : op.after) UIDirector::fireStatusEvent(*event);
    return;
  }
  if (op.action == nullptr) return;
  const icu::UnicodeString action(true, op.action, -1);
  if (stage == kStatement) {
    std::unique_lock<std::mutex> stores(r.m_longStores, std::defer_lock);
    if (op.longValues) stores.lock();
    op.statementLeftOut = r.OperationStatement(op.commit.get(), &op.record, action, names[0], names[1], names[2],
                                               names[3], op.status, op.authId, op.first, op.second, &op.ddl);
  }
  if (stage == kStore) {
    if (op.commit != m_storeCommitOf) {
      m_storeCommit = *op.commit;
      m_storeCommitOf = op.commit;
    }
    r.StoreOperationRows(&m_storeCommit, &op.record, action, names[0], names[1], names[2], names[3], op.count,
                         op.first, op.second);
  }
}
