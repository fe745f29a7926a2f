#ifndef QEV_LAUNCHER_LAUNCHHELPERS_H
#define QEV_LAUNCHER_LAUNCHHELPERS_H

// The launcher's path and string helpers. The failures named below end the
// program through ErrExit or ArgExit.
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

// Checks a path before the launcher uses it:
//   typeMask   file types accepted (S_IFDIR, S_IFREG; S_IFMT: any), tested
//              bit-wise against the file's type bits
//   required   permission bits that must be set
//   forbidden  permission bits that must not be set
//   owner      wanted owner; UNKNOWN_ID: any; owners 0 to 9 always pass
//   access     access test for the real user (1 execute, 4 read, 7 all); 0 none
//   follow     follow a symbolic link at the end of the path
// Returns 1 when the path passes, 0 when it does not exist, -1 when its
// status cannot be had, -2 wrong type, -3 a required bit missing, -4 a
// forbidden bit set, -5 wrong owner, -6 access refused. With -nowarnings
// the forbidden bits and the owner are not tested, but only once the
// launcher has given up root: a check made as root always holds in full.
int CheckPath(const char* path, unsigned int typeMask, unsigned int required, unsigned int forbidden,
              unsigned int owner, int access, int follow);
// The type, mode and owner tests of CheckPath (-2 to -5 or 1) on a status
// already taken; relaxed skips the forbidden-bit and owner tests.
int CheckStatus(const struct stat& status, unsigned int typeMask, unsigned int required,
                unsigned int forbidden, unsigned int owner, bool relaxed);
// Whether CheckPath may relax its tests now.
bool ChecksRelaxed();

// Makes the directory path and its missing parents and returns a
// descriptor of it (the caller closes it). The walk starts at "/" and goes
// one directory descriptor at a time, so a link a user placed is never
// followed (see OpenDirNoUserLinks). Created directories get mode 0755 and,
// made as root, root as owner and group; made as another user, that user's. The deepest directory that exists must have the
// owner bits rwx and, when it is path itself, the wanted owner.
int RecursiveMakePath(const char* path, unsigned int owner);

// A new heap text (free) of the non-null texts one after another. Ends the
// program for an empty or an over-long result.
char* MallocAndCopy(const char* a, const char* b, const char* c);
// A new heap text (free) of path before its last "/"; null without "/".
char* ChopFilename(const char* path);
// The system's name lower-cased with everything but letters and digits left
// out ("linux", "hpux"); a new heap text, null when there is none.
char* SystemType();
// The same for a given system name.
char* SystemTypeOf(const char* name);

// How a helper program runs.
struct SpawnSetup {
  // Its whole environment (null-terminated); null: an empty one.
  char* const* environment = nullptr;
  // Collects its standard output here when not null (at most maxOutput
  // bytes; more is a failure); otherwise it goes to /dev/null.
  std::string* output = nullptr;
  size_t maxOutput = 1 << 20;
  // Runs it with the real user and group ids, root rights given up.
  bool asRealUser = false;
};
// Runs a program by path with an argument list and waits for it. Its
// standard input and error are /dev/null, no other descriptor is open in it.
// Returns its exit status, or -1 when it could not be started or waited for,
// or ended by a signal. A program that cannot be executed ends with status 1.
int SpawnAndWait(const char* path, char* const* argv);
int SpawnAndWait(const char* path, char* const* argv, const SpawnSetup& setup);

#endif
