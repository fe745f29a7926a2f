#ifndef QEV_LOGALYZE_CONSOLEUILISTENER_H
#define QEV_LOGALYZE_CONSOLEUILISTENER_H

#include "foundation/UIListener.h"

class UnicodeConverter;

// The console listener of the command-line tools: report lines (level 0) go
// to standard output, warnings and errors (levels 1 and 2) to standard
// error, anything else (progress) nowhere; no newline is added. A prompt is
// shown with its numbered choices and answered from standard input.
class ConsoleUIListener : public UIListener {
 public:
  ConsoleUIListener();
  ~ConsoleUIListener() override;

  // The number typed; -1 when no number can be read.
  int prompt(UIEvent& event) override;
  void status(UIEvent& event) override;
  // The code page of report lines; until it is set they are written in the
  // default code page. Levels 1 and 2 always use the default.
  virtual void SetCodepage(const char* codepage);

 private:
  UnicodeConverter* m_pConverter = nullptr;  // cached by the converter manager
};

#endif
