// Natives of com.dulvaren.db2.UIDirectorUtility: proxy listeners that
// register a Java listener with the engine's UI director.
#include <cstdint>

#include "JNIRuntime.h"
#include "JNIUIListener.h"
#include "foundation/Revisor.h"
#include "foundation/UIDirector.h"

QEV_REVISION(UIDirectorUtility);

extern "C" {

JNIEXPORT jlong JNICALL Java_com_dulvaren_db2_UIDirectorUtility_addProxyListener(JNIEnv* env, jobject,
                                                                               jobject listener) {
  if (listener == nullptr) {
    env->ThrowNew(Class_IllegalArgumentException, "listener is null");
    return 0;
  }
  auto* proxy = new JNIUIListener(env, listener);
  UIDirector::addListener(proxy);
  return static_cast<jlong>(reinterpret_cast<intptr_t>(proxy));
}

JNIEXPORT void JNICALL Java_com_dulvaren_db2_UIDirectorUtility_removeProxyListener(JNIEnv*, jobject,
                                                                                 jlong listener) {
  auto* proxy = reinterpret_cast<JNIUIListener*>(static_cast<intptr_t>(listener));
  UIDirector::removeListener(proxy);
  delete proxy;
}

JNIEXPORT void JNICALL Java_com_dulvaren_db2_UIDirectorUtility_init(JNIEnv* env, jobject) {
  // A missing class or member leaves its exception pending: the Java class
  // initialisation fails with it.
  JNIUIListener::init(env);
}

}  // extern "C"
