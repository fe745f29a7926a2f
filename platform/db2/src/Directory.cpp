// Scans of the system database directory, a local database directory and
// the node directory. Scans belong to the context that opened them.
#include <cstring>

#include "Standin.h"
#include "sqlenv.h"

namespace db2standin {
namespace {

// Copies directory rows from the default instance's state into a scan in memory, files the scan in
// the calling context under a handle, and hands out its entries one by one. An open call builds
// the scan and passes it to HandOutScan; the get-next calls find it again with FindScan and move
// its cursor; the close calls erase it. Database and node scans share one set of handles, and a
// flag on the scan keeps them apart. Later changes to the state do not show in an open scan.
std::string StripSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

sqledinfo DbEntry(const std::string& alias, const std::string& dbname, const std::string& drive,
                  const std::string& intname, const std::string& node, const std::string& type,
                  int catalogNode, const std::string& comment) {
  sqledinfo entry;
  // Gives the fields that are not set below a defined value of zero.
  std::memset(&entry, 0, sizeof entry);
  PadCopy(entry.alias, sizeof entry.alias, alias);
  PadCopy(entry.dbname, sizeof entry.dbname, dbname);
  PadCopy(entry.drive, sizeof entry.drive, drive);
  PadCopy(entry.intname, sizeof entry.intname, intname);
  PadCopy(entry.nodename, sizeof entry.nodename, node);
  PadCopy(entry.dbtype, sizeof entry.dbtype, "DB2/LINUX");
  PadCopy(entry.comment, sizeof entry.comment, comment);
  PadCopy(entry.glbdbname, sizeof entry.glbdbname, "");
  PadCopy(entry.dceprincipal, sizeof entry.dceprincipal, "");
  // An empty type counts as indirect; the local directory scan relies on this and passes an empty
  // string. Otherwise the first character is the type.
  entry.type = type.empty() ? SQL_INDIRECT : type[0];
  entry.cat_nodenum = static_cast<short>(catalogNode);
  entry.nodenum = static_cast<short>(catalogNode);
  return entry;
}

}  // namespace

unsigned short AddScan(Context* context, DirScan scan) {
  // Tested before a number is taken, so a refused open does not use up a handle.
  if (context->scans.size() >= 64) Fail(-1007, "     ");
  unsigned short handle = context->nextScan++;
  // When the counter wraps round to 0 it goes on at 1, so a wrap does not lead to handle 0.
  if (context->nextScan == 0) context->nextScan = 1;
  context->scans[handle] = std::move(scan);
  return handle;
}

// The query must return node, protocol and comment as its first three columns; fill takes what
// follows them. As fill is a plain function pointer, a lambda passed here cannot capture anything.
DirScan NodeScan(const char* query, void (*fill)(Stmt& row, sqleninfo& entry)) {
  auto state = OpenState(DefaultInstance());
  DirScan scan;
  scan.nodes = true;
  Stmt stmt(state->Handle(), query);
  while (stmt.Step()) {
    sqleninfo entry;
    std::memset(&entry, 0, sizeof entry);
    PadCopy(entry.nodename, sizeof entry.nodename, stmt.Text(0));
    entry.protocol = static_cast<char>(stmt.Int(1));
    PadCopy(entry.comment, sizeof entry.comment, stmt.Text(2));
    fill(stmt, entry);
    scan.nodeEntries.push_back(entry);
  }
  return scan;
}

// Cuts the lists to 65535 entries, the most an unsigned short can count, so the number reported
// agrees with what the get-next calls deliver. Without the cut, 70000 entries would be reported as
// 70000 - 65536 = 4464.
void HandOutScan(Context* context, DirScan scan, unsigned short* pHandle, unsigned short* pNumEntries) {
  if (scan.dbEntries.size() > 0xFFFF) scan.dbEntries.resize(0xFFFF);
  if (scan.nodeEntries.size() > 0xFFFF) scan.nodeEntries.resize(0xFFFF);
  *pNumEntries = static_cast<unsigned short>(scan.nodes ? scan.nodeEntries.size() : scan.dbEntries.size());
  *pHandle = AddScan(context, std::move(scan));
}

// A handle of the other kind is reported just like an unknown one, so a database call cannot read
// or close a node scan. The reference returned ends when the scan is erased.
DirScan& FindScan(Context* context, unsigned short handle, bool nodes) {
  auto it = context->scans.find(handle);
  if (it == context->scans.end() || it->second.nodes != nodes) {
    Fail(SQLE_RC_INVALID_HANDLE, "     ", std::to_string(handle));
  }
  return it->second;
}

}  // namespace db2standin

using namespace db2standin;

extern "C" {

SQL_API_RC SQL_API_FN sqledosd_api(char* pDbDirPath, unsigned short* pHandle,
                                   unsigned short* pNumEntries, struct sqlca* pSqlca) {
  // Kept outside the guarded body because the warning for an empty directory is set after Guard
  // has returned.
  bool empty = false;
  int rc = Guard(pSqlca, "sqledosd", [&] {
    Context* context = ApiContext();
    if (!pHandle || !pNumEntries) Fail(-2032, "     ");
    auto state = OpenState(DefaultInstance());
    DirScan scan;
    if (!pDbDirPath || !*pDbDirPath) {
      Stmt stmt(state->Handle(),
                "SELECT alias, dbname, drive, node, type, cat_node, comment "
                "FROM db_directory ORDER BY rowid");
      while (stmt.Step()) {
        scan.dbEntries.push_back(DbEntry(stmt.Text(0), stmt.Text(1), stmt.Text(2), "",
                                         stmt.Text(3), stmt.Text(4),
                                         static_cast<int>(stmt.Int(5)), stmt.Text(6)));
      }
      empty = scan.dbEntries.empty();
    } else {
      std::string drive = StripSlashes(pDbDirPath);
      Stmt stmt(state->Handle(),
                "SELECT alias, dbname, drive, intname, type, cat_node, comment "
                "FROM local_db_directory ORDER BY rowid");
      while (stmt.Step()) {
        // Both sides are stripped, so a caller's "/data/" finds rows stored as "/data". A lone "/"
        // stays as it is.
        if (StripSlashes(stmt.Text(2)) != drive) continue;
        scan.dbEntries.push_back(DbEntry(stmt.Text(0), stmt.Text(1), stmt.Text(2), stmt.Text(3),
                                         "", stmt.Text(4), static_cast<int>(stmt.Int(5)),
                                         stmt.Text(6)));
      }
      // A path without entries is an error and leaves no scan behind, whereas an empty system
      // directory still gets a handle, with 0 entries and a warning.
      if (scan.dbEntries.empty()) Fail(SQLE_RC_DIR_NOT_FOUND, "     ", drive);
    }
    HandOutScan(context, std::move(scan), pHandle, pNumEntries);
  });
  if (rc == 0 && empty) SetSqlca(pSqlca, SQLE_RC_SDIR_EMPTY, "01000", "", "sqledosd");
  // The warning set above is not in rc, so the result is read back from the sqlca. Without an
  // sqlca the caller gets rc, which is 0 for an empty directory.
  return pSqlca ? pSqlca->sqlcode : rc;
}

// The caller gets a pointer into the scan's own entries, not a copy. It holds while the scan is
// open, as the entries do not change after the open, and dangles once sqledcls_api erases the
// scan.
SQL_API_RC SQL_API_FN sqledgne_api(unsigned short Handle, struct sqledinfo** ppDbDirEntry,
                                   struct sqlca* pSqlca) {
  return Guard(pSqlca, "sqledgne", [&] {
    Context* context = ApiContext();
    if (!ppDbDirEntry) Fail(-2032, "     ");
    DirScan& scan = FindScan(context, Handle, false);
    *ppDbDirEntry = nullptr;
    // The cursor does not move at the end, so further calls give the same result, each with the
    // caller's pointer set to null.
    if (scan.next >= scan.dbEntries.size()) Fail(SQLE_RC_NO_ENTRY, "02000");
    *ppDbDirEntry = &scan.dbEntries[scan.next++];
  });
}

SQL_API_RC SQL_API_FN sqledcls_api(unsigned short Handle, struct sqlca* pSqlca) {
  return Guard(pSqlca, "sqledcls", [&] {
    Context* context = ApiContext();
    // Called for its check alone: erase by itself would silently accept an unknown handle and
    // would also remove a node scan.
    FindScan(context, Handle, false);
    context->scans.erase(Handle);
  });
}

SQL_API_RC SQL_API_FN sqlenops_api(unsigned short* pHandle, unsigned short* pNumEntries,
                                   struct sqlca* pSqlca) {
  return Guard(pSqlca, "sqlenops", [&] {
    Context* context = ApiContext();
    if (!pHandle || !pNumEntries) Fail(-2032, "     ");
    DirScan scan = NodeScan(
        "SELECT node, protocol, comment, hostname, service, instance FROM node_directory ORDER BY rowid",
        [](Stmt& row, sqleninfo& entry) {
          PadCopy(entry.hostname, sizeof entry.hostname, row.Text(3));
          PadCopy(entry.service_name, sizeof entry.service_name, row.Text(4));
          PadCopy(entry.instance_name, sizeof entry.instance_name, row.Text(5));
          // The instance column fills both instance name fields.
          PadCopy(entry.remote_instname, sizeof entry.remote_instname, row.Text(5));
        });
    // Unlike the empty system database directory, an empty node directory is an error, and no scan
    // is filed.
    if (scan.nodeEntries.empty()) Fail(SQLE_RC_NODIR, "     ");
    HandOutScan(context, std::move(scan), pHandle, pNumEntries);
  });
}

// Works as sqledgne_api does, on node entries: the pointer leads into the scan and ends with
// sqlencls_api.
SQL_API_RC SQL_API_FN sqlengne_api(unsigned short Handle, struct sqleninfo** ppNodeDirEntry,
                                   struct sqlca* pSqlca) {
  return Guard(pSqlca, "sqlengne", [&] {
    Context* context = ApiContext();
    if (!ppNodeDirEntry) Fail(-2032, "     ");
    DirScan& scan = FindScan(context, Handle, true);
    *ppNodeDirEntry = nullptr;
    if (scan.next >= scan.nodeEntries.size()) Fail(SQLE_RC_NO_ENTRY, "02000");
    *ppNodeDirEntry = &scan.nodeEntries[scan.next++];
  });
}

SQL_API_RC SQL_API_FN sqlencls_api(unsigned short Handle, struct sqlca* pSqlca) {
  return Guard(pSqlca, "sqlencls", [&] {
    Context* context = ApiContext();
    // Refuses the handle of a database scan, which the erase below would otherwise remove.
    FindScan(context, Handle, true);
    context->scans.erase(Handle);
  });
}

}  // extern "C"
