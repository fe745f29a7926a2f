// The standard workload of the sample database: a few hundred records of
// an application's day, over about five archived log files and the active
// log (DB2INST1 owns the DDL; ALICE, BOB, CAROL and DAVE run the
// transactions; times from 2004-03-10 08:00:00 UTC on):
//   table spaces  APPSMS (4, SMS) and APPDMS (5, DMS)
//   tables        APP.CUSTOMER (4/4, DATA CAPTURE CHANGES: full updates;
//                 ADD COLUMN EMAIL in the middle of the log),
//                 APP.ORDERS (5/4, masked updates of both kinds),
//                 APP.DOCS (5/6, two LONG VARCHAR, a CLOB, two BLOBs, one of
//                 them NOT LOGGED),
//                 HR.EMPNAME (5/5, value-compressed rows with graphic and
//                 FOR BIT DATA columns; logs inserts into and deletes from
//                 empty pages),
//                 APP.AUDIT (4/6, dropped and created again with other
//                 columns under the same ids),
//                 APP.BIGPAGE (4/7, rows on pages 4,465 and 70,001 of an SMS
//                 table, masked updates of both after the backup)
//   also          a rolled-back transaction (with LONG VARCHAR values), a
//                 rollback to a savepoint in a committed transaction, a
//                 transaction that runs from an archived file into the active
//                 log, an online backup with commits between its start, its
//                 capture and its end, ARCHIVE LOG, and DAVE's transaction,
//                 begun in the next file and still open at the end of the log
//                 (its first file is the first active one).
#pragma once

#include "Workload.h"

namespace testkit {

Workload SampleWorkload();

// The sample's tables, by name ("APP.ORDERS"), for scripts of their own.
WorkloadTableSpec SampleWorkloadTable(const std::string& name);

}  // namespace testkit
