/*
 * Runs one DB2 connection inside a context of its own and offers attach, connect, catalog lookup,
 * snapshot, configuration and registry queries on it. The constructor begins the context,
 * allocates the CLI handles and looks the alias up in the directories; Connect then attaches to
 * the instance before it connects to the database. Methods that call the administrative API first
 * make the context current on the calling thread. Results land in the shared m_sqlca and
 * m_nLastRC, which no lock protects; only the static map from context to connection has a mutex.
 * Release undoes everything, both for the destructor and for a constructor that fails.
 */
#include "db2access/DB2CLIConnection.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sql.h>
#include <sqlenv.h>
#include <sqlmon.h>
#include <sqlutil.h>
#include <db2ApiDf.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/BoundLogger.h"
#include "foundation/ConfigFile.h"
#include "foundation/ConverterManager.h"
#include "foundation/Exception.h"
#include "foundation/ExceptionDataBase.h"
#include "foundation/QEVApplication.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/TextUtils.h"
#include "foundation/UnicodeConverter.h"

QEV_REVISION(DB2CLIConnection);

extern char** environ;

// Lets GetCurrent find the connection that owns a thread's context. The constructor enters the
// pair and Release erases it, both under c_mapMutex; the map does not own the connections.
std::map<void*, DB2CLIConnection*> DB2CLIConnection::c_Ctx2ConMap;
std::mutex DB2CLIConnection::c_mapMutex;

namespace {

// These two sqlcodes are expected answers, not failures: the callers test for them before they
// hand the sqlca to CheckError.
constexpr int kNoContext = -1442;
constexpr int kNoAttachment = -1427;
// Kept as a char so that it compares equal to a byte of the reply whether char is signed or not;
// the int 0xFF would never match a signed char.
constexpr char kTokenSeparator = '\xFF';

// A blank-padded fixed field of a directory entry, trimmed on the right.
std::string Field(const char* field, std::size_t size) {
  // A directory field may fill its whole width without a terminator, so the length is bounded by
  // the field size.
  std::string text(field, strnlen(field, size));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The caller owns the copy and frees it with delete[]. Null stays null, so a user or password that
// was not given reaches the attach and connect calls as a null pointer.
char* CopyText(const char* text) {
  if (!text) return nullptr;
  std::size_t n = std::strlen(text) + 1;
  char* copy = new char[n];
  std::memcpy(copy, text, n);
  return copy;
}

// Takes the pointer by reference and leaves it null, so a second call does nothing. The volatile
// access keeps the compiler from dropping the overwrite as a dead store just before the delete.
void FreeSecret(char*& text) {
  if (!text) return;
  // The password does not stay behind in freed memory.
  volatile char* p = text;
  while (*p) *p++ = '\0';
  delete[] text;
  text = nullptr;
}

// A number from text, as far as its leading digits go.
long LeadingNumber(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

// The thread's current context, or null when it has none.
void* CurrentContext() {
  struct sqlca ca;
  void* current = nullptr;
  sqleGetCurrentCtx(&current, nullptr, &ca);
  // Must come before CheckError, because having no context is a normal state for a thread and the
  // callers expect null for it.
  if (ca.sqlcode == kNoContext) return nullptr;
  ExceptionDataBase::CheckError(ca);
  return current;
}

// Detaches the thread from context; a thread that holds none is no error.
void DetachContext(void* context) {
  // A local sqlca keeps the connection's m_sqlca untouched by this bookkeeping.
  struct sqlca ca;
  sqleDetachFromCtx(context, nullptr, &ca);
  if (ca.sqlcode != kNoContext) ExceptionDataBase::CheckError(ca);
}

// Hands the entries of an open directory scan to visit, one at a time, until
// visit returns true or the entries run out.
template <class Entry, class Next, class Visit>
void VisitEntries(unsigned short handle, unsigned short count, Next next, struct sqlca& sqlca,
                  Visit visit) {
  // The count comes from the open call and bounds the loop; a null entry ends it early. Each fetch
  // is checked before its entry is used, and an exception from the check or from visit leaves the
  // closing of the scan to the caller.
  for (unsigned short i = 0; i < count; ++i) {
    Entry* entry = nullptr;
    next(handle, &entry, &sqlca);
    ExceptionDataBase::CheckError(sqlca);
    if (!entry) break;
    if (visit(*entry)) break;
  }
}

// Scans a database directory (the system one when path is null) entry by
// entry; the scan is closed on every path, and a failed close is an error
// only when the scan itself went well.
template <class Visit>
void ScanDatabaseDirectory(char* path, struct sqlca& sqlca, Visit visit) {
  // The open call is checked outside the try block: when it fails there is no scan to close.
  unsigned short handle = 0;
  unsigned short count = 0;
  sqledosd_api(path, &handle, &count, &sqlca);
  ExceptionDataBase::CheckError(sqlca);
  try {
    VisitEntries<struct sqledinfo>(handle, count, sqledgne_api, sqlca, visit);
  } catch (...) {
    // The close gets its own sqlca here, so the caller's sqlca still holds the result of the
    // failed call when the exception travels on.
    struct sqlca ca;
    sqledcls_api(handle, &ca);
    throw;
  }
  sqledcls_api(handle, &sqlca);
  ExceptionDataBase::CheckError(sqlca);
}

// Scans the node directory entry by entry; the scan is closed on every path.
template <class Visit>
void ScanNodeDirectory(struct sqlca& sqlca, Visit visit) {
  // This scan can run inside a visit of the database directory scan with the same sqlca. Unlike
  // there, the result of the close goes to a local and is ignored even when the scan went well.
  unsigned short handle = 0;
  unsigned short count = 0;
  sqlenops_api(&handle, &count, &sqlca);
  ExceptionDataBase::CheckError(sqlca);
  try {
    VisitEntries<struct sqleninfo>(handle, count, sqlengne_api, sqlca, visit);
  } catch (...) {
    struct sqlca ca;
    sqlencls_api(handle, &ca);
    throw;
  }
  struct sqlca ca;
  sqlencls_api(handle, &ca);
}

}  // namespace

DB2CLIConnection::DB2CLIConnection(const char* alias, const char* user, const char* password) {
  BoundLogger bl("DB2CLIConnection::DB2CLIConnection", "%p(alias=%s, user=%s)", this,
                 alias ? alias : "(null)", user ? user : "(null)");
  if (!alias) throw Exception("QEV0312E");
  std::string given = alias;
  // A quoted alias keeps its case and loses its quotes, an unquoted one is folded to upper case:
  // "Sales" in quotes gives Sales, plain sales gives SALES. The size test leaves a bare pair of
  // quotes as it is instead of making an empty alias.
  if (given.size() > 2 && given.front() == '"' && given.back() == '"') {
    m_strAlias = given.substr(1, given.size() - 2);
  } else {
    m_strAlias = ToUpper(given, nullptr);
  }
  std::memset(&m_sqlca, 0, sizeof m_sqlca);
  m_pszUser = CopyText(user);
  m_pszPassword = CopyText(password);

  // C++ does not run the destructor of an object whose constructor throws, so the handler has to
  // call Release itself.
  try {
    // A thread can hold only one context at a time, and the begin call below both creates the new
    // one and attaches the thread to it. Whatever the thread held before is therefore let go
    // first, and it is not restored later.
    if (void* current = CurrentContext()) DetachContext(current);

    sqleBeginCtx(&m_pContext, SQL_CTX_BEGIN_ALL, nullptr, &m_sqlca);
    ExceptionDataBase::CheckError(m_sqlca);
    {
      std::lock_guard<std::mutex> lock(c_mapMutex);
      c_Ctx2ConMap[m_pContext] = this;
    }

    m_nLastRC = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_hEnv);
    ExceptionDataBase::CheckError(m_nLastRC, SQL_HANDLE_ENV, m_hEnv);
    // ODBC requires the version to be set on the environment before a connection handle is
    // allocated from it.
    m_nLastRC = SQLSetEnvAttr(m_hEnv, SQL_ATTR_ODBC_VERSION,
                              reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ExceptionDataBase::CheckError(m_nLastRC, SQL_HANDLE_ENV, m_hEnv);
    m_nLastRC = SQLAllocHandle(SQL_HANDLE_DBC, m_hEnv, &m_hDbc);
    ExceptionDataBase::CheckError(m_nLastRC, SQL_HANDLE_ENV, m_hEnv);
    // Ties the CLI connection to the context begun above, so that SQLConnect and the
    // administrative calls work in the same one. It has to be set before the connection is made.
    m_nLastRC = SQLSetConnectAttr(m_hDbc, SQL_ATTR_CONN_CONTEXT, m_pContext, SQL_IS_POINTER);
    ExceptionDataBase::CheckError(m_nLastRC, SQL_HANDLE_DBC, m_hDbc);

    ReadDatabaseCatalogEntry();
  } catch (...) {
    // A connection that failed half-way gives back what it took.
    Release();
    throw;
  }
}

DB2CLIConnection::~DB2CLIConnection() {
  Reg.Write("Entered DB2CLIConnection::~DB2CLIConnection\n");
  Release();
}

// Gives back in reverse what the constructor and Attach took. Results go to a local sqlca and are
// not checked, so a failed step does not stop the later ones. Each member is cleared once it is
// released, which makes a partly built object and a repeated call harmless.
void DB2CLIConnection::Release() {
  struct sqlca ca;
  if (m_pContext) {
    // Detaching from the instance acts on the thread's current context, so this connection's
    // context must be current first. The thread may be a different one from the one that built the
    // connection, and may hold another context that has to go.
    void* current = nullptr;
    sqleGetCurrentCtx(&current, nullptr, &ca);
    if (ca.sqlcode == 0 && current && current != m_pContext) {
      sqleDetachFromCtx(current, nullptr, &ca);
    }
    sqleAttachToCtx(m_pContext, nullptr, &ca);
  }
  if (m_bAttached) {
    sqledtin_api(&ca);
    m_bAttached = false;
    Reg.Write("Detached in destructor\n");
  }
  // The result of SQLDisconnect is ignored, so a handle that was allocated but never connected
  // takes the same path. The connection handle must be freed before the environment it came from.
  if (m_hDbc != SQL_NULL_HDBC) {
    SQLDisconnect(m_hDbc);
    SQLFreeHandle(SQL_HANDLE_DBC, m_hDbc);
    m_hDbc = SQL_NULL_HDBC;
  }
  if (m_hEnv != SQL_NULL_HENV) {
    SQLFreeHandle(SQL_HANDLE_ENV, m_hEnv);
    m_hEnv = SQL_NULL_HENV;
  }
  if (m_pContext) {
    {
      // The entry goes before the context ends, while m_pContext still holds the key; GetCurrent
      // can then no longer reach this object through it.
      std::lock_guard<std::mutex> lock(c_mapMutex);
      c_Ctx2ConMap.erase(m_pContext);
    }
    sqleEndCtx(&m_pContext, SQL_CTX_END_ALL, nullptr, &ca);
    m_pContext = nullptr;
    Reg.Write("Ended context in destructor\n");
  }
  delete[] m_pszUser;
  m_pszUser = nullptr;
  FreeSecret(m_pszPassword);
  // The database section is the instance section's child: it goes first.
  delete m_pDatabaseConfig;
  delete m_pInstanceConfig;
  m_pDatabaseConfig = nullptr;
  m_pInstanceConfig = nullptr;
}

void DB2CLIConnection::Dump(Registrator& reg) const {
  reg.Write("DB2CLIConnection::Dump(...) {\n");
  reg.NextLevel();
  reg.PrevLevel();
  reg.Write("} DB2CLIConnection::Dump returned nothing\n");
}

// ---------------------------------------------------------------- contexts

void DB2CLIConnection::AttachToContext() {
  // Does nothing when the context is already current, so methods can call it freely on entry.
  // Another context on the thread is detached first and not put back afterwards.
  if (void* current = CurrentContext()) {
    if (current == m_pContext) return;
    DetachContext(current);
  }
  sqleAttachToCtx(m_pContext, nullptr, &m_sqlca);
  ExceptionDataBase::CheckError(m_sqlca);
}

void DB2CLIConnection::DetachFromContext() {
  // Only this connection's own context is detached; a thread that has moved to another one keeps
  // it.
  if (IsCurrentContext()) DetachContext(m_pContext);
}

bool DB2CLIConnection::IsCurrentContext() {
  void* current = CurrentContext();
  return current != nullptr && current == m_pContext;
}

DB2CLIConnection* DB2CLIConnection::GetCurrent() {
  struct sqlca ca;
  void* current = nullptr;
  sqleGetCurrentCtx(&current, nullptr, &ca);
  // Reports every failure as null instead of throwing. Null also comes back for a context that no
  // DB2CLIConnection began. The pointer returned is not owned and is good only while that
  // connection lives.
  if (ca.sqlcode == kNoContext || ca.sqlcode < 0 || !current) return nullptr;
  std::lock_guard<std::mutex> lock(c_mapMutex);
  auto it = c_Ctx2ConMap.find(current);
  return it == c_Ctx2ConMap.end() ? nullptr : it->second;
}

// ---------------------------------------------------- instance and database

void DB2CLIConnection::Attach() {
  BoundLogger bl("DB2CLIConnection::Attach", "%p()", this);
  // Repeated calls return here until Detach clears the flag, so the details read below are fetched
  // once for each attachment.
  if (m_bAttached) return;
  AttachToContext();
  // The partition choice has to be in place before the attach, since it decides which partition
  // the attach goes to.
  SetClientNode();

  // The API takes a writable, terminated string, so the name is passed as a copy.
  std::vector<char> node(m_strNodeName.begin(), m_strNodeName.end());
  node.push_back('\0');
  sqleatin_api(node.data(), m_pszUser, m_pszPassword, &m_sqlca);
  ExceptionDataBase::CheckError(m_sqlca);
  // Set as soon as the attach has succeeded: the steps below can throw, and Release must then
  // still detach.
  m_bAttached = true;

  // The reply's tokens end in 0xFF; a token counts only with its separator.
  std::size_t length = static_cast<std::size_t>(std::clamp<int>(m_sqlca.sqlerrml, 0, SQLERRMC_SIZ));
  // The length field is clamped to the size of sqlerrmc, so the copy cannot read past the array
  // whatever the field says.
  std::string reply(m_sqlca.sqlerrmc, length);
  int separators = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < reply.size(); ++i) {
    if (reply[i] != kTokenSeparator) continue;
    ++separators;
    std::string token = reply.substr(start, i - start);
    // Tokens are counted from 1 by their closing separator. The fifth loses its first character:
    // QDB2/NT is kept as DB2/NT, the form IsDBMPlatformWindows compares from position 0. An empty
    // token is kept as it is, because substr(1) would throw on it.
    if (separators == 5) m_strServerPlatform = token.empty() ? token : token.substr(1);
    if (separators == 8) m_nCurrentPartition = static_cast<std::int32_t>(LeadingNumber(token));
    if (separators == 9) m_nPartitionCount = static_cast<std::int16_t>(LeadingNumber(token));
    start = i + 1;
  }
  m_strServerSignature.assign(m_sqlca.sqlerrp, strnlen(m_sqlca.sqlerrp, sizeof m_sqlca.sqlerrp));

  // The codeset is asked for by alias, which works only for a catalogued database. Without it
  // m_strCodeset stays as it was, and getConverter reads it when it is still empty.
  if (m_bCatalogued) {
    char codeset[CONFIG_BUFFER_SIZE] = {};
    GetDBConfig(SQLF_DBTN_CODESET, codeset);
    m_strCodeset.assign(codeset, strnlen(codeset, sizeof codeset - 1));
    Reg.Write("Database codeset: %s\n", m_strCodeset.c_str());
  }
  Reg.Write("DBM version: %s\n", m_strServerSignature.c_str());
  Reg.Write("DBM Platform: %s\n", m_strServerPlatform.c_str());
  Reg.Write("Current partition: %d\n", m_nCurrentPartition);
  Reg.Write("Number of partitions: %hd\n", m_nPartitionCount);

  // The instance is unknown after a remote catalog entry or after SetNodeName, so the snapshot has
  // to supply it. When it proves to be this machine's default instance, the database is looked up
  // again by its real name to find its local directory.
  if (m_strInstance.empty()) {
    GetDatabaseInfo();
    if (m_strInstance == GetDefaultInstance()) ReadDatabaseCatalogEntry(m_strDatabase);
  }
  bl.SetValue_void();
}

void DB2CLIConnection::Detach() {
  BoundLogger bl("DB2CLIConnection::Detach", "%p()", this);
  AttachToContext();
  sqledtin_api(&m_sqlca);
  // Cleared before the result is looked at, so the next Attach really attaches again. Having had
  // no attachment is accepted, and its code is wiped from m_sqlca.
  m_bAttached = false;
  if (m_sqlca.sqlcode == kNoAttachment) {
    std::memset(&m_sqlca, 0, sizeof m_sqlca);
  } else {
    ExceptionDataBase::CheckError(m_sqlca);
  }
  bl.SetValue_void();
}

void DB2CLIConnection::Connect() {
  BoundLogger bl("DB2CLIConnection::Connect", "%p()", this);
  // Done before the early return, so that a thread calling Connect on an open connection still
  // ends up in its context.
  AttachToContext();
  if (m_bConnected) return;
  Attach();
  std::vector<SQLCHAR> alias(m_strAlias.begin(), m_strAlias.end());
  alias.push_back('\0');
  m_nLastRC = SQLConnect(m_hDbc, alias.data(), SQL_NTS, reinterpret_cast<SQLCHAR*>(m_pszUser),
                         SQL_NTS, reinterpret_cast<SQLCHAR*>(m_pszPassword), SQL_NTS);
  ExceptionDataBase::CheckError(m_nLastRC, SQL_HANDLE_DBC, m_hDbc);
  m_bConnected = true;
  // The catalog partition is still negative when no directory entry supplied it; the snapshot,
  // which needs the attachment made above, is then asked for it.
  if (m_nCatalogPartition < 0) GetDatabaseInfo();
  getConverter();
  bl.SetValue_void();
}

void DB2CLIConnection::Disconnect() {
  BoundLogger bl("DB2CLIConnection::Disconnect", "%p()", this);
  if (!m_bConnected) return;
  // The instance attachment goes first, while the context is current; the context itself is left
  // only after the database is disconnected. An object that is attached but not connected never
  // gets here and keeps its attachment.
  Detach();
  m_nLastRC = SQLDisconnect(m_hDbc);
  m_bConnected = false;
  ExceptionDataBase::CheckError(m_nLastRC, SQL_HANDLE_DBC, m_hDbc);
  DetachFromContext();
  bl.SetValue_void();
}

void DB2CLIConnection::Commit() {
  m_nLastRC = SQLEndTran(SQL_HANDLE_DBC, m_hDbc, SQL_COMMIT);
  ExceptionDataBase::CheckError(m_nLastRC, SQL_HANDLE_DBC, m_hDbc);
}

void DB2CLIConnection::Rollback() {
  m_nLastRC = SQLEndTran(SQL_HANDLE_DBC, m_hDbc, SQL_ROLLBACK);
  ExceptionDataBase::CheckError(m_nLastRC, SQL_HANDLE_DBC, m_hDbc);
}

int DB2CLIConnection::QueryAttach(char* tokens, char* signature) {
  AttachToContext();
  // With null arguments the attach call makes no new attachment but reports on the present one.
  sqleatin_api(nullptr, nullptr, nullptr, &m_sqlca);
  ExceptionDataBase::CheckError(m_sqlca);
  int length = std::clamp<int>(m_sqlca.sqlerrml, 0, SQLERRMC_SIZ);
  // The tokens are copied without a terminator and the returned length is their only bound. The
  // caller provides SQLERRMC_SIZ bytes for them and the size of sqlerrp for the signature, which
  // is not terminated either.
  std::memcpy(tokens, m_sqlca.sqlerrmc, static_cast<std::size_t>(length));
  std::memcpy(signature, m_sqlca.sqlerrp, sizeof m_sqlca.sqlerrp);
  return length;
}

// -------------------------------------------------- partitions and nodes

void DB2CLIConnection::SetNodeNumber(int number) {
  // Going back to no selection is allowed only while no current partition is known, which is
  // before Attach has read one. Otherwise the number is merely stored; SetClientNode applies it at
  // the next Attach.
  if (number == -1) {
    if (m_nCurrentPartition != -1) throw Exception("QEV0314E");
    m_nSelectedPartition = -1;
    return;
  }
  if (number < 0 || number > 999) throw Exception("QEV0315E");
  m_nSelectedPartition = number;
}

void DB2CLIConnection::SetNodeNumber(const char* text) {
  if (!text) return;
  // A sign or blank is refused here, so -1 cannot be given as text. A null text leaves the
  // selection alone.
  if (!std::isdigit(static_cast<unsigned char>(text[0]))) throw Exception("QEV0313E");
  // Leading digits only; a value too large for the range is refused there.
  long value = std::strtol(text, nullptr, 10);
  // Capped before the cast so that a large long cannot wrap into the valid range: 5000 becomes
  // 1000, which the call refuses with QEV0315E, while 12abc is read as 12.
  SetNodeNumber(value > 1000 ? 1000 : static_cast<int>(value));
}

void DB2CLIConnection::SetClientNode() {
  // A negative selection means none was made, and the client settings stay as they are.
  if (m_nSelectedPartition < 0) return;
  struct sqle_conn_setting settings[2];
  settings[0].type = SQL_CONNECT_NODE;
  settings[0].value = static_cast<unsigned short>(m_nSelectedPartition);
  settings[1].type = SQL_ATTACH_NODE;
  settings[1].value = static_cast<unsigned short>(m_nSelectedPartition);
  sqlesetc_api(settings, 2, &m_sqlca);
  ExceptionDataBase::CheckError(m_sqlca);
  // The settings above serve the administrative API; the CLI handle needs the same partition as an
  // attribute of its own.
  m_nLastRC = SQLSetConnectAttr(m_hDbc, SQL_ATTR_CONNECT_NODE,
                                reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(m_nSelectedPartition)),
                                SQL_IS_INTEGER);
  ExceptionDataBase::CheckError(m_nLastRC, SQL_HANDLE_DBC, m_hDbc);
}

void DB2CLIConnection::SetNodeName(std::string& name) {
  if (m_bCatalogued && m_bLocal) throw Exception("QEV0350E").AddParm(m_strAlias);
  m_strNodeName = name;
  // The old instance name belonged to the old node. Emptying it makes the next real Attach fetch
  // the name again through the snapshot.
  m_strInstance.clear();
}

// -------------------------------------------------------------- directories

void DB2CLIConnection::ReadDatabaseCatalogEntry() {
  BoundLogger bl("DB2CLIConnection::ReadDatabaseCatalogEntry", "%p()", this);
  ScanDatabaseDirectory(nullptr, m_sqlca, [this](const struct sqledinfo& entry) {
    // Returning false moves the scan to the next entry, true ends it, so the first entry with the
    // alias wins.
    if (Field(entry.alias, sizeof entry.alias) != m_strAlias) return false;
    // These two types describe a database of this machine's own instance, so the instance and
    // drive are known at once. Other entries only name a node, which has to be looked up.
    if (entry.type == SQL_INDIRECT || entry.type == SQL_HOME) {
      m_strInstance = GetDefaultInstance();
      m_strNodeName = m_strInstance;
      m_nCatalogPartition = entry.cat_nodenum;
      m_strLocalDbDirectory = Field(entry.drive, sizeof entry.drive);
    } else {
      // Taken as remote until the node entry shows otherwise: either a TCP/IP node whose host,
      // compared in lower case, is the local machine, or a node of the local protocol. A node
      // missing from the directory leaves it remote.
      m_bLocal = false;
      m_strNodeName = Field(entry.nodename, sizeof entry.nodename);
      ScanNodeDirectory(m_sqlca, [this](const struct sqleninfo& node) {
        if (Field(node.nodename, sizeof node.nodename) != m_strNodeName) return false;
        if (node.protocol == SQL_PROTOCOL_TCPIP) {
          std::string host = ToLower(Field(node.hostname, sizeof node.hostname), nullptr);
          if (host == "localhost" || host == "127.0.0.1") m_bLocal = true;
        } else if (node.protocol == SQL_PROTOCOL_LOCAL) {
          m_bLocal = true;
        }
        return true;
      });
    }
    m_strDatabase = Field(entry.dbname, sizeof entry.dbname);
    return true;
  });

  // The node name is still empty when no entry carried the alias. The default instance is then
  // used and the database counts as not catalogued, which makes Attach skip the codeset query.
  if (m_strNodeName.empty()) {
    m_strInstance = GetDefaultInstance();
    m_strNodeName = m_strInstance;
    m_bCatalogued = false;
  }
  if (m_bLocal && !m_strLocalDbDirectory.empty()) ReadLocalDirectory();
  bl.SetValue_void();
}

void DB2CLIConnection::ReadDatabaseCatalogEntry(std::string& databaseName) {
  BoundLogger bl("DB2CLIConnection::ReadDatabaseCatalogEntry", "%p(databaseName=%s)", this,
                 databaseName.c_str());
  ScanDatabaseDirectory(nullptr, m_sqlca, [this, &databaseName](const struct sqledinfo& entry) {
    if (Field(entry.dbname, sizeof entry.dbname) != databaseName) return false;
    // A database name, unlike an alias, can appear in several entries, so entries that merely
    // point to a node are passed over until a local one turns up.
    if (entry.type != SQL_INDIRECT && entry.type != SQL_HOME) return false;
    m_nCatalogPartition = entry.cat_nodenum;
    m_strLocalDbDirectory = Field(entry.drive, sizeof entry.drive);
    return true;
  });
  if (!m_strLocalDbDirectory.empty()) ReadLocalDirectory();
  bl.SetValue_void();
}

// The database's own directory name, from the local database directory.
void DB2CLIConnection::ReadLocalDirectory() {
  // With a path the scan reads the local database directory kept there instead of the system one.
  std::vector<char> path(m_strLocalDbDirectory.begin(), m_strLocalDbDirectory.end());
  path.push_back('\0');
  ScanDatabaseDirectory(path.data(), m_sqlca, [this](const struct sqledinfo& entry) {
    if (Field(entry.dbname, sizeof entry.dbname) != m_strDatabase) return false;
    m_strDbDirectoryName = Field(entry.intname, sizeof entry.intname);
    return true;
  });
}

// ----------------------------------------------------------------- snapshot

void DB2CLIConnection::GetDatabaseInfo() {
  BoundLogger bl("DB2CLIConnection::GetDatabaseInfo", "%p()", this);
  AttachToContext();

  // Two objects: the instance and the database of this alias.
  alignas(struct sqlma) unsigned char request[SQLMASIZE(2)] = {};
  auto* sqlma = reinterpret_cast<struct sqlma*>(request);
  sqlma->obj_num = 2;
  struct sqlm_obj_struct* objects = sqlma->obj_var;
  objects[0].obj_type = SQLMA_DB2;
  objects[1].obj_type = SQLMA_DBASE;
  // The copy stops one byte short of the field, and the request was zeroed, so the alias stays
  // terminated even when it is cut.
  std::memcpy(objects[1].object, m_strAlias.data(),
              std::min(m_strAlias.size(), sizeof objects[1].object - 1));

  sqluint32 size = 0;
  db2GetSnapshotSizeData sizeData = {};
  sizeData.piSqlmaData = request;
  sizeData.poBufferSize = &size;
  sizeData.iVersion = SQLM_DBMON_VERSION6;
  sizeData.iNodeNumber = SQLM_CURRENT_NODE;
  // The size is asked for first, with the same request, version and node as the snapshot itself,
  // so that the buffer fits what the second call collects.
  db2GetSnapshotSize(db2Version710, &sizeData, &m_sqlca);
  ExceptionDataBase::CheckError(m_sqlca);

  std::vector<char> buffer(size, '\0');
  db2GetSnapshotData data = {};
  data.piSqlmaData = request;
  data.poCollectedData = nullptr;
  data.poBuffer = buffer.data();
  data.iVersion = SQLM_DBMON_VERSION6;
  data.iBufferSize = static_cast<db2int32>(size);
  data.iStoreResult = 0;
  data.iNodeNumber = SQLM_CURRENT_NODE;
  data.poOutputFormat = nullptr;
  db2GetSnapshot(db2Version710, &data, &m_sqlca);
  ExceptionDataBase::CheckError(m_sqlca);

  // The stream is its first element (a header) and what that holds.
  if (buffer.size() >= sizeof(struct sqlm_header_info)) {
    struct sqlm_header_info first;
    std::memcpy(&first, buffer.data(), sizeof first);
    // The header's size counts only what follows it, hence the added sizeof first. The buffer can
    // be larger than the data, so the walk is held to what the header claims, and never beyond the
    // buffer.
    std::size_t total = std::min<std::size_t>(buffer.size(), sizeof first + first.size);
    WalkSnapshot(buffer.data(), total, 0);
  }
  bl.SetValue_void();
}

// Walks elements within [data, data + size); an element that claims more
// than is there ends the walk.
void DB2CLIConnection::WalkSnapshot(const char* data, std::size_t size, int depth) {
  // Bounds the recursion, so a stream with endlessly nested headers cannot exhaust the stack.
  if (depth > 16) return;
  std::size_t offset = 0;
  // The subtraction cannot wrap: an element is stepped over only after its size has been found to
  // fit in what is left, so offset never passes size.
  while (size - offset >= sizeof(struct sqlm_header_info)) {
    struct sqlm_header_info header;
    std::memcpy(&header, data + offset, sizeof header);
    std::size_t room = size - offset - sizeof header;
    if (header.size > room) {
      Reg.Write("DB2CLIConnection::GetDatabaseInfo - element %u claims %u bytes, %zu left\n",
                header.element, header.size, room);
      return;
    }
    const char* body = data + offset + sizeof header;
    if (header.type == SQLM_TYPE_HEADER) {
      // A header's body is itself a run of elements. The members filled below are found at
      // whatever depth they occur, and a later occurrence overwrites an earlier one.
      WalkSnapshot(body, header.size, depth + 1);
    } else if (header.element == SQLM_ELM_SERVER_INSTANCE_NAME) {
      m_strInstance.assign(body, header.size);
    } else if (header.element == SQLM_ELM_DB_PATH) {
      m_strDatabasePath.assign(body, header.size);
    } else if (header.element == SQLM_ELM_CATALOG_NODE && header.size >= 4) {
      // Copied out because the body may not be aligned for a 32-bit read; the size test guarantees
      // that the four bytes are there.
      std::int32_t node;
      std::memcpy(&node, body, sizeof node);
      m_nCatalogPartition = static_cast<std::int16_t>(node);
    }
    offset += sizeof header + header.size;
  }
}

// ----------------------------------------------------------- configuration

void DB2CLIConnection::GetDBConfig(int token, char* buffer) {
  // The buffer must hold the token's whole value, as no length is passed; the callers in this
  // class use CONFIG_BUFFER_SIZE bytes.
  AttachToContext();
  struct sqlfupd item;
  item.token = static_cast<unsigned short>(token);
  item.ptrvalue = buffer;
  std::vector<char> alias(m_strAlias.begin(), m_strAlias.end());
  alias.push_back('\0');
  sqlfxdb(alias.data(), 1, &item, &m_sqlca);
  ExceptionDataBase::CheckError(m_sqlca);
}

// A number read into a zeroed buffer large enough for any value, so that
// a value wider than expected never writes past a local.
template <class T>
T DB2CLIConnection::ReadConfigNumber(int token) {
  alignas(8) char buffer[CONFIG_BUFFER_SIZE] = {};
  GetDBConfig(token, buffer);
  T value;
  // Takes the first bytes of the buffer, so the type should match the token's width. A 16-bit
  // value 5 read as 32 bits gives 5 on a little-endian machine but 327680 on a big-endian one.
  std::memcpy(&value, buffer, sizeof value);
  return value;
}

std::uint16_t DB2CLIConnection::GetDBConfig_Uint16(int token) {
  return ReadConfigNumber<std::uint16_t>(token);
}

std::int16_t DB2CLIConnection::GetDBConfig_Sint16(int token) {
  return ReadConfigNumber<std::int16_t>(token);
}

std::uint32_t DB2CLIConnection::GetDBConfig_Uint32(int token) {
  return ReadConfigNumber<std::uint32_t>(token);
}

std::int32_t DB2CLIConnection::GetDBConfig_Sint32(int token) {
  return ReadConfigNumber<std::int32_t>(token);
}

float DB2CLIConnection::GetDBConfig_float(int token) { return ReadConfigNumber<float>(token); }

std::string DB2CLIConnection::GetDBConfig_Str(int token) {
  char buffer[CONFIG_BUFFER_SIZE] = {};
  GetDBConfig(token, buffer);
  return std::string(buffer, strnlen(buffer, sizeof buffer - 1));
}

// Gives the value as text for the tokens listed. Other tokens give an empty string without being
// read, so an empty result does not prove that the setting is empty.
std::string DB2CLIConnection::GetDBConfig(int token) {
  switch (token) {
    case 23:
      switch (GetDBConfig_Uint16(token)) {
        case 0:
          return "OFF";
        case 1:
          return "RECOVERY";
        case 2:
          return "CAPTURE";
        default:
          return "";
      }
    case 24:
    case 112:
    case 113:
    case 503:
      return GetDBConfig_Uint16(token) != 0 ? "ON" : "OFF";
    case 44:
    case 46:
    case 103:
    case 105:
    case 120:
    case 121:
    case 306:
    case 501:
    case 822:
    case 823:
    case 824:
    case 825:
    case 826:
    case 829:
      return GetDBConfig_Str(token);
    default:
      return "";
  }
}

void DB2CLIConnection::GetDBMConfig(int token, char* buffer) {
  AttachToContext();
  struct sqlfupd item;
  item.token = static_cast<unsigned short>(token);
  item.ptrvalue = buffer;
  sqlfxsys(1, &item, &m_sqlca);
  ExceptionDataBase::CheckError(m_sqlca);
}

void DB2CLIConnection::GetInfo(short infoType, unsigned int& value) {
  // Starts at zero because some information types fill fewer bytes than the variable has, and the
  // rest must not hold stray data.
  SQLUINTEGER number = 0;
  m_nLastRC = SQLGetInfo(m_hDbc, static_cast<SQLUSMALLINT>(infoType), &number, sizeof number,
                         nullptr);
  ExceptionDataBase::CheckError(m_nLastRC, SQL_HANDLE_DBC, m_hDbc);
  value = number;
}

// ----------------------------------------------------------- the instance

std::string* DB2CLIConnection::GetRegistry(const std::string& name) {
  // The caller owns the returned string. Null means that the program could not be asked; an empty
  // string also covers a program that ended with a failure code.
  BoundLogger bl("DB2CLIConnection::GetRegistry", "(name=%s)", name.c_str());
  if (name.empty()) return nullptr;
  // Only a plain registry name reaches the program.
  for (char c : name) {
    // Names such as DB2COMM pass, while a leading dash, which the program would take as an option,
    // or a path character ends the call.
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) {
      Reg.Write("DB2CLIConnection::GetRegistry - not a registry name\n");
      return nullptr;
    }
  }
  std::string program;
  if (!GetInstancePath(program)) {
    Reg.Write("DB2CLIConnection::GetRegistry - reading pipe (*NIX) failed\n");
    return nullptr;
  }
  program += "/adm/db2set";

  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    Reg.Write("DB2CLIConnection::GetRegistry - reading pipe (*NIX) failed\n");
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child the write end becomes standard output, and then both original descriptors are
  // closed.
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  std::string argument = name;
  char* argv[] = {const_cast<char*>("db2set"), argument.data(), nullptr};
  pid_t child = 0;
  // The program is started directly with an argument array, so no shell interprets the name.
  int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copy of the write end: while it stays open, the reads below would
  // never see the end of the output.
  close(pipeEnds[1]);
  if (spawned != 0) {
    close(pipeEnds[0]);
    Reg.Write("DB2CLIConnection::GetRegistry - reading pipe (*NIX) failed\n");
    return nullptr;
  }

  // On success the stream owns the descriptor and fclose closes it; only when fdopen fails is it
  // closed by hand. Just the first line is kept, up to 511 characters.
  FILE* output = fdopen(pipeEnds[0], "r");
  char line[512] = {};
  if (output) {
    if (!std::fgets(line, sizeof line, output)) line[0] = '\0';
    // The rest is read away so that the program can end.
    char rest[512];
    while (std::fgets(rest, sizeof rest, output)) {
    }
    std::fclose(output);
  } else {
    close(pipeEnds[0]);
  }
  std::size_t length = std::strlen(line);
  if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';

  int status = 0;
  pid_t waited;
  do {
    // Collects the child so that it does not remain as a zombie; a wait broken by a signal is
    // simply repeated.
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) return nullptr;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return new std::string(line);
  return new std::string();
}

std::string DB2CLIConnection::GetDefaultInstance() {
  struct sqlca ca;
  // One byte longer than the name and zeroed, so the name is terminated even at full length.
  char instance[SQL_INSTNAME_SZ + 1] = {};
  sqlegins_api(instance, &ca);
  ExceptionDataBase::CheckError(ca);
  return Field(instance, sizeof instance - 1);
}

bool DB2CLIConnection::GetInstancePath(std::string& path) {
  const char* home = std::getenv("HOME");
  if (!home) return false;
  path = std::string(home) + "/sqllib";
  return true;
}

const std::string& DB2CLIConnection::GetDatabasePath() {
  // The path from the snapshot wins; only without it is one composed, and then kept. With
  // directory /data, instance db2inst1, partition 3 and name SQL00001 it becomes
  // /data/db2inst1/NODE0003/SQL00001/. Without a local directory or a known partition the result
  // stays empty.
  if (m_strDatabasePath.empty() && !m_strLocalDbDirectory.empty() && m_nCurrentPartition >= 0) {
    char node[16];
    std::snprintf(node, sizeof node, "NODE%4.4u", static_cast<unsigned>(m_nCurrentPartition));
    std::string path = m_strLocalDbDirectory + "/";
    if (!IsDBMPlatformWindows()) path += m_strInstance + "/";
    path += node;
    path += "/" + m_strDbDirectoryName + "/";
    m_strDatabasePath = path;
  }
  return m_strDatabasePath;
}

std::uint32_t DB2CLIConnection::GetDatabaseSeed() {
  BoundLogger bl("DB2CLIConnection::GetDatabaseSeed", "%p()", this);
  // The composed path ends in a slash, so the file name can be appended directly. The four bytes
  // at offset 36 are taken in this machine's byte order, and a failure to open, seek or read
  // throws with the path.
  std::string path = GetDatabasePath() + "SQLDBCON";
  std::uint32_t seed = 0;
  FILE* file = std::fopen(path.c_str(), "rb");
  bool ok = file && std::fseek(file, 36, SEEK_SET) == 0 &&
            std::fread(&seed, sizeof seed, 1, file) == 1;
  if (file) std::fclose(file);
  if (!ok) throw Exception("QEV0258E").AddParm(path);
  bl.SetValue_fmt("uint32", "%u", seed);
  return seed;
}

bool DB2CLIConnection::IsRecoverable() {
  std::string a = GetDBConfig(23);
  // Starts as a copy of the first answer, so that a server for which the second setting is not
  // read is judged by the first one and the number alone.
  std::string b = a;
  if (GetDBMVersion() > 7 && GetDBMRelease() > 1) b = GetDBConfig(822);
  std::uint16_t c = GetDBConfig_Uint16(24);
  return a != "OFF" || b != "OFF" || c != 0;
}

int DB2CLIConnection::SignatureNumber(std::size_t offset, std::size_t length) const {
  // The signature is the product code of the attach reply: SQL08027 gives version 8, release 2 and
  // level 7. Before an Attach, or with another length, all three are -1.
  if (m_strServerSignature.size() != 8) return -1;
  return std::atoi(m_strServerSignature.substr(offset, length).c_str());
}

int DB2CLIConnection::GetDBMVersion() const { return SignatureNumber(3, 2); }

int DB2CLIConnection::GetDBMRelease() const { return SignatureNumber(5, 2); }

int DB2CLIConnection::GetDBMLevel() const { return SignatureNumber(7, 1); }

bool DB2CLIConnection::IsDBMPlatform64Bit() const {
  const std::string& p = m_strServerPlatform;
  auto endsWith = [&p](const char* tail) {
    std::size_t n = std::strlen(tail);
    // The length test comes first, because a platform name shorter than the tail would make the
    // subtraction wrap.
    return p.size() >= n && p.compare(p.size() - n, n, tail) == 0;
  };
  return endsWith("64") || endsWith("PPC");
}

bool DB2CLIConnection::IsDBMPlatformWindows() const {
  // Compares the beginning only, so DB2/NT64 counts as Windows too.
  return m_strServerPlatform.rfind("DB2/NT", 0) == 0;
}

UnicodeConverter* DB2CLIConnection::getConverter() {
  // Looked up once and then reused; Release does not delete it.
  if (m_pConverter) return m_pConverter;
  if (m_strCodeset.empty()) {
    m_strCodeset = GetDBConfig_Str(SQLF_DBTN_CODESET);
    Reg.Write("Database codeset: %s\n", m_strCodeset.c_str());
  }
  ConverterManager* manager = ConverterManager::getInstance();
  m_pConverter = manager->getConverter(m_strCodeset);
  Reg.Write("Database converter name: %s\n", m_pConverter->getCodeset().c_str());
  // Registers the codeset under the DATABASE alias of the manager obtained from getInstance, so
  // the choice reaches beyond this connection.
  manager->setAlias(ConverterManager::DATABASE, m_pConverter->getCodeset());
  return m_pConverter;
}

// ------------------------------------------------- configuration sections

ConfigFile* DB2CLIConnection::GetInstanceConfiguration() {
  // Created on first use under the node name of that moment; a later SetNodeName does not change
  // the cached section. Release deletes it, so callers must not keep the pointer longer than the
  // connection.
  if (!m_pInstanceConfig) {
    ConfigFile* root = QEVApplication::GetInstance()->GetConfiguration();
    m_pInstanceConfig = root->GetConfiguration("DB2INSTANCE", m_strNodeName.c_str());
  }
  return m_pInstanceConfig;
}

ConfigFile* DB2CLIConnection::GetDatabaseConfiguration() {
  if (!m_pDatabaseConfig) {
    // The database section hangs below the instance section, which is therefore fetched first.
    // Both stay cached, and Release deletes this one before its parent.
    ConfigFile* instance = GetInstanceConfiguration();
    Attach();
    m_pDatabaseConfig = instance->GetConfiguration("DBNAME", m_strDatabase.c_str());
  }
  return m_pDatabaseConfig;
}
