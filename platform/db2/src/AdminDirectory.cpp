// The administration node directory of the instance (scans selected by
// SQLE_ADMIN_NODE_DIR) and database deactivation, which is journalled.
#include <cstring>

#include "Standin.h"
#include "sqlenv.h"

using namespace db2standin;

extern "C" {

// Scans the node directories and deactivates databases. Opening a scan with the plain node
// selector goes on to sqlenops_api; the administration selector runs its own query and hands the
// rows out behind a handle. Reading and closing pass to the same functions for both kinds of scan.
// Deactivation resolves the alias, writes a journal entry and then answers with the result
// arranged for the call, or with success when there is none.
SQL_API_RC SQL_API_FN sqlenops_dx(unsigned short* pHandle, unsigned short* pNumEntries, sqluint32 Selector,
                                  struct sqlca* pSqlca) {
  if (Selector == SQLE_NODE_DIR) return sqlenops_api(pHandle, pNumEntries, pSqlca);
  bool empty = false;
  int rc = Guard(pSqlca, "sqlenops", [&] {
    Context* context = ApiContext();
    if (!pHandle || !pNumEntries || Selector != SQLE_ADMIN_NODE_DIR) Fail(-2032, "     ");
    DirScan scan = NodeScan(
        "SELECT node, protocol, comment, system_name, hostname FROM admin_node_directory ORDER BY rowid",
        [](Stmt& row, sqleninfo& entry) {
          PadCopy(entry.system_name, sizeof entry.system_name, row.Text(3));
          PadCopy(entry.hostname, sizeof entry.hostname, row.Text(4));
        });
    // Taken before the move in the next step, after which the contents of scan can no longer be
    // relied on.
    empty = scan.nodeEntries.empty();
    HandOutScan(context, std::move(scan), pHandle, pNumEntries);
  });
  // An empty directory still gives a scan, which the caller closes.
  if (rc == 0 && empty) SetSqlca(pSqlca, SQLE_RC_NODE_DIR_EMPTY, "01000", "", "sqlenops");
  // The warning for an empty directory is set after Guard has returned, so rc is still 0 and the
  // sqlca holds the later code.
  return pSqlca ? pSqlca->sqlcode : rc;
}

SQL_API_RC SQL_API_FN sqlengne_dx(unsigned short Handle, struct sqleninfo** ppNodeDirEntry, struct sqlca* pSqlca) {
  return sqlengne_api(Handle, ppNodeDirEntry, pSqlca);
}

SQL_API_RC SQL_API_FN sqlencls_dx(unsigned short Handle, struct sqlca* pSqlca) {
  return sqlencls_api(Handle, pSqlca);
}

SQL_API_RC SQL_API_FN sqle_deactivate_db_api(char* pDbAlias, char* pUserName, char* pPassword, void* pReserved,
                                             struct sqlca* pSqlca) {
  return Guard(pSqlca, "sqledeac", [&] {
    ApiContext();
    if (!pDbAlias || pReserved) Fail(-2032, "     ");
    // Up to 9 characters are read, so a name longer than 8 stays too long instead of being cut to
    // another alias.
    const std::string alias = Upper(std::string(pDbAlias, strnlen(pDbAlias, SQL_ALIAS_SZ + 1)));
    std::optional<DatabaseLocation> location = ResolveAlias(alias);
    if (!location) Fail(SQLE_RC_DB_NOT_FOUND, "42705", alias);
    // The password is journalled as given or not, never as text.
    const std::string user = pUserName ? std::string(pUserName, strnlen(pUserName, 128)) : "(none)";
    // The entry is written before the arranged result is looked up, so a deactivation that is
    // arranged to fail is journalled too.
    WriteJournal(location->server, "sqle_deactivate_db", location->dbname,
                 "alias=" + alias + " user=" + user + " password=" + (pPassword ? "(given)" : "(none)"));
    std::optional<int> code = ArrangedResult(location->server, "sqle_deactivate_db", 0);
    if (!code || *code == 0) return;
    if (*code < 0) Fail(*code, "57019", alias);
    SetSqlca(pSqlca, *code, "01000", "", "sqledeac");
  });
}

}  // extern "C"
