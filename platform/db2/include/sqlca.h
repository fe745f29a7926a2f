/* The SQL communication area that every administrative call fills. */
#ifndef QEV_DB2_SQLCA_H
#define QEV_DB2_SQLCA_H

#include "sqlsystm.h"

SQL_STRUCTURE sqlca
{
  _SQLOLDCHAR sqlcaid[8];   /* eye catcher "SQLCA   " */
  sqlint32    sqlcabc;      /* size of the area, 136 */
  sqlint32    sqlcode;      /* result: 0 success, < 0 error, > 0 warning */
  short       sqlerrml;     /* length of sqlerrmc */
  _SQLOLDCHAR sqlerrmc[70]; /* message tokens, separated by 0xFF */
  _SQLOLDCHAR sqlerrp[8];   /* product signature or diagnostic */
  sqlint32    sqlerrd[6];
  _SQLOLDCHAR sqlwarn[11];
  _SQLOLDCHAR sqlstate[5];
};

#define SQLCA_SIZE 136
#define SQLERRMC_SIZ 70

#endif
