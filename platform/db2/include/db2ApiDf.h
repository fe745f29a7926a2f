/* Versioned administrative calls of the DB2 client interface: the snapshot
   and the recovery history. */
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

/* The recovery history: a scan over the entries of one database alias. */

#ifndef QEV_SQLU_LSN_DEFINED
#define QEV_SQLU_LSN_DEFINED
typedef struct SQLU_LSN
{
  unsigned char lsnChar[6];
} SQLU_LSN;
#endif

typedef sqlint16 SQL_PDB_NODE_TYPE;

/* Listing actions of db2HistoryOpenScan (iCallerAction). */
#define DB2HISTORY_LIST_HISTORY      0   /* every entry */
#define DB2HISTORY_LIST_BACKUP       1   /* backups (operation 'B') */
#define DB2HISTORY_LIST_ARCHIVE_LOG  10  /* archived log files (operation 'X') */

/* Fetch actions of db2HistoryGetEntry (iCallerAction). */
#define DB2HISTORY_GET_ENTRY         0   /* an entry without its command text */
#define DB2HISTORY_GET_DDL           1   /* an entry with its command text */
#define DB2HISTORY_GET_ALL           2   /* all data of an entry */

/* A text member of an entry: the caller's buffer and its size go in, the
   number of bytes DB2 placed in it comes out (not terminated). */
typedef SQL_STRUCTURE db2Char
{
  char*     pioData;
  db2Uint32 iLength;
  db2Uint32 oLength;
} db2Char;

/* The identity of an entry: the partition whose history holds it and its
   number there. */
typedef SQL_STRUCTURE db2HistoryEID
{
  SQL_PDB_NODE_TYPE ioNode;
  db2Uint32         ioHID;
} db2HistoryEID;

typedef SQL_STRUCTURE db2HistoryOpenStruct
{
  char*     piDatabaseAlias;
  char*     piTimestamp;     /* null: no selection by start time */
  char*     piObjectName;    /* null: no selection by table or table space */
  db2Uint32 oNumRows;        /* entries of the scan */
  db2Uint32 oMaxTbspaces;    /* most table-space names of one entry */
  db2Uint16 iCallerAction;   /* DB2HISTORY_LIST_ */
  db2Uint16 oHandle;
} db2HistoryOpenStruct;

/* One history entry. The caller sets the eye catcher "SQLUHINF" and gives
   every buffer with its size. */
typedef SQL_STRUCTURE db2HistoryData
{
  char           ioHistDataID[8];
  db2Char        oObjectPart;      /* start time yyyymmddhhmmss and sequence nnn */
  db2Char        oEndTime;
  db2Char        oFirstLog;
  db2Char        oLastLog;
  db2Char        oID;              /* backup identifier */
  db2Char        oTableQualifier;
  db2Char        oTableName;
  db2Char        oLocation;
  db2Char        oComment;
  db2Char        oCommandText;
  SQLU_LSN       oLastLSN;
  db2HistoryEID  oEID;
  struct sqlca*  poEventSQLCA;     /* result of the recorded event */
  db2Char*       poTablespace;     /* iNumTablespaces buffers */
  db2Uint32      iNumTablespaces;
  db2Uint32      oNumTablespaces;  /* buffers filled */
  char           oOperation;
  char           oObject;
  char           oOptype;
  char           oStatus;
  char           oDeviceType;
} db2HistoryData;

typedef SQL_STRUCTURE db2HistoryGetEntryStruct
{
  struct db2HistoryData* pioHistData;
  db2Uint16              iHandle;
  db2Uint16              iCallerAction;  /* DB2HISTORY_GET_ */
} db2HistoryGetEntryStruct;

/* A null member leaves that part of the entry as it is. */
typedef SQL_STRUCTURE db2HistoryUpdateStruct
{
  char*         piNewLocation;
  char*         piNewDeviceType;
  char*         piNewComment;
  char*         piNewStatus;
  db2HistoryEID iEID;
} db2HistoryUpdateStruct;

SQL_API_RC SQL_API_FN db2HistoryOpenScan(db2Uint32 versionNumber, void* pParmStruct,
                                         struct sqlca* pSqlca);
SQL_API_RC SQL_API_FN db2HistoryGetEntry(db2Uint32 versionNumber, void* pParmStruct,
                                         struct sqlca* pSqlca);
/* piHandle: the db2Uint16 handle of the scan. */
SQL_API_RC SQL_API_FN db2HistoryCloseScan(db2Uint32 versionNumber, void* piHandle,
                                          struct sqlca* pSqlca);
SQL_API_RC SQL_API_FN db2HistoryUpdate(db2Uint32 versionNumber, void* pParmStruct,
                                       struct sqlca* pSqlca);

SQL_API_RC SQL_API_FN db2GetSnapshotSize(db2Uint32 versionNumber, void* pParmStruct,
                                         struct sqlca* pSqlca);
SQL_API_RC SQL_API_FN db2GetSnapshot(db2Uint32 versionNumber, void* pParmStruct,
                                     struct sqlca* pSqlca);

#ifdef __cplusplus
}
#endif

#endif
