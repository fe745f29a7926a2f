// Natives of com.dulvaren.db2.UIDirectorUtility: proxy listeners that
// register a Java listener with the engine's UI director.
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "JNIRuntime.h"
#include "JNIUIListener.h"
#include "foundation/Revisor.h"
#include "foundation/UIDirector.h"

QEV_REVISION(UIDirectorUtility);

namespace {

// The proxy listeners handed to Java and not removed yet: the only
// addresses removeProxyListener deletes.
std::mutex s_proxiesMutex;
std::unordered_set<JNIUIListener*> s_proxies;

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_dulvaren_db2_UIDirectorUtility_addProxyListener(JNIEnv* env, jobject,
                                                                               jobject listener) {
  return QEV_NATIVE_GUARD(env, [&]() -> jlong {
    if (listener == nullptr) {
      throwIllegalArgument(env, "listener is null");
      return 0;
    }
    auto proxy = std::make_unique<JNIUIListener>(env, listener);
    {
      std::lock_guard<std::mutex> lock(s_proxiesMutex);
      s_proxies.insert(proxy.get());
    }
    try {
      UIDirector::addListener(proxy.get());
    } catch (...) {
      std::lock_guard<std::mutex> lock(s_proxiesMutex);
      s_proxies.erase(proxy.get());
      throw;
    }
    return static_cast<jlong>(reinterpret_cast<intptr_t>(proxy.release()));
  });
}

JNIEXPORT void JNICALL Java_com_dulvaren_db2_UIDirectorUtility_removeProxyListener(JNIEnv* env, jobject,
                                                                                 jlong listener) {
  QEV_NATIVE_GUARD(env, [&]() {
    auto* proxy = reinterpret_cast<JNIUIListener*>(static_cast<intptr_t>(listener));
    // 0 only asks the director to remove nothing; any other address must be
    // a proxy this library made and still holds (not one removed already).
    if (proxy != nullptr) {
      std::lock_guard<std::mutex> lock(s_proxiesMutex);
      if (s_proxies.erase(proxy) == 0) {
        throwIllegalArgument(env, "not the address of a registered proxy listener");
        return;
      }
    }
    UIDirector::removeListener(proxy);
    delete proxy;
  });
}

JNIEXPORT void JNICALL Java_com_dulvaren_db2_UIDirectorUtility_init(JNIEnv* env, jobject) {
  QEV_NATIVE_GUARD(env, [&]() {
    // A missing class or member leaves its exception pending: the Java class
    // initialisation fails with it.
    JNIUIListener::init(env);
  });
}

}  // extern "C"
