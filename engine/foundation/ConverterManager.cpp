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

std::atomic<ConverterManager*> ConverterManager::m_pInstance{nullptr};

namespace {
std::mutex s_creation;
std::atomic<std::uint64_t> s_nManagers{0};

// The converter of a normalised code set in a cache, opened on first use.
UnicodeConverter* OpenedIn(std::map<std::string, std::unique_ptr<UnicodeConverter>>& cache,
                           const std::string& normalized) {
  std::unique_ptr<UnicodeConverter>& converter = cache[normalized];
  if (!converter) converter = std::make_unique<UnicodeConverter>(normalized);
  return converter.get();
}
}  // namespace

ConverterManager* ConverterManager::CreateInstance() {
  std::lock_guard<std::mutex> lock(s_creation);
  if (m_pInstance == nullptr) m_pInstance = new ConverterManager();
  return m_pInstance;
}

ConverterManager::ConverterManager() : m_nSerial(++s_nManagers) {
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
  std::lock_guard<std::mutex> lock(m_mutex);
  m_aliases[alias] = codepage;
  // A name may now stand for another code page: every thread looks names
  // up afresh.
  m_nGeneration.fetch_add(1, std::memory_order_release);
}

namespace {
// A thread's answers of the manager's converters, pointed at while it lives.
struct ThreadAnswers {
  ConverterManager::ThreadConverters answers;
  ~ThreadAnswers() { ConverterManager::ForgetThreadAnswers(); }
};
thread_local ThreadAnswers t_answers;
}  // namespace

ConverterManager::ThreadConverters& ConverterManager::RenewedAnswers() {
  ThreadConverters& answers = t_answers.answers;
  t_pAnswers = &answers;
  answers.m_byName.clear();
  answers.m_pDatabase = answers.m_pConsole = answers.m_pSystem = nullptr;
  answers.m_nManager = m_nSerial;
  // Read before the names are looked up: a change after this one renews
  // the answers again.
  answers.m_nGeneration = m_nGeneration.load(std::memory_order_acquire);
  return answers;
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
  std::lock_guard<std::mutex> lock(m_mutex);
  auto alias = m_aliases.find(name);
  return alias != m_aliases.end() ? alias->second : name;
}

UnicodeConverter* ConverterManager::ConverterIn(ThreadConverters& scope, const std::string& name) {
  // Normalising a name asks ICU's alias tables; the record decoders ask for
  // the same few names once per record, so remember each name's answer.
  auto known = scope.m_byName.find(name);
  if (known != scope.m_byName.end()) return known->second;
  const std::string normalized = getNormalizedCodeset(CodepageOf(name));
  UnicodeConverter* found;
  if (&scope == t_pAnswers) {
    std::lock_guard<std::mutex> lock(m_mutex);
    found = OpenedIn(m_converters, normalized);
  } else {
    found = OpenedIn(scope.m_byCodeset, normalized);
  }
  scope.m_byName.emplace(name, found);
  return found;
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
