// Natives of com.dulvaren.db2.BackupMediaHeader: the media header of one
// backup image, as a new Java BackupMediaHeader.
#include <memory>
#include <string>
#include <vector>

#include "BackupLists.h"
#include "JNIRuntime.h"
#include "backup/DB2BackupImage.h"
#include "backup/DB2BackupMediaHdr.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/Revisor.h"

// Reads the media header of a backup image and hands it to Java as one new object. The init native
// caches the class and its constructor, which read needs later, so init must have succeeded first.
// A read goes from Java strings to session paths, from these to a DB2BackupImage, and from its
// header to the constructor's arguments. Each stage before the connection is fetched returns null
// at once when an exception is pending.
QEV_REVISION(BackupMediaHeader);

namespace {

// A global reference, because the local one passed to init ends with that call; it also keeps the
// class loaded, without which s_init would become invalid.
jclass s_class = nullptr;
jmethodID s_init = nullptr;

// Java has no unsigned int, so the value is widened without its sign: 0xFFFFFFFF arrives as
// 4294967295, not -1.
jlong zeroExtended(uint32_t value) { return static_cast<jlong>(value); }

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_com_dulvaren_db2_BackupMediaHeader_init(JNIEnv* env, jclass cls) {
  return QEV_NATIVE_GUARD(env, [&]() -> jboolean {
    if ((s_class = static_cast<jclass>(env->NewGlobalRef(cls))) == nullptr) return JNI_FALSE;
    // The 22 parameter types must match the arguments of NewObject in read, in order and size;
    // NewObject is variadic, so the compiler does not check them against this string.
    s_init = env->GetMethodID(cls, "<init>",
                              "(Ljava/lang/String;Ljava/lang/String;JSSLjava/lang/String;IBBBJJIJBLjava/lang/String;"
                              "Ljava/lang/String;IZZLjava/lang/String;J)V");
    return s_init != nullptr ? JNI_TRUE : JNI_FALSE;
  });
}

JNIEXPORT jobject JNICALL Java_com_dulvaren_db2_BackupMediaHeader_read(JNIEnv* env, jobject, jstring instance,
                                                                     jstring database, jshort node,
                                                                     jshort catalogNode, jbyte type, jint timestamp,
                                                                     jbyte mediaType, jobject locations) {
  return QEV_NATIVE_GUARD(env, [&]() -> jobject {
    std::string instanceText, databaseText;
    getJavaStringNative(env, instance, instanceText);
    getJavaStringNative(env, database, databaseText);
    if (env->ExceptionCheck()) return nullptr;
    std::vector<std::string> paths;
    const long time = static_cast<long>(timestamp);
    // Uses the same instance, database, nodes, type and time as the image object below, so paths
    // and image describe the same backup.
    makeBackupImagePaths(env, locations, paths, instanceText, databaseText, node, catalogNode,
                         static_cast<unsigned char>(type), time, static_cast<char>(mediaType));
    if (env->ExceptionCheck()) return nullptr;
    // Fetched after the steps that can return early, so those returns have no connection to give
    // back.
    DB2CLIConnection* connection = getCurrentCLIConnection(env);
    if (connection == nullptr) return nullptr;
    jobject result = nullptr;
    runMapped(env, __FILE_NAME__, __LINE__, "unknown exception", [&] {
      auto image = std::make_unique<DB2BackupImage>(instanceText, databaseText, node, catalogNode,
                                                    static_cast<unsigned char>(type), time,
                                                    static_cast<char>(mediaType), paths);
      // A reference obtained from image, which therefore has to live until the Java object is
      // built.
      DB2BackupMediaHdr& h = image->GetMediaHeader();
      jstring texts[6] = {newJavaStringNative(env, h.GetInstance()), newJavaStringNative(env, h.GetDatabaseName()),
                          newJavaStringNative(env, h.GetTimestamp()), newJavaStringNative(env, h.GetCodepage()),
                          newJavaStringNative(env, h.GetLocale()),    newJavaStringNative(env, h.GetLogPath())};
      // One check covers all six strings; if it fails, result stays null.
      if (!env->ExceptionCheck()) {
        // The casts give each variadic argument the exact JNI type its signature letter calls for.
        result = env->NewObject(
            s_class, s_init, texts[0], texts[1], zeroExtended(h.GetPlatform()), static_cast<jshort>(h.GetNode()),
            static_cast<jshort>(h.GetCatalogNode()), texts[2], static_cast<jint>(h.GetSessions()),
            static_cast<jbyte>(h.GetMode()), static_cast<jbyte>(h.GetGranularity()), static_cast<jbyte>(h.GetType()),
            zeroExtended(h.GetBufferSize()), zeroExtended(h.GetSize()), static_cast<jint>(h.GetReleaseId()),
            zeroExtended(h.GetDatabaseSeed()), static_cast<jbyte>(h.GetAuthentication()), texts[3], texts[4],
            static_cast<jint>(h.GetStatusFlags()), h.IsCatalogIncluded() ? JNI_TRUE : JNI_FALSE,
            h.IsCompressed() ? JNI_TRUE : JNI_FALSE, texts[5], zeroExtended(h.GetLogID()));
      }
      for (jstring text : texts) deleteLocal(env, text);
    });
    return endWithResult(env, connection, result);
  });
}

}  // extern "C"
