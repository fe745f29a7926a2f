// The threads of the detailed pass: workers that decode and format the
// operations side by side, and the thread that writes them out in the
// order of one thread.
#include "reports/OperationPipeline.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <typeinfo>
#include <utility>

#include <unicode/locid.h>

#include "foundation/BLConfig.h"
#include "foundation/ConverterManager.h"
#include "foundation/Cores.h"
#include "foundation/Registrator.h"
#include "foundation/SigHandler.h"
#include "foundation/TimeStamps.h"
#include "foundation/UIFormattedMessage.h"
#include "reports/ReportWriter.h"

namespace {

// A report line as its writer composed it, kept for delivery on another
// thread: the text as UTF-8 in the bytes of its operation's lines (or as
// text where UTF-8 cannot hold it), type and level. Used again for the
// lines of later operations. For a writer without a message key.
class PreparedLine : public UIEvent {
 public:
  // The writer's line, its UTF-8 composed at the end of bytes.
  void Take(ReportWriter& writer, std::string& bytes) {
    SetType(writer.GetType());
    SetLevel(writer.GetLevel());
    m_pBytes = &bytes;
    m_nOffset = bytes.size();
    m_bUTF8 = writer.AppendMessageUTF8(bytes, m_nKnown);
    if (m_bUTF8) {
      m_nLength = bytes.size() - m_nOffset;
    } else {
      bytes.resize(m_nOffset);
      writer.GetMessage(m_message);
      m_nLength = 0;
    }
  }

  icu::UnicodeString& GetMessage(icu::UnicodeString& out) override {
    std::string_view utf8;
    if (PreparedUTF8(utf8))
      out = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    else
      out = m_message;
    return out;
  }

  bool GetMessageUTF8(std::string& out) override {
    std::string_view utf8;
    if (!PreparedUTF8(utf8)) return UIEvent::GetMessageUTF8(out);
    out.assign(utf8);
    return true;
  }

  bool PreparedUTF8(std::string_view& out) const override {
    if (!m_bUTF8) return false;
    out = std::string_view(*m_pBytes).substr(m_nOffset, m_nLength);
    return true;
  }

  unsigned PreparedKnown() const override { return m_bUTF8 ? m_nKnown : 0; }

 private:
  const std::string* m_pBytes = nullptr;
  size_t m_nOffset = 0;
  size_t m_nLength = 0;
  bool m_bUTF8 = true;
  unsigned m_nKnown = 0;
};

// The line of a writer with a message key, with its key.
class KeyedLine : public UIFormattedMessage {
 public:
  explicit KeyedLine(ReportWriter& writer) : UIFormattedMessage(icu::UnicodeString()) {
    SetMessageKey(writer.GetMessageKey().c_str());
    SetType(writer.GetType());
    SetLevel(writer.GetLevel());
    writer.GetMessage(m_text);
  }
  icu::UnicodeString& GetMessage(icu::UnicodeString& out) override { return out = m_text; }
  bool GetMessageUTF8(std::string& out) override {
    out.clear();
    return AppendUTF8(m_text, out);
  }

 private:
  icu::UnicodeString m_text;
};

// A worker's events, kept with the operation in hand: report lines as
// prepared lines (in places used again), any other event as its copy.
class WorkerHolder : public UIDirector::Holder {
 public:
  std::vector<std::unique_ptr<UIEvent>>* events = nullptr;
  std::vector<std::unique_ptr<UIEvent>>* spares = nullptr;
  std::vector<uint32_t>* linePlaces = nullptr;
  std::string* lineBytes = nullptr;

  void Hold(UIEvent& event) override {
    // Nearly every event is a report line: its exact type is compared
    // first, which costs much less than the cast.
    auto* writer = typeid(event) == typeid(ReportWriter) ? static_cast<ReportWriter*>(&event)
                                                         : dynamic_cast<ReportWriter*>(&event);
    if (writer == nullptr) {
      events->push_back(UIDirector::copyEvent(event));
      return;
    }
    if (!writer->GetMessageKey().empty()) {
      events->push_back(std::make_unique<KeyedLine>(*writer));
      return;
    }
    std::unique_ptr<UIEvent> line;
    if (!spares->empty()) {
      line = std::move(spares->back());
      spares->pop_back();
    } else {
      line = std::make_unique<PreparedLine>();
    }
    static_cast<PreparedLine&>(*line).Take(*writer, *lineBytes);
    linePlaces->push_back(static_cast<uint32_t>(events->size()));
    events->push_back(std::move(line));
  }
};

// The count a setting of the environment gives, when it is a whole number
// from low to high; else 0.
uint64_t CountSetting(const char* name, long low, long high) {
  const char* text = std::getenv(name);
  if (text == nullptr) return 0;
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && n >= low && n <= high ? static_cast<uint64_t>(n) : 0;
}

}  // namespace

struct DB2DetLogReport::OperationPipeline::Worker {
  std::thread thread;
  DB2DetLogReport::Lane lane;
  WorkerHolder holder;
  Spares spares;
  // Its copy of the commit in hand: a record converts its texts (the auth
  // id) through the converter of the thread that made it.
  std::shared_ptr<const DB2LogRecord> commitOf;
  DB2LogRecord commit;
  // The default locale's name at the start of its batch.
  std::string tableLocale;
};

bool DB2DetLogReport::OperationPipeline::Wanted(const DB2DetLogReport& report) {
  if (!report.m_bThreadedPass) return false;
  const char* threads = std::getenv("QEV_DETAIL_THREADS");
  if (threads != nullptr && std::strcmp(threads, "1") == 0) return false;
  if (UsableCores() == 1) return false;
  return Reg.IsSilent() && !BLConf.IsAnyActive() && UIDirector::listenersAnyThread();
}

size_t DB2DetLogReport::OperationPipeline::WorkerCount() {
  if (const uint64_t workers = CountSetting("QEV_DETAIL_THREADS", 2, 64)) return static_cast<size_t>(workers);
  // The reading thread, the one reading ahead for it and the writing
  // thread take about a core each where there are many.
  const size_t cores = UsableCores();
  const size_t others = cores > 4 ? 3 : 2;
  return std::clamp<size_t>(cores > others ? cores - others : 1, 1, 5);
}

uint64_t DB2DetLogReport::OperationPipeline::RingSize() {
  const uint64_t ring = CountSetting("QEV_DETAIL_RING", 1, static_cast<long>(kMostRing));
  return ring != 0 ? ring : kRing;
}

uint64_t DB2DetLogReport::OperationPipeline::BatchSize() {
  const uint64_t batch = CountSetting("QEV_DETAIL_BATCH", 1, static_cast<long>(kMostRing));
  return std::min<uint64_t>(batch != 0 ? batch : 64, RingSize());
}

DB2DetLogReport::OperationPipeline::OperationPipeline(DB2DetLogReport& report, const SRecOutParams& params,
                                                      std::function<void(Operation&, Spares&)> decode)
    : r(report),
      m_decode(std::move(decode)),
      m_nRing(RingSize()),
      m_nRoomStretch(std::max<uint64_t>(m_nRing / 4, 1)),
      m_ops(m_nRing),
      m_bPrint(report.m_nVerbose != 4),
      m_bStatements(report.m_nSQLGen != fgNone),
      m_bDetail(report.m_bUseDetailStorage && report.m_detailStorage.IsOpened()),
      m_nBatch(BatchSize()) {
  // Made once here: the workers only read it.
  if (m_bStatements) r.GetSQLFilePath();
  const size_t count = WorkerCount();
  // A batch's place in m_batchDone is free again once the batch is written,
  // at most a ring of operations later.
  m_batchDone.assign((m_nRing + m_nBatch - 1) / m_nBatch + 1, 0);
  for (size_t w = 0; w < count; ++w) {
    auto worker = std::make_unique<Worker>();
    worker->spares.params = params;
    worker->lane.streamRows = r.m_bStreamRows;
    m_workers.push_back(std::move(worker));
  }
  // Signals stay with the reading thread.
  try {
    for (std::unique_ptr<Worker>& worker : m_workers) {
      Worker* w = worker.get();
      w->thread = ThreadWithoutSignals([this, w] { WorkerMain(*w); });
    }
    m_writer = ThreadWithoutSignals([this] { WriterMain(); });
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
  JoinThreads();
}

void DB2DetLogReport::OperationPipeline::JoinThreads() {
  m_workWakes.notify_all();
  m_writerWakes.notify_one();
  for (std::unique_ptr<Worker>& worker : m_workers)
    if (worker->thread.joinable()) worker->thread.join();
  if (m_writer.joinable()) m_writer.join();
}

void DB2DetLogReport::OperationPipeline::Hold(UIEvent& event) { m_pending.push_back(UIDirector::copyEvent(event)); }

DB2DetLogReport::OperationPipeline::Operation* DB2DetLogReport::OperationPipeline::Next() {
  if (m_nFilled >= m_nRing && m_nFilled - m_nRing >= m_nWrittenSeen) {
    // The place is free once its last operation is written. The reading
    // thread waits for a stretch of places to be free (or for everything
    // handed over to be written), and is woken once for it instead of for
    // every batch written.
    std::unique_lock<std::mutex> lock(m_mutex);
    m_nRoomWanted = m_nFilled - m_nRing + m_nRoomStretch;
    m_bRoomWaiting = true;
    m_roomWakes.wait(lock, [this] { return m_bStopped.load() || RoomEnough(); });
    m_bRoomWaiting = false;
    m_nWrittenSeen = m_nWritten;
  }
  if (m_bStopped.load(std::memory_order_relaxed)) return nullptr;
  Operation& op = m_ops[m_nFilled % m_nRing];
  op.commit.reset();
  op.action = nullptr;
  op.count = 0;
  op.decoding = Decoding::kDone;
  op.shape.reset();
  op.first = op.second = nullptr;
  op.longValues = op.leftOut = op.statementLeftOut = false;
  op.ddl.clear();
  op.before.clear();
  return &op;
}

void DB2DetLogReport::OperationPipeline::Push() {
  Operation& op = m_ops[m_nFilled % m_nRing];
  op.before.swap(m_pending);
  ++m_nFilled;
  if (m_nFilled % m_nBatch == 0) Publish();
}

void DB2DetLogReport::OperationPipeline::Publish() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nPublished = m_nFilled;
  }
  // A worker for the batch just completed.
  m_workWakes.notify_one();
}

void DB2DetLogReport::OperationPipeline::Finish(std::exception_ptr error) {
  // Events after the last operation go last, in a place of their own.
  if (!m_pending.empty() && Next() != nullptr) Push();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nPublished = m_nFilled;
    m_bEnd = true;
  }
  JoinThreads();
  UIDirector::setThreadHolder(nullptr);
  // One thread meets an operation's lines (which the writing delivers)
  // before anything else of it fails; the reading thread's failure comes
  // after every operation handed over.
  if (m_bWriteFailed && (!m_bWorkFailed || m_writeFailAt <= m_workFailAt)) std::rethrow_exception(m_writeError);
  if (m_bWorkFailed) std::rethrow_exception(m_workError);
  if (error) std::rethrow_exception(error);
}

void DB2DetLogReport::OperationPipeline::WorkerMain(Worker& worker) {
  const ConverterManager::OwnThreadConverters converters;
  UIDirector::setThreadHolder(&worker.holder);
  DB2DetLogReport::SetThreadLane(&worker.lane);
  for (;;) {
    // The next batch no worker took, once it is handed over whole.
    uint64_t batch = 0;
    uint64_t start = 0;
    uint64_t until = 0;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      for (;;) {
        start = m_nNextBatch * m_nBatch;
        if (m_bAbandon || m_bWriteFailed || (m_bWorkFailed && start > m_workFailAt) ||
            (m_bEnd && start >= m_nPublished))
          break;
        if (m_nPublished >= start + m_nBatch || (m_bEnd && m_nPublished > start)) {
          batch = m_nNextBatch++;
          until = std::min(start + m_nBatch, m_nPublished);
          break;
        }
        m_workWakes.wait(lock);
      }
    }
    if (until == 0) break;
    // The batch's tables are formatted in the default locale of its start,
    // asked for once instead of under ICU's lock at every table.
    worker.tableLocale = icu::Locale::getDefault().getName();
    ReportWriter::SetThreadTableLocale(worker.tableLocale.c_str());
    // Likewise the local time zone, looked at once a batch.
    FixThreadZone(true);
    bool failed = false;
    for (uint64_t i = start; i < until && !failed; ++i) {
      try {
        Work(worker, m_ops[i % m_nRing]);
      } catch (...) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bWorkFailed || i < m_workFailAt) {
          m_bWorkFailed = true;
          m_workFailAt = i;
          m_workError = std::current_exception();
        }
        m_bStopped = true;
        failed = true;
      }
    }
    {
      // The batch is done (a failed one up to its failing operation, beyond
      // which nothing is written); the operations done one after another
      // from the first reach past it once the batches before it are done.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_batchDone[batch % m_batchDone.size()] = 1;
      while (m_batchDone[m_nDoneBatches % m_batchDone.size()] != 0) {
        m_batchDone[m_nDoneBatches % m_batchDone.size()] = 0;
        ++m_nDoneBatches;
      }
    }
    m_writerWakes.notify_one();
    if (failed) {
      m_roomWakes.notify_one();
      m_workWakes.notify_all();
      break;
    }
  }
  m_writerWakes.notify_one();
  ReportWriter::SetThreadTableLocale(nullptr);
  FixThreadZone(false);
  DB2DetLogReport::SetThreadLane(nullptr);
  UIDirector::setThreadHolder(nullptr);
}

void DB2DetLogReport::OperationPipeline::Work(Worker& worker, Operation& op) {
  // What the place held for its last operation was written: its line
  // events are filled again.
  for (const uint32_t k : op.linePlaces) op.spareLines.push_back(std::move(op.events[k]));
  op.linePlaces.clear();
  op.events.clear();
  op.lineBytes.clear();
  op.capture.Clear();
  worker.holder.events = &op.events;
  worker.holder.spares = &op.spareLines;
  worker.holder.linePlaces = &op.linePlaces;
  worker.holder.lineBytes = &op.lineBytes;
  worker.lane.capture = &op.capture;

  m_decode(op, worker.spares);
  if (op.action == nullptr) return;
  const icu::UnicodeString action(true, op.action, -1);
  const icu::UnicodeString* names = op.names;
  // Images decoded here are copies of the operation's structure.
  const struct Shape {
    Lane& lane;
    ~Shape() { lane.imageShape = nullptr; }
  } shape{worker.lane};
  worker.lane.imageShape = op.first == &op.stagedFirst ? &op.stagedShape : nullptr;
  if (m_bPrint)
    r.PrintOperation(op.commit.get(), &op.record, action, names[0], names[1], names[2], names[3], op.status, op.authId,
                     op.count, op.first, op.second);
  if (m_bStatements) {
    std::unique_lock<std::mutex> stores(r.m_longStores, std::defer_lock);
    if (op.longValues) stores.lock();
    op.statementLeftOut = r.OperationStatement(op.commit.get(), &op.record, action, names[0], names[1], names[2],
                                               names[3], op.status, op.authId, op.first, op.second, &op.ddl);
  }
  if (m_bDetail) {
    if (op.commit != worker.commitOf) {
      worker.commit = *op.commit;
      worker.commitOf = op.commit;
    }
    r.StoreOperationRows(&worker.commit, &op.record, action, names[0], names[1], names[2], names[3], op.count,
                         op.first, op.second);
  }
  // Nothing written out reads the images: they go back to this worker's
  // spares at once, to be decoded into again while its cache holds them.
  worker.spares.TakeBack(op);
  op.first = op.second = nullptr;
}

void DB2DetLogReport::OperationPipeline::Spares::TakeBack(Operation& op) {
  if (op.stagedShape) {
    auto held = staged.find(op.stagedShape.get());
    if (held == staged.end() && staged.size() < kMostShapes)
      held = staged.emplace(op.stagedShape.get(), Staged{op.stagedShape, {}, {}}).first;
    if (held != staged.end()) {
      if (held->second.first.size() < kMostSpares) held->second.first.push_back(std::move(op.stagedFirst));
      if (op.stagedTwo && held->second.second.size() < kMostSpares)
        held->second.second.push_back(std::move(op.stagedSecond));
    }
    op.stagedShape.reset();
  }
  op.stagedFirst.clear();
  op.stagedSecond.clear();
}

bool DB2DetLogReport::OperationPipeline::RoomEnough() const {
  return m_nWritten >= m_nRoomWanted || (m_nWritten == m_nPublished && m_nFilled - m_nRing < m_nWritten);
}

uint64_t DB2DetLogReport::OperationPipeline::Writable() const {
  uint64_t writable = std::min(m_nPublished, m_nDoneBatches * m_nBatch);
  // The failing operation is written as far as its worker got.
  if (m_bWorkFailed) writable = std::min(writable, m_workFailAt + 1);
  return writable;
}

void DB2DetLogReport::OperationPipeline::WriterMain() {
  const ConverterManager::OwnThreadConverters converters;
  // The listeners may write the lines of several operations at once: the
  // places hold them until the written count passes them, and they are
  // written out before it does.
  UIDirector::holdRuns(true);
  const struct Release {
    ~Release() { UIDirector::holdRuns(false); }
  } release;
  uint64_t i = 0;
  for (;;) {
    uint64_t until = 0;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      for (;;) {
        const uint64_t limit = m_bWorkFailed ? m_workFailAt + 1 : m_bEnd ? m_nPublished : kNever;
        if (m_bAbandon || i >= limit) break;
        const uint64_t writable = Writable();
        if (i < writable) {
          until = std::min(writable, i + m_nBatch);
          break;
        }
        m_writerWakes.wait(lock);
      }
    }
    if (until == 0) break;
    bool failed = false;
    for (; i < until; ++i) {
      try {
        Write(m_ops[i % m_nRing]);
      } catch (...) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bWriteFailed = true;
        m_writeFailAt = i;
        m_writeError = std::current_exception();
        m_bStopped = true;
        failed = true;
        break;
      }
    }
    UIDirector::flushRuns();
    bool wake = failed;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_nWritten = i;
      wake = wake || (m_bRoomWaiting && RoomEnough());
    }
    if (wake) m_roomWakes.notify_one();
    if (failed) {
      m_workWakes.notify_all();
      break;
    }
  }
}

void DB2DetLogReport::OperationPipeline::Write(Operation& op) {
  for (const std::unique_ptr<UIEvent>& event : op.before) UIDirector::fireStatusEvent(*event);
  // The worker's events in one run: its lines lie one after another in the
  // operation's bytes.
  m_run.clear();
  for (const std::unique_ptr<UIEvent>& event : op.events) m_run.push_back(event.get());
  UIDirector::fireStatusEvents(m_run.data(), m_run.size());
  if (op.action != nullptr && (op.leftOut || op.statementLeftOut)) ++r.m_nLeftOut;
  const Lane::Capture& capture = op.capture;
  r.WriteStatementText(capture);
  for (size_t k = 0; k < capture.rowCount; ++k) r.WriteStatementRow(capture.rows[k]);
  r.m_detailStorage.AddRecords(capture.detail.data(), capture.detailSizes.data(), capture.detailSizes.size(), -1);
}
