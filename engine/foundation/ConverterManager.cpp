// Code-page converters cached by name, with logical names that can be
// pointed at another code page while the program runs.
#include "foundation/ConverterManager.h"

#include <unicode/ucnv.h>

#include "foundation/Revisor.h"

QEV_REVISION(ConverterManager);

const char* const ConverterManager::SYSTEM = "generic:system";
const char* const ConverterManager::CONSOLE = "generic:console";
const char* const ConverterManager::SYSCONSOLE = "generic:sysconsole";
const char* const ConverterManager::DATABASE = "generic:database";

ConverterManager* ConverterManager::m_pInstance = nullptr;

ConverterManager* ConverterManager::CreateInstance() {
  if (m_pInstance == nullptr) m_pInstance = new ConverterManager();
  return m_pInstance;
}

ConverterManager::ConverterManager() {
  const char* defaultName = ucnv_getDefaultName();
  const std::string system = defaultName != nullptr ? defaultName : "";
  m_aliases[SYSTEM] = system;
  m_aliases[CONSOLE] = system;
  m_aliases[SYSCONSOLE] = system;
  m_aliases[DATABASE] = "UTF-8";
  m_aliases["UTF-8"] = "UTF-8";
}

ConverterManager::~ConverterManager() {
  if (m_pInstance == this) m_pInstance = nullptr;
}

void ConverterManager::setAlias(const std::string& alias, const std::string& codepage) {
  {
    std::lock_guard<std::mutex> lock(m_aliasMutex);
    m_aliases[alias] = codepage;
  }
  // A name may now stand for another code page: look names up afresh.
  m_own.m_byName.clear();
  m_own.m_pDatabase = m_own.m_pConsole = m_own.m_pSystem = nullptr;
}

std::string ConverterManager::getNormalizedCodeset(const std::string& name) {
  std::string result;
  UErrorCode status = U_ZERO_ERROR;
  uint16_t count = ucnv_countAliases(name.c_str(), &status);
  if (count != 0 && U_SUCCESS(status)) {
    const char* canonical = ucnv_getAlias(name.c_str(), 0, &status);
    if (U_SUCCESS(status) && canonical != nullptr) result = canonical;
  } else {
    status = U_ZERO_ERROR;
    const std::string withPrefix = "cp" + name;
    count = ucnv_countAliases(withPrefix.c_str(), &status);
    if (count != 0 && U_SUCCESS(status)) {
      const char* canonical = ucnv_getAlias(withPrefix.c_str(), 0, &status);
      if (U_SUCCESS(status) && canonical != nullptr) result = canonical;
    }
  }
  if (U_FAILURE(status)) result = "UNKNOWN";
  return result;
}

std::string ConverterManager::CodepageOf(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_aliasMutex);
  auto alias = m_aliases.find(name);
  return alias != m_aliases.end() ? alias->second : name;
}

UnicodeConverter* ConverterManager::ConverterIn(ThreadConverters& scope, const std::string& name) {
  // Normalising a name asks ICU's alias tables; the record decoders ask for
  // the same few names once per record, so remember each name's answer.
  auto known = scope.m_byName.find(name);
  if (known != scope.m_byName.end()) return known->second;
  const std::string normalized = getNormalizedCodeset(CodepageOf(name));
  std::unique_ptr<UnicodeConverter>& converter = scope.m_byCodeset[normalized];
  if (!converter) converter = std::make_unique<UnicodeConverter>(normalized);
  scope.m_byName.emplace(name, converter.get());
  return converter.get();
}

icu::UnicodeString& ConverterManager::toUnicodeString(const std::string& codepage,
                                                      const std::string& bytes,
                                                      icu::UnicodeString& out) {
  return getInstance()->getConverter(codepage)->toUnicodeString(bytes, out);
}

icu::UnicodeString ConverterManager::toUnicodeString(const std::string& codepage,
                                                     const std::string& bytes) {
  icu::UnicodeString out;
  return toUnicodeString(codepage, bytes, out);
}

std::string& ConverterManager::fromUnicodeString(const std::string& codepage,
                                                 const icu::UnicodeString& text, std::string& out) {
  return getInstance()->getConverter(codepage)->fromUnicodeString(text, out);
}

std::string ConverterManager::fromUnicodeString(const std::string& codepage,
                                                const icu::UnicodeString& text) {
  std::string out;
  return fromUnicodeString(codepage, text, out);
}

std::string& ConverterManager::convertString(const std::string& from, const std::string& to,
                                             const std::string& in, std::string& out) {
  icu::UnicodeString text;
  toUnicodeString(from, in, text);
  return fromUnicodeString(to, text, out);
}
