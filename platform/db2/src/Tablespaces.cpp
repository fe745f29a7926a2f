// Table-space and container queries on the current database, answered from
// the instance state's tablespaces and containers tables. Every query needs
// a connection on the calling context; opening and closing a query is
// journalled so that tests can see that every query is closed.
#include <cstring>
#include <string>
#include <vector>

#include "Standin.h"
#include "sqlutil.h"

namespace db2standin {
namespace {

// Used for both kinds of wrong query state: a fetch or close with no query open, and an open while
// one is open already. The second adds the token "open".
constexpr const char* kNoQueryState = "55008";

// Cuts the text to the field and stores the number of bytes copied. A text that fills the field
// gets no terminator, so readers must go by the length: in an 8-byte field, 3 bytes give a null at
// index 3 and length 3, while 8 or more bytes give length 8 and no null.
void CopyName(char* field, size_t size, sqluint32* length, const std::string& text) {
  const size_t n = std::min(size, text.size());
  std::memcpy(field, text.data(), n);
  if (n < size) field[n] = '\0';
  *length = static_cast<sqluint32>(n);
}

// The caller must fill tbspqver before the call, in the first record of its buffer; only that
// record is compared.
void CheckVersion(const SQLB_TBSPQRY_DATA* data) {
  if (std::memcmp(data->tbspqver, SQLB_TBSPQRY_DATA_ID, SQLB_SVERSION_SIZE) != 0)
    Fail(SQLB_RC_BAD_VERSION, "     ", "tbspqver");
}

// The table spaces of a database in identifier order; one of them when tid
// is not negative.
std::vector<SQLB_TBSPQRY_DATA> LoadTablespaces(const Context::Connection& db, std::int64_t tid) {
  // The statement below is declared after state, so it is finalized before state goes.
  auto state = OpenState(db.location.server);
  // Counting containers in a subquery keeps a table space without any in the result, with a count
  // of 0. The column order here is what the numbered reads below rely on.
  std::string sql =
      "SELECT t.tid, t.name, t.flags, t.page_size, t.extent_size, t.prefetch, t.total_pages, t.state, "
      "(SELECT count(*) FROM containers c WHERE c.dbname = t.dbname AND c.tid = t.tid) "
      "FROM tablespaces t WHERE t.dbname = ?";
  // This condition and the second Bind below hang on the same test, because parameter 2 exists
  // only when the condition was added.
  if (tid >= 0) sql += " AND t.tid = ?";
  sql += " ORDER BY t.tid";
  Stmt query(state->Handle(), sql);
  query.Bind(1, db.location.dbname);
  if (tid >= 0) query.Bind(2, tid);
  std::vector<SQLB_TBSPQRY_DATA> records;
  while (query.Step()) {
    SQLB_TBSPQRY_DATA r;
    // Fields that no column fills must reach the caller as zero, since whole records are copied
    // out later.
    std::memset(&r, 0, sizeof r);
    // A fetch overwrites the caller's records, version included. Stamping it here lets the same
    // buffer pass CheckVersion on the next fetch.
    std::memcpy(r.tbspqver, SQLB_TBSPQRY_DATA_ID, SQLB_SVERSION_SIZE);
    r.id = static_cast<sqluint32>(query.Int(0));
    CopyName(r.name, sizeof r.name, &r.nameLen, query.Text(1));
    r.flags = static_cast<sqluint32>(query.Int(2));
    r.pageSize = static_cast<sqluint32>(query.Int(3));
    r.extSize = static_cast<sqluint32>(query.Int(4));
    r.prefetchSize = static_cast<sqluint32>(query.Int(5));
    r.totalPages = static_cast<sqluint32>(query.Int(6));
    // The state holds one page count, so usable and total pages are the same.
    r.useablePages = r.totalPages;
    r.tbsState = static_cast<sqluint32>(query.Int(7));
    r.nContainers = static_cast<sqluint32>(query.Int(8));
    records.push_back(r);
  }
  return records;
}

// An unknown table space gives an empty list here, not an error; sqlbotcq checks that the table
// space exists first.
std::vector<SQLB_TBSCONTQRY_DATA> LoadContainers(const Context::Connection& db, sqluint32 tid) {
  auto state = OpenState(db.location.server);
  Stmt query(state->Handle(),
             "SELECT seq, name, type, total_pages FROM containers WHERE dbname = ? AND tid = ? ORDER BY seq");
  query.Bind(1, db.location.dbname).Bind(2, std::int64_t{tid});
  std::vector<SQLB_TBSCONTQRY_DATA> records;
  while (query.Step()) {
    SQLB_TBSCONTQRY_DATA r;
    std::memset(&r, 0, sizeof r);
    r.id = static_cast<sqluint32>(query.Int(0));
    // The containers table has no column for this or for ok below, so both are fixed values.
    r.nTbs = 1;
    r.tbsID = tid;
    CopyName(r.name, sizeof r.name, &r.nameLen, query.Text(1));
    r.contType = static_cast<sqluint32>(query.Int(2));
    r.totalPages = static_cast<sqluint32>(query.Int(3));
    r.useablePages = r.totalPages;
    r.ok = 1;
    records.push_back(r);
  }
  return records;
}

void Journal(const Context::Connection& db, const char* api, const std::string& args) {
  WriteJournal(db.location.server, api, db.location.dbname, args);
}

}  // namespace
}  // namespace db2standin

using namespace db2standin;

// Opening reads the whole result into the context. Fetches are served from that copy and do not
// see later changes to the state.
SQL_API_RC SQL_API_FN sqlbotsq(struct sqlca* pSqlca, sqluint32 TablespaceQueryOptions, sqluint32* pNumTablespaces) {
  return Guard(pSqlca, "sqlbotsq", [&] {
    const Context::Connection& db = CurrentDatabase();
    Context* context = ApiContext();
    if (!pNumTablespaces || TablespaceQueryOptions != SQLB_OPEN_TBS_ALL) Fail(-2032, "     ");
    // A context holds one table-space query at a time. The test comes before the journal entry, so
    // a refused open leaves no row that would lack its close.
    if (context->tablespaceQuery) Fail(SQLB_RC_NO_QUERY, kNoQueryState, "open");
    Journal(db, "sqlbotsq", "options=" + std::to_string(TablespaceQueryOptions));
    // An empty result still counts as an open query and has to be closed.
    context->tablespaceQuery = LoadTablespaces(db, -1);
    context->tablespaceNext = 0;
    *pNumTablespaces = static_cast<sqluint32>(context->tablespaceQuery->size());
  });
}

// Hands out the next records and moves tablespaceNext past them. With 5 table spaces and a maximum
// of 2, successive calls give 2, 2, 1 and then 0; the count of 0 marks the end and is not an
// error.
SQL_API_RC SQL_API_FN sqlbftpq(struct sqlca* pSqlca, sqluint32 MaxTablespaces,
                               struct SQLB_TBSPQRY_DATA* pTablespaceData, sqluint32* pNumTablespaces) {
  return Guard(pSqlca, "sqlbftpq", [&] {
    Context* context = ApiContext();
    if (!context->tablespaceQuery) Fail(SQLB_RC_NO_QUERY, kNoQueryState);
    if (!pTablespaceData || !pNumTablespaces || MaxTablespaces == 0) Fail(-2032, "     ");
    CheckVersion(pTablespaceData);
    const auto& all = *context->tablespaceQuery;
    sqluint32 n = 0;
    while (n < MaxTablespaces && context->tablespaceNext < all.size()) {
      pTablespaceData[n++] = all[context->tablespaceNext++];
    }
    *pNumTablespaces = n;
  });
}

SQL_API_RC SQL_API_FN sqlbctsq(struct sqlca* pSqlca) {
  return Guard(pSqlca, "sqlbctsq", [&] {
    Context* context = ApiContext();
    if (!context->tablespaceQuery) Fail(SQLB_RC_NO_QUERY, kNoQueryState);
    // The position is left as it is, because the next open sets it back to 0.
    context->tablespaceQuery.reset();
    // Closing does not ask for a connection, so a query can be closed after the connection has
    // gone; there is then no database to journal it under.
    if (context->database) Journal(*context->database, "sqlbctsq", "");
  });
}

// Works apart from the context's open query, so it can be called between fetches without moving
// their position.
SQL_API_RC SQL_API_FN sqlbstpq(struct sqlca* pSqlca, sqluint32 TablespaceId, struct SQLB_TBSPQRY_DATA* pTablespaceData,
                               sqluint32 reserved) {
  return Guard(pSqlca, "sqlbstpq", [&] {
    const Context::Connection& db = CurrentDatabase();
    if (!pTablespaceData || reserved != SQLB_RESERVED1) Fail(-2032, "     ");
    CheckVersion(pTablespaceData);
    // The unsigned identifier widens to a value that is never negative, so it cannot select all
    // table spaces: 4294967295 stays that number and does not become -1.
    auto records = LoadTablespaces(db, TablespaceId);
    if (records.empty()) Fail(SQLB_RC_TBS_NOT_FOUND, "42704", std::to_string(TablespaceId));
    *pTablespaceData = records.front();
  });
}

// The container query has its own slot and position in the context, so it can be open while a
// table-space query is being fetched.
SQL_API_RC SQL_API_FN sqlbotcq(struct sqlca* pSqlca, sqluint32 TablespaceId, sqluint32* pNumContainers) {
  return Guard(pSqlca, "sqlbotcq", [&] {
    const Context::Connection& db = CurrentDatabase();
    Context* context = ApiContext();
    if (!pNumContainers) Fail(-2032, "     ");
    if (context->containerQuery) Fail(SQLB_RC_NO_QUERY, kNoQueryState, "open");
    // Tells a missing table space, which is an error, from one without containers, which opens a
    // query with a count of 0.
    if (LoadTablespaces(db, TablespaceId).empty()) Fail(SQLB_RC_TBS_NOT_FOUND, "42704", std::to_string(TablespaceId));
    Journal(db, "sqlbotcq", "tid=" + std::to_string(TablespaceId));
    context->containerQuery = LoadContainers(db, TablespaceId);
    context->containerNext = 0;
    *pNumContainers = static_cast<sqluint32>(context->containerQuery->size());
  });
}

// Batches work as in sqlbftpq, with containerNext as the position, but the caller's record needs
// no version.
SQL_API_RC SQL_API_FN sqlbftcq(struct sqlca* pSqlca, sqluint32 MaxContainers,
                               struct SQLB_TBSCONTQRY_DATA* pContainerData, sqluint32* pNumContainers) {
  return Guard(pSqlca, "sqlbftcq", [&] {
    Context* context = ApiContext();
    if (!context->containerQuery) Fail(SQLB_RC_NO_QUERY, kNoQueryState);
    if (!pContainerData || !pNumContainers || MaxContainers == 0) Fail(-2032, "     ");
    const auto& all = *context->containerQuery;
    sqluint32 n = 0;
    while (n < MaxContainers && context->containerNext < all.size()) {
      pContainerData[n++] = all[context->containerNext++];
    }
    *pNumContainers = n;
  });
}

SQL_API_RC SQL_API_FN sqlbctcq(struct sqlca* pSqlca) {
  return Guard(pSqlca, "sqlbctcq", [&] {
    Context* context = ApiContext();
    if (!context->containerQuery) Fail(SQLB_RC_NO_QUERY, kNoQueryState);
    context->containerQuery.reset();
    if (context->database) Journal(*context->database, "sqlbctcq", "");
  });
}
