/* Snapshot requests and the self-describing snapshot data stream. */
#ifndef QEV_DB2_SQLMON_H
#define QEV_DB2_SQLMON_H

#include "sqlsystm.h"

#define SQLM_DBMON_VERSION6   6
#define SQLM_CURRENT_NODE     (-1)
#define SQLM_OBJECT_SZ        36

/* Object types of a snapshot request. */
#define SQLMA_DB2             1   /* the instance */
#define SQLMA_DBASE           2   /* one database, named by its alias */

SQL_STRUCTURE sqlm_obj_struct
{
  sqluint32   agent_id;
  sqluint32   obj_type;
  _SQLOLDCHAR object[SQLM_OBJECT_SZ];
};

/* A snapshot request: obj_num objects follow. */
SQL_STRUCTURE sqlma
{
  sqluint32              obj_num;
  struct sqlm_obj_struct obj_var[1];
};

#define SQLMASIZE(n) (sizeof(struct sqlma) + ((n) - 1) * sizeof(struct sqlm_obj_struct))

/* Every element of the data stream begins with this header; size counts
   the bytes after it. */
SQL_STRUCTURE sqlm_header_info
{
  sqluint32 size;
  sqluint16 type;
  sqluint16 element;
};

/* Element types. */
#define SQLM_TYPE_HEADER      1
#define SQLM_TYPE_STRING      50
#define SQLM_TYPE_U8BIT       3
#define SQLM_TYPE_16BIT       4
#define SQLM_TYPE_U16BIT      5
#define SQLM_TYPE_32BIT       6
#define SQLM_TYPE_U32BIT      7
#define SQLM_TYPE_64BIT       8
#define SQLM_TYPE_U64BIT      9

/* Logical groups. */
#define SQLM_ELM_COLLECTED    1
#define SQLM_ELM_DB2          2
#define SQLM_ELM_DBASE        5

/* Elements. */
#define SQLM_ELM_NODE_NUMBER      32
#define SQLM_ELM_SERVER_VERSION   262
#define SQLM_ELM_DB_NAME          305
#define SQLM_ELM_SERVER_INSTANCE_NAME 306
#define SQLM_ELM_INPUT_DB_ALIAS   307
#define SQLM_ELM_DB_PATH          322
#define SQLM_ELM_CATALOG_NODE     496

/* Summary of a snapshot (optional output of db2GetSnapshot). */
SQL_STRUCTURE sqlm_collected
{
  sqluint32 size;
  sqluint32 db2;
  sqluint32 databases;
  sqluint32 server_db2_type;
  sqlint32  node_number;
};

#endif
