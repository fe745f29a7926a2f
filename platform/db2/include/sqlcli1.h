/* The DB2 call level interface with DB2's own attributes. */
#ifndef QEV_DB2_SQLCLI1_H
#define QEV_DB2_SQLCLI1_H

#include "sqlcli.h"

/* The DB2 context that a connection runs on (a pointer). */
#define SQL_ATTR_CONN_CONTEXT   1269
/* The partition that a connection goes to (an integer). */
#define SQL_ATTR_CONNECT_NODE   1290

#endif
