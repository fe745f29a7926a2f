// Natives of com.dulvaren.db2.Rollforward: a DB2 ROLLFORWARD of the
// connected database, issued from its catalog partition, with the state of
// each partition as a List of RollforwardNodeState.
#include <cstring>
#include <string>
#include <vector>

#include "BackupLists.h"
#include "JNIRuntime.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/Revisor.h"

// Runs a DB2 roll-forward for the connected database and reports the state of each partition that
// replied. init caches the field IDs and the RollforwardNodeState constructor and must succeed
// before callRollforward is used. callRollforward checks its numbers, moves the connection to the
// catalog partition, fills a sqlurf_in from the Java fields and calls sqluroll_api. It then copies
// the reply into an ArrayList and stores the application id in the Java object. The input
// structure holds bare pointers, so the strings and lists behind them must stay alive until that
// call returns.
QEV_REVISION(Rollforward);

namespace {

jclass s_class = nullptr;
jfieldID s_online, s_applicationId, s_tablespaces, s_stopTimestampUTC, s_overflowLogpath, s_node, s_allNodes,
    s_droppedTableId, s_exportDirectory;
jclass s_nodeState = nullptr;
jmethodID s_nodeStateInit = nullptr;

// Stands in when the Java object has no stop time. It lies later than any log record, so DB2
// applies the logs to their end.
const char* kEndOfLogs = "9999-12-31-23.59.59.999999";

// A text member of DB2's reply as a String; null when it is empty.
jstring replyText(JNIEnv* env, const char* field, size_t width) {
  // The search is bounded by the field's width because a text that fills the whole field may have
  // no terminator.
  size_t length = strnlen(field, width);
  return length == 0 ? nullptr : newJavaStringNative(env, std::string(field, length));
}

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_com_dulvaren_db2_Rollforward_init(JNIEnv* env, jclass cls) {
  return QEV_NATIVE_GUARD(env, [&]() -> jboolean {
    if ((s_class = static_cast<jclass>(env->NewWeakGlobalRef(cls))) == nullptr) return JNI_FALSE;
    const char* kString = "Ljava/lang/String;";
    const JavaField fields[] = {{&s_online, "online", "Z"},
                  {&s_applicationId, "applicationId", kString},
                  {&s_tablespaces, "tablespaces", "Ljava/util/List;"},
                  {&s_stopTimestampUTC, "stopTimestampUTC", kString},
                  {&s_overflowLogpath, "overflowLogpath", kString},
                  {&s_node, "node", "I"},
                  {&s_allNodes, "allNodes", "Z"},
                  {&s_droppedTableId, "droppedTableId", kString},
                  {&s_exportDirectory, "exportDirectory", kString}};
    if (!lookupFields(env, cls, fields)) return JNI_FALSE;
    jclass state = env->FindClass("com/dulvaren/db2/RollforwardNodeState");
    if (state == nullptr) return JNI_FALSE;
    s_nodeState = static_cast<jclass>(env->NewWeakGlobalRef(state));
    env->DeleteLocalRef(state);
    if (s_nodeState == nullptr) return JNI_FALSE;
    // The signature takes two ints and four strings. callRollforward passes them in this order:
    // partition, state, next log, first and last archived log, last commit; a change to the Java
    // constructor must be made in both places.
    s_nodeStateInit = env->GetMethodID(
        s_nodeState, "<init>", "(IILjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V");
    return s_nodeStateInit != nullptr ? JNI_TRUE : JNI_FALSE;
  });
}

JNIEXPORT jobject JNICALL Java_com_dulvaren_db2_Rollforward_callRollforward(JNIEnv* env, jobject self, jint action) {
  return QEV_NATIVE_GUARD(env, [&]() -> jobject {
    struct sqlurf_in in;
    // Members that are not assigned below reach DB2 as zero or null.
    std::memset(&in, 0, sizeof in);
    // The caller action and a listed partition are 16 bits wide in DB2: a
    // value that does not fit is refused before any connection is touched,
    // not cut to another action or partition.
    sqluint16 callerAction = 0;
    // For example, 65537 cut to 16 bits would be action 1.
    if (!narrowId(env, action, callerAction, "roll-forward caller action")) return nullptr;
    const jboolean allNodes = env->GetBooleanField(self, s_allNodes);
    const jint node = env->GetIntField(self, s_node);
    const bool online = env->GetBooleanField(self, s_online);
    sqlint16 listedNode = 0;
    // The partition number is checked only when it will be used: allNodes overrides it, and -1
    // selects the catalog partition alone.
    if (!allNodes && node != -1 && !narrowId(env, node, listedNode, "partition number")) return nullptr;
    DB2CLIConnection* connection = getCurrentCLIConnection(env);
    if (connection == nullptr) return nullptr;
    jobject result = nullptr;
    // Declared outside the lambda so that each early return inside it still leads to the free call
    // at the end.
    struct sqlu_tablespace_bkrst_list* list = nullptr;
    runMapped(env, __FILE_NAME__, __LINE__, "unknown exception", [&] {
      connection->Attach();
      // DB2 accepts ROLLFORWARD only on the catalog partition. The attachment to the current
      // partition is given up before the node number changes, then made again to the new one.
      if (connection->GetCurrentNodeNumber() != connection->GetCatalogNodeNumber()) {
        connection->Detach();
        connection->SetNodeNumber(connection->GetCatalogNodeNumber());
        connection->Attach();
      }
      in.version = SQLUM_RFWD_VERSION;
      in.CallerAction = callerAction;
      // Declared ahead of the branches because in.pNodeList may point to it until sqluroll_api has
      // returned.
      sqlint16 nodeList[1] = {0};
      if (allNodes) {
        in.AllNodeFlag = SQLURF_ALL_NODES;
        // NumNodeInfo also sizes the reply array below: one entry per partition here, a single
        // entry in the other two cases.
        in.NumNodeInfo = connection->GetPartitionCount();
      } else if (node == -1) {
        in.AllNodeFlag = SQLURF_CAT_NODE_ONLY;
        in.NumNodeInfo = 1;
      } else {
        in.AllNodeFlag = SQLURF_NODE_LIST;
        in.NumNodes = 1;
        nodeList[0] = listedNode;
        in.pNodeList = nodeList;
        in.NumNodeInfo = 1;
      }
      std::string alias = connection->GetDatabaseAlias();
      in.pDbAlias = alias.data();
      in.pUserName = const_cast<char*>(connection->GetUser());
      in.pPassword = const_cast<char*>(connection->GetPassword());
      jobject stopField = env->GetObjectField(self, s_stopTimestampUTC);
      // Only a null field selects the end of the logs; an empty string is not replaced by it.
      std::string stop = stopField == nullptr ? kEndOfLogs : getStringField(env, self, s_stopTimestampUTC);
      deleteLocal(env, stopField);
      in.pStopTime = stop.data();
      std::string overflow = getStringField(env, self, s_overflowLogpath);
      in.pOverflowLogPath = overflow.data();
      // A failed text conversion leaves an exception pending, and the object reads that follow are
      // not allowed in that state.
      if (env->ExceptionCheck()) return;
      jobject names = env->GetObjectField(self, s_tablespaces);
      list = makeTablespaceList(env, names);
      deleteLocal(env, names);
      if (env->ExceptionCheck()) return;
      in.pTablespaceList = list;
      std::string dropped = getStringField(env, self, s_droppedTableId);
      in.pDroppedTblID = dropped.data();
      std::string exportDir = getStringField(env, self, s_exportDirectory);
      in.pExportDir = exportDir.data();
      in.ConnectMode = online ? 1 : 0;
      if (env->ExceptionCheck()) return;

      // The reply count starts at the number of state entries DB2 may fill.
      const sqlint32 entries = in.NumNodeInfo > 0 ? in.NumNodeInfo : 0;
      // At least one element is allocated, so data() points to real storage even when entries is
      // 0.
      std::vector<struct sqlurf_info> states(entries > 0 ? entries : 1);
      std::memset(states.data(), 0, sizeof(struct sqlurf_info) * states.size());
      char applicationId[SQLU_APPLID_LEN + 1] = {};
      // Goes in as the capacity of states and comes back as the number of entries DB2 filled.
      sqlint32 replies = entries;
      struct sqlurf_out out;
      out.pApplicationId = applicationId;
      out.pNumReplies = &replies;
      out.pNodeInfo = states.data();
      struct sqlca ca;
      std::memset(&ca, 0, sizeof ca);
      sqluroll_api(&in, &out, &ca);
      // On an error the lambda ends here: the application id is not stored and result stays null.
      if (throwIfAny(env, checkError(env, &ca))) return;
      applicationId[SQLU_APPLID_LEN] = '\0';
      if (applicationId[0] != '\0') setStringField(env, self, s_applicationId, applicationId);
      if (env->ExceptionCheck()) return;
      // DB2 never fills more entries than it was given.
      if (replies < 0 || replies > entries) replies = entries;
      jobject states_list = env->NewObject(Class_ArrayList, MID_ArrayList_init, static_cast<jint>(replies));
      if (states_list == nullptr) return;
      for (sqlint32 i = 0; i < replies && !env->ExceptionCheck(); ++i) {
        const sqlurf_info& s = states[i];
        // Empty texts become null arguments for the Java constructor.
        jstring next = replyText(env, s.nextarclog, sizeof s.nextarclog);
        jstring first = replyText(env, s.firstarcdel, sizeof s.firstarcdel);
        jstring last = replyText(env, s.lastarcdel, sizeof s.lastarcdel);
        jstring commit = replyText(env, s.lastcommit, sizeof s.lastcommit);
        // No object may be created while one of the four conversions has an exception pending. The
        // null that results skips the add, and the loop condition then ends the loop.
        jobject state = env->ExceptionCheck() ? nullptr
                                              : env->NewObject(s_nodeState, s_nodeStateInit, static_cast<jint>(s.nodenum),
                                                               static_cast<jint>(s.state), next, first, last, commit);
        if (state != nullptr) env->CallBooleanMethod(states_list, MID_List_add, state);
        // The references are dropped on every pass, so a database with many partitions does not
        // fill the local reference table.
        deleteLocal(env, state);
        deleteLocal(env, next);
        deleteLocal(env, first);
        deleteLocal(env, last);
        deleteLocal(env, commit);
      }
      result = states_list;
    });
    // Reached after normal completion and after every early return in the lambda alike.
    freeTablespaceList(list);
    return endWithResult(env, connection, result);
  });
}

}  // extern "C"
