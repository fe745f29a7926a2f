#ifndef QEV_FOUNDATION_UNICODECONVERTER_H
#define QEV_FOUNDATION_UNICODECONVERTER_H

#include <cstdint>
#include <string>
#include <thread>

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

// One open ICU converter for one code page. Conversion failures never throw:
// the result is replaced by a fixed error text that callers can compare with.
// An ICU converter keeps conversion state, so only the thread that opened it
// converts with it; any other thread converts with an ICU converter of its
// own for the same code page (opened at its first conversion there), so one
// object may convert on several threads at once. Opening or clearing it
// while another thread converts with it is not allowed.
class UnicodeConverter {
 public:
  // Texts returned in place of a conversion result.
  static const char* const UNDEFINED_TO_UNICODE;    // no converter, bytes -> text
  static const char* const UNDEFINED_FROM_UNICODE;  // no converter, text -> bytes
  static const char* const CONVERSION_FAILED;       // ICU reported a failure

  UnicodeConverter();
  explicit UnicodeConverter(const std::string& name);
  ~UnicodeConverter();

  UnicodeConverter(const UnicodeConverter&) = delete;
  UnicodeConverter& operator=(const UnicodeConverter&) = delete;

  // Opens the converter for name and records the code set ICU reports for it;
  // a name ICU cannot open leaves no converter and the code set
  // "BAD_CONVERTER_{name}".
  void assign(const std::string& name);
  // ucnv_open of name, or null when ICU reports a failure. An empty name opens
  // nothing (ICU versions differ on whether it means the default converter).
  static UConverter* newUConverter(const std::string& name);
  void clear();

  const std::string& getCodeset() const { return m_strCodeset; }
  // The ICU converter opened for this object (null: none), for questions
  // about the code page; settings made on it hold on the opening thread.
  UConverter* getConverter() { return m_pConverter; }

  // Bytes in this code page (all of them, embedded zero bytes too) to text.
  icu::UnicodeString& toUnicodeString(const std::string& bytes, icu::UnicodeString& out);
  icu::UnicodeString toUnicodeString(const std::string& bytes);
  // Text to bytes in this code page.
  std::string& fromUnicodeString(const icu::UnicodeString& text, std::string& out);
  std::string fromUnicodeString(const icu::UnicodeString& text);
  std::string& operator()(const icu::UnicodeString& text, std::string& out) {
    return fromUnicodeString(text, out);
  }

 private:
  // Whether the code page is stateless and reads every byte 0x00 to 0x7F
  // alone as the same code point (UTF-8, ISO 8859, the Windows and most
  // EUC and Shift-JIS code pages): bytes of that range alone are then
  // widened to text without the converter. Decided when opened.
  static bool KeepsASCII(UConverter* converter);
  // The ICU converter the calling thread converts with: the object's own on
  // the thread that opened it, else one of the calling thread's own.
  UConverter* ThreadConverter() {
    return m_owner == std::this_thread::get_id() ? m_pConverter : OtherThreadConverter();
  }
  UConverter* OtherThreadConverter();

  std::string m_strCodeset;
  UConverter* m_pConverter;
  bool m_bKeepsASCII = false;
  // The name the converter was opened with, the thread that opened it, and
  // a number no other opening gets, under which other threads keep theirs.
  std::string m_strName;
  std::thread::id m_owner;
  std::uint64_t m_nOpening = 0;
};

#endif
