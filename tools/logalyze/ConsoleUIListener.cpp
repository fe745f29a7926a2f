#include "logalyze/ConsoleUIListener.h"

#include <unicode/ustream.h>

#include <iostream>
#include <limits>
#include <string>

#include "foundation/ConverterManager.h"
#include "foundation/Revisor.h"
#include "foundation/UIEvent.h"
#include "foundation/UnicodeConverter.h"

QEV_REVISION(ConsoleUIListener);

ConsoleUIListener::ConsoleUIListener() = default;

ConsoleUIListener::~ConsoleUIListener() = default;

int ConsoleUIListener::prompt(UIEvent& event) {
  icu::UnicodeString text;
  std::cout << event.GetMessage(text) << std::endl;
  for (int i = 0; i < event.getPromptCount(); ++i) std::cout << i << " - " << event.getPrompt(i) << "\n";
  std::cout.flush();
  short answer = 0;
  if (std::cin >> answer) return answer;
  // Not a number: drop the rest of the line so the next question starts afresh.
  if (!std::cin.eof()) {
    std::cin.clear();
    std::cin.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return -1;
}

void ConsoleUIListener::status(UIEvent& event) {
  const UIEvent::eLevel level = event.GetLevel();
  if (level == UIEvent::LEVEL_OUTPUT) {
    icu::UnicodeString text;
    event.GetMessage(text);
    if (m_pConverter) {
      // All the bytes: a code page such as UTF-16 has zero bytes inside.
      const std::string bytes = m_pConverter->fromUnicodeString(text);
      std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    } else {
      std::cout << text;
    }
  } else if (level == UIEvent::LEVEL_WARNING || level == UIEvent::LEVEL_ERROR) {
    // One message a line: the texts carry no line end of their own.
    icu::UnicodeString text;
    event.GetMessage(text);
    std::cerr << text;
    if (!text.endsWith(u"\n")) std::cerr << '\n';
  }
}

void ConsoleUIListener::SetCodepage(const char* codepage) {
  m_pConverter = codepage ? ConverterManager::getInstance()->getConverter(codepage) : nullptr;
}
