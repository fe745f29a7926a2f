#ifndef QEV_FOUNDATION_EXCEPTION_H
#define QEV_FOUNDATION_EXCEPTION_H

#include <unicode/fmtable.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <ostream>
#include <string>

// The one exception type of the engine: a message key (such as "QEV0183E")
// and up to 16 parameters. The text is formatted from the application's
// resource bundle only when asked for; the display form is key, blank, text.
class Exception {
 public:
  enum { MAX_PARAMS = 16 };

  explicit Exception(const char* key);
  explicit Exception(const std::string& key);
  Exception(const char* key, int n);
  Exception(const std::string& key, int n);
  Exception(const char* key, const char* text);
  Exception(const std::string& key, const char* text);
  Exception(const char* key, const char* text, int n);
  Exception(const char* key, int n1, int n2);
  Exception(const Exception& other);
  virtual ~Exception();

  // Each adds one parameter; a parameter beyond the 16th is dropped.
  virtual Exception& AddParm(int n);
  virtual Exception& AddParm(const char* text);
  virtual Exception& AddParm(const std::string& text);
  virtual Exception& AddParm(const icu::UnicodeString& text);

  virtual icu::UnicodeString RetrieveMessage(const icu::Locale& locale) const;
  virtual const char* GetErrorMessage();
  virtual void DebugPrint() const;
  virtual Exception& operator=(const Exception& other);

  const std::string& GetKey() const { return m_strKey; }
  int GetParamCount() const { return m_nParams; }
  const icu::Formattable& GetParam(int i) const { return m_params[i]; }

  friend std::ostream& operator<<(std::ostream& os, Exception& e);

 protected:
  int m_nParams = 0;
  std::string m_strKey;
  std::string m_strMessage;
  icu::Formattable m_params[MAX_PARAMS];
};

std::ostream& operator<<(std::ostream& os, Exception& e);

// Converts a Unicode text to bytes of the process's default code page.
std::string ToDefaultCodepage(const icu::UnicodeString& text);

// Throws the internal-error exception with the unit's name and line.
#define QEV_INTERNAL_ERROR() throw Exception("QEV0181E", __FILE_NAME__, __LINE__)

#endif
