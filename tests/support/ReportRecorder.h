#ifndef QEV_TESTS_REPORTRECORDER_H
#define QEV_TESTS_REPORTRECORDER_H

// A listener that records every status event it gets: the message key of a
// formatted message ("" for none), the display text as UTF-8, type and
// level, and the thread that delivered it. Registered with the UI director
// for the life of the object.
#include <string>
#include <thread>
#include <vector>

#include "foundation/UIDirector.h"
#include "foundation/UIEvent.h"
#include "foundation/UIFormattedMessage.h"
#include "foundation/UIListener.h"

namespace qevtest {

struct RecordedEvent {
  std::string key;
  std::string text;
  int type = 0;
  int level = 0;
  std::thread::id thread;
};

class ReportRecorder : public UIListener {
 public:
  ReportRecorder() { UIDirector::addListener(this); }
  ~ReportRecorder() override { UIDirector::removeListener(this); }
  ReportRecorder(const ReportRecorder&) = delete;
  ReportRecorder& operator=(const ReportRecorder&) = delete;

  int prompt(UIEvent&) override { return -1; }
  void status(UIEvent& event) override {
    RecordedEvent r;
    if (auto* m = dynamic_cast<UIFormattedMessage*>(&event)) r.key = m->GetMessageKey();
    icu::UnicodeString text;
    event.GetMessage(text);
    text.toUTF8String(r.text);
    r.type = event.GetType();
    r.level = event.GetLevel();
    r.thread = std::this_thread::get_id();
    events.push_back(r);
  }

  // Records in the order delivered, on whichever thread delivers.
  bool AnyThread() const override { return true; }

  // The texts recorded, in order.
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const RecordedEvent& e : events) out.push_back(e.text);
    return out;
  }

  std::vector<RecordedEvent> events;
};

}  // namespace qevtest

#endif
