// The log of a scripted or generated workload as it is written: records of
// any transaction one after the other into a chain of log files (through a
// LogFileWriter), the committed DDL transactions of a CatalogLogWriter put
// in between at the LSNs it gave them, and the time each file was closed,
// which its archiving in the recovery history takes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "CatalogLogWriter.h"
#include "LogFileWriter.h"
#include "WorkloadTruth.h"

namespace testkit {

class WorkloadLog {
 public:
  WorkloadLog(const std::string& directory, const LogFileOptions& options);

  // One record: log-manager header fields and body.
  LoggedRecord Add(uint16_t type, uint16_t flags, uint64_t urid, uint64_t prevLsn, const Bytes& body,
                   uint64_t compensationLsn = 0);
  // The records of a DDL transaction, which the catalog writer numbered
  // from NextLsn() on (CatalogLogWriter::Continue).
  std::vector<LoggedRecord> Add(const std::vector<CatalogLogRecord>& records);
  // When set, every record written is appended here too.
  void KeepRecords(std::vector<LoggedRecord>* records) { m_kept = records; }

  // The time files closed from now on are archived at.
  void SetClock(uint32_t time) { m_clock = time; }
  uint32_t Clock() const { return m_clock; }
  // Closes the current file (the next record begins the next one).
  void EndFile();
  void Finish();

  uint64_t NextLsn() const { return m_writer.NextLsn(); }
  uint32_t CurrentFile() const { return m_writer.CurrentFileNumber(); }
  uint32_t FileCount() const { return static_cast<uint32_t>(m_writer.Files().size()); }
  const std::vector<std::string>& Files() const { return m_writer.Files(); }
  // File number -> the time it was closed; the last file is still open.
  const std::map<uint32_t, uint32_t>& CloseTimes() const { return m_closed; }
  uint64_t RecordBytes() const { return m_bytes; }
  uint64_t RecordCount() const { return m_count; }

 private:
  LoggedRecord Put(const std::string& stream, uint16_t type, uint64_t urid);
  void NoteClosed(uint32_t upTo);

  LogFileWriter m_writer;
  uint32_t m_clock = 0;
  uint32_t m_open = 0;  // the lowest file not yet closed
  std::map<uint32_t, uint32_t> m_closed;
  std::vector<LoggedRecord>* m_kept = nullptr;
  uint64_t m_bytes = 0;
  uint64_t m_count = 0;
};

// The 6 bytes of an LSN as a number.
uint64_t LsnNumber(const Lsn& lsn);

}  // namespace testkit
