// The names DB2 gives the session files of a disk backup, and the helpers
// that take them apart:
//   <alias>.<type>.<instance>.NODEnnnn.CATNnnnn.<yyyymmddhhmmss>.<sequence>
// (the alias may itself hold periods), and the collection of the files
// directly inside a directory.
#ifndef QEV_BACKUP_BACKUPFILENAMES_H
#define QEV_BACKUP_BACKUPFILENAMES_H

#include <string>
#include <vector>

// Result bits of UnlinkPath, UnlinkExt and ParseFName.
enum : int { FNAME_EXT = 1, FNAME_NAME = 2, FNAME_DIR = 4 };

// True when strtol in base 10 takes the whole text: the empty text counts,
// leading blanks and a sign are taken.
bool IsNumeric(const std::string& text);
// The text's number as atoi reads it.
int GetNumber(const std::string& text);
int GetNumber(const std::string& text, size_t position, size_t length);
// The number behind the prefix; -1 when the text does not begin with it.
int GetNumber(const std::string& text, const std::string& prefix);
// Splits at the last "/" (a trailing "/" is not taken): dir gets everything
// up to and including it, path keeps the rest. Bits: FNAME_DIR when a "/"
// was found, FNAME_NAME when a name is left.
int UnlinkPath(std::string& path, std::string& dir);
// Splits at the last period unless it is the first character: ext gets
// what follows it, name keeps what precedes it. Bits: FNAME_EXT when an
// extension was split off, FNAME_NAME when a name is left.
int UnlinkExt(std::string& name, std::string& ext);
// dir and ext emptied, name := path; UnlinkPath, then UnlinkExt on a name
// that is left; the union of the bits (FNAME_NAME from the second step).
int ParseFName(const std::string& path, std::string& dir, std::string& name, std::string& ext);
// Orders session files by their last suffix (".001" before ".002"),
// compared as text; a name without a period is taken whole.
bool CompareSession(const std::string& first, const std::string& second);
// Appends the readable regular files that lie exactly depth directory
// levels below the path, in name order.
void ScanSubTree(const std::string& path, int depth, std::vector<std::string>& files);

#endif
