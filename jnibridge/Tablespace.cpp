// Natives of com.dulvaren.db2.Tablespace: the table spaces of the connected
// database and the containers of one, through DB2's table-space queries.
#include <cstring>

#include <sqlutil.h>

#include "JNIRuntime.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/Revisor.h"

// Reads table spaces and their containers from DB2 and turns each record into a Java object. init
// caches the two classes and their constructors, which the query natives rely on. A single table
// space takes one call, while the two list queries open a query, fetch one record at a time up to
// the count reported by the open, and finish through endQuery. Errors go through failed, which
// turns the SQLCA into a pending Java exception, and a pending exception stops the fetching.
QEV_REVISION(Tablespace);

namespace {

jclass s_tablespace = nullptr;
jmethodID s_tablespaceInit = nullptr;
jclass s_container = nullptr;
jmethodID s_containerInit = nullptr;

// A fixed-width text of DB2 (terminated when shorter) as a String.
jstring fieldText(JNIEnv* env, const char* field, size_t width) {
  return newJavaStringNative(env, std::string(field, strnlen(field, width)));
}

jobject newTablespace(JNIEnv* env, const struct SQLB_TBSPQRY_DATA& r) {
  // The length reported by DB2 is capped at the size of the field, so no read goes past it.
  size_t nameWidth = r.nameLen < sizeof r.name ? r.nameLen : sizeof r.name;
  jstring name = fieldText(env, r.name, nameWidth);
  jstring minimumRecTime =
      r.minimumRecTime[0] != '\0' ? fieldText(env, r.minimumRecTime, sizeof r.minimumRecTime) : nullptr;
  jobject result = nullptr;
  if (!env->ExceptionCheck()) {
    // The arguments must match the constructor signature in init: the name, eight ints, then the
    // recovery time, which is null when DB2 gave none.
    result = env->NewObject(s_tablespace, s_tablespaceInit, name, static_cast<jint>(r.id), static_cast<jint>(r.flags),
                            static_cast<jint>(r.tbsState), static_cast<jint>(r.totalPages),
                            static_cast<jint>(r.useablePages), static_cast<jint>(r.pageSize),
                            static_cast<jint>(r.extSize), static_cast<jint>(r.prefetchSize), minimumRecTime);
  }
  deleteLocal(env, name);
  deleteLocal(env, minimumRecTime);
  return result;
}

// What a query native begins with: a cleared SQLCA and record, and the
// calling thread's connection (null: an exception is pending).
DB2CLIConnection* beginQuery(JNIEnv* env, struct sqlca& ca, struct SQLB_TBSPQRY_DATA& record) {
  std::memset(&ca, 0, sizeof ca);
  std::memset(&record, 0, sizeof record);
  // DB2 requires this layout identifier in the record before it fills one. It must be copied after
  // the memset, which would erase it.
  std::memcpy(record.tbspqver, SQLB_TBSPQRY_DATA_ID, SQLB_SVERSION_SIZE);
  return getCurrentCLIConnection(env);
}

// Throws what checkError makes of the SQLCA; true when it threw.
bool failed(JNIEnv* env, struct sqlca& ca) { return throwIfAny(env, checkError(env, &ca)); }

// Closes a query (always), throws its error unless one is pending, and
// detaches the connection.
void endQuery(JNIEnv* env, DB2CLIConnection* connection, SQL_API_RC (*close)(struct sqlca*)) {
  // The close gets an SQLCA of its own and its error is thrown only when nothing is pending, so
  // the failure that ended the query is the one Java sees.
  struct sqlca closing;
  std::memset(&closing, 0, sizeof closing);
  close(&closing);
  if (!env->ExceptionCheck()) failed(env, closing);
  detachConnectionQuietly(connection);
}

// Adds the object to the list and drops the local reference; false when
// nothing (more) can be added.
bool addTo(JNIEnv* env, jobject list, jobject item) {
  if (item == nullptr) return false;
  env->CallBooleanMethod(list, MID_List_add, item);
  // Dropped even when add threw, which JNI permits. Without this, a long list would pile up one
  // local reference per item.
  env->DeleteLocalRef(item);
  return !env->ExceptionCheck();
}

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_com_dulvaren_db2_Tablespace_init(JNIEnv* env, jclass cls) {
  return QEV_NATIVE_GUARD(env, [&]() -> jboolean {
    if ((s_tablespace = static_cast<jclass>(env->NewWeakGlobalRef(cls))) == nullptr) return JNI_FALSE;
    s_tablespaceInit = env->GetMethodID(cls, "<init>", "(Ljava/lang/String;IIIIIIIILjava/lang/String;)V");
    if (s_tablespaceInit == nullptr) return JNI_FALSE;
    jclass container = env->FindClass("com/dulvaren/db2/TablespaceContainer");
    if (container == nullptr) return JNI_FALSE;
    s_container = static_cast<jclass>(env->NewWeakGlobalRef(container));
    env->DeleteLocalRef(container);
    if (s_container == nullptr) return JNI_FALSE;
    s_containerInit =
        env->GetMethodID(s_container, "<init>", "(SILcom/dulvaren/db2/Tablespace;Ljava/lang/String;ZIIIZ)V");
    return s_containerInit != nullptr ? JNI_TRUE : JNI_FALSE;
  });
}

JNIEXPORT jobject JNICALL Java_com_dulvaren_db2_Tablespace_queryTablespace(JNIEnv* env, jobject, jint tablespaceId) {
  return QEV_NATIVE_GUARD(env, [&]() -> jobject {
    struct sqlca ca;
    struct SQLB_TBSPQRY_DATA record;
    DB2CLIConnection* connection = beginQuery(env, ca, record);
    if (connection == nullptr) return nullptr;
    // Fills the record in a single call, with no query opened, so a plain detach is enough here
    // and endQuery is not needed.
    sqlbstpq(&ca, static_cast<sqluint32>(tablespaceId), &record, SQLB_RESERVED1);
    jobject result = failed(env, ca) ? nullptr : newTablespace(env, record);
    detachConnectionQuietly(connection);
    return result;
  });
}

// Returns null without an exception when DB2 reports no table spaces, so the Java caller must
// expect null as well as a list.
JNIEXPORT jobject JNICALL Java_com_dulvaren_db2_Tablespace_queryTablespaces(JNIEnv* env, jobject, jint options) {
  return QEV_NATIVE_GUARD(env, [&]() -> jobject {
    struct sqlca ca;
    struct SQLB_TBSPQRY_DATA record;
    DB2CLIConnection* connection = beginQuery(env, ca, record);
    if (connection == nullptr) return nullptr;
    sqluint32 count = 0;
    sqlbotsq(&ca, static_cast<sqluint32>(options), &count);
    jobject list = nullptr;
    if (!failed(env, ca) && count != 0) {
      // The count only sets the initial capacity. One above INT32_MAX would turn negative as a
      // jint, which ArrayList rejects, so 0 is used instead.
      list = env->NewObject(Class_ArrayList, MID_ArrayList_init, static_cast<jint>(count > INT32_MAX ? 0 : count));
      for (sqluint32 i = 0; list != nullptr && i < count; ++i) {
        sqluint32 fetched = 0;
        sqlbftpq(&ca, 1, &record, &fetched);
        if (failed(env, ca)) break;
        // newTablespace returns null when a conversion or the constructor failed; addTo reports
        // that as false and the loop ends.
        if (!addTo(env, list, newTablespace(env, record))) break;
      }
    }
    endQuery(env, connection, sqlbctsq);
    // May be partly filled after a failure, but Java then throws the pending exception and
    // discards the return value.
    return list;
  });
}

// Appends to the caller's list instead of returning one. Containers added before a failure stay in
// it.
JNIEXPORT void JNICALL Java_com_dulvaren_db2_Tablespace_getContainers(JNIEnv* env, jobject self, jint tablespaceId,
                                                                    jobject out) {
  QEV_NATIVE_GUARD(env, [&]() {
    DB2CLIConnection* connection = getCurrentCLIConnection(env);
    if (connection == nullptr) return;
    struct sqlca ca;
    std::memset(&ca, 0, sizeof ca);
    sqluint32 count = 0;
    sqlbotcq(&ca, static_cast<sqluint32>(tablespaceId), &count);
    // Setting the count to 0 skips the loop but still reaches endQuery, so the connection is
    // detached on this path too.
    if (failed(env, ca)) count = 0;
    const jshort partition = static_cast<jshort>(connection->GetCurrentNodeNumber());
    for (sqluint32 i = 0; i < count; ++i) {
      struct SQLB_TBSCONTQRY_DATA c;
      // Each fetch starts from a cleared record, so nothing carries over from the previous
      // container.
      std::memset(&c, 0, sizeof c);
      sqluint32 fetched = 0;
      sqlbftcq(&ca, 1, &c, &fetched);
      if (failed(env, ca)) break;
      size_t nameWidth = c.nameLen < sizeof c.name ? c.nameLen : sizeof c.name;
      jstring name = fieldText(env, c.name, nameWidth);
      if (name == nullptr) break;
      // self is passed as the owner, so every container refers back to the Tablespace object it
      // was asked from. The flags compare with 1, and any other value gives false.
      jobject container = env->NewObject(s_container, s_containerInit, partition, static_cast<jint>(c.id), self, name,
                                         c.underDBDir == 1 ? JNI_TRUE : JNI_FALSE, static_cast<jint>(c.contType),
                                         static_cast<jint>(c.totalPages), static_cast<jint>(c.useablePages),
                                         c.ok == 1 ? JNI_TRUE : JNI_FALSE);
      env->DeleteLocalRef(name);
      if (!addTo(env, out, container)) break;
    }
    endQuery(env, connection, sqlbctcq);
  });
}

}  // extern "C"
