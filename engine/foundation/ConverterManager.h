#ifndef QEV_FOUNDATION_CONVERTERMANAGER_H
#define QEV_FOUNDATION_CONVERTERMANAGER_H

#include <atomic>
#include <cstdint>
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
// Safe from several threads: the converters are shared (each converts on
// any thread, see UnicodeConverter) and made under a lock; each thread
// keeps its own answers per name, asked afresh after an alias changed, so
// that a conversion by name takes no lock.
class ConverterManager {
 public:
  static const char* const SYSTEM;
  static const char* const CONSOLE;
  static const char* const SYSCONSOLE;
  static const char* const DATABASE;

  // The manager, created with the initial aliases on the first call (every
  // log record asks for it when it is reset: inline).
  static ConverterManager* getInstance() {
    ConverterManager* instance = m_pInstance.load(std::memory_order_acquire);
    return instance != nullptr ? instance : CreateInstance();
  }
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
  UnicodeConverter* getConverter(const std::string& name) { return ConverterIn(Answers(), name); }
  // getConverter(DATABASE), remembered until an alias changes: every log
  // record asks for it when it is reset.
  UnicodeConverter* getDatabaseConverter() {
    if (t_pThreadDatabase != nullptr) return t_pThreadDatabase;
    ThreadConverters& own = Answers();
    return Remembered(own, own.m_pDatabase, DATABASE);
  }

  // getConverter(CONSOLE) and getConverter(SYSTEM), remembered the same
  // way: report lines ask for them once a statement.
  UnicodeConverter* getConsoleConverter() {
    ThreadConverters& own = Answers();
    return Remembered(own, own.m_pConsole, CONSOLE);
  }
  UnicodeConverter* getSystemConverter() {
    ThreadConverters& own = Answers();
    return Remembered(own, own.m_pSystem, SYSTEM);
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

  // Atomic: the first calls may come from several threads at once.
  static std::atomic<ConverterManager*> m_pInstance;

  // A converter of this thread's own that getDatabaseConverter gives on
  // this thread instead (null: none), so that records read on a second
  // thread convert without sharing the ICU converter of the main thread;
  // it must be of the database's code set and outlive every record made
  // with it. The manager itself stays with one thread.
  static void setThreadDatabaseConverter(UnicodeConverter* converter) { t_pThreadDatabase = converter; }
  // The converter set so on this thread (null: none).
  static UnicodeConverter* getThreadDatabaseConverter() { return t_pThreadDatabase; }

  // Converters, one per code set, and the answers per name asked for: the
  // manager's own, and those of a thread working beside the one that owns
  // the manager. While a scope is set on a thread (setThreadConverters),
  // every converter asked for there, by name or alias, is one of the
  // scope's own for the code set the manager would give, so that no ICU
  // converter is shared between threads. Names are resolved under the
  // manager's lock; a scope lives on its thread and outlives its setting.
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
    // For a thread's answers of the manager's converters (no scope): the
    // manager and the alias generation they were given under.
    std::uint64_t m_nManager = 0;
    std::uint64_t m_nGeneration = 0;
  };
  // Called when the calling thread's answers go (the thread ends).
  static void ForgetThreadAnswers() { t_pAnswers = nullptr; }
  // Sets the calling thread's scope (null: the manager's own converters).
  static void setThreadConverters(ThreadConverters* scope) { t_pScope = scope; }
  // Converters of the calling thread's own while the object lives: its
  // scope from when it is made until it goes (on the same thread).
  class OwnThreadConverters {
   public:
    OwnThreadConverters() { setThreadConverters(&m_converters); }
    ~OwnThreadConverters() { setThreadConverters(nullptr); }
    OwnThreadConverters(const OwnThreadConverters&) = delete;
    OwnThreadConverters& operator=(const OwnThreadConverters&) = delete;

   private:
    ThreadConverters m_converters;
  };

 private:
  ConverterManager();
  static ConverterManager* CreateInstance();
  // The calling thread's answers: its scope's, else its own answers of the
  // manager's converters, emptied first when they were given by another
  // manager or before an alias changed.
  ThreadConverters& Answers() {
    if (t_pScope != nullptr) return *t_pScope;
    ThreadConverters* answers = t_pAnswers;
    if (answers != nullptr && answers->m_nManager == m_nSerial &&
        answers->m_nGeneration == m_nGeneration.load(std::memory_order_acquire))
      return *answers;
    return RenewedAnswers();
  }
  ThreadConverters& RenewedAnswers();
  UnicodeConverter* ConverterIn(ThreadConverters& scope, const std::string& name);
  UnicodeConverter* Remembered(ThreadConverters& scope, UnicodeConverter*& slot, const char* name) {
    if (slot == nullptr) slot = ConverterIn(scope, name);
    return slot;
  }
  // The code page a name or alias stands for.
  std::string CodepageOf(const std::string& name);

  std::map<std::string, std::string> m_aliases;
  // The manager's converters, one per normalised code set.
  std::map<std::string, std::unique_ptr<UnicodeConverter>> m_converters;
  // Guards the aliases and the converters.
  std::mutex m_mutex;
  // Told apart from every other manager, and counted up at every alias change.
  const std::uint64_t m_nSerial;
  std::atomic<std::uint64_t> m_nGeneration{1};
  static inline thread_local UnicodeConverter* t_pThreadDatabase = nullptr;
  static inline thread_local ThreadConverters* t_pScope = nullptr;
  // The calling thread's answers (null until its first question).
  static inline thread_local ThreadConverters* t_pAnswers = nullptr;
};

#endif
