// Natives of com.dulvaren.db2.CLIConnection: the GUI's handle on one DB2
// connection. The Java object owns the DB2CLIConnection whose address its
// "peer" field holds; each forwarding native makes the connection's
// context current for its call and detaches it at the end.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include <sqlenv.h>

#include "JNIRuntime.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/Revisor.h"

// Forwards the Java object's native methods to the DB2CLIConnection whose address is kept in its
// peer field. init caches the field and constructor IDs and has to run before the natives that use
// them; n_init creates the connection and n_term deletes it. In between, most natives go through
// forward, which reads the peer, makes its context current, runs one call and detaches again, so
// no context stays current between such calls. n_setCurrent is the exception and leaves the
// context current. The default instance and registry queries use no peer and run on the shared
// context.
QEV_REVISION(CLIConnection);

namespace {

jclass s_classCLIConnection = nullptr;
// Set by init and read by getConnectionPeer for every access to the native connection.
jfieldID s_fidPeer = nullptr;
// A weak global reference lets the class be unloaded, unlike a strong one, yet can be used beyond
// the native call that made it, which a local reference cannot.
jclass s_classAttachInfo = nullptr;
jmethodID s_midAttachInfoInit = nullptr;

// The connection of the object, its context made current; throws the
// internal error for a peer of 0.
DB2CLIConnection* getConnectionPeer(JNIEnv* env, jobject self) {
  jlong peer = env->GetLongField(self, s_fidPeer);
  // Thrown as a C++ exception, so callers must run this function inside QEV_JNI_MAPPED. A peer of
  // 0 is also what n_init returns on failure.
  if (peer == 0) throw Exception("QEV0181E", __FILE_NAME__, __LINE__);
  auto* connection = reinterpret_cast<DB2CLIConnection*>(static_cast<intptr_t>(peer));
  connection->AttachToContext();
  return connection;
}

// Runs body on the object's connection under the native error mapping and
// detaches the connection's context afterwards. The result is body's, or
// the neutral value when anything failed.
template <class Result, class Body>
Result forward(JNIEnv* env, jobject self, Result neutral, Body&& body) {
  // Declared outside the mapped body so that the detach below can reach it. It is assigned only
  // after getConnectionPeer has returned; when the peer is 0 or the attach throws, it is still
  // null.
  DB2CLIConnection* connection = nullptr;
  Result result = neutral;
  bool ok = QEV_JNI_MAPPED(env, [&] {
    connection = getConnectionPeer(env, self);
    result = body(connection);
  });
  detachConnectionQuietly(connection);
  // A body can finish normally and still leave a Java exception pending, for instance from making
  // a string. Both conditions are therefore tested before the result is handed out.
  return ok && !env->ExceptionCheck() ? result : neutral;
}

// Adapts a body without a result to forward, which needs a value to return; the 0 is thrown away.
template <class Body>
void forwardVoid(JNIEnv* env, jobject self, Body&& body) {
  forward<int>(env, self, 0, [&](DB2CLIConnection* c) {
    body(c);
    return 0;
  });
}

// A configuration parameter read into a zeroed cell large enough for a
// parameter of any width (and for a text, should one be asked for as a
// number). The low 32 bits are the value: 16-bit parameters as 0..65535,
// 32-bit ones as they are, 64-bit ones when they fit an int.
template <class Read>
jint configInteger(Read&& read) {
  static_assert(std::endian::native == std::endian::little, "the cell's low bytes come first");
  // The zeros matter because a 16-bit parameter fills only two bytes. For 40000 the cell starts 40
  // 9C 00 00 in hex, and reading four bytes gives 40000 again; leftover bytes would change the
  // number.
  alignas(8) char cell[1024] = {};
  read(cell);
  std::uint32_t value = 0;
  // Copying the bytes reads them as an integer without breaking the aliasing rules for a char
  // array.
  std::memcpy(&value, cell, sizeof value);
  return static_cast<jint>(value);
}

// Reads a text parameter into a zeroed buffer. The length search stops after 260 bytes, so the
// result is bounded even if the reader leaves no terminator there.
template <class Read>
std::string configString(Read&& read) {
  char buffer[261];
  std::memset(buffer, 0, sizeof buffer);
  read(buffer);
  return std::string(buffer, strnlen(buffer, sizeof buffer - 1));
}

}  // namespace

extern "C" {

// Looks up what the other natives need. The steps stop at the first failure, since a failed lookup
// leaves a Java exception pending and the next JNI lookup must not run on top of it.
JNIEXPORT jboolean JNICALL Java_com_dulvaren_db2_CLIConnection_init(JNIEnv* env, jclass cls) {
  return QEV_NATIVE_GUARD(env, [&]() -> jboolean {
    s_classCLIConnection = static_cast<jclass>(env->NewWeakGlobalRef(cls));
    if (s_classCLIConnection == nullptr) return JNI_FALSE;
    if ((s_fidPeer = env->GetFieldID(cls, "peer", "J")) == nullptr) return JNI_FALSE;
    jclass attachInfo = env->FindClass("com/dulvaren/db2/AttachInfo");
    if (attachInfo == nullptr) return JNI_FALSE;
    s_classAttachInfo = static_cast<jclass>(env->NewWeakGlobalRef(attachInfo));
    env->DeleteLocalRef(attachInfo);
    if (s_classAttachInfo == nullptr) return JNI_FALSE;
    // The signature, a byte array and a String, must match the two arguments that queryAttach
    // passes to NewObject.
    s_midAttachInfoInit = env->GetMethodID(s_classAttachInfo, "<init>", "([BLjava/lang/String;)V");
    return s_midAttachInfoInit != nullptr ? JNI_TRUE : JNI_FALSE;
  });
}

// Creates the native connection and returns its address as the new peer, or 0 on failure. Each
// string is checked before the next is converted, so that no conversion starts with an exception
// pending.
JNIEXPORT jlong JNICALL Java_com_dulvaren_db2_CLIConnection_n_1init(JNIEnv* env, jobject, jstring database,
                                                                     jshort node, jstring user, jstring password) {
  return QEV_NATIVE_GUARD(env, [&]() -> jlong {
    std::string alias, userText, passwordText;
    getJavaStringNative(env, database, alias);
    if (env->ExceptionCheck()) return 0;
    getJavaStringNative(env, user, userText);
    if (env->ExceptionCheck()) return 0;
    getJavaStringNative(env, password, passwordText);
    if (env->ExceptionCheck()) return 0;
    DB2CLIConnection* connection = nullptr;
    QEV_JNI_MAPPED(env, [&] {
      // The pointer is assigned before the partition is set. That lets the code below tell a
      // failed constructor, which leaves null, from a failed SetNodeNumber, which leaves an object
      // to delete.
      connection = new DB2CLIConnection(alias.c_str(), userText.c_str(), passwordText.c_str());
      connection->SetNodeNumber(static_cast<int>(node));
    });
    // The password copy is not kept longer than needed.
    std::fill(passwordText.begin(), passwordText.end(), '\0');
    if (connection == nullptr) return 0;
    // A connection whose partition could not be set is not handed to Java
    // with the exception pending (Java would never store it): it is freed,
    // its context (still current from the constructor) ended with it.
    if (env->ExceptionCheck()) {
      delete connection;
      return 0;
    }
    // The constructor left the context current. It is detached here because each later native
    // attaches it again through getConnectionPeer.
    detachConnectionQuietly(connection);
    return static_cast<jlong>(reinterpret_cast<intptr_t>(connection));
  });
}

// Returns the address of the connection that GetCurrent reports, or 0 when it reports none. No
// object is created and the receiver's own peer is not looked at.
JNIEXPORT jlong JNICALL Java_com_dulvaren_db2_CLIConnection_n_1getCurrent(JNIEnv* env, jobject) {
  return QEV_NATIVE_GUARD(env, [&]() -> jlong {
    return static_cast<jlong>(reinterpret_cast<intptr_t>(DB2CLIConnection::GetCurrent()));
  });
}

// Attaches the context and leaves it so: unlike forward, there is no detach at the end.
// n_detachFromContext is the counterpart.
JNIEXPORT void JNICALL Java_com_dulvaren_db2_CLIConnection_n_1setCurrent(JNIEnv* env, jobject self) {
  QEV_NATIVE_GUARD(env, [&]() {
    QEV_JNI_MAPPED(env, [&] { getConnectionPeer(env, self); });
  });
}

JNIEXPORT void JNICALL Java_com_dulvaren_db2_CLIConnection_n_1detachFromContext(JNIEnv* env, jobject self) {
  QEV_NATIVE_GUARD(env, [&]() {
    // The body is empty because forward does the work: it attaches the context, does nothing, and
    // detaches it.
    forwardVoid(env, self, [](DB2CLIConnection*) {});
  });
}

// Deletes the connection while its context is current. forward cannot be used here, as it would
// detach an object that is already gone. The peer field keeps the old address, so the Java side
// must call no further native that uses the peer on this object.
JNIEXPORT void JNICALL Java_com_dulvaren_db2_CLIConnection_n_1term(JNIEnv* env, jobject self) {
  QEV_NATIVE_GUARD(env, [&]() {
    QEV_JNI_MAPPED(env, [&] { delete getConnectionPeer(env, self); });
  });
}

JNIEXPORT void JNICALL Java_com_dulvaren_db2_CLIConnection_attach(JNIEnv* env, jobject self) {
  QEV_NATIVE_GUARD(env, [&]() {
    // Attach is a separate step from AttachToContext, which forward has already done by the time
    // this runs.
    forwardVoid(env, self, [](DB2CLIConnection* c) { c->Attach(); });
  });
}

JNIEXPORT void JNICALL Java_com_dulvaren_db2_CLIConnection_detach(JNIEnv* env, jobject self) {
  QEV_NATIVE_GUARD(env, [&]() {
    forwardVoid(env, self, [](DB2CLIConnection* c) { c->Detach(); });
  });
}

// False is also the neutral value, so a false result means either that there is no attachment or
// that the query failed.
JNIEXPORT jboolean JNICALL Java_com_dulvaren_db2_CLIConnection_isAttached(JNIEnv* env, jobject self) {
  return QEV_NATIVE_GUARD(env, [&]() -> jboolean {
    return forward<jboolean>(env, self, JNI_FALSE, [](DB2CLIConnection* c) { return c->IsAttached() ? JNI_TRUE : JNI_FALSE; });
  });
}

// Builds an AttachInfo from the tokens and signature of the attachment. Null without an exception
// means that there is no attachment or that DB2 gave no tokens. The connection is detached on each
// of these paths, since the returns inside leave only the mapped body.
JNIEXPORT jobject JNICALL Java_com_dulvaren_db2_CLIConnection_queryAttach(JNIEnv* env, jobject self) {
  return QEV_NATIVE_GUARD(env, [&]() -> jobject {
    DB2CLIConnection* connection = nullptr;
    jobject result = nullptr;
    QEV_JNI_MAPPED(env, [&] {
      connection = getConnectionPeer(env, self);
      char tokens[80] = {};
      char signature[16] = {};
      int length = 0;
      // This inner handler sees the DB2 error before the mapping around it does. Other codes are
      // rethrown and become Java exceptions in the usual way.
      try {
        length = connection->QueryAttach(tokens, signature);
      } catch (ExceptionDataBase& e) {
        // No attachment is an answer, not an error.
        if (e.GetSqlCode() == SQLE_RC_NO_INSTANCE_ATTACHED) return;
        throw;
      }
      if (length <= 0) return;
      // The reported length may exceed the buffer, and only what the buffer holds may be copied: a
      // length of 96 is cut to 80.
      if (length > static_cast<int>(sizeof tokens)) length = sizeof tokens;
      // Ends the signature after at most eight characters, whatever the bytes behind it hold.
      signature[8] = '\0';
      jbyteArray bytes = env->NewByteArray(length);
      if (bytes == nullptr) return;
      env->SetByteArrayRegion(bytes, 0, length, reinterpret_cast<const jbyte*>(tokens));
      jstring jsignature = newJavaStringNative(env, signature);
      // NewObject must not be called while an exception from making the signature string is
      // pending.
      if (!env->ExceptionCheck()) result = env->NewObject(s_classAttachInfo, s_midAttachInfoInit, bytes, jsignature);
      deleteLocal(env, bytes);
      deleteLocal(env, jsignature);
    });
    detachConnectionQuietly(connection);
    // An object returned together with a pending exception would be of no use to Java, so its
    // local reference is dropped.
    if (env->ExceptionCheck()) {
      deleteLocal(env, result);
      return nullptr;
    }
    return result;
  });
}

JNIEXPORT void JNICALL Java_com_dulvaren_db2_CLIConnection_connect(JNIEnv* env, jobject self) {
  QEV_NATIVE_GUARD(env, [&]() {
    forwardVoid(env, self, [](DB2CLIConnection* c) { c->Connect(); });
  });
}

JNIEXPORT void JNICALL Java_com_dulvaren_db2_CLIConnection_disconnect(JNIEnv* env, jobject self) {
  QEV_NATIVE_GUARD(env, [&]() {
    forwardVoid(env, self, [](DB2CLIConnection* c) { c->Disconnect(); });
  });
}

JNIEXPORT jboolean JNICALL Java_com_dulvaren_db2_CLIConnection_isConnected(JNIEnv* env, jobject self) {
  return QEV_NATIVE_GUARD(env, [&]() -> jboolean {
    return forward<jboolean>(env, self, JNI_FALSE, [](DB2CLIConnection* c) { return c->IsConnected() ? JNI_TRUE : JNI_FALSE; });
  });
}

JNIEXPORT jboolean JNICALL Java_com_dulvaren_db2_CLIConnection_isRemote(JNIEnv* env, jobject self) {
  return QEV_NATIVE_GUARD(env, [&]() -> jboolean {
    return forward<jboolean>(env, self, JNI_FALSE, [](DB2CLIConnection* c) { return c->IsRemote() ? JNI_TRUE : JNI_FALSE; });
  });
}

JNIEXPORT jstring JNICALL Java_com_dulvaren_db2_CLIConnection_getInstancePath(JNIEnv* env, jobject self) {
  return QEV_NATIVE_GUARD(env, [&]() -> jstring {
    // GetInstancePath is static and ignores the connection, but going through forward means that
    // the object's context is current during the call.
    return forward<jstring>(env, self, nullptr, [&](DB2CLIConnection*) {
      std::string path;
      DB2CLIConnection::GetInstancePath(path);
      return newJavaStringNative(env, path);
    });
  });
}

JNIEXPORT jstring JNICALL Java_com_dulvaren_db2_CLIConnection_getDatabasePath(JNIEnv* env, jobject self) {
  return QEV_NATIVE_GUARD(env, [&]() -> jstring {
    return forward<jstring>(env, self, nullptr, [&](DB2CLIConnection* c) { return newJavaStringNative(env, c->GetDatabasePath()); });
  });
}

JNIEXPORT jstring JNICALL Java_com_dulvaren_db2_CLIConnection_getDatabaseAlias(JNIEnv* env, jobject self) {
  return QEV_NATIVE_GUARD(env, [&]() -> jstring {
    return forward<jstring>(env, self, nullptr, [&](DB2CLIConnection* c) { return newJavaStringNative(env, c->GetDatabaseAlias()); });
  });
}

JNIEXPORT jstring JNICALL Java_com_dulvaren_db2_CLIConnection_getDatabase(JNIEnv* env, jobject self) {
  return QEV_NATIVE_GUARD(env, [&]() -> jstring {
    return forward<jstring>(env, self, nullptr, [&](DB2CLIConnection* c) { return newJavaStringNative(env, c->GetDatabase()); });
  });
}

JNIEXPORT jstring JNICALL Java_com_dulvaren_db2_CLIConnection_getUser(JNIEnv* env, jobject self) {
  return QEV_NATIVE_GUARD(env, [&]() -> jstring {
    return forward<jstring>(env, self, nullptr, [&](DB2CLIConnection* c) {
      // A connection without a user name gives an empty Java string, not null, so null is left to
      // mean failure.
      return newJavaStringNative(env, c->GetUser() != nullptr ? c->GetUser() : "");
    });
  });
}

JNIEXPORT jstring JNICALL Java_com_dulvaren_db2_CLIConnection_getInstance(JNIEnv* env, jobject self) {
  return QEV_NATIVE_GUARD(env, [&]() -> jstring {
    return forward<jstring>(env, self, nullptr, [&](DB2CLIConnection* c) { return newJavaStringNative(env, c->GetInstance()); });
  });
}

JNIEXPORT jstring JNICALL Java_com_dulvaren_db2_CLIConnection_getNodeName(JNIEnv* env, jobject self) {
  return QEV_NATIVE_GUARD(env, [&]() -> jstring {
    return forward<jstring>(env, self, nullptr, [&](DB2CLIConnection* c) { return newJavaStringNative(env, c->GetNodeName()); });
  });
}

// The number is narrowed to 16 bits for Java. A failure gives 0, which can also be a partition
// number, so the value alone does not tell the two apart.
JNIEXPORT jshort JNICALL Java_com_dulvaren_db2_CLIConnection_getCatalogPartitionNumber(JNIEnv* env, jobject self) {
  return QEV_NATIVE_GUARD(env, [&]() -> jshort {
    return forward<jshort>(env, self, 0, [](DB2CLIConnection* c) { return static_cast<jshort>(c->GetCatalogNodeNumber()); });
  });
}

JNIEXPORT jshort JNICALL Java_com_dulvaren_db2_CLIConnection_getCurrentPartitionNumber(JNIEnv* env, jobject self) {
  return QEV_NATIVE_GUARD(env, [&]() -> jshort {
    return forward<jshort>(env, self, 0, [](DB2CLIConnection* c) { return static_cast<jshort>(c->GetCurrentNodeNumber()); });
  });
}

JNIEXPORT jboolean JNICALL Java_com_dulvaren_db2_CLIConnection_isCatalogPartition(JNIEnv* env, jobject self) {
  return QEV_NATIVE_GUARD(env, [&]() -> jboolean {
    return forward<jboolean>(env, self, JNI_FALSE, [](DB2CLIConnection* c) { return c->IsCatalogNode() ? JNI_TRUE : JNI_FALSE; });
  });
}

JNIEXPORT jboolean JNICALL Java_com_dulvaren_db2_CLIConnection_isPartitioned(JNIEnv* env, jobject self) {
  return QEV_NATIVE_GUARD(env, [&]() -> jboolean {
    return forward<jboolean>(env, self, JNI_FALSE, [](DB2CLIConnection* c) { return c->IsPartitioned() ? JNI_TRUE : JNI_FALSE; });
  });
}

JNIEXPORT jshort JNICALL Java_com_dulvaren_db2_CLIConnection_getPartitionCount(JNIEnv* env, jobject self) {
  return QEV_NATIVE_GUARD(env, [&]() -> jshort {
    return forward<jshort>(env, self, 0, [](DB2CLIConnection* c) { return static_cast<jshort>(c->GetPartitionCount()); });
  });
}

JNIEXPORT void JNICALL Java_com_dulvaren_db2_CLIConnection_setPartitionNumber(JNIEnv* env, jobject self, jint node) {
  QEV_NATIVE_GUARD(env, [&]() {
    // Uses the same setter as n_init, which takes the number as a short where this native takes an
    // int.
    forwardVoid(env, self, [node](DB2CLIConnection* c) { c->SetNodeNumber(static_cast<int>(node)); });
  });
}

JNIEXPORT jint JNICALL Java_com_dulvaren_db2_CLIConnection_getConfigInteger(JNIEnv* env, jobject self, jshort token) {
  return QEV_NATIVE_GUARD(env, [&]() -> jint {
    return forward<jint>(env, self, 0, [token](DB2CLIConnection* c) {
      // Java has no unsigned short, so a token above 32767 arrives negative. The cast restores it:
      // -25536 becomes 40000.
      return configInteger([&](char* cell) { c->GetDBConfig(static_cast<unsigned short>(token), cell); });
    });
  });
}

JNIEXPORT jstring JNICALL Java_com_dulvaren_db2_CLIConnection_getConfigString(JNIEnv* env, jobject self, jshort token) {
  return QEV_NATIVE_GUARD(env, [&]() -> jstring {
    return forward<jstring>(env, self, nullptr, [&](DB2CLIConnection* c) {
      // The lambda fills configString's buffer, and the text is turned into a Java string while
      // the connection's context is still current.
      return newJavaStringNative(env, configString([&](char* buffer) { c->GetDBConfig(static_cast<unsigned short>(token), buffer); }));
    });
  });
}

// Reads through GetDBMConfig, the instance's configuration, where getConfigInteger reads the
// database's through GetDBConfig. The decoding of the cell is the same.
JNIEXPORT jint JNICALL Java_com_dulvaren_db2_CLIConnection_getInstanceConfigInteger(JNIEnv* env, jobject self, jshort token) {
  return QEV_NATIVE_GUARD(env, [&]() -> jint {
    return forward<jint>(env, self, 0, [token](DB2CLIConnection* c) {
      return configInteger([&](char* cell) { c->GetDBMConfig(static_cast<unsigned short>(token), cell); });
    });
  });
}

JNIEXPORT jstring JNICALL Java_com_dulvaren_db2_CLIConnection_getInstanceConfigString(JNIEnv* env, jobject self, jshort token) {
  return QEV_NATIVE_GUARD(env, [&]() -> jstring {
    return forward<jstring>(env, self, nullptr, [&](DB2CLIConnection* c) {
      return newJavaStringNative(env, configString([&](char* buffer) { c->GetDBMConfig(static_cast<unsigned short>(token), buffer); }));
    });
  });
}

JNIEXPORT jstring JNICALL Java_com_dulvaren_db2_CLIConnection_getDefaultInstance(JNIEnv* env, jobject) {
  return QEV_NATIVE_GUARD(env, [&]() -> jstring {
    jstring result = nullptr;
    // The receiver's peer is not read, so this also works on an object that has no native
    // connection yet.
    runOnSharedContext(env, __FILE_NAME__, __LINE__,
                       [&] { result = newJavaStringNative(env, DB2CLIConnection::GetDefaultInstance()); });
    return env->ExceptionCheck() ? nullptr : result;
  });
}

JNIEXPORT jstring JNICALL Java_com_dulvaren_db2_CLIConnection_getRegistry(JNIEnv* env, jobject, jstring name) {
  return QEV_NATIVE_GUARD(env, [&]() -> jstring {
    // A null name is answered with null at once, before any context is used.
    if (name == nullptr) return nullptr;
    std::string text;
    getJavaStringNative(env, name, text);
    if (env->ExceptionCheck()) return nullptr;
    jstring result = nullptr;
    runOnSharedContext(env, __FILE_NAME__, __LINE__, [&] {
      // The caller owns the string that GetRegistry returns; it is deleted below once the Java
      // copy exists, and deleting null does nothing.
      std::string* value = DB2CLIConnection::GetRegistry(text);
      // A variable without a value gives null, also when db2set answers an
      // empty line.
      if (value != nullptr && !value->empty()) result = newJavaStringNative(env, *value);
      delete value;
    });
    return env->ExceptionCheck() ? nullptr : result;
  });
}

}  // extern "C"
