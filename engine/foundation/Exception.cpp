/*
 * Keeps a message key with its parameters and turns them into text only on request.
 * RetrieveMessage finds the key's pattern in the application's bundle and fills it through ICU's
 * MessageFormat, falling back to other keys and at last to a fixed text. GetErrorMessage and
 * operator<< put the key in front and convert the text to the default code page; GetErrorMessage
 * also keeps its result in the object.
 */
#include "foundation/Exception.h"

#include <unicode/fieldpos.h>
#include <unicode/msgfmt.h>
#include <unicode/resbund.h>

#include <iostream>
#include <vector>

#include "foundation/ConverterManager.h"
#include "foundation/QEVApplication.h"

namespace {

const char kNotAvailable[] = "Message text not available";

// Looks a key's pattern up in the application's bundle; false when there is
// no application, no bundle or no such key.
bool LookupPattern(const char* key, icu::UnicodeString& pattern) {
  icu::ResourceBundle* bundle = QEVApplication::CurrentBundle();
  if (bundle == nullptr) return false;
  UErrorCode status = U_ZERO_ERROR;
  pattern = bundle->getStringEx(key, status);
  // ICU's warnings are negative and its errors positive, so a pattern found through a fallback
  // locale still counts as found.
  return status <= U_ZERO_ERROR;
}

bool Format(const icu::UnicodeString& pattern, const icu::Formattable* args, int count,
            icu::UnicodeString& out) {
  UErrorCode status = U_ZERO_ERROR;
  icu::MessageFormat fmt(pattern, status);
  status = U_ZERO_ERROR;
  icu::FieldPosition pos(0);
  out.remove();
  fmt.format(args, count, out, pos, status);
  return status <= U_ZERO_ERROR;
}

}  // namespace

std::string ToDefaultCodepage(const icu::UnicodeString& text) {
  if (text.isBogus() || text.isEmpty()) return std::string();
  // The first extract has no buffer and only measures the bytes needed; the second writes them.
  // The extra byte leaves room for the terminator, which the measured length does not include.
  int32_t needed = text.extract(0, text.length(), static_cast<char*>(nullptr), 0u,
                                static_cast<const char*>(nullptr));
  std::vector<char> buf(static_cast<size_t>(needed) + 1);
  text.extract(0, text.length(), buf.data(), static_cast<uint32_t>(buf.size()),
               static_cast<const char*>(nullptr));
  return std::string(buf.data(), static_cast<size_t>(needed));
}

Exception::Exception(const char* key) : m_strKey(key ? key : "") {}
Exception::Exception(const std::string& key) : m_strKey(key) {}
// The forms with parameters first delegate to the key-only form, so the count starts at 0 and the
// parameters take their places in argument order. AddParm is virtual, but during construction
// Exception's own version runs, not an override in a derived class.
Exception::Exception(const char* key, int n) : Exception(key) { AddParm(n); }
Exception::Exception(const std::string& key, int n) : Exception(key) { AddParm(n); }
Exception::Exception(const char* key, const char* text) : Exception(key) { AddParm(text); }
Exception::Exception(const std::string& key, const char* text) : Exception(key) { AddParm(text); }
Exception::Exception(const char* key, const char* text, int n) : Exception(key) {
  AddParm(text);
  AddParm(n);
}
Exception::Exception(const char* key, int n1, int n2) : Exception(key) {
  AddParm(n1);
  AddParm(n2);
}

Exception::Exception(const Exception& other)
    : m_nParams(other.m_nParams), m_strKey(other.m_strKey), m_strMessage(other.m_strMessage) {
  // Only the slots in use are copied; the others stay as default Formattables. Text already
  // formatted in the other object comes along in m_strMessage.
  for (int i = 0; i < m_nParams; ++i) m_params[i] = other.m_params[i];
}

Exception::~Exception() {}

Exception& Exception::operator=(const Exception& other) {
  if (this == &other) return *this;
  m_strKey = other.m_strKey;
  m_nParams = other.m_nParams;
  m_strMessage = other.m_strMessage;
  // Unlike the copy constructor, this writes into slots that may be filled, so those past the new
  // count are reset and no old parameter stays behind.
  for (int i = 0; i < MAX_PARAMS; ++i)
    m_params[i] = i < m_nParams ? other.m_params[i] : icu::Formattable();
  return *this;
}

Exception& Exception::AddParm(int n) {
  if (m_nParams < MAX_PARAMS) m_params[m_nParams++].setLong(n);
  return *this;
}

// A null text is stored as an empty string rather than skipped, so that later parameters keep
// their positions in the pattern.
Exception& Exception::AddParm(const char* text) {
  if (m_nParams < MAX_PARAMS)
    m_params[m_nParams++].setString(icu::UnicodeString(text ? text : "", static_cast<const char*>(nullptr)));
  return *this;
}

Exception& Exception::AddParm(const std::string& text) { return AddParm(text.c_str()); }

// A Unicode text becomes bytes of the console code page first, so it reads
// as the other texts the user sees.
Exception& Exception::AddParm(const icu::UnicodeString& text) {
  return AddParm(ConverterManager::fromUnicodeString(ConverterManager::CONSOLE, text));
}

// The locale argument is ignored; the bundle decides the language. A null or incomplete bundle
// does not raise a second exception: the caller gets a substitute text instead.
icu::UnicodeString Exception::RetrieveMessage(const icu::Locale&) const {
  icu::UnicodeString pattern;
  icu::UnicodeString out;
  if (LookupPattern(m_strKey.c_str(), pattern)) {
    if (Format(pattern, m_params, m_nParams, out)) return out;
    // This pattern is returned as it stands, without another formatting attempt, since formatting
    // has just failed.
    if (LookupPattern("QEV0005E", out)) return out;
    std::cerr << "QEV0005E Message formatting error." << std::endl;
    return icu::UnicodeString(kNotAvailable, "");
  }
  if (!LookupPattern("QEV0002E", pattern)) {
    std::cerr << "QEV0003E Internal processing error." << std::endl;
    return icu::UnicodeString(kNotAvailable, "");
  }
  // The unknown key becomes the single argument of the QEV0002E pattern; the exception's own
  // parameters are not used here.
  icu::Formattable arg(icu::UnicodeString(m_strKey.c_str(), static_cast<const char*>(nullptr)));
  if (Format(pattern, &arg, 1, out)) return out;
  std::cerr << "QEV0003E Internal processing error." << std::endl;
  return icu::UnicodeString(kNotAvailable, "");
}

// Formats on the first call and returns the stored text afterwards, so add all parameters before
// asking. The pointer belongs to m_strMessage and must not be used after the exception is assigned
// to or destroyed.
const char* Exception::GetErrorMessage() {
  if (!m_strMessage.empty()) return m_strMessage.c_str();
  m_strMessage = m_strKey + " ";
  icu::UnicodeString text = RetrieveMessage(icu::Locale::getDefault());
  if (text.isBogus() || text.isEmpty())
    m_strMessage += "Message text not available.";
  else
    m_strMessage += ToDefaultCodepage(text);
  return m_strMessage.c_str();
}

void Exception::DebugPrint() const { std::cerr << m_strKey; }

std::ostream& operator<<(std::ostream& os, Exception& e) {
  os << e.m_strKey << ' ' << ToDefaultCodepage(e.RetrieveMessage(icu::Locale::getDefault()));
  return os;
}
