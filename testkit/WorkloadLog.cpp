/*
 * Appends records to a chain of log files and tracks when each file closed. Both Add overloads
 * pass finished records to Put, which takes LSN, size and file numbers from the place the writer
 * returns. A closed file is recognised by a higher file number coming back, so the clock has to be
 * set before the write or EndFile that closes it.
 */
#include "WorkloadLog.h"

#include <stdexcept>

namespace testkit {

// The first byte counts highest: bytes 0, 0, 0, 0, 1, 2 give 258.
uint64_t LsnNumber(const Lsn& lsn) {
  uint64_t v = 0;
  for (uint8_t b : lsn) v = v << 8 | b;
  return v;
}

WorkloadLog::WorkloadLog(const std::string& directory, const LogFileOptions& options)
    : m_writer(directory, options), m_open(options.firstFile) {}

// Stamps the files below upTo that are still open: with m_open 3 and upTo 5, files 3 and 4 get the
// current clock.
void WorkloadLog::NoteClosed(uint32_t upTo) {
  for (; m_open < upTo; ++m_open) m_closed[m_open] = m_clock;
}

LoggedRecord WorkloadLog::Put(const std::string& stream, uint16_t type, uint64_t urid) {
  const PlacedLogRecord at = m_writer.Add(stream);
  NoteClosed(at.fileNumber);
  LoggedRecord r;
  r.lsn = at.lsn;
  r.size = at.size;
  r.type = type;
  r.urid = urid;
  r.file = at.fileNumber;
  r.headerFile = at.headerFileNumber;
  r.lastFile = at.lastFileNumber;
  NoteClosed(at.lastFileNumber);
  m_bytes += at.size;
  ++m_count;
  if (m_kept) m_kept->push_back(r);
  return r;
}

LoggedRecord WorkloadLog::Add(uint16_t type, uint16_t flags, uint64_t urid, uint64_t prevLsn, const Bytes& body,
                              uint64_t compensationLsn) {
  LogRecordFields f;
  f.type = type;
  f.flags = flags;
  f.urid = urid;
  f.prevLsn = prevLsn;
  f.compensationLsn = compensationLsn;
  return Put(LogStreamRecord(f, std::string(body.begin(), body.end())), type, urid);
}

std::vector<LoggedRecord> WorkloadLog::Add(const std::vector<CatalogLogRecord>& records) {
  std::vector<LoggedRecord> out;
  for (const CatalogLogRecord& r : records) {
    const uint64_t lsn = LsnNumber(r.header.lsn);
    // These records carry their LSNs already, so a record written since they were numbered would
    // shift them.
    if (lsn != NextLsn()) throw std::logic_error("testkit: a catalog record numbered for another place in the log");
    out.push_back(Put(r.Stream(), r.header.type, LsnNumber(r.header.urid)));
  }
  return out;
}

void WorkloadLog::EndFile() {
  m_writer.EndFile();
  NoteClosed(m_writer.NextFileNumber());
}

void WorkloadLog::Finish() { m_writer.Finish(); }

}  // namespace testkit
