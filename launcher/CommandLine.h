#ifndef QEV_LAUNCHER_COMMANDLINE_H
#define QEV_LAUNCHER_COMMANDLINE_H

#include <map>
#include <string>

#include "Skey.h"

// The value stored for an option that takes none.
extern const char* const szNotParam;

// The launcher's own copy of the command-line helper: it carries the
// parser's fields but the launcher constructs it empty and uses only the
// program lookup. It reports by result, never by exception, and has no base
// class, so the set-user-id program carries no engine code.
class CommandLine {
 public:
  // Longest program path the lookup considers.
  static const size_t c_nMaxPath = 4096;

  CommandLine();
  virtual ~CommandLine();

  // Looks a program up as a shell does: a name with "/" as it stands, any
  // other in the directories of PATH (an empty entry is the current
  // directory). True with name replaced by the real path of the first
  // executable found; false when none is found, the name or a candidate is
  // longer than c_nMaxPath, or the real path cannot be had.
  static bool FindProgram(std::string& name);
  // The same, as a new array (delete[] by the caller); null when not found.
  static char* FindProgram(const char* name);
  // The real user may execute the path.
  static bool IsExecutable(const std::string& path);

 private:
  std::string m_strCmdLine;
  std::string m_strFileName;
  std::string m_strOptions;
  std::map<Skey, std::string> m_params;
  std::string m_strPrefixKey;
  std::string m_strBaseDir;
  std::string m_strProgPath;
};

#endif
