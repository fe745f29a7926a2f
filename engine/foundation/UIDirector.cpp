// Delivery of engine events to the registered listeners.
#include "foundation/UIDirector.h"

#include <typeinfo>

#include "foundation/UIEvent.h"
#include "foundation/Revisor.h"
#include "foundation/UIFormattedMessage.h"
#include "foundation/UIListener.h"

QEV_REVISION(UIDirector);

std::set<UIListener*>& UIDirector::listeners() {
  // Built on first use, so that listeners registered by static initialisers of
  // other units find the set constructed.
  static std::set<UIListener*> s_listeners;
  return s_listeners;
}

std::unique_ptr<UIEvent> UIDirector::copyEvent(UIEvent& event) {
  if (typeid(event) == typeid(UIFormattedMessage))
    return std::make_unique<UIFormattedMessage>(static_cast<UIFormattedMessage&>(event));
  if (typeid(event) == typeid(UIEvent)) return std::make_unique<UIEvent>(event);
  icu::UnicodeString text;
  event.GetMessage(text);
  auto copy = std::make_unique<UIEvent>(text);
  copy->SetType(event.GetType());
  copy->SetLevel(event.GetLevel());
  return copy;
}

void UIDirector::addListener(UIListener* listener) {
  if (listener != nullptr) listeners().insert(listener);
}

void UIDirector::removeListener(UIListener* listener) { listeners().erase(listener); }

bool UIDirector::hasListeners() { return !listeners().empty(); }

bool UIDirector::listenersAnyThread() {
  for (const UIListener* listener : listeners())
    if (!listener->AnyThread()) return false;
  return true;
}

int UIDirector::firePromptEvent(UIEvent& event) {
  std::set<UIListener*>& set = listeners();
  if (set.empty()) return -1;
  return (*set.begin())->prompt(event);
}

void UIDirector::fireStatusEvent(UIEvent& event) {
  if (t_pHolder != nullptr) {
    t_pHolder->Hold(event);
    event.Delivered();
    return;
  }
  std::set<UIListener*>& set = listeners();
  // Each step looks up the listener after the one served last, so a listener
  // that removes itself (or another) during delivery breaks no iterator.
  bool first = true;
  UIListener* last = nullptr;
  for (;;) {
    auto next = first ? set.begin() : set.upper_bound(last);
    if (next == set.end()) break;
    first = false;
    last = *next;
    last->status(event);
  }
  event.Delivered();
}

void UIDirector::holdRuns(bool hold) {
  for (UIListener* listener : listeners()) listener->holdRuns(hold);
}

void UIDirector::flushRuns() {
  for (UIListener* listener : listeners()) listener->flushRuns();
}

void UIDirector::fireStatusEvents(UIEvent* const* events, size_t count) {
  std::set<UIListener*>& set = listeners();
  // With several listeners each event goes to all of them before the next.
  if (t_pHolder == nullptr && set.size() == 1 && (*set.begin())->statusRun(events, count)) {
    for (size_t i = 0; i < count; ++i) events[i]->Delivered();
    return;
  }
  for (size_t i = 0; i < count; ++i) fireStatusEvent(*events[i]);
}

void UIDirector::fireStatusEvent(const std::string& text) {
  if (!hasListeners()) return;
  UIEvent event(text);
  fireStatusEvent(event);
}

void UIDirector::fireStatusEvent(const char* text) {
  fireStatusEvent(std::string(text != nullptr ? text : ""));
}

void UIDirector::fireStatusEvent(const icu::UnicodeString& text) {
  if (!hasListeners()) return;
  UIFormattedMessage event(text);
  fireStatusEvent(event);
}
