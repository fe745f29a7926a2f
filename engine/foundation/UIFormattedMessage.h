#ifndef QEV_FOUNDATION_UIFORMATTEDMESSAGE_H
#define QEV_FOUNDATION_UIFORMATTEDMESSAGE_H

#include <string>

#include <unicode/fmtable.h>
#include <unicode/resbund.h>
#include <unicode/unistr.h>

#include "foundation/UIEvent.h"

// A UI event whose text is formatted from a message key of the application's
// bundle and up to 16 arguments each time it is asked for. Missing keys and
// formatting failures never throw and never write anywhere: they give the
// fallback texts (the "QEV0002E" text with the key, the stored "QEV0005E"
// pattern, or "Message text not available").
class UIFormattedMessage : public UIEvent {
 public:
  static constexpr int MAX_ARGS = 16;
  static const char* const TEXT_NOT_AVAILABLE;

  // Each constructor takes the application's bundle; without an application
  // object it throws Exception "QEV0003E".
  UIFormattedMessage();
  explicit UIFormattedMessage(const char* key);
  explicit UIFormattedMessage(const std::string& key);
  // An event that only stores the text (no key, empty display text).
  explicit UIFormattedMessage(const icu::UnicodeString& text);
  ~UIFormattedMessage() override;

  UIFormattedMessage(const UIFormattedMessage&) = default;
  UIFormattedMessage& operator=(const UIFormattedMessage&) = default;

  void SetMessageKey(const char* key);
  std::string GetMessageKey() const { return m_strKey; }
  icu::ResourceBundle* GetResourceBundle() const { return m_pBundle; }

  // Empties the argument list (whatever count is passed).
  void SetArgCount(int count);
  int GetArgCount() const { return m_nArgs; }

  // Appends one argument; a text is taken in the process's default code page.
  // Past the 16th argument the value is refused: the call returns false and
  // the message keeps its first 16 arguments.
  bool AddParm(int value);
  bool AddParm(const char* value);
  bool AddParm(const std::string& value);
  bool AddParm(const icu::Formattable& value);

  // Reuse: no arguments, a new key, then the one argument given.
  void NewMessage(const char* key);
  void NewMessage(const char* key, const char* value);
  void NewMessage(const char* key, int value);
  void NewMessage(const char* key, const icu::Formattable& value);
  void NewMessage(const char* key, const std::string& value);

  // The display text: empty without a key, else the formatted message.
  icu::UnicodeString& GetMessage(icu::UnicodeString& out) override;
  icu::UnicodeString& GetFormatMessage(icu::UnicodeString& out);
  // Another key's pattern formatted with one argument, same fallbacks.
  icu::UnicodeString& AdhocFormat(const char* key, icu::Formattable arg, icu::UnicodeString& out);
  // A key's pattern as stored, unformatted.
  icu::UnicodeString& GetBasicRBMessage(const std::string& key, icu::UnicodeString& out);
  // key's pattern formatted with one argument, or "Message text not available".
  icu::UnicodeString& ReportFormatError(const char* key, icu::Formattable arg,
                                        icu::UnicodeString& out);

 protected:
  // The pattern stored under key; false when the bundle lacks it.
  bool LookupPattern(const char* key, icu::UnicodeString& pattern) const;
  // Formats pattern with count arguments; false on an ICU failure.
  static bool FormatPattern(const icu::UnicodeString& pattern, const icu::Formattable* args,
                            int count, icu::UnicodeString& out);
  icu::UnicodeString& FormatWithFallbacks(const char* key, const icu::Formattable* args, int count,
                                          icu::UnicodeString& out);

  icu::ResourceBundle* m_pBundle;
  int m_nArgs;
  std::string m_strKey;
  icu::Formattable m_args[MAX_ARGS];

 private:
  void TakeBundle();
};

#endif
