#ifndef QEV_LOGS_DB2LOGFORMAT_H
#define QEV_LOGS_DB2LOGFORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/SQLU_LSN.h"

// The layout of DB2's recovery log files. A log file is a run of 4096-byte
// blocks: block 0 holds the first copy of the file header, block 1 the
// second, and the log pages follow from offset 8192. Integers are in the
// host's byte order (that of the server that wrote the file); LSNs are six
// bytes, most significant first. The record bytes of the pages of all files
// form one stream in which each record starts with its log-manager header.
enum {
  DB2LOG_BLOCK_SIZE = 4096,
  DB2LOG_HEADER_SIZE = 82,            // bytes of a header copy that are read
  DB2LOG_FIRST_PAGE_OFFSET = 8192,    // after the two header blocks
  DB2LOG_PAGE_HEADER_SIZE = 12,
  DB2LOG_PAGE_DATA_SIZE = 4080,       // room for record bytes in a page
  DB2LOG_MIN_FIRST_INDEX = 12,        // a first index below this: no record begins in the page
  DB2LOG_BASIC_RECORD_HEADER = 20,    // length, type, flags, previous LSN, URID
  DB2LOG_MAX_BODY_SIZE = 0x400000     // largest record body accepted (4 MiB)
};

// One copy of the file header.
struct SDB2LogHeader {
  uint16_t chk1;          // the copy with the larger value is used
  uint16_t version;
  uint32_t state;
  char signature[6];
  SQLU_LSN firstlsn;      // first LSN of the file
  uint32_t extnum;        // the file number; equals the number in the name
  uint32_t extsize;
  uint32_t pagecount;     // log pages in the file
  uint32_t pid;           // cid of the preceding file
  uint32_t logid;
  uint32_t cid;           // chain value of this file, a time in seconds since 1970
  uint32_t term_sync_vts;
  SQLU_LSN min_trunc_offset;
  unsigned char reserved[26];
  uint16_t chk2;
};

// One log page as it lies in the file.
struct SDB2LogPage {
  uint16_t bytecount;     // record bytes in the page, from offset 12
  uint16_t firstindex;    // page offset of the first record that begins here
  uint16_t flag;
  SQLU_LSN pagelsn;       // LSN of the page's last record byte
  unsigned char data[DB2LOG_PAGE_DATA_SIZE];
  uint32_t checksum;
};

static_assert(offsetof(SDB2LogHeader, firstlsn) == 14 && offsetof(SDB2LogHeader, extnum) == 20 &&
                  offsetof(SDB2LogHeader, pagecount) == 28 && offsetof(SDB2LogHeader, cid) == 40 &&
                  offsetof(SDB2LogHeader, min_trunc_offset) == 48 && offsetof(SDB2LogHeader, chk2) == 80 &&
                  offsetof(SDB2LogHeader, chk2) + sizeof(uint16_t) == DB2LOG_HEADER_SIZE,
              "the log file header is 82 bytes as it lies on disk");
static_assert(offsetof(SDB2LogPage, pagelsn) == 6 && offsetof(SDB2LogPage, data) == DB2LOG_PAGE_HEADER_SIZE &&
                  offsetof(SDB2LogPage, checksum) == DB2LOG_BLOCK_SIZE - 4 && sizeof(SDB2LogPage) == DB2LOG_BLOCK_SIZE,
              "a log page is one 4096-byte block");

// Trace printouts of a header copy and of a page header.
std::string ToString(const SDB2LogHeader& header);
std::string ToString(const SDB2LogPage& page);

#endif
