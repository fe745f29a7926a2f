// A journalled restore: it restores nothing. Its arguments go to the journal
// of the default instance (the password only as given or not) and it answers
// success (with an application id) or the SQLCODE a test arranged for its
// caller action (a test may have it hold until signals end the program).
// Vendor options that name a file (the translated recovery's
// option file, which the caller removes afterwards) are copied below
// sqllib/restore/, the copy's path in the journal as "options_copy".
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "Standin.h"
#include "sqlutil.h"

namespace db2standin {
namespace {

// Copies the options file into the instance's sqllib/restore/; the copy's
// path, or "" when the vendor options name no regular file.
std::string KeepOptions(const Instance& instance, sqluint32 size, const void* options) {
  if (!options || size == 0) return "";
  const char* name = static_cast<const char*>(options);
  if (!memchr(name, 0, size)) return "";
  struct stat st;
  if (stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return "";
  std::ifstream in(name, std::ios::binary);
  if (!in) Fail(-2032, "     ", "options file");
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string dir = instance.home + "/sqllib/restore";
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) Fail(-2032, "     ", dir);
  std::string copy = dir + "/options.XXXXXX";
  const int fd = mkstemp(copy.data());
  if (fd < 0) Fail(-2032, "     ", copy);
  const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  if (!ok) Fail(-2032, "     ", copy);
  return copy;
}

// A test that signals a program in the middle of its restore sets
// DB2STANDIN_HOLD_RESTORE: the restore then says on standard error that it
// holds, and again each time a signal wakes it, and waits for the next; it
// never returns, so only a signal ends the program.
void HoldIfAsked() {
  if (std::getenv("DB2STANDIN_HOLD_RESTORE") == nullptr) return;
  // The signals stay blocked but while the restore waits: one sent as soon
  // as the line is read cannot come before the wait and be missed.
  sigset_t blocked, waiting;
  sigemptyset(&blocked);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&blocked, sig);
  pthread_sigmask(SIG_BLOCK, &blocked, &waiting);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigdelset(&waiting, sig);
  static const char held[] = "sqlurestore: held\n";
  for (;;) {
    if (write(STDERR_FILENO, held, sizeof held - 1) < 0) break;
    sigsuspend(&waiting);
  }
  pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
}

}  // namespace
}  // namespace db2standin

using namespace db2standin;

extern "C" SQL_API_RC SQL_API_FN sqlurestore(
    char* pSourceDbAlias, char* pTargetDbAlias, sqluint32 BufferSize, sqluint32 RollforwardMode,
    sqluint32 DatalinkMode, sqluint32 RestoreType, sqluint32 RestoreMode, sqluint32 CallerAction,
    char* pApplicationId, char* pTimestamp, char* pTargetPath, sqluint32 NumBuffers, char* pReportFile,
    struct sqlu_tablespace_bkrst_list* pTablespaceList, struct sqlu_media_list* pMediaSourceList, char* pUserName,
    char* pPassword, void* pReserved2, sqluint32 VendorOptionsSize, void* pVendorOptions, sqluint32 Parallelism,
    void* pRestoreInfo, void* pContainerPageList, void* pReserved3, struct sqlca* pSqlca) {
  return Guard(pSqlca, "sqlurestore", [&] {
    ApiContext();
    if (!pSourceDbAlias || pReserved2 || pReserved3) Fail(-2032, "     ", "arguments");
    const std::string source = Upper(std::string(pSourceDbAlias, strnlen(pSourceDbAlias, SQL_ALIAS_SZ + 1)));
    const Instance instance = DefaultInstance();
    const std::string copy = KeepOptions(instance, VendorOptionsSize, pVendorOptions);
    WriteJournal(instance, "sqlurestore", source,
                 "target=" + DescribeText(pTargetDbAlias) + " buffer=" + std::to_string(BufferSize) +
                     " rollforward=" + std::to_string(RollforwardMode) + " datalink=" + std::to_string(DatalinkMode) +
                     " type=" + std::to_string(RestoreType) + " mode=" + std::to_string(RestoreMode) +
                     " action=" + std::to_string(CallerAction) + " timestamp=" + DescribeText(pTimestamp) +
                     " path=" + DescribeText(pTargetPath) + " buffers=" + std::to_string(NumBuffers) +
                     " report=" + DescribeText(pReportFile) + " tablespaces=" + DescribeTablespaces(pTablespaceList) +
                     " media=" + DescribeMedia(pMediaSourceList) + " user=" + DescribeUser(pUserName) +
                     " password=" + DescribePassword(pPassword) +
                     " vendor=" + DescribeVendorOptions(VendorOptionsSize, pVendorOptions) +
                     " parallelism=" + std::to_string(Parallelism) + (pRestoreInfo ? " info" : "") +
                     (pContainerPageList ? " pages" : "") + (copy.empty() ? "" : " options_copy=" + copy));
    HoldIfAsked();
    AnswerArranged(pSqlca, instance, "sqlurestore", static_cast<int>(CallerAction));
    // Only the first step of a restore reports an application id.
    if (pApplicationId && CallerAction != SQLUD_CONTINUE && CallerAction != SQLUD_TERMINATE)
      std::snprintf(pApplicationId, SQLU_APPLID_LEN + 1, "*LOCAL.%s.RESTORE", instance.name.c_str());
  });
}
