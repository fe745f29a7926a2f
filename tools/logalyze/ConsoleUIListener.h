#ifndef QEV_LOGALYZE_CONSOLEUILISTENER_H
#define QEV_LOGALYZE_CONSOLEUILISTENER_H

#include "foundation/UIListener.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/ucnv.h>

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
  // Report lines prepared one after another in one buffer are written with
  // one write where they pass as they are.
  bool statusRun(UIEvent* const* events, size_t count) override;
  // While runs are held, the bytes of runs that pass as they are go to
  // standard output later, many with one system call, when standard output
  // is the process's own (else they are written as they come).
  void holdRuns(bool hold) override;
  void flushRuns() override;
  // Writes to the standard streams only, whatever thread delivers.
  bool AnyThread() const override { return true; }
  // The code page of report lines; until it is set they are written in the
  // default code page. Levels 1 and 2 always use the default.
  virtual void SetCodepage(const char* codepage);

 private:
  // What a code page makes of UTF-8 report text: the same bytes for all of
  // it (UTF-8), for ASCII only, or nothing known.
  enum class Passes { kNothing, kASCII, kAll };
  static Passes PassesOf(UConverter* converter, bool withZero);
  // What the code page of report lines makes of UTF-8 text now.
  Passes CurrentPasses();
  // Writes the bytes when they are what the code page makes of them; false
  // (nothing written) when they have to be converted. known: what is known
  // of the bytes already (UIEvent::KNOWN_* bits), not looked for again.
  bool WriteBytesAsIs(std::string_view bytes, Passes passes, unsigned known = 0, bool mayHold = false);
  // Writes the bytes held, after whatever standard output holds.
  void WriteHeld();
  // Writes the line when its UTF-8 bytes are what the code page makes of
  // it; false when it has to be converted.
  bool WriteAsIs(UIEvent& event);

  // The converter of the code page set, as the thread that set it got it
  // (its probe only), and the code page's name.
  UnicodeConverter* m_pConverter = nullptr;
  std::string m_strCodepage;
  Passes m_eConverterPasses = Passes::kNothing;
  // The default code page the answer below was found for.
  std::string m_strDefaultName;
  Passes m_eDefaultPasses = Passes::kNothing;
  std::string m_strLine;  // reused for every line
  // Runs are held; the bytes held, as ranges one after another.
  bool m_bHolding = false;
  std::vector<std::string_view> m_held;
  size_t m_nHeldBytes = 0;
};

#endif
