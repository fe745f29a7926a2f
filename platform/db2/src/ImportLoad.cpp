// Import and load into a table of the current database. Neither reads a
// file nor changes a table: each writes its arguments to the journal of the
// instance that holds the database (texts of the sqlchar arguments in
// brackets, so that leading and trailing blanks show) and answers success or
// the SQLCODE a test arranged for its caller action.
#include <cstring>
#include <string>

#include "Standin.h"
#include "sql.h"
#include "sqlutil.h"

namespace db2standin {
namespace {

// A null pointer gives "(null)" and a length of 0 gives "[]", so the journal tells an argument
// left out from an empty one. The text is taken by its length, as a sqlchar has no terminator to
// rely on. A negative length has to fail before the cast to size_t, which would turn it into a
// huge count.
std::string DescribeChars(const struct sqlchar* text, const char* what) {
  if (!text) return "(null)";
  if (text->length < 0) Fail(-2032, "     ", what);
  std::string out = "[";
  out.append(text->data, static_cast<size_t>(text->length));
  out += ']';
  return out;
}

// Writes the method character and the number of columns, not the columns themselves: dcolmeth 'N'
// with dcolnum 3 gives "N:3".
std::string DescribeColumns(const struct sqldcol* columns) {
  if (!columns) return "(null)";
  if (columns->dcolnum < 0) Fail(-2032, "     ", "data descriptor");
  return std::string(1, static_cast<char>(columns->dcolmeth)) + ":" + std::to_string(columns->dcolnum);
}

std::string DescribeOptionalMedia(const struct sqlu_media_list* media) {
  return media ? DescribeMedia(media) : "(null)";
}

// Reads at most 8 characters, so a type that fills its field without a terminator is not read past
// its end. Unlike the modifier, the file type may not be null.
std::string FileType(const char* type) {
  if (!type) Fail(-2032, "     ", "file type");
  return std::string(type, strnlen(type, 8));
}

// The optional structures that were given, each as a word after the rest.
std::string Given(const void* in, const void* out, const void* nullIndicators) {
  // Each word brings its own leading blank, so the result can follow the last argument directly:
  // in and nullIndicators without out give " in nullind". The contents of the structures are not
  // written.
  return std::string(in ? " in" : "") + (out ? " out" : "") + (nullIndicators ? " nullind" : "");
}

}  // namespace
}  // namespace db2standin

using namespace db2standin;

extern "C" {

SQL_API_RC SQL_API_FN sqluimpr_api(char* pDataFileName, struct sqlu_media_list* pLobPathList,
                                   struct sqldcol* pDataDescriptor, struct sqlchar* pActionString,
                                   char* pFileType, struct sqlchar* pFileTypeMod, char* pMsgFileName,
                                   short CallerAction, struct sqluimpt_in* pImportInfoIn,
                                   struct sqluimpt_out* pImportInfoOut, sqlint32* pNullIndicators,
                                   void* pReserved, struct sqlca* pSqlca) {
  return Guard(pSqlca, "sqluimpr", [&] {
    const Context::Connection& db = CurrentDatabase();
    // The required pointers are checked before anything is written, so such a call leaves no
    // journal entry. pReserved is the reverse case: it must be null.
    if (!pDataFileName || !pActionString || !pMsgFileName || pReserved) Fail(-2032, "     ", "arguments");
    // The whole text is built before WriteJournal is entered. A negative length, a negative column
    // count or a null file type therefore also fails without an entry.
    WriteJournal(db.location.server, "sqluimpr", db.location.dbname,
                 "file=" + DescribeText(pDataFileName) + " lobpaths=" + DescribeOptionalMedia(pLobPathList) +
                     " columns=" + DescribeColumns(pDataDescriptor) +
                     " action=" + DescribeChars(pActionString, "action") + " filetype=" + FileType(pFileType) +
                     " modifier=" + DescribeChars(pFileTypeMod, "modifier") + " msgfile=" + DescribeText(pMsgFileName) +
                     " caller=" + std::to_string(CallerAction) + Given(pImportInfoIn, pImportInfoOut, pNullIndicators));
    // Comes after the journal entry, so a call that a test arranged to fail is still recorded.
    AnswerArranged(pSqlca, db.location.server, "sqluimpr", CallerAction);
  });
}

SQL_API_RC SQL_API_FN sqluload_api(struct sqlu_media_list* pDataFileList, struct sqlu_media_list* pLobPathList,
                                   struct sqldcol* pDataDescriptor, struct sqlchar* pActionString,
                                   char* pFileType, struct sqlchar* pFileTypeMod, char* pLocalMsgFileName,
                                   char* pRemoteMsgFileName, short CallerAction,
                                   struct sqluload_in* pLoadInfoIn, struct sqluload_out* pLoadInfoOut,
                                   struct sqlu_media_list* pWorkDirectoryList,
                                   struct sqlu_media_list* pCopyTargetList, sqlint32* pNullIndicators,
                                   void* pReserved, struct sqlca* pSqlca) {
  return Guard(pSqlca, "sqluload", [&] {
    const Context::Connection& db = CurrentDatabase();
    // The data files come as a media list here, where the import takes one file name. The local
    // message file is required, but the remote one is not checked.
    if (!pDataFileList || !pActionString || !pLocalMsgFileName || pReserved) Fail(-2032, "     ", "arguments");
    WriteJournal(db.location.server, "sqluload", db.location.dbname,
                 "files=" + DescribeMedia(pDataFileList) + " lobpaths=" + DescribeOptionalMedia(pLobPathList) +
                     " columns=" + DescribeColumns(pDataDescriptor) +
                     " action=" + DescribeChars(pActionString, "action") + " filetype=" + FileType(pFileType) +
                     " modifier=" + DescribeChars(pFileTypeMod, "modifier") +
                     " msgfile=" + DescribeText(pLocalMsgFileName) + " remotemsgfile=" + DescribeText(pRemoteMsgFileName) +
                     " caller=" + std::to_string(CallerAction) + " workdirs=" + DescribeOptionalMedia(pWorkDirectoryList) +
                     " copy=" + DescribeOptionalMedia(pCopyTargetList) +
                     Given(pLoadInfoIn, pLoadInfoOut, pNullIndicators));
    // The arranged result is looked up under "sqluload" and the caller action, apart from those of
    // the import.
    AnswerArranged(pSqlca, db.location.server, "sqluload", CallerAction);
  });
}

}  // extern "C"
