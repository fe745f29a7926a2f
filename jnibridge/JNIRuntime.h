#ifndef QEV_JNIBRIDGE_JNIRUNTIME_H
#define QEV_JNIBRIDGE_JNIRUNTIME_H

// What every native of the bridge shares: the VM and the shared DB2 context
// set up at load, the cache of Java classes and method ids, making a DB2
// context current on the calling Java thread, text across the boundary,
// DB2 errors and engine exceptions as Java exceptions, and DB2 media lists
// built from Java lists.
#include <jni.h>

#include <limits>
#include <string>
#include <type_traits>

#include <unicode/unistr.h>

#include <db2ApiDf.h>
#include <sql.h>
#include <sqlca.h>
#include <sqlutil.h>

#include "foundation/Exception.h"
#include "foundation/ExceptionDataBase.h"
#include "JNIUIListener.h"

class DB2CLIConnection;

extern JavaVM* cached_jvm;
extern void* Ctx;

extern jclass Class_List;
extern jclass Class_Iterator;
extern jclass Class_ArrayList;
extern jclass Class_Exception;
extern jclass Class_IllegalArgumentException;
extern jclass Class_SQLException;
extern jclass Class_SQLWarning;
extern jclass Class_String;

extern jmethodID MID_List_size;
extern jmethodID MID_List_get;
extern jmethodID MID_List_add;
extern jmethodID MID_List_iterator;
extern jmethodID MID_Iterator_next;
extern jmethodID MID_ArrayList_init;
extern jmethodID MID_SQLException_init;
extern jmethodID MID_SQLWarning_init;
extern jmethodID MID_String_init;
extern jmethodID MID_String_getBytes;

// JNI 1.2, the version the bridge asks for and announces.
constexpr jint kJNIVersion = 0x10002;

int loadJavaClasses(JNIEnv* env);

// Make the shared context current on the calling thread / release it. Each
// returns a new, not yet thrown SQLException or SQLWarning, or null.
jthrowable attachToContext(JNIEnv* env);
jthrowable detachFromContext(JNIEnv* env);

// Null for SQLCODE 0 and +100; otherwise a new SQLException (negative) or
// SQLWarning (positive) with DB2's message text. Nothing is thrown.
jthrowable checkError(JNIEnv* env, struct sqlca* ca);
jthrowable makeSQLException(JNIEnv* env, const char* message, const char* sqlstate, jint sqlcode);
// The same with the message as a Java String (not released here).
jthrowable makeSQLException(JNIEnv* env, jstring message, const char* sqlstate, jint sqlcode);

// The connection whose context is current on the calling thread; null with a
// Java exception pending when there is none.
DB2CLIConnection* getCurrentCLIConnection(JNIEnv* env);

// Detaches the connection's context from the calling thread, ignoring
// failures; nothing for null. The end of every native that worked on a
// connection.
void detachConnectionQuietly(DB2CLIConnection* connection);

// Java text to native text. The byte forms use String.getBytes() (the VM's
// default charset); the UnicodeString form keeps UTF-16.
int getJavaStringNative(JNIEnv* env, jstring text, char* buffer, int size);
void getJavaStringNative(JNIEnv* env, jstring text, icu::UnicodeString& out);
void getJavaStringNative(JNIEnv* env, jstring text, std::string& out);
void getJavaStringNative(JNIEnv* env, jstring text, struct sqlchar** out);
char* getJavaStringNativeAlloc(JNIEnv* env, jstring text);

// Native text to a new Java String (local reference), or null.
jstring newJavaStringNative(JNIEnv* env, const char* text);
jstring newJavaStringNative(JNIEnv* env, const std::string& text);
jstring newJavaStringNative(JNIEnv* env, const icu::UnicodeString& text);
// The output text of a db2Char; its buffer holds one byte more than oLength.
jstring newJavaStringNative(JNIEnv* env, db2Char* text);

// Sets a String field from a fixed-width DB2 text: cut at a zero byte and at
// the width, trailing white space removed; an empty result leaves the field
// as it is.
void setTrimmedStringField(JNIEnv* env, jobject object, jfieldID field, const char* source, size_t width);

// The one way the bridge throws: a new exception of the class, built with
// its (String) constructor from a Java String, so that no text goes through
// JNI's modified UTF-8. Nothing is done while a Java exception is pending
// (that one stays). The byte form takes text in the VM's default charset;
// a null message gives an exception without one.
void throwNew(JNIEnv* env, jclass cls, jstring message);
void throwNew(JNIEnv* env, jclass cls, const char* message);
// Throws a new exception of the named class (slash form) with the message.
void throwByName(JNIEnv* env, const char* className, const char* message);
void throwIllegalArgument(JNIEnv* env, const char* message);
void throwOutOfMemory(JNIEnv* env);

// A DB2 media list of the type from a java.util.List of String; null with a
// Java exception pending when the list cannot serve the type. Free it with
// freeMediaList after the DB2 call.
struct sqlu_media_list* makeMediaList(JNIEnv* env, char mediaType, jint sessions, jobject list);
void freeMediaList(struct sqlu_media_list* list);

// The size of a java.util.List the bridge reads: 0 for null; -1 with a Java
// exception pending when the list raised or tells a negative size
// (IllegalArgumentException).
jint listSize(JNIEnv* env, jobject list);
// A zeroed array of count elements for a list's entries, freed with free();
// null with an OutOfMemoryError pending when it cannot be had.
void* allocEntries(JNIEnv* env, jint count, size_t size);
template <class T>
T* allocEntries(JNIEnv* env, jint count) {
  return static_cast<T*>(allocEntries(env, count, sizeof(T)));
}

// A Java int narrowed to an identifier of the type (a 16-bit table-space,
// table or partition number): false, with an IllegalArgumentException
// naming what, when the value does not fit; it is never cut.
template <class T>
bool narrowId(JNIEnv* env, jlong value, T& out, const char* what) {
  if (value < static_cast<jlong>(std::numeric_limits<T>::min()) ||
      value > static_cast<jlong>(std::numeric_limits<T>::max())) {
    std::string message = std::string(what) + " out of range: " + std::to_string(value);
    throwIllegalArgument(env, message.c_str());
    return false;
  }
  out = static_cast<T>(value);
  return true;
}

JNIEnv* JNU_GetEnv();

// The text of the internal-error message "QEV0181E" for a place in the
// bridge, thrown as java.lang.Exception: the catch-all of the natives.
void throwInternalError(JNIEnv* env, const char* file, int line);
// Throws the Java form of an engine exception: SQLException or SQLWarning
// for a DB2 error (java.lang.Exception when sqlExceptions is false),
// java.lang.Exception with the formatted text otherwise. The text goes
// over as UTF-16.
void throwEngineException(JNIEnv* env, Exception& e, bool sqlExceptions = true);
// Throws the Java form of the C++ exception being handled (call it only
// from a catch block): an engine exception as throwEngineException, a
// failed allocation as OutOfMemoryError, anything else as
// java.lang.Exception with catchAll (null: the "QEV0181E" text of file and
// line). A Java exception already pending stays the one raised.
void throwCurrentException(JNIEnv* env, const char* file, int line, const char* catchAll,
                           bool sqlExceptions = true) noexcept;

// The native error mapping: runs body; an engine exception becomes its Java
// form, anything else a java.lang.Exception with catchAll (or, when it is
// null, the "QEV0181E" text of file and line). True when body completed.
// An exception a Java listener raised while body ran is thrown afterwards
// (unless body's own error is pending). With sqlExceptions false a DB2
// error is a plain java.lang.Exception too.
template <class Body>
bool runMapped(JNIEnv* env, const char* file, int line, const char* catchAll, bool sqlExceptions,
               Body&& body) noexcept {
  bool completed = false;
  try {
    body();
    completed = true;
  } catch (...) {
    throwCurrentException(env, file, line, catchAll, sqlExceptions);
  }
  JNIUIListener::rethrowListenerException(env);
  return completed;
}

template <class Body>
bool runMapped(JNIEnv* env, const char* file, int line, const char* catchAll, Body&& body) noexcept {
  return runMapped(env, file, line, catchAll, true, body);
}

// The guard of every native, around all of its body: whatever C++
// exception body lets out becomes a Java exception (as runMapped, catch-all
// the "QEV0181E" text) and the native returns its neutral value (0, false
// or null). Nothing the engine or the C++ runtime throws reaches the VM.
template <class Body>
auto guardNative(JNIEnv* env, const char* file, int line, Body&& body) noexcept -> decltype(body()) {
  using Result = decltype(body());
  try {
    return body();
  } catch (...) {
    throwCurrentException(env, file, line, nullptr);
  }
  JNIUIListener::rethrowListenerException(env);
  if constexpr (!std::is_void_v<Result>) return Result{};
}

#define QEV_NATIVE_GUARD(env, ...) guardNative((env), __FILE_NAME__, __LINE__, __VA_ARGS__)
#define QEV_JNI_MAPPED(env, body) runMapped((env), __FILE_NAME__, __LINE__, nullptr, (body))

// Releases a local reference when it is not null.
inline void deleteLocal(JNIEnv* env, jobject ref) {
  if (ref != nullptr) env->DeleteLocalRef(ref);
}

// Throws the object when there is one; true when it did.
bool throwIfAny(JNIEnv* env, jthrowable error);

// One field of a Java class a unit caches.
struct JavaField {
  jfieldID* id;
  const char* name;
  const char* descriptor;
};
// Looks the fields up in order; false at the first that is missing (its
// exception pending, the later ids unset).
bool lookupFields(JNIEnv* env, jclass cls, const JavaField* fields, size_t count);
template <size_t N>
bool lookupFields(JNIEnv* env, jclass cls, const JavaField (&fields)[N]) {
  return lookupFields(env, cls, fields, N);
}

// A String field of the object as bytes (null: empty text).
std::string getStringField(JNIEnv* env, jobject object, jfieldID field);
// Sets a String field to the bytes; nothing when the String cannot be made.
void setStringField(JNIEnv* env, jobject object, jfieldID field, const std::string& text);

// Runs body with the shared context current on the calling thread (a
// failure to attach is thrown and body not run), under the native error
// mapping, and releases the context afterwards.
template <class Body>
void runOnSharedContext(JNIEnv* env, const char* file, int line, Body&& body) {
  if (throwIfAny(env, attachToContext(env))) return;
  runMapped(env, file, line, nullptr, body);
  deleteLocal(env, detachFromContext(env));
}

// The end of a native that worked on a connection and made a local
// reference as its result: the connection is detached, and the result is
// dropped (null returned) when a Java exception is pending.
jobject endWithResult(JNIEnv* env, DB2CLIConnection* connection, jobject result);

#endif
