// Quiesce, unload and load of a table on the current database (the
// read-log call is in ReadLog.cpp). Each call writes its arguments to the
// instance's journal and answers as its callers rely on: success, or the
// SQLCODE a test has arranged for it (arranged_results).
#include <cstdio>
#include <cstring>
#include <string>

#include "Standin.h"
#include "sqlutil.h"

namespace db2standin {
namespace {

// Gives the arranged SQLCODE of a call: an error fails it, a warning is
// set in the SQLCA.
void Answer(struct sqlca* ca, const Instance& instance, const char* api, int action) {
  // The action is part of the key, so a test can arrange a result for one action of a call and
  // leave its other actions successful. No entry, or a code of 0, means success.
  std::optional<int> code = ArrangedResult(instance, api, action);
  if (!code || *code == 0) return;
  // The sign decides: -1 would fail the call, while 1 would only be set in the SQLCA as a warning.
  if (*code < 0) Fail(*code, "57019", api);
  SetSqlca(ca, *code, "01000", "", api);
}

// Reads at most 256 bytes, so a longer name is cut and a name of that full length needs no
// terminator.
std::string TableName(const char* name) {
  if (!name) Fail(-2032, "     ", "table name");
  return std::string(name, strnlen(name, 256));
}

}  // namespace
}  // namespace db2standin

using namespace db2standin;

SQL_API_RC SQL_API_FN sqluvqdp(char* pTableName, sqlint32 QuiesceMode, void* pReserved, struct sqlca* pSqlca) {
  return Guard(pSqlca, "sqluvqdp", [&] {
    const Context::Connection& db = CurrentDatabase();
    const std::string table = TableName(pTableName);
    // Journalled before the mode is checked, so a call refused for its mode still leaves a row. A
    // null table name fails earlier and leaves none.
    WriteJournal(db.location.server, "sqluvqdp", db.location.dbname,
                 "table=" + table + " mode=" + std::to_string(QuiesceMode) + (pReserved ? " reserved" : ""));
    if (QuiesceMode != SQLU_QUIESCEMODE_SHARE && QuiesceMode != SQLU_QUIESCEMODE_INTENT_UPDATE &&
        QuiesceMode != SQLU_QUIESCEMODE_EXCLUSIVE && QuiesceMode != SQLU_QUIESCEMODE_RESET)
      Fail(-2032, "     ", "mode");
    // The quiesce mode serves as the action under which a result is arranged.
    Answer(pSqlca, db.location.server, "sqluvqdp", QuiesceMode);
  });
}

// The three extra arguments are only journalled; they have no effect on the answer.
SQL_API_RC SQL_API_FN sqluvtun(char* pTableName, sqlint32 Action, sqlint32 Arg1, sqlint32 Arg2, sqlint32 Arg3,
                               struct sqlca* pSqlca) {
  return Guard(pSqlca, "sqluvtun", [&] {
    const Context::Connection& db = CurrentDatabase();
    const std::string table = TableName(pTableName);
    // Action 1 on table A.T with arguments 2, 3 and 4 is written as "table=A.T action=1
    // args=2,3,4".
    WriteJournal(db.location.server, "sqluvtun", db.location.dbname,
                 "table=" + table + " action=" + std::to_string(Action) + " args=" + std::to_string(Arg1) + "," +
                     std::to_string(Arg2) + "," + std::to_string(Arg3));
    if (Action != SQLU_UNLOAD_BEGIN && Action != SQLU_UNLOAD_END) Fail(-2032, "     ", "action");
    Answer(pSqlca, db.location.server, "sqluvtun", Action);
  });
}

SQL_API_RC SQL_API_FN sqluvtld(char* pTableName, sqlint32 Action, sqlint32 Value, sqlint32 Arg3,
                               struct sqlu_load_end_req* pRequest, sqlint32 Arg5, void* pOutput, sqlint32 Arg7,
                               sqlint32 Arg8, sqlint32 Arg9, struct sqlca* pSqlca) {
  return Guard(pSqlca, "sqluvtld", [&] {
    const Context::Connection& db = CurrentDatabase();
    const std::string table = TableName(pTableName);
    // Stays "none" for a null request, so the journal shows whether one was passed.
    std::string request = "none";
    if (pRequest) {
      request = std::string(1, pRequest->type) + "," + std::to_string(pRequest->count);
      if (pRequest->pRecord) {
        // The text begins after the record's first 4 bytes and is taken up to a null or 64 bytes.
        // A request of type R with count 3 and text abc becomes "R,3,abc".
        const char* text = static_cast<const char*>(pRequest->pRecord) + 4;
        request += ',';
        request.append(text, strnlen(text, 64));
      }
    }
    WriteJournal(db.location.server, "sqluvtld", db.location.dbname,
                 "table=" + table + " action=" + std::to_string(Action) + " value=" + std::to_string(Value) +
                     " args=" + std::to_string(Arg3) + "," + std::to_string(Arg5) + "," + std::to_string(Arg7) +
                     "," + std::to_string(Arg8) + "," + std::to_string(Arg9) + " request=" + request +
                     (pOutput ? " output" : ""));
    if (Action != SQLU_LOAD_BEGIN && Action != SQLU_LOAD_END) Fail(-2032, "     ", "action");
    // The output pointer is only tested for being there; nothing is written through it. The check
    // follows the journal entry, so the refused call is on record too.
    if (!pOutput) Fail(-2032, "     ", "output");
    Answer(pSqlca, db.location.server, "sqluvtld", Action);
  });
}
