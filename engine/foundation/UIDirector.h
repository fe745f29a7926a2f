#ifndef QEV_FOUNDATION_UIDIRECTOR_H
#define QEV_FOUNDATION_UIDIRECTOR_H

#include <memory>
#include <set>
#include <string>

#include <unicode/unistr.h>

class UIEvent;
class UIListener;

// The channel from the engine to the user: one process-wide set of listeners
// (not owned), delivered to in ascending order of their addresses. A status
// event goes to every listener, a prompt to the first one only. Not locked:
// all delivery runs in the calling thread.
class UIDirector {
 public:
  // Takes the status events of one thread instead of the listeners: a
  // thread working beside the one that delivers hands its events over to be
  // delivered there, in order with the rest.
  class Holder {
   public:
    virtual ~Holder() = default;
    virtual void Hold(UIEvent& event) = 0;
  };
  // The calling thread's holder (null: events are delivered as usual).
  static void setThreadHolder(Holder* holder) { t_pHolder = holder; }
  // A copy of a held event that shows the listeners what the event shows
  // now, to be delivered later: plain and formatted events as they are,
  // any other kind as a plain event of its display text.
  static std::unique_ptr<UIEvent> copyEvent(UIEvent& event);

  static void addListener(UIListener* listener);
  static void removeListener(UIListener* listener);

  // The answer of the first listener, or -1 when none is registered.
  static int firePromptEvent(UIEvent& event);
  // Hands the event to every listener, then tells it that it was delivered
  // (UIEvent::Delivered), also when nobody listens.
  static void fireStatusEvent(UIEvent& event);
  // Events in a row, as fireStatusEvent of each in turn gives them; a lone
  // listener gets them together (UIListener::statusRun).
  static void fireStatusEvents(UIEvent* const* events, size_t count);
  // Lets the listeners hold the prepared bytes of the runs they take until
  // flushRuns (UIListener::holdRuns): the caller keeps them in place.
  static void holdRuns(bool hold);
  static void flushRuns();
  // A plain event (type 1, level 0) from bytes in the default code page;
  // built only when somebody listens.
  static void fireStatusEvent(const std::string& text);
  static void fireStatusEvent(const char* text);
  // A formatted message without key that stores the text: its display text
  // is empty, its stored message is the text.
  static void fireStatusEvent(const icu::UnicodeString& text);

  static bool hasListeners();
  // Whether every listener registered may be called on another thread
  // (UIListener::AnyThread); true when none is.
  static bool listenersAnyThread();

 private:
  static std::set<UIListener*>& listeners();
  static inline thread_local Holder* t_pHolder = nullptr;
};

#endif
