// Natives of com.dulvaren.db2.MiniLogSet: the minilog catalog of the current
// connection's database as MiniLog objects, the operations counted over a
// period, and minilogs turned into redo or undo SQL.
#include <memory>
#include <string>
#include <vector>

#include "JNIRuntime.h"
#include "LogAnalyzer.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/Exception.h"
#include "foundation/Revisor.h"
#include "reports/DB2MinilogSet.h"

// Each native fetches the current connection, notes the cancel count, builds a fresh minilog set
// with the caller's filters, runs the engine on it inside an error-mapped body and detaches the
// connection afterwards. The set lives only inside that body, so it is gone before the detach.
// Catalog listing and operation counting share the filter and open steps, while SQL generation
// runs its own sequence because it has no table or tablespace ids. The Java class and constructor
// looked up by init are the only state kept between calls, and the catalog listing needs them.
QEV_REVISION(MiniLogSet);

namespace {

// A weak global reference, so it does not keep the class loaded; the constructor ID below is valid
// only while that class stays loaded.
jclass s_miniLog = nullptr;
jmethodID s_miniLogInit = nullptr;

// Thrown once a Java exception is already pending, only to unwind out of the mapped body; it
// carries no text of its own.
struct JavaPending {};

// The minilog set of one call on the connection, with the four names applied
// where given.
std::unique_ptr<DB2MinilogSet> prepare(JNIEnv* env, DB2CLIConnection* connection, jstring nodegroup,
                                       jstring tablespace, jstring owner, jstring table) {
  auto set = std::make_unique<DB2MinilogSet>();
  set->SetConnection(connection);
  icu::UnicodeString text;
  // A null name leaves that filter unset. The pending check comes before the setter, so text from
  // a failed conversion never reaches the set.
  auto apply = [&](jstring value, void (DB2LogReport::*setter)(const icu::UnicodeString&)) {
    if (value == nullptr) return;
    getJavaStringNative(env, value, text);
    if (env->ExceptionCheck()) throw JavaPending{};
    (set.get()->*setter)(text);
  };
  apply(nodegroup, &DB2LogReport::SetNodegroup);
  apply(tablespace, &DB2LogReport::SetTablespace);
  apply(owner, &DB2LogReport::SetOwner);
  apply(table, &DB2LogReport::SetTablename);
  return set;
}

// The ids go in before PreConfigure and OpenCatalog, as the names from prepare already have, so
// the catalog is opened with the complete selection.
void openSelected(DB2MinilogSet& set, jint tid, jint fid) {
  set.SetTID(static_cast<int>(tid));
  set.SetFID(static_cast<int>(fid));
  set.PreConfigure();
  set.OpenCatalog(true);
}

// The two-case mapping of the catalog natives: every engine exception, DB2's
// included, as java.lang.Exception with its formatted text.
template <class Body>
bool runAsException(JNIEnv* env, Body&& body) {
  return runMapped(env, __FILE_NAME__, __LINE__, "unknown exception", false, body);
}

jobject newMiniLog(JNIEnv* env, const SCatalogItem& item) {
  // Indexes 0 to 4 are the names and 5 and 6 the transaction ids; the constructor takes the two
  // numeric ids between these groups, so array order is not argument order.
  jstring strings[] = {newJavaStringNative(env, item.GetDataBase()), newJavaStringNative(env, item.GetNodeGroup()),
                       newJavaStringNative(env, item.GetTableSpace()), newJavaStringNative(env, item.GetTableOwner()),
                       newJavaStringNative(env, item.GetTableName()), newJavaStringNative(env, item.GetFirstURID()),
                       newJavaStringNative(env, item.GetLastURID())};
  jobject result = nullptr;
  // JNI does not allow NewObject while an exception is pending, so a failed string conversion
  // leaves the result null.
  if (!env->ExceptionCheck()) {
    // The arguments pass through C varargs, where nothing converts them to the Java types. The
    // jint casts and the order must therefore match the signature given in init exactly.
    result = env->NewObject(
        s_miniLog, s_miniLogInit, strings[0], strings[1], strings[2], strings[3], strings[4],
        static_cast<jint>(item.GetTID()), static_cast<jint>(item.GetFID()), strings[5],
        static_cast<jint>(item.GetFirstTransactionTS()), strings[6], static_cast<jint>(item.GetLastTransactionTS()),
        static_cast<jint>(item.GetBeginOfCoverageTS()), static_cast<jint>(item.GetEndOfCoverageTS()),
        static_cast<jint>(item.GetTransactions()), static_cast<jint>(item.GetInserts()),
        static_cast<jint>(item.GetUpdates()), static_cast<jint>(item.GetDeletes()));
  }
  for (jstring s : strings) deleteLocal(env, s);
  return result;
}

// Whether the entry's coverage spans the asked period; 0 is an open end.
bool spans(const SCatalogItem& item, jint from, jint to) {
  // The coverage must contain the whole period, not just overlap it. For 100 to 200, an entry
  // covering 50 to 250 passes, one covering 120 to 250 fails here and one covering 50 to 180 fails
  // on the next line. A zero on either side skips that comparison.
  if (from != 0 && item.GetBeginOfCoverageTS() != 0 && item.GetBeginOfCoverageTS() > from) return false;
  if (to != 0 && item.GetEndOfCoverageTS() != 0 && item.GetEndOfCoverageTS() < to) return false;
  return true;
}

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_com_dulvaren_db2_MiniLogSet_init(JNIEnv* env, jclass) {
  return QEV_NATIVE_GUARD(env, [&]() -> jboolean {
    jclass cls = env->FindClass("com/dulvaren/db2/MiniLog");
    if (cls == nullptr) return JNI_FALSE;
    s_miniLog = static_cast<jclass>(env->NewWeakGlobalRef(cls));
    env->DeleteLocalRef(cls);
    if (s_miniLog == nullptr) return JNI_FALSE;
    // Five strings, two ints, string, int, string, then seven ints: a change to the Java
    // constructor must be made here and in newMiniLog together.
    s_miniLogInit = env->GetMethodID(
        s_miniLog, "<init>",
        "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;IILjava/lang/"
        "String;ILjava/lang/String;IIIIIII)V");
    return s_miniLogInit != nullptr ? JNI_TRUE : JNI_FALSE;
  });
}

JNIEXPORT void JNICALL Java_com_dulvaren_db2_MiniLogSet_loadCatalog(JNIEnv* env, jclass, jstring nodegroup,
                                                                     jstring tablespace, jint tid, jstring owner,
                                                                     jstring table, jint fid, jint from, jint to,
                                                                     jobject out) {
  QEV_NATIVE_GUARD(env, [&]() {
    DB2CLIConnection* connection = getCurrentCLIConnection(env);
    if (connection == nullptr) return;
    // Taken before any engine work, so a cancel arriving during the open is noticed even if the
    // exit flag has been cleared since.
    const unsigned long generation = LogAnalyzerCancel::Generation();
    runAsException(env, [&] {
      auto set = prepare(env, connection, nodegroup, tablespace, owner, table);
      openSelected(*set, tid, fid);
      // Checked before the first entry is added, so a cancelled open leaves the caller's list
      // untouched instead of partly filled.
      LogAnalyzerCancel::ThrowIfCancelledSince(generation);
      for (const SCatalogItem& item : set->GetCatalog()) {
        if (!spans(item, from, to)) continue;
        jobject miniLog = newMiniLog(env, item);
        if (miniLog == nullptr) throw JavaPending{};
        env->CallBooleanMethod(out, MID_List_add, miniLog);
        // Released on each pass so that a long catalog does not pile up local references; JNI
        // permits this call even with an exception pending from the add.
        env->DeleteLocalRef(miniLog);
        if (env->ExceptionCheck()) throw JavaPending{};
      }
    });
    // Reached after a mapped failure as well as after success, so the connection is detached
    // either way.
    detachConnectionQuietly(connection);
  });
}

JNIEXPORT jint JNICALL Java_com_dulvaren_db2_MiniLogSet_getOperationCount(JNIEnv* env, jclass, jstring nodegroup,
                                                                           jstring tablespace, jint tid,
                                                                           jstring owner, jstring table, jint fid,
                                                                           jint from, jint to) {
  return QEV_NATIVE_GUARD(env, [&]() -> jint {
    DB2CLIConnection* connection = getCurrentCLIConnection(env);
    if (connection == nullptr) return 0;
    const unsigned long generation = LogAnalyzerCancel::Generation();
    jint count = 0;
    runAsException(env, [&] {
      auto set = prepare(env, connection, nodegroup, tablespace, owner, table);
      openSelected(*set, tid, fid);
      const int counted = set->GetOpsCount(from, to);
      LogAnalyzerCancel::ThrowIfCancelledSince(generation);
      // Assigned only after the cancel check, so a failed or cancelled count returns 0 with the
      // Java exception pending, never a partial number.
      count = counted;
    });
    detachConnectionQuietly(connection);
    return count;
  });
}

JNIEXPORT void JNICALL Java_com_dulvaren_db2_MiniLogSet_generateSQL(JNIEnv* env, jclass, jstring nodegroup,
                                                                     jstring tablespace, jstring owner, jstring table,
                                                                     jint begin, jint end, jstring sqlFile,
                                                                     jboolean undo, jint commitScope) {
  QEV_NATIVE_GUARD(env, [&]() {
    DB2CLIConnection* connection = getCurrentCLIConnection(env);
    if (connection == nullptr) return;
    const unsigned long generation = LogAnalyzerCancel::Generation();
    // Does not go through runAsException, so errors here follow the default mapping of runMapped
    // rather than the one used by the catalog natives.
    runMapped(env, __FILE_NAME__, __LINE__, "unknown exception", [&] {
      auto set = prepare(env, connection, nodegroup, tablespace, owner, table);
      if (sqlFile != nullptr) {
        std::string name;
        getJavaStringNative(env, sqlFile, name);
        if (env->ExceptionCheck()) throw JavaPending{};
        set->SetSQLFileName(name.c_str());
      }
      set->SetSQLGen(undo == 1 ? "u" : "r");
      set->SetCommitScope(static_cast<int>(commitScope));
      // Zero leaves the bound unset, matching the open end that 0 means in spans.
      if (begin != 0) set->SetBeginDateTime(static_cast<time_t>(begin));
      if (end != 0) set->SetEndDateTime(static_cast<time_t>(end));
      // All selections and output settings come before this call, and the catalog must be open
      // before GenerateSQL works from it.
      set->PreConfigure();
      set->SetVerbose(4);
      set->OpenCatalog(true);
      set->GenerateSQL();
      // Generation stopped by the exit flag may return normally, so without this check a cut-off
      // script would look like a finished one.
      LogAnalyzerCancel::ThrowIfCancelledSince(generation);
    });
    detachConnectionQuietly(connection);
  });
}

}  // extern "C"
