#ifndef QEV_FOUNDATION_UILISTENER_H
#define QEV_FOUNDATION_UILISTENER_H

#include <cstddef>

class UIEvent;

// A receiver of engine events, registered with UIDirector by a front end.
// A listener must not keep a reference to an event after the call returns.
class UIListener {
 public:
  // Shows a question and returns the number of the answer chosen.
  virtual int prompt(UIEvent& event) = 0;
  // Shows or forwards a status event. A listener may remove itself from the
  // director here; delivery then goes on with the listeners after it.
  virtual void status(UIEvent& event) = 0;
  // The status of several events in a row, taken together in their order
  // (true); false (the default) when the listener took none of them: each
  // then goes to status in turn.
  virtual bool statusRun(UIEvent* const* events, size_t count);
  // While runs are held, a listener may write the prepared bytes of the
  // runs it takes later, as long as it writes them before flushRuns returns
  // and before anything else it shows; the caller keeps those bytes in
  // place until then. By default runs are written as they come.
  virtual void holdRuns(bool hold) { (void)hold; }
  virtual void flushRuns() {}
  // Whether status may be called on a thread other than the one that runs
  // the engine (one call at a time, in the order of the events): a listener
  // that answers true lets the engine deliver from a thread of its own.
  virtual bool AnyThread() const { return false; }
  virtual ~UIListener();
};

#endif
