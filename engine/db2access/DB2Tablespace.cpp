/*
 * Describes a table space of a live database through DB2's administrative API and finds its pages
 * inside the container files. Both ways of opening end in the same two steps, first the attributes
 * by id and then the container records, with a name lookup in front when only the name is known.
 * The page map and container control blocks are read later, on first need, from a file under the
 * database path. Page reads and writes combine the two into a file and byte offset, using
 * container files that the caller has opened.
 */
#include "db2access/DB2Tablespace.h"

#include <sqlca.h>
#include <sqlutil.h>

#include <cstring>
#include <memory>

#include "db2access/DB2CLIConnection.h"
#include "db2access/DB2Page.h"
#include "db2access/DB2SQLStatement.h"
#include "foundation/BoundLogger.h"
#include "foundation/ConverterManager.h"
#include "foundation/Exception.h"
#include "foundation/ExceptionDataBase.h"
#include "foundation/Registrator.h"

namespace {

struct sqlca NewSqlca() {
  struct sqlca ca;
  std::memset(&ca, 0, sizeof ca);
  return ca;
}

// Closes an open table-space or container query on every way out of the
// function that opened it; a failure of the close itself is not reported
// over the error that is already on its way.
class QueryCloser {
 public:
  // Construct it only after the open call has been checked, so that a query that failed to open is
  // not closed.
  explicit QueryCloser(SQL_API_RC (*close)(struct sqlca*)) : m_close(close) {}
  ~QueryCloser() {
    if (m_close == nullptr) return;
    struct sqlca ca = NewSqlca();
    m_close(&ca);
  }
  // The normal close, checked.
  void Close() {
    auto close = m_close;
    // Cleared before the call: if the check below throws, the destructor finds null and does not
    // close the query a second time.
    m_close = nullptr;
    struct sqlca ca = NewSqlca();
    close(&ca);
    ExceptionDataBase::CheckError(ca);
  }

 private:
  SQL_API_RC (*m_close)(struct sqlca*);
};

// A text field of a query record: up to its NUL, never past the field.
std::string Field(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

DB2Tablespace::DB2Tablespace() { BoundLogger bl("DB2Tablespace::DB2Tablespace", "%p(void)", static_cast<void*>(this)); }

// The connection pointer is shared with the source, not owned. Container records and control
// blocks are not copied.
DB2Tablespace::DB2Tablespace(const DB2Tablespace& that) : Tablespace(that), m_pConnection(that.m_pConnection) {}

DB2Tablespace::~DB2Tablespace() {
  BoundLogger bl("DB2Tablespace::~DB2Tablespace", "%p(void)", static_cast<void*>(this));
  Reset();
}

void DB2Tablespace::Reset() {
  BoundLogger bl("DB2Tablespace::Reset", "%p(void)", static_cast<void*>(this));
  // Only forgotten, not disconnected; the connection belongs to the caller.
  m_pConnection = nullptr;
  m_apContainers.release();
  m_nFetchedContainers = 0;
  // The control blocks belong to the table space they were read for.
  m_ContPool.clear();
  Tablespace::Reset();
}

void DB2Tablespace::Dump(Registrator& reg) const {
  reg.Write("DB2Tablespace::Dump(...) {\n");
  reg.Write("}\n\n");
}

// Assignment through the base type. A live source goes to the overload that also copies the
// connection; for another kind the pointer cast gives null, only the base part is copied and this
// object keeps its own connection.
Tablespace& DB2Tablespace::operator=(const Tablespace& that) {
  if (auto* live = dynamic_cast<const DB2Tablespace*>(&that)) return operator=(*live);
  Tablespace::operator=(that);
  return *this;
}

DB2Tablespace& DB2Tablespace::operator=(const DB2Tablespace& that) {
  BoundLogger bl("DB2Tablespace::DB2Tablespace", "%p(const DB2Tablespace& that=*%p)", static_cast<void*>(this),
                 static_cast<const void*>(&that));
  if (this != &that) {
    Tablespace::operator=(that);
    m_pConnection = that.m_pConnection;
  }
  bl.SetValue_ptr("DB2Tablespace&", this);
  return *this;
}

bool DB2Tablespace::Open(DB2CLIConnection* connection, unsigned short tid) {
  BoundLogger bl("DB2Tablespace::Open", "%p(DB2CLIConnection* pConnection=%p, unsigned short nTID=%d)",
                 static_cast<void*>(this), static_cast<void*>(connection), tid);
  // Must come before the two assignments, because it clears the connection. With a null connection
  // this overload throws QEV0158E from the attribute step, while opening by name returns false.
  Reset();
  m_pConnection = connection;
  m_nTID = tid;
  if (!GetTbsInfoByTid()) {
    Reg.WriteStr("DB2Tablespace::Open - Failed GetTbsInfoByTid\n");
    bl.SetValue_bool(false);
    return false;
  }
  if (!GetContainersInfo()) {
    Reg.WriteStr("DB2Tablespace::Open - Failed GetContainersInfo\n");
    bl.SetValue_bool(false);
    return false;
  }
  bl.SetValue_bool(true);
  return true;
}

bool DB2Tablespace::Open(DB2CLIConnection* connection, const icu::UnicodeString& name) {
  BoundLogger bl("DB2Tablespace::Open", "%p(DB2CLIConnection* pConnection=%p, const UnicodeString& strName)",
                 static_cast<void*>(this), static_cast<void*>(connection));
  Reset();
  m_pConnection = connection;
  m_strName = name;
  // The order matters: each step needs the id left by the one before. A name that matches nothing
  // does not give false here; the lookup leaves the id at -1 and the second step throws QEV0159E.
  const bool result = GetTidByName() && GetTbsInfoByTid() && GetContainersInfo();
  bl.SetValue_bool(result);
  return result;
}

// Fetches the records of all table spaces in one call and compares their names with m_strName.
// True means that the list was read, not that the name was found: without a match m_nTID becomes
// -1.
bool DB2Tablespace::GetTidByName() {
  BoundLogger bl("DB2Tablespace::GetTidByName", "%p(void)", static_cast<void*>(this));
  if (m_pConnection == nullptr) {
    bl.SetValue_bool(false);
    return false;
  }
  struct sqlca ca = NewSqlca();
  sqluint32 count = 0;
  sqlbotsq(&ca, SQLB_OPEN_TBS_ALL, &count);
  ExceptionDataBase::CheckError(ca);
  QueryCloser closer(sqlbctsq);
  if (count == 0) {
    bl.SetValue_bool(false);
    return false;
  }
  std::unique_ptr<SQLB_TBSPQRY_DATA[]> records(new SQLB_TBSPQRY_DATA[count]);
  std::memset(records.get(), 0, sizeof(SQLB_TBSPQRY_DATA) * count);
  // DB2 takes the version of the record layout from the first element of the array, so only that
  // one is marked.
  std::memcpy(records[0].tbspqver, SQLB_TBSPQRY_DATA_ID, SQLB_SVERSION_SIZE);
  sqluint32 fetched = 0;
  ca = NewSqlca();
  sqlbftpq(&ca, count, records.get(), &fetched);
  ExceptionDataBase::CheckError(ca);
  if (fetched == 0) {
    bl.SetValue_bool(false);
    return false;
  }
  int32_t found = -1;
  // Bounded by both numbers, so the index stays inside the array of count records.
  for (sqluint32 i = 0; i < fetched && i < count; ++i) {
    icu::UnicodeString name;
    ConverterManager::toUnicodeString(ConverterManager::DATABASE, Field(records[i].name, sizeof records[i].name), name);
    if (name == m_strName) {
      found = static_cast<int32_t>(records[i].id);
      break;
    }
  }
  // Closed before the id is stored, so a failing close throws and leaves m_nTID as it was.
  closer.Close();
  m_nTID = found;
  bl.SetValue_bool(true);
  return true;
}

bool DB2Tablespace::GetTbsInfoByTid() {
  BoundLogger bl("DB2Tablespace::GetTbsInfoByTid", "%p(void)", static_cast<void*>(this));
  if (m_pConnection == nullptr) throw Exception("QEV0158E");
  if (m_nTID == -1) throw Exception("QEV0159E");
  SQLB_TBSPQRY_DATA record;
  std::memset(&record, 0, sizeof record);
  std::memcpy(record.tbspqver, SQLB_TBSPQRY_DATA_ID, SQLB_SVERSION_SIZE);
  struct sqlca ca = NewSqlca();
  // A single-record query, which needs no open and close pair as the list queries do.
  sqlbstpq(&ca, static_cast<sqluint32>(m_nTID), &record, SQLB_RESERVED1);
  ExceptionDataBase::CheckError(ca);
  // 2 is DMS and 1 is SMS, with 0 left to mean not yet read. DB2Tables::EKind numbers the live
  // kinds the other way round (eLiveDMS is 1, eLiveSMS is 2), so the two must not be mixed.
  m_nType = (record.flags & SQLB_TBS_DMS) ? 2 : 1;
  m_nPageSize = static_cast<int32_t>(record.pageSize);
  m_nExtentSize = static_cast<int32_t>(record.extSize);
  m_nContainers = static_cast<int32_t>(record.nContainers);
  ConverterManager::toUnicodeString(ConverterManager::CONSOLE, Field(record.name, sizeof record.name), m_strName);
  if (m_strName.isBogus()) Reg.WriteStr("Converted tablespace name is bogus!!!\n");
  bl.SetValue_bool(true);
  return true;
}

// Replaces the held container records only after a fetch that returned something; an empty result
// returns false before they are touched, and the closer ends the query.
bool DB2Tablespace::GetContainersInfo() {
  BoundLogger bl("DB2Tablespace::GetContainersInfo", "%p(void)", static_cast<void*>(this));
  if (m_pConnection == nullptr || m_nTID == -1) {
    bl.SetValue_bool(false);
    return false;
  }
  struct sqlca ca = NewSqlca();
  sqluint32 count = 0;
  sqlbotcq(&ca, static_cast<sqluint32>(m_nTID), &count);
  ExceptionDataBase::CheckError(ca);
  QueryCloser closer(sqlbctcq);
  if (count == 0) {
    bl.SetValue_bool(false);
    return false;
  }
  auto_p<SQLB_TBSCONTQRY_DATA> records(new SQLB_TBSCONTQRY_DATA[count]);
  std::memset(records.get(), 0, sizeof(SQLB_TBSCONTQRY_DATA) * count);
  sqluint32 fetched = 0;
  ca = NewSqlca();
  sqlbftcq(&ca, count, records.get(), &fetched);
  ExceptionDataBase::CheckError(ca);
  if (fetched == 0) {
    bl.SetValue_bool(false);
    return false;
  }
  m_apContainers.release();
  m_apContainers.set(records.get());
  // The member now holds the array, so the local holder must give it up before it goes out of
  // scope.
  records.set(nullptr);
  // Never more than was allocated: with count 4, a fetched value of 3 gives 3 and one of 5 gives
  // 4.
  m_nFetchedContainers = fetched < count ? fetched : count;
  closer.Close();
  bl.SetValue_bool(true);
  return true;
}

int DB2Tablespace::GetType() {
  // Type 0 means that the attributes have not been read; reading them throws when the connection
  // or id is missing.
  if (m_nType == 0) GetTbsInfoByTid();
  return m_nType;
}

SQLB_TBSCONTQRY_DATA* DB2Tablespace::GetContainer(unsigned short i) {
  // The sign is tested before the cast, since -1 would become 4294967295 and let every index
  // through. The second limit covers a fetch that returned fewer records than the attributes
  // announced.
  if (m_apContainers.get() == nullptr || m_nContainers < 0 || i >= static_cast<uint32_t>(m_nContainers) ||
      i >= m_nFetchedContainers)
    return nullptr;
  return m_apContainers.get() + i;
}

bool DB2Tablespace::GetContPool(uint32_t container, SQLB_POOLCONT_CB& cb) {
  // Control blocks come in together with the page map, so asking for the map loads them; its
  // exceptions pass through. On false, cb is left unchanged.
  if (m_ContPool.empty()) GetTbsMap();
  if (container >= m_ContPool.size()) return false;
  cb = m_ContPool[container];
  return true;
}

std::string DB2Tablespace::TablespaceFilePath(const std::string& databasePath) {
  std::string path = databasePath;
  // Adds a slash only where one is missing: "/db" and "/db/" both give "/db/SQLSPCS.1".
  if (path.empty() || path.back() != '/') path += '/';
  return path + "SQLSPCS.1";
}

// Returns the map held by this object, reading it from disk only while it is empty. The caller
// must not delete it.
std::vector<TBS_RANGE*>* DB2Tablespace::GetTbsMap() {
  BoundLogger bl("DB2Tablespace::GetTbsMap", "%p(void)", static_cast<void*>(this));
  if (!m_Map.empty()) {
    bl.SetValue_ptr("vector<TBS_RANGE*>", &m_Map);
    return &m_Map;
  }
  if (m_pConnection == nullptr) throw Exception("QEV0158E");
  const std::string path = TablespaceFilePath(m_pConnection->GetDatabasePath());
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    bl("fopen(%s) error\n", path.c_str());
    throw Exception("QEV0162E");
  }
  std::unique_ptr<FILE, int (*)(FILE*)> closer(file, std::fclose);
  auto block = std::make_unique<SQLB_POOL_CB_ON_DISK>();
  // Blocks lie in the file by table space id, each poolcb::kSize bytes long, so id 3 starts at 3 *
  // kSize. The product is formed in 64 bits.
  const int64_t at = int64_t{m_nTID < 0 ? 0 : m_nTID} * static_cast<int64_t>(poolcb::kSize);
  if (fseeko(file, static_cast<off_t>(at), SEEK_SET) != 0 ||
      std::fread(block->bytes, 1, sizeof block->bytes, file) != sizeof block->bytes) {
    Exception e("QEV0640E");
    e.AddParm(path);
    e.AddParm(m_nTID);
    throw e;
  }
  // A block that carries another id is not loaded. The result is then a pointer to an empty map,
  // not null, and the next call reads the file again.
  if (block->GetId() == m_nTID) {
    LoadPoolBlock(*block, m_nContainers < 0 ? 0 : static_cast<uint32_t>(m_nContainers), path);
  }
  bl.SetValue_ptr("vector<TBS_RANGE*>", &m_Map);
  return &m_Map;
}

// Turns a table space page into an open file positioned at that page, or null when any step fails.
// The files vector is indexed by container number and stays the caller's, so the returned handle
// must not be closed here.
FILE* DB2Tablespace::SeekPage(uint32_t page, std::vector<FILE*>& files, uint32_t& container, int64_t& position) {
  uint32_t contPage = 0;
  if (!CalcPageAddress(page, contPage, container)) return nullptr;
  SQLB_POOLCONT_CB cb;
  if (!GetContPool(container, cb) || m_nPageSize <= 0) return nullptr;
  // With 4096-byte pages, container page 10 and page 0 at offset 131072, the position is 40960 +
  // 131072 = 172032. Widening first keeps large containers from overflowing 32 bits.
  position = int64_t{m_nPageSize} * contPage + cb.page0Offset;
  if (container >= files.size() || files[container] == nullptr) return nullptr;
  if (fseeko(files[container], static_cast<off_t>(position), SEEK_SET) != 0) return nullptr;
  return files[container];
}

bool DB2Tablespace::ReadDMSTbsPage(uint32_t page, DB2Page* target, std::vector<FILE*>& files) {
  Reg.WriteStr("DB2Tablespace::ReadDMSTbsPage");
  Reg.Write("nPage :%d\n", static_cast<int>(page));
  Reg.NextLevel();
  bool result = false;
  uint32_t container = 0;
  int64_t position = 0;
  FILE* file = target != nullptr ? SeekPage(page, files, container, position) : nullptr;
  // Reads from the position that SeekPage has just set, so nothing may move the file in between.
  if (file != nullptr) result = target->Open(file, static_cast<unsigned int>(m_nPageSize));
  Reg.PrevLevel();
  return result;
}

bool DB2Tablespace::WriteDMSTbsPage(uint32_t page, DB2Page* source, std::vector<FILE*>& files) {
  Reg.WriteStr("DB2Tablespace::WriteDMSTbsPage");
  Reg.Write("nPage :%d\n", static_cast<int>(page));
  Reg.NextLevel();
  bool result = false;
  uint32_t container = 0;
  int64_t position = 0;
  FILE* file = source != nullptr ? SeekPage(page, files, container, position) : nullptr;
  if (file != nullptr) {
    Reg.Write("Write page :0x%llX of container :%d\n", static_cast<unsigned long long>(position),
              static_cast<int>(container));
    result = source->Write(file);
  }
  Reg.PrevLevel();
  return result;
}

// Asks the catalog for the number of ordinary tables (type T) in this table space; views, aliases
// and other types are not counted.
int DB2Tablespace::GetTablespaceTable() {
  if (m_pConnection == nullptr) throw Exception("QEV0158E");
  DB2SQLStatement statement(*m_pConnection);
  statement.Prepare("SELECT COUNT(*) FROM SYSIBM.SYSTABLES WHERE TID=? AND TYPE='T'");
  unsigned short tid = static_cast<unsigned short>(m_nTID);
  // Bound by address, so tid has to stay alive until Execute has run.
  statement.BindParam(1, &tid);
  statement.Execute();
  int count = 0;
  if (statement.FetchRow()) count = std::atoi(statement[1]);
  statement.Finish();
  return count;
}
