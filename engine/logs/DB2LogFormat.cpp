/*
 * Formats a log file header copy and a log page header as text for traces, one field to a line.
 */
#include "logs/DB2LogFormat.h"

#include <cstdio>

#include "foundation/Revisor.h"

QEV_REVISION(DB2LogFormat);

std::string ToString(const SDB2LogHeader& h) {
  // The buffer has room to spare for these fields, and snprintf would cut the text rather than run
  // over. The signature is six bytes that need not end in a zero byte, so it goes out character by
  // character. The casts to unsigned long match %lu where uint32_t is another type.
  char buf[1024];
  snprintf(buf, sizeof buf,
           "chk1:      %04x\nversion:   %u\nstate:     %08lx\nsignature: \"%c%c%c%c%c%c\"\nfirstlsn:  %s\n"
           "extnum:    %lu\nextsize:   %lu\npagecount: %lu\npid:       %lu\nlogid:     %lu\ncid:       %lu\n"
           "term_sync_vts: %lu\nmin_trunc_offset: %s\nchk2:      %04x\n",
           unsigned(h.chk1), unsigned(h.version), static_cast<unsigned long>(h.state), h.signature[0],
           h.signature[1], h.signature[2], h.signature[3], h.signature[4], h.signature[5],
           ToString(h.firstlsn).c_str(), static_cast<unsigned long>(h.extnum), static_cast<unsigned long>(h.extsize),
           static_cast<unsigned long>(h.pagecount), static_cast<unsigned long>(h.pid),
           static_cast<unsigned long>(h.logid), static_cast<unsigned long>(h.cid),
           static_cast<unsigned long>(h.term_sync_vts), ToString(h.min_trunc_offset).c_str(), unsigned(h.chk2));
  return buf;
}

std::string ToString(const SDB2LogPage& p) {
  char buf[256];
  snprintf(buf, sizeof buf, "bytecount:  %u\nfirstindex: %u\nflag:       %04x\npagelsn:    %s\nchecksum:   %08lx\n",
           unsigned(p.bytecount), unsigned(p.firstindex), unsigned(p.flag), ToString(p.pagelsn).c_str(),
           static_cast<unsigned long>(p.checksum));
  return buf;
}
