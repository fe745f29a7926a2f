/*
 * Takes backup file names apart and collects the files to apply this to. ScanSubTree walks down to
 * one directory level and appends what it finds; CompareSession can then order the names by
 * suffix. ParseFName runs UnlinkPath and UnlinkExt in turn, both of which cut their argument in
 * place, and GetNumber turns single fields into integers. Nothing is shared between calls except
 * the log output.
 */
#include "backup/BackupFileNames.h"

#include <cstdlib>

#include "foundation/BoundLogger.h"
#include "foundation/FileInfo.h"
#include "foundation/Glob.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"

QEV_REVISION(BackupFileNames);

namespace {

// atoi without its undefined overflow: strtol's value cut to an int.
int AtoI(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

// The last suffix of a name, from its last period on.
std::string LastSuffix(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(dot);
}

}  // namespace

bool IsNumeric(const std::string& text) {
  char* end = nullptr;
  std::strtol(text.c_str(), &end, 10);
  return end != nullptr && *end == '\0';
}

int GetNumber(const std::string& text) { return AtoI(text.c_str()); }

int GetNumber(const std::string& text, size_t position, size_t length) {
  // substr throws when the position lies beyond the end, hence the test; a position right at the
  // end gives an empty text and so 0.
  return position > text.size() ? 0 : AtoI(text.substr(position, length).c_str());
}

int GetNumber(const std::string& text, const std::string& prefix) {
  // A text shorter than the prefix also compares unequal. "NODE0003" with prefix "NODE" gives 3,
  // the bare prefix 0.
  if (text.compare(0, prefix.size(), prefix) != 0) return -1;
  return AtoI(text.c_str() + prefix.size());
}

int UnlinkPath(std::string& path, std::string& dir) {
  int bits = 0;
  // Starts the search before a trailing "/": "/a/b/" splits into "/a/" and "b/". A lone "/"
  // becomes dir and leaves no name.
  size_t from = path.size() > 1 && path.back() == '/' ? path.size() - 2 : std::string::npos;
  const size_t slash = path.empty() ? std::string::npos : path.rfind('/', from);
  if (slash != std::string::npos) {
    bits |= FNAME_DIR;
    dir = path.substr(0, slash + 1);
    path.erase(0, slash + 1);
  }
  if (!path.empty()) bits |= FNAME_NAME;
  return bits;
}

int UnlinkExt(std::string& name, std::string& ext) {
  int bits = 0;
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) {
    bits |= FNAME_EXT;
    ext = name.substr(dot + 1);
    name.erase(dot);
  }
  if (!name.empty()) bits |= FNAME_NAME;
  return bits;
}

int ParseFName(const std::string& path, std::string& dir, std::string& name, std::string& ext) {
  dir.clear();
  ext.clear();
  name = path;
  // The directory goes first, so that a period in it is not taken for an extension, as in
  // "/v1.2/file".
  int bits = UnlinkPath(name, dir);
  if (!name.empty()) bits = (bits & ~FNAME_NAME) | UnlinkExt(name, ext);
  return bits;
}

bool CompareSession(const std::string& first, const std::string& second) {
  // Text order matches number order only for suffixes of equal width: ".10" sorts before ".2".
  return LastSuffix(first) < LastSuffix(second);
}

void ScanSubTree(const std::string& path, int depth, std::vector<std::string>& files) {
  BoundLogger bl("::ScanSubTree", "\"%s\", %d", path.c_str(), depth);
  Glob list(path);
  for (FileInfoPVCI it = list.begin(); it != list.end(); ++it) {
    const FileInfo& entry = **it;
    if (entry.IsDirectory()) {
      // The depth counts down to 0 at the level wanted, where subdirectories are no longer
      // entered.
      if (entry.IsReadable() && entry.IsExecutable() && depth != 0)
        ScanSubTree(entry.GetName(), depth - 1, files);
      else
        Reg.Write("Skip subdir '%s'\n", entry.GetName().c_str());
    } else if (entry.IsFile()) {
      if (entry.IsReadable() && depth == 0)
        files.push_back(entry.GetName());
      else
        Reg.Write("Skip %s file '%s'\n", depth != 0 ? "unneed" : "unreadable", entry.GetName().c_str());
    }
  }
}
