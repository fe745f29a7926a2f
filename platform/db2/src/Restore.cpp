// The restore call. It restores nothing: it checks what the translated
// recovery hands it (an instance attachment, the database, the table-space
// list, vendor media with a library, the vendor options), writes every
// argument to the instance's journal (the password only as given or not),
// keeps a copy of the vendor options file below sqllib/restore/ (its path
// in the journal as "options_copy"), since the caller removes the file, and
// answers success or the SQLCODE a test has arranged (api "sqlurestore",
// the caller action).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "Standin.h"
#include "sqlutil.h"

namespace db2standin {
namespace {

std::string Text(const char* text, size_t max) { return text ? std::string(text, strnlen(text, max)) : "null"; }

// Copies the options file into the instance's sqllib/restore/; the copy's path.
std::string KeepOptions(const Instance& instance, const std::string& file) {
  std::ifstream in(file, std::ios::binary);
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

}  // namespace
}  // namespace db2standin

using namespace db2standin;

SQL_API_RC SQL_API_FN sqlurestore(char* pSourceDBAlias, char* pTargetDBAlias, sqluint32 BufferSize,
                                  sqluint32 RollforwardMode, sqluint32 DatalinkMode, sqluint32 CallerAction,
                                  sqluint32 RestoreType, sqluint32 RestoreScope, char* pApplicationId,
                                  char* pTimestamp, char* pTargetPath, sqluint32 NumBuffers, sqluint32 Reserved1,
                                  struct sqlu_tablespace_bkrst_list* pTablespaceList,
                                  struct sqlu_media_list* pMediaSourceList, char* pUserName, char* pPassword,
                                  void* pReserved2, sqluint32 VendorOptionsSize, void* pVendorOptions,
                                  sqluint32 Parallelism, sqluint32 Reserved3, sqluint32 Reserved4,
                                  sqluint32 Reserved5, struct sqlca* pSqlca) {
  return Guard(pSqlca, "sqlurestore", [&] {
    Context* context = ApiContext();
    if (!context->attachment) Fail(-1427, "08003");
    const Instance server = context->attachment->server;
    const std::string alias = Text(pSourceDBAlias, 9);
    if (!pSourceDBAlias || !FindLocalDatabase(server, alias)) Fail(-1013, "42705", alias);

    std::string tablespaces = "null";
    if (pTablespaceList) {
      tablespaces = std::to_string(pTablespaceList->num_entry) + ":";
      if (pTablespaceList->num_entry <= 0 || !pTablespaceList->tablespace) Fail(-2032, "     ", "tablespaces");
      for (sqlint32 k = 0; k < pTablespaceList->num_entry; ++k) {
        const sqlu_tablespace_entry& e = pTablespaceList->tablespace[k];
        if (!memchr(e.tablespace_entry, 0, sizeof e.tablespace_entry)) Fail(-2032, "     ", "tablespace name");
        tablespaces += std::string(k ? "," : "") + e.tablespace_entry + "(" + std::to_string(e.reserve_len) + ")";
      }
    }
    std::string media = "null";
    if (pMediaSourceList) {
      media = std::string(1, pMediaSourceList->media_type) + " sessions=" + std::to_string(pMediaSourceList->sessions);
      if (pMediaSourceList->media_type != SQLU_OTHER_MEDIA || !pMediaSourceList->target.vendor)
        Fail(-2032, "     ", "media");
      const sqlu_vendor& v = *pMediaSourceList->target.vendor;
      media += " lib=" + Text(v.shr_lib, sizeof v.shr_lib);
    }
    std::string options = "null", copy;
    if (pVendorOptions) {
      const char* name = static_cast<const char*>(pVendorOptions);
      if (VendorOptionsSize == 0 || !memchr(name, 0, VendorOptionsSize)) Fail(-2032, "     ", "vendor options");
      options = name;
      copy = KeepOptions(server, options);
    }
    if (pApplicationId) std::strcpy(pApplicationId, "*LOCAL.standin.000000000000");

    WriteJournal(server, "sqlurestore", alias,
                 "target=" + Text(pTargetDBAlias, 9) + " buffer=" + std::to_string(BufferSize) +
                     " rollforward=" + std::to_string(RollforwardMode) + " datalink=" +
                     std::to_string(DatalinkMode) + " action=" + std::to_string(CallerAction) +
                     " type=" + std::to_string(RestoreType) + " scope=" + std::to_string(RestoreScope) +
                     " appid=" + (pApplicationId ? "buffer" : "null") + " timestamp=" + Text(pTimestamp, 27) +
                     " path=" + Text(pTargetPath, 256) + " buffers=" + std::to_string(NumBuffers) +
                     " reserved1=" + std::to_string(Reserved1) + " tablespaces=" + tablespaces +
                     " media=" + media + " user=" + Text(pUserName, 129) +
                     " password=" + (pPassword ? "given" : "null") + " reserved2=" + (pReserved2 ? "set" : "null") +
                     " options_size=" + std::to_string(VendorOptionsSize) + " options=" + options +
                     " parallelism=" + std::to_string(Parallelism) + " reserved=" + std::to_string(Reserved3) +
                     "," + std::to_string(Reserved4) + "," + std::to_string(Reserved5) +
                     (copy.empty() ? "" : " options_copy=" + copy));

    std::optional<int> code = ArrangedResult(server, "sqlurestore", static_cast<int>(CallerAction));
    if (!code || *code == 0) return;
    if (*code < 0) Fail(*code, "57019", "sqlurestore");
    SetSqlca(pSqlca, *code, "01000", "", "sqlurestore");
  });
}
