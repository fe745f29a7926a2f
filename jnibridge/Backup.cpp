// Native of com.dulvaren.db2.Backup: a DB2 BACKUP of the connected database
// or of some of its table spaces.
#include <cstring>

#include "BackupLists.h"
#include "JNIRuntime.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/Revisor.h"

// Runs a DB2 backup for Java in two nested callbacks. The outer one fetches the current connection
// and detaches it at the end; the inner one turns the Java lists into DB2 structures, passes them
// to sqlubkp and frees them. A Java exception left pending by one step makes the next steps drop
// out, while the frees still follow.
QEV_REVISION(Backup);

extern "C" {

JNIEXPORT void JNICALL Java_com_dulvaren_db2_Backup_callBackup(JNIEnv* env, jobject, jint numBuffers, jint bufferSize,
                                                             jint parallelism, jboolean online, jint backupType,
                                                             jobject tablespaces, jbyte mediaType, jint sessions,
                                                             jobject targets, jbyteArray vendorOptions,
                                                             jint callerAction) {
  QEV_NATIVE_GUARD(env, [&]() {
    DB2CLIConnection* connection = getCurrentCLIConnection(env);
    if (connection == nullptr) return;
    runMapped(env, __FILE_NAME__, __LINE__, "unknown exception", [&] {
      PinnedBytes vendor(env, vendorOptions);
      struct sqlu_tablespace_bkrst_list* list = makeTablespaceList(env, tablespaces);
      // JNI forbids most calls while an exception is pending, so the media list is not begun after
      // a failed table-space list.
      struct sqlu_media_list* media =
          env->ExceptionCheck() ? nullptr : makeMediaList(env, static_cast<char>(mediaType), sessions, targets);
      if (!env->ExceptionCheck()) {
        char applicationId[48] = {};
        char timestamp[16] = {};
        // sqlubkp takes a writable char pointer, hence a local copy of the alias.
        std::string alias = connection->GetDatabaseAlias();
        struct sqlca ca;
        std::memset(&ca, 0, sizeof ca);
        sqlubkp(alias.data(), static_cast<sqluint32>(bufferSize), online ? SQLUB_ONLINE : SQLUB_OFFLINE,
                static_cast<sqluint32>(backupType), static_cast<sqluint32>(callerAction), applicationId, timestamp,
                static_cast<sqluint32>(numBuffers), list, media, const_cast<char*>(connection->GetUser()),
                const_cast<char*>(connection->GetPassword()), nullptr, vendor.size(), vendor.data(),
                static_cast<sqluint32>(parallelism), nullptr, nullptr, nullptr, &ca);
        throwIfAny(env, checkError(env, &ca));
      }
      // Also reached when the backup was skipped; list is then possibly null, which
      // freeTablespaceList accepts.
      freeTablespaceList(list);
      freeMediaList(media);
    });
    detachConnectionQuietly(connection);
  });
}

}  // extern "C"
