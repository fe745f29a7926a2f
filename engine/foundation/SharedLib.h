#ifndef QEV_FOUNDATION_SHAREDLIB_H
#define QEV_FOUNDATION_SHAREDLIB_H

#include <string>

// A shared library loaded by path at run time (lazy binding), with the
// loader's text of the last failure. Owns the handle: destruction unloads it.
// Nothing here throws; callers put GetError() into their own messages.
class SharedLib {
 public:
  SharedLib();
  virtual ~SharedLib();
  SharedLib(const SharedLib&) = delete;
  SharedLib& operator=(const SharedLib&) = delete;

  // True at once when this path is already loaded; another loaded library is
  // unloaded first. False, with the error kept, when loading fails.
  bool Open(const std::string& path);
  // True when nothing is loaded or the unload succeeds; on failure the error
  // is kept and the handle stays.
  bool Close();
  // The symbol's address; null when nothing is loaded (error unchanged) or
  // the symbol is missing (error kept).
  void* GetSymbol(const std::string& name);
  const std::string& GetError() const { return m_strError; }
  // Copies the loader's current error text (empty when there is none).
  void SetError();

  bool IsOpen() const { return m_pHandle != nullptr; }
  const std::string& GetPath() const { return m_strPath; }

 private:
  std::string m_strPath;
  std::string m_strError;
  void* m_pHandle = nullptr;
};

#endif
