// Natives of com.dulvaren.db2.Restorer: a DB2 RESTORE driven by the fields of
// the Java object, and the containers of a table space redefined during a
// redirected restore.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "BackupLists.h"
#include "JNIRuntime.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/Revisor.h"

// Bridges Java to two DB2 administrative calls: restoring a database, and replacing the containers
// of a table space while a redirected restore is under way. init must run first, because it fills
// the static field and method IDs that the other two natives use unchecked. callRestore gathers
// its input from the Java object's fields, runs sqlurestore, writes the application id back and
// turns the SQLCA into a Java exception. setTablespaceContainers takes its input as arguments and
// converts the Java list through makeContainerList before it calls sqlbstsc. Errors travel as
// pending Java exceptions, so the code checks for one between its conversion steps.
QEV_REVISION(Restorer);

namespace {

jclass s_class = nullptr;
jfieldID s_node, s_database, s_targetDatabase, s_user, s_password, s_bufferSize, s_rollforwardMode, s_datalinkMode,
    s_type, s_online, s_applicationId, s_strBackupTimestamp, s_targetPath, s_numBuffers, s_reportFile,
    s_tablespaces, s_mediaType, s_mediaSessions, s_mediaSources, s_vendorOptions, s_parallelism;
jclass s_container = nullptr;
jmethodID s_getName = nullptr, s_isUnderDbDir = nullptr, s_getType = nullptr, s_getTotalPages = nullptr;

// DB2's container array of the Java List of TablespaceContainer; null with
// a Java exception pending when an element cannot be used (a name longer
// than DB2's field is refused: DB2 would read the full length).
struct FreeEntries {
  // Releases with free, so a ContainerArray may only hold memory from the malloc family, never
  // from new.
  void operator()(SQLB_TBSCONTQRY_DATA* entries) const { std::free(entries); }
};
using ContainerArray = std::unique_ptr<SQLB_TBSCONTQRY_DATA, FreeEntries>;

// Checks and converts the list element by element. The count stays 0 on every return except the
// last, so a caller never sees a size that goes with a half-filled array; it must test for a
// pending exception first, because an empty list also gives 0 but throws nothing here.
ContainerArray makeContainerList(JNIEnv* env, jint tablespaceId, jint* count, jobject containers) {
  *count = 0;
  ContainerArray array;
  if (containers == nullptr) {
    throwIllegalArgument(env, "tablespace container list is null");
    return array;
  }
  const jint size = listSize(env, containers);
  if (size <= 0) return array;
  array.reset(allocEntries<SQLB_TBSCONTQRY_DATA>(env, size));
  if (!array) return array;
  for (jint i = 0; i < size; ++i) {
    jobject element = env->CallObjectMethod(containers, MID_List_get, i);
    if (env->ExceptionCheck()) return nullptr;
    // The type check must come before the calls below: the cached method IDs belong to
    // TablespaceContainer, and using them on an object of another class is undefined in JNI.
    if (element == nullptr || !env->IsInstanceOf(element, s_container)) {
      deleteLocal(env, element);
      throwIllegalArgument(env, "element is not a TablespaceContainer");
      return nullptr;
    }
    SQLB_TBSCONTQRY_DATA& c = array.get()[i];
    c.nTbs = 1;
    c.tbsID = static_cast<sqluint32>(tablespaceId);
    auto name = static_cast<jstring>(env->CallObjectMethod(element, s_getName));
    // A throwing getName and a null name both become -1 without a conversion being tried. The
    // branch below then throws its own exception only if none is pending, so the original cause is
    // kept.
    int length = env->ExceptionCheck() || name == nullptr ? -1 : getJavaStringNative(env, name, c.name, sizeof c.name);
    deleteLocal(env, name);
    if (length < 0 || env->ExceptionCheck()) {
      deleteLocal(env, element);
      if (!env->ExceptionCheck()) throwIllegalArgument(env, "container without a name");
      return nullptr;
    }
    // The last byte of the field is kept for the terminator: with a 256-byte field a length of 255
    // passes and 256 is refused.
    if (length > static_cast<int>(sizeof c.name) - 1) {
      deleteLocal(env, element);
      throwIllegalArgument(env, "container name longer than 255 bytes");
      return nullptr;
    }
    c.nameLen = static_cast<sqluint32>(length);
    c.underDBDir = env->CallBooleanMethod(element, s_isUnderDbDir) ? 1 : 0;
    // Each getter runs only if the one before it did not throw, since JNI forbids calling Java
    // methods with an exception pending. The single check after the reference is dropped covers
    // all three.
    if (!env->ExceptionCheck()) c.contType = static_cast<sqluint32>(env->CallIntMethod(element, s_getType));
    // A path container is a directory that grows with its file system, so it has no page count to
    // pass on; files and devices do.
    if (!env->ExceptionCheck() && c.contType != SQLB_CONT_PATH)
      c.totalPages = static_cast<sqluint32>(env->CallIntMethod(element, s_getTotalPages));
    deleteLocal(env, element);
    if (env->ExceptionCheck()) return nullptr;
  }
  *count = size;
  return array;
}

}  // namespace

extern "C" {

// Caches what the other natives need. JNI_FALSE means that a lookup or a reference failed, and the
// IDs after that point are then not set.
JNIEXPORT jboolean JNICALL Java_com_dulvaren_db2_Restorer_init(JNIEnv* env, jclass cls) {
  return QEV_NATIVE_GUARD(env, [&]() -> jboolean {
    if ((s_class = static_cast<jclass>(env->NewWeakGlobalRef(cls))) == nullptr) return JNI_FALSE;
    const char* kString = "Ljava/lang/String;";
    const JavaField fields[] = {{&s_node, "node", kString},
                  {&s_database, "database", kString},
                  {&s_targetDatabase, "targetDatabase", kString},
                  {&s_user, "user", kString},
                  {&s_password, "password", kString},
                  {&s_bufferSize, "bufferSize", "I"},
                  {&s_rollforwardMode, "rollforwardMode", "Z"},
                  {&s_datalinkMode, "datalinkMode", "Z"},
                  {&s_type, "type", "I"},
                  {&s_online, "online", "Z"},
                  {&s_applicationId, "applicationId", kString},
                  {&s_strBackupTimestamp, "strBackupTimestamp", kString},
                  {&s_targetPath, "targetPath", kString},
                  {&s_numBuffers, "numBuffers", "I"},
                  {&s_reportFile, "reportFile", kString},
                  {&s_tablespaces, "tablespaces", "Ljava/util/List;"},
                  {&s_mediaType, "mediaType", "B"},
                  {&s_mediaSessions, "mediaSessions", "I"},
                  {&s_mediaSources, "mediaSources", "Ljava/util/List;"},
                  {&s_vendorOptions, "vendorOptions", "[B"},
                  {&s_parallelism, "parallelism", "I"}};
    if (!lookupFields(env, cls, fields)) return JNI_FALSE;
    jclass container = env->FindClass("com/dulvaren/db2/TablespaceContainer");
    if (container == nullptr) return JNI_FALSE;
    // A strong global reference keeps the class loaded, and with it the method IDs taken from it
    // below. It also outlives this call, which the local reference from FindClass does not.
    s_container = static_cast<jclass>(env->NewGlobalRef(container));
    env->DeleteLocalRef(container);
    if (s_container == nullptr) return JNI_FALSE;
    if ((s_getName = env->GetMethodID(s_container, "getName", "()Ljava/lang/String;")) == nullptr) return JNI_FALSE;
    if ((s_isUnderDbDir = env->GetMethodID(s_container, "isUnderDbDir", "()Z")) == nullptr) return JNI_FALSE;
    if ((s_getType = env->GetMethodID(s_container, "getType", "()I")) == nullptr) return JNI_FALSE;
    if ((s_getTotalPages = env->GetMethodID(s_container, "getTotalPages", "()I")) == nullptr) return JNI_FALSE;
    return JNI_TRUE;
  });
}

// Runs one restore step; callerAction goes to DB2 unchanged. A redirected restore needs several
// calls, with setTablespaceContainers between the one that starts it and the one that continues
// it.
JNIEXPORT void JNICALL Java_com_dulvaren_db2_Restorer_callRestore(JNIEnv* env, jobject self, jint callerAction) {
  QEV_NATIVE_GUARD(env, [&]() {
    DB2CLIConnection* connection = getCurrentCLIConnection(env);
    if (connection == nullptr) return;
    runMapped(env, __FILE_NAME__, __LINE__, "unknown exception", [&] {
      // The numbers first: a text that cannot be converted leaves its
      // exception pending, and no field is read after it.
      jint bufferSize = env->GetIntField(self, s_bufferSize);
      // This flag and the next are inverted for DB2: a Java true is passed as 0 and false as 1.
      // The online flag below is not inverted.
      sqluint32 rollforward = env->GetBooleanField(self, s_rollforwardMode) ? 0 : 1;
      sqluint32 datalink = env->GetBooleanField(self, s_datalinkMode) ? 0 : 1;
      jint type = env->GetIntField(self, s_type);
      sqluint32 mode = env->GetBooleanField(self, s_online) ? 1 : 0;
      jint numBuffers = env->GetIntField(self, s_numBuffers);
      std::string database = getStringField(env, self, s_database);
      std::string target = getStringField(env, self, s_targetDatabase);
      std::string timestamp = getStringField(env, self, s_strBackupTimestamp);
      std::string targetPath = getStringField(env, self, s_targetPath);
      std::string reportFile = getStringField(env, self, s_reportFile);
      // Leaves only the lambda, so the connection is still detached below. Nothing has been
      // allocated for DB2 yet, so there is no list to free.
      if (env->ExceptionCheck()) return;
      jobject names = env->GetObjectField(self, s_tablespaces);
      struct sqlu_tablespace_bkrst_list* list = makeTablespaceList(env, names);
      deleteLocal(env, names);
      struct sqlu_media_list* media = nullptr;
      // When the table space list could not be built, the media list is skipped and media stays
      // null; control still runs down to the two free calls.
      if (!env->ExceptionCheck()) {
        jbyte mediaType = env->GetByteField(self, s_mediaType);
        jint sessions = env->GetIntField(self, s_mediaSessions);
        jobject sources = env->GetObjectField(self, s_mediaSources);
        media = makeMediaList(env, static_cast<char>(mediaType), sessions, sources);
        deleteLocal(env, sources);
      }
      if (!env->ExceptionCheck()) {
        auto options = static_cast<jbyteArray>(env->GetObjectField(self, s_vendorOptions));
        jint parallelism = env->GetIntField(self, s_parallelism);
        {
          // The inner block ends the pin before the reference to the byte array is dropped after
          // it.
          PinnedBytes vendor(env, options);
          char applicationId[48] = {};
          struct sqlca ca;
          std::memset(&ca, 0, sizeof ca);
          // The strings are locals of the lambda, so their buffers outlive the call. An empty
          // target becomes a null pointer, while the other texts are passed even when empty.
          sqlurestore(database.data(), target.empty() ? nullptr : target.data(), static_cast<sqluint32>(bufferSize),
                      rollforward, datalink, static_cast<sqluint32>(type), mode, static_cast<sqluint32>(callerAction),
                      applicationId, timestamp.data(), targetPath.data(), static_cast<sqluint32>(numBuffers),
                      reportFile.data(), list, media, const_cast<char*>(connection->GetUser()),
                      const_cast<char*>(connection->GetPassword()), nullptr, vendor.size(), vendor.data(),
                      static_cast<sqluint32>(parallelism), nullptr, nullptr, nullptr, &ca);
          applicationId[sizeof applicationId - 1] = '\0';
          // Stored before the SQLCA is examined, so Java receives the id of a failed restore too.
          // The order matters: no field may be set once checkError's exception is pending.
          if (applicationId[0] != '\0') setStringField(env, self, s_applicationId, applicationId);
          if (!env->ExceptionCheck()) throwIfAny(env, checkError(env, &ca));
        }
        deleteLocal(env, options);
      }
      freeTablespaceList(list);
      freeMediaList(media);
    });
    detachConnectionQuietly(connection);
  });
}

JNIEXPORT void JNICALL Java_com_dulvaren_db2_Restorer_setTablespaceContainers(JNIEnv* env, jobject,
                                                                            jint tablespaceId,
                                                                            jint setContainerOptions,
                                                                            jobject containers) {
  QEV_NATIVE_GUARD(env, [&]() {
    jint count = 0;
    // The list is converted before a connection is fetched, so bad input is refused without
    // touching DB2. The exception check must precede the count check, because a failed conversion
    // also leaves the count at 0.
    ContainerArray array = makeContainerList(env, tablespaceId, &count, containers);
    if (env->ExceptionCheck()) return;
    if (count == 0) {
      throwIllegalArgument(env, "empty tablespace container list");
      return;
    }
    DB2CLIConnection* connection = getCurrentCLIConnection(env);
    if (connection == nullptr) return;
    struct sqlca ca;
    std::memset(&ca, 0, sizeof ca);
    sqlbstsc(&ca, static_cast<sqluint32>(setContainerOptions), static_cast<sqluint32>(tablespaceId),
             static_cast<sqluint32>(count), array.get());
    // DB2 has finished with the array, so it is freed before any exception is raised.
    array.reset();
    throwIfAny(env, checkError(env, &ca));
    detachConnectionQuietly(connection);
  });
}

}  // extern "C"
