// Builds stand-in DB2 instances for tests and the sample job: an instance
// home with sqllib/ and the instance state, databases with their directory
// entries, database directories (SQLDBCON and the SYSIBM catalog),
// configuration values, nodes and remote aliases.
//
// Later features add to a database through SampleDatabase's paths (table
// spaces, containers, log files) and to the state through the instance's
// Db() handle.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SystemCatalog.h"

namespace db2standin {
class Db;
}

namespace testkit {

struct Workload;
struct WorkloadTruth;

// One entry of a database's recovery history. Codes are DB2's one-character
// codes: operation 'B' backup, 'X' archived log file; operation type 'F',
// 'I', 'D' offline full, incremental, delta backup, 'N', 'O', 'E' their
// online forms; device type 'D' disk, 'A' TSM, 'O' vendor library, 'U' user
// exit.
struct HistoryEntry {
  char operation = 'B';
  char object = 'D';
  char opType = 'F';
  char status = 'A';
  char deviceType = 'D';
  std::string start;          // yyyymmddhhmmss
  int sequence = 1;           // the object part ends in it, three digits
  std::string end;            // yyyymmddhhmmss
  std::string firstLog;
  std::string lastLog;
  std::string backupId;
  std::string tableQualifier;
  std::string tableName;
  std::string location;
  std::string comment;
  std::string commandText;
  std::vector<std::string> tablespaces;
  std::string lastLsn = "000000000000";
  int sqlcode = 0;            // result of the recorded event
  std::string sqlstate = "00000";
  int partition = 0;
  // What fetching the entry answers: 0, a warning (the entry still comes)
  // or an error.
  int fetchSqlcode = 0;
};

// A database of an instance, as created by SampleInstance::CreateDatabase.
struct SampleDatabase {
  std::string instance;   // name of the owning instance
  std::string name;       // database name
  std::string alias;      // alias in the owner's system directory
  std::string drive;      // local database directory (path)
  std::string dirName;    // SQLnnnnn
  std::uint32_t seed = 0;
  int catalogNode = 0;
  std::vector<int> partitions;
  int codepage = 1208;  // of the database's character data

  // <drive>/<instance>/NODEnnnn/<dirName>/
  std::string Path(int partition) const;
  // The catalog file of the catalog partition.
  std::string CatalogFile() const;
};

struct DatabaseOptions {
  std::string alias;             // default: the database name
  std::string drive;             // default: the instance home
  std::uint32_t seed = 0x5EED0001;
  int catalogNode = -1;          // default: the instance's first partition
  std::string codeset = "UTF-8";
  int codepage = 1208;           // the code page of codeset
  // The catalog of the sample (SampleCatalog.h): the SYSIBM tables, table
  // spaces, a few user tables with their columns and keys, and views.
  bool sampleTables = true;
};

class SampleInstance {
 public:
  // Creates the home's sqllib/ and the instance state, or opens them when
  // they exist.
  SampleInstance(std::string home, std::string name = "db2inst1");
  ~SampleInstance();
  SampleInstance(const SampleInstance&) = delete;
  SampleInstance& operator=(const SampleInstance&) = delete;

  const std::string& Home() const { return m_home; }
  const std::string& Name() const { return m_name; }
  std::string Sqllib() const { return m_home + "/sqllib"; }
  std::string StateFile() const;
  db2standin::Db& Db();

  // Facts of the instance: "signature" (8 characters, e.g. SQL08020),
  // "platform" (e.g. DB2/LINUX), "codepage", "country" and
  // "attach_tokens" (how many tokens the attach reply carries, 0 to 9).
  SampleInstance& Set(const std::string& key, const std::string& value);
  SampleInstance& SetPartitions(const std::vector<int>& partitions);
  SampleInstance& SetRegistry(const std::string& name, const std::string& value);
  // type: u16 s16 u32 s32 u64 s64 float str; size: largest text with its
  // terminator (0: as long as the value).
  SampleInstance& SetDbmConfig(int token, const std::string& type, const std::string& value,
                               int size = 0);
  SampleInstance& SetDbConfig(const std::string& dbname, int token, const std::string& type,
                              const std::string& value, int size = 0);
  // The message call gives result and text for sqlcode.
  SampleInstance& SetMessage(int sqlcode, int result, const std::string& text);
  // sqllib/adm/db2set: a link to the db2set program given.
  SampleInstance& InstallDb2set(const std::string& program);
  // sqllib/adm/db2uext2: a link to the user exit program given, which
  // archives to and retrieves from the directory archive (the instance fact
  // "userexit_archive"; created when missing).
  SampleInstance& InstallUserExit(const std::string& program, const std::string& archive);
  // The directory of the user exit's archive that holds the files of a
  // database partition: <archive>/<dbname>/NODEnnnn.
  std::string UserExitArchive(const std::string& dbname, int partition = 0);
  // Copies a log file into the user exit's archive of a database partition.
  SampleInstance& ArchiveThroughUserExit(const std::string& dbname, const std::string& logFile,
                                         int partition = 0);
  // sqllib/lib/libtsm.a: a link to the vendor library given, which then
  // stands in for the TSM client library.
  SampleInstance& InstallTsmLibrary(const std::string& library);

  // A database of this instance: system and local directory entries, a
  // database directory per partition with SQLDBCON, the catalog on the
  // catalog partition, and default configuration values.
  SampleDatabase CreateDatabase(const std::string& name, const DatabaseOptions& options = {});
  // A further alias of a database of this instance.
  SampleInstance& CatalogAlias(const std::string& alias, const SampleDatabase& database);
  // Node directory entries; server is the instance that answers for the
  // node (null: nobody answers, the host cannot be reached).
  SampleInstance& CatalogTcpipNode(const std::string& node, const std::string& host,
                                   const std::string& service, const SampleInstance* server);
  SampleInstance& CatalogLocalNode(const std::string& node, const SampleInstance& server);
  // An alias catalogued through a node; dbname is the alias at the server.
  SampleInstance& CatalogRemoteDatabase(const std::string& alias, const std::string& dbname,
                                        const std::string& node);
  // An entry of the recovery history of database dbname; returns its entry
  // number.
  std::int64_t AddHistory(const std::string& dbname, const HistoryEntry& entry);
  // Tables (with their columns) in the database's catalog; StandinCatalog
  // adds indexes and table spaces and drops objects.
  void AddTable(const SampleDatabase& database, const CatalogTable& table);
  void AddTables(const SampleDatabase& database, const std::vector<CatalogTable>& tables);

 private:
  void FillDatabase(const SampleDatabase& database, const DatabaseOptions& options);

  std::string m_home;
  std::string m_name;
  db2standin::Db* m_db = nullptr;
  int m_nextDirectory = 1;
};

// The sample the README's main command uses, below dir:
//   dir/db2inst1  instance db2inst1 with database SAMPLE (with an SMS and a
//                 DMS table space and their tables, SampleTablespaces.h, and
//                 their catalog, SampleCatalog.h),
//                 a node SRVNODE
//                 (TCP/IP, host dbhost.example.com) and the alias RSAMPLE
//                 for the database SAMPLE of that node; SAMPLE's history
//                 holds an offline backup on disk (two files) and an online
//                 one (one file), both written below dir/db2inst1/backups
//                 and backups2 (SampleBackups.h), backups in TSM and
//                 through a vendor library, and archived log files 0 to 2;
//                 its log path holds log files 0 to 4, 3 the first active
//                 with the user exit (db2uext2, when given) archiving to
//                 dir/db2inst1/userexit, which holds file 2
//   dir/db2srv1   instance db2srv1, the server behind SRVNODE
// db2set (may be empty) is linked into both instances.
//
// With a workload (Workload.h), SAMPLE's log is the workload's instead of
// files 0 to 4: installed by InstallWorkload after the sample's table spaces
// and backups, its archived files listed in the history in place of the
// sample's; no file goes through the user exit then.
struct SampleLayout {
  std::string clientHome;
  std::string clientInstance;
  std::string serverHome;
  std::string serverInstance;
  SampleDatabase sample;  // SAMPLE of the client instance
  std::shared_ptr<const WorkloadTruth> workload;  // what SAMPLE's log holds, with a workload
};
SampleLayout BuildSample(const std::string& dir, const std::string& db2set,
                         const std::string& db2uext2 = std::string(), const Workload* workload = nullptr);

}  // namespace testkit
