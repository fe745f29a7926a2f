// The recovery history: scans over the history entries of a database, kept
// in the state of the instance that holds the database, and updates of an
// entry's location, device type, comment and status.
//
// A scan takes its entries when it opens (as DB2 reads the history file
// then); it belongs to the context that opened it. Opening and closing a
// scan are written to the journal, so a test can tell that every scan an
// operation opened was closed again.
#include <algorithm>
#include <cstring>

#include "Standin.h"
#include "db2ApiDf.h"
#include "sqlenv.h"

namespace db2standin {

// One entry as the state holds it.
struct HistoryEntry {
  // Together with node this names the entry to db2HistoryUpdate; scans also run in its order.
  std::int64_t hid = 0;
  int node = 0;
  // In this and the four codes below, a blank stands for an empty column, as Code returns it.
  char operation = ' ';
  char object = ' ';
  char optype = ' ';
  char status = ' ';
  char deviceType = ' ';
  std::string objectPart, endTime, firstLog, lastLog, backupId, qualifier, table, location,
      comment, commandText;
  std::vector<std::string> tablespaces;
  // Hexadecimal text, turned into bytes by ParseLsn when the entry is fetched.
  std::string lastLsn;
  // This code and the sqlstate below belong to the recorded event. They go to the caller's
  // poEventSQLCA, not into the result of the fetch.
  int sqlcode = 0;
  std::string sqlstate;
  // The result that fetching this entry gives: a negative code makes db2HistoryGetEntry fail, a
  // positive one is set as a warning after the data is filled in, and 0 is plain success.
  int fetchSqlcode = 0;
};

// Keeps the server and database name beside the entries because the close call receives only a
// handle and needs both for its journal line.
struct HistoryScan {
  Instance server;
  std::string dbname;
  std::vector<HistoryEntry> entries;
  // Index of the entry to hand out next; equal to entries.size() when the scan is used up.
  size_t next = 0;
};

namespace {

// The limit holds for each context, not for the process.
constexpr size_t kMaxScans = 64;
// FillEntry compares the 8 characters without the terminating zero, so the caller's field need not
// be terminated.
constexpr char kEyeCatcher[] = "SQLUHINF";

// A lower bound only: a higher version number passes and is served with the same structures.
void CheckVersion(db2Uint32 version) {
  if (version < db2Version710) Fail(-2032, "     ", "versionNumber");
}

char Code(const std::string& text) { return text.empty() ? ' ' : text[0]; }

// Splits at newlines and drops empty lines, so "A\n\nB\n" gives A and B. The last line needs no
// newline, because a failed search takes the end of the text as the end of the line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The operation a listing action selects; 0 for every entry.
char OperationOf(db2Uint16 action) {
  switch (action) {
    case DB2HISTORY_LIST_HISTORY:
      // ReadEntries turns this 0 into an empty string, which switches its operation filter off.
      return 0;
    case DB2HISTORY_LIST_BACKUP:
      return 'B';
    case DB2HISTORY_LIST_ARCHIVE_LOG:
      return 'X';
    default:
      Fail(-2032, "     ", "iCallerAction");
  }
}

// A selection by object name: the qualified table name or one of the
// entry's table spaces.
bool NamesObject(const HistoryEntry& entry, const std::string& name) {
  // A table matches only with its qualifier, in any case: "app.orders" finds APP and ORDERS, while
  // "orders" alone matches only a table space of that name.
  if (!entry.table.empty() && Upper(entry.qualifier + "." + entry.table) == Upper(name)) return true;
  return std::any_of(entry.tablespaces.begin(), entry.tablespaces.end(),
                     [&](const std::string& t) { return Upper(t) == Upper(name); });
}

// Reads the matching entries in full, so the scan needs no open statement afterwards. An empty
// since or object, or operation 0, selects without that condition.
std::vector<HistoryEntry> ReadEntries(Db& state, const std::string& dbname, int node,
                                      char operation, const std::string& since,
                                      const std::string& object) {
  Stmt stmt(state.Handle(),
            "SELECT hid, node, operation, object, optype, status, device_type, object_part, "
            "end_time, first_log, last_log, backup_id, tbl_qualifier, tbl_name, location, "
            "comment, cmd_text, tablespaces, last_lsn, sqlcode, sqlstate, fetch_sqlcode "
            "FROM history WHERE dbname = ?1 AND node = ?2 AND (?3 = '' OR operation = ?3) "
            "AND (?4 = '' OR object_part >= ?4) ORDER BY hid");
  stmt.Bind(1, dbname).Bind(2, std::int64_t{node});
  // A string holding one zero character would not equal '' in the query, so 0 has to become an
  // empty string.
  stmt.Bind(3, operation ? std::string(1, operation) : std::string());
  stmt.Bind(4, since);
  std::vector<HistoryEntry> entries;
  while (stmt.Step()) {
    HistoryEntry e;
    e.hid = stmt.Int(0);
    e.node = static_cast<int>(stmt.Int(1));
    e.operation = Code(stmt.Text(2));
    e.object = Code(stmt.Text(3));
    e.optype = Code(stmt.Text(4));
    e.status = Code(stmt.Text(5));
    e.deviceType = Code(stmt.Text(6));
    e.objectPart = stmt.Text(7);
    e.endTime = stmt.Text(8);
    e.firstLog = stmt.Text(9);
    e.lastLog = stmt.Text(10);
    e.backupId = stmt.Text(11);
    e.qualifier = stmt.Text(12);
    e.table = stmt.Text(13);
    e.location = stmt.Text(14);
    e.comment = stmt.Text(15);
    e.commandText = stmt.Text(16);
    e.tablespaces = Lines(stmt.Text(17));
    e.lastLsn = stmt.Text(18);
    e.sqlcode = static_cast<int>(stmt.Int(19));
    e.sqlstate = stmt.Text(20);
    e.fetchSqlcode = static_cast<int>(stmt.Int(21));
    // Tested here rather than in the query because the table spaces of an entry share one column,
    // separated by newlines.
    if (!object.empty() && !NamesObject(e, object)) continue;
    entries.push_back(std::move(e));
  }
  return entries;
}

// Copies text into a caller's buffer, cut to its size.
void Fill(db2Char& out, const std::string& text, bool wanted) {
  // Reset first, so a field that is not wanted, or is refused below, reads as empty instead of
  // keeping the length from an earlier entry.
  out.oLength = 0;
  if (!wanted) return;
  size_t n = std::min<size_t>(out.iLength, text.size());
  // A null buffer is accepted as long as nothing would be copied, that is with iLength 0 or an
  // empty text.
  if (n > 0 && !out.pioData) Fail(-2032, "     ", "pioData");
  // No terminating zero is added; the caller must go by oLength. With iLength 8, a text of 12
  // bytes gives its first 8 and oLength 8, with no sign of the cut.
  if (n > 0) std::memcpy(out.pioData, text.data(), n);
  out.oLength = static_cast<db2Uint32>(n);
}

// Twelve hexadecimal digits, most significant byte first.
SQLU_LSN ParseLsn(const std::string& text) {
  SQLU_LSN lsn;
  std::memset(&lsn, 0, sizeof lsn);
  // Each byte needs both of its digits: "00000A1B2C3D" gives 00 00 0A 1B 2C 3D, while "0A1" gives
  // 0A and leaves the other five bytes zero. A pair that does not begin with a number makes stoul
  // throw.
  for (size_t i = 0; i < 6 && 2 * i + 1 < text.size(); ++i) {
    lsn.lsnChar[i] = static_cast<unsigned char>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
  }
  return lsn;
}

// Checks the caller's mark before writing anything, so a structure that was not set up is refused
// untouched. A failure further down, such as a missing buffer, leaves the fields before it filled.
void FillEntry(db2HistoryData& data, const HistoryEntry& e, db2Uint16 action) {
  if (std::memcmp(data.ioHistDataID, kEyeCatcher, 8) != 0) Fail(-2032, "     ", "ioHistDataID");
  // Only DB2HISTORY_GET_ENTRY leaves out the command text; its length is then set to 0.
  const bool text = action != DB2HISTORY_GET_ENTRY;
  Fill(data.oObjectPart, e.objectPart, true);
  Fill(data.oEndTime, e.endTime, true);
  Fill(data.oFirstLog, e.firstLog, true);
  Fill(data.oLastLog, e.lastLog, true);
  Fill(data.oID, e.backupId, true);
  Fill(data.oTableQualifier, e.qualifier, true);
  Fill(data.oTableName, e.table, true);
  Fill(data.oLocation, e.location, true);
  Fill(data.oComment, e.comment, true);
  Fill(data.oCommandText, e.commandText, text);
  data.oLastLSN = ParseLsn(e.lastLsn);
  // Node and entry number go out as the pair that db2HistoryUpdate takes back in iEID.
  data.oEID.ioNode = static_cast<SQL_PDB_NODE_TYPE>(e.node);
  data.oEID.ioHID = static_cast<db2Uint32>(e.hid);
  if (data.poEventSQLCA) SetSqlca(data.poEventSQLCA, e.sqlcode, e.sqlstate.c_str(), "", "");
  // Fills no more table spaces than the caller has room for. With room for 2 and an entry of 5,
  // two are copied and 2 is reported; oMaxTbspaces from the open tells how much room is enough for
  // every entry of the scan.
  size_t count = std::min<size_t>(data.iNumTablespaces, e.tablespaces.size());
  if (count > 0 && !data.poTablespace) Fail(-2032, "     ", "poTablespace");
  for (size_t i = 0; i < count; ++i) Fill(data.poTablespace[i], e.tablespaces[i], true);
  data.oNumTablespaces = static_cast<db2Uint32>(count);
  data.oOperation = e.operation;
  data.oObject = e.object;
  data.oOptype = e.optype;
  data.oStatus = e.status;
  data.oDeviceType = e.deviceType;
}

// The reference leads to the object that the context's map holds, so it must not be used after the
// handle is erased.
HistoryScan& FindHistoryScan(Context* context, db2Uint16 handle) {
  auto it = context->historyScans.find(handle);
  if (it == context->historyScans.end()) {
    Fail(SQLE_RC_INVALID_HANDLE, "     ", std::to_string(handle));
  }
  return *it->second;
}

// Gives the lowest free number from 1 up, so numbers of closed scans are used again: with 1, 2 and
// 4 open, the next is 3. The limit on open scans also bounds the search, and the handle cannot
// pass 64.
db2Uint16 AddHistoryScan(Context* context, std::shared_ptr<HistoryScan> scan) {
  if (context->historyScans.size() >= kMaxScans) Fail(SQLE_RC_INVALID_HANDLE, "     ");
  db2Uint16 handle = 1;
  while (context->historyScans.count(handle)) ++handle;
  context->historyScans[handle] = std::move(scan);
  return handle;
}

// The instance whose state holds entry numbers of the calling context: its
// attachment, or the default instance.
Instance UpdateTarget(Context* context) {
  if (context->attachment) return context->attachment->server;
  return DefaultInstance();
}

}  // namespace
}  // namespace db2standin

using namespace db2standin;

extern "C" {

SQL_API_RC SQL_API_FN db2HistoryOpenScan(db2Uint32 versionNumber, void* pParmStruct,
                                         struct sqlca* pSqlca) {
  return Guard(pSqlca, "db2HistoryOpenScan", [&] {
    CheckVersion(versionNumber);
    Context* context = ApiContext();
    auto* request = static_cast<db2HistoryOpenStruct*>(pParmStruct);
    if (!request) Fail(-2032, "     ", "pParmStruct");
    std::string alias = request->piDatabaseAlias ? Upper(RTrim(request->piDatabaseAlias)) : "";
    // A null pointer, an empty alias and one that is empty after trimming all end here, before any
    // lookup.
    if (alias.empty()) Fail(SQLE_RC_DB_NOT_FOUND, "42705", alias);
    // Turned into an operation before the alias is resolved, so an unsupported action fails
    // without the state being opened.
    char operation = OperationOf(request->iCallerAction);
    auto location = ResolveAlias(alias);
    if (!location) Fail(SQLE_RC_DB_NOT_FOUND, "42705", alias);

    // The scan is built apart from the context and filed only when its entries are read, so a
    // failure before that leaves no handle behind.
    auto scan = std::make_shared<HistoryScan>();
    scan->server = location->server;
    scan->dbname = location->dbname;
    {
      // The entries are copies, so the state can be let go at the end of this block, before the
      // journal is written.
      auto state = OpenState(location->server);
      // The partition of an attachment takes precedence over the context's attachNode.
      int node = ChoosePartition(*state, context->attachment ? context->attachment->partition
                                                             : context->attachNode);
      scan->entries = ReadEntries(*state, location->dbname, node, operation,
                                  request->piTimestamp ? RTrim(request->piTimestamp) : "",
                                  request->piObjectName ? RTrim(request->piObjectName) : "");
    }
    // The largest number of table spaces in one entry, so that the caller can allocate one array
    // that serves the whole scan.
    db2Uint32 maxTablespaces = 0;
    for (const HistoryEntry& e : scan->entries) {
      maxTablespaces = std::max<db2Uint32>(maxTablespaces, static_cast<db2Uint32>(e.tablespaces.size()));
    }
    request->oNumRows = static_cast<db2Uint32>(scan->entries.size());
    request->oMaxTbspaces = maxTablespaces;
    // Passes a copy of the shared pointer, as the journal line below still reads the scan.
    request->oHandle = AddHistoryScan(context, scan);
    WriteJournal(scan->server, "db2HistoryOpenScan", scan->dbname,
                 "handle=" + std::to_string(request->oHandle) +
                     " action=" + std::to_string(request->iCallerAction) +
                     " rows=" + std::to_string(request->oNumRows));
    // A warning a test arranged for the open: the scan is open all the same.
    std::optional<int> code = ArrangedResult(scan->server, "db2HistoryOpenScan", request->iCallerAction);
    // Codes of 0 or below are passed over here.
    if (code && *code > 0) SetSqlca(pSqlca, *code, "01000", "", "db2HistoryOpenScan");
  });
}

SQL_API_RC SQL_API_FN db2HistoryGetEntry(db2Uint32 versionNumber, void* pParmStruct,
                                         struct sqlca* pSqlca) {
  return Guard(pSqlca, "db2HistoryGetEntry", [&] {
    CheckVersion(versionNumber);
    Context* context = ApiContext();
    auto* request = static_cast<db2HistoryGetEntryStruct*>(pParmStruct);
    if (!request || !request->pioHistData) Fail(-2032, "     ", "pParmStruct");
    if (request->iCallerAction > DB2HISTORY_GET_ALL) Fail(-2032, "     ", "iCallerAction");
    HistoryScan& scan = FindHistoryScan(context, request->iHandle);
    if (scan.next >= scan.entries.size()) {
      // Set on the sqlca without Fail. The cursor stays at the end, so each further call reports
      // the same.
      SetSqlca(pSqlca, SQLE_RC_NO_ENTRY, "02000", "", "db2HistoryGetEntry");
      return;
    }
    // The cursor moves before the entry is checked or copied, so an entry whose fetch fails, by
    // its own code or for a missing buffer, is passed over by the next call instead of being met
    // again.
    const HistoryEntry& entry = scan.entries[scan.next++];
    if (entry.fetchSqlcode < 0) Fail(entry.fetchSqlcode, "58004");
    FillEntry(*request->pioHistData, entry, request->iCallerAction);
    // Comes after FillEntry, so the caller receives the data together with the warning.
    if (entry.fetchSqlcode > 0) {
      SetSqlca(pSqlca, entry.fetchSqlcode, "01000", "", "db2HistoryGetEntry");
    }
  });
}

SQL_API_RC SQL_API_FN db2HistoryCloseScan(db2Uint32 versionNumber, void* piHandle,
                                          struct sqlca* pSqlca) {
  return Guard(pSqlca, "db2HistoryCloseScan", [&] {
    CheckVersion(versionNumber);
    Context* context = ApiContext();
    if (!piHandle) Fail(-2032, "     ", "piHandle");
    // The parameter points to the handle; it is not the handle itself.
    db2Uint16 handle = *static_cast<const db2Uint16*>(piHandle);
    HistoryScan& scan = FindHistoryScan(context, handle);
    // Copied before the erase, which drops the map's hold on the scan; the journal line needs both
    // values afterwards.
    Instance server = scan.server;
    std::string dbname = scan.dbname;
    context->historyScans.erase(handle);
    WriteJournal(server, "db2HistoryCloseScan", dbname, "handle=" + std::to_string(handle));
  });
}

SQL_API_RC SQL_API_FN db2HistoryUpdate(db2Uint32 versionNumber, void* pParmStruct,
                                       struct sqlca* pSqlca) {
  return Guard(pSqlca, "db2HistoryUpdate", [&] {
    CheckVersion(versionNumber);
    Context* context = ApiContext();
    auto* request = static_cast<db2HistoryUpdateStruct*>(pParmStruct);
    if (!request) Fail(-2032, "     ", "pParmStruct");
    // Keeps two cases apart: a null pointer gives no value and leaves the column as it is, while
    // an empty string is a value and is stored. The limit applies after RTrim, so what it trims
    // does not count.
    auto text = [](const char* value, size_t limit, const char* name) -> std::optional<std::string> {
      if (!value) return std::nullopt;
      std::string v = RTrim(value);
      if (v.size() > limit) Fail(-2032, "     ", name);
      return v;
    };
    auto location = text(request->piNewLocation, 255, "piNewLocation");
    auto device = text(request->piNewDeviceType, 1, "piNewDeviceType");
    auto comment = text(request->piNewComment, 30, "piNewComment");
    auto status = text(request->piNewStatus, 1, "piNewStatus");

    // Opened for writing only after the four texts have passed their checks.
    auto state = OpenState(UpdateTarget(context), Db::Mode::ReadWrite);
    // An UPDATE that matches no row succeeds without a word, so the entry is looked for first and
    // an unknown one is reported.
    Stmt find(state->Handle(), "SELECT count(*) FROM history WHERE hid = ? AND node = ?");
    find.Bind(1, static_cast<std::int64_t>(request->iEID.ioHID));
    find.Bind(2, static_cast<std::int64_t>(request->iEID.ioNode));
    // The result is not tested, because count(*) without grouping returns one row even when
    // nothing matches.
    find.Step();
    if (find.Int(0) == 0) Fail(-2032, "     ", "iEID");
    // A null parameter makes coalesce fall back to the column's present value, so one fixed
    // statement serves any mix of changes.
    Stmt update(state->Handle(),
                "UPDATE history SET location = coalesce(?1, location), "
                "device_type = coalesce(?2, device_type), comment = coalesce(?3, comment), "
                "status = coalesce(?4, status) WHERE hid = ?5 AND node = ?6");
    int index = 1;
    // The order of this list must match ?1 to ?4 in the statement: location, device type, comment,
    // status.
    for (const auto& value : {location, device, comment, status}) {
      if (value) {
        update.Bind(index, *value);
      } else {
        // With only a new status given, ?1 to ?3 are bound as null and the other three columns
        // keep their values.
        update.BindNull(index);
      }
      ++index;
    }
    update.Bind(5, static_cast<std::int64_t>(request->iEID.ioHID));
    update.Bind(6, static_cast<std::int64_t>(request->iEID.ioNode));
    update.Run();
  });
}

}  // extern "C"
