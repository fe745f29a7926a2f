// Natives of com.dulvaren.db2.DB2Info: setting the library up for the GUI
// and questions about the DB2 installation.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sqlenv.h>

#include "JNIRuntime.h"
#include "backup/BackupManager.h"
#include "backup/BackupManagerFactory.h"
#include "db2access/DB2CLIConnection.h"
#include "db2access/DB2Tables.h"
#include "foundation/QEVApplication.h"
#include "foundation/Revisor.h"
#include "foundation/TimeStamps.h"

// Starts the application object for the GUI and answers questions about the local DB2
// installation. init takes the program path and sets up the QEVApplication. The system name query
// works on a plain context that it attaches and detaches itself, and scans the administration node
// directory between opening and closing it. The backup image and deactivation natives borrow the
// current connection instead and give it up before they return. Errors from DB2 arrive in an sqlca
// and are turned into Java exceptions by checkError and throwIfAny.
QEV_REVISION(DB2Info);

namespace {

// The application object init created; nothing else reads it.
QEVApplication* s_pApplication = nullptr;

// Whether the image of the start time holds the table: any image of that
// time first, then an offline table-space backup of it.
bool imageHoldsTable(BackupManager& manager, long time, const char* alias, unsigned short tid, unsigned short fid) {
  const unsigned char kAny = 254;
  // An image that is found but does not hold the table does not end the search; the second,
  // narrower lookup is still tried.
  if (DB2BackupImage* image = manager.Locate(time, alias, kAny, kAny, kAny)) {
    DB2Tables tables;
    if (tables.Open(image, tid, fid)) return true;
  }
  if (DB2BackupImage* image = manager.Locate(time, alias, 0, 3, kAny)) {
    DB2Tables tables;
    if (tables.Open(image, tid, fid)) return true;
  }
  return false;
}

// The system name of the first local entry of the administration node
// directory; empty when there is none (then *found tells whether a local
// entry was met at all). Leaves a Java exception pending on a DB2 error.
std::string localAdminSystemName(JNIEnv* env, unsigned short handle, unsigned short count, bool* found) {
  *found = false;
  // Each sqlengne_dx call delivers the next entry of the open scan, so the index only counts and
  // is never passed on. An error or a missing entry ends the loop and gives the empty name.
  for (unsigned short i = 0; i < count; ++i) {
    struct sqlca ca;
    std::memset(&ca, 0, sizeof ca);
    struct sqleninfo* entry = nullptr;
    sqlengne_dx(handle, &entry, &ca);
    if (throwIfAny(env, checkError(env, &ca)) || entry == nullptr) break;
    if (entry->protocol != SQL_PROTOCOL_LOCAL) continue;
    *found = true;
    // system_name is a fixed-width field that need not end in a zero, so the search is bounded by
    // its size. Trailing blanks are padding: "HOST1   " gives "HOST1", and a name of blanks alone
    // gives an empty text.
    size_t length = strnlen(entry->system_name, sizeof entry->system_name);
    while (length > 0 && entry->system_name[length - 1] == ' ') --length;
    return std::string(entry->system_name, length);
  }
  return std::string();
}

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_com_dulvaren_db2_DB2Info_init(JNIEnv* env, jobject, jstring programPath) {
  return QEV_NATIVE_GUARD(env, [&]() -> jboolean {
    std::string path;
    getJavaStringNative(env, programPath, path);
    if (env->ExceptionCheck()) return JNI_FALSE;
    // No path names no installation (an empty one would be looked up on the
    // search path and find a directory there).
    if (path.empty()) {
      throwIllegalArgument(env, "the program path is null or empty");
      return JNI_FALSE;
    }
    bool ok = QEV_JNI_MAPPED(env, [&] {
      // The resource bundle is asked for right away and its result ignored, so that a failure to
      // get it makes init return false instead of showing up later.
      s_pApplication = QEVApplication::getInstance(path.c_str());
      s_pApplication->GetResourceBundle();
    });
    return ok ? JNI_TRUE : JNI_FALSE;
  });
}

// Opens the scan, takes the first local entry's name and closes the scan again. Every path after a
// successful attach has to detach the context, and each error is thrown only once.
JNIEXPORT jstring JNICALL Java_com_dulvaren_db2_DB2Info_n_1getDB2SystemName(JNIEnv* env, jobject) {
  return QEV_NATIVE_GUARD(env, [&]() -> jstring {
    if (throwIfAny(env, attachToContext(env))) return nullptr;
    struct sqlca ca;
    std::memset(&ca, 0, sizeof ca);
    unsigned short handle = 0, count = 0;
    sqlenops_dx(&handle, &count, SQLE_ADMIN_NODE_DIR, &ca);
    // These two codes are tested ahead of checkError because they get a message of their own. They
    // differ in cleanup: only the empty directory has a scan to close.
    if (ca.sqlcode == SQLE_RC_NODIR || ca.sqlcode == SQLE_RC_NODE_DIR_EMPTY) {
      // An empty directory still has an open scan: it is closed too.
      if (ca.sqlcode == SQLE_RC_NODE_DIR_EMPTY) {
        struct sqlca closing;
        std::memset(&closing, 0, sizeof closing);
        sqlencls_dx(handle, &closing);
      }
      // Whatever the detach reports is dropped, so that it cannot replace the exception thrown
      // next.
      deleteLocal(env, detachFromContext(env));
      throwNew(env, Class_Exception, "Admin node directory is empty.");
      return nullptr;
    }
    // The exception object is made first but thrown last, so the close and the detach run without
    // a pending exception. The close uses its own sqlca and leaves the original error untouched.
    if (jthrowable error = checkError(env, &ca)) {
      struct sqlca closing;
      std::memset(&closing, 0, sizeof closing);
      sqlencls_dx(handle, &closing);
      deleteLocal(env, detachFromContext(env));
      throwIfAny(env, error);
      return nullptr;
    }
    bool found = false;
    std::string name = localAdminSystemName(env, handle, count, &found);
    struct sqlca closing;
    std::memset(&closing, 0, sizeof closing);
    sqlencls_dx(handle, &closing);
    jstring result = nullptr;
    if (!env->ExceptionCheck() && !name.empty()) result = newJavaStringNative(env, name);
    // An empty name leaves result null, so a missing local entry and one with a blank name both
    // end in this message. An exception already pending from the scan is kept.
    if (!env->ExceptionCheck() && result == nullptr) throwNew(env, Class_Exception, "Local admin node not found.");
    deleteLocal(env, detachFromContext(env));
    // A failure to close is reported only when nothing went wrong before it, so the first error
    // wins.
    if (!env->ExceptionCheck()) throwIfAny(env, checkError(env, &closing));
    if (env->ExceptionCheck()) {
      deleteLocal(env, result);
      return nullptr;
    }
    return result;
  });
}

// Returns one flag per backup time, in the order of the input. A null input array is treated as
// empty and gives an empty result.
JNIEXPORT jbooleanArray JNICALL Java_com_dulvaren_db2_DB2Info_isTableInBackupImages(JNIEnv* env, jobject,
                                                                                    jobjectArray backupTimes,
                                                                                    jint tid, jint fid) {
  return QEV_NATIVE_GUARD(env, [&]() -> jbooleanArray {
    // The identifiers are 16 bits wide in DB2: a larger value names no
    // table and is refused, not cut to another one.
    unsigned short table = 0, tablespace = 0;
    // tid is the table space and fid the table, as in imageHoldsTable. Checking them before the
    // connection is fetched means that a refusal has nothing to clean up.
    if (!narrowId(env, tid, tablespace, "table space identifier") || !narrowId(env, fid, table, "table identifier"))
      return nullptr;
    DB2CLIConnection* connection = getCurrentCLIConnection(env);
    if (connection == nullptr) return nullptr;
    jbooleanArray result = nullptr;
    runMapped(env, __FILE_NAME__, __LINE__, "Unknown error.", [&] {
      std::unique_ptr<BackupManager> manager(BackupManagerFactory::Get().Create());
      manager->AddLocation(connection, false, 2);
      jsize count = backupTimes != nullptr ? env->GetArrayLength(backupTimes) : 0;
      // A vector of jboolean is a plain run of bytes, unlike a vector of bool, so data() can be
      // handed to SetBooleanArrayRegion below.
      std::vector<jboolean> flags(count, JNI_FALSE);
      for (jsize i = 0; i < count; ++i) {
        auto element = static_cast<jstring>(env->GetObjectArrayElement(backupTimes, i));
        if (env->ExceptionCheck()) return;
        std::string text;
        getJavaStringNative(env, element, text);
        // Released in each round, because local references would otherwise pile up until the
        // native returns, one for each backup time.
        deleteLocal(env, element);
        if (env->ExceptionCheck()) return;
        // A text that packtimestamp answers with -1 gives a false flag and no error, and the
        // search goes on with the next time.
        long time = packtimestamp(text.c_str(), 0);
        flags[i] = time != -1 && imageHoldsTable(*manager, time, connection->GetDatabaseAlias(), tablespace, table)
                       ? JNI_TRUE
                       : JNI_FALSE;
      }
      jbooleanArray array = env->NewBooleanArray(count);
      if (array == nullptr) return;
      if (count > 0) env->SetBooleanArrayRegion(array, 0, count, flags.data());
      // Set only when all flags are in place; an early return above leaves result null.
      result = array;
    });
    return static_cast<jbooleanArray>(endWithResult(env, connection, result));
  });
}

JNIEXPORT jboolean JNICALL Java_com_dulvaren_db2_DB2Info_deactivateDatabase(JNIEnv* env, jobject, jstring database,
                                                                          jstring user, jstring password) {
  return QEV_NATIVE_GUARD(env, [&]() -> jboolean {
    DB2CLIConnection* connection = getCurrentCLIConnection(env);
    if (connection == nullptr) return JNI_FALSE;
    char* db = database != nullptr ? getJavaStringNativeAlloc(env, database) : nullptr;
    // A null user or password is legal and reaches DB2 as a null pointer; only a null database is
    // refused below.
    char* userText = user != nullptr && !env->ExceptionCheck() ? getJavaStringNativeAlloc(env, user) : nullptr;
    char* passwordText =
        password != nullptr && !env->ExceptionCheck() ? getJavaStringNativeAlloc(env, password) : nullptr;
    struct sqlca ca;
    std::memset(&ca, 0, sizeof ca);
    bool called = false;
    if (!env->ExceptionCheck()) {
      if (db == nullptr) {
        throwIllegalArgument(env, "database is null");
      } else {
        sqle_deactivate_db_api(db, userText, passwordText, nullptr, &ca);
        called = true;
      }
    }
    std::free(db);
    std::free(userText);
    if (passwordText != nullptr) {
      // The password is overwritten before its memory goes back to the heap. The length has to be
      // taken first, while the text is still intact.
      std::memset(passwordText, 0, std::strlen(passwordText));
      std::free(passwordText);
    }
    detachConnectionQuietly(connection);
    // Without the DB2 call the sqlca is still all zeros and would look like success, so false is
    // returned before it is examined.
    if (!called) return JNI_FALSE;
    return throwIfAny(env, checkError(env, &ca)) ? JNI_FALSE : JNI_TRUE;
  });
}

JNIEXPORT void JNICALL Java_com_dulvaren_db2_DB2Info_adminMsgWrite(JNIEnv*, jobject) {}

}  // extern "C"
