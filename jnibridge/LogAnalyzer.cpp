// Natives of com.dulvaren.db2.LogAnalyzer: one detailed log report on the
// calling thread's connection, its lines reaching the GUI as UI events, and
// the cancel request another Java thread makes while it runs.
#include "LogAnalyzer.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "JNIRuntime.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/Exception.h"
#include "foundation/ExceptionArgs.h"
#include "foundation/FileHelpers.h"
#include "foundation/LogUtils.h"
#include "foundation/Revisor.h"
#include "foundation/SigHandler.h"
#include "reports/DB2DetLogReport.h"

QEV_REVISION(LogAnalyzer);

namespace {

// The report of the running analysis; null when none runs. Claimed with one
// compare-and-swap so that two calls cannot both find it free.
std::atomic<DB2DetLogReport*> s_pLogReport{nullptr};
std::atomic<unsigned long> s_nCancelRequests{0};
// Orders cancel's test and raise of the flag against the clearing at the
// end of an analysis, so that a late request never outlives the analysis it
// was meant for and stops the next one.
std::mutex s_cancelMutex;

bool isTrue(jboolean value) { return value == 1; }

// A Java exception is pending (a text could not be converted): the error
// mapping leaves it as it is.
struct JavaPending {};

bool bytes(JNIEnv* env, jstring text, std::string& out) {
  if (text == nullptr) return false;
  getJavaStringNative(env, text, out);
  if (env->ExceptionCheck()) throw JavaPending{};
  return true;
}

bool unicode(JNIEnv* env, jstring text, icu::UnicodeString& out) {
  if (text == nullptr) return false;
  getJavaStringNative(env, text, out);
  if (env->ExceptionCheck()) throw JavaPending{};
  return true;
}

// The 29 values of callLogAnalysis as the GUI passes them.
struct AnalysisArgs {
  jstring action;
  jint beginTime, endTime;
  jstring authIds, nodegroup, tablespace, owner, tableList, urid;
  jboolean sysIgnore, amnesic, detail;
  jstring columnName, columnValue;
  jboolean undo, redo, csv;
  jint commitScope;
  jstring sqlFile, userLogPath, backupPaths;
  jboolean summaryFirst;
  jint tid, fid;
  jboolean neverBackups, neverPageFiles;
  jstring lfids, lsnSet;
  jboolean ddl;
};

void configure(JNIEnv* env, DB2DetLogReport& report, DB2CLIConnection& connection, const AnalysisArgs& a) {
  const bool remote = connection.IsRemote();
  std::string text;
  icu::UnicodeString utext;
  if (bytes(env, a.action, text)) report.SetAction(text);
  if (unicode(env, a.authIds, utext)) report.SetAuthIdList(utext);
  if (unicode(env, a.nodegroup, utext)) report.SetNodegroup(utext);
  if (unicode(env, a.tablespace, utext)) report.SetTablespace(utext);
  if (unicode(env, a.owner, utext)) report.SetOwner(utext);
  if (unicode(env, a.tableList, utext)) report.SetTableList(utext);
  if (bytes(env, a.urid, text)) report.SetURID(text);
  if (bytes(env, a.lsnSet, text)) report.SetLSNSet(text);
  if (bytes(env, a.userLogPath, text))
    report.SetUserLogPath(text);
  else if (remote)
    throw ExceptionArgs("QEV0347E");

  const bool hasBackupPaths = bytes(env, a.backupPaths, text);
  if (hasBackupPaths) {
    std::vector<std::string> paths;
    SplitPathsStrBySemicolon(text.c_str(), paths, false, nullptr);
    report.SetBackupBasePaths(paths);
  }
  if (a.beginTime != 0) report.SetBeginDateTime(static_cast<time_t>(a.beginTime));
  if (a.endTime != 0) report.SetEndDateTime(static_cast<time_t>(a.endTime));
  if (a.tid != -1) report.SetTID(static_cast<int>(a.tid));
  if (a.fid != -1) report.SetFID(static_cast<int>(a.fid));
  report.SetSysIgnore(isTrue(a.sysIgnore));
  report.SetAmnesic(isTrue(a.amnesic));
  report.SetVerbose(4);
  if (isTrue(a.detail)) report.SetDetail(true);
  report.SetCommitScope(static_cast<int>(a.commitScope));
  if (isTrue(a.redo))
    report.SetSQLGen(isTrue(a.csv) ? "rd" : "r");
  else if (isTrue(a.undo))
    report.SetSQLGen(isTrue(a.csv) ? "ud" : "u");
  if (bytes(env, a.sqlFile, text)) report.SetSQLFileName(text.c_str());
  icu::UnicodeString value;
  if (a.columnName != nullptr && a.columnValue != nullptr) {
    unicode(env, a.columnName, utext);
    unicode(env, a.columnValue, value);
    report.SetColumnName(utext);
    report.SetColumnValue(value);
  }

  report.SetNeverAccessBackups(isTrue(a.neverBackups));
  report.SetNeverAccessPageFiles(isTrue(a.neverPageFiles));
  if (!hasBackupPaths && remote) report.SetNeverAccessBackups(true);
  if (isTrue(a.neverBackups) && isTrue(a.neverPageFiles)) report.SetAmnesic(true);
  if (bytes(env, a.lfids, text)) {
    if (remote && text.find('A') != std::string::npos) throw Exception("QEV0346E");
    report.SetLFIDs(text);
    report.SetSysStgRO(true);
    if (!IsLFIDsBoundsValid(report.GetLFIDs())) throw ExceptionArgs("QEV0320E");
  }
  if (remote) {
    report.SetNeverAccessPageFiles(true);
    report.SetOptionX();
  }
  report.SetDDLGeneration(isTrue(a.ddl));
  report.PreConfigure();
}

void run(DB2DetLogReport& report, bool summaryFirst) {
  if (summaryFirst) {
    report.SetDetail(false);
    report.Open();
    report.Print();
    report.Close();
    report.SetDetail(true);
  }
  report.Open();
  report.Print();
  report.Close();
}

void analyse(JNIEnv* env, const AnalysisArgs& args) {
  // The busy test and the claim are one step: the report exists before it
  // is offered, and only the call whose swap succeeds goes on.
  // The report needs the application object: making it is the first
  // engine work of the call, and its failure is mapped like any other.
  std::unique_ptr<DB2DetLogReport> owned;
  if (!runMapped(env, __FILE_NAME__, __LINE__, "unknown exception",
                 [&] { owned = std::make_unique<DB2DetLogReport>(); }))
    return;
  DB2DetLogReport* report = owned.get();
  DB2DetLogReport* expected = nullptr;
  if (!s_pLogReport.compare_exchange_strong(expected, report)) {
    throwNew(env, Class_Exception, "Log Analysis is already running");
    return;
  }
  const unsigned long generation = LogAnalyzerCancel::Generation();
  DB2CLIConnection* connection = getCurrentCLIConnection(env);
  if (connection == nullptr) {
    s_pLogReport.store(nullptr);
    return;
  }
  bool completed = runMapped(env, __FILE_NAME__, __LINE__, "unknown exception", [&] {
    report->SetConnection(connection);
    configure(env, *report, *connection, args);
    run(*report, isTrue(args.summaryFirst));
    owned.reset();
    report = nullptr;
    s_pLogReport.store(nullptr);
    LogAnalyzerCancel::ThrowIfCancelledSince(generation);
  });
  if (!completed && report != nullptr) {
    try {
      report->Close();
    } catch (...) {
      // the exception already raised stays the one reported
    }
    owned.reset();
    s_pLogReport.store(nullptr);
  }
  detachConnectionQuietly(connection);
  std::lock_guard<std::mutex> lock(s_cancelMutex);
  g_bExitSignalReceived.store(false);
}

}  // namespace

namespace LogAnalyzerCancel {

unsigned long Generation() { return s_nCancelRequests.load(); }

void ThrowIfCancelledSince(unsigned long generation) {
  if (s_nCancelRequests.load() != generation) throw Exception("QEV0995E");
}

}  // namespace LogAnalyzerCancel

extern "C" {

JNIEXPORT void JNICALL Java_com_dulvaren_db2_LogAnalyzer_callLogAnalysis(
    JNIEnv* env, jclass, jstring action, jint beginTime, jint endTime, jstring authIds, jstring nodegroup,
    jstring tablespace, jstring owner, jstring tableList, jstring urid, jboolean sysIgnore, jboolean amnesic,
    jboolean detail, jstring columnName, jstring columnValue, jboolean undo, jboolean redo, jboolean csv,
    jint commitScope, jstring sqlFile, jstring userLogPath, jstring backupPaths, jboolean summaryFirst, jint tid,
    jint fid, jboolean neverBackups, jboolean neverPageFiles, jstring lfids, jstring lsnSet, jboolean ddl) {
  QEV_NATIVE_GUARD(env, [&]() {
    const AnalysisArgs args{action,     beginTime,   endTime,     authIds,      nodegroup,    tablespace,
                            owner,      tableList,   urid,        sysIgnore,    amnesic,      detail,
                            columnName, columnValue, undo,        redo,         csv,          commitScope,
                            sqlFile,    userLogPath, backupPaths, summaryFirst, tid,          fid,
                            neverBackups, neverPageFiles, lfids,  lsnSet,       ddl};
    analyse(env, args);
  });
}

JNIEXPORT void JNICALL Java_com_dulvaren_db2_LogAnalyzer_cancel(JNIEnv* env, jclass) {
  QEV_NATIVE_GUARD(env, [&]() {
    std::lock_guard<std::mutex> lock(s_cancelMutex);
    if (s_pLogReport.load() != nullptr) {
      ++s_nCancelRequests;
      g_bExitSignalReceived.store(true);
    }
  });
}

}  // extern "C"
