// Delivery of events to listeners: status events to every listener in the
// order of their addresses, prompts to the first listener only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MessageTestSupport.h"
#include "foundation/UIDirector.h"
#include "foundation/UIEvent.h"
#include "foundation/UIFormattedMessage.h"
#include "foundation/UIListener.h"

namespace {

using qevtest::Utf8;

// Checks how UIDirector hands events to its registered listeners and how UIEvent keeps its text,
// level and prompts. A Recorder turns each status call into a Delivery appended to a log owned by
// the fixture, so a test reads from that log who was called, in which order and with what text.
// Registration goes through static calls and would outlast a test, so the fixture takes its
// recorders out again at the end. The last test needs no director and works on a bare UIEvent.
struct Delivery {
  int listener;
  std::string display;  // GetMessage
  std::string stored;   // getMessage
  int type;
  int level;
};

class Recorder : public UIListener {
 public:
  int id = 0;
  int answer = 0;
  bool removeSelfOnStatus = false;
  // Must be set before the first status event, because status() writes through it without a check.
  std::vector<Delivery>* log = nullptr;
  int prompts = 0;

  int prompt(UIEvent&) override {
    ++prompts;
    return answer;
  }
  void status(UIEvent& e) override {
    icu::UnicodeString display, stored;
    e.GetMessage(display);
    e.getMessage(stored);
    log->push_back({id, Utf8(display), Utf8(stored), e.GetType(), e.GetLevel()});
    // Runs while the director is still delivering, and after the entry is logged, so a listener
    // still counts as a receiver of the event during which it leaves.
    if (removeSelfOnStatus) UIDirector::removeListener(this);
  }
};

// Listeners in one array, so their addresses ascend with their index; every
// test leaves the director without listeners.
class Director : public ::testing::Test {
 protected:
  Recorder r[3];
  std::vector<Delivery> log;

  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      r[i].id = i;
      // The answers 10, 11 and 12 differ from each other and from the -1 given without listeners,
      // so a prompt's result names the listener that produced it.
      r[i].answer = 10 + i;
      r[i].log = &log;
    }
  }
  void TearDown() override {
    // Removing an unregistered listener does nothing, so the loop can cover all three whatever the
    // test registered. Without it the director would be left with addresses of destroyed
    // recorders.
    for (Recorder& x : r) UIDirector::removeListener(&x);
  }
  std::vector<int> Receivers() const {
    std::vector<int> ids;
    for (const Delivery& d : log) ids.push_back(d.listener);
    return ids;
  }
};

TEST_F(Director, WithoutListenersNothingIsDeliveredAndPromptGivesMinusOne) {
  ASSERT_FALSE(UIDirector::hasListeners());
  UIEvent e;
  e.addPrompt("yes");
  EXPECT_EQ(UIDirector::firePromptEvent(e), -1);
  UIDirector::fireStatusEvent(e);
  UIDirector::fireStatusEvent(std::string("text"));
  UIDirector::fireStatusEvent("text");
  UIDirector::fireStatusEvent(icu::UnicodeString("text"));
  EXPECT_TRUE(log.empty());
}

TEST_F(Director, StatusReachesEveryListenerInAddressOrderPromptOnlyTheFirst) {
  // Registered against the address order, so the expected 0, 2 cannot come from the order of
  // registration.
  UIDirector::addListener(&r[2]);
  UIDirector::addListener(&r[0]);
  UIDirector::addListener(&r[2]);  // a second registration changes nothing
  UIDirector::removeListener(&r[1]);  // not registered: nothing happens

  UIEvent e(icu::UnicodeString("hello"));
  e.SetLevel(UIEvent::LEVEL_WARNING);
  UIDirector::fireStatusEvent(e);
  EXPECT_EQ(Receivers(), (std::vector<int>{0, 2}));
  EXPECT_EQ(log[0].display, "hello");
  EXPECT_EQ(log[1].level, UIEvent::LEVEL_WARNING);

  e.addPrompt("yes");
  e.addPrompt("no");
  EXPECT_EQ(UIDirector::firePromptEvent(e), 10);
  EXPECT_EQ(r[0].prompts, 1);
  EXPECT_EQ(r[2].prompts, 0);
}

TEST_F(Director, ListenerRemovingItselfDuringDeliveryDoesNotStopIt) {
  for (Recorder& x : r) UIDirector::addListener(&x);
  r[1].removeSelfOnStatus = true;
  UIEvent e(icu::UnicodeString("first"));
  UIDirector::fireStatusEvent(e);
  // Listener 1 leaves in the middle of the delivery, and listener 2 behind it must still be
  // reached.
  EXPECT_EQ(Receivers(), (std::vector<int>{0, 1, 2}));
  log.clear();
  r[0].removeSelfOnStatus = true;
  r[2].removeSelfOnStatus = true;
  UIDirector::fireStatusEvent(e);
  // Listeners 0 and 2 both leave in this round, so the director runs empty during the delivery
  // itself.
  EXPECT_EQ(Receivers(), (std::vector<int>{0, 2}));
  EXPECT_FALSE(UIDirector::hasListeners());
  EXPECT_EQ(UIDirector::firePromptEvent(e), -1);
}

TEST_F(Director, TextFormsBuildTheirEventOnlyForListeners) {
  UIDirector::addListener(&r[1]);
  char bytes[] = "from bytes";
  UIDirector::fireStatusEvent(std::string("plain"));
  UIDirector::fireStatusEvent(bytes);
  UIDirector::fireStatusEvent(icu::UnicodeString("unicode"));
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].display, "plain");
  EXPECT_EQ(log[0].type, 1);
  EXPECT_EQ(log[0].level, 0);
  EXPECT_EQ(log[1].display, "from bytes");
  // The Unicode form is a formatted message without key: empty display text.
  EXPECT_EQ(log[2].display, "");
  EXPECT_EQ(log[2].stored, "unicode");
}

TEST_F(Director, BytesInvalidInTheDefaultCodePageArriveSubstituted) {
  UIDirector::addListener(&r[0]);
  UIDirector::fireStatusEvent(std::string("a\xFF"));
  ASSERT_EQ(log.size(), 1u);
  // An event built directly from the same bytes serves as the reference for the delivered text.
  // The test needs a default code page in which a lone 0xFF is invalid, as in UTF-8.
  UIEvent e(std::string("a\xFF"));
  icu::UnicodeString text;
  e.getMessage(text);
  ASSERT_EQ(text.length(), 2);
  EXPECT_EQ(text[0], u'a');
  EXPECT_TRUE(text[1] == 0xFFFD || text[1] == 0x1A) << std::hex << static_cast<int>(text[1]);
  EXPECT_EQ(log[0].display, Utf8(text));
}

TEST(UIEvent, PromptsOutOfRangeAreEmpty) {
  UIEvent e;
  EXPECT_EQ(e.GetType(), 1);
  EXPECT_EQ(e.GetLevel(), UIEvent::LEVEL_OUTPUT);
  EXPECT_EQ(e.getPromptCount(), 0);
  e.addPrompt("first");
  e.addPrompt("second");
  EXPECT_EQ(e.getPromptCount(), 2);
  EXPECT_EQ(e.getPrompt(1), "second");
  EXPECT_EQ(e.getPrompt(-1), "");
  // With two prompts the valid indices are 0 and 1, so the count itself is the first index past
  // the end.
  EXPECT_EQ(e.getPrompt(e.getPromptCount()), "");
  // Comparing addresses proves that the chained setters return the event itself and not a copy.
  EXPECT_EQ(&e.SetType(3).SetLevel(UIEvent::LEVEL_PROGRESS), &e);
  EXPECT_EQ(e.GetType(), 3);
  EXPECT_EQ(e.GetLevel(), UIEvent::LEVEL_PROGRESS);
}

}  // namespace
