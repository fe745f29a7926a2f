// Natives of the Java tests' helper class qevtest.TestKit: they change the
// sample instance the tests run on (configuration, registry, messages,
// arranged results), read the utilities' journal, fire engine events
// through the UI director of the loaded bridge, and look at the bridge's
// shared context. The library links jnicore, so the director and the
// runtime it reaches are the bridge's own.
#include <jni.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sql.h>
#include <sqlca.h>

#include "BackupLists.h"
#include "JNIRuntime.h"
#include "StandinState.h"
#include "SampleInstance.h"
#include "SampleTablespaces.h"
#include "SampleTarget.h"
#include "foundation/Registrator.h"
#include "foundation/SigHandler.h"
#include "foundation/UIDirector.h"
#include "foundation/UIEvent.h"
#include "foundation/UIFormattedMessage.h"

namespace {

std::string text(JNIEnv* env, jstring s) {
  if (s == nullptr) return std::string();
  const char* utf = env->GetStringUTFChars(s, nullptr);
  std::string result(utf != nullptr ? utf : "");
  if (utf != nullptr) env->ReleaseStringUTFChars(s, utf);
  return result;
}

std::unique_ptr<testkit::SampleInstance> client() {
  const char* home = std::getenv("HOME");
  const char* name = std::getenv("DB2INSTANCE");
  return std::make_unique<testkit::SampleInstance>(home != nullptr ? home : "", name != nullptr ? name : "");
}

// Runs a change of the instance; a failure becomes a RuntimeException.
template <class Body>
void change(JNIEnv* env, Body&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    throwByName(env, "java/lang/RuntimeException", e.what());
  }
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_qevtest_TestKit_setDbConfig(JNIEnv* env, jclass, jstring db, jint token, jstring type,
                                                        jstring value) {
  change(env, [&] { client()->SetDbConfig(text(env, db), token, text(env, type), text(env, value)); });
}

JNIEXPORT void JNICALL Java_qevtest_TestKit_setDbmConfig(JNIEnv* env, jclass, jint token, jstring type, jstring value) {
  change(env, [&] { client()->SetDbmConfig(token, text(env, type), text(env, value)); });
}

JNIEXPORT void JNICALL Java_qevtest_TestKit_setRegistry(JNIEnv* env, jclass, jstring name, jstring value) {
  change(env, [&] { client()->SetRegistry(text(env, name), text(env, value)); });
}

JNIEXPORT void JNICALL Java_qevtest_TestKit_setMessage(JNIEnv* env, jclass, jint sqlcode, jint result, jstring message) {
  change(env, [&] { client()->SetMessage(sqlcode, result, text(env, message)); });
}

JNIEXPORT void JNICALL Java_qevtest_TestKit_arrange(JNIEnv* env, jclass, jstring api, jint action, jint sqlcode,
                                                    jint times) {
  change(env, [&] {
    auto instance = client();
    testkit::ArrangeResult(*instance, text(env, api), action, sqlcode, times);
  });
}

// An entry of the administration node directory.
JNIEXPORT void JNICALL Java_qevtest_TestKit_catalogAdminNode(JNIEnv* env, jclass, jstring node, jint protocol,
                                                             jstring systemName, jstring host) {
  change(env, [&] {
    auto instance = client();
    db2standin::Stmt(instance->Db().Handle(),
                     "INSERT OR REPLACE INTO admin_node_directory (node, protocol, system_name, hostname) "
                     "VALUES (?, ?, ?, ?)")
        .Bind(1, text(env, node))
        .Bind(2, std::int64_t{protocol})
        .Bind(3, text(env, systemName))
        .Bind(4, text(env, host))
        .Run();
  });
}

JNIEXPORT void JNICALL Java_qevtest_TestKit_clearAdminNodes(JNIEnv* env, jclass) {
  change(env, [&] { client()->Db().Exec("DELETE FROM admin_node_directory"); });
}

// The database partitions of the instance.
JNIEXPORT void JNICALL Java_qevtest_TestKit_setPartitions(JNIEnv* env, jclass, jintArray numbers) {
  change(env, [&] {
    std::vector<int> partitions(env->GetArrayLength(numbers));
    if (!partitions.empty())
      env->GetIntArrayRegion(numbers, 0, static_cast<jsize>(partitions.size()), reinterpret_cast<jint*>(partitions.data()));
    client()->SetPartitions(partitions);
  });
}

// A database of the instance without table spaces.
JNIEXPORT void JNICALL Java_qevtest_TestKit_createDatabase(JNIEnv* env, jclass, jstring name) {
  change(env, [&] {
    testkit::DatabaseOptions options;
    options.sampleTables = false;
    options.seed = 0x5EED0042;
    client()->CreateDatabase(text(env, name), options);
  });
}

// The target database of translated recoveries, TARGET, with its tables
// and backups (SampleTarget.h).
JNIEXPORT void JNICALL Java_qevtest_TestKit_addSampleTarget(JNIEnv* env, jclass) {
  change(env, [&] { testkit::AddSampleTarget(*client()); });
}

// An entry of the recovery history of the database: the codes are
// "operation object optype status devicetype" (five characters).
JNIEXPORT void JNICALL Java_qevtest_TestKit_addHistory(JNIEnv* env, jclass, jstring db, jstring codes, jstring start,
                                                       jint sequence, jstring location, jobjectArray tablespaces,
                                                       jint sqlcode, jint fetchSqlcode) {
  change(env, [&] {
    testkit::HistoryEntry entry;
    std::string c = text(env, codes);
    if (c.size() != 5) throw std::runtime_error("five history codes expected");
    entry.operation = c[0];
    entry.object = c[1];
    entry.opType = c[2];
    entry.status = c[3];
    entry.deviceType = c[4];
    entry.start = entry.backupId = text(env, start);
    entry.end = entry.start;
    entry.sequence = sequence;
    entry.location = text(env, location);
    entry.sqlcode = sqlcode;
    entry.sqlstate = sqlcode < 0 ? "58004" : "00000";
    entry.fetchSqlcode = fetchSqlcode;
    entry.comment = "added by the test";
    entry.lastLsn = "0000000A0B0C";
    jsize n = tablespaces != nullptr ? env->GetArrayLength(tablespaces) : 0;
    for (jsize i = 0; i < n; ++i) {
      auto name = static_cast<jstring>(env->GetObjectArrayElement(tablespaces, i));
      entry.tablespaces.push_back(text(env, name));
      env->DeleteLocalRef(name);
    }
    client()->AddHistory(text(env, db), entry);
  });
}

// "api|dbname|args" per call, oldest first.
JNIEXPORT jobjectArray JNICALL Java_qevtest_TestKit_journal(JNIEnv* env, jclass) {
  std::vector<testkit::JournalEntry> entries;
  change(env, [&] {
    auto instance = client();
    entries = testkit::ReadJournal(*instance);
  });
  if (env->ExceptionCheck()) return nullptr;
  jclass stringClass = env->FindClass("java/lang/String");
  jobjectArray result = env->NewObjectArray(static_cast<jsize>(entries.size()), stringClass, nullptr);
  for (size_t i = 0; result != nullptr && i < entries.size(); ++i) {
    jstring line = env->NewStringUTF((entries[i].api + "|" + entries[i].dbname + "|" + entries[i].args).c_str());
    env->SetObjectArrayElement(result, static_cast<jsize>(i), line);
    env->DeleteLocalRef(line);
  }
  env->DeleteLocalRef(stringClass);
  return result;
}

JNIEXPORT void JNICALL Java_qevtest_TestKit_clearJournal(JNIEnv* env, jclass) {
  change(env, [&] {
    auto instance = client();
    testkit::ClearJournal(*instance);
  });
}

// Writes the texts to the bridge's trace, one Write each (a line in pieces).
JNIEXPORT void JNICALL Java_qevtest_TestKit_trace(JNIEnv* env, jclass, jobjectArray pieces) {
  const jsize n = pieces != nullptr ? env->GetArrayLength(pieces) : 0;
  for (jsize i = 0; i < n; ++i) {
    auto piece = static_cast<jstring>(env->GetObjectArrayElement(pieces, i));
    Reg.Write("%s", text(env, piece).c_str());
    env->DeleteLocalRef(piece);
  }
}

// A plain status event of the level, as the engine fires report lines.
JNIEXPORT void JNICALL Java_qevtest_TestKit_fireStatus(JNIEnv* env, jclass, jstring message, jint level) {
  QEV_JNI_MAPPED(env, [&] {
    UIEvent event(text(env, message));
    event.SetLevel(static_cast<UIEvent::eLevel>(level));
    UIDirector::fireStatusEvent(event);
  });
}

// A formatted message of the key with one text parameter.
JNIEXPORT void JNICALL Java_qevtest_TestKit_fireFormatted(JNIEnv* env, jclass, jstring key, jstring parameter) {
  QEV_JNI_MAPPED(env, [&] {
    UIFormattedMessage event(text(env, key).c_str());
    event.AddParm(text(env, parameter));
    UIDirector::fireStatusEvent(event);
  });
}

// Two status events in one engine call: the second still reaches the
// listeners after the first one's listener raised.
JNIEXPORT void JNICALL Java_qevtest_TestKit_fireTwice(JNIEnv* env, jclass, jstring first, jstring second) {
  QEV_JNI_MAPPED(env, [&] {
    UIEvent one(text(env, first));
    UIDirector::fireStatusEvent(one);
    UIEvent two(text(env, second));
    UIDirector::fireStatusEvent(two);
  });
}

JNIEXPORT jint JNICALL Java_qevtest_TestKit_firePrompt(JNIEnv* env, jclass, jstring message, jobjectArray choices) {
  int answer = 0;
  QEV_JNI_MAPPED(env, [&] {
    UIEvent event(text(env, message));
    jsize count = choices != nullptr ? env->GetArrayLength(choices) : 0;
    for (jsize i = 0; i < count; ++i) {
      auto choice = static_cast<jstring>(env->GetObjectArrayElement(choices, i));
      event.addPrompt(text(env, choice));
      env->DeleteLocalRef(choice);
    }
    answer = UIDirector::firePromptEvent(event);
  });
  return answer;
}

JNIEXPORT jlong JNICALL Java_qevtest_TestKit_sharedContext(JNIEnv*, jclass) {
  return static_cast<jlong>(reinterpret_cast<intptr_t>(Ctx));
}

// The calling thread's current DB2 context, 0 when it has none.
JNIEXPORT jlong JNICALL Java_qevtest_TestKit_currentContext(JNIEnv*, jclass) {
  void* current = nullptr;
  struct sqlca ca;
  std::memset(&ca, 0, sizeof ca);
  sqleGetCurrentCtx(&current, nullptr, &ca);
  return ca.sqlcode == 0 ? static_cast<jlong>(reinterpret_cast<intptr_t>(current)) : 0;
}

// Whether DB2 still knows the context: attaching it to this thread works
// (and is undone) only for a context that was not ended.
JNIEXPORT jboolean JNICALL Java_qevtest_TestKit_contextIsLive(JNIEnv*, jclass, jlong context) {
  void* ctx = reinterpret_cast<void*>(static_cast<intptr_t>(context));
  struct sqlca ca;
  std::memset(&ca, 0, sizeof ca);
  sqleAttachToCtx(ctx, nullptr, &ca);
  if (ca.sqlcode != 0) return JNI_FALSE;
  sqleDetachFromCtx(ctx, nullptr, &ca);
  return JNI_TRUE;
}

// Makes the bridge's shared context current on this thread, as a native
// running on it would.
JNIEXPORT void JNICALL Java_qevtest_TestKit_attachShared(JNIEnv* env, jclass) { throwIfAny(env, attachToContext(env)); }
JNIEXPORT void JNICALL Java_qevtest_TestKit_detachShared(JNIEnv* env, jclass) { throwIfAny(env, detachFromContext(env)); }

// checkError of an SQLCA with the code and state, thrown when it gives an
// object.
JNIEXPORT void JNICALL Java_qevtest_TestKit_checkError(JNIEnv* env, jclass, jint sqlcode, jstring sqlstate) {
  struct sqlca ca;
  std::memset(&ca, 0, sizeof ca);
  std::memcpy(ca.sqlcaid, "SQLCA   ", 8);
  ca.sqlcabc = sizeof ca;
  ca.sqlcode = sqlcode;
  std::string state = text(env, sqlstate);
  state.resize(5, ' ');
  std::memcpy(ca.sqlstate, state.data(), 5);
  throwIfAny(env, checkError(env, &ca));
}

// The media list built from the Java list, described as
// "type sessions target;target;...", or the Java exception it raised.
JNIEXPORT jstring JNICALL Java_qevtest_TestKit_mediaList(JNIEnv* env, jclass, jchar type, jint sessions, jobject list) {
  struct sqlu_media_list* media = makeMediaList(env, static_cast<char>(type), sessions, list);
  if (media == nullptr) return nullptr;
  std::string out = std::string(1, media->media_type) + " " + std::to_string(media->sessions);
  switch (media->media_type) {
    case SQLU_ADSM_MEDIA:
      break;
    case SQLU_OTHER_MEDIA:
      out += std::string(" ") + media->target.vendor->shr_lib;
      break;
    case SQLU_SERVER_LOCATION:
      for (int i = 0; i < media->sessions; ++i) out += std::string(i ? ";" : " ") + media->target.location[i].location_entry;
      break;
    default:
      for (int i = 0; i < media->sessions; ++i) out += std::string(i ? ";" : " ") + media->target.media[i].media_entry;
      break;
  }
  freeMediaList(media);
  return env->NewStringUTF(out.c_str());
}

// Whether the engine's signal handler is the one installed for the signal.
JNIEXPORT jboolean JNICALL Java_qevtest_TestKit_engineHandlesSignal(JNIEnv*, jclass, jint sig) {
  struct sigaction current;
  if (sigaction(sig, nullptr, &current) != 0) return JNI_FALSE;
  return current.sa_handler == sig_handler ? JNI_TRUE : JNI_FALSE;
}

// The session paths the bridge builds for a backup image.
JNIEXPORT jobjectArray JNICALL Java_qevtest_TestKit_backupImagePaths(JNIEnv* env, jclass, jobject locations,
                                                                     jstring instance, jstring database, jshort node,
                                                                     jshort catalogNode, jint type, jlong time,
                                                                     jchar media) {
  std::vector<std::string> paths;
  makeBackupImagePaths(env, locations, paths, text(env, instance), text(env, database), node, catalogNode,
                       static_cast<unsigned char>(type), static_cast<long>(time), static_cast<char>(media));
  if (env->ExceptionCheck()) return nullptr;
  jclass stringClass = env->FindClass("java/lang/String");
  jobjectArray result = env->NewObjectArray(static_cast<jsize>(paths.size()), stringClass, nullptr);
  for (size_t i = 0; result != nullptr && i < paths.size(); ++i) {
    jstring path = env->NewStringUTF(paths[i].c_str());
    env->SetObjectArrayElement(result, static_cast<jsize>(i), path);
    env->DeleteLocalRef(path);
  }
  env->DeleteLocalRef(stringClass);
  return result;
}

// The bounded-buffer conversion: "<returned count>:<buffer text>".
JNIEXPORT jstring JNICALL Java_qevtest_TestKit_bounded(JNIEnv* env, jclass, jstring value, jint size) {
  std::vector<char> buffer(size > 0 ? size : 1, 'X');
  int rc = getJavaStringNative(env, value, buffer.data(), size);
  std::string out = std::to_string(rc) + ":" + (rc >= 0 ? std::string(buffer.data()) : std::string());
  return env->NewStringUTF(out.c_str());
}

}  // extern "C"
