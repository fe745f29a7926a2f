#ifndef QEV_LOGS_DB2LOG_H
#define QEV_LOGS_DB2LOG_H

#include <string>

#include "foundation/SQLU_LSN.h"
#include "logs/DB2ActiveLog.h"
#include "logs/DB2ArchiveLog.h"

class DB2CLIConnection;
class DB2LogRecord;
class Registrator;

// The log reader the rest of the system uses: one stream of records from the
// first selected archived log file to the newest record written. It reads
// the archived files of its window first (the base), then the records DB2
// returns through the read-log interface (the active log), skipping at the
// seam the active records the files delivered already.
//
// Either source can be switched off by the log-file range text (SetLFIDs);
// OptionX (remote database) switches the active log off.
//
// Read returns false at the end of the enabled sources and, between two
// records, when the process-wide exit flag is set. A failure of the archived
// files in the middle of the window (a file gone, unreadable or a hole in
// the archive) throws "QEV0740E" with the file and the reason instead of
// going on with the active log; so does damage the file reader reports and
// reads past (a damaged page, a file cut short), since the records around
// it are lost or suspect. Damage the file reader cannot read past throws its
// own keys.
//
// Created through DB2LogFactory, so a test can hand out a scripted log.
class DB2Log : public DB2ArchiveLog {
 public:
  DB2Log();
  ~DB2Log() override;

  void Dump(Registrator& reg) const override;

  // The log-file range text: "a:b" files a to b, "a:" from a, ":b" up to b,
  // "a:A" from a on and then the active log, "n" the newest n files, "nA"
  // those and the active log, "A" the active log alone; empty: everything.
  // Every text is accepted (numbers through atoi).
  void SetLFIDs(std::string text);
  bool IsProcessArchiveLog() const { return m_bProcessArchiveLog; }
  bool IsProcessActiveLog() const { return m_bProcessActiveLog; }

  // Opens the enabled sources; false when one failed, with "archive log
  // error: ...\n" and/or "active log error: ...\n" in GetError().
  bool Open(DB2CLIConnection& conn) override;
  bool Read(DB2LogRecord& rec) override;
  void Close() override;
  // Read as long as the next record comes from the archived files: false,
  // with nothing read, where Read would go on to the active log (or end, or
  // stop for the exit flag), so that a later Read takes up from there. A
  // reader on a thread of its own reads so: the read-log calls of the
  // active log belong to the thread that holds the database context.
  virtual bool ReadArchived(DB2LogRecord& rec);
  // Whether ReadArchived reads what Read would read (a reader that
  // overrides Read serves it only when it overrides both); not while files
  // may be fetched as they are reached.
  virtual bool ReadsArchivedApart() const;

  // The archived file being read; "ZZZZZZZZZZZZ" once reading has moved to
  // the active log.
  std::string GetCurrentLogFileName() const override;
  // Whether GetCurrentLogFileName would give name, without copying it
  // (inline for the archived files: asked at every record).
  bool IsCurrentLogFileName(const std::string& name) const {
    if (m_bArchiveRemains && IsValidSFLVCIterator(m_itCurrent)) return name == m_itCurrent->m_strFilename;
    return IsCurrentLogFileNameElse(name);
  }
  // True while records still come from the archived files.
  bool IsArchiveLog() const { return m_bArchiveRemains; }

  DB2ActiveLog& GetActiveLog() { return m_ActiveLog; }

 protected:
  // IsCurrentLogFileName once the archived files are done, or without a
  // current file.
  bool IsCurrentLogFileNameElse(const std::string& name) const;

  bool m_bArchiveRemains = true;
  bool m_bActivePositioned = false;
  DB2ActiveLog m_ActiveLog;
  bool m_bProcessActiveLog = true;
  bool m_bProcessArchiveLog = true;
  // The LSN of the last record the archived files delivered: active records
  // up to it were read already.
  bool m_bArchiveDelivered = false;
  SQLU_LSN m_LastArchiveLSN;

 private:
  bool ReadArchive(DB2LogRecord& rec);
  bool ReadActive(DB2LogRecord& rec);
  // Moves the active reader past the records the archived files delivered.
  void PositionActiveLog();
};

#endif
