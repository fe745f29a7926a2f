#ifndef QEV_LAUNCHER_LAUNCHER_H
#define QEV_LAUNCHER_LAUNCHER_H

// instlaunch: starts the GUI's start program or a tool as the DB2 instance
// user. Installed set-user-id root; while it is root it checks the users,
// reads the trusted configuration, makes the instance's data directory and
// hands the login user's X authority over, then it becomes the instance user
// for good, checks every path it uses, builds the program's environment and
// replaces itself with the program.
#include <sys/types.h>

#include <cstdio>

#include <string>
#include <vector>

class ConfigFile;

// Longest instance or program name.
const size_t MAX_NAME_LENGTH = 256;
// Longest path the launcher builds or takes from the configuration.
const size_t MAX_PATH_LENGTH = 4096;
// An unknown user or group id.
const unsigned int UNKNOWN_ID = 0x7fff;

// All state of one run.
struct LaunchData {
  ConfigFile* configuration;
  char* instanceName;
  char* dataName;
  char* instanceHome;
  char* sqllibDir;
  char* instanceLibDir;
  char* instanceLib32Dir;
  const char* db2LibDir;  // one of the two library directories above
  char* selfPath;
  char* binDir;
  char* installDir;
  char* installLibDir;
  char* dataDir;
  char* programName;
  char* programPath;
  char* mainJar;
  char* i18nJar;
  char* kitJar;
  char* pathValue;
  char* libraryPathValue;
  char* classPathValue;
  char* display;
  char* userXauthority;
  char* launchXauthority;
  char* systemType;
  char* dsmiDir;
  unsigned int invokingUid;
  unsigned int effectiveUid;
  unsigned int instanceUid;
  unsigned int instanceGid;
  int defaultProgram;
  int installerArgs;
  int systemDataDir;
  int programArgIndex;
  int passThrough;
  int passFirst;
  int passLast;
  int noWarnings;
  int makeDataDirOnly;
};

extern LaunchData theData;

// Fills theData for a new run.
void InitData();
// Releases everything theData owns and puts it back to its empty values.
void FreeData();

// Ends the program with exit code 1 after dropping to the real user id: the
// message (ArgExit: the format with its one text) and a newline on standard
// error.
[[noreturn]] void ErrExit(const char* message);
[[noreturn]] void ArgExit(const char* format, const char* argument);
// The usage line with the program's base name.
[[noreturn]] void Usage(const char* argv0);

// The steps of a run, in order.
void GetInstance(int argc, char** argv);
void CheckInstanceUser();
void CheckInvokingUser();
void GetPathsWhenSetUID(const char* argv0);
void ReadConfigFiles();
// Makes the data directory as root when root's own configuration files name
// it; otherwise leaves it to MakeDataDirAsInstanceUser.
void MakeDataDir();
// After BecomeInstanceUser: makes a data directory that a file of the
// instance user named, with that user's rights only.
void MakeDataDirAsInstanceUser();
void SetXAuthorization();
void BecomeInstanceUser();
void SetXAuthorization2();
void GetPathsWhenInstanceUser();
void SetEnvironment();
[[noreturn]] void ExecProgram(int argc, char** argv);

// The argument list ExecProgram starts the program with (without the
// terminating null).
std::vector<std::string> ProgramArguments(int argc, char** argv);
// In a run that had root rights, which of the caller's variables cross to
// the program as they are: those that only describe the user's terminal,
// language and display. Everything else, above all what changes how
// programs load or run (LD_*, PATH, CLASSPATH, DSMI_DIR, the Java
// launcher's options, shell start-up files, the engine's trace settings), is
// left behind; the launcher sets its own variables on top. A run without
// root rights keeps the caller's environment.
bool KeepCallerVariable(const char* entry);
// Opens a configuration file for ConfigFile: only a regular file that root
// or the instance user owns and nobody else may write, reached without
// following links a user placed. A file that exists but fails is noted for
// ConfigFileRefused.
FILE* OpenTrustedConfig(const char* fileName);
// The configuration file OpenTrustedConfig last refused; empty when none.
const std::string& ConfigFileRefused();
// The X authority program: an absolute path, from the built-in default or
// the "xauth.path" key of an installation configuration file owned by root.
std::string XauthProgram();

// The whole run; returns only through ErrExit or the started program.
int LauncherMain(int argc, char** argv);

#endif
