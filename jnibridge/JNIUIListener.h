#ifndef QEV_JNIBRIDGE_JNIUILISTENER_H
#define QEV_JNIBRIDGE_JNIUILISTENER_H

#include <jni.h>

#include "foundation/UIListener.h"

class UIEvent;

// A UI listener that forwards every engine event to a Java JavaUIListener,
// wrapped in a JNIUIEvent that is valid only while the Java call runs. It
// holds the Java listener through a weak global reference, so a listener
// the GUI drops can be collected; the next event then unregisters it.
//
// An exception the Java listener throws is taken off the thread at once
// (the engine goes on making JNI calls after the event) and kept until the
// native that runs the engine returns: rethrowListenerException throws it
// there.
class JNIUIListener : public UIListener {
 public:
  JNIUIListener(JNIEnv* env, jobject listener);
  ~JNIUIListener() override;
  JNIUIListener(const JNIUIListener&) = delete;
  JNIUIListener& operator=(const JNIUIListener&) = delete;

  int prompt(UIEvent& event) override;
  void status(UIEvent& event) override;

  // Fills the cache of the Java classes and members; false (with the Java
  // exception pending) when one is missing.
  static bool init(JNIEnv* env);

  // Throws the exception a Java listener raised during this thread's
  // engine call, unless another one is pending already (then it is
  // dropped). Nothing when the listener raised none.
  static void rethrowListenerException(JNIEnv* env);

  // The event whose address Java hands back, when it is one this thread is
  // delivering to a Java listener right now; null for any other address (a
  // made-up one, or one whose callback has returned).
  static UIEvent* deliveredEvent(jlong address);

 private:
  // Calls the Java listener's method with a JNIUIEvent of the event; the
  // short answer of prompt, or 0. Returns false when the Java listener is
  // gone or raised an exception.
  bool forward(UIEvent& event, bool isPrompt, jshort& answer);

  jweak m_listener;
};

#endif
