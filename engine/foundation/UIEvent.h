#ifndef QEV_FOUNDATION_UIEVENT_H
#define QEV_FOUNDATION_UIEVENT_H

#include <string>
#include <string_view>
#include <vector>

#include <unicode/unistr.h>

// One message from the engine to the user: a status line with a level, or a
// question with numbered answers (prompts). Owned by whoever built it; it
// lives only for its delivery through UIDirector.
class UIEvent {
 public:
  // Kinds of event.
  enum { TYPE_STATUS = 1, TYPE_REPORT = 3 };
  // Importance: the console shows level 0 on standard output, levels 1 and 2
  // on standard error, and drops the rest.
  enum eLevel : int { LEVEL_OUTPUT = 0, LEVEL_WARNING = 1, LEVEL_ERROR = 2, LEVEL_PROGRESS = 3 };

  UIEvent();
  explicit UIEvent(const icu::UnicodeString& message);
  // The bytes are taken in the process's default code page; bytes that are
  // not valid there become ICU's substitution characters.
  explicit UIEvent(const std::string& message);
  virtual ~UIEvent();

  UIEvent(const UIEvent&) = default;
  UIEvent& operator=(const UIEvent&) = default;

  // The stored message, whatever the kind of event.
  icu::UnicodeString& getMessage(icu::UnicodeString& out) const;
  // The display text; for a plain event the stored message.
  virtual icu::UnicodeString& GetMessage(icu::UnicodeString& out);
  // The display text as UTF-8 bytes in out (replaced), the same text that
  // GetMessage gives. False when UTF-8 cannot hold that text exactly (a
  // lone surrogate); out is then unspecified. Report writers compose their
  // lines here without building UTF-16 text.
  virtual bool GetMessageUTF8(std::string& out);
  // The display text as UTF-8 that the event keeps composed, without a
  // copy: true with out viewing it (valid while the event lives unchanged);
  // false for an event that composes its text when asked.
  virtual bool PreparedUTF8(std::string_view& out) const;
  // What the event's composition found out about its prepared UTF-8 bytes
  // as it wrote them, so that a listener need not look through them again:
  // KNOWN_NO_ZERO (no zero byte) and KNOWN_ASCII (no byte above 0x7F). No
  // bit set: nothing is known.
  enum : unsigned { KNOWN_NO_ZERO = 1, KNOWN_ASCII = 2, KNOWN_PLAIN = KNOWN_NO_ZERO | KNOWN_ASCII };
  virtual unsigned PreparedKnown() const;
  // The bits of KNOWN_PLAIN that are true of the text's UTF-8 form.
  static unsigned KnownOf(const icu::UnicodeString& text);
  // Called once every listener has had a status event; an event that is
  // reused for a further line (a report table's next row) moves on here, so
  // that all listeners of one delivery get the same text.
  virtual void Delivered();
  void setMessage(const icu::UnicodeString& message);

  void addPrompt(const std::string& answer);
  // Answer text i, or the empty text when i is out of range.
  std::string getPrompt(int i) const;
  int getPromptCount() const;

  int GetType() const { return m_nType; }
  UIEvent& SetType(int type);
  eLevel GetLevel() const { return m_eLevel; }
  UIEvent& SetLevel(eLevel level);

 protected:
  // Text from bytes in the process's default code page.
  static icu::UnicodeString FromDefaultCodepage(const char* bytes, size_t length);

 public:
  // Appends text as UTF-8 to out; false when the text holds a lone
  // surrogate, which UTF-8 cannot carry (out then holds part of the text).
  static bool AppendUTF8(const icu::UnicodeString& text, std::string& out);
  // Whether bytes in the process's default code page that are all ASCII
  // read as the same ASCII characters (true of UTF-8 and the ISO and
  // Windows code pages); answered once per default code page.
  static bool DefaultCodepageKeepsASCII();

 protected:

  int m_nType;
  eLevel m_eLevel;
  icu::UnicodeString m_message;
  std::vector<std::string> m_prompts;
};

#endif
