// Natives of com.dulvaren.db2.DatabaseDirectoryEntry: the system database
// directory or the local one of a path, one Java entry per DB2 entry.
#include <cctype>
#include <cstring>
#include <string>

#include <sqlenv.h>

#include "JNIRuntime.h"
#include "foundation/Revisor.h"

// Reads a DB2 database directory and adds one Java entry object per directory entry to the
// caller's list. init caches the class, constructor and field IDs and must run before
// loadDatabases. That native attaches a context, opens a scan, and for each record creates an
// object, lets fill copy the fields into it and adds it to the list. The scan is then closed and
// the context detached, also when the loop ends early.
QEV_REVISION(DatabaseDirectoryEntry);

namespace {

jclass s_class = nullptr;
jmethodID s_init = nullptr;
jfieldID s_name = nullptr, s_alias = nullptr, s_drive = nullptr, s_directory = nullptr, s_comment = nullptr,
         s_type = nullptr, s_node = nullptr, s_release = nullptr, s_catalogNodeNumber = nullptr,
         s_nodeNumber = nullptr;

// Uses an sqlca of its own and ignores the outcome, so closing never overwrites the error the
// caller is handling.
void closeScan(unsigned short handle) {
  struct sqlca ca;
  std::memset(&ca, 0, sizeof ca);
  sqledcls_api(handle, &ca);
}

// Sets the entry's fields; false when the VM raised.
bool fill(JNIEnv* env, jobject entry, const struct sqledinfo& info) {
  setTrimmedStringField(env, entry, s_name, info.dbname, sizeof info.dbname);
  setTrimmedStringField(env, entry, s_alias, info.alias, sizeof info.alias);
  setTrimmedStringField(env, entry, s_drive, info.drive, sizeof info.drive);
  // The Java names differ from DB2's here: directory comes from intname, and release below comes
  // from dbtype.
  setTrimmedStringField(env, entry, s_directory, info.intname, sizeof info.intname);
  setTrimmedStringField(env, entry, s_comment, info.comment, sizeof info.comment);
  setTrimmedStringField(env, entry, s_node, info.nodename, sizeof info.nodename);
  setTrimmedStringField(env, entry, s_release, info.dbtype, sizeof info.dbtype);
  if (env->ExceptionCheck()) return false;
  // The step through unsigned char prevents sign extension: where char is signed, the byte B0
  // would otherwise become the character FFB0 instead of 00B0.
  env->SetCharField(entry, s_type, static_cast<jchar>(static_cast<unsigned char>(info.type)));
  env->SetShortField(entry, s_catalogNodeNumber, info.cat_nodenum);
  env->SetShortField(entry, s_nodeNumber, info.nodenum);
  return true;
}

}  // namespace

void setTrimmedStringField(JNIEnv* env, jobject object, jfieldID field, const char* source, size_t width) {
  char buffer[256];
  // Leaves room for the terminator: a field of 8 bytes copies at most 8, while one of 300 is cut
  // to 255.
  size_t n = width < sizeof buffer - 1 ? width : sizeof buffer - 1;
  // DB2's fields have a fixed width and may lack a final zero, so the copy is bounded and the
  // terminator is set by hand.
  std::strncpy(buffer, source, n);
  buffer[n] = '\0';
  size_t length = std::strlen(buffer);
  while (length > 0 && std::isspace(static_cast<unsigned char>(buffer[length - 1]))) buffer[--length] = '\0';
  // A blank field is not set at all, so the Java field keeps the value the constructor gave it.
  // "MYDB    " is stored as "MYDB".
  if (length > 0) setStringField(env, object, field, std::string(buffer, length));
}

extern "C" {

// Each lookup must succeed before the next is tried, because a failed one leaves an exception
// pending. Names and type signatures have to match the fields of the Java class.
JNIEXPORT jboolean JNICALL Java_com_dulvaren_db2_DatabaseDirectoryEntry_init(JNIEnv* env, jclass cls) {
  return QEV_NATIVE_GUARD(env, [&]() -> jboolean {
    const char* kString = "Ljava/lang/String;";
    if ((s_class = static_cast<jclass>(env->NewWeakGlobalRef(cls))) == nullptr) return JNI_FALSE;
    if ((s_init = env->GetMethodID(cls, "<init>", "()V")) == nullptr) return JNI_FALSE;
    if ((s_name = env->GetFieldID(cls, "name", kString)) == nullptr) return JNI_FALSE;
    if ((s_alias = env->GetFieldID(cls, "alias", kString)) == nullptr) return JNI_FALSE;
    if ((s_drive = env->GetFieldID(cls, "drive", kString)) == nullptr) return JNI_FALSE;
    if ((s_directory = env->GetFieldID(cls, "directory", kString)) == nullptr) return JNI_FALSE;
    if ((s_comment = env->GetFieldID(cls, "comment", kString)) == nullptr) return JNI_FALSE;
    if ((s_type = env->GetFieldID(cls, "type", "C")) == nullptr) return JNI_FALSE;
    if ((s_node = env->GetFieldID(cls, "node", kString)) == nullptr) return JNI_FALSE;
    if ((s_release = env->GetFieldID(cls, "release", kString)) == nullptr) return JNI_FALSE;
    if ((s_catalogNodeNumber = env->GetFieldID(cls, "catalogNodeNumber", "S")) == nullptr) return JNI_FALSE;
    if ((s_nodeNumber = env->GetFieldID(cls, "nodeNumber", "S")) == nullptr) return JNI_FALSE;
    return JNI_TRUE;
  });
}

JNIEXPORT void JNICALL Java_com_dulvaren_db2_DatabaseDirectoryEntry_loadDatabases(JNIEnv* env, jobject, jstring path,
                                                                                jobject out) {
  QEV_NATIVE_GUARD(env, [&]() {
    std::string text;
    getJavaStringNative(env, path, text);
    if (env->ExceptionCheck()) return;
    if (throwIfAny(env, attachToContext(env))) return;
    struct sqlca ca;
    std::memset(&ca, 0, sizeof ca);
    unsigned short handle = 0, count = 0;
    // An empty path is passed as null, which selects the system directory; any other text names
    // the path of a local one.
    sqledosd_api(text.empty() ? nullptr : text.data(), &handle, &count, &ca);
    // A missing or empty directory counts as an answer, not an error: the list stays as it was and
    // nothing is thrown.
    if (ca.sqlcode == SQLE_RC_DIR_NOT_FOUND || ca.sqlcode == SQLE_RC_SDIR_EMPTY) {
      // An empty system directory still has an open scan.
      if (ca.sqlcode == SQLE_RC_SDIR_EMPTY) closeScan(handle);
      deleteLocal(env, detachFromContext(env));
      return;
    }
    if (jthrowable error = checkError(env, &ca)) {
      // The error object already exists, so closing the scan cannot change it. It is thrown after
      // the cleanup.
      closeScan(handle);
      deleteLocal(env, detachFromContext(env));
      throwIfAny(env, error);
      return;
    }
    for (unsigned short i = 0; i < count; ++i) {
      // The scan hands out a pointer to the record, which is not freed here; fill copies what is
      // needed before the next call.
      struct sqledinfo* info = nullptr;
      sqledgne_api(handle, &info, &ca);
      if (jthrowable error = checkError(env, &ca)) {
        throwIfAny(env, error);
        break;
      }
      if (info == nullptr) break;
      jobject entry = env->NewObject(s_class, s_init);
      if (entry == nullptr) break;
      bool ok = fill(env, entry, *info);
      if (ok) env->CallBooleanMethod(out, MID_List_add, entry);
      // The list holds its own reference after the add. Dropping the local one keeps a long
      // directory from filling the local reference table.
      env->DeleteLocalRef(entry);
      // Leaves the loop, not the function, so that the scan is closed and the context detached
      // below. Entries added earlier stay in the list.
      if (!ok || env->ExceptionCheck()) break;
    }
    closeScan(handle);
    deleteLocal(env, detachFromContext(env));
  });
}

}  // extern "C"
