#ifndef QEV_FOUNDATION_CONVERTERMANAGER_H
#define QEV_FOUNDATION_CONVERTERMANAGER_H

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <unicode/unistr.h>

#include "foundation/UnicodeConverter.h"

// The process-wide cache of code-page converters, one per normalised code-set
// name, and the logical names the engine converts with:
//   "generic:system"     texts exchanged with the operating system
//   "generic:console"    report and message output
//   "generic:sysconsole" texts typed on the command line
//   "generic:database"   texts of the connected database (UTF-8 until the
//                        connection points it at the database's code set)
// Not locked: use from one thread at a time.
class ConverterManager {
 public:
  static const char* const SYSTEM;
  static const char* const CONSOLE;
  static const char* const SYSCONSOLE;
  static const char* const DATABASE;

  // The manager, created with the initial aliases on the first call (every
  // log record asks for it when it is reset: inline).
  static ConverterManager* getInstance() { return m_pInstance != nullptr ? m_pInstance : CreateInstance(); }
  // Deletes every cached converter; the next getInstance() builds a new manager.
  ~ConverterManager();

  ConverterManager(const ConverterManager&) = delete;
  ConverterManager& operator=(const ConverterManager&) = delete;

  // Sets or replaces the code page an alias stands for. Converters handed out
  // before keep their code page.
  void setAlias(const std::string& alias, const std::string& codepage);
  // ICU's canonical converter name for a code-page name (a bare number is
  // also tried with "cp" in front); empty when ICU knows neither form,
  // "UNKNOWN" when ICU reports a failure.
  std::string getNormalizedCodeset(const std::string& name);
  // The cached converter for a name or alias, created on first use; never
  // null (a name ICU cannot open gives a converter without ICU converter).
  UnicodeConverter* getConverter(const std::string& name) {
    return t_pScope != nullptr ? ScopeConverter(*t_pScope, name) : SharedConverter(name);
  }
  // getConverter(DATABASE), remembered until an alias changes: every log
  // record asks for it when it is reset.
  UnicodeConverter* getDatabaseConverter() {
    if (t_pThreadDatabase != nullptr) return t_pThreadDatabase;
    if (t_pScope != nullptr) return Remembered(t_pScope->m_pDatabase, DATABASE);
    if (m_pDatabase == nullptr) m_pDatabase = getConverter(DATABASE);
    return m_pDatabase;
  }

  // getConverter(CONSOLE) and getConverter(SYSTEM), remembered the same
  // way: report lines ask for them once a statement.
  UnicodeConverter* getConsoleConverter() {
    if (t_pScope != nullptr) return Remembered(t_pScope->m_pConsole, CONSOLE);
    if (m_pConsole == nullptr) m_pConsole = getConverter(CONSOLE);
    return m_pConsole;
  }
  UnicodeConverter* getSystemConverter() {
    if (t_pScope != nullptr) return Remembered(t_pScope->m_pSystem, SYSTEM);
    if (m_pSystem == nullptr) m_pSystem = getConverter(SYSTEM);
    return m_pSystem;
  }

  static icu::UnicodeString& toUnicodeString(const std::string& codepage, const std::string& bytes,
                                             icu::UnicodeString& out);
  static icu::UnicodeString toUnicodeString(const std::string& codepage, const std::string& bytes);
  static std::string& fromUnicodeString(const std::string& codepage, const icu::UnicodeString& text,
                                        std::string& out);
  static std::string fromUnicodeString(const std::string& codepage, const icu::UnicodeString& text);
  // Bytes of one code page to bytes of another, through Unicode.
  static std::string& convertString(const std::string& from, const std::string& to,
                                    const std::string& in, std::string& out);

  static ConverterManager* m_pInstance;

  // A converter of this thread's own that getDatabaseConverter gives on
  // this thread instead (null: none), so that records read on a second
  // thread convert without sharing the ICU converter of the main thread;
  // it must be of the database's code set and outlive every record made
  // with it. The manager itself stays with one thread.
  static void setThreadDatabaseConverter(UnicodeConverter* converter) { t_pThreadDatabase = converter; }

  // The converters of a thread working beside the one that owns the
  // manager: while a scope is set on a thread (setThreadConverters), every
  // converter asked for there, by name or alias, is one of the scope's own
  // for the code set the manager would give, so that no ICU converter is
  // shared between threads. Names are resolved under the manager's lock;
  // the scope lives on its thread and outlives its setting.
  class ThreadConverters {
   public:
    ThreadConverters() = default;
    ThreadConverters(const ThreadConverters&) = delete;
    ThreadConverters& operator=(const ThreadConverters&) = delete;

   private:
    friend class ConverterManager;
    std::map<std::string, std::unique_ptr<UnicodeConverter>> m_byCodeset;
    std::map<std::string, UnicodeConverter*> m_byName;
    UnicodeConverter* m_pDatabase = nullptr;
    UnicodeConverter* m_pConsole = nullptr;
    UnicodeConverter* m_pSystem = nullptr;
  };
  // Sets the calling thread's scope (null: the manager's own converters).
  static void setThreadConverters(ThreadConverters* scope) { t_pScope = scope; }

 private:
  ConverterManager();
  static ConverterManager* CreateInstance();
  UnicodeConverter* SharedConverter(const std::string& name);
  UnicodeConverter* ScopeConverter(ThreadConverters& scope, const std::string& name);
  UnicodeConverter* Remembered(UnicodeConverter*& slot, const char* name) {
    if (slot == nullptr) slot = ScopeConverter(*t_pScope, name);
    return slot;
  }
  UnicodeConverter* Lookup(const std::string& name);
  // The code page a name or alias stands for.
  std::string CodepageOf(const std::string& name);

  std::map<std::string, UnicodeConverter*> m_converters;
  std::map<std::string, std::string> m_aliases;
  // Converters by the name they were asked for (owned by m_converters).
  std::map<std::string, UnicodeConverter*> m_byName;
  UnicodeConverter* m_pDatabase = nullptr;  // owned by m_converters
  UnicodeConverter* m_pConsole = nullptr;   // owned by m_converters
  UnicodeConverter* m_pSystem = nullptr;    // owned by m_converters
  // Guards the aliases against a scope's thread reading them.
  std::mutex m_aliasMutex;
  static inline thread_local UnicodeConverter* t_pThreadDatabase = nullptr;
  static inline thread_local ThreadConverters* t_pScope = nullptr;
};

#endif
