/*
 * Wraps dlopen(), dlsym() and dlclose() around one handle and copies the loader's error text as
 * soon as a method fails, since dlerror() forgets it once read.
 */
#include "foundation/SharedLib.h"

#include <dlfcn.h>

#include "foundation/Revisor.h"

QEV_REVISION(SharedLib);

SharedLib::SharedLib() = default;

SharedLib::~SharedLib() {
  if (m_pHandle != nullptr) dlclose(m_pHandle);
}

bool SharedLib::Open(const std::string& path) {
  if (m_pHandle != nullptr) {
    if (path == m_strPath) return true;
    // A library that cannot be unloaded keeps its handle: refuse rather than
    // lose it.
    if (!Close()) return false;
  }
  // Stored even if loading fails; a retry with the same path still loads, because the handle is
  // tested first.
  m_strPath = path;
  m_pHandle = dlopen(path.c_str(), RTLD_LAZY);
  if (m_pHandle == nullptr) {
    SetError();
    return false;
  }
  return true;
}

bool SharedLib::Close() {
  if (m_pHandle == nullptr) return true;
  if (dlclose(m_pHandle) != 0) {
    SetError();
    return false;
  }
  m_pHandle = nullptr;
  return true;
}

void* SharedLib::GetSymbol(const std::string& name) {
  if (m_pHandle == nullptr) return nullptr;
  // Clears an older error so that SetError() cannot report it for this lookup.
  dlerror();
  void* symbol = dlsym(m_pHandle, name.c_str());
  if (symbol == nullptr) SetError();
  return symbol;
}

void SharedLib::SetError() {
  const char* text = dlerror();
  m_strError = text != nullptr ? text : "";
}
