// Backup, container redefinition, roll-forward and bind. Each call writes
// its arguments to the journal of the default instance (the database is the
// alias it was given) and answers as its callers rely on: success with the
// outputs filled, or the SQLCODE a test has arranged for its action.
#include <cstdio>
#include <cstring>
#include <string>

#include "Standin.h"
#include "sql.h"
#include "sqlutil.h"

namespace db2standin {

// Null becomes "(null)" while an empty text stays empty, so the journal tells an argument left out
// from one given blank. Text beyond 1024 characters is cut.
std::string DescribeText(const char* text) { return text ? std::string(text, strnlen(text, 1024)) : "(null)"; }

// Unlike DescribeText, this treats null and empty alike: both give "(none)".
std::string DescribeUser(const char* user) {
  return user && *user ? std::string(user, strnlen(user, 128)) : "(none)";
}

// Only the presence of a password is returned, so its characters never enter the journal text
// built from this.
std::string DescribePassword(const char* password) { return password && *password ? "(given)" : "(none)"; }

// The size is journalled as passed, and it also bounds the read, so options without a NUL are read
// for at most that many bytes. A size of 12 over "/tmp/a" and its NUL gives "12:/tmp/a".
std::string DescribeVendorOptions(sqluint32 size, const void* options) {
  if (!options) return std::to_string(size) + ":(null)";
  // A file name passed as options ends in its NUL, which the journal leaves out.
  return std::to_string(size) + ":" + std::string(static_cast<const char*>(options), strnlen(static_cast<const char*>(options), size));
}

// A null list stands for the whole database and gives "all", but a list that is present must hold
// at least one entry. Fail does not return: its ApiError ends the calling API's body and Guard
// puts -2032 in the SQLCA.
std::string DescribeTablespaces(const struct sqlu_tablespace_bkrst_list* list) {
  if (!list) return "all";
  if (list->num_entry <= 0 || !list->tablespace) Fail(-2032, "     ", "tablespace list");
  std::string out;
  for (sqlint32 i = 0; i < list->num_entry; ++i) {
    const char* name = list->tablespace[i].tablespace_entry;
    if (i) out += ",";
    // The field's size bounds the read because a name that fills the field may have no NUL.
    out.append(name, strnlen(name, sizeof list->tablespace[i].tablespace_entry));
  }
  return out;
}

// Builds the type letter, the session count and then the targets, reading the member of target
// that the type selects. Type L with two sessions on /a and /b gives "L:2:/a;/b".
std::string DescribeMedia(const struct sqlu_media_list* media) {
  if (!media) Fail(-2032, "     ", "media list");
  std::string out = std::string(1, media->media_type) + ":" + std::to_string(media->sessions);
  switch (media->media_type) {
    // This type has no target to read, so the text ends after the session count.
    case SQLU_ADSM_MEDIA:
      break;
    case SQLU_OTHER_MEDIA:
      // One vendor library serves the whole list, so it is required and written once whatever the
      // session count.
      if (!media->target.vendor) Fail(-2032, "     ", "vendor");
      out += ':';
      out.append(media->target.vendor->shr_lib, strnlen(media->target.vendor->shr_lib, SQLU_SHR_LIB_LEN + 1));
      break;
    case SQLU_SERVER_LOCATION:
      // The array may be null when there are no sessions, since the loop below then reads nothing.
      if (media->sessions > 0 && !media->target.location) Fail(-2032, "     ", "locations");
      for (sqlint32 i = 0; i < media->sessions; ++i) {
        const char* location = media->target.location[i].location_entry;
        out += i ? ';' : ':';
        out.append(location, strnlen(location, SQLU_MEDIA_LOCATION_LEN + 1));
      }
      break;
    // Every type not named above is read as a list of paths, with the session count as the array's
    // length.
    default:
      if (media->sessions > 0 && !media->target.media) Fail(-2032, "     ", "media");
      for (sqlint32 i = 0; i < media->sessions; ++i) {
        const char* path = media->target.media[i].media_entry;
        out += i ? ';' : ':';
        out.append(path, strnlen(path, SQLU_DB_DIR_LEN + 1));
      }
      break;
  }
  return out;
}

// With nothing or 0 arranged, the SQLCA keeps the success that Guard set before the body. A
// negative code throws, so the caller's statements after this call are skipped and its outputs
// stay untouched. A positive code is set as a warning and returns, so the outputs are still
// filled.
void AnswerArranged(struct sqlca* ca, const Instance& instance, const char* api, int action) {
  std::optional<int> code = ArrangedResult(instance, api, action);
  if (!code || *code == 0) return;
  if (*code < 0) Fail(*code, "57019", api);
  SetSqlca(ca, *code, "01000", "", api);
}

namespace {

// The alias is only checked for being present and put through Upper; it is not looked up in a
// directory. The read stops one character past SQL_ALIAS_SZ.
std::string Alias(const char* alias) {
  if (!alias || !*alias) Fail(SQLE_RC_DB_NOT_FOUND, "42705", "");
  return Upper(std::string(alias, strnlen(alias, SQL_ALIAS_SZ + 1)));
}

// Null means an unknown option, which sqlabndx rejects with -2032. An option added here whose
// value is a pointer to text must be added to IsTextOption too.
const char* OptionName(sqluint32 type) {
  switch (type) {
    case SQL_DATETIME_OPT: return "DATETIME";
    case SQL_ISO_OPT: return "ISOLATION";
    case SQL_BLOCK_OPT: return "BLOCKING";
    case SQL_SQLERROR_OPT: return "SQLERROR";
    case SQL_COLLECTION_OPT: return "COLLECTION";
    case SQL_OWNER_OPT: return "OWNER";
    case SQL_QUALIFIER_OPT: return "QUALIFIER";
    case SQL_VALIDATE_OPT: return "VALIDATE";
    case SQL_EXPLAIN_OPT: return "EXPLAIN";
    case SQL_DEGREE_OPT: return "DEGREE";
    case SQL_DYNAMICRULES_OPT: return "DYNAMICRULES";
    case SQL_INSERT_OPT: return "INSERT";
    case SQL_EXPLSNAP_OPT: return "EXPLSNAP";
    case SQL_FUNCTION_PATH: return "FUNCPATH";
    case SQL_SQLWARN_OPT: return "SQLWARN";
    case SQL_QUERYOPT_OPT: return "QUERYOPT";
    default: return nullptr;
  }
}

// For these types sqlabndx takes the option's val as a pointer to a sqlchar; for the others it
// journals val as a number. A numeric option listed here would have its number dereferenced.
bool IsTextOption(sqluint32 type) {
  return type == SQL_COLLECTION_OPT || type == SQL_OWNER_OPT || type == SQL_QUALIFIER_OPT ||
         type == SQL_FUNCTION_PATH;
}

}  // namespace
}  // namespace db2standin

using namespace db2standin;

extern "C" {

// Checks the arguments, journals the call, applies the arranged answer and then fills the outputs;
// no data is backed up. The journal comes before the answer, so a call arranged to fail is still
// recorded.
SQL_API_RC SQL_API_FN sqlubkp(char* pDbAlias, sqluint32 BufferSize, sqluint32 BackupMode, sqluint32 BackupType,
                              sqluint32 CallerAction, char* pApplicationId, char* pTimestamp, sqluint32 NumBuffers,
                              struct sqlu_tablespace_bkrst_list* pTablespaceList,
                              struct sqlu_media_list* pMediaTargetList, char* pUserName, char* pPassword,
                              void* pReserved2, sqluint32 VendorOptionsSize, void* pVendorOptions,
                              sqluint32 Parallelism, sqluint32* pBackupSize, void* pReserved3, void* pReserved4,
                              struct sqlca* pSqlca) {
  return Guard(pSqlca, "sqlubkp", [&] {
    // The returned context is not used; the call matters for its failure when the thread has no
    // context in manual multi-context mode.
    ApiContext();
    if (pReserved2 || pReserved3 || pReserved4) Fail(-2032, "     ", "reserved");
    const std::string alias = Alias(pDbAlias);
    const Instance instance = DefaultInstance();
    // The whole text is built before WriteJournal runs, so a bad table-space or media list fails
    // the call and leaves no journal entry.
    WriteJournal(instance, "sqlubkp", alias,
                 "buffer=" + std::to_string(BufferSize) + " mode=" + std::to_string(BackupMode) +
                     " type=" + std::to_string(BackupType) + " action=" + std::to_string(CallerAction) +
                     " buffers=" + std::to_string(NumBuffers) + " tablespaces=" + DescribeTablespaces(pTablespaceList) +
                     " media=" + DescribeMedia(pMediaTargetList) + " user=" + DescribeUser(pUserName) +
                     " password=" + DescribePassword(pPassword) +
                     " vendor=" + DescribeVendorOptions(VendorOptionsSize, pVendorOptions) +
                     " parallelism=" + std::to_string(Parallelism));
    AnswerArranged(pSqlca, instance, "sqlubkp", static_cast<int>(CallerAction));
    // The caller's buffer must hold SQLU_APPLID_LEN + 1 bytes. Instance db2inst1 gives
    // "*LOCAL.db2inst1.BACKUP".
    if (pApplicationId) std::snprintf(pApplicationId, SQLU_APPLID_LEN + 1, "*LOCAL.%s.BACKUP", instance.name.c_str());
    // The 15 bytes are the 14 digits of the timestamp and the NUL.
    if (pTimestamp) std::snprintf(pTimestamp, 15, "%s", "20040315120000");
    if (pBackupSize) *pBackupSize = 0;
  });
}

// Journals each container as name:type:pages:underDBDir:nTbs:tbsID, joined by semicolons, and
// changes no table space. No alias is passed, so the database column of the journal entry is
// empty.
SQL_API_RC SQL_API_FN sqlbstsc(struct sqlca* pSqlca, sqluint32 SetContainerOptions, sqluint32 TablespaceId,
                               sqluint32 NumContainers, struct SQLB_TBSCONTQRY_DATA* pContainerData) {
  return Guard(pSqlca, "sqlbstsc", [&] {
    ApiContext();
    if (NumContainers > 0 && !pContainerData) Fail(-2032, "     ", "containers");
    std::string containers;
    for (sqluint32 i = 0; i < NumContainers; ++i) {
      const SQLB_TBSCONTQRY_DATA& c = pContainerData[i];
      size_t length = strnlen(c.name, sizeof c.name);
      // The stated length must equal the length found in the field, without the NUL: "/c1" needs a
      // nameLen of 3, and 4 fails.
      if (c.nameLen != length) Fail(-2032, "     ", "nameLen");
      if (i) containers += ";";
      containers += std::string(c.name, length) + ":" + std::to_string(c.contType) + ":" +
                    std::to_string(c.totalPages) + ":" + std::to_string(c.underDBDir) + ":" + std::to_string(c.nTbs) +
                    ":" + std::to_string(c.tbsID);
    }
    const Instance instance = DefaultInstance();
    WriteJournal(instance, "sqlbstsc", "",
                 "tid=" + std::to_string(TablespaceId) + " options=" + std::to_string(SetContainerOptions) +
                     " containers=" + containers);
    // This call has no caller action, so the container options serve as the action when the
    // arranged answer is looked up.
    AnswerArranged(pSqlca, instance, "sqlbstsc", static_cast<int>(SetContainerOptions));
  });
}

// Journals the request, then makes up a reply for each answering partition as far as the caller's
// array has room. Both the journal and the arranged answer use the name "sqluroll", without the
// "_api" of the function.
SQL_API_RC SQL_API_FN sqluroll_api(struct sqlurf_in* in, struct sqlurf_out* out, struct sqlca* pSqlca) {
  return Guard(pSqlca, "sqluroll", [&] {
    ApiContext();
    // The null tests come first so that version can be read, and version is checked before any
    // other field of the input is used.
    if (!in || !out || in->version != SQLUM_RFWD_VERSION) Fail(-2032, "     ", "input");
    const std::string alias = Alias(in->pDbAlias);
    const Instance instance = DefaultInstance();
    std::string nodes;
    if (in->NumNodes > 0 && !in->pNodeList) Fail(-2032, "     ", "node list");
    for (sqlint16 i = 0; i < in->NumNodes; ++i) {
      if (i) nodes += ',';
      nodes += std::to_string(in->pNodeList[i]);
    }
    WriteJournal(instance, "sqluroll", alias,
                 "action=" + std::to_string(in->CallerAction) + " stop=" + DescribeText(in->pStopTime) +
                     " user=" + DescribeUser(in->pUserName) + " password=" + DescribePassword(in->pPassword) +
                     " overflow=" + DescribeText(in->pOverflowLogPath) + " connect=" + std::to_string(in->ConnectMode) +
                     " tablespaces=" + DescribeTablespaces(in->pTablespaceList) +
                     " allnodes=" + std::to_string(in->AllNodeFlag) + " nodes=[" + nodes + "]" +
                     " nodeinfo=" + std::to_string(in->NumNodeInfo) + " dropped=" + DescribeText(in->pDroppedTblID) +
                     " export=" + DescribeText(in->pExportDir) + " flags=" + std::to_string(in->RollforwardFlags));
    // This runs before the output fields are checked, so an arranged error is given even when they
    // are unusable.
    AnswerArranged(pSqlca, instance, "sqluroll", in->CallerAction);
    // The partitions that answer: all of the instance, the catalog
    // partition (the first) or the ones listed.
    std::vector<int> answering;
    auto state = OpenState(instance);
    // Partitions returns at least partition 0, which is what makes all.front() below valid.
    std::vector<int> all = Partitions(*state);
    if (in->AllNodeFlag == SQLURF_ALL_NODES)
      answering = all;
    else if (in->AllNodeFlag == SQLURF_CAT_NODE_ONLY)
      answering = {all.front()};
    else
      for (sqlint16 i = 0; i < in->NumNodes; ++i) answering.push_back(in->pNodeList[i]);
    // pNumReplies works both ways: on entry it holds the room in pNodeInfo, on return the number
    // of entries filled. With room for 0 the array may be null.
    if (!out->pNumReplies || (*out->pNumReplies > 0 && !out->pNodeInfo)) Fail(-2032, "     ", "output");
    sqlint32 room = *out->pNumReplies;
    sqlint32 filled = 0;
    for (int node : answering) {
      // Partitions beyond the room are dropped without an error: four answering with room for two
      // fill two entries and return 2.
      if (filled >= room) break;
      sqlurf_info& info = out->pNodeInfo[filled++];
      info.nodenum = static_cast<sqlint16>(node);
      info.state = in->CallerAction == SQLUM_QUERY ? 1 : 0;
      // Log file numbers have seven digits.
      const unsigned logNumber = static_cast<unsigned>(node) % 9999995u;
      // Node 3 gives S0000008.LOG as the next log and S0000007.LOG as the last archived one. The
      // remainder is at most 9999994, so adding 5 stays within seven digits.
      std::snprintf(info.nextarclog, sizeof info.nextarclog, "S%07u.LOG", logNumber + 5);
      info.firstarcdel[0] = '\0';
      std::snprintf(info.lastarcdel, sizeof info.lastarcdel, "S%07u.LOG", logNumber + 4);
      std::snprintf(info.lastcommit, sizeof info.lastcommit, "%s", "2004-03-02-12.00.00.000000");
    }
    *out->pNumReplies = filled;
    if (out->pApplicationId) std::snprintf(out->pApplicationId, SQLU_APPLID_LEN + 1, "*LOCAL.%s.RFWD", instance.name.c_str());
  });
}

// Journals the two file names and the options without opening either file. Null options appear as
// "(null)", and a list with none used as "0[]".
SQL_API_RC SQL_API_FN sqlabndx(_SQLOLDCHAR* pBindFileName, _SQLOLDCHAR* pMsgFileName, struct sqlopt* pBindOptions,
                               struct sqlca* pSqlca) {
  return Guard(pSqlca, "sqlabndx", [&] {
    ApiContext();
    if (!pBindFileName || !pMsgFileName) Fail(-2032, "     ", "file");
    std::string options;
    if (pBindOptions) {
      // The loop trusts header.used as its bound, so a count above the allocated entries or above
      // 64 is refused before an option is read.
      if (pBindOptions->header.used > pBindOptions->header.allocated || pBindOptions->header.used > 64)
        Fail(-2032, "     ", "options");
      for (sqluint32 i = 0; i < pBindOptions->header.used; ++i) {
        const sqloptions& o = pBindOptions->option[i];
        const char* name = OptionName(o.type);
        if (!name) Fail(-2032, "     ", "option type");
        if (i) options += ',';
        options.append(name).append("=");
        if (IsTextOption(o.type)) {
          const auto* text = reinterpret_cast<const struct sqlchar*>(o.val);
          // A negative length must be stopped here, because the cast to size_t below would turn it
          // into a huge count.
          if (!text || text->length < 0) Fail(-2032, "     ", name);
          options += '\'';
          // The text is taken by its length, not up to a NUL. An owner of length 3 holding ABC is
          // journalled as OWNER='ABC'.
          options.append(text->data, static_cast<size_t>(text->length));
          options += '\'';
        } else {
          options += std::to_string(o.val);
        }
      }
    }
    const Instance instance = DefaultInstance();
    WriteJournal(instance, "sqlabndx", "",
                 "file=" + std::string(pBindFileName, strnlen(pBindFileName, 1024)) +
                     " msgfile=" + std::string(pMsgFileName, strnlen(pMsgFileName, 1024)) +
                     " options=" + (pBindOptions ? std::to_string(pBindOptions->header.used) + "[" + options + "]" : "(null)"));
    // A bind has no caller action, so its answers are arranged under action 0.
    AnswerArranged(pSqlca, instance, "sqlabndx", 0);
  });
}

}  // extern "C"
