/* Application contexts and message retrieval of the DB2 client interface. */
#ifndef QEV_DB2_SQL_H
#define QEV_DB2_SQL_H

#include "sqlsystm.h"
#include "sqlca.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A text with its 16-bit length in front. */
SQL_STRUCTURE sqlchar
{
  short length;
  _SQLOLDCHAR data[1];
};

/* Bind options: a header and (type, value) pairs; a value is a number or a
   pointer (to an sqlchar), so it is as wide as a pointer. */
SQL_STRUCTURE sqloptheader
{
  sqluint32 allocated;
  sqluint32 used;
};

SQL_STRUCTURE sqloptions
{
  sqluint32 type;
  uintptr_t val;
};

SQL_STRUCTURE sqlopt
{
  struct sqloptheader header;
  struct sqloptions   option[1];
};

#define SQL_DATETIME_OPT      1
#define SQL_ISO_OPT           4
#define SQL_BLOCK_OPT         5
#define SQL_SQLERROR_OPT      25
#define SQL_COLLECTION_OPT    31
#define SQL_OWNER_OPT         33
#define SQL_QUALIFIER_OPT     34
#define SQL_VALIDATE_OPT      40
#define SQL_EXPLAIN_OPT       41
#define SQL_DEGREE_OPT        47
#define SQL_DYNAMICRULES_OPT  61
#define SQL_INSERT_OPT        62
#define SQL_EXPLSNAP_OPT      63
#define SQL_FUNCTION_PATH     64
#define SQL_SQLWARN_OPT       65
#define SQL_QUERYOPT_OPT      66

SQL_API_RC SQL_API_FN sqlabndx(_SQLOLDCHAR* pBindFileName, _SQLOLDCHAR* pMsgFileName, struct sqlopt* pBindOptions,
                               struct sqlca* pSqlca);

/* Context types (sqleSetTypeCtx). */
#define SQL_CTX_ORIGINAL       0
#define SQL_CTX_MULTI_MANUAL   1

/* sqleBeginCtx options. */
#define SQL_CTX_BEGIN_ALL      0
#define SQL_CTX_CREATE_ONLY    1

/* sqleEndCtx options. */
#define SQL_CTX_END_ALL        0
#define SQL_CTX_FREE_ONLY      1

/* SQLCODEs of the context interface. */
#define SQLE_RC_CTX_INVALID_PARM   (-1441)
#define SQLE_RC_CTX_NOTINUSE       (-1442)
#define SQLE_RC_CTX_ALREADY_ATTACHED (-1443)
#define SQLE_RC_CTX_INUSE          (-1444)
#define SQLE_RC_CTX_NO_CONTEXT     (-1445)

/* sqlaintp results. */
#define SQLA_ERR_BADCC   (-1)
#define SQLA_ERR_NOCOD   (-2)
#define SQLA_ERR_NOMSG   (-3)
#define SQLA_ERR_BADLL   (-4)
#define SQLA_ERR_BADCA   (-5)

SQL_API_RC SQL_API_FN sqleSetTypeCtx(sqlint32 lOptions);
SQL_API_RC SQL_API_FN sqleBeginCtx(void** ppCtx, sqlint32 lOptions, void* reserved, struct sqlca* pSqlca);
SQL_API_RC SQL_API_FN sqleEndCtx(void** ppCtx, sqlint32 lOptions, void* reserved, struct sqlca* pSqlca);
SQL_API_RC SQL_API_FN sqleAttachToCtx(void* pCtx, void* reserved, struct sqlca* pSqlca);
SQL_API_RC SQL_API_FN sqleDetachFromCtx(void* pCtx, void* reserved, struct sqlca* pSqlca);
SQL_API_RC SQL_API_FN sqleGetCurrentCtx(void** ppCtx, void* reserved, struct sqlca* pSqlca);

/* Formats the message of an SQLCA into pBuffer. Returns the message length,
   or one of the SQLA_ERR_ codes. */
SQL_API_RC SQL_API_FN sqlaintp_api(char* pBuffer, short BufferSize, short LineWidth,
                                   const char* pMsgFileName, struct sqlca* pSqlca);

#define sqlaintp(msgbuf, bufsize, linewidth, sqlcaptr) \
  sqlaintp_api(msgbuf, bufsize, linewidth, "db2sql.mo", sqlcaptr)

#ifdef __cplusplus
}
#endif

#endif
