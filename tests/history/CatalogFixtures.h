#ifndef QEV_TESTS_HISTORY_CATALOGFIXTURES_H
#define QEV_TESTS_HISTORY_CATALOGFIXTURES_H

// Fixtures of the log catalog tests: a reader that reports a chosen log file
// (or none, the active log) as its current file, a walk that feeds records
// built by testkit to a catalog, and a text form of a catalog's whole state
// for comparing two catalogs.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "../logs/LogTestUtil.h"
#include "history/MetaInformer.h"
#include "logs/DB2ArchiveLog.h"
#include "logs/DB2LogRecord.h"
#include "logs/SFileLog.h"

namespace cattest {

using testkit::LogType::kNormal;
using testkit::LogType::kNormalAbort;
using testkit::LogType::kNormalCommit;

constexpr uint32_t NO_LOG = MetaInformer::NO_LOG;
// Times of the generated logs: the modification time of file f is
// kBaseTime + 3600 f; transactions end at kBaseTime plus a few seconds.
constexpr int32_t kBaseTime = 1100000000;

inline int32_t ModifyTimeOf(uint32_t file) { return kBaseTime + 3600 * static_cast<int32_t>(file); }

// Log files 0 to 19 listed; the current one chosen by the test.
class StubReader : public DB2ArchiveLog {
 public:
  StubReader() {
    for (uint32_t f = 0; f < 20; ++f) {
      SFileLog e;
      e.m_nID = f;
      e.m_nModifyTime = ModifyTimeOf(f);
      m_vFiles.push_back(e);
    }
    m_itCurrent = m_vFiles.end();
  }
  void SetCurrent(uint32_t file) { m_itCurrent = file == NO_LOG ? m_vFiles.end() : m_vFiles.begin() + file; }
};

// One record of a generated stream.
struct Rec {
  uint32_t file;
  uint64_t urid;
  bool first;       // PrevTranLSN zero
  uint16_t type;    // kNormal: a data-manager insert of the table below
  int tablespace = 0;
  int table = 0;
  int32_t time = 0;  // terminal records
  std::string auth = "USER1";
};

inline Rec Normal(uint32_t file, uint64_t urid, bool first, int tablespace, int table) {
  return Rec{file, urid, first, kNormal, tablespace, table};
}
inline Rec Commit(uint32_t file, uint64_t urid, int32_t time, bool first = false, const std::string& auth = "USER1") {
  Rec r{file, urid, first, kNormalCommit};
  r.time = time;
  r.auth = auth;
  return r;
}

inline void Build(DB2LogRecord& rec, const Rec& r, uint64_t lsn) {
  testkit::LogHeader h;
  h.type = r.type;
  h.lsn = testkit::LsnOf(lsn);
  h.urid = testkit::LsnOf(r.urid);
  h.prevTranLsn = r.first ? testkit::LsnOf(0) : testkit::LsnOf(lsn - 1);
  testkit::Bytes body;
  if (r.type == kNormal) {
    testkit::RowTarget target;
    target.tablespace = static_cast<uint16_t>(r.tablespace);
    target.table = static_cast<uint16_t>(r.table);
    body = testkit::LogRecordBuilder::DmHeader(testkit::DmFunction::kInsert, target);
  } else if (r.type == kNormalCommit) {
    h.flags = testkit::LogFlag::kPropagatable;
    body = testkit::LogRecordBuilder::CommitBody(r.type, static_cast<uint32_t>(r.time), r.auth);
  } else {
    body = testkit::LogRecordBuilder::AbortBody();
  }
  logtest::Decode(rec, h, body);
}

// Feeds records to a catalog as the walk does.
inline void Feed(MetaInformer& mi, const std::vector<Rec>& stream, size_t from = 0, size_t to = SIZE_MAX) {
  StubReader reader;
  DB2LogRecord rec;
  for (size_t i = from; i < stream.size() && i < to; ++i) {
    reader.SetCurrent(stream[i].file);
    Build(rec, stream[i], 0x10000 + 16 * i);
    mi.Process(&reader, &rec);
  }
}

inline std::string Text(const SCatalogLog& e) {
  std::ostringstream s;
  s << LFIDToFN(e.GetLogFile()) << " rec=" << e.GetRecCount() << " mtime=" << e.GetModifyTime()
    << " reliable=" << e.GetReliable() << " urids=";
  for (const SQLU_LSN& u : e.TransactionIDs()) s << ToString(u).substr(8) << ",";
  s << " tables=";
  for (const TIDFID& t : e.TableIDs()) s << ToString(t);
  s << " range=" << static_cast<int64_t>(e.GetRangeLogFileFrom()) << ".." << static_cast<int64_t>(e.GetRangeLogFileTo())
    << "@" << e.GetRangeTimeFrom() << ".." << e.GetRangeTimeTo();
  return s.str();
}

inline std::string Text(const SCatalogTransaction& t) {
  std::ostringstream s;
  std::string auth;
  t.TerminalRec().AuthID().toUTF8String(auth);
  s << ToString(t.GetTransactionID()).substr(8) << " logs=" << static_cast<int64_t>(t.GetStartLog()) << ".."
    << static_cast<int64_t>(t.GetEndLog()) << " rec=" << t.GetRecCount() << " time=" << t.GetTime() << " auth=" << auth
    << " type=" << t.TerminalRec().GetType() << " tables=";
  for (const TIDFID& id : t.TableIDs()) s << ToString(id);
  return s.str();
}

// Every log catalog entry, transaction, open transaction and the entry in
// progress, one per line.
inline std::string Describe(const MetaInformer& mi) {
  std::string out = mi.InLiteMode() ? "lite\n" : "full\n";
  for (const SCatalogLog& e : mi.GetCatLogVec()) out += "log " + Text(e) + "\n";
  for (const SCatalogTransaction& t : mi.GetCatTranVec()) out += "tran " + Text(t) + "\n";
  for (const SCatalogTransaction& t : mi.GetOpenTransactions()) out += "open " + Text(t) + "\n";
  out += "current " + Text(mi.GetCurrentLog()) + "\n";
  return out;
}

// The walk of the tests: four log files, five transactions interleaved.
//   file 1: T1 first (2/5), T2 first (2/6), T1 (2/5), T1 commit at +100
//   file 2: T2 (3/1), T4 committed in one record at +150
//   file 3: T2 commit at +300, T5 first (2/7)
//   file 4: T5 (2/7); T5 stays open
inline std::vector<Rec> FourFiles() {
  return {Normal(1, 0x100, true, 2, 5),       Normal(1, 0x200, true, 2, 6), Normal(1, 0x100, false, 2, 5),
          Commit(1, 0x100, kBaseTime + 100),  Normal(2, 0x200, false, 3, 1), Commit(2, 0x400, kBaseTime + 150, true),
          Commit(3, 0x200, kBaseTime + 300),  Normal(3, 0x500, true, 2, 7), Normal(4, 0x500, false, 2, 7)};
}

}  // namespace cattest

#endif
