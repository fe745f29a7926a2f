#ifndef QEV_TESTS_TESTUTIL_H
#define QEV_TESTS_TESTUTIL_H

// Small fixtures shared by the tests: a private temporary directory that is
// removed afterwards (without following symbolic links), an environment
// variable and the process's time zone set for one scope, and whole-file
// read and write.
#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qevtest {

class TempDir {
 public:
  TempDir() {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qevtest.XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
  }
  ~TempDir() {
    nftw(m_path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
         FTW_DEPTH | FTW_PHYS);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = getenv(name)) m_old = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (m_old)
      setenv(m_name.c_str(), m_old->c_str(), 1);
    else
      unsetenv(m_name.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string m_name;
  std::optional<std::string> m_old;
};

// The process's time zone (TZ) for one scope; the zone before it is back in
// force once the scope ends.
class ScopedZone {
 public:
  explicit ScopedZone(const char* tz) {
    m_env.emplace("TZ", tz);
    tzset();
  }
  ~ScopedZone() {
    m_env.reset();
    tzset();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  std::optional<ScopedEnv> m_env;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Configuration lines of nested references: key + "0" refers count times to
// key + "1", that one to key + "2" and so on; key + levels holds last. Five
// levels of 200 make a file of about 5 KB that would expand to gigabytes.
inline std::string NestedReferences(const std::string& key, int levels, int count, const std::string& last) {
  std::string text;
  for (int level = 0; level < levels; ++level) {
    text += key + std::to_string(level) + "=";
    for (int i = 0; i < count; ++i) text += "{" + key + std::to_string(level + 1) + "}";
    text += "\n";
  }
  return text + key + std::to_string(levels) + "=" + last + "\n";
}

// A configuration file and texts to expand in it, each with the length its
// expansion must have (0: refused) when expansion is bounded at 4096
// characters. The file also holds "half" (1000 characters); the last case,
// a text without references, is left as it is whatever its length.
struct ExpansionCase {
  std::string text;
  size_t expandedLength;
};

inline std::string BoundedExpansionFile() {
  return NestedReferences("a", 5, 200, "xxxxxxxxxx") + NestedReferences("b", 5, 200, "") + "half=" +
         std::string(1000, 'h') + "\n";
}

inline std::vector<ExpansionCase> BoundedExpansionCases(size_t plainLength) {
  return {
      {"{a0}", 0},     // would grow to 320 GB
      {"{b0}", 0},     // would take 200^5 lookups to give nothing
      {"{a4}", 2000},  // one level: small
      {std::string(96, 't') + "{half}{half}{half}{half}", 4096},  // exactly the bound
      {std::string(97, 't') + "{half}{half}{half}{half}", 0},     // one past it
      {std::string(plainLength, 't'), plainLength},
  };
}

// Whether the file system of a directory makes files without a name
// (O_TMPFILE), which the output files written aside use where they can.
inline bool MakesUnnamedFiles(const std::string& dir) {
  const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace qevtest

#endif
