#ifndef QEV_TABXLAT_COMMANDLINE_H
#define QEV_TABXLAT_COMMANDLINE_H

#include <iosfwd>
#include <map>
#include <set>
#include <string>

#include "foundation/Object.h"
#include "tabxlat/Skey.h"

// The value stored for an option that takes none.
extern const char* const szNotParam;

// The command-line parser of the tools. An options string in the style of
// getopt lists the option letters, each optionally followed by a marker:
//   ':'  a value is required: the next argument
//   '?'  the next argument, or, when there is none, a value asked for on the
//        terminal with echo off (passwords)
//   '+'  an optional value: the next argument if there is one, else ""
//   none a flag
// Every argument must be an option (the prefix and one letter) or the value
// of the option before it; anything else throws "QEV0192E" naming it. The
// options are kept in command-line order; the same letter twice is two
// entries.
//
// The value of the password option (-p) never reaches the trace: the joined
// command line (GetCmdLine, Dump) shows it as "********".
class CommandLine : public Object {
 public:
  // The option whose value is a password.
  static const char* const c_szPasswordOption;
  // What the joined command line shows in place of a password.
  static const char* const c_szMask;
  // Longest program path that FindProgram considers.
  static const size_t c_nMaxPath = 4096;

  CommandLine();
  // Parses at once; a malformed command line leaves the constructor as the
  // exception.
  CommandLine(int argc, const char* const* argv, const char* options, const char* prefix);
  ~CommandLine() override;

  void Dump(Registrator& reg) const override;

  // Takes argv[0] as the file name, parses the options and joins the
  // command line for the trace.
  void SetCmdLine(int argc, const char* const* argv);
  // Adds the options of argv[1..argc-1], then finds the program's real path
  // and directory.
  void ParseParam(int argc, const char* const* argv);

  int GetSize() const { return static_cast<int>(m_params.size()); }
  // The letter and the value of the option with ordinal number i; null when
  // there is none.
  const char* GetKey(int i) const;
  const char* GetParam(int i) const;
  // The value of the first option with that letter; null when not given.
  const char* GetParam(const char* letter) const;

  const char* GetCmdLine() const { return m_strCmdLine.c_str(); }
  const char* GetFileName() const { return m_strFileName.c_str(); }
  const char* GetPrefixKey() const { return m_strPrefixKey.c_str(); }
  const char* GetBaseDir() const { return m_strBaseDir.c_str(); }
  const char* GetProgPath() const { return m_strProgPath.c_str(); }
  // Both take effect at the next ParseParam.
  void SetPrefixKey(const char* prefix);
  void SetOptions(const char* options);

  // Looks a program up as a shell does: a name with "/" as it stands, any
  // other in the directories of PATH (an empty entry before a ':' is the
  // current directory). True with name replaced by the real path of the
  // first executable found. A name or candidate longer than c_nMaxPath
  // throws "QEV0193E" with the name.
  static bool FindProgram(std::string& name);
  // The same, as a new array (delete[] by the caller); null when the program
  // is not found or the lookup fails.
  static char* FindProgram(const char* name);
  // The real user may execute the path.
  static bool IsExecutable(const std::string& path);

 private:
  // The marker behind the option letter ('\0' for a flag); false when the
  // letter is not an option. Markers are never taken for letters.
  bool FindOption(char letter, char& marker) const;
  bool HasPrefix(const char* argument) const;
  void JoinCmdLine(int argc, const char* const* argv);

  std::string m_strCmdLine;
  std::string m_strFileName;
  std::string m_strOptions;
  std::map<Skey, std::string> m_params;
  std::string m_strPrefixKey;
  std::string m_strBaseDir;
  std::string m_strProgPath;
  // Positions in argv of password values, masked in m_strCmdLine.
  std::set<int> m_maskedArgs;
};

// Asks on the terminal (standard input and standard error when there is
// none) with echo switched off; the line read, without its newline. Input
// that ends before a newline gives what was read.
std::string get_password(const char* prompt);
// Asks for the value of an option: "password: " for the password option,
// "What: " for any other.
void GetConsoleParam(const std::string& name, std::string& value);
// Writes the bundle's text of the key to the stream as it is (no line end
// of its own) and flushes it: the tools' version, usage and help texts.
void PrintResourceText(std::ostream& out, const char* key);
// Overwrites a text (a password) before its memory is given back.
void WipeText(std::string& text);
// The value of an option that names a file or directory (an output, work or
// log path). An empty one would stand for the file-system root or for a
// default the user did not ask for: a usage error, "QEV0853E" with the
// option's letter.
const char* PathOption(char letter, const char* value);

#endif
