// Natives of com.dulvaren.db2.HistoryFile: a scan of the recovery history of
// the connected database, handed entry by entry to the static Java
// callbacks of HistoryFile, which collect them into the caller's List.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <db2ApiDf.h>

#include "JNIRuntime.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/Revisor.h"

// Opens a DB2 history scan, sizes one request from the answer and refills that request row by row,
// handing each wanted entry to Java. The init native caches the HistoryFile class and its
// callbacks and must have run before loadEntries, which uses them. loadEntries filters by
// operation and passes an entry to processEntry or, for 'B', to addBackup; both turn the entry
// into Java objects, call back with the caller's list and drop their local references. A pending
// Java exception ends the row loop, after which the scan is closed, the request freed and the
// connection detached.
QEV_REVISION(HistoryFile);

namespace {

// A weak global reference, so this cache does not keep the Java class from being unloaded. The
// method IDs beside it are valid only while that class stays loaded.
jclass s_class = nullptr;
jmethodID s_processEntry = nullptr;
jmethodID s_addBackupImage = nullptr;
jmethodID s_addBackupLocation = nullptr;

// Tells DB2 which layout the structures have; the open, get and close calls of one scan must all
// pass the same value.
constexpr db2Uint32 kHistoryVersion = db2Version710;

// Buffer sizes of the entry's texts (the db2Char input lengths).
constexpr db2Uint32 kObjectPart = 18, kEndTime = 15, kFirstLog = 13, kLastLog = 13, kID = 25, kQualifier = 31,
                    kTableName = 129, kLocation = 256, kComment = 31, kCommandText = 2097153, kTablespace = 19;

// Zeroed memory of size + 1 bytes: kObjectPart of 18 gives 19 bytes and an iLength of 18, so index
// 18 can still take a terminator. When memory runs out iLength becomes 0, so no length is claimed
// for a null buffer.
void allocText(db2Char& text, db2Uint32 size) {
  text.pioData = static_cast<char*>(std::calloc(size + 1, 1));
  text.iLength = text.pioData != nullptr ? size : 0;
  text.oLength = 0;
}

// Also takes a half-built request: the structures come from calloc, so pointers not yet filled are
// null and std::free ignores them. The texts must go before the structure that points to them.
void freeHistoryData(db2HistoryGetEntryStruct* request) {
  if (request == nullptr) return;
  if (db2HistoryData* data = request->pioHistData) {
    db2Char* texts[] = {&data->oObjectPart, &data->oEndTime,        &data->oFirstLog, &data->oLastLog,
                        &data->oID,         &data->oTableQualifier, &data->oTableName, &data->oLocation,
                        &data->oComment,    &data->oCommandText};
    for (db2Char* text : texts) std::free(text->pioData);
    // Runs over iNumTablespaces, the number of elements allocated, and not over oNumTablespaces,
    // which DB2 sets for the entry it returns.
    for (db2Uint32 i = 0; data->poTablespace != nullptr && i < data->iNumTablespaces; ++i)
      std::free(data->poTablespace[i].pioData);
    std::free(data->poTablespace);
    std::free(data->poEventSQLCA);
    std::free(data);
  }
  std::free(request);
}

// DB2's get-entry request for whole entries with a buffer for every text
// and for maxTablespaces table-space names; null when memory runs out.
// Each buffer holds one byte more than its input length, for the
// terminator the String conversion writes.
db2HistoryGetEntryStruct* allocHistoryData(db2Uint32 maxTablespaces) {
  auto* request = static_cast<db2HistoryGetEntryStruct*>(std::calloc(1, sizeof(db2HistoryGetEntryStruct)));
  if (request == nullptr) return nullptr;
  request->iCallerAction = DB2HISTORY_GET_ALL;
  auto* data = static_cast<db2HistoryData*>(std::calloc(1, sizeof(db2HistoryData)));
  request->pioHistData = data;
  if (data == nullptr) {
    freeHistoryData(request);
    return nullptr;
  }
  // Copies exactly eight letters, without a terminating zero.
  std::memcpy(data->ioHistDataID, "SQLUHINF", 8);
  allocText(data->oObjectPart, kObjectPart);
  allocText(data->oEndTime, kEndTime);
  allocText(data->oFirstLog, kFirstLog);
  allocText(data->oLastLog, kLastLog);
  allocText(data->oID, kID);
  allocText(data->oTableQualifier, kQualifier);
  allocText(data->oTableName, kTableName);
  allocText(data->oLocation, kLocation);
  allocText(data->oComment, kComment);
  // By far the largest buffer, a little over two megabytes, so a request is costly to build;
  // loadEntries makes one and reuses it for all rows.
  allocText(data->oCommandText, kCommandText);
  data->poEventSQLCA = static_cast<struct sqlca*>(std::calloc(1, sizeof(struct sqlca)));
  // With no table spaces to hold there is no array and iNumTablespaces stays 0, which makes
  // newStringArrayList return an empty list.
  if (maxTablespaces > 0) {
    data->poTablespace = static_cast<db2Char*>(std::calloc(maxTablespaces, sizeof(db2Char)));
    if (data->poTablespace != nullptr) {
      // Set only once the array exists, so a loop over this count cannot index a null array.
      data->iNumTablespaces = maxTablespaces;
      for (db2Uint32 i = 0; i < maxTablespaces; ++i) allocText(data->poTablespace[i], kTablespace);
    }
  }
  bool complete = data->oCommandText.pioData != nullptr && data->poEventSQLCA != nullptr &&
                  (maxTablespaces == 0 || data->poTablespace != nullptr);
  for (db2Uint32 i = 0; complete && i < data->iNumTablespaces; ++i)
    complete = data->poTablespace[i].pioData != nullptr;
  if (!complete) {
    freeHistoryData(request);
    return nullptr;
  }
  return request;
}

// A String of an entry text, or null for an empty one.
jstring textOf(JNIEnv* env, db2Char& text) {
  // An output length above the buffer's input length is cut to it: a comment reported as 40 bytes
  // in a buffer of 31 is read as 31.
  if (text.oLength > text.iLength) text.oLength = text.iLength;
  return newJavaStringNative(env, &text);
}

// The entry's table-space names, as a new ArrayList.
jobject newStringArrayList(JNIEnv* env, db2HistoryData& data) {
  // No Java object may be created while an exception is pending, so a failure in the caller's
  // earlier conversions ends here with null.
  if (env->ExceptionCheck()) return nullptr;
  // The smaller count wins: 5 reported names with room for 3 give a list of 3, and elements beyond
  // the array are not read.
  db2Uint32 count = data.oNumTablespaces < data.iNumTablespaces ? data.oNumTablespaces : data.iNumTablespaces;
  jobject list = env->NewObject(Class_ArrayList, MID_ArrayList_init, static_cast<jint>(count));
  if (list == nullptr) return nullptr;
  for (db2Uint32 i = 0; i < count; ++i) {
    db2Char& name = data.poTablespace[i];
    if (name.oLength > name.iLength) name.oLength = name.iLength;
    name.pioData[name.oLength] = '\0';
    // The char overload turns a name of length 0 into an empty String, so it keeps its place in
    // the list; the db2Char overload would give null, which ends the loop below.
    jstring value = newJavaStringNative(env, static_cast<const char*>(name.pioData));
    if (value == nullptr) break;
    env->CallBooleanMethod(list, MID_List_add, value);
    // Released in each round, so that a long list of names does not fill the VM's local reference
    // table.
    env->DeleteLocalRef(value);
    if (env->ExceptionCheck()) break;
  }
  return list;
}

// Builds all arguments first and checks once before the callback. That works because the
// conversions return null without a JNI call that could fail when an exception is already pending,
// so the first failure is kept and the callback is skipped.
void processEntry(JNIEnv* env, jclass cls, jobject out, DB2CLIConnection* connection, db2HistoryData& data) {
  jstring alias = newJavaStringNative(env, connection->GetDatabaseAlias());
  jstring texts[9] = {textOf(env, data.oObjectPart),      textOf(env, data.oEndTime),  textOf(env, data.oFirstLog),
                      textOf(env, data.oLastLog),         textOf(env, data.oID),       textOf(env, data.oTableQualifier),
                      textOf(env, data.oTableName),       textOf(env, data.oLocation), textOf(env, data.oComment)};
  // Six bytes of two hex digits each plus the terminator make 13: the bytes 00 00 01 A0 00 0C
  // become 000001A0000C.
  char lsn[13];
  const unsigned char* b = data.oLastLSN.lsnChar;
  std::snprintf(lsn, sizeof lsn, "%2.2X%2.2X%2.2X%2.2X%2.2X%2.2X", b[0], b[1], b[2], b[3], b[4], b[5]);
  jstring lastLsn = newJavaStringNative(env, lsn);
  // The SQLCA stored in the entry describes the recorded operation, not this read. Its exception
  // object is therefore passed to Java as an argument and not thrown; it is null for the sqlcodes
  // 0 and 100.
  jthrowable event = data.poEventSQLCA != nullptr ? checkError(env, data.poEventSQLCA) : nullptr;
  jobject tablespaces = newStringArrayList(env, data);
  if (!env->ExceptionCheck()) {
    env->CallStaticVoidMethod(cls, s_processEntry, out, alias, texts[0], texts[1], texts[2], texts[3], texts[4],
                              texts[5], texts[6], texts[7], texts[8], lastLsn, event, tablespaces,
                              static_cast<jbyte>(data.oOperation), static_cast<jbyte>(data.oObject),
                              static_cast<jbyte>(data.oOptype), static_cast<jbyte>(data.oStatus),
                              static_cast<jbyte>(data.oDeviceType));
  }
  // One native call can walk through thousands of rows, and local references are otherwise
  // released only when it returns.
  deleteLocal(env, alias);
  for (jstring text : texts) deleteLocal(env, text);
  deleteLocal(env, lastLsn);
  deleteLocal(env, event);
  deleteLocal(env, tablespaces);
}

// The backup callbacks: only successful backups, and without an object name
// only database backups; a further session of an image gives its location.
void addBackup(JNIEnv* env, jclass cls, jobject out, DB2CLIConnection* connection, db2HistoryData& data,
               bool objectNamed) {
  if (data.oOperation != 'B') return;
  // A positive sqlcode counts as well: a backup that ended with a warning is left out.
  if (data.poEventSQLCA == nullptr || data.poEventSQLCA->sqlcode != 0) return;
  if (!objectNamed && data.oObject != 'D') return;
  db2Uint32 partLength = data.oObjectPart.oLength;
  // The last three of 17 bytes are the session number: an object part ending in 002 adds a
  // location, while one ending in 001, or of another length, adds an image. The length is tested
  // first, so bytes 14 to 16 are known to be filled.
  bool furtherSession = partLength == 17 && std::memcmp(data.oObjectPart.pioData + 14, "001", 3) != 0;
  jstring objectPart = textOf(env, data.oObjectPart);
  jstring location = textOf(env, data.oLocation);
  if (furtherSession) {
    if (!env->ExceptionCheck()) env->CallStaticVoidMethod(cls, s_addBackupLocation, out, objectPart, location);
  } else {
    jstring instance = newJavaStringNative(env, connection->GetInstance());
    jstring alias = newJavaStringNative(env, connection->GetDatabaseAlias());
    jstring endTime = textOf(env, data.oEndTime);
    jstring firstLog = textOf(env, data.oFirstLog);
    jstring lastLog = textOf(env, data.oLastLog);
    jstring comment = textOf(env, data.oComment);
    jobject tablespaces = newStringArrayList(env, data);
    if (!env->ExceptionCheck()) {
      env->CallStaticVoidMethod(cls, s_addBackupImage, out, instance, alias,
                                static_cast<jshort>(connection->GetCatalogNodeNumber()),
                                static_cast<jshort>(connection->GetCurrentNodeNumber()), objectPart, endTime, firstLog,
                                lastLog, location, tablespaces, static_cast<jbyte>(data.oObject),
                                static_cast<jbyte>(data.oStatus), static_cast<jbyte>(data.oDeviceType),
                                static_cast<jbyte>(data.oOptype), comment);
    }
    deleteLocal(env, instance);
    deleteLocal(env, alias);
    deleteLocal(env, endTime);
    deleteLocal(env, firstLog);
    deleteLocal(env, lastLog);
    deleteLocal(env, comment);
    deleteLocal(env, tablespaces);
  }
  deleteLocal(env, objectPart);
  deleteLocal(env, location);
}

}  // namespace

extern "C" {

// Returns false at the first failed step, leaving the later method IDs null; a failed method
// lookup also leaves its Java error pending.
JNIEXPORT jboolean JNICALL Java_com_dulvaren_db2_HistoryFile_init(JNIEnv* env, jclass cls) {
  return QEV_NATIVE_GUARD(env, [&]() -> jboolean {
    if ((s_class = static_cast<jclass>(env->NewWeakGlobalRef(cls))) == nullptr) return JNI_FALSE;
    // The three descriptors must match the argument order and types of the CallStaticVoidMethod
    // calls above. Those arguments are variadic, so the C++ compiler cannot notice a difference;
    // change both sides together.
    s_processEntry = env->GetStaticMethodID(
        cls, "processEntry",
        "(Ljava/util/List;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;"
        "Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;"
        "Ljava/sql/SQLException;Ljava/util/List;BBBBB)V");
    if (s_processEntry == nullptr) return JNI_FALSE;
    s_addBackupImage = env->GetStaticMethodID(
        cls, "addBackupImage",
        "(Ljava/util/List;Ljava/lang/String;Ljava/lang/String;SSLjava/lang/String;Ljava/lang/String;"
        "Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/util/List;BBBBLjava/lang/String;)V");
    if (s_addBackupImage == nullptr) return JNI_FALSE;
    s_addBackupLocation =
        env->GetStaticMethodID(cls, "addBackupLocation", "(Ljava/util/List;Ljava/lang/String;Ljava/lang/String;)V");
    return s_addBackupLocation != nullptr ? JNI_TRUE : JNI_FALSE;
  });
}

// An operation of 0 sends every entry, backups included, to processEntry. 'B' selects backups and
// sends them to addBackup; another letter selects its own entries for processEntry. This choice is
// made here, after DB2 has delivered the entry.
JNIEXPORT void JNICALL Java_com_dulvaren_db2_HistoryFile_loadEntries(JNIEnv* env, jobject, jshort callerAction,
                                                                   jbyte operation, jstring timestamp,
                                                                   jstring objectName, jobject out) {
  QEV_NATIVE_GUARD(env, [&]() {
    DB2CLIConnection* connection = getCurrentCLIConnection(env);
    if (connection == nullptr) return;
    // Declared outside the mapped block, so that an early return inside the block still reaches
    // the freeing below.
    db2HistoryGetEntryStruct* request = nullptr;
    runMapped(env, __FILE_NAME__, __LINE__, "unknown exception", [&] {
      std::string alias = connection->GetDatabaseAlias();
      std::string time, object;
      getJavaStringNative(env, timestamp, time);
      getJavaStringNative(env, objectName, object);
      // A null timestamp or name is no failure: it leaves the std::string empty, and DB2 then gets
      // a pointer to a terminator rather than a null pointer.
      if (env->ExceptionCheck()) return;
      // The weak reference must become a strong one before use; the result is null when the class
      // has been unloaded.
      jclass cls = static_cast<jclass>(env->NewLocalRef(s_class));
      if (cls == nullptr) return;
      db2HistoryOpenStruct open;
      std::memset(&open, 0, sizeof open);
      open.piDatabaseAlias = alias.data();
      open.piTimestamp = time.data();
      open.piObjectName = object.data();
      open.iCallerAction = static_cast<db2Uint16>(callerAction);
      struct sqlca ca;
      std::memset(&ca, 0, sizeof ca);
      db2HistoryOpenScan(kHistoryVersion, &open, &ca);
      // Noted before the checks below, because a positive sqlcode raises an SQLWarning although
      // the scan is open and holds a handle.
      bool opened = ca.sqlcode >= 0;
      // A failed or warned open and an empty history both leave request null, and the row loop
      // then does not run at all.
      if (!throwIfAny(env, checkError(env, &ca)) && open.oNumRows != 0) {
        request = allocHistoryData(open.oMaxTbspaces);
        if (request == nullptr) throwOutOfMemory(env);
      }
      for (db2Uint32 row = 0; request != nullptr && !env->ExceptionCheck() && row < open.oNumRows; ++row) {
        request->iHandle = open.oHandle;
        db2HistoryGetEntry(kHistoryVersion, request, &ca);
        if (throwIfAny(env, checkError(env, &ca))) break;
        db2HistoryData& data = *request->pioHistData;
        if (operation == 0) {
          processEntry(env, cls, out, connection, data);
        } else if (data.oOperation == static_cast<char>(operation)) {
          // Looks at the Java argument and not at the converted text, so an empty name still
          // counts as named and lifts the limit to database backups.
          if (operation == 'B')
            addBackup(env, cls, out, connection, data, objectName != nullptr);
          else
            processEntry(env, cls, out, connection, data);
        }
      }
      // The scan is closed whatever happened once it was opened (a warning
      // of the open included).
      if (opened) {
        db2Uint16 handle = open.oHandle;
        struct sqlca closing;
        std::memset(&closing, 0, sizeof closing);
        db2HistoryCloseScan(kHistoryVersion, &handle, &closing);
        // A close failure is reported only when nothing else is pending, so it cannot hide the
        // error that ended the loop. The close call itself is not a JNI call and may run with an
        // exception pending.
        if (!env->ExceptionCheck()) throwIfAny(env, checkError(env, &closing));
      }
      env->DeleteLocalRef(cls);
    });
    freeHistoryData(request);
    detachConnectionQuietly(connection);
  });
}

}  // extern "C"
