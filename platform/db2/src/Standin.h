// Shared internals of the DB2 client stand-in.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "StandinState.h"
#include "sqlca.h"
#include "sqlenv.h"
#include "sqlutil.h"

namespace db2standin {

// An error of a call, turned into the caller's SQLCA (or a CLI diagnostic)
// at the boundary of the interface.
struct ApiError {
  int sqlcode;
  std::string sqlstate;  // 5 characters
  std::string tokens;    // message tokens, separated by 0xFF
};

[[noreturn]] void Fail(int sqlcode, const char* sqlstate, const std::string& token = "");

// Fills a whole SQLCA: eye catcher, size, code, state and tokens.
void SetSqlca(struct sqlca* ca, int sqlcode, const char* sqlstate, const std::string& tokens,
              const char* errp);

// Held around the calls' work on the instance state: SQLite handles of one
// thread that read while they open another would otherwise wait on another
// thread's write, and that write on them. Held by Guard and the CLI connect.
std::recursive_mutex& StateLock();

// Runs the body of an administrative call, holding StateLock: an ApiError
// or any other failure becomes the SQLCA's code; a body that returns
// normally leaves its SQLCA as it set it. Returns the SQLCODE.
template <class Body>
int Guard(struct sqlca* ca, const char* api, Body&& body);

// An instance: its name and the home that holds its sqllib/.
struct Instance {
  std::string name;
  std::string home;
  std::string StateFile() const { return StatePath(home); }
  bool operator==(const Instance& other) const { return home == other.home; }
};

// The instance named by DB2INSTANCE, under HOME. Fails with -1390 when
// either is missing or the instance has no state.
Instance DefaultInstance();
// The name DB2INSTANCE gives, checked (1 to 8 characters); -1390 otherwise.
std::string DefaultInstanceName();
// Opens an instance's state; -1390 when it has none.
std::unique_ptr<Db> OpenState(const Instance& instance, Db::Mode mode = Db::Mode::ReadOnly);
std::string InstanceValue(Db& state, const std::string& key, const std::string& fallback);

// The database partitions of an instance, in order (at least partition 0).
std::vector<int> Partitions(Db& state);
// The partition a call goes to: the wanted one when not negative, else
// DB2NODE, else the instance's first. Fails with -1469 when the instance
// has no such partition.
int ChoosePartition(Db& state, int wanted);

// The instance that answers for a node of the default instance's node
// directory, or for the default instance's own name.
struct NodeEntry {
  std::string node;
  int protocol = 0;
  std::string hostname;
  std::string service;
  std::string instance;
  std::string serverHome;
};
std::optional<NodeEntry> FindNode(Db& state, const std::string& node);
Instance ServerOf(const NodeEntry& node);

// Where a catalogued database lives.
struct DatabaseLocation {
  Instance server;
  std::string dbname;
  std::string drive;
  std::string dirName;
  int catalogNode = 0;
  std::string Path(int partition) const {
    return DatabasePath(drive, server.name, partition, dirName);
  }
};
// Resolves an alias of the default instance's system database directory
// (through its node for a remote entry). Nothing when it is not catalogued.
std::optional<DatabaseLocation> ResolveAlias(const std::string& alias);
// Finds a database of an instance by its own alias or name.
std::optional<DatabaseLocation> FindLocalDatabase(const Instance& server, const std::string& name);

struct Context;

// One directory scan of a context.
struct DirScan {
  bool nodes = false;
  std::vector<sqledinfo> dbEntries;
  std::vector<sqleninfo> nodeEntries;
  size_t next = 0;
};

// Registers a scan with the context (at most 64 open) and returns its
// handle; finds an open scan of the kind (-1007 when there is none).
unsigned short AddScan(Context* context, DirScan scan);
DirScan& FindScan(Context* context, unsigned short handle, bool nodes);
// A node directory scan over the rows of the query on the default
// instance's state: the node name, protocol and comment come from the
// row's first three columns, the entry's other fields from fill.
DirScan NodeScan(const char* query, void (*fill)(Stmt& row, sqleninfo& entry));
// Registers the scan (its first 0xFFFF entries) and gives the caller their
// count and the scan's handle.
void HandOutScan(Context* context, DirScan scan, unsigned short* pHandle, unsigned short* pNumEntries);

// The instance attachment of a context.
struct Attachment {
  Instance server;
  std::string node;
  std::string user;
  int partition = 0;
  std::string reply;      // the message tokens of the attach reply
  std::string signature;  // 8 characters
};

// An open scan of a recovery history (History.cpp).
struct HistoryScan;

// An application context. The calling thread's current context is the
// one it attached; a context is current on at most one thread.
struct Context {
  static constexpr std::uint32_t kMagic = 0x43545851;  // "QXTC"
  std::uint32_t magic = kMagic;
  std::uint64_t serial = 0;
  std::thread::id owner;
  bool held = false;
  std::optional<Attachment> attachment;
  std::map<unsigned short, std::shared_ptr<HistoryScan>> historyScans;
  int connectNode = -1;
  int attachNode = -1;
  std::map<unsigned short, DirScan> scans;
  unsigned short nextScan = 1;
  // The database of the connection last opened on this context, for the
  // calls that act on "the current database" (table-space queries,
  // utilities); owner is the connection handle.
  struct Connection {
    DatabaseLocation location;
    int partition = 0;
    const void* owner = nullptr;
  };
  std::optional<Connection> database;
  // Open table-space and container queries.
  std::optional<std::vector<SQLB_TBSPQRY_DATA>> tablespaceQuery;
  size_t tablespaceNext = 0;
  std::optional<std::vector<SQLB_TBSCONTQRY_DATA>> containerQuery;
  size_t containerNext = 0;
};

// The context a call runs on: the thread's current one or, in the original
// (single-context) mode, the process's own. Fails with -1445 in manual
// multi-context mode when the thread has none.
Context* ApiContext();
// The calling thread's current context, or null.
Context* ThreadContext();
// True when ctx is a context begun and not ended (serial must match).
bool IsLiveContext(const void* ctx, std::uint64_t serial);
std::uint64_t ContextSerial(const void* ctx);

// The database the calling context is connected to; fails with -1024 when
// there is none.
const Context::Connection& CurrentDatabase();

// The answer a test has arranged for a call (api and action): nothing, or
// the SQLCODE to give (used up when its count runs out).
std::optional<int> ArrangedResult(const Instance& instance, const std::string& api, int action);
std::optional<int> ArrangedResult(Db& state, const std::string& api, int action);

// Appends one call of a utility to the instance's journal (for tests).
void WriteJournal(const Instance& instance, const std::string& api, const std::string& dbname,
                  const std::string& args);
void WriteJournal(Db& state, const std::string& api, const std::string& dbname, const std::string& args);

// Journal texts of the utilities' arguments (RecoveryUtilities.cpp): a media
// list "T:sessions:target;target", a table-space list "A,B" or "all", a
// user "(none)" or the name, a password only "(given)" or "(none)", vendor
// options "size:text", an optional text "(null)" or the text.
std::string DescribeMedia(const struct sqlu_media_list* media);
std::string DescribeTablespaces(const struct sqlu_tablespace_bkrst_list* list);
std::string DescribeUser(const char* user);
std::string DescribePassword(const char* password);
std::string DescribeVendorOptions(sqluint32 size, const void* options);
std::string DescribeText(const char* text);
// The answer a test arranged for a utility call: an error fails the call, a
// warning is set in the SQLCA.
void AnswerArranged(struct sqlca* ca, const Instance& instance, const char* api, int action);

// The message text of an SQLCODE: "SQLnnnnN  text" (W for warnings), with
// "  SQLSTATE=xxxxx" when a state is given.
std::string MessageText(int sqlcode, const std::string& sqlstate, const std::string& tokens);

// Trims blanks on the right.
std::string RTrim(std::string text);
std::string Upper(std::string text);
// Copies text into a fixed field, padded with blanks.
void PadCopy(char* field, size_t size, const std::string& text);

template <class Body>
int Guard(struct sqlca* ca, const char* api, Body&& body) {
  if (ca == nullptr) return -1;
  std::lock_guard<std::recursive_mutex> lock(StateLock());
  try {
    SetSqlca(ca, 0, "00000", "", api);
    body();
  } catch (const ApiError& e) {
    SetSqlca(ca, e.sqlcode, e.sqlstate.c_str(), e.tokens, api);
  } catch (const std::exception& e) {
    SetSqlca(ca, -901, "58004", e.what(), api);
  }
  return ca->sqlcode;
}

}  // namespace db2standin
