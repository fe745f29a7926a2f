#include "foundation/QEVApplication.h"

#include <unicode/udata.h>
#include <unicode/utypes.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "foundation/ConfigFile.h"
#include "foundation/Exception.h"
#include "foundation/File.h"
#include "foundation/SigHandler.h"
#include "qevi18n.h"

std::atomic<QEVApplication*> QEVApplication::c_single{nullptr};

// Every front end creates the application object, so referring to the signal
// handler's unit here links it into every program, where its static object
// installs the handler at load.
[[gnu::used]] static const SigHandler* const s_pSignalHandler = &sighandler_autostart;

namespace {
const char kPackage[] = "qevi18n";

[[noreturn]] void BundleFailure(UErrorCode status) {
  fprintf(stderr, "QEV0004E Error accessing Resource Bundle: %s\n", u_errorName(status));
  exit(-1);
}

// Held while the application object is built.
std::mutex s_creation;
}  // namespace

QEVApplication::QEVApplication() {}

QEVApplication::~QEVApplication() {
  delete m_pResourceBundle;
  delete m_pConfiguration;
}

ConfigFile* QEVApplication::GetConfiguration() {
  std::lock_guard<std::mutex> lock(m_configurationMutex);
  if (m_pConfiguration == nullptr) m_pConfiguration = ConfigFile::CreateRoot(m_strInstallationPath);
  return m_pConfiguration;
}

QEVApplication* QEVApplication::getInstance(const char* path) {
  if (QEVApplication* existing = c_single.load(std::memory_order_acquire)) return existing;
  std::lock_guard<std::mutex> lock(s_creation);
  if (QEVApplication* existing = c_single.load(std::memory_order_acquire)) return existing;
  setlocale(LC_ALL, "");
  // The object is made aside and kept only when it is complete, before other
  // threads can see it: a path that names no installation leaves no
  // application behind, and a later call with a good one starts afresh.
  std::unique_ptr<QEVApplication> app(new QEVApplication());
  std::string given = path ? path : "";
  File asGiven(given);
  if (!given.empty() && asGiven.IsDirectory()) {
    app->m_strInstallationPath = asGiven.GetCanonicalPath();
  } else {
    std::string program = given;
    FindProgram(program);
    std::string binDir, installDir;
    if (File(program).GetParent(binDir) != nullptr && File(binDir).GetParent(installDir) != nullptr)
      app->m_strInstallationPath = installDir;
  }
  app->OpenBundle();
  c_single.store(app.get(), std::memory_order_release);
  return app.release();
}

void QEVApplication::OpenBundle() {
  UErrorCode status = U_ZERO_ERROR;
  udata_setAppData(kPackage, qevi18n_dat, &status);
  if (U_FAILURE(status)) BundleFailure(status);
  status = U_ZERO_ERROR;
  icu::ResourceBundle* bundle = new icu::ResourceBundle(kPackage, icu::Locale::getDefault(), status);
  if (U_FAILURE(status)) {
    delete bundle;
    BundleFailure(status);
  }
  m_pResourceBundle = bundle;
}

QEVApplication* QEVApplication::GetInstance() {
  QEVApplication* single = c_single.load(std::memory_order_acquire);
  if (single == nullptr) throw Exception("QEV0003E");
  return single;
}

icu::ResourceBundle* QEVApplication::CurrentBundle() {
  QEVApplication* single = c_single.load(std::memory_order_acquire);
  return single != nullptr ? single->m_pResourceBundle : nullptr;
}

icu::UnicodeString& QEVApplication::GetResourceString(const char* key, icu::UnicodeString& out) {
  UErrorCode status = U_ZERO_ERROR;
  if (m_pResourceBundle != nullptr) out = m_pResourceBundle->getStringEx(key, status);
  if (m_pResourceBundle == nullptr || U_FAILURE(status))
    out = icu::UnicodeString("Message text not available", "");
  return out;
}

std::string& QEVApplication::FindProgram(std::string& name) {
  if (name.find(File::SEPARATOR_CHAR) != std::string::npos) {
    File program(name);
    if (!program.IsExecutable()) throw Exception("QEV0415E", name.c_str());
    name = program.GetCanonicalPath();
    return name;
  }
  const char* env = getenv("PATH");
  std::string remaining = env ? env : "";
  while (!remaining.empty()) {
    size_t colon = remaining.find(File::PATH_SEPARATOR_CHAR);
    // An empty element stands for the working directory.
    std::string dir = colon == 0 ? std::string(".") : remaining.substr(0, colon);
    File candidate(dir, name);
    if (candidate.IsExecutable()) {
      name = candidate.GetCanonicalPath();
      return name;
    }
    remaining = colon == std::string::npos ? std::string() : remaining.substr(colon + 1);
  }
  throw Exception("QEV0415E", name.c_str());
}
