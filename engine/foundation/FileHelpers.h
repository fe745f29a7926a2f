// The file-system layer under every part that keeps work files, caches and
// stores: path normalisation, directory trees and work directories, guarded
// removal, existence and size tests, whole-file reads, length-prefixed
// strings in binary files, and running a program.
//
// Paths are byte strings in a code page (null: the process default); the
// separator is '/'. Only CheckDir throws; the others report through their
// result and the trace.
#ifndef QEV_FOUNDATION_FILEHELPERS_H
#define QEV_FOUNDATION_FILEHELPERS_H

#include <unicode/unistr.h>

#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

// Backslashes become '/', runs of separators collapse into one, and a
// trailing '/' stays only when the path names a directory the process may
// read and search. True when a backslash was converted.
bool NormalizePath(icu::UnicodeString& path, const char* codepage);
bool NormalizePath(std::string& path, const char* codepage);

// Creates every missing directory of the path (mode 0770 less the umask);
// true when the whole path exists as directories afterwards.
bool CreateDir(const std::string& path, const char* codepage);
// Under an existing base, creates base/c1, base/c1/c2, ... where missing.
// Each component must be a plain name: empty, ".", ".." or one holding '/'
// is refused, so the tree cannot leave its base.
bool CreateSubTree(const std::string& base, const std::vector<std::string>& components);
// Makes sure a work directory exists and is writable by leaving an empty
// file "writechk" in it; throws "QEV0283E" with the directory otherwise.
void CheckDir(const std::string& dir);
bool DirectoryExists(const char* path);
// Whether the path (double quotes read as single quotes) can be opened for
// reading; false for a null or empty path.
bool FileExists(const char* path);
std::string directory_up(const char* path, const char* codepage);
// The directory a file's path places it in: "." for a bare name, "/" for a
// name at the root.
std::string DirectoryOf(const std::string& path);
// A file opened (O_RDWR or O_WRONLY in flags) without a name in the
// directory of path, where the file system makes such files (O_TMPFILE);
// -1 with errno set where it does not.
int OpenUnnamedBeside(const std::string& path, int flags, unsigned int mode);
// Gives a file opened by OpenUnnamedBeside the name, which must be free:
// the descriptor itself where the process may, else through its entry
// under /proc. False with errno set (EEXIST when the name is taken).
bool LinkUnnamedFile(int fd, const std::string& name);
// Writes all n bytes at the offset (pwrite, again after an interrupt): 0,
// or the system error (EIO for a write that takes nothing).
int PWriteFull(int fd, const void* buf, size_t n, int64_t offset);
std::string EraseLogPath(std::string text);
// Appends the entries of a ';'-separated list, trimmed and normalised; with
// addSlash a non-empty entry gets a trailing '/' (kept only on directories).
void SplitPathsStrBySemicolon(const char* list, std::vector<std::string>& out, bool addSlash,
                              const char* codepage);

// Removes one file, symbolic link (never its target) or empty directory,
// and only when the path lies inside base once both are resolved. Always 0.
int REMOVE(const std::string& path, const std::string& base);
// Removes a directory tree without following symbolic links: a link inside
// the tree is removed itself, and what it points to is left alone. The
// empty path and "/" are refused.
void rmRF(const std::string& path);
// Removes the entries of a directory whose names match the mask. Always true.
bool RemoveFilesByMask(const char* dir, const char* mask);

// The file's length in bytes; -1 when it cannot be opened.
long GetFileSize(const std::string& path);
std::string GetStringFileData(const std::string& path);
std::string GetHexFileData(const std::string& path);
int ClearFile(FILE* f);
// A 32-bit byte count in host order, then the bytes.
bool WriteString(const std::string& s, FILE* f);
bool ReadString(std::string& s, FILE* f);

// Runs a program from an absolute path with the given argument vector
// (argv[0] is the program's path), without a command interpreter, and waits
// for it. Returns the wait status as system() reports it, or -1 when the
// program cannot be started or its path is not absolute.
int SYSTEM(const std::vector<std::string>& argv);
// The same; with discardOutput the program's standard output and standard
// error go to /dev/null.
int SYSTEM(const std::vector<std::string>& argv, bool discardOutput);

#endif
