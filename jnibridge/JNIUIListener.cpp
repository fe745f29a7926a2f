// The proxy listener that hands engine events to a Java listener.
#include "JNIUIListener.h"

#include <cstdint>
#include <vector>

#include "JNIRuntime.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/UIDirector.h"
#include "foundation/UIEvent.h"

QEV_REVISION(JNIUIListener);

namespace {

jclass s_classJavaUIListener = nullptr;
jmethodID s_midPrompt = nullptr;
jmethodID s_midStatus = nullptr;
jclass s_classJNIUIEvent = nullptr;
jmethodID s_midEventInit = nullptr;
jfieldID s_fidEventPeer = nullptr;

// The exception a Java listener raised on this thread, kept (as a global
// reference) until the running native hands it back to Java.
thread_local jthrowable t_listenerException = nullptr;

// The events this thread is handing to Java listeners, innermost last (a
// listener may cause further events while it runs).
thread_local std::vector<UIEvent*> t_deliveredEvents;

// Keeps an event in t_deliveredEvents for the length of one Java call.
class Delivering {
 public:
  explicit Delivering(UIEvent* event) { t_deliveredEvents.push_back(event); }
  ~Delivering() { t_deliveredEvents.pop_back(); }
  Delivering(const Delivering&) = delete;
  Delivering& operator=(const Delivering&) = delete;
};

jclass keepGlobalClass(JNIEnv* env, const char* name) {
  jclass local = env->FindClass(name);
  if (local == nullptr) return nullptr;
  auto kept = static_cast<jclass>(env->NewGlobalRef(local));
  env->DeleteLocalRef(local);
  return kept;
}

}  // namespace

JNIUIListener::JNIUIListener(JNIEnv* env, jobject listener) : m_listener(env->NewWeakGlobalRef(listener)) {}

JNIUIListener::~JNIUIListener() {
  JNIEnv* env = JNU_GetEnv();
  if (env != nullptr && m_listener != nullptr) env->DeleteWeakGlobalRef(m_listener);
}

bool JNIUIListener::init(JNIEnv* env) {
  if (s_classJavaUIListener == nullptr) {
    s_classJavaUIListener = keepGlobalClass(env, "com/dulvaren/db2/JavaUIListener");
    if (s_classJavaUIListener == nullptr) return false;
  }
  s_midPrompt = env->GetMethodID(s_classJavaUIListener, "prompt", "(Lcom/dulvaren/db2/JNIUIEvent;)S");
  if (s_midPrompt == nullptr) return false;
  s_midStatus = env->GetMethodID(s_classJavaUIListener, "status", "(Lcom/dulvaren/db2/JNIUIEvent;)V");
  if (s_midStatus == nullptr) return false;
  if (s_classJNIUIEvent == nullptr) {
    s_classJNIUIEvent = keepGlobalClass(env, "com/dulvaren/db2/JNIUIEvent");
    if (s_classJNIUIEvent == nullptr) return false;
  }
  s_midEventInit = env->GetMethodID(s_classJNIUIEvent, "<init>", "(J)V");
  if (s_midEventInit == nullptr) return false;
  s_fidEventPeer = env->GetFieldID(s_classJNIUIEvent, "peer", "J");
  return s_fidEventPeer != nullptr;
}

bool JNIUIListener::forward(UIEvent& event, bool isPrompt, jshort& answer) {
  answer = 0;
  JNIEnv* env = JNU_GetEnv();
  if (env == nullptr || s_classJNIUIEvent == nullptr) return false;
  // An exception pending from earlier JNI work would make every call below
  // illegal; the event is not delivered then.
  if (env->ExceptionCheck()) return false;
  if (env->IsSameObject(m_listener, nullptr)) {
    Reg.WriteStr("Error: JNIUIListener peer was garbage collected without being deregistered.");
    UIDirector::removeListener(this);
    return false;
  }
  jobject listener = env->NewLocalRef(m_listener);
  if (listener == nullptr) return false;
  jobject jevent = env->NewObject(s_classJNIUIEvent, s_midEventInit,
                                  static_cast<jlong>(reinterpret_cast<intptr_t>(&event)));
  if (jevent == nullptr) {
    env->DeleteLocalRef(listener);
    env->ExceptionClear();
    return false;
  }
  {
    Delivering delivering(&event);
    if (isPrompt)
      answer = env->CallShortMethod(listener, s_midPrompt, jevent);
    else
      env->CallVoidMethod(listener, s_midStatus, jevent);
  }
  jthrowable raised = env->ExceptionOccurred();
  if (raised != nullptr) {
    env->ExceptionClear();
    Reg.WriteStr("Error: JavaUIListener raised an exception; it is handed to Java when the call ends.");
    if (t_listenerException == nullptr) t_listenerException = static_cast<jthrowable>(env->NewGlobalRef(raised));
    env->DeleteLocalRef(raised);
  }
  env->SetLongField(jevent, s_fidEventPeer, 0);
  env->DeleteLocalRef(jevent);
  env->DeleteLocalRef(listener);
  return raised == nullptr;
}

int JNIUIListener::prompt(UIEvent& event) {
  jshort answer = 0;
  // A listener that raised gives no answer.
  if (!forward(event, true, answer)) return t_listenerException != nullptr ? -1 : 0;
  return answer;
}

void JNIUIListener::status(UIEvent& event) {
  jshort ignored = 0;
  forward(event, false, ignored);
}

void JNIUIListener::rethrowListenerException(JNIEnv* env) {
  jthrowable kept = t_listenerException;
  if (kept == nullptr) return;
  t_listenerException = nullptr;
  if (!env->ExceptionCheck()) env->Throw(kept);
  env->DeleteGlobalRef(kept);
}

UIEvent* JNIUIListener::deliveredEvent(jlong address) {
  for (UIEvent* event : t_deliveredEvents)
    if (reinterpret_cast<intptr_t>(event) == static_cast<intptr_t>(address)) return event;
  return nullptr;
}
