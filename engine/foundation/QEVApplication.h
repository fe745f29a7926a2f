#ifndef QEV_FOUNDATION_QEVAPPLICATION_H
#define QEV_FOUNDATION_QEVAPPLICATION_H

#include <unicode/resbund.h>
#include <unicode/unistr.h>

#include <atomic>
#include <mutex>
#include <string>

class ConfigFile;

// The one application object of a process: created first by every front end
// from the program path (or the installation directory), it sets the locale,
// settles the installation directory, registers the message data and opens
// the resource bundle "qevi18n". Safe from several threads: the first
// getInstance(path) builds it whole under a lock before any thread sees it;
// the bundle is only read afterwards, and the configuration is loaded once
// under a lock.
class QEVApplication {
 public:
  virtual ~QEVApplication();
  QEVApplication(const QEVApplication&) = delete;
  QEVApplication& operator=(const QEVApplication&) = delete;

  static QEVApplication* getInstance(const char* path);
  // The existing instance; throws "QEV0003E" before getInstance(path).
  static QEVApplication* GetInstance();
  // The bundle of the existing instance, or null: for message retrieval,
  // which must never throw.
  static icu::ResourceBundle* CurrentBundle();

  ConfigFile* GetConfiguration();
  icu::ResourceBundle* GetResourceBundle() { return m_pResourceBundle; }
  icu::UnicodeString& GetResourceString(const char* key, icu::UnicodeString& out);
  std::string& GetInstallationPath() { return m_strInstallationPath; }

  // Replaces a program name by the canonical path of the executable it names
  // (a name with "/" is a path; otherwise PATH is searched).
  static std::string& FindProgram(std::string& name);

 private:
  QEVApplication();
  void OpenBundle();

  static std::atomic<QEVApplication*> c_single;
  std::string m_strInstallationPath;
  std::mutex m_configurationMutex;
  ConfigFile* m_pConfiguration = nullptr;
  icu::ResourceBundle* m_pResourceBundle = nullptr;
};

#endif
