/* Versioned administrative calls of the DB2 client interface. */
#ifndef QEV_DB2_DB2APIDF_H
#define QEV_DB2_DB2APIDF_H

#include "sqlsystm.h"
#include "sqlca.h"
#include "sqlmon.h"

#ifdef __cplusplus
extern "C" {
#endif

#define db2Version710 7010000
#define db2Version810 8010000
#define db2Version820 8020000

typedef SQL_STRUCTURE db2GetSnapshotSizeData
{
  void*      piSqlmaData;    /* struct sqlma request */
  sqluint32* poBufferSize;   /* output: bytes the snapshot needs */
  db2Uint32  iVersion;       /* monitor version, SQLM_DBMON_VERSION6 */
  db2int32   iNodeNumber;    /* SQLM_CURRENT_NODE or a partition */
} db2GetSnapshotSizeData;

typedef SQL_STRUCTURE db2GetSnapshotData
{
  void*                  piSqlmaData;
  struct sqlm_collected* poCollectedData;  /* may be null */
  void*                  poBuffer;
  db2Uint32              iVersion;
  db2int32               iBufferSize;
  db2Uint32              iStoreResult;
  db2int32               iNodeNumber;
  db2Uint32*             poOutputFormat;   /* may be null */
} db2GetSnapshotData;

#define SQLM_RC_BUFFER_FULL   (+1606)

SQL_API_RC SQL_API_FN db2GetSnapshotSize(db2Uint32 versionNumber, void* pParmStruct,
                                         struct sqlca* pSqlca);
SQL_API_RC SQL_API_FN db2GetSnapshot(db2Uint32 versionNumber, void* pParmStruct,
                                     struct sqlca* pSqlca);

#ifdef __cplusplus
}
#endif

#endif
