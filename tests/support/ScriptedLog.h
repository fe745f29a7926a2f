#ifndef QEV_TESTS_SCRIPTEDLOG_H
#define QEV_TESTS_SCRIPTEDLOG_H

// A log reader that hands out a scripted sequence of records instead of
// reading a database's log, for tests of what walks a log (reports, the
// catalog walk, the log catalog). ScriptedLogFactory installs itself as the
// DB2LogFactory while it lives, so an engine object that creates its reader
// gets a ScriptedLog filled by the test's script:
//
//   qevtest::ScriptedLogFactory logs([](qevtest::ScriptedLog& log) {
//     log.Add(header, body, 5).Add(commitHeader, commitBody, 5)
//        .Add(activeHeader, activeBody, qevtest::ScriptedLog::kActiveLog);
//   });
//   ... run the report ...
//   EXPECT_EQ(logs.Opens().at(0).beginTime, ...);
//
// The reader behaves as DB2Log does towards its callers: records come in
// script order with the file number of their archived file (-1 for the
// active log); GetCurrentLogFileName gives "S%07u.LOG" of the file, then
// "ZZZZZZZZZZZZ" once a record of the active log was read (IsArchiveLog
// turns false then); GetCurrentLogFileID, GetFirstLogFileID,
// GetLastALFileName and IsLogFileContained answer from the scripted files;
// SetCurALFID moves to the first record of a file; the exit flag stops a
// read; a source switched off by SetLFIDs or OptionX is passed over. The
// window options (period, start file, range) are recorded at Open, not
// applied.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LogFileWriter.h"
#include "LogRecordBuilder.h"
#include "foundation/Exception.h"
#include "foundation/SigHandler.h"
#include "logs/DB2Log.h"
#include "logs/DB2LogFactory.h"
#include "logs/DB2LogRecord.h"

namespace qevtest {

class ScriptedLog : public DB2Log {
 public:
  static constexpr uint32_t kActiveLog = 0xFFFFFFFFu;

  // What the reader was given when it was opened.
  struct Settings {
    long beginTime = 0;
    long endTime = 0;
    int startALFID = 0;
    int minALFID = -1;
    int maxALFID = -1;
    int numLastFiles = -1;
    bool amnesic = false;
    bool optionX = false;
    bool throwTimeWarning = false;
    bool archiveLog = true;
    bool activeLog = true;
    std::vector<std::string> userLogPaths;
  };

  // A record read from archived file `file`, or from the active log.
  ScriptedLog& Add(const DB2LogRecord& rec, uint32_t file) {
    m_steps.push_back({rec, file});
    return *this;
  }
  // The record built from a header (its LSN included) and a body.
  ScriptedLog& Add(const testkit::LogHeader& header, const testkit::Bytes& body, uint32_t file) {
    testkit::Bytes raw = testkit::LogRecordBuilder::Raw(header, body);
    DB2LogRecord rec;
    rec.Open(reinterpret_cast<const char*>(raw.data()), static_cast<unsigned>(raw.size()));
    return Add(rec, file);
  }
  // Open returns false with this error text.
  ScriptedLog& FailOpen(const std::string& error) {
    m_openError = error;
    return *this;
  }
  // The read of the record at index (from 0, in script order) throws e.
  ScriptedLog& ThrowAt(size_t index, const Exception& e) {
    m_throwAt = index;
    m_exception = std::make_unique<Exception>(e);
    return *this;
  }
  // The read of the record at index sets the exit flag (a cancellation
  // arriving while that record is read).
  ScriptedLog& ExitAt(size_t index) {
    m_exitAt = index;
    return *this;
  }
  // Where the settings are recorded at each Open.
  void RecordOpensIn(std::vector<Settings>* opens) { m_opens = opens; }

  bool Open(DB2CLIConnection&) override {
    ++m_nOpens;
    if (m_opens != nullptr) m_opens->push_back(Current());
    m_vFiles.clear();
    for (const Step& s : m_steps)
      if (s.file != kActiveLog) Insert(SFileLog(testkit::LogFileName(s.file), s.file, 0, 0));
    m_itFirst = m_itCurrent = m_vFiles.begin();
    m_itLast = m_vFiles.end();
    m_nPos = 0;
    m_bArchiveRemains = true;
    if (m_bOptionX) m_bProcessActiveLog = false;
    SetError(m_openError.empty() ? std::string() : "archive log error: " + m_openError + "\n");
    return m_openError.empty();
  }

  bool Read(DB2LogRecord& rec) override {
    if (g_bExitSignalReceived) {
      SetError("Exit signal recieved");
      return false;
    }
    for (; m_nPos < m_steps.size(); ++m_nPos) {
      const Step& s = m_steps[m_nPos];
      if (s.file == kActiveLog ? m_bProcessActiveLog : m_bProcessArchiveLog) break;
    }
    if (m_nPos >= m_steps.size()) {
      m_bArchiveRemains = false;
      m_itCurrent = m_vFiles.end();
      SetError("No more files.");
      return false;
    }
    if (m_exception && m_nPos == m_throwAt) throw Exception(*m_exception);
    if (m_nPos == m_exitAt) g_bExitSignalReceived = true;
    if (std::this_thread::get_id() != m_owner) ++m_nReadsApart;
    const Step& s = m_steps[m_nPos++];
    rec = s.record;
    if (s.file == kActiveLog) {
      m_bArchiveRemains = false;
      m_itCurrent = m_vFiles.end();
      rec.SetALFID(-1);
    } else {
      m_bArchiveRemains = true;
      m_itCurrent = m_vFiles.begin() + ALFID2Ix(s.file, true);
      rec.SetALFID(static_cast<int>(s.file));
    }
    return true;
  }

  bool ReadArchived(DB2LogRecord& rec) override {
    if (g_bExitSignalReceived) {
      SetError("Exit signal recieved");
      return false;
    }
    // Up to the first record of the active log, which Read alone delivers.
    for (size_t i = m_nPos; i < m_steps.size(); ++i) {
      const Step& s = m_steps[i];
      if (s.file == kActiveLog ? m_bProcessActiveLog : m_bProcessArchiveLog) {
        if (s.file == kActiveLog) return false;
        break;
      }
    }
    return Read(rec);
  }
  bool ReadsArchivedApart() const override { return true; }

  void Close() override {
    ++m_nCloses;
    m_vFiles.clear();
    m_itFirst = m_itLast = m_itCurrent = m_vFiles.end();
  }

  bool SetCurALFID(unsigned long id, bool exact) override {
    int ix = ALFID2Ix(id, exact);
    if (ix < 0) return false;
    m_itCurrent = m_vFiles.begin() + ix;
    const uint32_t file = m_itCurrent->m_nID;
    m_nPos = std::find_if(m_steps.begin(), m_steps.end(), [file](const Step& s) { return s.file == file; }) -
             m_steps.begin();
    return true;
  }
  bool RollToStartOfRecord() override { return true; }

  // The index of the next record of the script.
  size_t Position() const { return m_nPos; }
  int Opens() const { return m_nOpens; }
  // Records read on a thread other than the one that made the reader.
  size_t ReadsApart() const { return m_nReadsApart; }
  int Closes() const { return m_nCloses; }

  Settings Current() const {
    Settings s;
    s.beginTime = GetBeginTime();
    s.endTime = GetEndTime();
    s.startALFID = GetStartALFID();
    s.minALFID = GetMinALFID();
    s.maxALFID = GetMaxALFID();
    s.numLastFiles = GetNumLastFiles();
    s.amnesic = IsAmnesic();
    s.optionX = GetOptionX();
    s.throwTimeWarning = GetThrowTimeWarning();
    s.archiveLog = IsProcessArchiveLog();
    s.activeLog = IsProcessActiveLog();
    s.userLogPaths = GetSearchPaths();
    return s;
  }

 private:
  struct Step {
    DB2LogRecord record;
    uint32_t file;
  };
  std::vector<Step> m_steps;
  size_t m_nPos = 0;
  std::string m_openError;
  size_t m_throwAt = 0;
  size_t m_exitAt = static_cast<size_t>(-1);
  std::thread::id m_owner = std::this_thread::get_id();
  size_t m_nReadsApart = 0;
  std::unique_ptr<Exception> m_exception;
  std::vector<Settings>* m_opens = nullptr;
  int m_nOpens = 0;
  int m_nCloses = 0;
};

// Hands out ScriptedLogs filled by the script while it lives.
class ScriptedLogFactory : public DB2LogFactory {
 public:
  explicit ScriptedLogFactory(std::function<void(ScriptedLog&)> script) : m_script(std::move(script)) {
    DB2LogFactory::Replace(this);
  }
  ~ScriptedLogFactory() override { DB2LogFactory::Replace(nullptr); }
  ScriptedLogFactory(const ScriptedLogFactory&) = delete;
  ScriptedLogFactory& operator=(const ScriptedLogFactory&) = delete;

  DB2Log* Create() override {
    auto* log = new ScriptedLog();
    log->RecordOpensIn(&m_opens);
    if (m_script) m_script(*log);
    ++m_nCreated;
    return log;
  }

  int Created() const { return m_nCreated; }
  // The settings of every log at each of its opens, in order.
  const std::vector<ScriptedLog::Settings>& Opens() const { return m_opens; }

 private:
  std::function<void(ScriptedLog&)> m_script;
  std::vector<ScriptedLog::Settings> m_opens;
  int m_nCreated = 0;
};

}  // namespace qevtest

#endif
