// db2uext2 stand-in: the user exit that archives log files to, and
// retrieves them from, an archive directory of the instance named by
// DB2INSTANCE (state under $HOME/sqllib). The directory is the instance
// fact "userexit_archive"; below it each file lies at
//   <archive>/<database>/NODEnnnn/Snnnnnnn.LOG
//
// Arguments, each one word of an option and its value:
//   -OS<system> -RL<release> -RQ<ARCHIVE|RETRIEVE> -NN<NODEnnnn> -DB<database>
//   -LP<log directory, ending in '/'> -LN<log file name>
// Options not listed here are accepted and ignored. Every call is written
// to the instance's journal (api "db2uext2", one argument a line).
//
// RETRIEVE copies the archived file to <log directory><log file name>;
// ARCHIVE copies that file into the archive. Exit status: 0 done,
// 16 no instance or no archive directory, 20 wrong arguments, 28 the file
// could not be read or written (also: not archived).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "StandinState.h"

namespace {

enum Status { kDone = 0, kNoInstance = 16, kBadArguments = 20, kIoError = 28 };

bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool CopyFile(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
  if (out < 0) {
    close(in);
    return false;
  }
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  close(in);
  ok = close(out) == 0 && ok;
  if (!ok) unlink(to.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const char* instance = std::getenv("DB2INSTANCE");
  const char* home = std::getenv("HOME");
  if (!instance || !*instance || !home || !*home) {
    std::fprintf(stderr, "db2uext2: the instance cannot be found\n");
    return kNoInstance;
  }
  std::map<std::string, std::string> options;
  std::string journal;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    journal += (i > 1 ? "\n" : "") + a;
    if (a.size() >= 3 && a[0] == '-') options[a.substr(1, 2)] = a.substr(3);
  }
  std::string archive;
  try {
    db2standin::Db state(db2standin::StatePath(home), db2standin::Db::Mode::ReadWrite);
    db2standin::Stmt(state.Handle(), "INSERT INTO journal (api, dbname, args) VALUES ('db2uext2', ?, ?)")
        .Bind(1, options["DB"])
        .Bind(2, journal)
        .Run();
    archive = state.QueryText("SELECT value FROM instance WHERE key = ?", "userexit_archive").value_or("");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "db2uext2: the instance cannot be found: %s\n", e.what());
    return kNoInstance;
  }
  if (archive.empty()) {
    std::fprintf(stderr, "db2uext2: the instance has no archive directory\n");
    return kNoInstance;
  }

  const std::string request = options["RQ"];
  const std::string database = options["DB"];
  const std::string node = options["NN"];
  std::string logDir = options["LP"];
  const std::string logName = options["LN"];
  if ((request != "RETRIEVE" && request != "ARCHIVE") || !PlainName(database) || !PlainName(node) ||
      !PlainName(logName) || logDir.empty()) {
    std::fprintf(stderr, "db2uext2: wrong arguments\n");
    return kBadArguments;
  }
  if (logDir.back() != '/') logDir += '/';
  const std::string archived = archive + "/" + database + "/" + node + "/" + logName;
  const std::string local = logDir + logName;
  if (request == "RETRIEVE") {
    if (!CopyFile(archived, local)) {
      std::fprintf(stderr, "db2uext2: %s not retrieved: %s\n", archived.c_str(), std::strerror(errno));
      return kIoError;
    }
    return kDone;
  }
  std::string dir = archive + "/" + database;
  mkdir(dir.c_str(), 0770);
  dir += "/" + node;
  mkdir(dir.c_str(), 0770);
  if (!CopyFile(local, archived)) {
    std::fprintf(stderr, "db2uext2: %s not archived: %s\n", local.c_str(), std::strerror(errno));
    return kIoError;
  }
  return kDone;
}
