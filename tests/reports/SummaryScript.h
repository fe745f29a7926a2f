#ifndef QEV_TESTS_REPORTS_SUMMARYSCRIPT_H
#define QEV_TESTS_REPORTS_SUMMARYSCRIPT_H

// A log for the summary pass written as a script: records of transactions
// in log order, each with the next LSN and its transaction's previous LSN,
// placed in an archived log file or the active log; handed to the report
// through a ScriptedLogFactory.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "CatalogLogWriter.h"
#include "LogRecordBuilder.h"
#include "ScriptedLog.h"

namespace summary {

using testkit::Bytes;
using testkit::LogRecordBuilder;
using testkit::RowTarget;

// A row image of n data bytes: an ordinary record of layout 1.
inline Bytes Image(size_t n, uint8_t fill = 0x41) {
  Bytes b(8 + n, fill);
  b[0] = testkit::ImageType::kOrdinary;
  b[1] = 0;
  b[2] = static_cast<uint8_t>((8 + n) & 0xFF);
  b[3] = static_cast<uint8_t>((8 + n) >> 8);
  b[4] = 1;
  b[5] = b[6] = b[7] = 0;
  return b;
}

class LogScript {
 public:
  static constexpr uint32_t kActive = qevtest::ScriptedLog::kActiveLog;

  // Records go to the archived log file (or kActive) from here on.
  LogScript& File(uint32_t file) {
    m_file = file;
    return *this;
  }
  // A normal record of the transaction; the first one of a transaction that
  // began before the log read names an earlier record (headless).
  LogScript& Record(uint64_t urid, const Bytes& body, bool headless = false) {
    testkit::LogHeader h;
    h.type = testkit::LogType::kNormal;
    if (headless) m_last[urid] = 0x0F00;
    Put(h, urid, body);
    return *this;
  }
  // A record of another type (a redo record of the long-field or LOB
  // manager, say).
  LogScript& Typed(uint64_t urid, uint16_t type, const Bytes& body) {
    testkit::LogHeader h;
    h.type = type;
    Put(h, urid, body);
    return *this;
  }
  LogScript& Insert(uint64_t urid, RowTarget t, size_t size = 16) {
    return Record(urid, LogRecordBuilder::Insert(t, Image(size)));
  }
  LogScript& Delete(uint64_t urid, RowTarget t, size_t size = 16) {
    return Record(urid, LogRecordBuilder::Delete(t, Image(size)));
  }
  LogScript& Update(uint64_t urid, RowTarget t) {
    return Record(urid, LogRecordBuilder::Update(t, Image(16, 0x41), Image(16, 0x42)));
  }
  LogScript& MaskedUpdate(uint64_t urid, RowTarget t) {
    return Record(urid, LogRecordBuilder::PartialMaskedUpdate(t, 8, Bytes{0x01, 0x02}));
  }
  // A normal commit (its time, and the auth id in a propagatable record).
  LogScript& Commit(uint64_t urid, uint32_t time, const std::string& authId) {
    testkit::LogHeader h;
    h.type = testkit::LogType::kNormalCommit;
    h.flags = testkit::LogFlag::kPropagatable;
    Put(h, urid, LogRecordBuilder::CommitBody(testkit::LogType::kNormalCommit, time, authId));
    return *this;
  }
  LogScript& Abort(uint64_t urid) {
    testkit::LogHeader h;
    h.type = testkit::LogType::kNormalAbort;
    Put(h, urid, LogRecordBuilder::AbortBody());
    return *this;
  }
  // The records of a catalog transaction (its commit last), each put at the
  // next LSN of the script.
  LogScript& Catalog(const std::vector<testkit::CatalogLogRecord>& records) {
    for (const testkit::CatalogLogRecord& r : records) {
      testkit::LogHeader h = r.header;
      if (h.type == testkit::LogType::kNormalCommit) h.flags |= testkit::LogFlag::kPropagatable;
      uint64_t urid = 0;
      for (uint8_t b : h.urid) urid = urid << 8 | b;
      Put(h, urid, r.body);
    }
    return *this;
  }

  // The LSN the next record gets.
  uint64_t NextLsn() const { return m_next; }
  // LSN of the nth record of the script (from 0).
  uint64_t LsnOf(size_t n) const { return Lsn(m_steps.at(n).header.lsn); }

  void AddTo(qevtest::ScriptedLog& log) const {
    for (const Step& s : m_steps) log.Add(s.header, s.body, s.file);
  }

 private:
  struct Step {
    testkit::LogHeader header;
    Bytes body;
    uint32_t file;
  };
  static uint64_t Lsn(const testkit::Lsn& l) {
    uint64_t v = 0;
    for (uint8_t b : l) v = v << 8 | b;
    return v;
  }
  void Put(testkit::LogHeader h, uint64_t urid, const Bytes& body) {
    h.lsn = testkit::LsnOf(m_next);
    h.urid = testkit::LsnOf(urid);
    h.prevTranLsn = testkit::LsnOf(m_last[urid]);
    m_last[urid] = m_next;
    m_next += 0x100;
    m_steps.push_back({h, body, m_file});
  }

  uint64_t m_next = 0x10000;
  uint32_t m_file = 10;
  std::map<uint64_t, uint64_t> m_last;
  std::vector<Step> m_steps;
};

// The scripted log of a run, keeping the reader it made last; adjust (when
// set) sets the reader up further (a throw or the exit flag at a record).
class Logs : public qevtest::ScriptedLogFactory {
 public:
  explicit Logs(const LogScript& script, std::function<void(qevtest::ScriptedLog&)> adjust = {})
      : qevtest::ScriptedLogFactory([&script, adjust](qevtest::ScriptedLog& log) {
          script.AddTo(log);
          if (adjust) adjust(log);
        }) {}
  DB2Log* Create() override {
    last = static_cast<qevtest::ScriptedLog*>(qevtest::ScriptedLogFactory::Create());
    return last;
  }
  qevtest::ScriptedLog* last = nullptr;
};

}  // namespace summary

#endif
