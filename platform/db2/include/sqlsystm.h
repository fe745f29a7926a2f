/* Basic types and calling conventions of the DB2 client interface. */
#ifndef QEV_DB2_SQLSYSTM_H
#define QEV_DB2_SQLSYSTM_H

#include <stdint.h>

/* Gives the client interface integers of fixed width, so that its records keep their layout, such
   as the 300-byte table-space query record whose size is asserted at compile time, however wide
   the platform makes int and long. */
typedef int16_t  sqlint16;
typedef uint16_t sqluint16;
typedef int32_t  sqlint32;
typedef uint32_t sqluint32;
typedef int64_t  sqlint64;
typedef uint64_t sqluint64;
typedef uint8_t  sqluint8;

typedef sqlint32  db2int32;
typedef sqluint32 db2Uint32;
typedef sqlint16  db2int16;
typedef sqluint16 db2Uint16;
typedef sqlint64  db2int64;
typedef sqluint64 db2Uint64;

typedef char _SQLOLDCHAR;

#define SQL_STRUCTURE struct
#define SQL_API_RC int
#if defined(__GNUC__)
#define SQL_API_FN __attribute__((visibility("default")))
#else
#define SQL_API_FN
#endif

#endif
