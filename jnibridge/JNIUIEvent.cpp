// Natives of com.dulvaren.db2.JNIUIEvent: what a Java listener reads of the
// engine event it is handed. The event is borrowed for one callback; a peer
// of 0 (an event kept after its callback) reads as empty.
#include <cstdint>

#include "JNIRuntime.h"
#include "foundation/Revisor.h"
#include "foundation/UIEvent.h"

QEV_REVISION(JNIUIEvent);

namespace {

UIEvent* eventOf(jlong peer) { return reinterpret_cast<UIEvent*>(static_cast<intptr_t>(peer)); }

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_dulvaren_db2_JNIUIEvent_getPromptCount(JNIEnv*, jobject, jlong peer) {
  return peer == 0 ? 0 : eventOf(peer)->getPromptCount();
}

JNIEXPORT jstring JNICALL Java_com_dulvaren_db2_JNIUIEvent_getPrompt(JNIEnv* env, jobject, jlong peer, jint index) {
  if (peer == 0) return env->NewStringUTF("");
  return newJavaStringNative(env, eventOf(peer)->getPrompt(index));
}

JNIEXPORT jstring JNICALL Java_com_dulvaren_db2_JNIUIEvent_getMessage(JNIEnv* env, jobject, jlong peer) {
  if (peer == 0) return env->NewStringUTF("");
  icu::UnicodeString text;
  eventOf(peer)->GetMessage(text);
  return newJavaStringNative(env, text);
}

}  // extern "C"
