/* Configuration parameters by token, table-space and container queries,
   quiesce, unload and load, import, backup, restore, roll-forward and the
   read-log query of the DB2 client interface. */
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


/* Table-space and container queries. */
#define SQLB_SVERSION_SIZE        8
#define SQLB_TBSPQRY_DATA_ID      "TBSQ0030"   /* version text of SQLB_TBSPQRY_DATA */
#define SQLB_MAX_TBS_NAME_SZ      128
#define SQLB_MAX_CONTAIN_NAME_SZ  256
#define SQLB_MAX_QUIESCERS        5
#define SQLB_OPEN_TBS_ALL         0            /* query every table space */
#define SQLB_RESERVED1            0xFFFD       /* reserved argument of sqlbstpq */
#define SQLB_TBS_SMS              0x1          /* SQLB_TBSPQRY_DATA.flags */
#define SQLB_TBS_DMS              0x2
#define SQLB_CONT_PATH            0            /* SQLB_TBSCONTQRY_DATA.contType */
#define SQLB_CONT_DISK            1
#define SQLB_CONT_FILE            2

/* SQLCODEs of the table-space interface. */
#define SQLB_RC_TBS_NOT_FOUND     (-2048)
#define SQLB_RC_NO_QUERY          (-2171)
#define SQLB_RC_BAD_VERSION       (-2032)

SQL_STRUCTURE SQLB_QUIESCER_DATA
{
  sqluint32 quiesceId;
  sqluint32 quiesceObject;
};

/* One table space, 300 bytes. */
SQL_STRUCTURE SQLB_TBSPQRY_DATA
{
  char      tbspqver[SQLB_SVERSION_SIZE];   /* SQLB_TBSPQRY_DATA_ID */
  sqluint32 id;
  sqluint32 nameLen;
  char      name[SQLB_MAX_TBS_NAME_SZ];     /* terminated when shorter */
  sqluint32 totalPages;
  sqluint32 useablePages;
  sqluint32 flags;                          /* SQLB_TBS_SMS or SQLB_TBS_DMS */
  sqluint32 pageSize;
  sqluint32 extSize;
  sqluint32 prefetchSize;
  sqluint32 nContainers;
  sqluint32 tbsState;
  char      lifeLSN[6];
  char      pad[2];
  sqluint32 flags2;
  char      minimumRecTime[27];
  char      pad1[1];
  sqluint32 StateChngObj;
  sqluint32 StateChngID;
  sqluint32 nQuiescers;
  struct SQLB_QUIESCER_DATA quiescer[SQLB_MAX_QUIESCERS];
  unsigned char fsCaching;
  char      reserved[31];
};

/* One container of a table space, 292 bytes. */
SQL_STRUCTURE SQLB_TBSCONTQRY_DATA
{
  sqluint32 id;
  sqluint32 nTbs;
  sqluint32 tbsID;
  sqluint32 nameLen;
  char      name[SQLB_MAX_CONTAIN_NAME_SZ];  /* directory, file or device; terminated when shorter */
  sqluint32 underDBDir;
  sqluint32 contType;
  sqluint32 totalPages;
  sqluint32 useablePages;
  sqluint32 ok;
};

SQL_API_RC SQL_API_FN sqlbotsq(struct sqlca* pSqlca, sqluint32 TablespaceQueryOptions,
                               sqluint32* pNumTablespaces);
SQL_API_RC SQL_API_FN sqlbftpq(struct sqlca* pSqlca, sqluint32 MaxTablespaces,
                               struct SQLB_TBSPQRY_DATA* pTablespaceData, sqluint32* pNumTablespaces);
SQL_API_RC SQL_API_FN sqlbctsq(struct sqlca* pSqlca);
SQL_API_RC SQL_API_FN sqlbstpq(struct sqlca* pSqlca, sqluint32 TablespaceId,
                               struct SQLB_TBSPQRY_DATA* pTablespaceData, sqluint32 reserved);
SQL_API_RC SQL_API_FN sqlbotcq(struct sqlca* pSqlca, sqluint32 TablespaceId, sqluint32* pNumContainers);
SQL_API_RC SQL_API_FN sqlbftcq(struct sqlca* pSqlca, sqluint32 MaxContainers,
                               struct SQLB_TBSCONTQRY_DATA* pContainerData, sqluint32* pNumContainers);
SQL_API_RC SQL_API_FN sqlbctcq(struct sqlca* pSqlca);

/* Quiescing the table spaces of a table. */
#define SQLU_QUIESCEMODE_SHARE          0
#define SQLU_QUIESCEMODE_INTENT_UPDATE  1
#define SQLU_QUIESCEMODE_EXCLUSIVE      2
#define SQLU_QUIESCEMODE_RESET          9

SQL_API_RC SQL_API_FN sqluvqdp(char* pTableName, sqlint32 QuiesceMode, void* pReserved,
                               struct sqlca* pSqlca);

/* Unloading and loading a table's objects: begin and end of the bracket. */
#define SQLU_UNLOAD_BEGIN  0
#define SQLU_UNLOAD_END    9
#define SQLU_LOAD_BEGIN    0
#define SQLU_LOAD_END      2
#define SQLU_LOAD_VALUE    82

/* The request that ends a load: type 'L', one record, and the record,
   whose text from its fifth byte on names the application. */
SQL_STRUCTURE sqlu_load_end_req
{
  char      type;
  sqlint32  count;
  void*     pRecord;
};

SQL_API_RC SQL_API_FN sqluvtun(char* pTableName, sqlint32 Action, sqlint32 Arg1, sqlint32 Arg2,
                               sqlint32 Arg3, struct sqlca* pSqlca);
SQL_API_RC SQL_API_FN sqluvtld(char* pTableName, sqlint32 Action, sqlint32 Value, sqlint32 Arg3,
                               struct sqlu_load_end_req* pRequest, sqlint32 Arg5, void* pOutput,
                               sqlint32 Arg7, sqlint32 Arg8, sqlint32 Arg9, struct sqlca* pSqlca);

/* Media lists of the backup, restore and load utilities: the media type,
   the number of sessions and the targets, whose kind the type decides. */
#define SQLU_DB_DIR_LEN          215
#define SQLU_SHR_LIB_LEN         255
#define SQLU_MEDIA_LOCATION_LEN  255

#define SQLU_LOCAL_MEDIA         'L'   /* paths of the local file system */
#define SQLU_SERVER_LOCATION     'S'   /* locations on the server */
#define SQLU_ADSM_MEDIA          'A'   /* TSM */
#define SQLU_OTHER_MEDIA         'O'   /* a vendor library */

SQL_STRUCTURE sqlu_media_entry
{
  sqluint32 reserve_len;
  char      media_entry[SQLU_DB_DIR_LEN + 1];
};

SQL_STRUCTURE sqlu_vendor
{
  sqluint32 reserve_len1;
  char      shr_lib[SQLU_SHR_LIB_LEN + 1];
  sqluint32 reserve_len2;
  char      filename[SQLU_SHR_LIB_LEN + 1];
};

SQL_STRUCTURE sqlu_location_entry
{
  sqluint32 reserve_len;
  char      location_entry[SQLU_MEDIA_LOCATION_LEN + 1];
};

union sqlu_media_list_targets
{
  struct sqlu_media_entry*    media;
  struct sqlu_vendor*         vendor;
  struct sqlu_location_entry* location;
  void*                       pStatement;
};

SQL_STRUCTURE sqlu_media_list
{
  char      media_type;
  char      filler[3];
  sqlint32  sessions;
  union sqlu_media_list_targets target;
};

/* Import and load. The data descriptor names how columns are chosen from
   the file: method 'D' (default, by position) needs no column list. Texts
   (action string, file-type modifier) are sqlchar values: a 16-bit length,
   then the characters. The input and output structures of both utilities
   are optional; callers that pass none get the defaults. */
struct sqlchar;

#define SQL_METH_N  'N'   /* columns by name */
#define SQL_METH_P  'P'   /* columns by position */
#define SQL_METH_D  'D'   /* default: the file's columns in order */
#define SQL_METH_L  'L'   /* columns by location */

#define SQLU_IXF    "IXF"
#define SQLU_DEL    "DEL"
#define SQLU_ASC    "ASC"

/* Caller actions of import and load. */
#define SQLU_INITIAL   0
#define SQLU_CONTINUE  1
#define SQLU_TERMINATE 2

SQL_STRUCTURE sqldcoln
{
  short dcolnlen;
  char* dcolnptr;
};

SQL_STRUCTURE sqldcol
{
  short dcolmeth;
  short dcolnum;
  struct sqldcoln dcolname[1];
};

struct sqluimpt_in;
struct sqluimpt_out;
struct sqluload_in;
struct sqluload_out;

SQL_API_RC SQL_API_FN sqluimpr_api(char* pDataFileName, struct sqlu_media_list* pLobPathList,
                                   struct sqldcol* pDataDescriptor, struct sqlchar* pActionString,
                                   char* pFileType, struct sqlchar* pFileTypeMod, char* pMsgFileName,
                                   short CallerAction, struct sqluimpt_in* pImportInfoIn,
                                   struct sqluimpt_out* pImportInfoOut, sqlint32* pNullIndicators,
                                   void* pReserved, struct sqlca* pSqlca);

SQL_API_RC SQL_API_FN sqluload_api(struct sqlu_media_list* pDataFileList, struct sqlu_media_list* pLobPathList,
                                   struct sqldcol* pDataDescriptor, struct sqlchar* pActionString,
                                   char* pFileType, struct sqlchar* pFileTypeMod, char* pLocalMsgFileName,
                                   char* pRemoteMsgFileName, short CallerAction,
                                   struct sqluload_in* pLoadInfoIn, struct sqluload_out* pLoadInfoOut,
                                   struct sqlu_media_list* pWorkDirectoryList,
                                   struct sqlu_media_list* pCopyTargetList, sqlint32* pNullIndicators,
                                   void* pReserved, struct sqlca* pSqlca);

/* Table-space lists of backup, restore and roll-forward. */
#define SQLU_MAX_TBS_NAME_LEN  18

SQL_STRUCTURE sqlu_tablespace_entry
{
  sqluint32 reserve_len;
  char      tablespace_entry[SQLU_MAX_TBS_NAME_LEN + 1];
  char      filler[1];
};

SQL_STRUCTURE sqlu_tablespace_bkrst_list
{
  sqlint32 num_entry;
  struct sqlu_tablespace_entry* tablespace;
};

/* Backup (BackupMode, BackupType, CallerAction values). */
#define SQLUB_OFFLINE         0
#define SQLUB_ONLINE          1
#define SQLUB_FULL            0
#define SQLUB_TABLESPACE      3
#define SQLUB_BACKUP          0
#define SQLU_APPLID_LEN       32
#define SQLU_TIME_STAMP_LEN   26

SQL_API_RC SQL_API_FN sqlubkp(char* pDbAlias, sqluint32 BufferSize, sqluint32 BackupMode, sqluint32 BackupType,
                              sqluint32 CallerAction, char* pApplicationId, char* pTimestamp, sqluint32 NumBuffers,
                              struct sqlu_tablespace_bkrst_list* pTablespaceList,
                              struct sqlu_media_list* pMediaTargetList, char* pUserName, char* pPassword,
                              void* pReserved2, sqluint32 VendorOptionsSize, void* pVendorOptions,
                              sqluint32 Parallelism, sqluint32* pBackupSize, void* pReserved3, void* pReserved4,
                              struct sqlca* pSqlca);

/* Restore (RestoreType, CallerAction values of restore). */
#define SQLUD_FULL            0
#define SQLUD_RESTORE         0
#define SQLUD_CONTINUE        1
#define SQLUD_TERMINATE       2
#define SQLUD_RESTORE_STORDEF 100
SQL_API_RC SQL_API_FN sqlurestore(char* pSourceDbAlias, char* pTargetDbAlias, sqluint32 BufferSize,
                                  sqluint32 RollforwardMode, sqluint32 DatalinkMode, sqluint32 RestoreType,
                                  sqluint32 RestoreMode, sqluint32 CallerAction, char* pApplicationId,
                                  char* pTimestamp, char* pTargetPath, sqluint32 NumBuffers, char* pReportFile,
                                  struct sqlu_tablespace_bkrst_list* pTablespaceList,
                                  struct sqlu_media_list* pMediaSourceList, char* pUserName, char* pPassword,
                                  void* pReserved2, sqluint32 VendorOptionsSize, void* pVendorOptions,
                                  sqluint32 Parallelism, void* pRestoreInfo, void* pContainerPageList,
                                  void* pReserved3, struct sqlca* pSqlca);

/* Redefines the containers of a table space during a redirected restore. */
#define SQLB_SET_CONT_INIT_STATE   0
#define SQLB_SET_CONT_FINAL_STATE  1
SQL_API_RC SQL_API_FN sqlbstsc(struct sqlca* pSqlca, sqluint32 SetContainerOptions, sqluint32 TablespaceId,
                               sqluint32 NumContainers, struct SQLB_TBSCONTQRY_DATA* pContainerData);

/* Roll-forward. */
#define SQLUM_RFWD_VERSION     5
#define SQLUM_ROLLFWD          1
#define SQLUM_STOP             2
#define SQLUM_ROLLFWD_STOP     3
#define SQLUM_QUERY            4
#define SQLURF_ALL_NODES       1
#define SQLURF_CAT_NODE_ONLY   3
#define SQLURF_NODE_LIST       0
#define SQLUM_ARCHIVE_FILE_LEN 12
#define SQLUM_TIMESTAMP_LEN    26

SQL_STRUCTURE sqlurf_in
{
  sqluint32  version;
  char*      pDbAlias;
  sqluint16  CallerAction;
  char*      pStopTime;
  char*      pUserName;
  char*      pPassword;
  char*      pOverflowLogPath;
  sqluint16  NumChngLgOvrflw;
  void*      pChngLogOvrflw;
  sqluint16  ConnectMode;
  struct sqlu_tablespace_bkrst_list* pTablespaceList;
  sqlint16   AllNodeFlag;
  sqlint16   NumNodes;
  sqlint16*  pNodeList;
  sqlint16   NumNodeInfo;
  char*      pDroppedTblID;
  char*      pExportDir;
  sqluint32  RollforwardFlags;
};

SQL_STRUCTURE sqlurf_info
{
  sqlint16  nodenum;
  sqlint32  state;
  char      nextarclog[SQLUM_ARCHIVE_FILE_LEN + 1];
  char      firstarcdel[SQLUM_ARCHIVE_FILE_LEN + 1];
  char      lastarcdel[SQLUM_ARCHIVE_FILE_LEN + 1];
  char      lastcommit[SQLUM_TIMESTAMP_LEN + 1];
};

SQL_STRUCTURE sqlurf_out
{
  char*               pApplicationId;   /* SQLU_APPLID_LEN + 1 bytes */
  sqlint32*           pNumReplies;      /* in: entries of pNodeInfo; out: entries filled */
  struct sqlurf_info* pNodeInfo;
};

SQL_API_RC SQL_API_FN sqluroll_api(struct sqlurf_in* pRfwdInput, struct sqlurf_out* pRfwdOutput,
                                   struct sqlca* pSqlca);

/* The read-log interface: a log sequence number is six bytes, the most
   significant first. */
#ifndef QEV_SQLU_LSN_DEFINED
#define QEV_SQLU_LSN_DEFINED
typedef struct SQLU_LSN
{
  unsigned char lsnChar[6];
} SQLU_LSN;
#endif

#define SQLU_RLOG_READ_SINGLE  2      /* the one record at or after the start */
#define SQLU_RLOG_QUERY        3      /* positions of the log only */
#define SQLU_RLOG_REPEAT       2653   /* warning: call once more */

/* After a single-record read the buffer holds the record's LSN (6 bytes),
   then the record: its log-manager header and body. */
SQL_STRUCTURE SQLU_RLOG_INFO
{
  SQLU_LSN  initialLSN;      /* query: the first record of the active log */
  SQLU_LSN  firstReadLSN;
  SQLU_LSN  lastReadLSN;     /* read: the LSN of the record returned */
  SQLU_LSN  curActiveLSN;    /* the LSN of the last record written */
  sqluint32 logRecsWritten;  /* records returned */
  sqluint32 logBytesWritten; /* bytes returned in the buffer */
};
typedef struct SQLU_RLOG_INFO SQLU_RLOG_INFO;

SQL_API_RC SQL_API_FN sqlurlog_api(sqluint32 CallerAction, SQLU_LSN* pStartLsn, SQLU_LSN* pEndLsn,
                                   char* pLogBuffer, sqluint32 LogBufferSize,
                                   SQLU_RLOG_INFO* pReadLogInfo, struct sqlca* pSqlca);


#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(struct SQLB_TBSPQRY_DATA) == 300, "table-space query record is 300 bytes");
static_assert(sizeof(struct SQLB_TBSCONTQRY_DATA) == 292, "container query record is 292 bytes");
static_assert(sizeof(SQLU_RLOG_INFO) == 32, "read-log information is 32 bytes");
#endif

#endif
