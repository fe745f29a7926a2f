// Natives of com.dulvaren.db2.JNIUIEvent: what a Java listener reads of the
// engine event it is handed. The event is borrowed for one callback; a peer
// of 0 (an event kept after its callback) reads as empty, and any other
// address that is not the event of a running callback on this thread is
// refused: it names nothing the bridge can read.
#include "JNIRuntime.h"
#include "JNIUIListener.h"
#include "foundation/Revisor.h"
#include "foundation/UIEvent.h"

QEV_REVISION(JNIUIEvent);

namespace {

// The event of the address; null with an IllegalArgumentException pending
// when the bridge is not delivering such an event on this thread.
UIEvent* eventOf(JNIEnv* env, jlong peer) {
  UIEvent* event = JNIUIListener::deliveredEvent(peer);
  if (event == nullptr) throwIllegalArgument(env, "not the address of an event being delivered");
  return event;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_dulvaren_db2_JNIUIEvent_getPromptCount(JNIEnv* env, jobject, jlong peer) {
  return QEV_NATIVE_GUARD(env, [&]() -> jint {
    if (peer == 0) return 0;
    UIEvent* event = eventOf(env, peer);
    return event != nullptr ? event->getPromptCount() : 0;
  });
}

JNIEXPORT jstring JNICALL Java_com_dulvaren_db2_JNIUIEvent_getPrompt(JNIEnv* env, jobject, jlong peer, jint index) {
  return QEV_NATIVE_GUARD(env, [&]() -> jstring {
    if (peer == 0) return env->NewStringUTF("");
    UIEvent* event = eventOf(env, peer);
    return event != nullptr ? newJavaStringNative(env, event->getPrompt(index)) : nullptr;
  });
}

JNIEXPORT jstring JNICALL Java_com_dulvaren_db2_JNIUIEvent_getMessage(JNIEnv* env, jobject, jlong peer) {
  return QEV_NATIVE_GUARD(env, [&]() -> jstring {
    if (peer == 0) return env->NewStringUTF("");
    UIEvent* event = eventOf(env, peer);
    if (event == nullptr) return nullptr;
    icu::UnicodeString text;
    event->GetMessage(text);
    return newJavaStringNative(env, text);
  });
}

}  // extern "C"
