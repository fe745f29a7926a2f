// A minimal journalled restore: its arguments go to the journal of the
// default instance and it answers success (with an application id) or the
// SQLCODE a test arranged for its caller action.
#include <cstdio>
#include <cstring>
#include <string>

#include "Standin.h"
#include "sqlutil.h"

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
                     (pContainerPageList ? " pages" : ""));
    AnswerArranged(pSqlca, instance, "sqlurestore", static_cast<int>(CallerAction));
    // Only the first step of a restore reports an application id.
    if (pApplicationId && CallerAction != SQLUD_CONTINUE && CallerAction != SQLUD_TERMINATE)
      std::snprintf(pApplicationId, SQLU_APPLID_LEN + 1, "*LOCAL.%s.RESTORE", instance.name.c_str());
  });
}
