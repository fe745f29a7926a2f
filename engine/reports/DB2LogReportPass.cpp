// The summary pass: one sequential read of the log, transactions grouped by
// the splitter, and at each commit the selection, naming, reporting and
// storing of the transaction's data-manager records. Over the archived log
// files the reading, splitting and selecting run on a thread of their own
// ahead of the rest (DB2LogReport::SummaryPass::Ahead), with the same
// output in the same order.
#include <unicode/fmtable.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include "foundation/BLConfig.h"
#include "foundation/BoundLogger.h"
#include "foundation/ConverterManager.h"
#include "foundation/Cores.h"
#include "foundation/Exception.h"
#include "foundation/LogUtils.h"
#include "foundation/MemoryStorage.h"
#include "foundation/Registrator.h"
#include "foundation/SigHandler.h"
#include "foundation/TextUtils.h"
#include "foundation/UIDirector.h"
#include "foundation/UIEvent.h"
#include "foundation/UIFormattedMessage.h"
#include "foundation/UnicodeConverter.h"
#include "history/Archeologist.h"
#include "logs/DB2Log.h"
#include "logs/DB2LogRecord.h"
#include "logs/DB2LogSplitter.h"
#include "logs/FilterRules.h"
#include "logs/RecordSink.h"
#include "logs/Rule_Generic.h"
#include "logs/Rule_NormalOnly.h"
#include "logs/XAction.h"
#include "reports/DB2LogReport.h"
#include "reports/PartialCheckCB.h"
#include "reports/ReportWriter.h"
#include "reports/TableNameCache.h"

namespace {

constexpr unsigned short kNormal = DB2LogRecord::RT_NORMAL;
constexpr unsigned short kDataManager = DB2LogRecord::COMP_DATA_MANAGER;
constexpr unsigned short kDataObject = DB2LogRecord::COMP_DATA_OBJECT;
// Records of this table id belong to no table a report can name.
constexpr unsigned short kNoTable = 65535;

std::string UTF8(const icu::UnicodeString& text) {
  std::string out;
  return text.toUTF8String(out);
}

void Fire(UIEvent& event) { UIDirector::fireStatusEvent(event); }

// The rules of "bulk": only the normal records of committed transactions.
std::unique_ptr<FilterRules> NormalOnlyRules() {
  auto rules = std::make_unique<FilterRules>(true);
  rules->Add(new Rule_NormalOnly());
  rules->Add(new Rule_Generic(false));
  return rules;
}

// "bulk" of the summary pass: the records the splitter hands over at a
// commit, moved out of the transaction's store (not packed into a store and
// read back). They stay here until the commit is reported: the selection
// points at them.
struct BulkRecords : RecordSink {
  void Take(DB2LogRecord&& record, long) override { records.push_back(std::move(record)); }
  // The splitter fills the records here, in place.
  DB2LogRecord* Offer() override { return &records.emplace_back(); }
  void Keep(long) override {}
  void Drop() override { records.pop_back(); }
  std::vector<DB2LogRecord> records;
};

// The data-manager functions that insert, delete or update a row.
bool IsRowOperation(unsigned short function) {
  switch (function) {
    case DB2LogRecord::IF_INSERT_RECORD:
    case DB2LogRecord::IF_INSERT_TO_EMPTY_PAGE:
    case DB2LogRecord::IF_DELETE_RECORD:
    case DB2LogRecord::IF_DELETE_FROM_EMPTY_PAGE:
    case DB2LogRecord::IF_UPDATE_RECORD:
    case DB2LogRecord::IF_FULL_MASKED_UPDATE_RECORD:
    case DB2LogRecord::IF_PARTIAL_MASKED_UPDATE_RECORD:
      return true;
    default:
      return false;
  }
}

// The date and time texts of commit records (GetDate, GetTime) for commit
// after commit. The local clock is read (localtime) once per local hour:
// within an hour whose start and end have the same offset from UTC, the
// date stays and the time is the hour's start plus the seconds since.
class CommitClock {
 public:
  void Texts(const DB2LogRecord& commit, std::string& date, std::string& time) {
    const long t = commit.GetTimestamp();
    if (t >= 0 && commit.GetType() == m_nType && m_nStart >= 0 && t >= m_nStart && t < m_nStart + 3600) {
      date = m_strDate;
      Format(t, time);
      return;
    }
    date = commit.GetDate();
    time = commit.GetTime();
    m_nStart = -1;
    if (t < 0 || date.empty()) return;
    // The hour of t, and whether its last second lies in the same local hour
    // at the same offset.
    std::tm at{}, end{};
    time_t tt = static_cast<time_t>(t);
    if (localtime_r(&tt, &at) == nullptr) return;
    const long start = t - at.tm_min * 60L - at.tm_sec;
    time_t last = static_cast<time_t>(start + 3599);
    if (localtime_r(&last, &end) == nullptr || end.tm_gmtoff != at.tm_gmtoff || end.tm_hour != at.tm_hour ||
        end.tm_mday != at.tm_mday || end.tm_min != 59 || end.tm_sec != 59)
      return;
    m_nStart = start;
    m_nHour = at.tm_hour;
    m_nType = commit.GetType();
    m_strDate = date;
    // The clock agrees with the record's own text, or is not used.
    std::string check;
    Format(t, check);
    if (check != time) m_nStart = -1;
  }

 private:
  void Format(long t, std::string& out) const {
    const long s = t - m_nStart;
    const int v[3] = {m_nHour, static_cast<int>(s / 60), static_cast<int>(s % 60)};
    char text[8] = {};
    for (int i = 0; i < 3; ++i) {
      text[3 * i] = static_cast<char>('0' + v[i] / 10);
      text[3 * i + 1] = static_cast<char>('0' + v[i] % 10);
      if (i < 2) text[3 * i + 2] = ':';
    }
    out.assign(text, 8);
  }

  long m_nStart = -1;  // the local hour's first second; -1 while none is known
  int m_nHour = 0;
  unsigned short m_nType = 0;
  std::string m_strDate;
};

// A converter of the code set for the reading thread of the summary pass:
// the records it reads convert through it (auth ids), not through the one
// the main thread uses. Kept for the process's life, since records read
// with it may outlive the pass (in the catalog history, say). Asked for on
// the main thread only.
UnicodeConverter* ReadingConverter(const std::string& codeset) {
  static std::map<std::string, UnicodeConverter*>* converters = new std::map<std::string, UnicodeConverter*>();
  UnicodeConverter*& converter = (*converters)[codeset];
  if (converter == nullptr) converter = new UnicodeConverter(codeset);
  return converter;
}

// A moment's pause in a loop that waits for another thread.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// A text of its own: the main thread's copies of a short text then share
// no buffer with the reading thread.
icu::UnicodeString Own(const icu::UnicodeString& text) {
  return text.isBogus() ? text : icu::UnicodeString(text.getBuffer(), text.length());
}

// The bytes a record holds, for the bound of what the reading thread may
// have ready.
size_t HeldBytes(const DB2LogRecord& record) { return sizeof(DB2LogRecord) + record.GetDataBufferSize(); }

}  // namespace

// The locals of one pass and the work done at each commit. Objects of the
// pass that two threads use begin and end on cache lines of their own: the
// main thread's stack lies next to them.
class alignas(64) DB2LogReport::SummaryPass {
 public:
  explicit SummaryPass(DB2LogReport& report) : r(report) {}
  ~SummaryPass() {
    // An exception may leave the pass at any point: the splitter frees its
    // receiver, rules and callback, the stores their records.
    m_splitter.Clear();
  }

  void Run();

 private:
  // One selected record of the commit in hand.
  struct Selected {
    Selected(const DB2LogRecord* r, uint16_t tablespaceId, uint16_t tableId, char action)
        : record(r), entry{tablespaceId, tableId, action} {}
    const DB2LogRecord* record;  // in "bulk"
    // Its table's ids and its action (the names come later, by the ids).
    struct {
      uint16_t m_nTablespaceId;
      uint16_t m_nTableId;
      char m_cAction;
    } entry;
    int names = -1;              // the number of its table's names, once known
  };
  // The selection of a commit's transaction, and whether the transaction
  // may have changed the catalog.
  struct Selection {
    std::vector<Selected> selected;
    bool catalogChanged = false;
  };
  // What the pass keeps of each table by the number of its names: the
  // names as UTF-8 for the names store and its line of the totals.
  struct Table {
    std::string nodegroup, tablespace, owner, table;
    STableCountActions* total = nullptr;
    int slot = -1;  // its counts in m_transactionCounts, -1 when none
  };

  // What the report prints of the commits, in order: the lines of a
  // transaction as the values they show, and events to deliver between
  // them. Played (Play) where they are composed, or on the printing thread
  // (Printer) while one runs.
  struct Print {
    enum Kind : unsigned char { kEvent, kHeader, kLine, kRepeat, kBlank, kTable };
    Kind kind = kEvent;
    bool partial = false;  // kHeader: the transaction was seen partly
    char action = 0;       // kLine
    int count = 0;         // kRepeat: the folded group's size; kTable: its rows
    size_t first = 0;      // kTable: its first row in the rows of its batch
    long time = 0;         // kHeader: the commit time
    SQLU_LSN urid{};       // kHeader
    SQLU_LSN lsn{};        // kHeader: the commit's; kLine: the record's
    const TableNameCache::Names* names = nullptr;  // kLine (interned: they stay in place)
    icu::UnicodeString authId;                     // kHeader
    std::unique_ptr<UIEvent> event;                // kEvent
  };
  // The csnames rows of the commits, in order: an operation's row by its
  // table's texts, or (table null) the next commit row.
  struct NamesRow {
    const Table* table;
    SQLU_LSN lsn;
    char action;
  };
  struct CommitRow {
    SQLU_LSN urid{}, lsn{};
    bool partial = false;
    std::string date, time;
    icu::UnicodeString authId;
  };
  struct PrintBatch {
    std::vector<Print> items;
    std::vector<std::pair<const TableNameCache::Names*, STableCountActions>> rows;
    std::vector<NamesRow> names;
    std::vector<CommitRow> commits;
    bool empty() const { return items.empty() && rows.empty() && names.empty(); }
    void clear() {
      items.clear();
      rows.clear();
      names.clear();
      commits.clear();
    }
  };

  // The pass on two threads, and how the main thread goes on after it.
  class Ahead;
  class Printer;
  enum class AheadEnd { kStopped, kRead, kCommit };
  bool AheadWanted() const;
  bool PrinterWanted() const;
  AheadEnd RunAhead();
  // The print in hand goes to the printing thread, or is played now.
  Print& NewPrint(Print::Kind kind);
  // Delivers a warning of the pass: in its place among the prints while a
  // printing thread runs (the event itself, not a copy of its text).
  void Deliver(std::unique_ptr<UIEvent> event);
  void Printed();
  void Play(PrintBatch& batch);
  // Whether the prints and rows in hand are enough to hand over.
  bool PrintingFull() const {
    return m_printing.items.size() >= kPrintBatch || m_printing.names.size() >= kNamesBatch;
  }

  // Whether a record read goes to the splitter: a record of the kinds the
  // pass works on, of a transaction the URID filter lets through.
  bool Wanted(const DB2LogRecord& record) const {
    return chkrec(record) && (r.m_URIDSet.empty() || r.m_URIDSet(Key_LSN(record.GetRawURID())));
  }
  // One record read: false when the pass ends at it.
  bool Step();
  // The commit in m_record, not yet fed to the splitter.
  bool CommitRecord();
  // The work at a commit once the splitter has handed its transaction's
  // records over: false when the pass ends at it.
  bool Conclude(const DB2LogRecord& commit);
  void ShowLogFile();
  void NoteCommit(const DB2LogRecord& commit);
  void Select(const DB2LogRecord& commit, std::vector<DB2LogRecord>& records, Selection& out);
  void SelectRecord(DB2LogRecord& record, long commitTime, Selection& out);
  void Hold(DB2LogRecord& record);
  void ReportIncomplete(const DB2LogRecord& record);
  bool Report(const DB2LogRecord& commit);
  bool IsDropped(const TableNameCache::Names& names, const icu::UnicodeString& authId) const;
  const TableNameCache::Names& NamesOf(const Selected& s, long commitTime);
  bool HistoryChanged(long commitTime);
  void PrintTransactionHeader(const Print& header);
  void PrintLine(const Print& line);
  void PrintRepeat(int count);
  // Composes the table of the transaction's counts (kTable).
  void PrintTransactionTable();
  void PrintTable(const Print& table, const PrintBatch& batch);
  void Store(const Selected& s);
  void StoreCommit(const DB2LogRecord& commit, const icu::UnicodeString& authId);
  // Writes the csnames rows of an operation and of a commit.
  void AddNamesRow(const Table& t, char action, const SQLU_LSN& lsn);
  void AddCommitRow(const CommitRow& c);
  Table& TableOf(int names);
  // Places every number of names in the order of its names (m_rank),
  // again only when names were numbered since.
  void RankNames();

  DB2LogReport& r;
  // What a reading thread works with, record after record; the members
  // after it are the main thread's, from the next cache line on (a line
  // written by one core and read by the other goes back and forth).
  DB2LogSplitter m_splitter;
  BulkRecords m_bulk;
  // Set by the splitter's callback at each commit; the commit in hand was
  // seen partly (m_bCommitPartial).
  bool m_bPartial = false;
  std::string m_strLastFile;
  DB2LogRecord m_record;
  alignas(64) bool m_bCommitPartial = false;
  // The commit in hand: its transaction's auth id and its selection.
  icu::UnicodeString m_ustrAuthId;
  Selection m_selection;
  // While a printing thread runs, where the prints go; the prints composed
  // and not yet handed over.
  Printer* m_pPrinter = nullptr;
  PrintBatch m_printing;
  // Prints handed to the printing thread at a time, at least (fewer
  // hand-overs wake it fewer times).
  static constexpr size_t kPrintBatch = 4096;
  static constexpr size_t kNamesBatch = 16384;
  // Overflow joining: the record waiting for its other piece, and the
  // function of an update completed from a held piece.
  bool m_bHeld = false;
  DB2LogRecord m_held;
  unsigned short m_nSavedFunction = 0;
  // Counts of the commit in hand by the number of the table's names.
  std::vector<std::pair<int, STableCountActions>> m_transactionCounts;
  // (A deque: a table's texts stay in place while tables are added, for
  // the printing thread that writes the csnames rows.)
  std::deque<Table> m_tables;
  // The commit row in hand when the main thread writes the csnames rows;
  // the auth id of the commit row written, as UTF-8.
  CommitRow m_commitRow;
  std::string m_strAuthId;
  CommitClock m_clock;
  std::vector<int> m_rank;
  TableNameCache m_names;
  // The commit time the cached names were last good for; -1 before the first.
  long m_nNamesTime = -1;
  // Amnesic mode: tables the live catalog cannot name, by their ids
  // (reported once each), and the names they are reported under.
  std::map<uint32_t, TableNameCache::Names> m_unnamed;
  // The writers of the transaction header, the record lines, the empty line
  // and the table of a transaction's counts; their columns are looked up
  // once per pass. While a printing thread runs, that thread alone uses
  // them and the status texts.
  ReportWriter m_header;
  // The header's texts of a complete and a partial transaction.
  bool m_bStatusKnown = false;
  icu::UnicodeString m_ustrStatus[2];
  ReportWriter m_line;
  ReportWriter m_blank;
  ReportWriter m_table;
};

// The printing thread of the summary pass: from the start of a pass with a
// reading thread to its end, the main thread composes what the report
// prints of each commit (Print: the values, not the text) and hands it over
// batch by batch; this thread formats and delivers it in the same order,
// with the report's writers (which keep per-thread formatting state, so
// they stay on this thread to the end of the pass). Everything else the
// main thread delivers meanwhile comes here too (the thread holds its
// events), so the listeners get every event in the order of one thread,
// one at a time. Whatever ends the pass, what was composed is delivered
// before the main thread goes on (an exception included); an exception of
// the delivery is thrown on the main thread at the next hand-over.
class alignas(64) DB2LogReport::SummaryPass::Printer : public UIDirector::Holder {
 public:
  explicit Printer(SummaryPass& pass) : p(pass) {
    m_thread = std::thread([this] { ThreadMain(); });
    p.m_pPrinter = this;
    UIDirector::setThreadHolder(this);
  }
  ~Printer() override {
    try {
      Finish();
    } catch (...) {
      // The pass ends with the exception in flight (or, without one, has
      // thrown the printing's at the last hand-over already).
    }
  }

  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  // On the main thread: an event delivered there, in its place among the
  // prints.
  void Hold(UIEvent& event) override { p.NewPrint(Print::kEvent).event = UIDirector::copyEvent(event); }
  void Hold(std::unique_ptr<UIEvent> event) { p.NewPrint(Print::kEvent).event = std::move(event); }

  // Hands the prints composed over once there is room.
  void Hand() {
    if (p.m_printing.empty()) return;
    PrintBatch spare;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_room.wait(lock, [this] { return m_ready.size() < kReadyBatches || m_error; });
      if (m_error) std::rethrow_exception(m_error);
      m_ready.push_back(std::move(p.m_printing));
      m_work.notify_one();
      if (!m_spare.empty()) {
        spare = std::move(m_spare.back());
        m_spare.pop_back();
      }
    }
    p.m_printing = std::move(spare);
  }

  // Delivers what is left and ends the thread; the main thread delivers
  // its events itself again.
  void Finish() {
    if (!m_thread.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!p.m_printing.empty()) m_ready.push_back(std::move(p.m_printing));
      p.m_printing.clear();
      m_bEnd = true;
      m_work.notify_one();
    }
    m_thread.join();
    UIDirector::setThreadHolder(nullptr);
    p.m_pPrinter = nullptr;
    if (m_error) std::rethrow_exception(m_error);
  }

 private:
  // Batches handed over and not yet delivered, at most.
  static constexpr size_t kReadyBatches = 4;

  void ThreadMain() {
    PrintBatch batch;
    for (;;) {
      bool failed = false;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!batch.empty()) {
          batch.clear();
          if (m_spare.size() < kReadyBatches) m_spare.push_back(std::move(batch));
          batch = PrintBatch();
        }
        m_room.notify_one();
        m_work.wait(lock, [this] { return !m_ready.empty() || m_bEnd; });
        if (m_ready.empty()) return;
        batch = std::move(m_ready.front());
        m_ready.pop_front();
        failed = m_error != nullptr;
      }
      // After a failure the rest is dropped, as the pass on one thread
      // would not have got to it.
      if (failed) continue;
      try {
        p.Play(batch);
      } catch (...) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_error = std::current_exception();
      }
    }
  }

  SummaryPass& p;
  std::mutex m_mutex;
  std::condition_variable m_work;  // a batch is ready, or the end
  std::condition_variable m_room;  // a batch was taken
  std::deque<PrintBatch> m_ready;
  std::vector<PrintBatch> m_spare;  // emptied batches, with their room
  bool m_bEnd = false;
  std::exception_ptr m_error;
  std::thread m_thread;
};

// The summary pass on two threads. A reading thread reads the archived log
// files, shows each file as it is reached, checks the records and feeds
// the splitter; at each commit it hands the main thread the commit, the
// records the splitter delivered (moved, not copied) and what the splitter
// knew of the transaction. The main thread selects, names, stores and
// reports as the pass on one thread does, commit after commit. What the
// reading thread shows (the files' names, warnings of the reader) and an
// exception it meets travel in the same stream, so the user sees them in
// the order of one thread. The reading thread ends its part, and the main
// thread goes on alone with the same reader and splitter: at the end of the
// archived files (the active log's read-log calls belong to the thread that
// holds the database context), at a commit whose transaction the catalog
// history must take in before the commit goes to the splitter, and at the
// exit flag. After a commit past the period it waits for the main
// thread's verdict, so that a pass that ends there leaves the reader, the
// splitter and the files shown as one thread leaves them. What waits for
// the main thread is bounded in bytes.
class alignas(64) DB2LogReport::SummaryPass::Ahead : public UIDirector::Holder {
 public:
  explicit Ahead(SummaryPass& pass) : p(pass) {
    Archeologist& tracker = *p.r.m_pArch;
    m_bTrackerTakes = !tracker.GetAmnesic() && !tracker.IsReadOnly();
    m_LastLSN = tracker.GetLastLSN();
    // The database converter is settled here, on the main thread; the
    // reading thread converts through one of its own of the same code set.
    ConverterManager* converters = ConverterManager::getInstance();
    m_pConverter = ReadingConverter(converters->getDatabaseConverter()->getCodeset());
  }
  ~Ahead() override {
    Stop();
  }

  Ahead(const Ahead&) = delete;
  Ahead& operator=(const Ahead&) = delete;

  // On the main thread: runs the reading thread and does the main thread's
  // part until the reading thread ends its part or the pass ends.
  AheadEnd Run() {
    try {
      m_thread = std::thread([this] { ThreadMain(); });
    } catch (const std::system_error&) {
      // No second thread to be had: the main thread does it all.
      return AheadEnd::kRead;
    }
    Printer* printer = p.m_pPrinter;
    for (;;) {
      Batch batch = Take();
      // The batch goes back to the reading thread, which frees what it
      // allocated (memory freed where it was allocated costs no lock).
      Retire retire{*this, batch};
      for (size_t i = 0; i < batch.items.size(); ++i) {
        Item& item = batch.items[i];
        if (i + kObjectsAhead < batch.items.size()) PrefetchObjects(batch.items[i + kObjectsAhead]);
        if (i + kBodiesAhead < batch.items.size()) PrefetchBodies(batch.items[i + kBodiesAhead]);
        switch (item.kind) {
          case Item::kEvent:
            p.Deliver(std::move(item.event));
            break;
          case Item::kCommit: {
            p.m_ustrAuthId = item.authId;
            p.m_bCommitPartial = item.partial;
            std::swap(p.m_selection, item.selection);
            p.Select(*item.commit, item.records, p.m_selection);
            const bool more = p.Conclude(*item.commit);
            // The selection's room goes back with the batch, the records'
            // bodies to be read into again; the records end here, where
            // they were worked on last.
            std::swap(p.m_selection, item.selection);
            for (DB2LogRecord& record : item.records) {
              unsigned int capacity = 0;
              if (char* body = record.ReleaseBody(capacity)) batch.bodies.Add(body, capacity);
            }
            item.records.clear();
            if (item.verdict) Verdict(more);
            if (!more) return AheadEnd::kStopped;
            break;
          }
          case Item::kEnd:
            Stop();
            if (item.error) std::rethrow_exception(item.error);
            return item.pending ? AheadEnd::kCommit : AheadEnd::kRead;
        }
      }
      if (printer != nullptr && p.PrintingFull()) printer->Hand();
    }
  }

  // On the reading thread: an event of the reader, delivered in its place
  // in the stream.
  void Hold(UIEvent& event) override { Hold(UIDirector::copyEvent(event)); }
  void Hold(std::unique_ptr<UIEvent> event) {
    Item item;
    item.kind = Item::kEvent;
    item.event = std::move(event);
    m_batch.push_back(std::move(item));
    m_nBatchBytes += sizeof(Item);
  }

 private:
  struct Item {
    enum Kind : unsigned char { kEvent, kCommit, kEnd };
    Kind kind = kCommit;
    bool partial = false;         // the commit's transaction was seen partly
    bool verdict = false;         // the reading thread waits for the verdict on this commit
    bool pending = false;         // kEnd: the commit in hand is the main thread's next
    std::unique_ptr<UIEvent> event;
    std::unique_ptr<DB2LogRecord> commit;
    std::vector<DB2LogRecord> records;
    Selection selection;        // of the records, made on the main thread
    icu::UnicodeString authId;  // the transaction's
    std::exception_ptr error;
  };
  // The records of the commits a few ahead, made on the reading thread, are
  // asked into this core's cache while the commits before are worked on:
  // first the records themselves, later (their body addresses in the cache
  // by then) the start of their bodies, which the selection reads first.
  static constexpr size_t kObjectsAhead = 8;
  static constexpr size_t kBodiesAhead = 4;
  static void PrefetchObjects(const Item& item) {
    const char* first = reinterpret_cast<const char*>(item.records.data());
    const size_t bytes = item.records.size() * sizeof(DB2LogRecord);
    for (size_t k = 0; k < bytes; k += 64) __builtin_prefetch(first + k);
  }
  static void PrefetchBodies(const Item& item) {
    for (const DB2LogRecord& record : item.records) {
      const char* body = record.GetDataBuffer();
      if (body != nullptr) {
        __builtin_prefetch(body);
        __builtin_prefetch(body + 64);
      }
    }
  }

  // Bodies released from records on the main thread, for the reading
  // thread's spare bodies; freed with the list where none takes them.
  struct Bodies {
    Bodies() = default;
    Bodies(Bodies&&) = default;
    Bodies& operator=(Bodies&&) = default;
    ~Bodies() {
      for (const auto& [body, capacity] : list) delete[] body;
    }
    void Add(char* body, unsigned int capacity) {
      try {
        list.emplace_back(body, capacity);
      } catch (...) {
        delete[] body;
      }
    }
    std::vector<std::pair<char*, unsigned int>> list;
  };
  struct Batch {
    std::vector<Item> items;
    size_t bytes = 0;
    Bodies bodies;
  };
  // Hands a batch the main thread is done with back to the reading thread.
  // A reading thread that waits for room is woken once the batches ready
  // run low (or, by Take, once none is left), not at every batch: it then
  // frees the spent ones and reads ahead again in one go, and the main
  // thread makes fewer wake-up calls.
  struct Retire {
    Ahead& ahead;
    Batch& batch;
    ~Retire() {
      bool wake = false;
      {
        std::lock_guard<std::mutex> lock(ahead.m_mutex);
        if (ahead.m_bStop) return;
        ahead.m_spent.push_back(std::move(batch));
        wake = ahead.m_batches.size() <= kWakeBatches;
      }
      // Woken after the lock is let go, so that the reading thread does not
      // wake only to wait for it.
      if (wake) ahead.m_room.notify_all();
    }
  };
  static constexpr size_t kWakeBatches = 6;
  // A batch is handed over at this many bytes or items; the batches ready
  // hold at most kReadyBytes (or one batch, whatever its size).
  static constexpr size_t kBatchBytes = 32 << 10;
  static constexpr size_t kBatchItems = 512;
  static constexpr size_t kReadyBytes = 512 << 10;

  void ThreadMain() {
    UIDirector::setThreadHolder(this);
    ConverterManager::setThreadDatabaseConverter(m_pConverter);
    try {
      Produce();
    } catch (...) {
      try {
        End(false, std::current_exception());
      } catch (...) {
        // Without memory for the end, the main thread finds none.
      }
    }
    UIDirector::setThreadHolder(nullptr);
    ConverterManager::setThreadDatabaseConverter(nullptr);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bDone = true;
    // What Take looks for before sleeping.
    m_nReadyBatches.fetch_add(1, std::memory_order_release);
    m_ready.notify_all();
  }

  // The reading thread's part: the loop of the pass on one thread up to the
  // work at a commit.
  void Produce() {
    DB2Log& log = *p.r.m_pLog;
    DB2LogRecord& record = p.m_record;
    for (;;) {
      if (m_bStopping.load(std::memory_order_relaxed)) return;
      if (!log.ReadArchived(record) || g_bExitSignalReceived) {
        End(false, nullptr);
        return;
      }
      // The file's name is compared here, inline, at every record.
      if (!log.IsCurrentLogFileName(p.m_strLastFile)) p.ShowLogFile();
      if (!p.Wanted(record)) continue;
      if (!IsCommitType(record.GetType())) {
        p.m_splitter.TakeRecord(record);
        continue;
      }
      Item item;
      if (!m_spareSelections.empty()) {
        item.selection.selected = std::move(m_spareSelections.back());
        m_spareSelections.pop_back();
      }
      if (!Note(record, item)) {
        End(true, nullptr);
        return;
      }
      p.m_splitter.TakeRecord(record);
      item.partial = p.m_bPartial;
      // The commit moves on with its body: the next read fills the record
      // afresh.
      if (m_spareCommits.empty()) {
        item.commit = std::make_unique<DB2LogRecord>(std::move(record));
      } else {
        item.commit = std::move(m_spareCommits.back());
        m_spareCommits.pop_back();
        *item.commit = std::move(record);
      }
      size_t bytes = sizeof(Item) + HeldBytes(*item.commit);
      for (const DB2LogRecord& taken : p.m_bulk.records) bytes += HeldBytes(taken);
      item.records = std::move(p.m_bulk.records);
      p.m_bulk.records.clear();
      if (!m_spareRecords.empty()) {
        p.m_bulk.records = std::move(m_spareRecords.back());
        m_spareRecords.pop_back();
      }
      // Only a commit past the period can end the pass.
      item.verdict = item.commit->GetTimestamp() > p.r.m_nEndTime;
      const bool verdict = item.verdict;
      m_batch.push_back(std::move(item));
      m_nBatchBytes += bytes;
      if (verdict || m_nBatchBytes >= kBatchBytes || m_batch.size() >= kBatchItems) {
        if (!Flush()) return;
      }
      if (verdict && !AwaitVerdict()) return;
    }
  }

  // NoteCommit of the reading thread: what the splitter knows of the
  // commit's transaction; false when the catalog history takes the
  // transaction in (the main thread's work, before the splitter ends it).
  bool Note(const DB2LogRecord& commit, Item& item) {
    XAction* transaction = p.m_splitter.GetXAction(commit.GetRawURID(), false);
    if (transaction == nullptr) return true;
    item.authId = Own(transaction->AuthID);
    if (transaction->State.bStartedBefore) {
      item.selection.catalogChanged = true;
      return true;
    }
    return !(m_bTrackerTakes && commit.GetRawLSN() > m_LastLSN);
  }

  void End(bool pending, std::exception_ptr error) {
    Item item;
    item.kind = Item::kEnd;
    item.pending = pending;
    item.error = std::move(error);
    m_batch.push_back(std::move(item));
    m_nBatchBytes += sizeof(Item);
    Flush();
  }

  // Hands the batch over once there is room, freeing the batches the main
  // thread is done with; false when the main thread has stopped the
  // reading thread.
  bool Flush() {
    if (m_batch.empty()) return true;
    for (;;) {
      std::vector<Batch> spent;
      bool handed = false, stopped = false;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_spent.empty() && !m_bStop && !HasRoom())
          m_room.wait(lock, [this] { return m_bStop || !m_spent.empty() || HasRoom(); });
        spent.swap(m_spent);
        for (const Batch& b : spent) m_nReadyBytes -= b.bytes;
        if (m_bStop) {
          stopped = true;
        } else if (HasRoom()) {
          Batch& ready = m_batches.emplace_back();
          ready.items = std::move(m_batch);
          ready.bytes = m_nBatchBytes;
          // The list the main thread puts the bodies in, with room made on
          // this thread (freed here too, where it was allocated).
          if (!m_spareBodyLists.empty()) {
            ready.bodies.list = std::move(m_spareBodyLists.back());
            m_spareBodyLists.pop_back();
          }
          m_nReadyBatches.fetch_add(1, std::memory_order_release);
          m_nReadyBytes += m_nBatchBytes;
          handed = true;
        }
      }
      // The main thread is woken after the lock is let go (so that it does
      // not wake only to wait for it).
      if (handed) m_ready.notify_one();
      Recycle(spent);
      if (stopped) {
        m_batch.clear();
        m_nBatchBytes = 0;
        return false;
      }
      if (handed) {
        m_batch.clear();
        // The next batch is filled in the room of a spent one.
        if (!m_spareItems.empty()) {
          m_batch = std::move(m_spareItems.back());
          m_spareItems.pop_back();
        }
        m_nBatchBytes = 0;
        return true;
      }
    }
  }

  // Under the lock: whether the batch in hand may be handed over.
  bool HasRoom() const { return m_batches.empty() || m_nReadyBytes + m_nBatchBytes <= kReadyBytes; }

  // Frees spent batches on the reading thread, keeping record vectors
  // (emptied, with their room) for the transactions to come and the records'
  // bodies for the records read next.
  void Recycle(std::vector<Batch>& spent) {
    for (Batch& b : spent) {
      for (const auto& [body, capacity] : b.bodies.list) DB2LogRecord::SpareBody(body, capacity);
      b.bodies.list.clear();
      for (Item& item : b.items) {
        if (item.commit && m_spareCommits.size() < kSpareRecords) {
          // Its body goes to the spare bodies, not freed when the next
          // commit is moved in.
          item.commit->SpareBody();
          m_spareCommits.push_back(std::move(item.commit));
        }
        item.selection.selected.clear();
        if (item.selection.selected.capacity() > 0 && m_spareSelections.size() < kSpareRecords)
          m_spareSelections.push_back(std::move(item.selection.selected));
        // Records the main thread did not get to end here.
        for (DB2LogRecord& record : item.records) record.SpareBody();
        if (item.records.capacity() == 0 || m_spareRecords.size() >= kSpareRecords) continue;
        item.records.clear();
        m_spareRecords.push_back(std::move(item.records));
      }
      // The batch's item vector and body list are kept, emptied, for the
      // batches to come.
      b.items.clear();
      if (b.items.capacity() > 0 && m_spareItems.size() < kSpareLists) m_spareItems.push_back(std::move(b.items));
      if (b.bodies.list.capacity() > 0 && m_spareBodyLists.size() < kSpareLists)
        m_spareBodyLists.push_back(std::move(b.bodies.list));
    }
    spent.clear();
  }

  bool AwaitVerdict() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_room.wait(lock, [this] { return m_bStop || m_nVerdict != 0; });
    const bool more = !m_bStop && m_nVerdict == 1;
    m_nVerdict = 0;
    return more;
  }

  void Verdict(bool more) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nVerdict = more ? 1 : 2;
    m_room.notify_all();
  }

  // The next batch, on the main thread.
  Batch Take() {
    // The next batch is mostly moments away: looked for a little while
    // before sleeping, which spares the reading thread waking this one
    // (a system call at every batch).
    if (m_nReadyBatches.load(std::memory_order_acquire) == 0) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kLookMicroseconds);
      for (unsigned n = 1; m_nReadyBatches.load(std::memory_order_acquire) == 0; ++n) {
        CpuRelax();
        if (n % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
      }
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ready.wait(lock, [this] { return !m_batches.empty() || m_bDone; });
    if (m_batches.empty()) QEV_INTERNAL_ERROR();
    Batch batch = std::move(m_batches.front());
    m_batches.pop_front();
    m_nReadyBatches.fetch_sub(1, std::memory_order_relaxed);
    if (m_batches.empty()) m_room.notify_all();
    return batch;
  }

  // Stops the reading thread where it waits and joins it.
  void Stop() {
    m_bStopping.store(true, std::memory_order_relaxed);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bStop = true;
      m_room.notify_all();
    }
    if (m_thread.joinable()) m_thread.join();
    m_batches.clear();
    m_spent.clear();
  }

  SummaryPass& p;
  bool m_bTrackerTakes = false;
  SQLU_LSN m_LastLSN{};
  UnicodeConverter* m_pConverter = nullptr;

  std::mutex m_mutex;
  std::condition_variable m_ready;  // a batch is ready, or the reading thread is done
  std::condition_variable m_room;   // room for a batch, a verdict, or the stop
  std::deque<Batch> m_batches;
  // The batches in m_batches (one more once the reading thread is done),
  // read without the lock.
  std::atomic<int> m_nReadyBatches{0};
  static constexpr int kLookMicroseconds = 50;
  // Batches the main thread is done with, for the reading thread to free.
  std::vector<Batch> m_spent;
  // Bytes of the batches handed over and not yet freed.
  size_t m_nReadyBytes = 0;
  bool m_bStop = false;
  std::atomic<bool> m_bStopping{false};  // m_bStop, read without the lock
  bool m_bDone = false;
  int m_nVerdict = 0;  // 1: go on, 2: the pass ends
  // The batch the reading thread fills.
  alignas(64) std::vector<Item> m_batch;
  size_t m_nBatchBytes = 0;
  // Emptied record vectors, selections and commit records of spent
  // batches, for the transactions to come.
  static constexpr size_t kSpareRecords = 512;
  std::vector<std::vector<DB2LogRecord>> m_spareRecords;
  std::vector<std::vector<Selected>> m_spareSelections;
  std::vector<std::unique_ptr<DB2LogRecord>> m_spareCommits;
  // Emptied item vectors and body lists of spent batches.
  static constexpr size_t kSpareLists = 4;
  std::vector<std::vector<Item>> m_spareItems;
  std::vector<std::vector<std::pair<char*, unsigned int>>> m_spareBodyLists;
  std::thread m_thread;
};

// A printing thread pays where a third core can take the formatting, and
// is safe where every listener may be called on another thread. At levels
// 3 and 4 the pass prints nothing of the commits. QEV_SUMMARY_THREADS=2
// keeps the printing on the main thread.
bool DB2LogReport::SummaryPass::PrinterWanted() const {
  if (r.m_nVerbose >= 3) return false;
  const char* threads = std::getenv("QEV_SUMMARY_THREADS");
  if (threads != nullptr && std::strcmp(threads, "2") == 0) return false;
  if (UsableCores() < 3) return false;
  return UIDirector::hasListeners() && UIDirector::listenersAnyThread();
}

// Two threads pay where there is a second core, and are safe where the
// reader reads the archived files apart and nothing traces (the trace is
// written in the order of one thread). QEV_SUMMARY_THREADS=1 keeps the pass
// on one thread.
bool DB2LogReport::SummaryPass::AheadWanted() const {
  const char* threads = std::getenv("QEV_SUMMARY_THREADS");
  if (threads != nullptr && std::strcmp(threads, "1") == 0) return false;
  if (UsableCores() == 1) return false;
  if (!Reg.IsSilent() || BLConf.IsAnyActive()) return false;
  return r.m_pArch != nullptr && r.m_pLog->IsProcessArchiveLog() && r.m_pLog->ReadsArchivedApart();
}

DB2LogReport::SummaryPass::AheadEnd DB2LogReport::SummaryPass::RunAhead() {
  Ahead ahead(*this);
  return ahead.Run();
}

void DB2LogReport::Print() {
  BoundLogger bl("DB2LogReport::Print", "%p()", static_cast<void*>(this));
  PrintHeader();
  PrintBody();
  PrintFooter();
}

void DB2LogReport::PrintBody() {
  BoundLogger bl("DB2LogReport::PrintBody", "%p()", static_cast<void*>(this));
  if (g_bExitSignalReceived) return;
  if (m_pLog == nullptr || m_pArch == nullptr) QEV_INTERNAL_ERROR();
  // A repeated pass (after SoftOpen) counts afresh, totals included.
  m_tableNames.clear();
  m_nLeftOut = 0;
  m_tableCounts.clear();
  m_nTotalUpdates = m_nTotalInserts = m_nTotalDeletes = 0;
  SummaryPass(*this).Run();
  // The stores are whole on disk once the pass is over (a store holding
  // nothing back, closed or not, has nothing to write).
  m_sessionStorage.Flush();
  m_namesStorage.Flush();
  m_mprStorage.Flush();
  if (!g_bExitSignalReceived) SaveSummaryStamp();
}

void DB2LogReport::OpenBulk(DB2LogSplitter& splitter, MemoryStorage& bulk, bool* partial) {
  bulk.Open("bulk", somTemporary);
  splitter.RegisterStorage(&bulk, NormalOnlyRules().release());
  splitter.RegisterCallback(new PartialCheckCB(partial));
}

void DB2LogReport::SummaryPass::Run() {
  // A transaction past the splitter's memory limit goes on in a file store
  // under the work directory.
  if (!r.m_strWorkPath.empty()) m_splitter.SetWorkDirectory(r.m_strWorkPath);
  m_splitter.RegisterSink(&m_bulk, NormalOnlyRules().release());
  m_splitter.RegisterCallback(new PartialCheckCB(&m_bPartial));

  bool more = true;
  // The printing thread, once started, prints to the end of the pass: the
  // report's writers stay on the thread that formats with them.
  std::optional<Printer> printer;
  const bool ahead = AheadWanted();
  // With threads to spare, the pages of the archived files are read ahead
  // on one more, to the end of the pass.
  struct ReadAhead {
    explicit ReadAhead(DB2Log& l) : log(l) { log.SetReadAhead(true); }
    ~ReadAhead() { log.SetReadAhead(false); }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    DB2Log& log;
  };
  std::optional<ReadAhead> readAhead;
  if (ahead && UsableCores() >= 3) readAhead.emplace(*r.m_pLog);
  if (ahead && PrinterWanted()) {
    try {
      printer.emplace(*this);
    } catch (const std::system_error&) {
      // No third thread: the main thread prints.
    }
  }
  if (ahead) {
    switch (RunAhead()) {
      case AheadEnd::kStopped:
        more = false;
        break;
      case AheadEnd::kCommit:
        more = CommitRecord();
        break;
      case AheadEnd::kRead:
        break;
    }
  }
  if (more) {
    while (r.m_pLog->Read(m_record) && !g_bExitSignalReceived) {
      if (!Step()) break;
      if (printer && PrintingFull()) printer->Hand();
    }
  }
  m_splitter.RollbackAll();
  if (printer) printer->Finish();
  Reg.Write("summary pass: %lu tables looked up\n", m_names.GetLookups());
}

bool DB2LogReport::SummaryPass::Step() {
  ShowLogFile();
  if (!Wanted(m_record)) return true;
  // The splitter takes the record's body over, except a commit's.
  if (!IsCommitType(m_record.GetType())) {
    m_splitter.TakeRecord(m_record);
    return true;
  }
  return CommitRecord();
}

bool DB2LogReport::SummaryPass::CommitRecord() {
  NoteCommit(m_record);
  m_splitter.TakeRecord(m_record);
  m_bCommitPartial = m_bPartial;
  Select(m_record, m_bulk.records, m_selection);
  const bool more = Conclude(m_record);
  m_bulk.records.clear();
  return more;
}

bool DB2LogReport::SummaryPass::Conclude(const DB2LogRecord& commit) {
  // A committed change of the catalog may rename what the cache holds,
  // whether or not the transaction selected anything; so may a change
  // the pass never saw (a transaction begun before the first record read,
  // or one the URID set kept from the splitter).
  if (m_selection.catalogChanged || !r.m_URIDSet.empty() || HistoryChanged(commit.GetTimestamp()))
    m_names.Invalidate();
  return Report(commit);
}

// The catalog history may name a table otherwise at this commit than at the
// commits the cached names were asked for: a change this pass never reads
// (one logged on the catalog partition while this is another, or in a log
// file the window leaves out) is in the history all the same.
bool DB2LogReport::SummaryPass::HistoryChanged(long commitTime) {
  const long since = m_nNamesTime;
  m_nNamesTime = commitTime;
  if (since < 0 || r.m_pArch == nullptr) return false;
  // Answers asked at `since` hold every change of that second already.
  return commitTime < since || r.m_pArch->HasHistoryBetween(since + 1, commitTime);
}

// The names of an entry's table at the commit. In amnesic mode a table the
// live catalog cannot name (one dropped since, say) is reported under its
// ids, with a warning the first time, rather than left out unseen.
const TableNameCache::Names& DB2LogReport::SummaryPass::NamesOf(const Selected& s, long commitTime) {
  const uint16_t tsid = s.entry.m_nTablespaceId, tid = s.entry.m_nTableId;
  const TableNameCache::Names& names = m_names.Get(*r.m_pArch, commitTime, tsid, tid);
  if (!r.m_bAmnesic || !(names.owner.isEmpty() || names.table.isEmpty())) return names;
  const uint32_t key = static_cast<uint32_t>(tsid) << 16 | tid;
  auto [it, added] = m_unnamed.try_emplace(key);
  if (added) {
    TableNameCache::Names& byIds = it->second;
    const icu::UnicodeString space = icu::UnicodeString::fromUTF8(format("TBSPACEID=%u", unsigned{tsid}));
    byIds.nodegroup = names.nodegroup.isEmpty() ? icu::UnicodeString(u"?") : names.nodegroup;
    byIds.tablespace = names.tablespace.isEmpty() ? space : names.tablespace;
    byIds.owner = space;
    byIds.table = icu::UnicodeString::fromUTF8(format("TABLEID=%u", unsigned{tid}));
    m_names.Intern(byIds);
    auto warning = std::make_unique<ReportWriter>("QEV0785W");
    warning->SetLevel(UIEvent::LEVEL_WARNING);
    warning->AddParm(static_cast<int>(tsid));
    warning->AddParm(static_cast<int>(tid));
    warning->AddParm(getFullTableName(byIds.owner, byIds.table));
    Deliver(std::move(warning));
  }
  return it->second;
}

void DB2LogReport::SummaryPass::ShowLogFile() {
  // The name is compared where it lies, and copied only when it changes.
  if (r.m_pLog->IsCurrentLogFileName(m_strLastFile)) return;
  std::string name = r.m_pLog->GetCurrentLogFileName();
  m_strLastFile = name;
  if (name == "ZZZZZZZZZZZZ") name = r.m_pLog->GetLastALFileName();
  UIEvent event(name);
  event.SetLevel(UIEvent::LEVEL_PROGRESS);
  Fire(event);
}

void DB2LogReport::SummaryPass::NoteCommit(const DB2LogRecord& commit) {
  m_ustrAuthId.remove();
  m_selection.catalogChanged = false;
  XAction* transaction = m_splitter.GetXAction(commit.GetRawURID(), false);
  if (transaction == nullptr) return;
  m_ustrAuthId = transaction->GetAuthID();
  // A transaction that began before the first record read may have changed
  // the catalog in records the pass never saw.
  if (transaction->State.bStartedBefore) {
    m_selection.catalogChanged = true;
    return;
  }
  // One committed past what the catalog history has walked enters its
  // catalog changes now, before its names are looked up. A read-only or
  // amnesic history takes nothing in.
  Archeologist& tracker = *r.m_pArch;
  if (tracker.GetAmnesic() || tracker.IsReadOnly() || !(commit.GetRawLSN() > tracker.GetLastLSN())) return;
  tracker.ParseTransaction(transaction->pStorage);
  m_selection.catalogChanged = true;
}

void DB2LogReport::SummaryPass::Select(const DB2LogRecord& commit, std::vector<DB2LogRecord>& records,
                                       Selection& out) {
  const long commitTime = commit.GetTimestamp();
  m_bHeld = false;
  m_nSavedFunction = 0;
  for (DB2LogRecord& record : records) SelectRecord(record, commitTime, out);
  // A piece still held found no other piece in its transaction.
  if (m_bHeld) ReportIncomplete(m_held);
  m_bHeld = false;
}

void DB2LogReport::SummaryPass::Hold(DB2LogRecord& record) {
  if (m_bHeld) ReportIncomplete(m_held);
  // The record is not looked at again once held.
  m_held = std::move(record);
  m_bHeld = true;
}

void DB2LogReport::SummaryPass::ReportIncomplete(const DB2LogRecord& record) {
  Reg.Write("incomplete row in parts: LSN %s URID %s function %u\n", record.GetLSN().c_str(),
            record.GetURID().c_str(), static_cast<unsigned>(record.GetFunctionId()));
  auto warning = std::make_unique<ReportWriter>("QEV0770W");
  warning->SetLevel(UIEvent::LEVEL_WARNING);
  warning->AddParm(record.GetLSN());
  warning->AddParm(record.GetURID());
  warning->AddParm(static_cast<int>(record.GetTablespaceId()));
  warning->AddParm(static_cast<int>(record.GetTableId()));
  Deliver(std::move(warning));
  // A function saved from the held piece belongs to it alone.
  m_nSavedFunction = 0;
  ++r.m_nLeftOut;
}

void DB2LogReport::SummaryPass::SelectRecord(DB2LogRecord& record, long commitTime, Selection& out) {
  const unsigned short component = record.GetComponentId();
  if (component != kDataManager && component != kDataObject) return;
  const unsigned short type = record.GetType();
  if (component == kDataManager && record.GetTablespaceId() == 0) out.catalogChanged = true;

  // Rows logged in parts (an overflow record and the pointer to it) are
  // joined into one record before they are selected.
  if (type == kNormal && component == kDataManager) {
    switch (record.GetFunctionId()) {
      case DB2LogRecord::IF_INSERT_RECORD:
      case DB2LogRecord::IF_INSERT_TO_EMPTY_PAGE:
        if (record.IsFirstDetailsRecordTypeOverflow()) {
          Hold(record);
          return;
        }
        break;
      case DB2LogRecord::IF_DELETE_RECORD:
      case DB2LogRecord::IF_DELETE_FROM_EMPTY_PAGE:
        if (record.IsFirstDetailsRecordTypePointer()) {
          Hold(record);
          return;
        }
        if (record.IsFirstDetailsRecordTypeOverflow()) {
          if (!m_bHeld) {
            ReportIncomplete(record);
            return;
          }
          m_held.SetFirstDetailsRecord(record);
          m_held.SetFDOverflowRec(&record);
          record = std::move(m_held);
          m_bHeld = false;
        }
        break;
      case DB2LogRecord::IF_UPDATE_RECORD:
        if (record.IsSecondDetailsRecordTypePointer()) {
          if (!m_bHeld) {
            ReportIncomplete(record);
            return;
          }
          m_nSavedFunction = DB2LogRecord::IF_UPDATE_RECORD;
          record.SetSecondDetailsRecord(m_held);
          record.SetSDOverflowRec(&m_held);
          m_bHeld = false;
        }
        if (record.IsFirstDetailsRecordTypePointer()) {
          Hold(record);
          return;
        }
        break;
      default:
        break;
    }
  }
  if (m_bHeld) {
    // A row operation that completes nothing ends the wait: the held piece
    // is incomplete, and this record is selected as usual.
    if (type != kNormal || component != kDataManager || !IsRowOperation(record.GetFunctionId())) return;
    ReportIncomplete(m_held);
    m_bHeld = false;
  }
  if (type != kNormal) return;

  unsigned short function = record.GetFunctionId();
  if (m_nSavedFunction != 0) {
    function = m_nSavedFunction;
    m_nSavedFunction = 0;
  }
  if (!r.m_LSNSet.empty() && !r.m_LSNSet(Key_LSN(record.GetRawLSN()))) return;
  const unsigned short tablespaceId = record.GetTablespaceId();
  const unsigned short tableId = record.GetTableId();
  if ((tablespaceId == 0 && r.m_bSysIgnore) || (r.m_nFID != -1 && tableId != r.m_nFID) ||
      (r.m_nTID != -1 && tablespaceId != r.m_nTID) || tableId == kNoTable)
    return;
  if (component != kDataManager) return;

  char action = 0;
  switch (function) {
    case DB2LogRecord::IF_INSERT_RECORD:
    case DB2LogRecord::IF_INSERT_TO_EMPTY_PAGE:
      if (record.IsValidInsDel() && (r.m_nAction & ACTION_INSERT)) action = 'I';
      break;
    case DB2LogRecord::IF_DELETE_RECORD:
    case DB2LogRecord::IF_DELETE_FROM_EMPTY_PAGE:
      if (record.IsValidInsDel() && (r.m_nAction & ACTION_DELETE)) action = 'D';
      break;
    case DB2LogRecord::IF_UPDATE_RECORD:
      if (record.IsValidUpdate() && (r.m_nAction & ACTION_UPDATE)) action = 'U';
      break;
    case DB2LogRecord::IF_FULL_MASKED_UPDATE_RECORD:
    case DB2LogRecord::IF_PARTIAL_MASKED_UPDATE_RECORD:
      if (r.m_nAction & ACTION_UPDATE) {
        action = 'U';
        // Masked updates of the period are kept for the row reconstruction,
        // whatever the name filters make of their transaction later.
        if (commitTime >= r.m_nBeginTime && commitTime <= r.m_nEndTime)
          r.m_mprStorage.Add(std::vector<int>{tablespaceId, tableId, static_cast<int>(record.GetRID()),
                                              static_cast<int>(commitTime)},
                             -1);
      }
      break;
    default:
      break;
  }
  if (action == 0) return;
  // The selection points at the record in "bulk", emptied once the commit
  // is reported.
  out.selected.emplace_back(&record, tablespaceId, tableId, action);
}

bool DB2LogReport::SummaryPass::Report(const DB2LogRecord& commit) {
  std::vector<Selected>& selected = m_selection.selected;
  if (selected.empty()) return true;
  const bool report = !m_bCommitPartial || r.m_bReportPartial;
  const long commitTime = commit.GetTimestamp();
  icu::UnicodeString authId = commit.GetAuthId();
  if (authId.isEmpty()) authId = m_ustrAuthId;
  const int level = r.m_nVerbose;

  if (commitTime >= r.m_nBeginTime && commitTime <= r.m_nEndTime) {
    bool header = false;
    int stored = 0;
    // The group of equal lines being folded at level 1.
    const Selected* group = nullptr;
    int groupCount = 1;
    for (Selected& s : selected) {
      const TableNameCache::Names& names = NamesOf(s, commitTime);
      if (IsDropped(names, authId)) continue;
      s.names = names.id;
      if (names.nodegroup.isEmpty() || names.tablespace.isEmpty() || names.owner.isEmpty() ||
          names.table.isEmpty())
        continue;
      if (report && level < 3) {
        if (!header) {
          Print& h = NewPrint(Print::kHeader);
          h.urid = commit.GetRawURID();
          h.lsn = commit.GetRawLSN();
          h.time = commitTime;
          h.partial = m_bCommitPartial;
          h.authId = authId;
          Printed();
        }
        if (level == 1) {
          // Lines of one schema, table and action fold, whatever their
          // partition group and table space.
          const auto same = [this](int a, int b) {
            if (a == b) return true;
            const TableNameCache::Names& x = m_names.Interned(a);
            const TableNameCache::Names& y = m_names.Interned(b);
            return x.owner == y.owner && x.table == y.table;
          };
          if (group != nullptr && group->entry.m_cAction == s.entry.m_cAction && same(group->names, s.names)) {
            ++groupCount;
          } else {
            if (groupCount > 1) NewPrint(Print::kRepeat).count = groupCount;
            group = &s;
            groupCount = 1;
          }
        }
        if (level == 0 || (level == 1 && groupCount == 1)) {
          Print& line = NewPrint(Print::kLine);
          line.names = &m_names.Interned(s.names);
          line.action = s.entry.m_cAction;
          line.lsn = s.record->GetRawLSN();
          Printed();
        }
      }
      header = true;
      Store(s);
      ++stored;
    }
    if (stored > 0) StoreCommit(commit, authId);
    if (report && header && level < 2) {
      if (level == 1 && groupCount > 1) NewPrint(Print::kRepeat).count = groupCount;
      // An empty line ends the transaction's block.
      NewPrint(Print::kBlank);
      Printed();
    }
    if (report && level == 2) PrintTransactionTable();
  }

  selected.clear();
  for (const auto& [names, counts] : m_transactionCounts) m_tables[static_cast<size_t>(names)].slot = -1;
  m_transactionCounts.clear();
  // The first commit past the period ends the pass; one before it drops
  // its own transaction only.
  return commitTime <= r.m_nEndTime;
}

bool DB2LogReport::SummaryPass::IsDropped(const TableNameCache::Names& names,
                                          const icu::UnicodeString& authId) const {
  if (filteredOutBy(names.nodegroup, r.m_ustrNodegroup) || filteredOutBy(names.tablespace, r.m_ustrTablespace) ||
      filteredOutBy(names.owner, r.m_ustrOwner) || filteredOutBy(names.table, r.m_ustrTablename))
    return true;
  static const icu::UnicodeString c_zeltsp(u"ZELTSP");
  if (r.m_bSysIgnore && !filteredOutBy(names.tablespace, c_zeltsp)) return true;
  if (!r.m_tableList.empty()) {
    const icu::UnicodeString full = getFullTableName(names.owner, names.table);
    bool listed = false;
    for (const icu::UnicodeString& t : r.m_tableList) listed = listed || t == full;
    if (!listed) {
      Reg.Write("table '%s' filtered out\n", ToString(full, nullptr).c_str());
      return true;
    }
  }
  if (!r.m_authIdList.empty() && !authId.isEmpty()) {
    bool listed = false;
    for (const icu::UnicodeString& a : r.m_authIdList) listed = listed || a == authId;
    if (!listed) return true;
  }
  return false;
}

DB2LogReport::SummaryPass::Print& DB2LogReport::SummaryPass::NewPrint(Print::Kind kind) {
  Print& print = m_printing.items.emplace_back();
  print.kind = kind;
  return print;
}

void DB2LogReport::SummaryPass::Deliver(std::unique_ptr<UIEvent> event) {
  if (m_pPrinter != nullptr)
    m_pPrinter->Hold(std::move(event));
  else
    Fire(*event);
}

void DB2LogReport::SummaryPass::Printed() {
  if (m_pPrinter != nullptr) return;
  Play(m_printing);
  m_printing.clear();
}

void DB2LogReport::SummaryPass::Play(PrintBatch& batch) {
  for (Print& print : batch.items) {
    switch (print.kind) {
      case Print::kEvent:
        Fire(*print.event);
        break;
      case Print::kHeader:
        PrintTransactionHeader(print);
        break;
      case Print::kLine:
        PrintLine(print);
        break;
      case Print::kRepeat:
        PrintRepeat(print.count);
        break;
      case Print::kBlank:
        Fire(m_blank);
        break;
      case Print::kTable:
        PrintTable(print, batch);
        break;
    }
  }
  // The csnames rows handed over with the prints.
  size_t commit = 0;
  for (const NamesRow& row : batch.names) {
    if (row.table != nullptr)
      AddNamesRow(*row.table, row.action, row.lsn);
    else
      AddCommitRow(batch.commits[commit++]);
  }
}

void DB2LogReport::SummaryPass::PrintTransactionHeader(const Print& h) {
  ReportWriter& header = m_header;
  if (header.GetColumnCount() == 0) {
    for (const char* column : {"URID_COL", "LSN_COL", "DATE_COL", "TIME_COL", "STATUS_COL", "AUTHID_COL"})
      header.AddColumn(column);
  }
  header.RepeatHeader();
  header.SetPrintHeaderDivider(true);
  header.SetColumnValue(0, ToString(h.urid));
  header.SetColumnValue(1, ToString(h.lsn));
  header.SetColumnValueDate(2, h.time);
  header.SetColumnValueDate(3, h.time);
  // The status texts are looked up once a pass.
  if (!m_bStatusKnown) {
    header.GetBasicRBMessage("LREP_COMPLETE_REC", m_ustrStatus[0]);
    header.GetBasicRBMessage("LREP_PARTIAL_REC", m_ustrStatus[1]);
    m_bStatusKnown = true;
  }
  header.SetColumnValue(4, m_ustrStatus[h.partial ? 1 : 0]);
  header.SetColumnValue(5, h.authId);
  if (r.m_nVerbose < 2) header.SetPrintFooterDivider(true);
  Fire(header);
  if (r.m_nVerbose < 2) {
    if (m_line.GetColumnCount() == 0) {
      for (const char* column : {"NGNAME_COL", "TSNAME_COL", "TABLE_OWNER_COL", "TABLE_NAME_COL", "ACTION_COL"})
        m_line.AddColumn(column);
      if (r.m_nVerbose == 0) m_line.AddColumn("LSN_COL");
    }
    m_line.RepeatHeader();
  }
}

void DB2LogReport::SummaryPass::PrintLine(const Print& line) {
  const TableNameCache::Names& names = *line.names;
  m_line.SetColumnValue(0, names.nodegroup);
  m_line.SetColumnValue(1, names.tablespace);
  m_line.SetColumnValue(2, names.owner);
  m_line.SetColumnValue(3, names.table);
  m_line.SetColumnValue(4, std::string(1, line.action));
  if (r.m_nVerbose == 0) m_line.SetColumnValue(5, ToString(line.lsn));
  Fire(m_line);
}

void DB2LogReport::SummaryPass::PrintRepeat(int count) {
  // The note of a folded group follows the group's line, in a writer of its
  // own so the line writer keeps its table.
  ReportWriter note("MISC_REPEAT");
  note.AddParm(count);
  Fire(note);
}

void DB2LogReport::SummaryPass::RankNames() {
  const int count = m_names.GetInternedCount();
  if (count == static_cast<int>(m_rank.size())) return;
  std::vector<int> order(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
  std::sort(order.begin(), order.end(), [this](int a, int b) {
    const TableNameCache::Names& x = m_names.Interned(a);
    const TableNameCache::Names& y = m_names.Interned(b);
    if (int8_t c = x.nodegroup.compare(y.nodegroup)) return c < 0;
    if (int8_t c = x.tablespace.compare(y.tablespace)) return c < 0;
    if (int8_t c = x.owner.compare(y.owner)) return c < 0;
    return x.table.compare(y.table) < 0;
  });
  m_rank.assign(static_cast<size_t>(count), 0);
  for (int i = 0; i < count; ++i) m_rank[static_cast<size_t>(order[static_cast<size_t>(i)])] = i;
}

void DB2LogReport::SummaryPass::PrintTransactionTable() {
  if (m_transactionCounts.empty()) return;
  // In the order of the names: partition group, table space, schema, table.
  RankNames();
  std::sort(m_transactionCounts.begin(), m_transactionCounts.end(), [this](const auto& a, const auto& b) {
    return m_rank[static_cast<size_t>(a.first)] < m_rank[static_cast<size_t>(b.first)];
  });
  Print& table = NewPrint(Print::kTable);
  table.first = m_printing.rows.size();
  table.count = static_cast<int>(m_transactionCounts.size());
  for (const auto& [id, counts] : m_transactionCounts) m_printing.rows.emplace_back(&m_names.Interned(id), counts);
  Printed();
}

void DB2LogReport::SummaryPass::PrintTable(const Print& print, const PrintBatch& batch) {
  ReportWriter& table = m_table;
  if (table.GetColumnCount() == 0) {
    for (const char* column : {"NGNAME_COL", "TSNAME_COL", "TABLE_OWNER_COL", "TABLE_NAME_COL"})
      table.AddColumn(column);
    if (r.m_nAction & ACTION_UPDATE) table.AddColumn("UPDATES_COL");
    if (r.m_nAction & ACTION_INSERT) table.AddColumn("INSERTS_COL");
    if (r.m_nAction & ACTION_DELETE) table.AddColumn("DELETES_COL");
  }
  table.RepeatHeader();
  for (size_t k = print.first; k < print.first + static_cast<size_t>(print.count); ++k) {
    const auto& [names, counts] = batch.rows[k];
    int i = 0;
    table.SetColumnValue(i++, names->nodegroup);
    table.SetColumnValue(i++, names->tablespace);
    table.SetColumnValue(i++, names->owner);
    table.SetColumnValue(i++, names->table);
    if (r.m_nAction & ACTION_UPDATE) table.SetColumnValue(i++, counts.m_nUpdates);
    if (r.m_nAction & ACTION_INSERT) table.SetColumnValue(i++, counts.m_nInserts);
    if (r.m_nAction & ACTION_DELETE) table.SetColumnValue(i++, counts.m_nDeletes);
    Fire(table);
  }
}

DB2LogReport::SummaryPass::Table& DB2LogReport::SummaryPass::TableOf(int names) {
  const size_t id = static_cast<size_t>(names);
  if (id >= m_tables.size()) m_tables.resize(id + 1);
  Table& t = m_tables[id];
  if (t.total == nullptr) {
    // The first operation stored of these names: their UTF-8 forms and
    // their line of the totals.
    const TableNameCache::Names& n = m_names.Interned(names);
    t.nodegroup = UTF8(n.nodegroup);
    t.tablespace = UTF8(n.tablespace);
    t.owner = UTF8(n.owner);
    t.table = UTF8(n.table);
    t.total = &r.m_tableCounts[STableNames(n.nodegroup, n.tablespace, n.table, n.owner, '?')];
  }
  return t;
}

void DB2LogReport::SummaryPass::Store(const Selected& s) {
  Table& t = TableOf(s.names);
  r.m_sessionStorage.Add(*s.record, -1);
  // The operation's csnames row is written on the printing thread while
  // one runs (with the prints, in the same order).
  if (m_pPrinter != nullptr)
    m_printing.names.push_back({&t, s.record->GetRawLSN(), s.entry.m_cAction});
  else
    AddNamesRow(t, s.entry.m_cAction, s.record->GetRawLSN());
  if (t.slot < 0) {
    t.slot = static_cast<int>(m_transactionCounts.size());
    m_transactionCounts.emplace_back(s.names, STableCountActions());
  }
  STableCountActions& total = *t.total;
  STableCountActions& here = m_transactionCounts[static_cast<size_t>(t.slot)].second;
  switch (s.entry.m_cAction) {
    case 'U':
      ++total.m_nUpdates;
      ++here.m_nUpdates;
      ++r.m_nTotalUpdates;
      break;
    case 'I':
      ++total.m_nInserts;
      ++here.m_nInserts;
      ++r.m_nTotalInserts;
      break;
    default:
      ++total.m_nDeletes;
      ++here.m_nDeletes;
      ++r.m_nTotalDeletes;
      break;
  }
}

void DB2LogReport::SummaryPass::StoreCommit(const DB2LogRecord& commit, const icu::UnicodeString& authId) {
  r.m_sessionStorage.Add(commit, -1);
  CommitRow& c = m_pPrinter != nullptr ? m_printing.commits.emplace_back() : m_commitRow;
  m_clock.Texts(commit, c.date, c.time);
  c.urid = commit.GetRawURID();
  c.lsn = commit.GetRawLSN();
  c.partial = m_bCommitPartial;
  c.authId = authId;
  if (m_pPrinter != nullptr)
    m_printing.names.push_back({nullptr, {}, 0});
  else
    AddCommitRow(c);
}

void DB2LogReport::SummaryPass::AddNamesRow(const Table& t, char action, const SQLU_LSN& lsn) {
  // The row's texts where they lie.
  const std::string lsnText = ToString(lsn);
  const std::string_view row[7] = {"N", t.nodegroup, t.tablespace, t.owner, t.table, {&action, 1}, lsnText};
  r.m_namesStorage.Add(row, 7, -1);
}

void DB2LogReport::SummaryPass::AddCommitRow(const CommitRow& c) {
  const std::string urid = ToString(c.urid);
  const std::string lsn = ToString(c.lsn);
  m_strAuthId.clear();
  c.authId.toUTF8String(m_strAuthId);
  const std::string_view row[7] = {"M", urid, c.date, c.time, m_strAuthId, c.partial ? "P" : "C", lsn};
  r.m_namesStorage.Add(row, 7, -1);
}
