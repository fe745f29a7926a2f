/*
 * Works on paths as bytes: they are decoded to characters only to be normalised, then encoded back
 * the same way, and the file system sees the resulting bytes. Removal is layered:
 * RemoveFilesByMask and rmRF end in REMOVE, which compares resolved places before RemoveEntry
 * unlinks a name relative to an open directory. A BoundLogger opened by the outer call is passed
 * down, so the lines of one removal share a scope. The remaining functions wrap POSIX calls and
 * stdio, and the loops around read, pwrite and waitpid repeat a call that a signal interrupted.
 */
#include "foundation/FileHelpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unicode/ucnv.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "foundation/BoundLogger.h"
#include "foundation/ConverterManager.h"
#include "foundation/Exception.h"
#include "foundation/FileInfo.h"
#include "foundation/Glob.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/TextUtils.h"

QEV_REVISION(FileHelpers);

extern char** environ;

namespace {

// A path's text in a code page, decoded for work on its characters. When the
// code page does not carry the bytes through unchanged (a path that is not
// valid in it), each byte stands for itself (ISO-8859-1), so the bytes that
// reach the file system are never altered by a conversion.
class PathText {
 public:
  // A lone byte 0xE9 is malformed UTF-8, so with that code page the exact decode fails, the byte
  // becomes U+00E9 through ISO-8859-1, and Encode turns it back into 0xE9.
  PathText(const std::string& bytes, const char* codepage) : m_codeset(Codeset(codepage)) {
    if (!DecodeExact(bytes)) {
      m_bLatin1 = true;
      m_text = icu::UnicodeString(bytes.data(), static_cast<int32_t>(bytes.size()), "ISO-8859-1");
    }
  }
  // For text that arrives as Unicode: encoded with the code page.
  PathText(const icu::UnicodeString& text, const char* codepage) : m_codeset(Codeset(codepage)), m_text(text) {}

  icu::UnicodeString& Text() { return m_text; }

  // The first extract has no buffer and only measures; the second fills a string of that size. The
  // encoding has to be the one the text was decoded with, hence the test of m_bLatin1.
  std::string Encode(const icu::UnicodeString& s) const {
    const char* cp = m_bLatin1 ? "ISO-8859-1" : (m_codeset.empty() ? nullptr : m_codeset.c_str());
    int32_t len = s.extract(0, s.length(), nullptr, 0, cp);
    std::string out(static_cast<size_t>(len), '\0');
    if (len) s.extract(0, s.length(), out.data(), len, cp);
    return out;
  }

 private:
  // The ICU name of a code page or of one of the engine's aliases; empty
  // for the process default.
  static std::string Codeset(const char* codepage) {
    if (!codepage) return std::string();
    // The converter manager turns an alias into its codeset; when it gives no codeset, the
    // caller's name goes to ICU as it stands.
    std::string name = ConverterManager::getInstance()->getConverter(codepage)->getCodeset();
    return name.empty() ? std::string(codepage) : name;
  }

  // Accepts the code page only if decoding and encoding again give the same bytes. m_text is set
  // on success alone, so a failed attempt leaves nothing behind for the fallback.
  bool DecodeExact(const std::string& bytes) {
    UErrorCode st = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(m_codeset.empty() ? nullptr : m_codeset.c_str(), &st);
    if (U_FAILURE(st)) return false;
    std::unique_ptr<UConverter, void (*)(UConverter*)> guard(cnv, ucnv_close);
    // ICU's default callbacks substitute a replacement character for bad input and report success.
    // With STOP in both directions, malformed bytes and unmappable characters become errors.
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &st);
    ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &st);
    if (U_FAILURE(st)) return false;
    icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), cnv, st);
    if (U_FAILURE(st)) return false;
    ucnv_resetFromUnicode(cnv);
    int32_t n = text.extract(nullptr, 0, cnv, st);
    // Measuring with no room reports an overflow as its normal result. It must be cleared, because
    // ICU calls return at once when they are handed a failure code.
    if (st == U_BUFFER_OVERFLOW_ERROR) st = U_ZERO_ERROR;
    if (U_FAILURE(st)) return false;
    // The spare byte takes the terminator that ICU adds when there is room; the resize below drops
    // it again.
    std::string back(static_cast<size_t>(n) + 1, '\0');
    ucnv_resetFromUnicode(cnv);
    text.extract(back.data(), n + 1, cnv, st);
    if (U_FAILURE(st)) return false;
    back.resize(static_cast<size_t>(n));
    // Decoding without an error is not enough: in a stateful encoding, redundant shift sequences
    // decode well but are not written back.
    if (back != bytes) return false;
    m_text = text;
    return true;
  }

  // Empty stands for the process default, which ICU selects when it is given a null name.
  std::string m_codeset;
  icu::UnicodeString m_text;
  bool m_bLatin1 = false;
};

// One pass builds the result in out, whose last character tells whether another '/' would repeat.
// For example a\b//c/ becomes a/b/c/ and the result is true; the final '/' then goes unless c is a
// directory that can be read and searched.
bool NormalizeText(icu::UnicodeString& path, const PathText& codec) {
  bool converted = false;
  icu::UnicodeString out;
  for (int32_t i = 0; i < path.length(); ++i) {
    char16_t c = path.charAt(i);
    if (c == u'\\') {
      c = u'/';
      converted = true;
    }
    if (c == u'/' && out.length() && out.charAt(out.length() - 1) == u'/') continue;
    out.append(c);
  }
  if (out.length() && out.charAt(out.length() - 1) == u'/') {
    // The file system is asked with encoded bytes, which is why a codec is needed even for text
    // that is already Unicode.
    FileInfo fi(codec.Encode(out));
    if (!(fi.IsExamined() && fi.IsDirectory() && fi.IsReadable() && fi.IsExecutable()))
      out.truncate(out.length() - 1);
  }
  path = out;
  return converted;
}

// The place a path names, with every directory above it resolved but the
// last component itself not followed: a symbolic link is its own place. The
// empty text when the directory above cannot be resolved.
std::string Location(const std::string& path) {
  if (path.empty()) return std::string();
  // Trailing slashes go first, so /a/b/ has the last component b and not an empty one; a lone "/"
  // is kept.
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  std::string dir = DirectoryOf(p);
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  // These names do not identify an entry in the directory above, so the whole path is resolved.
  // The name is empty when the path is "/".
  if (name.empty() || name == "." || name == "..") {
    char* real = realpath(p.c_str(), nullptr);
    if (!real) return std::string();
    std::string r = real;
    free(real);
    return r;
  }
  // Only the directory part is resolved. If /tmp/l is a link to /etc, the result is /tmp/l, not
  // /etc. realpath allocates its result, hence the free after copying.
  char* real = realpath(dir.c_str(), nullptr);
  if (!real) return std::string();
  std::string r = real;
  free(real);
  return r == "/" ? "/" + name : r + "/" + name;
}

// Compares two resolved places as text, and a place counts as inside itself. The character after
// the prefix must be '/': with base /work/a, /work/a/x is inside, but /work/ab is not. An empty
// argument means resolution failed and gives false.
bool Inside(const std::string& place, const std::string& base) {
  if (place.empty() || base.empty()) return false;
  if (place == base) return true;
  // Root needs its own case: the general test would look for '/' at index 1, where a resolved
  // place has the first letter of a name.
  if (base == "/") return place.size() > 1 && place[0] == '/';
  return place.size() > base.size() && place.compare(0, base.size(), base) == 0 &&
         place[base.size()] == '/';
}

// Removes the entry name of the open directory dirFd without following a
// symbolic link; the lines go to the given scope.
void RemoveEntry(int dirFd, const char* name, const std::string& shown, BoundLogger& bl) {
  struct stat st;
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    bl("Unknown thing \"%s\"", shown.c_str());
    return;
  }
  int flags = 0;
  if (S_ISDIR(st.st_mode)) {
    bl("removing directory \"%s\" ...", shown.c_str());
    // With this flag unlinkat acts as rmdir, so a directory that still has entries is left in
    // place and the failure is logged.
    flags = AT_REMOVEDIR;
  } else if (S_ISREG(st.st_mode)) {
    bl("removing file \"%s\" ...", shown.c_str());
  } else if (S_ISLNK(st.st_mode)) {
    bl("removing link \"%s\" ...", shown.c_str());
  } else {
    // Sockets, FIFOs and devices end up here and are not removed.
    bl("Unknown thing \"%s\"", shown.c_str());
    return;
  }
  if (unlinkat(dirFd, name, flags) == 0)
    bl("...success.");
  else
    bl("...failed. %s", GetError().c_str());
}

// Empties the open directory dirFd, depth first in name order. Directories
// are entered through their descriptors with O_NOFOLLOW, so nothing outside
// the tree is reached even when an entry is swapped for a link meanwhile.
void RemoveContents(int dirFd, const std::string& shown, BoundLogger& bl) {
  // closedir closes the descriptor its stream was built on. The duplicate takes that role, so
  // dirFd stays usable for the calls in the loop below.
  int listFd = dup(dirFd);
  if (listFd < 0) return;
  DIR* d = fdopendir(listFd);
  if (!d) {
    close(listFd);
    return;
  }
  // Names are collected before anything is removed, since readdir gives no firm promise about
  // entries that change during a scan. The listing is also closed before the recursion, which then
  // holds one descriptor per level of depth.
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string entry = shown + "/" + name;
    struct stat st;
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      int sub = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) {
        RemoveContents(sub, entry, bl);
        close(sub);
      }
    }
    // Reached even when the subdirectory could not be opened or emptied; the removal then fails
    // and leaves its reason in the trace.
    RemoveEntry(dirFd, name.c_str(), entry, bl);
  }
}

}  // namespace

bool NormalizePath(icu::UnicodeString& path, const char* codepage) {
  PathText codec(path, codepage);
  return NormalizeText(path, codec);
}

// Work is done on characters because in code pages such as Shift_JIS the byte 0x5C can be the
// second half of a character, where it is no backslash.
bool NormalizePath(std::string& path, const char* codepage) {
  PathText codec(path, codepage);
  // The path argument is a reference into the codec itself. This works because NormalizeText
  // builds its result apart and assigns it last.
  bool converted = NormalizeText(codec.Text(), codec);
  path = codec.Encode(codec.Text());
  return converted;
}

// Cuts a prefix at each '/' and at the end: /a/b gives "/", "/a/" and "/a/b", tested in that order
// so a parent exists before its child. The first failure stops the loop, and directories made
// until then remain. An empty path creates nothing and gives true.
bool CreateDir(const std::string& path, const char* codepage) {
  std::string p = path;
  NormalizePath(p, codepage);
  bool ok = true;
  for (size_t i = 0; ok && i < p.size(); ++i) {
    if (p[i] != '/' && i + 1 != p.size()) continue;
    std::string prefix = p.substr(0, i + 1);
    FileInfo fi(prefix);
    if (!fi.Exists()) {
      // EEXIST is accepted because another process may create the directory between the test and
      // the call.
      if (mkdir(prefix.c_str(), 0770) != 0 && errno != EEXIST) {
        Reg.Write("CreateDir:: mkdir('%s') failed: %s\n", prefix.c_str(), GetError().c_str());
        ok = false;
      }
    } else if (!fi.IsDirectory()) {
      Reg.Write("part '%s' exist but it is not a directory.\n", prefix.c_str());
      ok = false;
    }
  }
  return ok;
}

// With base /w and components a, b it makes /w/a, then /w/a/b. Components are checked as they are
// reached, so a refused one leaves the directories before it in place.
bool CreateSubTree(const std::string& base, const std::vector<std::string>& components) {
  if (!DirectoryExists(base.c_str())) return false;
  std::string path = base;
  for (const std::string& c : components) {
    if (c.empty() || c == "." || c == ".." || c.find('/') != std::string::npos) {
      Reg.Write("CreateSubTree: refused component '%s'\n", c.c_str());
      return false;
    }
    path += "/" + c;
    if (mkdir(path.c_str(), 0770) != 0) {
      struct stat st;
      // An existing entry is fine only if it is a directory; a file of that name ends the call
      // with false.
      if (errno != EEXIST || stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
  }
  return true;
}

void CheckDir(const std::string& dir) {
  BoundLogger bl("::CheckDir", "\"%s\"", dir.c_str());
  if (dir != "." && !CreateDir(dir, nullptr)) throw Exception("QEV0283E", dir.c_str());
  // Really creating a file also covers what mode bits do not show, such as a read-only mount. The
  // probe stays in the directory, and a later check truncates it.
  std::string probe = dir + "/" + "writechk";
  FILE* f = fopen(probe.c_str(), "wb");
  if (!f) throw Exception("QEV0283E", dir.c_str());
  fclose(f);
  bl("good.");
}

// A link to a directory counts, since stat follows it. Search permission is tested for the
// effective user, where plain access() would use the real one.
bool DirectoryExists(const char* path) {
  if (!path || !*path) return false;
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // Whether it could become the working directory: search permission.
  return faccessat(AT_FDCWD, path, X_OK, AT_EACCESS) == 0;
}

bool FileExists(const char* path) {
  if (!path || !*path) return false;
  std::string p = path;
  std::replace(p.begin(), p.end(), '"', '\'');
  // O_NONBLOCK keeps the open of a FIFO without a writer from waiting. A directory can be opened
  // for reading too, so it gives true.
  int fd = open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// The result keeps its trailing '/': /a/b/c gives /a/b/, and a/b gives a/. One trailing '/' of the
// input is ignored first. The empty string means there is no parent to name, as for /a or a bare
// name.
std::string directory_up(const char* path, const char*) {
  if (!path) return std::string();
  std::string p = path;
  if (!p.empty() && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  if (slash == std::string::npos || slash == 0) return std::string();
  p.resize(slash + 1);
  size_t inner = p.find('/', 1);
  if (inner == std::string::npos) return std::string();
  return p;
}

// Works on the text alone, so a trailing '/' makes everything before it the directory: /a/b/ gives
// /a/b.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

int OpenUnnamedBeside(const std::string& path, int flags, unsigned int mode) {
  // O_TMPFILE takes a directory, not a file name. Using the target's own directory keeps both on
  // one file system, which a later hard link requires.
  return open(DirectoryOf(path).c_str(), O_TMPFILE | O_CLOEXEC | flags, static_cast<mode_t>(mode));
}

bool LinkUnnamedFile(int fd, const std::string& name) {
  // Linking straight from a descriptor needs a privilege on Linux, so an ordinary process usually
  // fails here and goes on to /proc. A taken name is final, because the second way would meet it
  // as well.
  if (linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno == EEXIST) return false;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  // The entry under /proc is a symbolic link; without AT_SYMLINK_FOLLOW the call would try to link
  // that entry instead of the open file.
  return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Keeps the last 12 bytes: the 19 bytes of /var/log/engine.log become g/engine.log.
std::string EraseLogPath(std::string text) {
  if (text.size() > 12) return text.substr(text.size() - 12);
  return text;
}

void SplitPathsStrBySemicolon(const char* list, std::vector<std::string>& out, bool addSlash,
                              const char* codepage) {
  if (!list) return;
  PathText codec(std::string(list), codepage);
  icu::UnicodeString rest = codec.Text();
  auto trim = [](const icu::UnicodeString& s) {
    int32_t b = 0, e = s.length();
    while (b < e && u_isUWhiteSpace(s.charAt(b))) ++b;
    while (e > b && u_isUWhiteSpace(s.charAt(e - 1))) --e;
    return icu::UnicodeString(s, b, e - b);
  };
  // Each round takes the text before the first ';' and drops it with its separator. "a;;b" gives
  // a, an empty entry and b, while "a;" gives just a, because nothing is left after the separator.
  while (rest.length()) {
    rest = trim(rest);
    int32_t semi = rest.indexOf(u';');
    icu::UnicodeString entry = trim(semi < 0 ? rest : icu::UnicodeString(rest, 0, semi));
    if (addSlash && entry.length() && entry.charAt(entry.length() - 1) != u'/') entry.append(u'/');
    std::string bytes = codec.Encode(entry);
    NormalizePath(bytes, nullptr);
    out.push_back(bytes);
    if (semi < 0)
      rest.remove();
    else
      rest.remove(0, semi + 1);
  }
}

int REMOVE(const std::string& path, const std::string& base) {
  BoundLogger bl("::REMOVE", "\"%s\", \"%s\"", path.c_str(), base.c_str());
  std::string p = path, b = base;
  NormalizePath(p, nullptr);
  NormalizePath(b, nullptr);
  // Inside means below the directory the base resolves to, or the base's
  // own entry (a link given as base is removed itself, never followed).
  std::string place = Location(p);
  // The base is resolved in two ways. If /w/cur is a link to /w/v1, then /w/cur/x resolves to
  // /w/v1/x and is inside the followed base, while /w/cur itself matches only the unfollowed
  // place.
  std::string baseDir;
  if (char* real = realpath(b.c_str(), nullptr)) {
    baseDir = real;
    free(real);
  }
  if (place.empty() || (place != Location(b) && !Inside(place, baseDir))) {
    bl("??? REMOVING '%s' from '%s'", path.c_str(), base.c_str());
    return 0;
  }
  // The split uses the resolved place, not the text given, so the entry removed is the one that
  // was compared. /x splits into "/" and x; the root leaves an empty name and is refused below.
  size_t slash = place.rfind('/');
  std::string dir = slash == 0 ? "/" : place.substr(0, slash);
  std::string name = place.substr(slash + 1);
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0 || name.empty()) {
    if (dirFd >= 0) close(dirFd);
    bl("Unknown thing \"%s\"", path.c_str());
    return 0;
  }
  RemoveEntry(dirFd, name.c_str(), p, bl);
  close(dirFd);
  return 0;
}

void rmRF(const std::string& path) {
  BoundLogger bl("::rmRF", "\"%s\"", path.c_str());
  if (path.empty()) {
    bl("??? attempt to call rmRF with unnassigned path!");
    return;
  }
  // Location also catches other spellings of the root, such as "//" or "/tmp/..".
  if (path == "/" || Location(path) == "/") {
    bl("ALARM! ALARM! 'rm -rf /'!!!");
    return;
  }
  // A trailing '/' would make the system follow a link named by the path.
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st;
  // lstat makes a link to a directory fail this test, so its target is not emptied and only the
  // link goes to REMOVE.
  if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    int fd = open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      RemoveContents(fd, p, bl);
      close(fd);
    }
  }
  // The path serves as its own base, which REMOVE accepts as an equal place. A file, a link and
  // the emptied directory are all removed here.
  REMOVE(p, p);
}

bool RemoveFilesByMask(const char* dir, const char* mask) {
  if (!dir || !mask) return true;
  std::string base = dir;
  NormalizePath(base, nullptr);
  Glob list(dir, mask);
  // REMOVE checks each match against the base again. A matching subdirectory goes only if it is
  // empty, as nothing here descends into it.
  for (FileInfoPVCI it = list.begin(); it != list.end(); ++it) REMOVE((*it)->GetName(), base);
  return true;
}

long GetFileSize(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  // The end position is the size. Something that cannot seek, such as a pipe, gives -1 as well.
  off_t end = lseek(fd, 0, SEEK_END);
  close(fd);
  return end < 0 ? -1 : static_cast<long>(end);
}

namespace {

// Reads until the end without asking for a size, so files that report length 0, as many under
// /proc do, arrive whole. An error in the middle clears out, so no partial content is returned; an
// empty file is a success.
bool ReadWholeFile(const std::string& path, std::string& out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buf[65536];
  for (;;) {
    ssize_t r = read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      close(fd);
      out.clear();
      return false;
    }
    if (r == 0) break;
    out.append(buf, static_cast<size_t>(r));
  }
  close(fd);
  return true;
}

}  // namespace

std::string GetStringFileData(const std::string& path) {
  std::string data;
  if (!ReadWholeFile(path, data)) return std::string();
  // Going through c_str() ends the text at the first zero byte: a, b, 0, c gives "ab". An
  // unreadable file and an empty one give the same result.
  return std::string(data.c_str());
}

std::string GetHexFileData(const std::string& path) {
  std::string data;
  if (!ReadWholeFile(path, data)) return std::string();
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(data.size() * 2);
  // The unsigned type keeps bytes from 0x80 up from becoming negative indexes. 0x3F gives 3 and
  // 15, thus "3F".
  for (unsigned char c : data) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

int ClearFile(FILE* f) {
  if (!f) return -1;
  // Buffered bytes are pushed out first so that the truncation removes them too. The seek
  // afterwards matters because writing at the old position would leave a gap of zeros in front.
  fflush(f);
  if (ftruncate(fileno(f), 0) != 0) return -1;
  return fseek(f, 0, SEEK_SET);
}

// "abc" takes 7 bytes in the file: the count 3 in four bytes, then the letters. A string too long
// for the count is refused before anything is written.
bool WriteString(const std::string& s, FILE* f) {
  if (!f || s.size() > UINT32_MAX) return false;
  uint32_t n = static_cast<uint32_t>(s.size());
  if (fwrite(&n, 4, 1, f) != 1) return false;
  return n == 0 || fwrite(s.data(), 1, n, f) == n;
}

bool ReadString(std::string& s, FILE* f) {
  if (!f) return false;
  uint32_t n;
  if (fread(&n, 4, 1, f) != 1) return false;
  // Read in steps, so a damaged count fails at the end of the file instead
  // of claiming the memory it announces.
  std::string bytes;
  char buf[65536];
  while (bytes.size() < n) {
    // A count of 70000 is read as 65536 and then 4464 bytes.
    size_t want = std::min<size_t>(sizeof buf, n - bytes.size());
    size_t got = fread(buf, 1, want, f);
    bytes.append(buf, got);
    if (got != want) return false;
  }
  // Appends to what s already holds, and only once all bytes have arrived; a failed read leaves s
  // unchanged.
  s += bytes;
  return true;
}

int SYSTEM(const std::vector<std::string>& argv) { return SYSTEM(argv, false); }

int SYSTEM(const std::vector<std::string>& argv, bool discardOutput) {
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return -1;
  std::vector<char*> args;
  // The pointers refer to the caller's strings, which must stay unchanged until the spawn returns.
  // The cast only satisfies the signature of posix_spawn.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (discardOutput) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid;
  // posix_spawn returns its error number directly, so a failure is any value but 0.
  int started = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status;
  // Waiting again after a signal keeps the child from being left unreaped. On Linux a program that
  // exits with 3 yields the status 768 (3 * 256), to be read with WEXITSTATUS.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

int PWriteFull(int fd, const void* buf, size_t n, int64_t offset) {
  const char* p = static_cast<const char*>(buf);
  while (n) {
    const ssize_t r = pwrite(fd, p, n, offset);
    if (r < 0 && errno == EINTR) continue;
    // A write that takes nothing must end the loop, or it would repeat for ever. After a partial
    // write of 4 of 10 bytes, the pointer and offset advance by 4 and 6 bytes remain.
    if (r <= 0) return r == 0 ? EIO : errno;
    p += r;
    n -= static_cast<size_t>(r);
    offset += r;
  }
  return 0;
}
