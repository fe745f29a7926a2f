// The standard workload's log read back by the engine's own readers: the
// archived files through the recovery history and the active log through
// the read-log interface give every record written, in order; the splitter
// groups them into the transactions the script ran; the records' accessors
// give the RIDs, row records, masks and column values the script wrote; the
// long-field and LOB records carry the values as their formats lay them out.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "LogFileWriter.h"
#include "LogRecordBuilder.h"
#include "WorkloadFixture.h"
#include "WorkloadRecords.h"
#include "foundation/Exception.h"
#include "foundation/MemoryStorage.h"
#include "logs/DB2LogSplitter.h"
#include "logs/XAction.h"
#include "logs/XActionCallback.h"

using namespace workloadtest;
using testkit::ExpectedOperation;
using testkit::ExpectedTransaction;
namespace fs = std::filesystem;

namespace {

// The engine hands back ICU strings while the script's expected values are UTF-8 text, so the
// comparisons below go through this. toUTF8String appends, so out has to start empty.
std::string Utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// Pairs the n-th record read with the n-th record written, so a record lost, repeated or out of
// place shows up as an LSN mismatch at its index.
TEST_F(WorkloadTest, ArchivedFilesAndTheActiveLogGiveEveryRecordInOrder) {
  const testkit::WorkloadTruth& truth = Truth();
  // These minimums keep the checks below meaningful: with no archived file, or a single active
  // one, the split between the two readers would hardly be exercised.
  ASSERT_GE(truth.firstActiveFile, 5u);
  ASSERT_GE(truth.fileCount, truth.firstActiveFile + 2) << "an active log of two files";
  ASSERT_GT(truth.records.size(), 250u);
  // A file lies in exactly one of the two directories. With firstActiveFile 5, file 4 must be in
  // the archive and absent from the log path, and file 5 the other way round.
  for (uint32_t f = 0; f < truth.fileCount; ++f) {
    const bool archived = f < truth.firstActiveFile;
    EXPECT_EQ(fs::exists(truth.archiveDir + "/" + testkit::LogFileName(f)), archived) << f;
    EXPECT_EQ(fs::exists(truth.logPath + "/" + testkit::LogFileName(f)), !archived) << f;
  }

  const std::vector<ReadRecord> read = ReadLog();
  // Must stop the test on a mismatch, since the loop uses one index for both lists.
  ASSERT_EQ(read.size(), truth.records.size());
  std::set<int> files;
  for (size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    const testkit::LoggedRecord& w = truth.records[i];
    const DB2LogRecord& r = read[i].record;
    EXPECT_EQ(Num(r.GetRawLSN()), w.lsn);
    EXPECT_EQ(r.GetType(), w.type);
    EXPECT_EQ(Num(r.GetRawURID()), w.urid);
    EXPECT_EQ(static_cast<uint32_t>(r.GetSize()), w.size);
    // A record read from an archived file carries that file's number, and one from the active log
    // carries -1. w.file decides which of the two applies, but the number compared is headerFile.
    EXPECT_EQ(read[i].file, w.file < truth.firstActiveFile ? static_cast<int>(w.headerFile) : -1);
    if (w.file < truth.firstActiveFile) {
      EXPECT_LT(w.lastFile, truth.firstActiveFile) << "no record runs from an archived file into the active log";
    }
    files.insert(read[i].file);
  }
  // All active files share the single entry -1, hence the + 1: with five archived files the set is
  // 0 to 4 and -1, six entries. An archived file that yielded no record would make it smaller.
  EXPECT_EQ(files.size(), truth.firstActiveFile + 1) << "every archived file and the active log";
  // A transaction that began in an archived file ends in the active log.
  bool spans = false;
  for (const ExpectedTransaction& t : truth.transactions)
    spans |= t.firstFile < truth.firstActiveFile && t.lastFile >= truth.firstActiveFile;
  EXPECT_TRUE(spans);
}

// Tells of every finished transaction with the data-manager records the
// receiver got for it.
struct Finished {
  bool committed = false;
  bool open = false;
  long time = -1;
  std::string authId;
  std::vector<uint64_t> rows;  // LSNs of its delivered data-manager records
};

// The storage holds the delivered records of all transactions in one sequence. Each call takes
// what was added since the previous call as belonging to the transaction now ending, so its
// records must be in the storage before the callback runs. Both pointers are borrowed and must
// stay valid while callbacks can come.
class Collect : public XActionCallback {
 public:
  Collect(std::map<uint64_t, Finished>* out, Storage* store) : m_out(out), m_store(store) {}
  bool operator()(XAction* x, bool committed) override {
    Finished f;
    f.committed = committed;
    f.open = x->State.bOpen;
    f.time = x->State.nCommitTime;
    f.authId = Utf8(x->GetAuthID());
    // m_read lives on between calls and must not be reset: if the first transaction leaves records
    // 0 to 2, the next one starts at 3. Starting from 0 again would credit it with the earlier
    // rows.
    for (; m_read < m_store->GetNumRecords(); ++m_read) {
      DB2LogRecord r;
      long time = 0;
      m_store->Read(m_read, &r, &time);
      // Other delivered records are read past but not kept, because the expected list holds only
      // the LSNs of row operations.
      if (r.GetType() == DB2LogRecord::RT_NORMAL && r.GetComponentId() == 1) f.rows.push_back(Num(r.GetRawLSN()));
    }
    (*m_out)[Num(x->URID)] = f;
    return true;
  }

 private:
  std::map<uint64_t, Finished>* m_out;
  Storage* m_store;
  int m_read = 0;
};

TEST_F(WorkloadTest, SplitterGroupsTheRecordsIntoTheScriptsTransactions) {
  const testkit::WorkloadTruth& truth = Truth();
  // The storage and the map are declared before the splitter, and so destroyed after it, because
  // the callback keeps pointers to both.
  MemoryStorage delivered;
  delivered.Open("delivered", somTemporary);
  std::map<uint64_t, Finished> finished;
  DB2LogSplitter splitter;
  splitter.RegisterStorage(&delivered, nullptr);
  splitter.RegisterCallback(new Collect(&finished, &delivered));
  for (const ReadRecord& r : ReadLog()) splitter.ProcessRecord(r.record);
  // A transaction without an end record must reach the callback too: the map is expected to hold
  // every transaction of the script, including the one left open.
  splitter.RollbackAll();

  ASSERT_EQ(finished.size(), truth.transactions.size());
  std::map<ExpectedTransaction::End, int> ends;
  for (const ExpectedTransaction& t : truth.transactions) {
    SCOPED_TRACE("transaction " + std::to_string(t.urid) + " of " + t.authId);
    ++ends[t.end];
    // at() throws for an unknown URID, so equal counts with differing ids cannot pass.
    const Finished& f = finished.at(t.urid);
    EXPECT_EQ(f.authId, t.authId);
    EXPECT_EQ(f.committed, t.end == ExpectedTransaction::End::kCommitted);
    EXPECT_EQ(f.open, t.end == ExpectedTransaction::End::kOpen);
    if (t.end != ExpectedTransaction::End::kCommitted) {
      EXPECT_TRUE(f.rows.empty());
      continue;
    }
    EXPECT_EQ(f.time, static_cast<long>(t.commitTime));
    // The vectors are compared element by element, so the delivery order has to match the log
    // order as well as the set of rows.
    std::vector<uint64_t> rows;
    for (size_t op : t.operations) {
      if (!truth.operations[op].compensated) rows.push_back(truth.operations[op].lsn);
    }
    EXPECT_EQ(f.rows, rows) << "a savepoint's undone rows are not delivered";
  }
  EXPECT_EQ(ends[ExpectedTransaction::End::kRolledBack], 1);
  EXPECT_EQ(ends[ExpectedTransaction::End::kOpen], 1);
  size_t compensated = 0;
  for (const ExpectedOperation& op : truth.operations) compensated += op.compensated;
  EXPECT_EQ(compensated, 3u);
}

TEST_F(WorkloadTest, RowRecordsGiveTheScriptsRidsImagesMasksAndValues) {
  const testkit::WorkloadTruth& truth = Truth();
  std::map<uint64_t, DB2LogRecord> byLsn;
  // The records are copied because the vector ReadLog returns is gone once this loop ends.
  for (const ReadRecord& r : ReadLog()) byLsn[Num(r.record.GetRawLSN())] = r.record;
  std::map<uint8_t, int> functions;
  bool highPage = false;
  for (const ExpectedOperation& op : truth.operations) {
    const testkit::ExpectedTable& table = truth.tables[op.table];
    if (table.catalog) continue;
    SCOPED_TRACE(table.FullName() + " " + op.action + " at " + std::to_string(op.lsn));
    DB2LogRecord& r = byLsn.at(op.lsn);
    ++functions[op.function];
    // The low 8 bits of a RID are the slot and the rest is the page. RID 0x01000002 is slot 2 of
    // page 0x10000, the first page number that no longer fits in 16 bits.
    highPage |= (op.rid >> 8) > 0xFFFF;
    EXPECT_EQ(r.GetComponentId(), 1);
    EXPECT_EQ(r.GetFunctionId(), op.function);
    EXPECT_EQ(r.GetTablespaceId(), table.tid);
    EXPECT_EQ(r.GetTableId(), table.fid);
    EXPECT_EQ(r.GetRID(), op.rid);

    // The row records, or the mask that turns the one into the other.
    if (op.function == testkit::DmFunction::kFullMaskedUpdate ||
        op.function == testkit::DmFunction::kPartialMaskedUpdate) {
      ASSERT_EQ(r.GetMaskOffset(), op.maskOffset);
      ASSERT_EQ(r.GetMaskLength(), op.mask.size());
      EXPECT_EQ(Bytes(r.GetMask(), r.GetMaskLength()), Bytes(op.mask));
      // The mask is the XOR of the two images over its range, and bytes outside it are equal in
      // both. A before byte 0x41 with mask byte 0x03 gives 0x42, and the same mask leads back from
      // 0x42 to 0x41.
      testkit::Bytes rebuilt = op.beforeImage;
      for (size_t k = 0; k < op.mask.size(); ++k) rebuilt[op.maskOffset + k] ^= op.mask[k];
      EXPECT_EQ(Bytes(rebuilt), Bytes(op.afterImage));
    } else if (op.action == 'U') {
      ASSERT_TRUE(r.IsValidUpdate());
      EXPECT_EQ(Bytes(r.GetFirstDetailsRecord(), r.GetFirstDetailsRecordLength()), Bytes(op.beforeImage));
      EXPECT_EQ(Bytes(r.GetSecondDetailsRecord(), r.GetSecondDetailsRecordLength()), Bytes(op.afterImage));
    } else {
      // An insert or delete carries one row record: the new row for an insert, the old one for a
      // delete.
      ASSERT_TRUE(r.IsValidInsDel());
      EXPECT_EQ(Bytes(r.GetFirstDetailsRecord(), r.GetFirstDetailsRecordLength()),
                Bytes(op.action == 'I' ? op.afterImage : op.beforeImage));
    }

    // The values the engine decodes from the row records (a masked update's
    // as a full update of its two records), LONG and LOB columns aside.
    const size_t n = table.ColumnsAt(op.lsn);
    // The column list is taken as of the operation's LSN, since a column added later is not in
    // earlier rows. Both lists start alike and the decoder fills in the values; an insert or
    // delete fills only one of them.
    std::vector<SDB2LogRecordDataField> before = Columns(table, op.lsn), after = before;
    bool decoded = false;
    if (op.action == 'U') {
      // A masked record lacks the full rows, so each update is decoded from a record built here
      // out of the script's two images. The record actually read was already matched against those
      // images above, directly or through its mask.
      DB2LogRecord full;
      testkit::LogHeader h;
      h.lsn = testkit::LsnOf(op.lsn);
      h.urid = testkit::LsnOf(1);
      const testkit::Bytes raw = testkit::LogRecordBuilder::Raw(
          h, testkit::LogRecordBuilder::Update({table.tid, table.fid, op.rid}, op.beforeImage, op.afterImage));
      full.Open(reinterpret_cast<const char*>(raw.data()), static_cast<unsigned>(raw.size()));
      decoded = full.GetFullDetailsUpdate(&before, &after);
    } else {
      decoded = r.GetFullDetailsInsDel(op.action == 'I' ? &after : &before);
    }
    ASSERT_TRUE(decoded);
    for (size_t c = 0; c < n; ++c) {
      if (IsLong(table.columns[c])) continue;
      // The list is empty when the operation has no such row, and indexing it by c would then run
      // past its end.
      if (!op.before.empty()) {
        EXPECT_EQ(Utf8(before[c].m_usValue), op.before[c]) << table.columns[c].name;
      }
      if (!op.after.empty()) {
        EXPECT_EQ(Utf8(after[c].m_usValue), op.after[c]) << table.columns[c].name;
      }
    }
  }
  // Each of these functions must have occurred on a table outside the catalog. A missing one is
  // created by operator[] with count 0 and fails here.
  for (uint8_t f : {118, 130, 106, 129, 120, 108, 114}) EXPECT_GT(functions[f], 0) << "function " << int(f);
  EXPECT_TRUE(highPage);
}

// The records of one transaction that come before a row record of it, back
// to the previous row record: (component, function) and body.
std::vector<std::pair<std::string, std::string>> LongRecordsBefore(const std::vector<ReadRecord>& log, uint64_t lsn) {
  // The LSN must be one of the log's, as the search has no other end.
  size_t at = 0;
  while (Num(log[at].record.GetRawLSN()) != lsn) ++at;
  const SQLU_LSN urid = log[at].record.GetRawURID();
  std::vector<std::pair<std::string, std::string>> out;
  // The decrement happens in the test, so the walk starts just before the row record and ends at
  // index 0; at 3 visits 2, 1 and 0.
  for (size_t i = at; i-- > 0;) {
    const DB2LogRecord& r = log[i].record;
    // Transactions interleave in the log, so another one's record is passed over and does not end
    // the walk.
    if (!r.IsSameURID(urid)) continue;
    if (r.GetComponentId() == 1 || r.GetComponentId() == 12) break;
    // Component 3, function 105 becomes "3/105R" for a redo record and "3/105N" for a record of
    // any other type.
    const std::string kind = std::to_string(r.GetComponentId()) + "/" + std::to_string(r.GetFunctionId()) +
                             (r.GetType() == DB2LogRecord::RT_REDO ? "R" : "N");
    // The walk runs backward, so inserting at the front restores log order.
    out.insert(out.begin(), {kind, Bytes(r.GetDataBuffer(), r.GetDataBufferSize())});
  }
  return out;
}

// Copies the bytes because the position need not be aligned for a uint32_t. The body must hold at
// least at + 4 bytes.
uint32_t U32(const std::string& body, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, body.data() + at, 4);
  return v;
}

TEST_F(WorkloadTest, LongFieldAndLobRecordsCarryTheValues) {
  const testkit::WorkloadTruth& truth = Truth();
  const std::vector<ReadRecord> log = ReadLog();
  const size_t docs = truth.Table("APP.DOCS");
  std::vector<const ExpectedOperation*> ops;
  for (const ExpectedOperation& op : truth.operations) {
    if (op.table == docs && truth.transactions[op.transaction].end == ExpectedTransaction::End::kCommitted)
      ops.push_back(&op);
  }
  ASSERT_GE(ops.size(), 4u);

  // The first document: two LONG VARCHAR values, a CLOB, a BLOB of two
  // segments, and a BLOB that is not logged.
  const ExpectedOperation& insert = *ops[0];
  ASSERT_EQ(insert.action, 'I');
  const auto records = LongRecordsBefore(log, insert.lsn);
  std::vector<std::string> kinds;
  for (const auto& [kind, body] : records) kinds.push_back(kind);
  // Five pairs, one for each value in column order: records 0 to 3 are the LONG values, 4 and 5
  // the CLOB, 6 and 7 the BLOB, 8 and 9 the one not logged. The second of each pair is the one
  // that can carry data.
  EXPECT_EQ(kinds, (std::vector<std::string>{"3/105N", "3/113R", "3/105N", "3/113R", "5/30N", "5/61R", "5/30N",
                                             "5/61R", "5/30N", "5/62R"}));
  ASSERT_EQ(records.size(), 10u);
  EXPECT_EQ(U32(records[0].second, 24), insert.after[2].size()) << "the value's length at 24";
  EXPECT_EQ(records[1].second.substr(20), insert.after[2]) << "the value from 20";
  EXPECT_EQ(records[3].second.substr(20), insert.after[3]);
  EXPECT_EQ(U32(records[5].second, 12), insert.after[4].size()) << "the LOB data's length at 12";
  EXPECT_EQ(records[5].second.substr(28), insert.after[4]) << "the LOB data from 28";
  // The script keeps a BLOB as a hex literal, so the bytes 01 23 have to become X'0123' before
  // they compare equal.
  EXPECT_EQ("X'" + testkit::ValueCodec::Hex(records[7].second.substr(28)) + "'", insert.after[5]);
  EXPECT_EQ(records[9].second.size(), 28u) << "no data for a column that is not logged";

  // Its update: a new LONG value (the old one released), the CLOB grown in
  // place (only the bytes appended, at the old length), the BLOB replaced,
  // the other values unchanged.
  size_t u = 1;
  while (u < ops.size() && (ops[u]->action != 'U' || ops[u]->rid != insert.rid)) ++u;
  // u equals ops.size() when no later committed update has the first document's RID.
  ASSERT_LT(u, ops.size());
  const ExpectedOperation& update = *ops[u];
  const auto changed = LongRecordsBefore(log, update.lsn);
  kinds.clear();
  for (const auto& [kind, body] : changed) kinds.push_back(kind);
  // The first 5/61R has no 5/30N ahead of it: that is the CLOB growing in place, while the
  // replaced BLOB gets the full pair.
  EXPECT_EQ(kinds, (std::vector<std::string>{"3/106N", "3/105N", "3/113R", "5/61R", "5/30N", "5/61R"}));
  ASSERT_EQ(changed.size(), 6u);
  EXPECT_EQ(changed[2].second.substr(20), update.after[2]);
  uint64_t offset = 0;
  std::memcpy(&offset, changed[3].second.data() + 16, 8);
  // A CLOB grown from 100 to 130 bytes is logged with offset 100 and only the last 30 bytes as
  // data.
  EXPECT_EQ(offset, update.before[4].size());
  EXPECT_EQ(changed[3].second.substr(28), update.after[4].substr(update.before[4].size()));
}

}  // namespace
