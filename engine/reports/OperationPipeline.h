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
#include <thread>
#include <vector>

#include "foundation/UIDirector.h"
#include "foundation/UIEvent.h"
#include "logs/DB2LogRecord.h"
#include "reports/DB2DetLogReport.h"

// The operations of a detailed pass, handed by the thread that reads and
// looks them up to four threads, each taking every operation in the pass's
// order: the decode stage decodes the images left to it, the statement
// stage writes the redo or undo statement, the store stage the csdetail
// records, the print stage the report lines and every event of the pass
// (those of the reading thread and the decode stage before the operation,
// those of the statement and store stages after its lines). Each stage
// takes an operation once the stages before it are done with it (the print
// stage comes last), so that a stage that fails leaves what one thread
// leaves: the stages that come first in one thread done up to the failing
// operation, its lines where one thread printed them, nothing after.
// Operations live in a ring of places used again; the reading thread waits
// for room when the stages lag.
class DB2DetLogReport::OperationPipeline : public UIDirector::Holder {
 public:
  using Image = std::vector<SDB2LogRecordDataField>;

  // How the images reach the stages: decoded by the reading thread (in
  // mainFirst and mainSecond), or left to the decode stage as one image (an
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
    int count = 0;  // the columns shown (set by the decode stage when it decodes)
    Decoding decoding = Decoding::kDone;
    int operation = 0;  // SRecOutParams' operation of the decoding
    std::shared_ptr<const Image> shape;
    // The images the later stages read: the image, or the before image of
    // an update, and the after image of an update (else empty).
    const Image* first = nullptr;
    const Image* second = nullptr;
    Image mainFirst;
    Image mainSecond;
    // The decode stage's images and the shape they hold (the decode
    // stage's own, used again for the operation that takes the place).
    Image stagedFirst;
    Image stagedSecond;
    std::shared_ptr<const Image> stagedShape;
    bool stagedTwo = false;
    bool longValues = false;        // its statement reads the long-data stores
    bool leftOut = false;           // could not be reported whole
    bool statementLeftOut = false;  // set by the statement stage
    std::vector<DDLEntry> ddl;      // the catalog changes written before its statement
    std::vector<std::unique_ptr<UIEvent>> before;  // the reading thread's and the decode stage's events
    std::vector<std::unique_ptr<UIEvent>> after;   // the statement and store stages' events
  };

  // Whether a pass of the report may go through the pipeline: the report
  // allows it, there is more than one core, nothing traces (the trace is
  // written in the order of one thread), every listener takes events from
  // any thread and QEV_DETAIL_THREADS is not "1".
  static bool Wanted(const DB2DetLogReport& report);

  // Starts the stage threads and takes the calling thread's events;
  // std::system_error when a thread cannot be had (none runs then). decode
  // is the decode stage's work on an operation, on its thread: it sets the
  // images the later stages read.
  OperationPipeline(DB2DetLogReport& report, std::function<void(Operation&)> decode);
  // Stops the stages where they are when Finish was not called.
  ~OperationPipeline() override;
  OperationPipeline(const OperationPipeline&) = delete;
  OperationPipeline& operator=(const OperationPipeline&) = delete;

  // The place of the next operation, emptied but for the room of its
  // images; null once a stage has failed (the pass then ends).
  Operation* Next();
  // Hands over the operation Next gave, with the events held since the
  // last one.
  void Push();
  // The calling thread's events, delivered before the next operation.
  void Hold(UIEvent& event) override;
  // No more operations: the stages finish theirs and the threads end. The
  // failure one thread would have met first is thrown: a stage's, else
  // error (the reading thread's own, may be null).
  void Finish(std::exception_ptr error);

 private:
  enum Stage { kDecode = 0, kStatement = 1, kStore = 2, kPrint = 3, kStages = 4 };
  static constexpr uint64_t kNever = UINT64_MAX;
  // Places in the ring, and the operations handed over at a time.
  static constexpr uint64_t kRing = 1024;
  static constexpr uint64_t kBatch = 64;

  void StageMain(Stage stage);
  void Do(Stage stage, Operation& op);
  // Under the lock: the operations the stage may take now, and the count
  // it never goes beyond because a stage before it failed.
  uint64_t Available(Stage stage) const;
  uint64_t Limit(Stage stage) const;
  void Publish();
  // Wakes who may go on after the stage's progress (kStages: new
  // operations): the stages after it, and the reading thread after the
  // print stage.
  void Notify(int stage);
  void StopThreads();

  DB2DetLogReport& r;
  std::function<void(Operation&)> m_decode;
  std::vector<Operation> m_ops;
  std::vector<std::unique_ptr<UIEvent>> m_pending;
  uint64_t m_nFilled = 0;  // operations pushed (the reading thread's own count)
  bool m_bPrint = true;    // report lines (not at level 4)

  std::mutex m_mutex;
  std::condition_variable m_stageWakes[kStages];
  std::condition_variable m_roomWakes;
  uint64_t m_nPublished = 0;
  uint64_t m_done[kStages] = {0, 0, 0, 0};
  bool m_failed[kStages] = {false, false, false, false};
  uint64_t m_failAt[kStages] = {0, 0, 0, 0};
  std::exception_ptr m_error[kStages];
  bool m_bEnd = false;      // no more operations
  bool m_bAbandon = false;  // stop at once
  std::atomic<bool> m_bStopped{false};  // a stage failed
  std::thread m_threads[kStages];
  // The store stage's copy of the commit in hand: a record converts its
  // texts (the auth id) through the converter of the thread that made it.
  std::shared_ptr<const DB2LogRecord> m_storeCommitOf;
  DB2LogRecord m_storeCommit;
};

#endif
