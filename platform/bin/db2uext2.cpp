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
// 16 no instance or no archive directory, 20 wrong arguments (with the
// usage), 28 the file could not be read or written (also: not archived);
// the message names the step that failed: reading the source, or writing
// into the target directory.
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

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: db2uext2 -OS<system> -RL<release> -RQ<ARCHIVE|RETRIEVE> -NN<NODEnnnn>\n"
               "                -DB<database> -LP<log directory>/ -LN<log file name>\n"
               "Archives a log file of the instance named by DB2INSTANCE to its archive\n"
               "directory, or retrieves one from there into the log directory.\n");
}

// The step of a copy that failed.
enum class CopyStep { kNone, kReadSource, kWriteTarget };

// Copies from into to; on failure the step that failed, with errno set. A
// target left half written is removed.
CopyStep CopyFile(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return CopyStep::kReadSource;
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
  if (out < 0) {
    int e = errno;
    close(in);
    errno = e;
    return CopyStep::kWriteTarget;
  }
  char buf[65536];
  CopyStep failed = CopyStep::kNone;
  int error = 0;
  while (failed == CopyStep::kNone) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = CopyStep::kReadSource;
      error = errno;
    }
    if (n <= 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        failed = CopyStep::kWriteTarget;
        error = w < 0 ? errno : EIO;
        break;
      }
      done += w;
    }
  }
  close(in);
  if (close(out) != 0 && failed == CopyStep::kNone) {
    failed = CopyStep::kWriteTarget;
    error = errno;
  }
  if (failed != CopyStep::kNone) {
    unlink(to.c_str());
    errno = error;
  }
  return failed;
}

// Reports a failed copy by its step; the status for it.
int CopyFailed(CopyStep step, const std::string& source, const std::string& targetDir, const std::string& target) {
  const int e = errno;
  if (step == CopyStep::kReadSource)
    std::fprintf(stderr, "db2uext2: the source file %s cannot be read: %s\n", source.c_str(), std::strerror(e));
  else
    std::fprintf(stderr, "db2uext2: the target directory %s cannot take %s: %s\n", targetDir.c_str(),
                 target.c_str(), std::strerror(e));
  return kIoError;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    Usage(stdout);
    return kDone;
  }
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
    std::fprintf(stderr, "db2uext2: wrong arguments: %s\n",
                 request != "RETRIEVE" && request != "ARCHIVE" ? "-RQ must be ARCHIVE or RETRIEVE"
                 : logDir.empty()                              ? "-LP names no log directory"
                                                               : "-DB, -NN and -LN must be plain names");
    Usage(stderr);
    return kBadArguments;
  }
  if (logDir.back() != '/') logDir += '/';
  const std::string archived = archive + "/" + database + "/" + node + "/" + logName;
  const std::string local = logDir + logName;
  if (request == "RETRIEVE") {
    CopyStep failed = CopyFile(archived, local);
    return failed == CopyStep::kNone ? kDone : CopyFailed(failed, archived, logDir, logName);
  }
  std::string dir = archive + "/" + database;
  mkdir(dir.c_str(), 0770);
  dir += "/" + node;
  mkdir(dir.c_str(), 0770);
  CopyStep failed = CopyFile(local, archived);
  return failed == CopyStep::kNone ? kDone : CopyFailed(failed, local, dir + "/", logName);
}
