/* The backup vendor interface: the records DB2 and a backup vendor library
   exchange, the library's entry points and its return codes. Declared for
   this machine's 64-bit ABI: every pointer field is 8 bytes wide and the
   records are laid out by the compiler's natural alignment. */
#ifndef QEV_VENDOR_SQLUVEND_H
#define QEV_VENDOR_SQLUVEND_H

#include "sqlsystm.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Return codes of the vendor calls. */
#define SQLUV_OK                  0   /* success */
#define SQLUV_LINK_EXIST          1   /* a session is open already */
#define SQLUV_COMM_ERROR          2
#define SQLUV_INV_VERSION         3
#define SQLUV_INV_ACTION          4   /* unknown action or end action */
#define SQLUV_NO_DEV_AVAIL        5
#define SQLUV_OBJ_NOT_FOUND       6   /* the object to read or delete is not there */
#define SQLUV_OBJS_FOUND          7
#define SQLUV_INV_USERID          8
#define SQLUV_INV_PASSWORD        9
#define SQLUV_INV_OPTIONS         10  /* no store, or a name that is not a plain name */
#define SQLUV_INIT_FAILED         11
#define SQLUV_INV_DEV_HANDLE      12  /* no session behind the handle */
#define SQLUV_BUFF_SIZE           13  /* a transfer size of 0 or less */
#define SQLUV_END_OF_DATA         14
#define SQLUV_END_OF_TAPE         15
#define SQLUV_DATA_RESEND         16
#define SQLUV_COMMIT_FAILED       17
#define SQLUV_DEV_ERROR           18  /* the object could not be read or written */
#define SQLUV_WARNING             19
#define SQLUV_LINK_NOT_EXIST      20
#define SQLUV_MORE_DATA           21  /* success, more data to come */
#define SQLUV_ENDOFMEDIA_NO_DATA  22  /* end of the object, no data in this call */
#define SQLUV_ENDOFMEDIA          23  /* end of the object, data in this call */
#define SQLUV_IO_ERROR            25

/* Actions of sqluvend. */
#define SQLUV_COMMIT  0   /* keep what was written */
#define SQLUV_ABORT   1   /* drop what was written */

/* Length of the description of a return code. */
#define SQLUV_COMMENT_LEN 30

/* The session as DB2 describes it; texts are terminated, unused ones null.
   action: "R" read a backup image, "T" read an archived log file (named by
   filename), "B" write a backup image. */
struct DB2_info
{
  char*     DB2_id;             /* the DB2 version text, e.g. SQL08020 */
  char*     version;
  char*     release;
  char*     level;
  char*     action;
  char*     filename;           /* the log object of a "T" session */
  char*     server_id;
  char*     db2instance;
  char*     type;               /* "0" database, "3" table-space backup */
  char*     dbname;
  char*     alias;
  char*     timestamp;          /* yyyymmddhhmmss */
  char*     sequence;           /* the session number as text */
  void*     obj_list;
  sqlint32  max_bytes_per_txn;  /* bytes per transfer */
  char*     image_filename;
  void*     reserve;
  char*     nodename;           /* TSM node name */
  char*     password;           /* TSM password */
  char*     owner;              /* TSM owner */
  char*     mcNameP;            /* TSM management class */
  sqlint16  nodeNum;            /* database partition */
};

/* What the library tells about itself. */
struct Vendor_info
{
  char*     vendor_id;
  char*     version;
  char*     release;
  char*     level;
  char*     server_id;
  sqlint32  max_bytes_per_txn;
  sqlint32  num_objects_in_backup;
  void*     reserve;
};

struct Init_input
{
  struct DB2_info* DB2_session;
  sqluint16        size_options;   /* bytes of options */
  sqluint32        size_HI_order;
  sqluint32        size_LOW_order;
  void*            options;        /* the application's vendor options */
  void*            reserve;
  char*            prompt_lvl;
  sqluint16        num_sessions;
};

struct Init_output
{
  struct Vendor_info* vendor_session;
  void*               pVendorCB;   /* the session handle */
  void*               reserve;
};

/* One transfer. */
struct Data
{
  sqlint32  obj_num;
  sqlint32  buff_size;         /* bytes asked for (get) or given (put) */
  sqlint32  actual_buff_size;  /* bytes moved */
  void*     dataptr;
  void*     reserve;
};

struct Return_code
{
  sqlint32  return_code;
  char      description[SQLUV_COMMENT_LEN];
  void*     reserve;
};

/* The entry points, as a library exports them. */
#define QEV_VENDOR_API __attribute__((visibility("default")))

QEV_VENDOR_API void db2VendorQueryApiVersion(db2Uint32* pVersion);
QEV_VENDOR_API int sqluvint(struct Init_input* in, struct Init_output* out, struct Return_code* rc);
QEV_VENDOR_API int sqluvget(void* pVendorCB, struct Data* data, struct Return_code* rc);
QEV_VENDOR_API int sqluvput(void* pVendorCB, struct Data* data, struct Return_code* rc);
QEV_VENDOR_API int sqluvend(sqlint32 action, void* pVendorCB, struct Init_output* out,
                            struct Return_code* rc);
QEV_VENDOR_API int sqluvdel(struct Init_input* in, struct Init_output* out, struct Return_code* rc);

/* The same entry points as the pointer types a caller looks them up as. */
typedef void (*db2VendorQueryApiVersion_fn)(db2Uint32*);
typedef int (*sqluvint_fn)(struct Init_input*, struct Init_output*, struct Return_code*);
typedef int (*sqluvget_fn)(void*, struct Data*, struct Return_code*);
typedef int (*sqluvput_fn)(void*, struct Data*, struct Return_code*);
typedef int (*sqluvend_fn)(sqlint32, void*, struct Init_output*, struct Return_code*);
typedef int (*sqluvdel_fn)(struct Init_input*, struct Init_output*, struct Return_code*);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(struct DB2_info) == 176, "DB2 information record of the 64-bit ABI");
static_assert(sizeof(struct Init_input) == 56, "initialisation input of the 64-bit ABI");
static_assert(sizeof(struct Init_output) == 24, "initialisation output of the 64-bit ABI");
static_assert(sizeof(struct Data) == 32, "data record of the 64-bit ABI");
static_assert(sizeof(struct Return_code) == 48, "return-code record of the 64-bit ABI");
#endif

#endif
