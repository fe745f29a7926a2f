#include "Launcher.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "CommandLine.h"
#include "ConfigFile.h"
#include "LaunchHelpers.h"
#include "SafeDir.h"

#ifndef QEV_XAUTH_PROGRAM
#define QEV_XAUTH_PROGRAM "/usr/bin/xauth"
#endif

extern char** environ;

LaunchData theData;

namespace {

const char* const c_szUsage = "usage: %s [-i instance] [program [args ...]]";
const char* const c_szSelfName = "instlaunch";
const char* const c_szDefaultProgram = "pelmorun";
const char* const c_szUiProgram = "pelmoui";
const char* const c_szLaunchXauthority = ".Xauthdb2";
const char* const c_szNotSecureConfig = "Configuration file is not secure: %s\n";
// The system's programs, after the installation's, in a run that had root
// rights.
const char* const c_szSystemPath = "/usr/local/bin:/usr/bin:/bin";
// The programs started build alongside the launcher: on a 64-bit build they
// need DB2's 64-bit libraries (sqllib/lib), never the 32-bit ones.
const bool c_b64Bit = sizeof(void*) == 8;
// The X authority handed over is small; more than this is not one.
const size_t MAX_XAUTH_OUTPUT = 1 << 20;

// The installation's configuration, the parent of theData.configuration.
ConfigFile* g_pRootConfiguration = nullptr;
// The configuration file the trusted opener refused last.
std::string g_strConfigRefused;
// Owner of the file the trusted opener opened last; UNKNOWN_ID when none.
unsigned int g_nOpenedOwner = UNKNOWN_ID;
// The installation's configuration file is root's: only then may it name
// the X authority program.
bool g_bRootConfigOfRoot = false;
// The data directory is the one root's own configuration files (or the
// installation's defaults) name: only then does root make it. One that a
// file of the instance user named is made as the instance user.
bool g_bDataDirOfRoot = true;

void FreeText(char*& text) {
  std::free(text);
  text = nullptr;
}

char* Copy(const char* text) { return MallocAndCopy(text, nullptr, nullptr); }

const char* BaseName(const char* argv0) {
  if (argv0 == nullptr || *argv0 == '\0') return c_szSelfName;
  const char* slash = std::strrchr(argv0, '/');
  return slash != nullptr ? slash + 1 : argv0;
}

// Standard input, output and error are open before anything is opened, so
// no file the launcher opens as root can become one of them.
void OpenStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int null = open("/dev/null", O_RDWR);
    if (null < 0) _exit(1);
    if (null != fd) _exit(1);
  }
}

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Checks the program in the bin directory: the checks of the installation's
// programs.
int CheckProgram(const char* path) { return CheckPath(path, S_IFREG, 0500, 022, theData.instanceUid, X_OK, 0); }

void SetProgramPath(const char* name) {
  FreeText(theData.programPath);
  theData.programPath = MallocAndCopy(theData.binDir, "/", name);
}

// The handed-over X authority: root writes what the login user's xauth
// extracted into the instance home's ".Xauthdb2", reached and opened without
// following a link, and gives it to the instance user.
bool WriteLaunchXauthority(const std::string& authority) {
  const int home = OpenDirNoUserLinks(theData.instanceHome);
  if (home < 0) return false;
  int fd = openat(home, c_szLaunchXauthority, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    // The file of an earlier run: only a plain file of the instance user is
    // rewritten; a link, a device or a second name of another file is left.
    struct stat before;
    if (fstatat(home, c_szLaunchXauthority, &before, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(before.st_mode)) {
      fd = openat(home, c_szLaunchXauthority, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      struct stat status;
      if (fd >= 0 && (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1 ||
                      status.st_uid != theData.instanceUid || status.st_ino != before.st_ino ||
                      status.st_dev != before.st_dev || ftruncate(fd, 0) != 0)) {
        close(fd);
        fd = -1;
      }
    }
  }
  close(home);
  if (fd < 0) return false;
  bool ok = fchown(fd, theData.instanceUid, theData.instanceGid) == 0 && fchmod(fd, 0600) == 0;
  for (size_t done = 0; ok && done < authority.size();) {
    const ssize_t n = write(fd, authority.data() + done, authority.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  return close(fd) == 0 && ok;
}

// Runs xauth as the login user (its own authority, read with its own
// rights) and keeps what it extracts for the display.
bool HandOverXauthority(const std::string& xauth) {
  std::vector<std::string> variables = {"PATH=/usr/bin:/bin"};
  if (struct passwd* login = getpwuid(getuid()); login != nullptr && login->pw_dir != nullptr)
    variables.push_back(std::string("HOME=") + login->pw_dir);
  if (const char* file = std::getenv("XAUTHORITY"); file != nullptr && *file != '\0')
    variables.push_back(std::string("XAUTHORITY=") + file);
  std::vector<char*> environment;
  for (std::string& v : variables) environment.push_back(v.data());
  environment.push_back(nullptr);

  std::string program = xauth;
  std::string extract = "extract";
  std::string toOutput = "-";
  std::string display = theData.display;
  char* argv[] = {program.data(), extract.data(), toOutput.data(), display.data(), nullptr};
  std::string authority;
  SpawnSetup setup;
  setup.environment = environment.data();
  setup.output = &authority;
  setup.maxOutput = MAX_XAUTH_OUTPUT;
  setup.asRealUser = true;
  // Nothing extracted is no authority: xauth writes no file then.
  if (SpawnAndWait(program.c_str(), argv, setup) != 0 || authority.empty()) return false;
  return WriteLaunchXauthority(authority);
}

void DropXauthority() {
  FreeText(theData.display);
  FreeText(theData.launchXauthority);
  FreeText(theData.userXauthority);
}

// Finds and checks the X authority program; ends the program when it is
// missing or not secure.
std::string CheckedXauthProgram() {
  std::string xauth = XauthProgram();
  if (xauth.empty() || xauth[0] != '/' || !CommandLine::FindProgram(xauth)) ErrExit("Cannot find xauth in your PATH\n");
  if (CheckPath(xauth.c_str(), S_IFREG, 0500, 022, 0, X_OK, 1) != 1)
    ArgExit("This X authority program is not accessible or not secure: %s", xauth.c_str());
  return xauth;
}

bool IsAllowedText(const char* value) { return std::strpbrk(value, "/%") == nullptr; }

// Ends the program when a value of the configuration expanded past its
// bound.
void ExitOnRefusedExpansion(const ConfigFile* configuration) {
  if (configuration != nullptr && !configuration->GetRefusedExpansion().empty())
    ArgExit("Configuration value is too long when expanded: %s", configuration->GetRefusedExpansion().c_str());
}

// The installation's configuration before its file is read.
void PresetRoot(ConfigFile& root, ConfigFile::Opener opener) {
  root.SetOpener(opener);
  root.SetProperty("INSTALL_DIR", theData.installDir);
  root.SetProperty("CONF_DIR", "{INSTALL_DIR}{/}conf");
  root.SetProperty("DATA_DIR", "{INSTALL_DIR}{/}data");
}

// The installation's configuration file; empty when its name is too long.
std::string RootConfigFileName(const ConfigFile& root) {
  std::string file;
  root.GetProperty(file, "CONF_DIR", nullptr, true);
  ExitOnRefusedExpansion(&root);
  file += "/";
  file += ConfigFile::FILE_NAME;
  return file.size() <= MAX_PATH_LENGTH ? file : std::string();
}

// Opens only the configuration files that root owns.
FILE* OpenRootOwnedConfig(const char* fileName) {
  FILE* file = OpenTrustedConfig(fileName);
  if (file != nullptr && g_nOpenedOwner != 0) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

// The data directory that root's own files name: the configuration read
// again with every file root does not own left out. Empty when that
// reading fails.
std::string DataDirOfRootFiles() {
  ConfigFile root;
  PresetRoot(root, OpenRootOwnedConfig);
  std::string dataDir;
  const std::string file = RootConfigFileName(root);
  if (!file.empty()) {
    root.ReadConfig(file.c_str());
    root.SetProperty("INSTALL_DIR", theData.installDir);
  }
  std::unique_ptr<ConfigFile> child(root.GetConfiguration("DB2INSTANCE", theData.dataName));
  if (child != nullptr) child->GetProperty(dataDir, "DATA_DIR", nullptr, true);
  const bool refused = !g_strConfigRefused.empty() || !root.GetRefusedExpansion().empty() || child == nullptr ||
                       !child->GetRefusedExpansion().empty();
  g_strConfigRefused.clear();
  return refused ? std::string() : dataDir;
}

// Makes the data directory with the rights the launcher has now, the last
// directory given to the instance user with mode 0750; nothing when it
// already exists with the owner bits rwx.
void CreateDataDir() {
  // The directory is made by walking to it from "/"; a relative name would
  // start in the caller's working directory.
  if (theData.dataDir[0] != '/') ArgExit("Data path is not accessible or not secure: %s", theData.dataDir);

  const int existing = OpenDirNoUserLinks(theData.dataDir);
  if (existing >= 0) {
    struct stat status;
    const bool usable =
        fstat(existing, &status) == 0 && CheckStatus(status, S_IFDIR, 0700, 0, UNKNOWN_ID, false) == 1;
    close(existing);
    if (usable) return;
  }
  const mode_t old = umask(022);
  const int fd = RecursiveMakePath(theData.dataDir, theData.instanceUid);
  if (fd < 0) ArgExit("Unexpected error creating system data directory: %s", theData.dataDir);
  if (fchown(fd, theData.instanceUid, theData.instanceGid) != 0)
    ArgExit("Cannot set owner of instance data directory: %s", theData.dataDir);
  if (fchmod(fd, 0750) != 0) ArgExit("Cannot set permissions on instance data directory: %s", theData.dataDir);
  close(fd);
  umask(old & 077);
}

}  // namespace

void InitData() {
  std::memset(&theData, 0, sizeof theData);
  theData.systemType = SystemType();
  theData.invokingUid = getuid();
  theData.effectiveUid = geteuid();
  theData.instanceUid = UNKNOWN_ID;
  theData.instanceGid = UNKNOWN_ID;
  theData.defaultProgram = -1;
  theData.systemDataDir = -1;
  theData.programArgIndex = -1;
  theData.passFirst = -1;
  theData.passLast = -1;
  g_strConfigRefused.clear();
  g_nOpenedOwner = UNKNOWN_ID;
  g_bRootConfigOfRoot = false;
  g_bDataDirOfRoot = true;
}

void FreeData() {
  delete theData.configuration;
  theData.configuration = nullptr;
  delete g_pRootConfiguration;
  g_pRootConfiguration = nullptr;
  char** texts[] = {&theData.instanceName,     &theData.dataName,         &theData.instanceHome,
                    &theData.sqllibDir,        &theData.instanceLibDir,   &theData.instanceLib32Dir,
                    &theData.selfPath,         &theData.binDir,           &theData.installDir,
                    &theData.installLibDir,    &theData.dataDir,          &theData.programName,
                    &theData.programPath,      &theData.mainJar,          &theData.i18nJar,
                    &theData.kitJar,           &theData.pathValue,        &theData.libraryPathValue,
                    &theData.classPathValue,   &theData.display,          &theData.userXauthority,
                    &theData.launchXauthority, &theData.systemType,       &theData.dsmiDir};
  for (char** text : texts) FreeText(*text);
  theData.db2LibDir = nullptr;
  theData.invokingUid = theData.effectiveUid = theData.instanceUid = theData.instanceGid = UNKNOWN_ID;
  theData.defaultProgram = theData.systemDataDir = theData.programArgIndex = -1;
  theData.passFirst = theData.passLast = -1;
  theData.installerArgs = theData.passThrough = theData.noWarnings = theData.makeDataDirOnly = 0;
}

void ErrExit(const char* message) {
  // Root rights end before anything is written.
  if (setuid(getuid()) != 0 && geteuid() == 0) _exit(1);
  std::fprintf(stderr, "%s\n", message);
  FreeData();
  std::exit(1);
}

void ArgExit(const char* format, const char* argument) {
  if (setuid(getuid()) != 0 && geteuid() == 0) _exit(1);
  std::fprintf(stderr, format, argument != nullptr ? argument : "");
  std::fputc('\n', stderr);
  FreeData();
  std::exit(1);
}

void Usage(const char* argv0) { ArgExit(c_szUsage, BaseName(argv0)); }

void GetInstance(int argc, char** argv) {
  const char* argv0 = argc > 0 ? argv[0] : nullptr;
  const char* instance = nullptr;
  bool instanceGiven = false;
  const char* name = nullptr;
  int i = 1;
  if (argc < 2) {
    i = argc < 1 ? 1 : argc;
  } else {
    bool passing = false;
    for (; i < argc; ++i) {
      const char* argument = argv[i];
      if (passing) {
        if (std::strcmp(argument, "--") == 0) {
          passing = false;
          if (theData.passFirst != -1) theData.passLast = i - 1;
        } else if (argument[0] == '-' && theData.passFirst == -1) {
          theData.passFirst = i;
        }
        continue;
      }
      if (argument[0] != '-') break;
      if (std::strcmp(argument, "--is") == 0) {
        theData.passThrough = 1;
        passing = true;
      } else if (std::strcmp(argument, "-nowarnings") == 0) {
        theData.noWarnings = 1;
      } else if (std::strcmp(argument, "-mkdatadir") == 0) {
        theData.makeDataDirOnly = 1;
      } else if (argument[1] == 'i' || argument[1] == 'n') {
        const char* value = argument + 2;
        if (*value == '\0') {
          if (i + 1 >= argc) Usage(argv0);
          value = argv[++i];
        }
        if (argument[1] == 'i') {
          instance = value;
          instanceGiven = true;
        } else {
          name = value;
        }
      } else {
        Usage(argv0);
      }
    }
    if (passing && theData.passFirst != -1) theData.passLast = argc - 1;
  }
  if (!instanceGiven) instance = std::getenv("DB2INSTANCE");
  if (instance == nullptr || *instance == '\0') ErrExit("Cannot determine DB2 Instance Username.");
  if (std::strlen(instance) > MAX_NAME_LENGTH) ErrExit("DB2 Instance Username is too long.");
  const char* dataName = name != nullptr && *name != '\0' ? name : instance;
  // The data name is one directory below the data and configuration
  // directories: it may not climb out of them, nor name configuration keys
  // that expansion would put in its place.
  if (std::strpbrk(dataName, "/{}") != nullptr || std::strcmp(dataName, ".") == 0 ||
      std::strcmp(dataName, "..") == 0)
    Usage(argv0);
  theData.instanceName = Copy(instance);
  theData.dataName = Copy(dataName);
  theData.programArgIndex = i;
  if (i < argc) {
    if (std::strlen(argv[i]) > MAX_NAME_LENGTH) ErrExit("Program name is too long.");
    theData.programName = Copy(argv[i]);
  } else {
    theData.programName = Copy(c_szDefaultProgram);
    theData.defaultProgram = 1;
  }
}

void CheckInstanceUser() {
  struct passwd* user = getpwnam(theData.instanceName);
  if (user == nullptr) ErrExit("DB2 Instance Username cannot be found.");
  theData.instanceUid = user->pw_uid;
  theData.instanceGid = user->pw_gid;
  theData.instanceHome = Copy(user->pw_dir);
  if (theData.instanceUid == 0) ErrExit("Invalid DB2 Instance User: cannot be root.");
  theData.sqllibDir = MallocAndCopy(theData.instanceHome, "/", "sqllib");
  theData.instanceLibDir = MallocAndCopy(theData.sqllibDir, "/", "lib");
  theData.instanceLib32Dir = MallocAndCopy(theData.sqllibDir, "/", "lib32");
  theData.userXauthority = MallocAndCopy(theData.instanceHome, "/", ".Xauthority");
  theData.launchXauthority = MallocAndCopy(theData.instanceHome, "/", c_szLaunchXauthority);
  if (CheckPath(theData.sqllibDir, S_IFDIR, 0700, 0, UNKNOWN_ID, 0, 1) != 1)
    ErrExit("Invalid DB2 Instance User: no instance data.");
}

void CheckInvokingUser() {
  if (theData.instanceGid == UNKNOWN_ID) ErrExit("DB2 Instance User group is unknown.");
  struct group* group = getgrgid(theData.instanceGid);
  if (group == nullptr) ErrExit("DB2 Instance User group cannot be found.");
  const std::string groupName = group->gr_name;
  std::vector<std::string> members;
  for (char** member = group->gr_mem; member != nullptr && *member != nullptr; ++member) members.push_back(*member);
  struct passwd* login = getpwuid(getuid());
  if (login == nullptr) ErrExit("Login user cannot be found.");
  if (login->pw_gid == theData.instanceGid) return;
  if (std::strlen(login->pw_name) >= MAX_NAME_LENGTH) ErrExit("Your username in the user database is too long.");
  for (const std::string& member : members)
    if (member == login->pw_name) return;
  ArgExit("Login user must be in the DB2 Instance Administration group: %s.", groupName.c_str());
}

void GetPathsWhenSetUID(const char* argv0) {
  const char* shown = argv0 != nullptr ? argv0 : c_szSelfName;
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) ArgExit("Cannot find %s in your PATH\n", shown);
  self[length] = '\0';
  theData.selfPath = Copy(self);
  theData.binDir = ChopFilename(theData.selfPath);
  theData.installDir = ChopFilename(theData.binDir);
  if (theData.binDir == nullptr || theData.installDir == nullptr || *theData.installDir == '\0')
    ArgExit("Cannot find %s in your PATH\n", shown);
  theData.installLibDir = MallocAndCopy(theData.installDir, "/", "lib");

  if (CheckPath(theData.installLibDir, S_IFDIR, 0500, 022, theData.instanceUid, X_OK, 0) != 1)
    ArgExit("Installation library directory is not accessible or not secure: %s", theData.installLibDir);
  if (CheckPath(theData.instanceLibDir, S_IFDIR, 0500, 0, UNKNOWN_ID, X_OK, 1) <= 0)
    ArgExit("DB2 instance default library path is not accessible or not secure: %s", theData.instanceLibDir);
  const int lib32 = CheckPath(theData.instanceLib32Dir, S_IFDIR, 0500, 0, UNKNOWN_ID, X_OK, 1);
  if (lib32 < 0)
    ArgExit("DB2 32-bit instance library path is not accessible or not secure: %s", theData.instanceLib32Dir);
  theData.db2LibDir = lib32 == 1 && !c_b64Bit ? theData.instanceLib32Dir : theData.instanceLibDir;

  if (theData.effectiveUid != 0) {
    theData.dataDir = Copy(".");
    theData.systemDataDir = 0;
  } else {
    if (theData.instanceName == nullptr) ErrExit("No instance user specified.");
    char* base = MallocAndCopy("/var", theData.installDir, "/");
    theData.dataDir = MallocAndCopy(base, theData.dataName, nullptr);
    std::free(base);
    theData.systemDataDir = 1;
  }
}

FILE* OpenTrustedConfig(const char* fileName) {
  g_nOpenedOwner = UNKNOWN_ID;
  const std::string name = fileName != nullptr ? fileName : "";
  auto refuse = [&name]() -> FILE* {
    g_strConfigRefused = name;
    return nullptr;
  };
  const bool asRoot = geteuid() == 0;
  int fd;
  if (asRoot) {
    // Root reads only what it reaches without a user's link.
    const size_t slash = name.rfind('/');
    if (name.size() > MAX_PATH_LENGTH || name.empty() || name[0] != '/' || slash + 1 == name.size())
      return refuse();
    const int dir = OpenDirNoUserLinks(slash == 0 ? "/" : name.substr(0, slash));
    if (dir < 0) return errno == ENOENT ? nullptr : refuse();
    fd = openat(dir, name.c_str() + slash + 1, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const int error = errno;
    close(dir);
    if (fd < 0) return error == ENOENT ? nullptr : refuse();
  } else {
    fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? nullptr : refuse();
  }
  // The file checked is the file read: its descriptor's status.
  struct stat status;
  const bool trusted =
      fstat(fd, &status) == 0 &&
      (asRoot ? CheckStatus(status, S_IFREG, 0400, 022, theData.instanceUid, false)
              : CheckStatus(status, S_IFREG, 0400, 0, UNKNOWN_ID, false)) == 1;
  if (!trusted) {
    close(fd);
    return refuse();
  }
  FILE* file = fdopen(fd, "r");
  if (file == nullptr) {
    close(fd);
    return refuse();
  }
  g_nOpenedOwner = status.st_uid;
  return file;
}

const std::string& ConfigFileRefused() { return g_strConfigRefused; }

std::string XauthProgram() {
  std::string program = QEV_XAUTH_PROGRAM;
  if (g_bRootConfigOfRoot && g_pRootConfiguration != nullptr) {
    std::string configured;
    const bool found = g_pRootConfiguration->GetProperty(configured, "xauth.path", nullptr, true);
    ExitOnRefusedExpansion(g_pRootConfiguration);
    if (found && !configured.empty()) program = configured;
  }
  return program;
}

void ReadConfigFiles() {
  g_pRootConfiguration = new ConfigFile();
  ConfigFile& root = *g_pRootConfiguration;
  PresetRoot(root, OpenTrustedConfig);

  const std::string file = RootConfigFileName(root);
  if (!file.empty()) {
    g_strConfigRefused.clear();
    root.ReadConfig(file.c_str());
    if (!g_strConfigRefused.empty()) ArgExit(c_szNotSecureConfig, g_strConfigRefused.c_str());
    g_bRootConfigOfRoot = g_nOpenedOwner == 0;
    root.SetProperty("INSTALL_DIR", theData.installDir);
  }

  g_strConfigRefused.clear();
  theData.configuration = root.GetConfiguration("DB2INSTANCE", theData.dataName);
  if (!g_strConfigRefused.empty()) ArgExit(c_szNotSecureConfig, g_strConfigRefused.c_str());
  ExitOnRefusedExpansion(&root);
  ExitOnRefusedExpansion(theData.configuration);
  if (theData.configuration == nullptr) ErrExit("No instance user specified.");

  std::string dataDir;
  const bool found = theData.configuration->GetProperty(dataDir, "DATA_DIR", nullptr, true);
  ExitOnRefusedExpansion(theData.configuration);
  if (found && dataDir.size() <= MAX_PATH_LENGTH) {
    FreeText(theData.dataDir);
    theData.dataDir = Copy(dataDir.c_str());
  }
  // Root makes only a directory that root's own files name; whatever a file
  // of the instance user changed is made later with that user's rights.
  if (theData.systemDataDir == 1) g_bDataDirOfRoot = DataDirOfRootFiles() == theData.dataDir;
}

void MakeDataDir() {
  if (theData.effectiveUid != 0 || geteuid() != 0) ErrExit("Not able to create system data directory.");
  if (theData.dataDir == nullptr) ErrExit("System data directory unknown.");
  if (theData.instanceUid == UNKNOWN_ID || theData.instanceGid == UNKNOWN_ID)
    ErrExit("DB2 Instance user information unknown.");
  if (!g_bDataDirOfRoot) return;
  CreateDataDir();
}

void MakeDataDirAsInstanceUser() {
  if (theData.systemDataDir != 1 || g_bDataDirOfRoot) return;
  if (theData.dataDir == nullptr) ErrExit("System data directory unknown.");
  if (geteuid() == 0 || geteuid() != theData.instanceUid) ErrExit("Not able to create system data directory.");
  CreateDataDir();
}

void SetXAuthorization() {
  if (theData.effectiveUid != 0) return;
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    if (theData.defaultProgram == 1) ErrExit("You need to set DISPLAY in your environment.");
    return;
  }
  theData.display = Copy(display);
  const std::string xauth = CheckedXauthProgram();
  if (theData.launchXauthority == nullptr || theData.instanceHome == nullptr || !HandOverXauthority(xauth))
    DropXauthority();
}

void BecomeInstanceUser() {
  if (theData.instanceName == nullptr) ErrExit("No instance user specified.");
  const uid_t uid = theData.instanceUid;
  const gid_t gid = theData.instanceGid;
  if (uid == UNKNOWN_ID || gid == UNKNOWN_ID) ArgExit("Cannot run as the DB2 Instance User: %s", theData.instanceName);
  bool ok;
  if (geteuid() == 0) {
    // The instance user's own groups replace the caller's.
    ok = initgroups(theData.instanceName, gid) == 0 && setresgid(gid, gid, gid) == 0 && setresuid(uid, uid, uid) == 0;
  } else {
    ok = setgid(gid) == 0 && setuid(uid) == 0;
  }
  uid_t ruid, euid, suid;
  gid_t rgid, egid, sgid;
  ok = ok && getresuid(&ruid, &euid, &suid) == 0 && getresgid(&rgid, &egid, &sgid) == 0 && ruid == uid &&
       euid == uid && suid == uid && rgid == gid && egid == gid && sgid == gid;
  // Root rights must be gone for good.
  ok = ok && setuid(0) != 0 && seteuid(0) != 0;
  if (!ok) ArgExit("Cannot run as the DB2 Instance User: %s", theData.instanceName);
}

void SetXAuthorization2() {
  if (theData.systemType == nullptr || std::strcmp(theData.systemType, "sunos") != 0) return;
  if (theData.display == nullptr || theData.invokingUid == theData.instanceUid) return;
  const std::string xauth = CheckedXauthProgram();
  std::string program = xauth, file = "-f", user = theData.userXauthority, merge = "merge",
              launch = theData.launchXauthority;
  char* argv[] = {program.data(), file.data(), user.data(), merge.data(), launch.data(), nullptr};
  if (SpawnAndWait(program.c_str(), argv) != 0) return;
  unlink(theData.launchXauthority);
  DropXauthority();
}

void GetPathsWhenInstanceUser() {
  if (theData.installDir == nullptr || theData.programName == nullptr || theData.sqllibDir == nullptr ||
      theData.dataDir == nullptr || theData.binDir == nullptr)
    ErrExit("Installation paths are unknown.");
  if (std::strchr(theData.programName, '/') != nullptr) ErrExit("Program to run must be a filename with no path.");

  // A run that had root rights takes nothing from the caller's PATH,
  // CLASSPATH or DSMI_DIR: what they name would run as the instance user.
  // A run without them is the instance user's own: those variables go on.
  const bool fromRoot = theData.effectiveUid == 0;
  const char* path = fromRoot ? c_szSystemPath : std::getenv("PATH");
  theData.pathValue = MallocAndCopy(theData.binDir, ":", path);
  theData.libraryPathValue = MallocAndCopy(theData.installLibDir, ":", theData.db2LibDir);
  SetProgramPath(theData.programName);
  theData.mainJar = MallocAndCopy(theData.installLibDir, "/", "pelmo.jar");
  const char* classPath = fromRoot ? nullptr : std::getenv("CLASSPATH");
  theData.classPathValue = classPath != nullptr ? MallocAndCopy(theData.mainJar, ":", classPath) : Copy(theData.mainJar);
  for (auto [jar, name] : {std::pair{&theData.i18nJar, "qevi18n.jar"}, std::pair{&theData.kitJar, "xdbkit.jar"}}) {
    *jar = MallocAndCopy(theData.installLibDir, "/", name);
    if (CheckPath(*jar, S_IFMT, 0, 0, UNKNOWN_ID, 0, 1) == 0) {
      FreeText(*jar);
      continue;
    }
    char* joined = MallocAndCopy(*jar, ":", theData.classPathValue);
    FreeText(theData.classPathValue);
    theData.classPathValue = joined;
  }
  std::string configuredDsmi;
  if (fromRoot && theData.configuration != nullptr) {
    theData.configuration->GetProperty(configuredDsmi, "DSMI_DIR", nullptr, true);
    ExitOnRefusedExpansion(theData.configuration);
  }
  const char* dsmi = fromRoot ? (configuredDsmi.empty() ? nullptr : configuredDsmi.c_str()) : std::getenv("DSMI_DIR");
  if (dsmi != nullptr) {
    const size_t length = std::strlen(dsmi);
    if (length > 2 && std::strcmp(dsmi + length - 2, "64") == 0) {
      theData.dsmiDir = strndup(dsmi, length - 2);
      if (theData.dsmiDir == nullptr) ErrExit("Out of memory.");
    } else if (fromRoot) {
      // The caller's is not kept: the configured one is set as it is.
      theData.dsmiDir = Copy(dsmi);
    }
  }
  if (std::strcmp(theData.programPath, theData.selfPath) == 0) ErrExit("You cannot use this program to run itself.");

  const unsigned int owner = theData.instanceUid;
  const char* const installPath = "Installation path is not accessible or not secure: %s";
  if (CheckPath(theData.installDir, S_IFDIR, 0500, 022, owner, X_OK, 0) != 1) ArgExit(installPath, theData.installDir);
  if (CheckPath(theData.selfPath, S_IFREG, 0500, 022, owner, X_OK, 0) != 1)
    ArgExit("This program is not accessible or not secure: %s", theData.selfPath);
  if (CheckPath(theData.binDir, S_IFDIR, 0500, 022, owner, X_OK, 0) != 1) ArgExit(installPath, theData.binDir);
  if (CheckPath(theData.installLibDir, S_IFDIR, 0500, 022, owner, X_OK, 0) != 1)
    ArgExit(installPath, theData.installLibDir);
  if (CheckPath(theData.instanceLibDir, S_IFDIR, 0500, 0, UNKNOWN_ID, X_OK, 1) <= 0)
    ArgExit("DB2 instance default library path is not accessible or not secure: %s", theData.instanceLibDir);
  if (CheckPath(theData.instanceLib32Dir, S_IFDIR, 0500, 0, UNKNOWN_ID, X_OK, 1) < 0)
    ArgExit("DB2 32-bit instance library path is not accessible or not secure: %s", theData.instanceLib32Dir);
  if (CheckPath(theData.dataDir, S_IFDIR, 0700, 0, UNKNOWN_ID, R_OK | W_OK | X_OK, 0) != 1)
    ArgExit("Data path is not accessible or not secure: %s", theData.dataDir);
  for (const char* jar : {theData.mainJar, theData.i18nJar, theData.kitJar}) {
    if (jar != nullptr && CheckPath(jar, S_IFREG, 0400, 022, owner, R_OK, 0) != 1)
      ArgExit("Java class library is not accessible or not secure: %s", jar);
  }

  const char* const notSecure = "Program is not accessible or not secure: %s";
  const int named = CheckProgram(theData.programPath);
  if (named == 1) return;
  if (theData.defaultProgram == 1 && theData.systemType != nullptr) {
    char* ui = MallocAndCopy(c_szUiProgram, theData.systemType, nullptr);
    SetProgramPath(ui);
    std::free(ui);
    if (CheckProgram(theData.programPath) != 1) ArgExit(notSecure, theData.programPath);
    return;
  }
  if (named == 0 && theData.defaultProgram != 1) {
    // Not one of the installation's programs: the start program gets the
    // name and the arguments.
    FreeText(theData.programName);
    theData.programName = Copy(c_szDefaultProgram);
    theData.installerArgs = 1;
    theData.defaultProgram = 1;
    SetProgramPath(theData.programName);
    if (CheckProgram(theData.programPath) == 1) return;
    char* ui = MallocAndCopy(c_szUiProgram, theData.systemType, nullptr);
    SetProgramPath(ui);
    std::free(ui);
    if (CheckProgram(theData.programPath) != 1) ArgExit(notSecure, theData.programPath);
    return;
  }
  ArgExit(notSecure, theData.programPath);
}

bool KeepCallerVariable(const char* entry) {
  const char* equals = std::strchr(entry, '=');
  if (equals == nullptr) return false;
  const std::string name(entry, equals);
  const char* value = equals + 1;
  if (name == "DISPLAY" || name == "COLUMNS" || name == "LINES") return true;
  // Locale and terminal names: a value with "/" would name a file to load.
  if (name == "TERM" || name == "COLORTERM" || name == "LANG" || name == "LANGUAGE" || StartsWith(name.c_str(), "LC_"))
    return IsAllowedText(value);
  // A zone name below the system's zone directory, not a file of the caller.
  if (name == "TZ") {
    const char* zone = *value == ':' ? value + 1 : value;
    return *zone != '/' && std::strstr(zone, "..") == nullptr && std::strchr(zone, '%') == nullptr;
  }
  return false;
}

void SetEnvironment() {
  const char* const environmentFailed = "Cannot set up environment correctly.";
  // Only a run that had root rights carries the caller's environment across
  // to another user; without them the caller is the instance user and keeps
  // its environment, apart from what is set below.
  if (theData.effectiveUid == 0) {
    std::vector<std::string> kept;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
      if (KeepCallerVariable(*entry)) kept.emplace_back(*entry);
    if (clearenv() != 0) ErrExit(environmentFailed);
    for (const std::string& entry : kept) {
      const size_t equals = entry.find('=');
      if (setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1) != 0) ErrExit(environmentFailed);
    }
  }
  if (setenv("DB2INSTANCE", theData.instanceName, 1) != 0 || setenv("PATH", theData.pathValue, 1) != 0 ||
      setenv("CLASSPATH", theData.classPathValue, 1) != 0 || setenv("HOME", theData.instanceHome, 1) != 0)
    ErrExit(environmentFailed);
  unsetenv("DB2NODE");
  const char* libraryVariable = "LD_LIBRARY_PATH";
  if (theData.systemType != nullptr && std::strcmp(theData.systemType, "hpux") == 0) libraryVariable = "SHLIB_PATH";
  if (theData.systemType != nullptr && std::strcmp(theData.systemType, "aix") == 0) libraryVariable = "LIBPATH";
  if (setenv(libraryVariable, theData.libraryPathValue, 1) != 0) ErrExit(environmentFailed);
  if (theData.display != nullptr && setenv("XAUTHORITY", theData.launchXauthority, 1) != 0)
    ErrExit("Cannot set up X authentication correctly.");
  if (theData.dsmiDir != nullptr && setenv("DSMI_DIR", theData.dsmiDir, 1) != 0)
    ErrExit("Cannot set up DSMI_DIR correctly.");
  if (theData.systemDataDir == 1 && chdir(theData.dataDir) != 0)
    ArgExit("Cannot change to the data directory: %s", theData.dataDir);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int index = theData.programArgIndex;
  if (theData.defaultProgram != 1 && index < argc) ++index;
  std::vector<std::string> arguments{theData.programPath != nullptr ? theData.programPath : ""};
  if (theData.passFirst != -1 && theData.passLast >= theData.passFirst)
    for (int i = theData.passFirst; i <= theData.passLast && i < argc; ++i) arguments.emplace_back(argv[i]);
  if (theData.installerArgs == 1 && theData.passThrough == 0) {
    arguments.emplace_back("-is:silent");
    arguments.emplace_back("-is:javaconsole");
  }
  for (int i = index < 1 ? 1 : index; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

void ExecProgram(int argc, char** argv) {
  const std::vector<std::string> arguments = ProgramArguments(argc, argv);
  char** list = static_cast<char**>(std::calloc(arguments.size() + 1, sizeof(char*)));
  if (list == nullptr) ErrExit("Out of memory.");
  for (size_t i = 0; i < arguments.size(); ++i) {
    list[i] = strdup(arguments[i].c_str());
    if (list[i] == nullptr) ErrExit("Out of memory.");
  }
  const std::string program = arguments[0];
  FreeData();
  execv(program.c_str(), list);
  ArgExit("Cannot start the program: %s", program.c_str());
}

int LauncherMain(int argc, char** argv) {
  OpenStandardStreams();
  // Children are waited for; an ignored SIGCHLD of the caller would reap them.
  signal(SIGCHLD, SIG_DFL);
  const char* argv0 = argc > 0 ? argv[0] : nullptr;
  InitData();
  GetInstance(argc, argv);
  CheckInstanceUser();
  CheckInvokingUser();
  GetPathsWhenSetUID(argv0);
  ReadConfigFiles();
  if (theData.systemDataDir == 1) MakeDataDir();
  if (theData.makeDataDirOnly == 1) {
    if (theData.systemDataDir == 1 && !g_bDataDirOfRoot) {
      BecomeInstanceUser();
      MakeDataDirAsInstanceUser();
    }
    FreeData();
    return 0;
  }
  SetXAuthorization();
  BecomeInstanceUser();
  MakeDataDirAsInstanceUser();
  SetXAuthorization2();
  GetPathsWhenInstanceUser();
  SetEnvironment();
  ExecProgram(argc, argv);
}
