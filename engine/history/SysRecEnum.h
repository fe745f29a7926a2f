// The classes of the log records of one catalog transaction, as the
// catalog-transaction parser tells them apart: a row inserted, deleted or
// updated in one of the five catalog tables it follows, a table
// reorganisation, or nothing of interest; and the two ends the parser makes
// up itself.
#ifndef QEV_HISTORY_SYSRECENUM_H
#define QEV_HISTORY_SYSRECENUM_H

#include <cstdint>
#include <string>

enum SysRecEnum : int32_t {
  sre_IGNORE = 0,
  sre_SYSTABLES_INSERT = 1,
  sre_SYSTABLES_DELETE = 2,
  sre_SYSTABLES_UPDATE = 3,
  sre_SYSCOLUMNS_INSERT = 4,
  sre_SYSCOLUMNS_DELETE = 5,
  sre_SYSCOLUMNS_UPDATE = 6,
  sre_SYSTABLESPACES_INSERT = 7,
  sre_SYSTABLESPACES_DELETE = 8,
  sre_SYSTABLESPACES_UPDATE = 9,
  sre_SYSINDEXCOLUSE_INSERT = 10,
  sre_SYSINDEXCOLUSE_DELETE = 11,
  sre_SYSINDEXES_INSERT = 12,
  sre_SYSINDEXES_DELETE = 13,
  sre_REORG = 14,
  sre_EOT = 15,  // end of transaction; the classifier never gives it
  sre_EOS = 16,  // end of the transaction's store
};

// The enumerator's name ("sre_SYSTABLES_INSERT"); "unknown#<value>" for any
// other value.
std::string ToString(const SysRecEnum& value);

#endif
