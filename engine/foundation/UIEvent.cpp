// Events that carry report lines, warnings and questions to the user.
#include "foundation/UIEvent.h"

#include <climits>

#include "foundation/Revisor.h"

QEV_REVISION(UIEvent);

UIEvent::UIEvent() : m_nType(TYPE_STATUS), m_eLevel(LEVEL_OUTPUT) {}

UIEvent::UIEvent(const icu::UnicodeString& message)
    : m_nType(TYPE_STATUS), m_eLevel(LEVEL_OUTPUT), m_message(message) {}

UIEvent::UIEvent(const std::string& message)
    : m_nType(TYPE_STATUS),
      m_eLevel(LEVEL_OUTPUT),
      m_message(FromDefaultCodepage(message.data(), message.size())) {}

UIEvent::~UIEvent() = default;

icu::UnicodeString UIEvent::FromDefaultCodepage(const char* bytes, size_t length) {
  if (bytes == nullptr || length == 0) return icu::UnicodeString();
  if (length > static_cast<size_t>(INT32_MAX)) length = INT32_MAX;
  // A null code-page name selects ICU's default converter.
  return icu::UnicodeString(bytes, static_cast<int32_t>(length), static_cast<const char*>(nullptr));
}

icu::UnicodeString& UIEvent::getMessage(icu::UnicodeString& out) const {
  out = m_message;
  return out;
}

icu::UnicodeString& UIEvent::GetMessage(icu::UnicodeString& out) { return getMessage(out); }

void UIEvent::Delivered() {}

void UIEvent::setMessage(const icu::UnicodeString& message) { m_message = message; }

void UIEvent::addPrompt(const std::string& answer) { m_prompts.push_back(answer); }

std::string UIEvent::getPrompt(int i) const {
  if (i < 0 || static_cast<size_t>(i) >= m_prompts.size()) return std::string();
  return m_prompts[static_cast<size_t>(i)];
}

int UIEvent::getPromptCount() const { return static_cast<int>(m_prompts.size()); }

UIEvent& UIEvent::SetType(int type) {
  m_nType = type;
  return *this;
}

UIEvent& UIEvent::SetLevel(eLevel level) {
  m_eLevel = level;
  return *this;
}
