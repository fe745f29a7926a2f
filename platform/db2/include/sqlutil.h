/* Configuration parameters by token of the DB2 client interface. */
#ifndef QEV_DB2_SQLUTIL_H
#define QEV_DB2_SQLUTIL_H

#include "sqlsystm.h"
#include "sqlca.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One configuration item: the token and where its value goes (numbers in
   their own width, texts terminated). */
SQL_STRUCTURE sqlfupd
{
  unsigned short token;
  char*          ptrvalue;
};

/* Database configuration tokens. */
#define SQLF_DBTN_LOG_RETAIN     23
#define SQLF_DBTN_USER_EXIT      24
#define SQLF_DBTN_LOGFIL_SIZ     92
#define SQLF_DBTN_LOGPATH        103
#define SQLF_DBTN_LOGHEAD        105
#define SQLF_DBTN_CODESET        120
#define SQLF_DBTN_TERRITORY      121
#define SQLF_DBTN_LOGARCHMETH1   822
#define SQLF_DBTN_LOGARCHMETH2   823

/* SQLCODE of an unknown token. */
#define SQLF_RC_INVTKN           (-5130)

SQL_API_RC SQL_API_FN sqlfxdb(_SQLOLDCHAR* pDbAlias, unsigned short NumItems,
                              struct sqlfupd* pItemList, struct sqlca* pSqlca);
SQL_API_RC SQL_API_FN sqlfxsys(unsigned short NumItems, struct sqlfupd* pItemList,
                               struct sqlca* pSqlca);

#ifdef __cplusplus
}
#endif

#endif
