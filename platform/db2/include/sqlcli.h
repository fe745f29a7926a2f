/* The DB2 call level interface: types, constants and calls. Handles are
   integers, never pointers, so they keep their value on every platform. */
#ifndef QEV_DB2_SQLCLI_H
#define QEV_DB2_SQLCLI_H

#include "sqlsystm.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned char  SQLCHAR;
typedef signed char    SQLSCHAR;
typedef sqlint16       SQLSMALLINT;
typedef sqluint16      SQLUSMALLINT;
typedef sqlint32       SQLINTEGER;
typedef sqluint32      SQLUINTEGER;
/* Lengths and indicators use the 64-bit type while SQLINTEGER uses the 32-bit one. A variable
   passed as SQLLEN* must really be an SQLLEN, or the call writes past its end. */
typedef sqlint64       SQLLEN;
typedef sqluint64      SQLULEN;
typedef double         SQLDOUBLE;
typedef void*          SQLPOINTER;
typedef SQLSMALLINT    SQLRETURN;

/* The handle names below are all this one integer type, so the compiler accepts a statement handle
   where a connection handle is expected. */
typedef SQLINTEGER     SQLHANDLE;
typedef SQLHANDLE      SQLHENV;
typedef SQLHANDLE      SQLHDBC;
typedef SQLHANDLE      SQLHSTMT;

/* Return codes. */
#define SQL_SUCCESS             0
/* Also a success, with diagnostics to read. A test against SQL_SUCCESS alone would treat it as a
   failure. */
#define SQL_SUCCESS_WITH_INFO   1
#define SQL_STILL_EXECUTING     2
#define SQL_NEED_DATA           99
#define SQL_NO_DATA             100
/* Same value as SQL_NO_DATA, so a switch cannot have a case for both. */
#define SQL_NO_DATA_FOUND       100
#define SQL_ERROR               (-1)
#define SQL_INVALID_HANDLE      (-2)

/* Handle types. */
#define SQL_HANDLE_ENV          1
#define SQL_HANDLE_DBC          2
#define SQL_HANDLE_STMT         3
#define SQL_HANDLE_DESC         4
#define SQL_NULL_HANDLE         0L
#define SQL_NULL_HENV           0
#define SQL_NULL_HDBC           0
#define SQL_NULL_HSTMT          0

/* Lengths and indicators. */
#define SQL_NTS                 (-3)
/* Stored in an indicator in place of a length. Check for it before using the indicator as a byte
   count. */
#define SQL_NULL_DATA           (-1)
#define SQL_IS_POINTER          (-4)
/* Numbers are unique only within their group: -5 is also SQL_BIGINT, and -1 is SQL_ERROR,
   SQL_NULL_DATA and SQL_LONGVARCHAR. The argument or result it is used for decides the meaning. */
#define SQL_IS_UINTEGER         (-5)
#define SQL_IS_INTEGER          (-6)
#define SQL_IS_USMALLINT        (-7)
#define SQL_IS_SMALLINT         (-8)
/* Counts the characters without the terminating null, so a buffer for SQLGetDiagRec needs 6 bytes. */
#define SQL_SQLSTATE_SIZE       5
#define SQL_MAX_MESSAGE_LENGTH  1024

/* SQL data types. */
#define SQL_CHAR                1
#define SQL_NUMERIC             2
#define SQL_DECIMAL             3
#define SQL_INTEGER             4
#define SQL_SMALLINT            5
#define SQL_FLOAT               6
#define SQL_REAL                7
#define SQL_DOUBLE              8
#define SQL_VARCHAR             12
#define SQL_TYPE_DATE           91
#define SQL_TYPE_TIME           92
#define SQL_TYPE_TIMESTAMP      93
#define SQL_BIGINT              (-5)
#define SQL_LONGVARCHAR         (-1)
#define SQL_BLOB                (-98)
#define SQL_CLOB                (-99)

/* C data types. */
#define SQL_C_CHAR              SQL_CHAR
#define SQL_C_LONG              SQL_INTEGER
#define SQL_C_SHORT             SQL_SMALLINT
#define SQL_C_DOUBLE            SQL_DOUBLE
/* Added to a base type code, these offsets give the signed and unsigned C types: SQL_C_SLONG is 4
   - 20 = -16, SQL_C_ULONG is 4 - 22 = -18, and SQL_C_SBIGINT is -5 - 20 = -25. */
#define SQL_SIGNED_OFFSET       (-20)
#define SQL_UNSIGNED_OFFSET     (-22)
#define SQL_C_SLONG             (SQL_C_LONG + SQL_SIGNED_OFFSET)
#define SQL_C_ULONG             (SQL_C_LONG + SQL_UNSIGNED_OFFSET)
#define SQL_C_SSHORT            (SQL_C_SHORT + SQL_SIGNED_OFFSET)
#define SQL_C_USHORT            (SQL_C_SHORT + SQL_UNSIGNED_OFFSET)
#define SQL_C_SBIGINT           (SQL_BIGINT + SQL_SIGNED_OFFSET)

/* Parameter directions. */
#define SQL_PARAM_INPUT         1

/* Attributes. */
#define SQL_ATTR_ODBC_VERSION   200
/* The attribute values are integers that travel in the SQLPOINTER argument itself, so they are
   cast to a pointer and not passed by address. */
#define SQL_OV_ODBC3            3UL
#define SQL_ATTR_AUTOCOMMIT     102
#define SQL_AUTOCOMMIT_OFF      0UL
#define SQL_AUTOCOMMIT_ON       1UL

/* Column attributes (SQLColAttribute). */
#define SQL_COLUMN_COUNT        0
#define SQL_COLUMN_NAME         1
#define SQL_COLUMN_TYPE         2
#define SQL_COLUMN_LABEL        18
#define SQL_DESC_CONCISE_TYPE   SQL_COLUMN_TYPE
#define SQL_DESC_LABEL          SQL_COLUMN_LABEL
/* The count and name fields have different numbers under their SQL_COLUMN_ and SQL_DESC_ names (0
   and 1001, 1 and 1011), while type and label are plain aliases. */
#define SQL_DESC_COUNT          1001
#define SQL_DESC_NAME           1011

/* SQLEndTran. */
#define SQL_COMMIT              0
#define SQL_ROLLBACK            1

/* SQLFreeStmt. */
#define SQL_CLOSE               0
/* Frees the statement handle itself, so it must not be used afterwards; the other options keep the
   handle for another execution. */
#define SQL_DROP                1
#define SQL_UNBIND              2
#define SQL_RESET_PARAMS        3

/* SQLGetInfo. */
#define SQL_DBMS_NAME               17
#define SQL_DBMS_VER                18
#define SQL_MAX_CHAR_LITERAL_LEN    108
#define SQL_MAX_IDENTIFIER_LEN      10005

/* Handles are made from the top down: an environment from SQL_NULL_HANDLE, a connection from the
   environment, a statement from a connected connection. They are released in the reverse order,
   with SQLDisconnect before the connection handle is freed. */
SQLRETURN SQL_API_FN SQLAllocHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle,
                                    SQLHANDLE* OutputHandlePtr);
SQLRETURN SQL_API_FN SQLFreeHandle(SQLSMALLINT HandleType, SQLHANDLE Handle);
SQLRETURN SQL_API_FN SQLSetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute,
                                   SQLPOINTER ValuePtr, SQLINTEGER StringLength);
/* Autocommit is on by default, which ends the transaction after each statement; it has to be
   switched off before SQLEndTran can commit or roll back several statements together. */
SQLRETURN SQL_API_FN SQLSetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute,
                                       SQLPOINTER ValuePtr, SQLINTEGER StringLength);
/* Each name has its own length, and SQL_NTS there means that the text is null-terminated. */
SQLRETURN SQL_API_FN SQLConnect(SQLHDBC ConnectionHandle, SQLCHAR* ServerName,
                                SQLSMALLINT NameLength1, SQLCHAR* UserName,
                                SQLSMALLINT NameLength2, SQLCHAR* Authentication,
                                SQLSMALLINT NameLength3);
/* An open transaction makes this fail, so end it with SQLEndTran first. */
SQLRETURN SQL_API_FN SQLDisconnect(SQLHDBC ConnectionHandle);
SQLRETURN SQL_API_FN SQLEndTran(SQLSMALLINT HandleType, SQLHANDLE Handle,
                                SQLSMALLINT CompletionType);
SQLRETURN SQL_API_FN SQLGetInfo(SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType,
                                SQLPOINTER InfoValuePtr, SQLSMALLINT BufferLength,
                                SQLSMALLINT* StringLengthPtr);
/* Records count from 1 and are read until SQL_NO_DATA. Read them before making another call on the
   same handle, since that call discards them. */
SQLRETURN SQL_API_FN SQLGetDiagRec(SQLSMALLINT HandleType, SQLHANDLE Handle,
                                   SQLSMALLINT RecNumber, SQLCHAR* SQLState,
                                   SQLINTEGER* NativeErrorPtr, SQLCHAR* MessageText,
                                   SQLSMALLINT BufferLength, SQLSMALLINT* TextLengthPtr);
SQLRETURN SQL_API_FN SQLPrepare(SQLHSTMT StatementHandle, SQLCHAR* StatementText,
                                SQLINTEGER TextLength);
SQLRETURN SQL_API_FN SQLExecute(SQLHSTMT StatementHandle);
SQLRETURN SQL_API_FN SQLExecDirect(SQLHSTMT StatementHandle, SQLCHAR* StatementText,
                                   SQLINTEGER TextLength);
SQLRETURN SQL_API_FN SQLNumResultCols(SQLHSTMT StatementHandle, SQLSMALLINT* ColumnCountPtr);
SQLRETURN SQL_API_FN SQLRowCount(SQLHSTMT StatementHandle, SQLLEN* RowCountPtr);
/* A text attribute such as the name arrives in CharacterAttributePtr and a numeric one such as the
   type in NumericAttributePtr; the other output is not the result. */
SQLRETURN SQL_API_FN SQLColAttribute(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                     SQLUSMALLINT FieldIdentifier,
                                     SQLPOINTER CharacterAttributePtr,
                                     SQLSMALLINT BufferLength, SQLSMALLINT* StringLengthPtr,
                                     SQLLEN* NumericAttributePtr);
/* Only the addresses are recorded here; SQLFetch writes through them later. The buffer and its
   indicator must outlive the fetches or be unbound first. */
SQLRETURN SQL_API_FN SQLBindCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                SQLSMALLINT TargetType, SQLPOINTER TargetValuePtr,
                                SQLLEN BufferLength, SQLLEN* StrLen_or_IndPtr);
/* The value and its indicator are read when the statement executes, not here, so both must still
   exist then. Changing them between executions sends new values without binding again. */
SQLRETURN SQL_API_FN SQLBindParameter(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber,
                                      SQLSMALLINT InputOutputType, SQLSMALLINT ValueType,
                                      SQLSMALLINT ParameterType, SQLULEN ColumnSize,
                                      SQLSMALLINT DecimalDigits, SQLPOINTER ParameterValuePtr,
                                      SQLLEN BufferLength, SQLLEN* StrLen_or_IndPtr);
SQLRETURN SQL_API_FN SQLFetch(SQLHSTMT StatementHandle);
/* Reports an error when no cursor is open, whereas SQLFreeStmt with SQL_CLOSE accepts that state,
   which suits cleanup code. */
SQLRETURN SQL_API_FN SQLCloseCursor(SQLHSTMT StatementHandle);
SQLRETURN SQL_API_FN SQLFreeStmt(SQLHSTMT StatementHandle, SQLUSMALLINT Option);

#ifdef __cplusplus
}
#endif

#endif
