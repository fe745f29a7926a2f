#ifndef QEV_REPORTS_OPERATIONPIPELINE_H
#define QEV_REPORTS_OPERATIONPIPELINE_H

#include <unicode/unistr.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "foundation/UIDirector.h"
#include "foundation/UIEvent.h"
#include "logs/DB2LogRecord.h"
#include "reconstruct/SRecOutParams.h"
#include "reports/DB2DetLogReport.h"

// The operations of a detailed pass, handed by the thread that reads and
// looks them up to worker threads that format them side by side, and
// written out by one more thread in the pass's order.
//
// The operations go in batches to the workers in turn. A worker decodes
// the images left to it, makes the operation's report lines, its statement
// and its csdetail records, each into the operation's place: the lines and
// every other event as events kept in the order one thread makes them, the
// statement rows and csdetail records in its lane's capture. Each worker
// has a lane of its own (writers, statement buffers, caches), converters
// of its own and its own copies of what a record converts on the thread
// that made it. The writing thread then takes operation after operation:
// delivers the reading thread's events and the worker's, writes the
// statement rows to the script or its buffer and the records to csdetail,
// and counts what was left out.
//
// A worker that fails leaves what one thread leaves: every operation
// before the failing one written out, the failing one as far as its
// worker got (its lines, the rows made before the failure), nothing after.
// Operations live in a ring of places used again; the reading thread waits
// for room when the writing lags.
class DB2DetLogReport::OperationPipeline : public UIDirector::Holder {
 public:
  using Image = std::vector<SDB2LogRecordDataField>;

  // How the images reach the workers: decoded by the reading thread (in
  // mainFirst and mainSecond), or left to the worker as one image (an
  // insert or a delete) or two (an update) of the structure shape.
  enum class Decoding : unsigned char { kDone, kOne, kTwo };

  // One operation, or only events (no action; still decoded when asked,
  // for the warnings of a decoding that fails).
  struct Operation {
    std::shared_ptr<const DB2LogRecord> commit;
    DB2LogRecord record;
    const char16_t* action = nullptr;  // "INSERT", "UPDATE", "DELETE"; null: events only
    icu::UnicodeString names[4];       // node group, table space, owner, table
    icu::UnicodeString status;
    icu::UnicodeString authId;
    int count = 0;  // the columns shown (set by the worker when it decodes)
    Decoding decoding = Decoding::kDone;
    int operation = 0;  // SRecOutParams' operation of the decoding
    std::shared_ptr<const Image> shape;
    // The images the worker reads: the image, or the before image of an
    // update, and the after image of an update (else empty).
    const Image* first = nullptr;
    const Image* second = nullptr;
    Image mainFirst;
    Image mainSecond;
    // The worker's images and the shape they hold (used again for the
    // operation that takes the place).
    Image stagedFirst;
    Image stagedSecond;
    std::shared_ptr<const Image> stagedShape;
    bool stagedTwo = false;
    bool longValues = false;        // its statement reads the long-data stores
    bool leftOut = false;           // could not be reported whole
    bool statementLeftOut = false;  // set by the worker
    std::vector<DDLEntry> ddl;      // the catalog changes written before its statement
    std::vector<std::unique_ptr<UIEvent>> before;  // the reading thread's events
    // The worker's: its events, the statement rows and csdetail records.
    std::vector<std::unique_ptr<UIEvent>> events;
    Lane::Capture capture;
    // The UTF-8 bytes of its report lines, one after another (its line
    // events view them), and line events of earlier uses of the place, to be
    // filled again.
    std::string lineBytes;
    std::vector<std::unique_ptr<UIEvent>> spareLines;
    std::vector<uint32_t> linePlaces;  // where its line events are among its events
  };

  // A worker's decoding: its settings, and per structure the images of
  // spent operations to decode into again.
  struct Spares {
    SRecOutParams params;
    struct Staged {
      std::shared_ptr<const Image> shape;
      std::vector<Image> first;
      std::vector<Image> second;
    };
    std::unordered_map<const Image*, Staged> staged;
    // The images kept per structure, and the structures kept.
    static constexpr size_t kMostSpares = 16;
    static constexpr size_t kMostShapes = 128;
    // Takes the images the place holds (decoded by any worker) into these
    // spares, to be decoded into again.
    void TakeBack(Operation& op);
  };

  // Whether a pass of the report may go through the pipeline: the report
  // allows it, there is more than one core, nothing traces (the trace is
  // written in the order of one thread), every listener takes events from
  // any thread and QEV_DETAIL_THREADS is not "1".
  static bool Wanted(const DB2DetLogReport& report);
  // The workers a pipeline starts: QEV_DETAIL_THREADS when it is a count
  // above 1, else the usable cores but those of the reading, reading-ahead
  // and writing threads (two of them on four cores or fewer), at least one
  // and at most five.
  static size_t WorkerCount();
  // The places in the ring of operations handed over and not yet written:
  // QEV_DETAIL_RING when it is a count from 1 to 65536 (tests), else 2048.
  static uint64_t RingSize();
  // The operations handed over at a time, a worker's batch:
  // QEV_DETAIL_BATCH when it is a count from 1 to 65536, else 64; at most
  // the ring's size.
  static uint64_t BatchSize();

  // Starts the threads and takes the calling thread's events;
  // std::system_error when a thread cannot be had (none runs then). decode
  // is a worker's decoding of an operation, on its thread, with its spares
  // (their settings start as params): it sets the images the worker reads.
  OperationPipeline(DB2DetLogReport& report, const SRecOutParams& params,
                    std::function<void(Operation&, Spares&)> decode);
  // Stops the threads where they are when Finish was not called.
  ~OperationPipeline() override;
  OperationPipeline(const OperationPipeline&) = delete;
  OperationPipeline& operator=(const OperationPipeline&) = delete;

  // The place of the next operation, emptied but for the room of its
  // images and captures; null once a worker or the writing has failed (the
  // pass then ends).
  Operation* Next();
  // Hands over the operation Next gave, with the events held since the
  // last one.
  void Push();
  // The calling thread's events, delivered before the next operation.
  void Hold(UIEvent& event) override;
  // No more operations: the threads finish theirs and end. The failure one
  // thread would have met first is thrown: a worker's or the writing's,
  // else error (the reading thread's own, may be null).
  void Finish(std::exception_ptr error);

 private:
  static constexpr uint64_t kNever = UINT64_MAX;
  // Places in the ring, by default and at most.
  static constexpr uint64_t kRing = 2048;
  static constexpr uint64_t kMostRing = 65536;

  struct Worker;
  void WorkerMain(Worker& worker);
  // A worker's work on one operation, on its thread.
  void Work(Worker& worker, Operation& op);
  void WriterMain();
  // The writing of one operation, on the writing thread.
  void Write(Operation& op);
  // Under the lock: the operations the writing thread may take now.
  uint64_t Writable() const;
  // Under the lock: whether the reading thread, waiting for room, may go
  // on: the stretch it waits for is free, or a place is and everything
  // handed over is written.
  bool RoomEnough() const;
  void Publish();
  // Stops the threads where they are, then joins them.
  void StopThreads();
  // Wakes the threads and waits for them to end.
  void JoinThreads();

  DB2DetLogReport& r;
  std::function<void(Operation&, Spares&)> m_decode;
  // The ring's places, and the places the reading thread waits to be free
  // once it is full.
  const uint64_t m_nRing;
  const uint64_t m_nRoomStretch;
  std::vector<Operation> m_ops;
  std::vector<std::unique_ptr<UIEvent>> m_pending;
  std::vector<UIEvent*> m_run;  // the writing thread's: an operation's events
  uint64_t m_nFilled = 0;  // operations pushed (the reading thread's own count)
  uint64_t m_nWrittenSeen = 0;  // the written count as the reading thread last saw it
  bool m_bPrint = true;    // report lines (not at level 4)
  bool m_bStatements = false;
  bool m_bDetail = false;  // csdetail records
  const uint64_t m_nBatch;  // operations handed over at a time: a worker takes whole batches

  std::mutex m_mutex;
  std::vector<std::unique_ptr<Worker>> m_workers;
  // Batches go to whichever worker is free: the next batch none took, the
  // batches done one after another from the first, and which of the
  // batches after those are done (by batch, in a ring).
  uint64_t m_nNextBatch = 0;
  uint64_t m_nDoneBatches = 0;
  std::vector<char> m_batchDone;
  std::condition_variable m_workWakes;
  std::condition_variable m_writerWakes;
  std::condition_variable m_roomWakes;
  uint64_t m_nPublished = 0;
  uint64_t m_nWritten = 0;
  // The reading thread waits for room, until this many are written.
  bool m_bRoomWaiting = false;
  uint64_t m_nRoomWanted = 0;
  // The first operation a worker failed on, and its failure.
  bool m_bWorkFailed = false;
  uint64_t m_workFailAt = kNever;
  std::exception_ptr m_workError;
  // The operation the writing failed on, and its failure.
  bool m_bWriteFailed = false;
  uint64_t m_writeFailAt = kNever;
  std::exception_ptr m_writeError;
  bool m_bEnd = false;      // no more operations
  bool m_bAbandon = false;  // stop at once
  std::atomic<bool> m_bStopped{false};  // a worker or the writing failed
  std::thread m_writer;
};

#endif
