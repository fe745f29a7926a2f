// The bridge's runtime: load and unload of the library, the class cache,
// context discipline, text conversions, error mapping and media lists.
#include "JNIRuntime.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "db2access/DB2CLIConnection.h"
#include "foundation/Revisor.h"
#include "foundation/SigHandler.h"

// Sets up what the bridge's natives share when the VM loads the library: JNI_OnLoad caches Java
// classes and method IDs, then creates the DB2 context Ctx, which a thread joins through
// attachToContext and leaves through detachFromContext. A DB2 result goes through checkError,
// which builds an exception object without throwing it; throwIfAny makes it pending. Byte texts
// cross by way of the cached String methods in the VM's default charset, while ICU texts stay
// UTF-16. The text conversions and the throwNew family do nothing while a Java exception is
// pending, so the first failure is the one Java sees.
QEV_REVISION(JNIRuntime);

// Set for the life of the library, between JNI_OnLoad and JNI_OnUnload; JNU_GetEnv answers null
// outside that time.
JavaVM* cached_jvm = nullptr;
// The one DB2 context shared by the threads. Null means that it was not created or has been ended,
// and attachToContext reports that as an internal error.
void* Ctx = nullptr;

// Filled by loadJavaClasses. The last three are strong global references, the others weak ones,
// and each must be released as the kind it was made.
jclass Class_List = nullptr;
jclass Class_Iterator = nullptr;
jclass Class_ArrayList = nullptr;
jclass Class_Exception = nullptr;
jclass Class_IllegalArgumentException = nullptr;
jclass Class_SQLException = nullptr;
jclass Class_SQLWarning = nullptr;
jclass Class_String = nullptr;

// Method IDs are not references: they need no release, and they stay valid as long as their class
// is loaded.
jmethodID MID_List_size = nullptr;
jmethodID MID_List_get = nullptr;
jmethodID MID_List_add = nullptr;
jmethodID MID_List_iterator = nullptr;
jmethodID MID_Iterator_next = nullptr;
jmethodID MID_ArrayList_init = nullptr;
jmethodID MID_SQLException_init = nullptr;
jmethodID MID_SQLWarning_init = nullptr;
jmethodID MID_String_init = nullptr;
jmethodID MID_String_getBytes = nullptr;

// Inside a Java VM the signals belong to the VM (it uses several of them
// itself, and its shutdown hooks hang on SIGINT and SIGTERM): the engine
// installs no handler of its own. Cancellation comes from the cancel call.
extern "C" bool qev_host_owns_signals() { return true; }

namespace {

// Largest message text asked from DB2: its buffer size is a short.
constexpr int kMaxMessageBuffer = SHRT_MAX;

// Finds a class and keeps a weak global (weak true) or global reference.
jclass keepClass(JNIEnv* env, const char* name, bool weak) {
  // FindClass gives a local reference, which would not outlive the native call, so a global one is
  // made from it before it is dropped.
  jclass local = env->FindClass(name);
  if (local == nullptr) return nullptr;
  jclass kept = static_cast<jclass>(weak ? env->NewWeakGlobalRef(local) : env->NewGlobalRef(local));
  env->DeleteLocalRef(local);
  return kept;
}

// The weak flag must be the one given to keepClass, since JNI has a separate delete call for each
// kind. The reference is nulled, so a second call does nothing.
void dropClass(JNIEnv* env, jclass& ref, bool weak) {
  if (ref == nullptr) return;
  if (weak)
    env->DeleteWeakGlobalRef(ref);
  else
    env->DeleteGlobalRef(ref);
  ref = nullptr;
}

// The bytes of String.getBytes(), as a local byte array; null with the
// exception pending when the call raised.
jbyteArray javaBytes(JNIEnv* env, jstring text) {
  // getBytes() encodes in the VM's default charset, the same one newJavaStringOfBytes decodes
  // with, so both directions agree.
  jbyteArray bytes = static_cast<jbyteArray>(env->CallObjectMethod(text, MID_String_getBytes));
  if (env->ExceptionCheck()) {
    deleteLocal(env, bytes);
    return nullptr;
  }
  return bytes;
}

// A new exception of the class from its (String) constructor; null with
// the failure pending when it cannot be made.
jthrowable newThrowable(JNIEnv* env, jclass cls, jstring message) {
  // The class must have a constructor taking a single String. A null message is passed on and
  // gives an exception without text.
  jmethodID init = env->GetMethodID(cls, "<init>", "(Ljava/lang/String;)V");
  if (init == nullptr) return nullptr;
  return static_cast<jthrowable>(env->NewObject(cls, init, message));
}

// The display text of an engine exception (key, blank, formatted message)
// as a Java String made from UTF-16; null with the failure pending.
jstring newJavaMessage(JNIEnv* env, Exception& e) {
  icu::UnicodeString text = e.RetrieveMessage(icu::Locale::getDefault());
  // A missing text still leaves a useful message, because the key goes in front: QEV0158E then
  // reads "QEV0158E Message text not available."
  if (text.isBogus() || text.isEmpty()) text = icu::UnicodeString("Message text not available.", "");
  icu::UnicodeString message(e.GetKey().c_str(), "");
  message.append(static_cast<UChar>(' ')).append(text);
  return newJavaStringNative(env, message);
}

// Null for a code outside -1 to -5 tells checkError to print the number itself.
const char* sqlaintpFailure(int rc) {
  switch (rc) {
    case -1: return "insufficient memory for msg file";
    case -2: return "no error code in SQLCA";
    case -3: return "message file inaccessible or incorrect";
    case -4: return "specified line length negative";
    case -5: return "invalid sqlca/buffer addr/length";
    default: return nullptr;
  }
}

// The current context of the calling thread; SQLCODE -1442 (none) is not
// an error. Returns an exception object for any other failure.
jthrowable currentContext(JNIEnv* env, void** current) {
  struct sqlca ca;
  std::memset(&ca, 0, sizeof ca);
  *current = nullptr;
  sqleGetCurrentCtx(current, nullptr, &ca);
  // Tested before checkError, which would make an SQLException of this negative sqlcode.
  if (ca.sqlcode == SQLE_RC_CTX_NOTINUSE) {
    *current = nullptr;
    return nullptr;
  }
  return checkError(env, &ca);
}

}  // namespace

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
  cached_jvm = vm;
  JNIEnv* env = nullptr;
  // A return value of -1 makes the VM refuse the library.
  if (vm->GetEnv(reinterpret_cast<void**>(&env), kJNIVersion) != JNI_OK) return -1;
  // The classes come first: a failure to create the context is reported
  // as an SQLException, which needs them.
  if (loadJavaClasses(env) != 0) return -1;
  // The context type must be chosen before the process makes its first context. With manual
  // contexts a thread belongs to none until it attaches itself.
  sqleSetTypeCtx(SQL_CTX_MULTI_MANUAL);
  struct sqlca ca;
  std::memset(&ca, 0, sizeof ca);
  // Creates the context without attaching the loading thread; each thread that works with DB2
  // joins later through attachToContext.
  sqleBeginCtx(&Ctx, SQL_CTX_CREATE_ONLY, nullptr, &ca);
  if (throwIfAny(env, checkError(env, &ca))) {
    // Keeps null as the sign that there is no context to attach to or to end.
    Ctx = nullptr;
    return -1;
  }
  return kJNIVersion;
}

// Ends the context before the class references go. When the calling thread has no JNIEnv nothing
// is released, since the references cannot be deleted without one.
JNIEXPORT void JNICALL JNI_OnUnload(JavaVM* vm, void*) {
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), kJNIVersion) != JNI_OK) return;
  struct sqlca ca;
  std::memset(&ca, 0, sizeof ca);
  if (Ctx != nullptr) sqleEndCtx(&Ctx, SQL_CTX_END_ALL, nullptr, &ca);
  Ctx = nullptr;
  dropClass(env, Class_List, true);
  dropClass(env, Class_Iterator, true);
  dropClass(env, Class_ArrayList, true);
  dropClass(env, Class_Exception, true);
  dropClass(env, Class_IllegalArgumentException, true);
  dropClass(env, Class_SQLException, false);
  dropClass(env, Class_SQLWarning, false);
  dropClass(env, Class_String, false);
  cached_jvm = nullptr;
}

// Stops with -1 at the first failed lookup and leaves its Java error pending; JNI_OnLoad then
// gives up before any DB2 call. A class must be kept before the method IDs that are looked up in
// it.
int loadJavaClasses(JNIEnv* env) {
  if ((Class_List = keepClass(env, "java/util/List", true)) == nullptr) return -1;
  if ((MID_List_size = env->GetMethodID(Class_List, "size", "()I")) == nullptr) return -1;
  if ((MID_List_get = env->GetMethodID(Class_List, "get", "(I)Ljava/lang/Object;")) == nullptr) return -1;
  if ((MID_List_add = env->GetMethodID(Class_List, "add", "(Ljava/lang/Object;)Z")) == nullptr) return -1;
  if ((MID_List_iterator = env->GetMethodID(Class_List, "iterator", "()Ljava/util/Iterator;")) == nullptr)
    return -1;
  if ((Class_Iterator = keepClass(env, "java/util/Iterator", true)) == nullptr) return -1;
  if ((MID_Iterator_next = env->GetMethodID(Class_Iterator, "next", "()Ljava/lang/Object;")) == nullptr)
    return -1;
  if ((Class_ArrayList = keepClass(env, "java/util/ArrayList", true)) == nullptr) return -1;
  if ((MID_ArrayList_init = env->GetMethodID(Class_ArrayList, "<init>", "(I)V")) == nullptr) return -1;
  if ((Class_Exception = keepClass(env, "java/lang/Exception", true)) == nullptr) return -1;
  if ((Class_IllegalArgumentException = keepClass(env, "java/lang/IllegalArgumentException", true)) == nullptr)
    return -1;
  // Message, SQLSTATE and vendor code: both SQL classes have this constructor, so makeSQLException
  // can pass the same arguments to either.
  const char* sqlInit = "(Ljava/lang/String;Ljava/lang/String;I)V";
  if ((Class_SQLException = keepClass(env, "java/sql/SQLException", false)) == nullptr) return -1;
  if ((MID_SQLException_init = env->GetMethodID(Class_SQLException, "<init>", sqlInit)) == nullptr) return -1;
  if ((Class_SQLWarning = keepClass(env, "java/sql/SQLWarning", false)) == nullptr) return -1;
  if ((MID_SQLWarning_init = env->GetMethodID(Class_SQLWarning, "<init>", sqlInit)) == nullptr) return -1;
  if ((Class_String = keepClass(env, "java/lang/String", false)) == nullptr) return -1;
  if ((MID_String_init = env->GetMethodID(Class_String, "<init>", "([B)V")) == nullptr) return -1;
  if ((MID_String_getBytes = env->GetMethodID(Class_String, "getBytes", "()[B")) == nullptr) return -1;
  return 0;
}

// Null means that the calling thread is now in Ctx. A failure is returned as an exception object
// and not thrown, so the caller decides whether to raise it.
jthrowable attachToContext(JNIEnv* env) {
  // Without the shared context (the library was not loaded by a VM) the
  // internal error comes back as a java.lang.Exception object, never as a
  // C++ exception that could cross into the VM.
  if (Ctx == nullptr) {
    Exception internal("QEV0181E", __FILE_NAME__, __LINE__);
    jstring message = newJavaMessage(env, internal);
    jthrowable error = message != nullptr ? newThrowable(env, Class_Exception, message) : nullptr;
    deleteLocal(env, message);
    return error;
  }
  void* current = nullptr;
  if (jthrowable error = currentContext(env, &current)) return error;
  if (current == Ctx) return nullptr;
  struct sqlca ca;
  std::memset(&ca, 0, sizeof ca);
  // A thread can be in only one context at a time, so it has to leave a foreign one before joining
  // Ctx.
  if (current != nullptr) {
    sqleDetachFromCtx(current, nullptr, &ca);
    if (jthrowable error = checkError(env, &ca)) return error;
  }
  sqleAttachToCtx(Ctx, nullptr, &ca);
  return checkError(env, &ca);
}

jthrowable detachFromContext(JNIEnv* env) {
  void* current = nullptr;
  if (jthrowable error = currentContext(env, &current)) return error;
  // Being in no context or in someone else's is not an error here: only an attachment to Ctx is
  // undone.
  if (current == nullptr || current != Ctx) return nullptr;
  struct sqlca ca;
  std::memset(&ca, 0, sizeof ca);
  sqleDetachFromCtx(Ctx, nullptr, &ca);
  return checkError(env, &ca);
}

// Gives null for 0 and for 100 (no row found), an SQLException for a negative code and an
// SQLWarning for another positive one. The result is a local reference and is not yet thrown. It
// is also null when an exception was already pending or the object could not be made.
jthrowable checkError(JNIEnv* env, struct sqlca* ca) {
  if (ca->sqlcode == 0 || ca->sqlcode == 100) return nullptr;
  // The text grows to what DB2 asks for, once per answer, and never past
  // what the call's short buffer size can name.
  int size = 1024;
  char* buffer = nullptr;
  int rc = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    buffer = static_cast<char*>(std::malloc(size));
    if (buffer == nullptr) break;
    rc = sqlaintp_api(buffer, static_cast<short>(size), 0, "db2sql.mo", ca);
    // A negative rc is below size too and ends the loop. A text that fills the largest buffer is
    // taken as it is.
    if (rc < size || size == kMaxMessageBuffer) break;
    std::free(buffer);
    buffer = nullptr;
    // An answer of 3000 for 1024 bytes leads to a second try with 3001, the extra byte being for
    // the terminator; an answer of 40000 is limited to 32767.
    size = rc + 1 > kMaxMessageBuffer ? kMaxMessageBuffer : rc + 1;
  }
  char fallback[64];
  const char* text = fallback;
  if (buffer == nullptr) {
    std::snprintf(fallback, sizeof fallback, "%s", "insufficient memory for msg file");
  } else if (rc < 0) {
    const char* fixed = sqlaintpFailure(rc);
    if (fixed != nullptr)
      std::snprintf(fallback, sizeof fallback, "%s", fixed);
    else
      std::snprintf(fallback, sizeof fallback, "unkown sqlaintp error; rc = %d", rc);
  } else {
    // Never past what was written, whatever length the call claims.
    int end = static_cast<int>(strnlen(buffer, rc < size ? rc : size - 1));
    buffer[end] = '\0';
    while (end > 0 && std::isspace(static_cast<unsigned char>(buffer[end - 1]))) buffer[--end] = '\0';
    text = buffer;
  }
  char state[6];
  // The SQLCA holds the state as five characters with no terminator, so it cannot be used as a C
  // string directly.
  std::memcpy(state, ca->sqlstate, 5);
  state[5] = '\0';
  jthrowable error = makeSQLException(env, text, state, ca->sqlcode);
  // Only now, because text may point into this buffer until the Java message has been made from
  // it.
  std::free(buffer);
  return error;
}

jthrowable makeSQLException(JNIEnv* env, const char* message, const char* sqlstate, jint sqlcode) {
  if (env->ExceptionCheck()) return nullptr;
  jstring jmessage = newJavaStringNative(env, message);
  jthrowable error = env->ExceptionCheck() ? nullptr : makeSQLException(env, jmessage, sqlstate, sqlcode);
  deleteLocal(env, jmessage);
  return error;
}

// The state must have at least five readable bytes; whatever follows them is ignored.
jthrowable makeSQLException(JNIEnv* env, jstring message, const char* sqlstate, jint sqlcode) {
  if (env->ExceptionCheck()) return nullptr;
  char state[6];
  std::memcpy(state, sqlstate, 5);
  state[5] = '\0';
  jstring jstate = newJavaStringNative(env, state);
  jthrowable error = nullptr;
  if (!env->ExceptionCheck()) {
    // SQLWarning is used for 0 as well as for positive codes.
    if (sqlcode < 0)
      error = static_cast<jthrowable>(env->NewObject(Class_SQLException, MID_SQLException_init, message, jstate, sqlcode));
    else
      error = static_cast<jthrowable>(env->NewObject(Class_SQLWarning, MID_SQLWarning_init, message, jstate, sqlcode));
  }
  deleteLocal(env, jstate);
  return error;
}

// Uses up the local reference: error must not be touched after a true result. True means that the
// exception is pending and the caller should stop.
bool throwIfAny(JNIEnv* env, jthrowable error) {
  if (error == nullptr) return false;
  env->Throw(error);
  env->DeleteLocalRef(error);
  return true;
}

// Stops at the first missing field with NoSuchFieldError pending; the IDs before it are already
// stored through their pointers.
bool lookupFields(JNIEnv* env, jclass cls, const JavaField* fields, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if ((*fields[i].id = env->GetFieldID(cls, fields[i].name, fields[i].descriptor)) == nullptr) return false;
  return true;
}

// A null field and an empty String both give an empty std::string.
std::string getStringField(JNIEnv* env, jobject object, jfieldID field) {
  if (env->ExceptionCheck()) return std::string();
  auto value = static_cast<jstring>(env->GetObjectField(object, field));
  std::string text;
  getJavaStringNative(env, value, text);
  deleteLocal(env, value);
  return text;
}

// When the String cannot be made the field keeps its old value instead of becoming null.
void setStringField(JNIEnv* env, jobject object, jfieldID field, const std::string& text) {
  if (env->ExceptionCheck()) return;
  jstring value = newJavaStringNative(env, text);
  if (value == nullptr) return;
  env->SetObjectField(object, field, value);
  env->DeleteLocalRef(value);
}

// Detaches first, so the connection is released on the failing path as well. A result built before
// a failure is dropped, since Java ignores a return value when an exception is pending.
jobject endWithResult(JNIEnv* env, DB2CLIConnection* connection, jobject result) {
  detachConnectionQuietly(connection);
  if (env->ExceptionCheck()) {
    deleteLocal(env, result);
    return nullptr;
  }
  return result;
}

// A missing connection is raised as QEV0158E, and a null result tells the native to return at
// once. A connection that is returned has to be given back with detachConnectionQuietly or
// endWithResult.
DB2CLIConnection* getCurrentCLIConnection(JNIEnv* env) {
  DB2CLIConnection* connection = nullptr;
  QEV_JNI_MAPPED(env, [&] {
    connection = DB2CLIConnection::GetCurrent();
    if (connection == nullptr) throw Exception("QEV0158E");
  });
  return env->ExceptionCheck() ? nullptr : connection;
}

// Swallows every C++ exception: this is cleanup, and a failure here must neither cross into the VM
// nor replace the error already being reported. Null is accepted.
void detachConnectionQuietly(DB2CLIConnection* connection) {
  if (connection == nullptr) return;
  try {
    connection->DetachFromContext();
  } catch (...) {
  }
}

// Returns the full length in bytes, not the number copied, so a result of size or more shows that
// the text was cut. A 12-byte text in a 10-byte buffer stores 9 bytes and a terminator and returns
// 12. The result is -1 for null arguments or a failure, and then the buffer is left as it was.
int getJavaStringNative(JNIEnv* env, jstring text, char* buffer, int size) {
  if (text == nullptr || buffer == nullptr || size <= 0 || env->ExceptionCheck()) return -1;
  if (env->EnsureLocalCapacity(1) < 0) return -1;
  jbyteArray bytes = javaBytes(env, text);
  if (bytes == nullptr) return -1;
  jint length = env->GetArrayLength(bytes);
  jint copied = length < size - 1 ? length : size - 1;
  env->GetByteArrayRegion(bytes, 0, copied, reinterpret_cast<jbyte*>(buffer));
  buffer[copied] = '\0';
  env->DeleteLocalRef(bytes);
  return length;
}

// Null becomes a bogus string and an empty String an empty one. Callers can thus tell them apart,
// and the reverse conversion turns bogus back into null.
void getJavaStringNative(JNIEnv* env, jstring text, icu::UnicodeString& out) {
  if (text == nullptr || env->ExceptionCheck()) {
    out.setToBogus();
    return;
  }
  jsize length = env->GetStringLength(text);
  if (length == 0) {
    out.remove();
    return;
  }
  const jchar* chars = env->GetStringChars(text, nullptr);
  if (chars == nullptr) {
    out.setToBogus();
    return;
  }
  // Copies the characters, so the VM's array can be released right after.
  out.setTo(reinterpret_cast<const UChar*>(chars), length);
  env->ReleaseStringChars(text, chars);
}

// Clears out first, so a null text or a failure leaves it empty and not with its former content;
// only ExceptionCheck tells a failure from an empty text.
void getJavaStringNative(JNIEnv* env, jstring text, std::string& out) {
  out.clear();
  if (text == nullptr || env->ExceptionCheck()) return;
  if (env->EnsureLocalCapacity(1) < 0) return;
  jbyteArray bytes = javaBytes(env, text);
  if (bytes == nullptr) return;
  jint length = env->GetArrayLength(bytes);
  out.resize(length);
  if (length > 0) env->GetByteArrayRegion(bytes, 0, length, reinterpret_cast<jbyte*>(out.data()));
  env->DeleteLocalRef(bytes);
}

// The caller owns the block and releases it with std::free. On null input or failure the target is
// null.
void getJavaStringNative(JNIEnv* env, jstring text, struct sqlchar** out) {
  *out = nullptr;
  if (text == nullptr || env->ExceptionCheck()) return;
  if (env->EnsureLocalCapacity(1) < 0) return;
  jbyteArray bytes = javaBytes(env, text);
  if (bytes == nullptr) return;
  jint length = env->GetArrayLength(bytes);
  // The length field of a sqlchar is a short, so 32767 bytes are the most it can describe.
  if (length > SHRT_MAX) {
    env->DeleteLocalRef(bytes);
    throwIllegalArgument(env, "text too long for a DB2 sqlchar");
    return;
  }
  // Two bytes for the length field, the text and its terminator, with one to spare: a 3-byte text
  // allocates 7 and uses 6.
  auto* block = static_cast<struct sqlchar*>(std::malloc(length + 4));
  if (block == nullptr) {
    env->DeleteLocalRef(bytes);
    throwOutOfMemory(env);
    return;
  }
  block->length = static_cast<short>(length);
  env->GetByteArrayRegion(bytes, 0, length, reinterpret_cast<jbyte*>(block->data));
  block->data[length] = '\0';
  env->DeleteLocalRef(bytes);
  *out = block;
}

// Returns a terminated copy that the caller must release with std::free. Null stands both for a
// null String and for a failure, and in a failure the exception is pending.
char* getJavaStringNativeAlloc(JNIEnv* env, jstring text) {
  if (text == nullptr || env->ExceptionCheck()) return nullptr;
  if (env->EnsureLocalCapacity(1) < 0) return nullptr;
  jbyteArray bytes = javaBytes(env, text);
  if (bytes == nullptr) return nullptr;
  jint length = env->GetArrayLength(bytes);
  char* result = static_cast<char*>(std::malloc(length + 1));
  if (result == nullptr) {
    env->DeleteLocalRef(bytes);
    throwOutOfMemory(env);
    return nullptr;
  }
  env->GetByteArrayRegion(bytes, 0, length, reinterpret_cast<jbyte*>(result));
  result[length] = '\0';
  env->DeleteLocalRef(bytes);
  return result;
}

namespace {

// A String of the bytes in the VM's default charset.
jstring newJavaStringOfBytes(JNIEnv* env, const char* bytes, size_t length) {
  if (env->ExceptionCheck()) return nullptr;
  if (length == 0) return env->NewStringUTF("");
  // Two local references are needed at once, the byte array and the String made from it.
  if (length > INT_MAX || env->EnsureLocalCapacity(2) < 0) return nullptr;
  jbyteArray array = env->NewByteArray(static_cast<jsize>(length));
  if (array == nullptr) return nullptr;
  env->SetByteArrayRegion(array, 0, static_cast<jsize>(length), reinterpret_cast<const jbyte*>(bytes));
  jstring result = nullptr;
  if (!env->ExceptionCheck()) result = static_cast<jstring>(env->NewObject(Class_String, MID_String_init, array));
  env->DeleteLocalRef(array);
  return env->ExceptionCheck() ? nullptr : result;
}

}  // namespace

jstring newJavaStringNative(JNIEnv* env, const char* text) {
  if (text == nullptr) return nullptr;
  return newJavaStringOfBytes(env, text, std::strlen(text));
}

// Every byte of the string, zero bytes included.
jstring newJavaStringNative(JNIEnv* env, const std::string& text) {
  return newJavaStringOfBytes(env, text.data(), text.size());
}

// Takes the UTF-16 units straight over, so unlike the byte overloads it does not depend on the
// default charset.
jstring newJavaStringNative(JNIEnv* env, const icu::UnicodeString& text) {
  if (text.isBogus() || env->ExceptionCheck()) return nullptr;
  return env->NewString(reinterpret_cast<const jchar*>(text.getBuffer()), text.length());
}

jstring newJavaStringNative(JNIEnv* env, db2Char* text) {
  if (text == nullptr || text->oLength == 0 || text->pioData == nullptr) return nullptr;
  // The buffer holds one byte more than its input length; an output length
  // beyond it is cut there rather than written past the buffer.
  db2Uint32 end = text->oLength < text->iLength ? text->oLength : text->iLength;
  text->pioData[end] = '\0';
  return newJavaStringNative(env, static_cast<const char*>(text->pioData));
}

// Never replaces a pending exception. If the new one cannot be constructed, the failure of its
// constructor or of the allocation is what remains pending.
void throwNew(JNIEnv* env, jclass cls, jstring message) {
  if (env->ExceptionCheck() || cls == nullptr) return;
  if (jthrowable error = newThrowable(env, cls, message)) throwIfAny(env, error);
}

void throwNew(JNIEnv* env, jclass cls, const char* message) {
  if (env->ExceptionCheck()) return;
  jstring text = nullptr;
  if (message != nullptr) {
    text = newJavaStringNative(env, message);
    if (text == nullptr) return;  // its own failure (memory) is pending
  }
  throwNew(env, cls, text);
  deleteLocal(env, text);
}

void throwByName(JNIEnv* env, const char* className, const char* message) {
  if (env->ExceptionCheck()) return;
  jclass cls = env->FindClass(className);
  if (cls == nullptr) return;  // the lookup's own error is pending
  throwNew(env, cls, message);
  env->DeleteLocalRef(cls);
}

void throwIllegalArgument(JNIEnv* env, const char* message) {
  throwNew(env, Class_IllegalArgumentException, message);
}

// Looked up by name because this class is not in the cache. It passes no message, so no String has
// to be made when memory is short.
void throwOutOfMemory(JNIEnv* env) { throwByName(env, "java/lang/OutOfMemoryError", nullptr); }

// Null also for a thread that is not attached to the VM; such a thread is not attached here.
JNIEnv* JNU_GetEnv() {
  JNIEnv* env = nullptr;
  if (cached_jvm == nullptr) return nullptr;
  if (cached_jvm->GetEnv(reinterpret_cast<void**>(&env), kJNIVersion) != JNI_OK) return nullptr;
  return env;
}

void throwInternalError(JNIEnv* env, const char* file, int line) {
  Exception internal("QEV0181E", file, line);
  throwEngineException(env, internal);
}

// With sqlExceptions set, a database error keeps its SQLSTATE and code in an SQLException or
// SQLWarning. Other engine errors, and all of them without the flag, become a plain
// java.lang.Exception with the same text.
void throwEngineException(JNIEnv* env, Exception& e, bool sqlExceptions) {
  if (env->ExceptionCheck()) return;
  jstring message = newJavaMessage(env, e);
  if (message == nullptr) return;
  auto* db = sqlExceptions ? dynamic_cast<ExceptionDataBase*>(&e) : nullptr;
  if (db != nullptr)
    throwIfAny(env, makeSQLException(env, message, db->GetSqlState(), db->GetSqlCode()));
  else
    throwNew(env, Class_Exception, message);
  deleteLocal(env, message);
}

// Must be called from inside a catch block: the bare throw below raises the exception being
// handled again so that it can be sorted by type, and with none active it would end the process.
void throwCurrentException(JNIEnv* env, const char* file, int line, const char* catchAll,
                           bool sqlExceptions) noexcept {
  // The Java exception that stopped the work stays the one reported, and
  // no JNI call may be made while it is pending.
  if (env->ExceptionCheck()) return;
  try {
    try {
      throw;
    } catch (Exception& e) {
      throwEngineException(env, e, sqlExceptions);
    } catch (const std::bad_alloc&) {
      throwOutOfMemory(env);
    } catch (...) {
      if (catchAll != nullptr)
        throwNew(env, Class_Exception, catchAll);
      else
        throwInternalError(env, file, line);
    }
  } catch (...) {
    // Making the Java form failed in turn: memory ran out.
    throwOutOfMemory(env);
  }
}

namespace {

// The list's elements in iteration order, each converted into a fixed
// field of width + 1 bytes; false with a Java exception pending when an
// element is not a String or cannot be read.
template <class Entry, class Field>
bool fillEntries(JNIEnv* env, jobject list, jint count, Entry* entries, Field field, int fieldSize) {
  jobject iterator = env->CallObjectMethod(list, MID_List_iterator);
  if (env->ExceptionCheck()) return false;
  // Reads only count elements, so a longer list has its rest ignored, while a shorter one makes
  // next() raise its own exception.
  for (jint i = 0; i < count; ++i) {
    jobject element = env->CallObjectMethod(iterator, MID_Iterator_next);
    if (env->ExceptionCheck()) {
      deleteLocal(env, iterator);
      return false;
    }
    if (element == nullptr || !env->IsInstanceOf(element, Class_String)) {
      deleteLocal(env, element);
      deleteLocal(env, iterator);
      throwIllegalArgument(env, "media list element is not a String");
      return false;
    }
    int rc = getJavaStringNative(env, static_cast<jstring>(element), entries[i].*field, fieldSize);
    // Released per element, so the number of local references does not grow with the list.
    env->DeleteLocalRef(element);
    if (rc < 0 || env->ExceptionCheck()) {
      deleteLocal(env, iterator);
      if (!env->ExceptionCheck()) throwIllegalArgument(env, "media list element cannot be read");
      return false;
    }
  }
  deleteLocal(env, iterator);
  return true;
}

}  // namespace

// A null list counts as empty with size 0; -1 means failure and comes with an exception pending.
jint listSize(JNIEnv* env, jobject list) {
  if (env->ExceptionCheck()) return -1;
  if (list == nullptr) return 0;
  const jint size = env->CallIntMethod(list, MID_List_size);
  if (env->ExceptionCheck()) return -1;
  if (size < 0) {
    throwIllegalArgument(env, "list tells a negative size");
    return -1;
  }
  return size;
}

void* allocEntries(JNIEnv* env, jint count, size_t size) {
  if (count < 0) {
    throwIllegalArgument(env, "negative number of list entries");
    return nullptr;
  }
  // A count of 0 still allocates one element, so null cannot be mistaken for the answer to an
  // empty list. The memory is zeroed, which leaves unset pointers null and character fields
  // terminated.
  void* entries = std::calloc(count > 0 ? static_cast<size_t>(count) : 1, size);
  if (entries == nullptr) throwOutOfMemory(env);
  return entries;
}

// The media type decides what sessions means and which target is filled. It is the caller's count
// for ADSM, vendor and server media and the list's size for all others. Returns null with an
// exception pending on failure; a result belongs to the caller and goes to freeMediaList.
struct sqlu_media_list* makeMediaList(JNIEnv* env, char mediaType, jint sessions, jobject list) {
  const jint size = listSize(env, list);
  if (size < 0) return nullptr;
  auto* media = allocEntries<struct sqlu_media_list>(env, 1);
  if (media == nullptr) return nullptr;
  media->media_type = mediaType;
  bool ok = true;
  switch (mediaType) {
    case SQLU_ADSM_MEDIA:
      if (sessions < 0) {
        throwIllegalArgument(env, "negative session count");
        ok = false;
      }
      media->sessions = sessions;
      break;
    case SQLU_OTHER_MEDIA: {
      // The library's name is the list's second element.
      if (sessions < 0 || size < 2) {
        throwIllegalArgument(env, "vendor media list needs its shared library as second element");
        ok = false;
        break;
      }
      media->sessions = sessions;
      auto* vendor = allocEntries<struct sqlu_vendor>(env, 1);
      // Linked in before anything can fail, so that freeMediaList at the end also releases it on
      // an error.
      media->target.vendor = vendor;
      if (vendor == nullptr) {
        ok = false;
        break;
      }
      jobject element = env->CallObjectMethod(list, MID_List_get, 1);
      if (env->ExceptionCheck()) {
        ok = false;
      } else if (element == nullptr || !env->IsInstanceOf(element, Class_String)) {
        throwIllegalArgument(env, "media list element is not a String");
        ok = false;
      } else if (getJavaStringNative(env, static_cast<jstring>(element), vendor->shr_lib, sizeof vendor->shr_lib) < 0) {
        if (!env->ExceptionCheck()) throwIllegalArgument(env, "media list element cannot be read");
        ok = false;
      }
      deleteLocal(env, element);
      break;
    }
    case SQLU_SERVER_LOCATION: {
      // One location per session: a count that the list cannot back is refused.
      if (sessions < 0 || sessions > size) {
        throwIllegalArgument(env, "session count does not match the location list");
        ok = false;
        break;
      }
      media->sessions = sessions;
      // Without sessions there is no location array and the target stays null.
      if (sessions == 0) break;
      auto* locations = allocEntries<struct sqlu_location_entry>(env, sessions);
      media->target.location = locations;
      ok = locations != nullptr &&
           fillEntries(env, list, sessions, locations, &sqlu_location_entry::location_entry,
                       static_cast<int>(sizeof locations->location_entry));
      break;
    }
    default: {
      // The sessions argument is not used here: a list of 3 paths gives 3 sessions, and a null or
      // empty list gives 0 with no target.
      media->sessions = size;
      if (size == 0) break;
      auto* entries = allocEntries<struct sqlu_media_entry>(env, size);
      media->target.media = entries;
      ok = entries != nullptr && fillEntries(env, list, size, entries, &sqlu_media_entry::media_entry,
                                             static_cast<int>(sizeof entries->media_entry));
      break;
    }
  }
  // The one place where a failed list is given up; the cases above only clear ok after the
  // exception has been raised.
  if (!ok) {
    freeMediaList(media);
    return nullptr;
  }
  return media;
}

void freeMediaList(struct sqlu_media_list* list) {
  if (list == nullptr) return;
  // The target is a union of pointers, so freeing this member releases the media, vendor or
  // location array, whichever was stored. A list without a target holds null here, which std::free
  // ignores.
  std::free(list->target.pStatement);
  std::free(list);
}
