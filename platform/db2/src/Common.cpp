#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "Standin.h"

namespace db2standin {

// Does not return. Callers depend on that: they go on to use the value they have just checked,
// with no else branch.
void Fail(int sqlcode, const char* sqlstate, const std::string& token) {
  throw ApiError{sqlcode, sqlstate, token};
}

void SetSqlca(struct sqlca* ca, int sqlcode, const char* sqlstate, const std::string& tokens,
              const char* errp) {
  // Zeroing comes first, so the unused tail of sqlerrmc and the sqlerrd counters are 0; the blanks
  // for sqlwarn have to be set after it.
  std::memset(ca, 0, sizeof *ca);
  std::memcpy(ca->sqlcaid, "SQLCA   ", 8);
  ca->sqlcabc = static_cast<sqlint32>(sizeof *ca);
  ca->sqlcode = sqlcode;
  // Tokens longer than the field are cut, and sqlerrml records the length actually copied, since
  // sqlerrmc has no terminator.
  size_t n = std::min(tokens.size(), sizeof ca->sqlerrmc);
  std::memcpy(ca->sqlerrmc, tokens.data(), n);
  ca->sqlerrml = static_cast<short>(n);
  std::string p = errp ? errp : "";
  // Cuts or blank-pads to exactly 8 bytes, so the fixed-size copy below never reads past the
  // string. The SQLSTATE gets the same treatment with 5.
  p.resize(8, ' ');
  for (char& c : p) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::memcpy(ca->sqlerrp, p.data(), 8);
  std::string state = sqlstate ? sqlstate : "";
  state.resize(5, ' ');
  std::memcpy(ca->sqlstate, state.data(), 5);
  std::memset(ca->sqlwarn, ' ', sizeof ca->sqlwarn);
}

std::string RTrim(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

std::string Upper(std::string text) {
  // The cast matters: toupper is undefined for negative values, which a plain char above 127 may
  // be.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Leaves no terminating null. With size 8, "abc" becomes "abc" plus five blanks, and a
// ten-character text keeps its first eight.
void PadCopy(char* field, size_t size, const std::string& text) {
  std::memset(field, ' ', size);
  std::memcpy(field, text.data(), std::min(size, text.size()));
}

static bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string DefaultInstanceName() {
  const char* name = std::getenv("DB2INSTANCE");
  std::string value = name ? RTrim(name) : "";
  // Unset, blank and overlong names all end in the same error.
  if (value.empty() || value.size() > SQL_INSTNAME_SZ) Fail(SQLE_RC_INVALID_INSTANCE, "     ");
  return value;
}

Instance DefaultInstance() {
  Instance instance;
  instance.name = DefaultInstanceName();
  const char* home = std::getenv("HOME");
  if (!home || !*home) Fail(SQLE_RC_INVALID_INSTANCE, "     ", instance.name);
  instance.home = home;
  if (!FileExists(instance.StateFile())) Fail(SQLE_RC_INVALID_INSTANCE, "     ", instance.name);
  return instance;
}

std::unique_ptr<Db> OpenState(const Instance& instance, Db::Mode mode) {
  // A missing state file is reported as an invalid instance before any Db is constructed.
  if (!FileExists(instance.StateFile())) Fail(SQLE_RC_INVALID_INSTANCE, "     ", instance.name);
  return std::make_unique<Db>(instance.StateFile(), mode);
}

std::string InstanceValue(Db& state, const std::string& key, const std::string& fallback) {
  auto value = state.QueryText("SELECT value FROM instance WHERE key = ?", key);
  return value ? *value : fallback;
}

std::vector<int> Partitions(Db& state) {
  std::vector<int> numbers;
  Stmt stmt(state.Handle(), "SELECT number FROM partitions ORDER BY number");
  while (stmt.Step()) numbers.push_back(static_cast<int>(stmt.Int(0)));
  // The result is never empty: with no rows, the instance counts as having partition 0 alone.
  // ChoosePartition relies on this when it takes front().
  if (numbers.empty()) numbers.push_back(0);
  return numbers;
}

// A negative wanted means "no preference": DB2NODE decides if it starts with a digit, otherwise
// the lowest partition. With partitions 0, 1, 2 and wanted -1, DB2NODE=2 gives 2 and DB2NODE=abc
// gives 0. The membership check covers explicit and environment values alike, so 5 fails with
// -1469 and token "5".
int ChoosePartition(Db& state, int wanted) {
  std::vector<int> numbers = Partitions(state);
  int chosen = wanted;
  if (chosen < 0) {
    const char* env = std::getenv("DB2NODE");
    if (env && std::isdigit(static_cast<unsigned char>(*env))) {
      chosen = std::atoi(env);
    } else {
      chosen = numbers.front();
    }
  }
  if (std::find(numbers.begin(), numbers.end(), chosen) == numbers.end()) {
    Fail(-1469, "     ", std::to_string(chosen));
  }
  return chosen;
}

std::optional<NodeEntry> FindNode(Db& state, const std::string& node) {
  Stmt stmt(state.Handle(),
            "SELECT node, protocol, hostname, service, instance, server_home "
            "FROM node_directory WHERE upper(node) = upper(?)");
  stmt.Bind(1, RTrim(node));
  if (!stmt.Step()) return std::nullopt;
  NodeEntry entry;
  entry.node = stmt.Text(0);
  entry.protocol = static_cast<int>(stmt.Int(1));
  entry.hostname = stmt.Text(2);
  entry.service = stmt.Text(3);
  entry.instance = stmt.Text(4);
  entry.serverHome = stmt.Text(5);
  return entry;
}

Instance ServerOf(const NodeEntry& node) {
  // A node that no instance answers for is a host that cannot be reached.
  if (node.serverHome.empty() || !FileExists(StatePath(node.serverHome))) {
    Fail(SQLE_RC_COMM_ERROR, "08001", node.hostname);
  }
  Instance server;
  server.home = node.serverHome;
  Db state(server.StateFile(), Db::Mode::ReadOnly);
  // The name stored in the server's own state wins; the node entry's instance is only the
  // fallback.
  server.name = InstanceValue(state, "name", node.instance);
  return server;
}

std::optional<DatabaseLocation> FindLocalDatabase(const Instance& server, const std::string& name) {
  auto state = OpenState(server);
  // By alias first, then by database name; only databases of this instance.
  Stmt stmt(state->Handle(),
            "SELECT d.dbname, d.drive, d.cat_node, l.intname FROM db_directory d "
            "JOIN local_db_directory l ON l.drive = d.drive AND l.dbname = d.dbname "
            "WHERE d.type IN ('0', '2') AND (d.alias = ?1 OR d.dbname = ?1) "
            "ORDER BY d.alias = ?1 DESC, d.rowid LIMIT 1");
  // The comparison in ORDER BY yields 1 for an alias match, so DESC puts it ahead of a match on
  // dbname, and rowid settles ties. For SALES, a row with alias SALES beats an older row with
  // alias PROD and dbname SALES. The name is bound as given, without trimming or folding case.
  stmt.Bind(1, name);
  if (!stmt.Step()) return std::nullopt;
  DatabaseLocation location;
  location.server = server;
  location.dbname = stmt.Text(0);
  location.drive = stmt.Text(1);
  location.catalogNode = static_cast<int>(stmt.Int(2));
  location.dirName = stmt.Text(3);
  return location;
}

// Recursive, so a thread already holding it can lock it again without deadlocking.
std::recursive_mutex& StateLock() {
  static std::recursive_mutex lock;
  return lock;
}

std::optional<DatabaseLocation> ResolveAlias(const std::string& alias) {
  Instance client = DefaultInstance();
  auto state = OpenState(client);
  std::string dbname, type, node;
  {
    // Read and let go before another handle opens the state.
    Stmt stmt(state->Handle(), "SELECT dbname, type, node FROM db_directory WHERE alias = ?");
    stmt.Bind(1, alias);
    if (!stmt.Step()) return std::nullopt;
    dbname = stmt.Text(0);
    type = stmt.Text(1);
    node = stmt.Text(2);
  }
  // Passes the alias, not dbname, so the alias-first ordering finds this same entry again. A
  // remote lookup goes one hop at most, because FindLocalDatabase accepts only types 0 and 2.
  if (type == "0" || type == "2") return FindLocalDatabase(client, alias);
  auto entry = FindNode(*state, node);
  if (!entry) Fail(SQLE_RC_NODE_NOT_FOUND, "42720", node);
  // The database name of a remote entry is the alias at the server.
  return FindLocalDatabase(ServerOf(*entry), dbname);
}

void WriteJournal(const Instance& instance, const std::string& api, const std::string& dbname,
                  const std::string& args) {
  // The temporary handle lives until the end of this full expression, so it stays open for the
  // whole insert.
  WriteJournal(*OpenState(instance, Db::Mode::ReadWrite), api, dbname, args);
}

void WriteJournal(Db& state, const std::string& api, const std::string& dbname, const std::string& args) {
  CachedStmt insert(state, "INSERT INTO journal (api, dbname, args) VALUES (?, ?, ?)");
  insert->Bind(1, api).Bind(2, dbname).Bind(3, args).Run();
}

}  // namespace db2standin

namespace db2standin {

// Returns a reference into the context rather than a copy, so it is good only while that
// connection object exists.
const Context::Connection& CurrentDatabase() {
  Context* context = ApiContext();
  if (!context->database) Fail(-1024, "08003");
  return *context->database;
}

std::optional<int> ArrangedResult(const Instance& instance, const std::string& api, int action) {
  return ArrangedResult(*OpenState(instance, Db::Mode::ReadWrite), api, action);
}

// An empty optional means nothing is arranged, which differs from an arranged sqlcode of 0. A
// positive times is a countdown: 2 serves two calls, going to 1 and then 0, and the third call
// gets nothing. A negative times is never decremented, so it applies indefinitely.
std::optional<int> ArrangedResult(Db& state, const std::string& api, int action) {
  int sqlcode = 0;
  std::int64_t times = 0;
  {
    // Scoped so that the SELECT is finished with before the UPDATE touches the same row.
    CachedStmt find(state, "SELECT sqlcode, times FROM arranged_results WHERE api = ? AND action = ?");
    find->Bind(1, api).Bind(2, std::int64_t{action});
    if (!find->Step()) return std::nullopt;
    sqlcode = static_cast<int>(find->Int(0));
    times = find->Int(1);
  }
  if (times == 0) return std::nullopt;
  if (times > 0) {
    Stmt(state.Handle(), "UPDATE arranged_results SET times = times - 1 WHERE api = ? AND action = ?")
        .Bind(1, api)
        .Bind(2, std::int64_t{action})
        .Run();
  }
  return sqlcode;
}

}  // namespace db2standin
