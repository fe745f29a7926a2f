// Natives of com.dulvaren.db2.NodeDirectoryEntry: the node directory of the
// instance, one Java entry per DB2 entry.
#include <cstring>
#include <string>

#include <sqlenv.h>

#include "JNIRuntime.h"
#include "foundation/Revisor.h"

// Copies the DB2 node directory into a Java list through a directory scan: attach, open, fetch
// entry by entry, close, detach. The class, constructor and field IDs cached by init must be in
// place before loadNodes runs. Errors are turned into Java exceptions, and once the attach has
// succeeded every path out of loadNodes detaches again.
QEV_REVISION(NodeDirectoryEntry);

namespace {

jclass s_class = nullptr;
jmethodID s_init = nullptr;
jfieldID s_name = nullptr, s_comment = nullptr, s_protocol = nullptr, s_host = nullptr, s_service = nullptr,
         s_instance = nullptr;

// The member's bytes, all of its width, without trailing blanks; the field
// keeps its value when nothing is left.
void setBlankTrimmedField(JNIEnv* env, jobject object, jfieldID field, const char* source, size_t width) {
  // The members are fixed-width and blank-padded, so the length comes from the width and not from
  // a terminator. "NODE1   " in 8 bytes has its last non-blank at index 4 and is cut to 5
  // characters; an all-blank member becomes empty.
  std::string text(source, width);
  size_t end = text.find_last_not_of(' ');
  text.resize(end == std::string::npos ? 0 : end + 1);
  if (!text.empty()) setStringField(env, object, field, text);
}

// Overwrites the given sqlca, so an error still held in it must be converted before this call.
void closeScan(unsigned short handle, struct sqlca* ca) {
  std::memset(ca, 0, sizeof *ca);
  sqlencls_api(handle, ca);
}

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_com_dulvaren_db2_NodeDirectoryEntry_init(JNIEnv* env, jclass cls) {
  return QEV_NATIVE_GUARD(env, [&]() -> jboolean {
    const char* kString = "Ljava/lang/String;";
    if ((s_class = static_cast<jclass>(env->NewWeakGlobalRef(cls))) == nullptr) return JNI_FALSE;
    if ((s_init = env->GetMethodID(cls, "<init>", "()V")) == nullptr) return JNI_FALSE;
    if ((s_name = env->GetFieldID(cls, "name", kString)) == nullptr) return JNI_FALSE;
    if ((s_comment = env->GetFieldID(cls, "comment", kString)) == nullptr) return JNI_FALSE;
    if ((s_protocol = env->GetFieldID(cls, "protocol", "C")) == nullptr) return JNI_FALSE;
    if ((s_host = env->GetFieldID(cls, "host", kString)) == nullptr) return JNI_FALSE;
    if ((s_service = env->GetFieldID(cls, "service", kString)) == nullptr) return JNI_FALSE;
    if ((s_instance = env->GetFieldID(cls, "instance", kString)) == nullptr) return JNI_FALSE;
    return JNI_TRUE;
  });
}

JNIEXPORT void JNICALL Java_com_dulvaren_db2_NodeDirectoryEntry_loadNodes(JNIEnv* env, jobject, jobject out) {
  QEV_NATIVE_GUARD(env, [&]() {
    if (throwIfAny(env, attachToContext(env))) return;
    struct sqlca ca;
    std::memset(&ca, 0, sizeof ca);
    unsigned short handle = 0, count = 0;
    sqlenops_api(&handle, &count, &ca);
    // Both codes mean there is nothing to list: the caller's list stays as it is and no exception
    // is raised. Only the empty-directory case closes the scan handle.
    if (ca.sqlcode == SQLE_RC_NODIR || ca.sqlcode == SQLE_RC_NODE_DIR_EMPTY) {
      if (ca.sqlcode == SQLE_RC_NODE_DIR_EMPTY) closeScan(handle, &ca);
      deleteLocal(env, detachFromContext(env));
      return;
    }
    // The throwable is built before closeScan clears ca, but thrown only after the detach, because
    // few JNI calls are allowed while an exception is pending.
    if (jthrowable error = checkError(env, &ca)) {
      closeScan(handle, &ca);
      deleteLocal(env, detachFromContext(env));
      throwIfAny(env, error);
      return;
    }
    for (unsigned short i = 0; i < count; ++i) {
      struct sqleninfo* info = nullptr;
      sqlengne_api(handle, &info, &ca);
      // Leaves the loop rather than the function, so the scan is still closed and the context
      // detached below.
      if (throwIfAny(env, checkError(env, &ca)) || info == nullptr) break;
      jobject entry = env->NewObject(s_class, s_init);
      if (entry == nullptr) break;
      setBlankTrimmedField(env, entry, s_name, info->nodename, sizeof info->nodename);
      setBlankTrimmedField(env, entry, s_comment, info->comment, sizeof info->comment);
      // Going through unsigned char keeps a byte above 0x7F from being sign-extended: 0xC1 becomes
      // 0x00C1, not 0xFFC1.
      if (!env->ExceptionCheck())
        env->SetCharField(entry, s_protocol, static_cast<jchar>(static_cast<unsigned char>(info->protocol)));
      setBlankTrimmedField(env, entry, s_host, info->hostname, sizeof info->hostname);
      setBlankTrimmedField(env, entry, s_service, info->service_name, sizeof info->service_name);
      setBlankTrimmedField(env, entry, s_instance, info->instance_name, sizeof info->instance_name);
      // An entry joins the list only when all its fields were set without an exception; those
      // added earlier stay in the list.
      if (!env->ExceptionCheck()) env->CallBooleanMethod(out, MID_List_add, entry);
      env->DeleteLocalRef(entry);
      if (env->ExceptionCheck()) break;
    }
    // The close reports into its own sqlca, and its error is raised only when the loop left no
    // exception pending, so the first failure is the one the caller sees.
    struct sqlca closing;
    closeScan(handle, &closing);
    deleteLocal(env, detachFromContext(env));
    if (!env->ExceptionCheck()) throwIfAny(env, checkError(env, &closing));
  });
}

}  // extern "C"
