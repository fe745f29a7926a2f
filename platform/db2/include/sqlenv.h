/* Instance attachment, directories and client settings of the DB2 client
   interface. Fixed-width name fields are padded with blanks, not terminated. */
#ifndef QEV_DB2_SQLENV_H
#define QEV_DB2_SQLENV_H

#include "sqlsystm.h"
#include "sqlca.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SQL_ALIAS_SZ         8
#define SQL_DBNAME_SZ        8
#define SQL_DRIVE_SZ         215
#define SQL_INAME_SZ         8
#define SQL_NNAME_SZ         8
#define SQL_DBTYP_SZ         20
#define SQL_CMT_SZ           30
#define SQL_HOSTNAME_SZ      255
#define SQL_SERVICE_NAME_SZ  14
#define SQL_INSTNAME_SZ      8
#define SQL_SYSTEM_NAME_SZ   21

/* Directory entry types (sqledinfo.type). */
#define SQL_INDIRECT  '0'   /* database of an instance on this machine */
#define SQL_REMOTE    '1'   /* database catalogued through a node */
#define SQL_HOME      '2'   /* database in the home directory of the instance */
#define SQL_DCE       '3'

/* Node protocols (sqleninfo.protocol). */
#define SQL_PROTOCOL_APPC   0x0
#define SQL_PROTOCOL_NETB   0x1
#define SQL_PROTOCOL_APPN   0x2
#define SQL_PROTOCOL_TCPIP  0x3
#define SQL_PROTOCOL_CPIC   0x4
#define SQL_PROTOCOL_IPXSPX 0x5
#define SQL_PROTOCOL_LOCAL  0x6
#define SQL_PROTOCOL_NPIPE  0x7

/* Client settings (sqlesetc_api). */
#define SQL_CONNECT_NODE    7   /* partition that connections go to */
#define SQL_ATTACH_NODE     8   /* partition that attachments go to */

/* SQLCODEs of the instance and directory interface. */
#define SQLE_RC_NO_INSTANCE_ATTACHED (-1427)
#define SQLE_RC_NODE_NOT_FOUND       (-1097)
#define SQLE_RC_DB_NOT_FOUND         (-1013)
#define SQLE_RC_NO_ENTRY             (+1014)
#define SQLE_RC_NODIR                (-1027)
#define SQLE_RC_DIR_NOT_FOUND        (-1031)
#define SQLE_RC_SDIR_EMPTY           (+1057)
#define SQLE_RC_NODE_DIR_EMPTY       (+1037)
#define SQLE_RC_INVALID_HANDLE       (-1007)
#define SQLE_RC_INVALID_INSTANCE     (-1390)
#define SQLE_RC_COMM_ERROR           (-30081)

/* One entry of the system or a local database directory. */
SQL_STRUCTURE sqledinfo
{
  _SQLOLDCHAR alias[SQL_ALIAS_SZ];
  _SQLOLDCHAR dbname[SQL_DBNAME_SZ];
  _SQLOLDCHAR drive[SQL_DRIVE_SZ];
  _SQLOLDCHAR intname[SQL_INAME_SZ];     /* directory of the database, e.g. SQL00001 */
  _SQLOLDCHAR nodename[SQL_NNAME_SZ];
  _SQLOLDCHAR dbtype[SQL_DBTYP_SZ];
  _SQLOLDCHAR comment[SQL_CMT_SZ];
  short       com_codepage;
  _SQLOLDCHAR type;
  unsigned short authentication;
  char        glbdbname[255];
  _SQLOLDCHAR dceprincipal[1024];
  short       cat_nodenum;               /* catalog partition */
  short       nodenum;
};

/* One entry of the node directory. */
SQL_STRUCTURE sqleninfo
{
  _SQLOLDCHAR nodename[SQL_NNAME_SZ];
  _SQLOLDCHAR local_lu[8];
  _SQLOLDCHAR partner_lu[8];
  _SQLOLDCHAR mode[8];
  _SQLOLDCHAR comment[SQL_CMT_SZ];
  unsigned short com_codepage;
  unsigned char adapter;
  _SQLOLDCHAR networkid[8];
  _SQLOLDCHAR protocol;
  _SQLOLDCHAR sym_dest_name[8];
  unsigned short security_type;
  _SQLOLDCHAR hostname[SQL_HOSTNAME_SZ];
  _SQLOLDCHAR service_name[SQL_SERVICE_NAME_SZ];
  char        fileserver[48];
  char        objectname[48];
  char        instance_name[SQL_INSTNAME_SZ];
  char        computername[15];
  char        system_name[SQL_SYSTEM_NAME_SZ];
  char        remote_instname[SQL_INSTNAME_SZ];
  _SQLOLDCHAR catalog_node_type;
  unsigned short os_type;
};

SQL_STRUCTURE sqle_conn_setting
{
  unsigned short type;
  unsigned short value;
};

SQL_API_RC SQL_API_FN sqleatin_api(char* pNodeName, char* pUserName, char* pPassword,
                                   struct sqlca* pSqlca);
SQL_API_RC SQL_API_FN sqledtin_api(struct sqlca* pSqlca);

SQL_API_RC SQL_API_FN sqledosd_api(char* pDbDirPath, unsigned short* pHandle,
                                   unsigned short* pNumEntries, struct sqlca* pSqlca);
SQL_API_RC SQL_API_FN sqledgne_api(unsigned short Handle, struct sqledinfo** ppDbDirEntry,
                                   struct sqlca* pSqlca);
SQL_API_RC SQL_API_FN sqledcls_api(unsigned short Handle, struct sqlca* pSqlca);

SQL_API_RC SQL_API_FN sqlenops_api(unsigned short* pHandle, unsigned short* pNumEntries,
                                   struct sqlca* pSqlca);
SQL_API_RC SQL_API_FN sqlengne_api(unsigned short Handle, struct sqleninfo** ppNodeDirEntry,
                                   struct sqlca* pSqlca);
SQL_API_RC SQL_API_FN sqlencls_api(unsigned short Handle, struct sqlca* pSqlca);

/* Scans of a node directory chosen by a selector: SQLE_ADMIN_NODE_DIR, the
   administration node directory, or SQLE_NODE_DIR, the node directory. */
#define SQLE_NODE_DIR        0
#define SQLE_ADMIN_NODE_DIR  3
SQL_API_RC SQL_API_FN sqlenops_dx(unsigned short* pHandle, unsigned short* pNumEntries,
                                  sqluint32 Selector, struct sqlca* pSqlca);
SQL_API_RC SQL_API_FN sqlengne_dx(unsigned short Handle, struct sqleninfo** ppNodeDirEntry,
                                  struct sqlca* pSqlca);
SQL_API_RC SQL_API_FN sqlencls_dx(unsigned short Handle, struct sqlca* pSqlca);

/* Deactivates a database; user and password may be null. */
SQL_API_RC SQL_API_FN sqle_deactivate_db_api(char* pDbAlias, char* pUserName, char* pPassword,
                                             void* pReserved, struct sqlca* pSqlca);

/* The default instance: at least 9 bytes, terminated. */
SQL_API_RC SQL_API_FN sqlegins_api(_SQLOLDCHAR* pInstance, struct sqlca* pSqlca);

SQL_API_RC SQL_API_FN sqlesetc_api(struct sqle_conn_setting* pConnectionSettings,
                                   unsigned short NumSettings, struct sqlca* pSqlca);

#ifdef __cplusplus
}
#endif

#endif
