#ifndef QEV_REPORTS_CONSOLETEXT_H
#define QEV_REPORTS_CONSOLETEXT_H

#include <unicode/unistr.h>

#include <string>

class UnicodeConverter;

// Texts turned into the bytes of the console code page ("generic:console"),
// as the redo and undo output writes them, and bytes of the system code
// page ("generic:system") read as such texts. The results are those of the
// two converters; a text of ASCII characters alone is copied byte for byte
// where a probe shows that the converter maps every ASCII character to
// itself, which spares most texts a conversion. Refresh looks the two
// converters up; the appends use the converters of the last Refresh.
class ConsoleText {
 public:
  ConsoleText() = default;
  ConsoleText(const ConsoleText&) = delete;
  ConsoleText& operator=(const ConsoleText&) = delete;

  void Refresh();
  // Appends the text in console bytes; with csv every double quote of the
  // text is written twice.
  void Append(std::string& out, const icu::UnicodeString& text, bool csv = false);
  // Appends the bytes of the system code page in console bytes (read through
  // "generic:system" and written through "generic:console").
  void AppendSystem(std::string& out, const std::string& bytes, bool csv = false);
  // Whether the console code page writes every ASCII character as its own
  // byte (as of the last Refresh).
  bool KeepsAscii() const { return m_console.ascii; }

 private:
  struct Probe {
    UnicodeConverter* converter = nullptr;
    bool ascii = false;  // ASCII text and bytes map to each other
    // Takes the converter an alias stands for now.
    void Refresh(UnicodeConverter* now);
  };

  Probe m_console;
  Probe m_system;
  icu::UnicodeString m_text;  // reused for conversions
  std::string m_bytes;
};

#endif
