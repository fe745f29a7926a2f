// Table-space lists, session paths and pinned vendor options of the
// recovery natives.
#include "BackupLists.h"

#include <cstdio>
#include <cstdlib>

#include "JNIRuntime.h"
#include "foundation/Revisor.h"
#include "foundation/TimeStamps.h"

// Turns Java Lists of Strings into the forms DB2 calls need: a heap-allocated table-space list, or
// the file paths of a backup image's sessions. Both builders ask sizeOf for the element count
// first and then let forEachString walk the List, with a lambda storing each element. Failures
// travel as pending Java exceptions. PinnedBytes stands apart and ties a Java byte array's
// elements to a C++ scope.
QEV_REVISION(BackupLists);

namespace {

// The elements of a Java List of Strings, each handed to take(i, string);
// false with a Java exception pending when one is not a String.
template <class Take>
bool forEachString(JNIEnv* env, jobject list, jint count, Take&& take) {
  jobject iterator = env->CallObjectMethod(list, MID_List_iterator);
  if (env->ExceptionCheck()) return false;
  bool ok = true;
  // The walk relies on count instead of asking hasNext; should the List run out early, next throws
  // and the check below ends the loop.
  for (jint i = 0; ok && i < count; ++i) {
    jobject element = env->CallObjectMethod(iterator, MID_Iterator_next);
    if (env->ExceptionCheck()) {
      ok = false;
    } else if (element == nullptr || !env->IsInstanceOf(element, Class_String)) {
      throwIllegalArgument(env, "list element is not a String");
      ok = false;
    } else {
      ok = take(i, static_cast<jstring>(element)) && !env->ExceptionCheck();
    }
    // Released each round, so that a long List does not pile up local references until the native
    // returns.
    deleteLocal(env, element);
  }
  deleteLocal(env, iterator);
  return ok;
}

// The size of a list that must be given; -1 with the exception pending.
jint sizeOf(JNIEnv* env, jobject list) {
  if (env->ExceptionCheck()) return -1;
  if (list == nullptr) {
    throwIllegalArgument(env, "list is null");
    return -1;
  }
  return listSize(env, list);
}

}  // namespace

struct sqlu_tablespace_bkrst_list* makeTablespaceList(JNIEnv* env, jobject names) {
  jint count = sizeOf(env, names);
  // Covers both -1 (exception pending) and 0 (empty List, no exception); callers tell them apart
  // with ExceptionCheck.
  if (count <= 0) return nullptr;
  auto* list = allocEntries<struct sqlu_tablespace_bkrst_list>(env, 1);
  if (list == nullptr) return nullptr;
  list->tablespace = allocEntries<struct sqlu_tablespace_entry>(env, count);
  if (list->tablespace == nullptr) {
    std::free(list);
    return nullptr;
  }
  list->num_entry = count;
  bool ok = forEachString(env, names, count, [&](jint i, jstring name) {
    // The extra byte leaves room for the terminating null; a negative result stops the walk and
    // the half-filled list is freed below.
    return getJavaStringNative(env, name, list->tablespace[i].tablespace_entry, SQLU_MAX_TBS_NAME_LEN + 1) >= 0;
  });
  if (!ok) {
    freeTablespaceList(list);
    return nullptr;
  }
  return list;
}

void freeTablespaceList(struct sqlu_tablespace_bkrst_list* list) {
  if (list == nullptr) return;
  std::free(list->tablespace);
  std::free(list);
}

void makeBackupImagePaths(JNIEnv* env, jobject locations, std::vector<std::string>& paths,
                          const std::string& instance, const std::string& database, short node, short catalogNode,
                          unsigned char type, long timestamp, char mediaType) {
  jint count = sizeOf(env, locations);
  if (count < 0) return;
  const bool disk = mediaType == 'D' || mediaType == 'T';
  const std::string time = disk ? tstamp2str(timestamp, 1) : std::string();
  // The walk's result is dropped, so paths may hold some entries after a failure and the caller
  // must check for a pending exception.
  forEachString(env, locations, count, [&](jint i, jstring element) {
    std::string location;
    getJavaStringNative(env, element, location);
    if (!disk) {
      paths.push_back(location);
      return true;
    }
    char tail[64];
    // Sessions count from 1: with node 0 and catalog node 0 the first location ends in
    // .NODE0000.CATN0000.<time>.001.
    std::snprintf(tail, sizeof tail, ".NODE%4.4d.CATN%4.4hd.%s.%3.3d", static_cast<int>(node), catalogNode,
                  time.c_str(), static_cast<int>(i + 1));
    paths.push_back(location + "/" + database + (type == 0 ? ".0." : ".3.") + instance + tail);
    return true;
  });
}

PinnedBytes::PinnedBytes(JNIEnv* env, jbyteArray array) : m_env(env), m_array(array) {
  if (array == nullptr) return;
  m_bytes = env->GetByteArrayElements(array, nullptr);
  // The size is set only once the elements are held, so a null pointer goes with size 0.
  if (m_bytes != nullptr) m_size = static_cast<sqluint32>(env->GetArrayLength(array));
}

PinnedBytes::~PinnedBytes() {
  // Mode 0 copies changes back and frees the elements; it needs the env and array reference still
  // valid, so the object must not outlive the native call.
  if (m_bytes != nullptr) m_env->ReleaseByteArrayElements(m_array, m_bytes, 0);
}
