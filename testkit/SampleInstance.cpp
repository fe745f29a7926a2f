/*
 * Creates instance homes on disk and records their facts as rows in a SQLite state database that
 * each SampleInstance owns. The setters and catalog methods each write rows through that one
 * connection, and many return the instance so that calls can be chained. CreateDatabase works out
 * names and partitions, then lets FillDatabase write the directory entries, files, catalog and
 * configuration inside one transaction. BuildSample puts it all together for a server and a
 * client; its order matters, because later steps use the log path, files and archive directory
 * that earlier ones set up.
 */
#include "SampleInstance.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "LogFileWriter.h"
#include "SampleBackups.h"
#include "SampleCatalog.h"
#include "SampleTablespaces.h"
#include "StandinCatalog.h"
#include "StandinState.h"
#include "Workload.h"

namespace fs = std::filesystem;
using db2standin::Db;
using db2standin::Stmt;

namespace testkit {
namespace {

// The cast to unsigned char is needed because toupper is undefined for negative char values, which
// bytes above 127 can be.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// SQLDBCON: the database seed is the 4 bytes at offset 36, in the host's
// byte order; the rest of the file is not read.
void WriteSeedFile(const std::string& path, std::uint32_t seed) {
  unsigned char bytes[512] = {};
  // Copies the seed in native order: on a little-endian host 0x5EED0001 becomes the bytes 01 00 ED
  // 5E at offsets 36 to 39.
  std::memcpy(bytes + 36, &seed, sizeof seed);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot create " + path);
  bool ok = std::fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
  // fclose stands first so that the file is closed even after a short write; its result counts
  // too, since buffered bytes may fail to reach the disk only then.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) throw std::runtime_error("cannot write " + path);
}

// The recovery history of the sample database: a full offline backup in
// two files on disk, an online backup on disk (both written by
// SampleBackups), an online backup in TSM, an incremental backup through
// a vendor library, and log files 0 and 1 archived to disk (in the log
// path), 2 through the user exit.
void AddSampleHistory(SampleInstance& instance, const std::string& dbname, const std::string& home,
                      bool archivedLogs) {
  // The entries below are built by copying an earlier one and changing fields, so a field set on
  // full carries over to the later backups unless it is overwritten.
  const std::vector<std::string> spaces = SampleBackupTablespaceNames();
  HistoryEntry full;
  full.start = kSampleOfflineBackup;
  full.end = "20040301121500";
  full.firstLog = "S0000000.LOG";
  full.lastLog = "S0000000.LOG";
  full.backupId = kSampleOfflineBackup;
  full.location = home + "/backups";
  full.tablespaces = spaces;
  full.commandText = "BACKUP DATABASE " + dbname + " TO " + home + "/backups, " + home + "/backups2";
  instance.AddHistory(dbname, full);
  // The second file of the same backup: same start, so the sequence number is what tells the two
  // object parts apart, ending in 001 and 002.
  full.sequence = 2;
  full.location = home + "/backups2";
  instance.AddHistory(dbname, full);

  HistoryEntry onlineDisk = full;
  // full now describes its second file, so the copy has to go back to sequence 1.
  onlineDisk.sequence = 1;
  onlineDisk.opType = 'N';
  onlineDisk.start = onlineDisk.backupId = kSampleOnlineBackup;
  onlineDisk.end = "20040302114000";
  onlineDisk.firstLog = onlineDisk.lastLog = "S0000001.LOG";
  onlineDisk.location = home + "/backups";
  onlineDisk.commandText = "BACKUP DATABASE " + dbname + " ONLINE TO " + home + "/backups";
  instance.AddHistory(dbname, onlineDisk);

  HistoryEntry online = full;
  online.sequence = 1;
  online.opType = 'N';
  online.deviceType = 'A';
  online.start = online.backupId = "20040302130000";
  online.end = "20040302131000";
  online.firstLog = "S0000001.LOG";
  online.lastLog = "S0000002.LOG";
  // Cleared because the copy would otherwise keep the backups2 directory, and this backup is not
  // on disk.
  online.location = "";
  online.commandText = "BACKUP DATABASE " + dbname + " ONLINE USE TSM";
  instance.AddHistory(dbname, online);

  HistoryEntry incremental = online;
  incremental.opType = 'I';
  incremental.deviceType = 'O';
  incremental.start = incremental.backupId = "20040303090000";
  incremental.end = "20040303090500";
  incremental.firstLog = incremental.lastLog = "S0000003.LOG";
  incremental.location = "/opt/vendor/lib/libbackup.so";
  incremental.commandText = "BACKUP DATABASE " + dbname + " INCREMENTAL LOAD /opt/vendor/lib/libbackup.so";
  instance.AddHistory(dbname, incremental);

  // With a workload the caller passes false, so the sample's own log entries do not mix with those
  // of the workload.
  if (!archivedLogs) return;
  // Archived to disk in the database's log path, where the log files stay.
  std::string logPath =
      instance.Db().QueryText("SELECT value FROM db_cfg WHERE token = 103 AND dbname = ?", dbname)
          .value_or(home + "/");
  // File 0 gives S0000000.LOG at 20040302100000 and file 2 gives S0000002.LOG at 20040302120000.
  // The digit is pasted into both strings, so this scheme holds for files 0 to 9 only.
  for (int file = 0; file < 3; ++file) {
    const std::string name = "S000000" + std::to_string(file) + ".LOG";
    const std::string start = "200403021" + std::to_string(file) + "0000";
    HistoryEntry log;
    log.operation = 'X';
    log.opType = '1';
    log.deviceType = file < 2 ? 'D' : 'U';
    log.start = start;
    log.end = start;
    log.firstLog = log.lastLog = name;
    // logPath must end in a slash, as the value stored by FillDatabase does, because the file name
    // is appended directly.
    log.location = file < 2 ? logPath + name : "";
    instance.AddHistory(dbname, log);
  }
}

}  // namespace

// Callers append file names straight to the result and rely on its trailing slash.
std::string SampleDatabase::Path(int partition) const {
  return db2standin::DatabasePath(drive, instance, partition, dirName);
}

// There is one catalog file per database, on the catalog partition, whichever partition the caller
// is working with.
std::string SampleDatabase::CatalogFile() const {
  return Path(catalogNode) + db2standin::kCatalogFile;
}

SampleInstance::SampleInstance(std::string home, std::string name)
    : m_home(std::move(home)), m_name(std::move(name)) {
  // SQLite creates a missing file but not a missing directory, so this comes before the state is
  // opened.
  fs::create_directories(Sqllib());
  // The type is qualified because inside this class plain Db finds the member function; before a
  // :: functions are ignored, so Db::Mode still works.
  m_db = new db2standin::Db(StateFile(), Db::Mode::Create);
  // Test fixtures need no durability across a crash.
  m_db->Exec("PRAGMA synchronous=OFF");
  // Runs on each open, including that of an existing state, so the statements must tolerate tables
  // that are already there.
  m_db->Exec(db2standin::InstanceSchemaSql());
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"name", m_name},
           {"signature", "SQL08020"},
           {"platform", "DB2/LINUX"},
           {"codepage", "1208"},
           {"country", "1"},
           {"attach_tokens", "9"}}) {
    // OR IGNORE keeps these as defaults: reopening a home does not undo a value changed earlier
    // through Set.
    Stmt insert(m_db->Handle(), "INSERT OR IGNORE INTO instance (key, value) VALUES (?, ?)");
    insert.Bind(1, key).Bind(2, value).Run();
  }
  Stmt count(m_db->Handle(), "SELECT count(*) FROM local_db_directory");
  count.Step();
  // Continues the numbering of an existing state: with two databases recorded, the next directory
  // is SQL00003. Aliases are not counted, because CatalogAlias adds no row to this table.
  m_nextDirectory = static_cast<int>(count.Int(0)) + 1;
}

// Defined here because the header only forward-declares Db. The statements in this class are local
// objects, so none is left open when the connection goes.
SampleInstance::~SampleInstance() { delete m_db; }

std::string SampleInstance::StateFile() const { return db2standin::StatePath(m_home); }

db2standin::Db& SampleInstance::Db() { return *m_db; }

SampleInstance& SampleInstance::Set(const std::string& key, const std::string& value) {
  Stmt(m_db->Handle(), "INSERT OR REPLACE INTO instance (key, value) VALUES (?, ?)")
      .Bind(1, key)
      .Bind(2, value)
      .Run();
  return *this;
}

// Replaces the whole list. CreateDatabase reads it once, so set it beforehand; databases that
// exist already keep their partitions. An empty list makes later databases use partition 0.
SampleInstance& SampleInstance::SetPartitions(const std::vector<int>& partitions) {
  m_db->Exec("DELETE FROM partitions");
  for (int number : partitions) {
    Stmt(m_db->Handle(), "INSERT INTO partitions (number) VALUES (?)").Bind(1, number).Run();
  }
  return *this;
}

// Only the name is folded, so db2comm and DB2COMM share one row; the value is stored as given.
SampleInstance& SampleInstance::SetRegistry(const std::string& name, const std::string& value) {
  Stmt(m_db->Handle(), "INSERT OR REPLACE INTO registry (name, value) VALUES (?, ?)")
      .Bind(1, Upper(name))
      .Bind(2, value)
      .Run();
  return *this;
}

SampleInstance& SampleInstance::SetDbmConfig(int token, const std::string& type,
                                             const std::string& value, int size) {
  Stmt(m_db->Handle(),
       "INSERT OR REPLACE INTO dbm_cfg (token, type, value, size) VALUES (?, ?, ?, ?)")
      .Bind(1, token)
      .Bind(2, type)
      .Bind(3, value)
      .Bind(4, size)
      .Run();
  return *this;
}

// Unlike AddHistory this does not fold dbname to upper case, so pass the stored name, such as
// SAMPLE, or the row will not be found under it.
SampleInstance& SampleInstance::SetDbConfig(const std::string& dbname, int token,
                                            const std::string& type, const std::string& value,
                                            int size) {
  Stmt(m_db->Handle(),
       "INSERT OR REPLACE INTO db_cfg (dbname, token, type, value, size) VALUES (?, ?, ?, ?, ?)")
      .Bind(1, dbname)
      .Bind(2, token)
      .Bind(3, type)
      .Bind(4, value)
      .Bind(5, size)
      .Run();
  return *this;
}

SampleInstance& SampleInstance::SetMessage(int sqlcode, int result, const std::string& text) {
  Stmt(m_db->Handle(), "INSERT OR REPLACE INTO messages (sqlcode, result, text) VALUES (?, ?, ?)")
      .Bind(1, sqlcode)
      .Bind(2, result)
      .Bind(3, text)
      .Run();
  return *this;
}

// An old link is removed first, as create_symlink fails on an existing name. The target is made
// absolute because a relative one would be resolved from the adm directory, not from the current
// one.
SampleInstance& SampleInstance::InstallDb2set(const std::string& program) {
  fs::path adm = fs::path(Sqllib()) / "adm";
  fs::create_directories(adm);
  fs::path link = adm / "db2set";
  std::error_code ignored;
  fs::remove(link, ignored);
  fs::create_symlink(fs::absolute(program), link);
  return *this;
}

// Also records the archive as an absolute path, which keeps it valid after a change of working
// directory; UserExitArchive reads it back.
SampleInstance& SampleInstance::InstallUserExit(const std::string& program, const std::string& archive) {
  fs::path adm = fs::path(Sqllib()) / "adm";
  fs::create_directories(adm);
  fs::path link = adm / "db2uext2";
  std::error_code ignored;
  fs::remove(link, ignored);
  fs::create_symlink(fs::absolute(program), link);
  fs::create_directories(archive);
  return Set("userexit_archive", fs::absolute(archive).string());
}

// Throws until InstallUserExit or Set has given the archive. For archive /tmp/a, database sample
// and partition 0 the result is /tmp/a/SAMPLE/NODE0000; the directory itself is not created here.
std::string SampleInstance::UserExitArchive(const std::string& dbname, int partition) {
  std::string archive =
      m_db->QueryText("SELECT value FROM instance WHERE key = ?", "userexit_archive").value_or("");
  if (archive.empty()) throw std::runtime_error("the instance has no user exit archive");
  char node[16];
  std::snprintf(node, sizeof node, "NODE%04d", partition);
  return archive + "/" + Upper(dbname) + "/" + node;
}

// Needs the archive to be set first. The copy keeps the log's file name and replaces an earlier
// copy, so repeating the call is harmless.
SampleInstance& SampleInstance::ArchiveThroughUserExit(const std::string& dbname, const std::string& logFile,
                                                      int partition) {
  fs::path dir = UserExitArchive(dbname, partition);
  fs::create_directories(dir);
  fs::copy_file(logFile, dir / fs::path(logFile).filename(), fs::copy_options::overwrite_existing);
  return *this;
}

SampleInstance& SampleInstance::InstallTsmLibrary(const std::string& library) {
  fs::path lib = fs::path(Sqllib()) / "lib";
  fs::create_directories(lib);
  fs::path link = lib / "libtsm.a";
  std::error_code ignored;
  fs::remove(link, ignored);
  fs::create_symlink(fs::absolute(library), link);
  return *this;
}

// Names are folded to upper case here, and FillDatabase relies on that. codeset and codepage are
// independent options that nothing compares, so a caller who changes one has to change the other.
SampleDatabase SampleInstance::CreateDatabase(const std::string& name,
                                              const DatabaseOptions& options) {
  SampleDatabase database;
  database.instance = m_name;
  database.name = Upper(name);
  database.alias = options.alias.empty() ? database.name : Upper(options.alias);
  database.drive = options.drive.empty() ? m_home : options.drive;
  char dirName[16];
  // The modulo keeps the number to five digits so that the name fits dirName. The counter also
  // advances when creation fails later, which leaves a gap in the numbers.
  std::snprintf(dirName, sizeof dirName, "SQL%05d", m_nextDirectory++ % 100000);
  database.dirName = dirName;
  database.seed = options.seed;
  database.codepage = options.codepage;

  Stmt partitions(m_db->Handle(), "SELECT number FROM partitions ORDER BY number");
  while (partitions.Step()) database.partitions.push_back(static_cast<int>(partitions.Int(0)));
  // At least one partition is guaranteed from here on, which the calls to front() depend on.
  if (database.partitions.empty()) database.partitions.push_back(0);
  database.catalogNode = options.catalogNode >= 0 ? options.catalogNode : database.partitions.front();

  // The directory and configuration rows appear together or not at all. The rollback covers the
  // state database only; directories and the catalog file made before an exception stay on disk.
  m_db->Exec("BEGIN");
  try {
    FillDatabase(database, options);
  } catch (...) {
    m_db->Exec("ROLLBACK");
    throw;
  }
  m_db->Exec("COMMIT");
  return database;
}

void SampleInstance::FillDatabase(const SampleDatabase& database, const DatabaseOptions& options) {
  Stmt(m_db->Handle(),
       "INSERT INTO db_directory (alias, dbname, type, drive, cat_node) VALUES (?, ?, '0', ?, ?)")
      .Bind(1, database.alias)
      .Bind(2, database.name)
      .Bind(3, database.drive)
      .Bind(4, database.catalogNode)
      .Run();
  Stmt(m_db->Handle(),
       "INSERT INTO local_db_directory (drive, dbname, alias, intname, type, cat_node) "
       "VALUES (?, ?, ?, ?, '2', ?)")
      .Bind(1, database.drive)
      .Bind(2, database.name)
      .Bind(3, database.alias)
      .Bind(4, database.dirName)
      .Bind(5, database.catalogNode)
      .Run();

  // Directories are made for the listed partitions only, so a catalogNode chosen in the options
  // should be one of them: the catalog file goes into its directory next.
  for (int partition : database.partitions) {
    std::string path = database.Path(partition);
    fs::create_directories(path);
    fs::create_directories(path + "SQLOGDIR");
    WriteSeedFile(path + "SQLDBCON", database.seed);
  }

  StandinCatalog::CreateSchema(database.CatalogFile());

  // One log path is stored for the whole database, that of its first partition. The closing slash
  // matters to AddSampleHistory.
  std::string logPath = database.Path(database.partitions.front()) + "SQLOGDIR/";
  const std::string& db = database.name;
  SetDbConfig(db, 23, "u16", "0");                      // log retain
  SetDbConfig(db, 24, "u16", "0");                      // user exit
  SetDbConfig(db, 92, "u32", "1000");                   // log file size (4 KiB pages)
  SetDbConfig(db, 103, "str", logPath, 243);            // log path
  // 13 is the 12 characters of the name plus the terminator.
  SetDbConfig(db, 105, "str", "S0000000.LOG", 13);      // first active log file
  SetDbConfig(db, 112, "u16", "0");
  SetDbConfig(db, 113, "u16", "0");
  SetDbConfig(db, 120, "str", options.codeset, 18);     // code set
  SetDbConfig(db, 121, "str", "US", 5);                 // territory
  SetDbConfig(db, 503, "u16", "0");
  // The TSM settings, empty as in a database that names none: owner, node
  // name, management class, password.
  SetDbConfig(db, 305, "str", "", 65);
  SetDbConfig(db, 306, "str", "", 65);
  SetDbConfig(db, 307, "str", "", 31);
  SetDbConfig(db, 501, "str", "", 65);
  SetDbConfig(db, 822, "str", "OFF", 253);              // first log archive method
  SetDbConfig(db, 823, "str", "OFF", 253);

  if (options.sampleTables) {
    // The catalog is a file of its own with its own connection, so these writes are not part of
    // the transaction on the state database.
    StandinCatalog catalog(database.CatalogFile(), database.codepage);
    AddToCatalog(catalog, SampleCatalog(Upper(m_name)));
  }
}

// Adds a system directory row only; the alias shares the drive and files of the existing database.
SampleInstance& SampleInstance::CatalogAlias(const std::string& alias,
                                             const SampleDatabase& database) {
  Stmt(m_db->Handle(),
       "INSERT INTO db_directory (alias, dbname, type, drive, cat_node) VALUES (?, ?, '0', ?, ?)")
      .Bind(1, Upper(alias))
      .Bind(2, database.name)
      .Bind(3, database.drive)
      .Bind(4, database.catalogNode)
      .Run();
  return *this;
}

// Only the server's name and home are copied, so the server object need not outlive the call. A
// null server leaves both empty.
SampleInstance& SampleInstance::CatalogTcpipNode(const std::string& node, const std::string& host,
                                                 const std::string& service,
                                                 const SampleInstance* server) {
  Stmt(m_db->Handle(),
       "INSERT INTO node_directory (node, protocol, hostname, service, instance, server_home) "
       "VALUES (?, 3, ?, ?, ?, ?)")
      .Bind(1, Upper(node))
      .Bind(2, host)
      .Bind(3, service)
      .Bind(4, server ? server->Name() : std::string())
      .Bind(5, server ? server->Home() : std::string())
      .Run();
  return *this;
}

SampleInstance& SampleInstance::CatalogLocalNode(const std::string& node,
                                                 const SampleInstance& server) {
  Stmt(m_db->Handle(),
       "INSERT INTO node_directory (node, protocol, instance, server_home) VALUES (?, 6, ?, ?)")
      .Bind(1, Upper(node))
      .Bind(2, server.Name())
      .Bind(3, server.Home())
      .Run();
  return *this;
}

// A type 1 row names a node instead of a drive. Neither the node nor the remote database is
// checked, so they may be added in any order.
SampleInstance& SampleInstance::CatalogRemoteDatabase(const std::string& alias,
                                                      const std::string& dbname,
                                                      const std::string& node) {
  Stmt(m_db->Handle(),
       "INSERT INTO db_directory (alias, dbname, type, node) VALUES (?, ?, '1', ?)")
      .Bind(1, Upper(alias))
      .Bind(2, Upper(dbname))
      .Bind(3, Upper(node))
      .Run();
  return *this;
}

// The object part is the start followed by three digits: 20040302130000 with sequence 1 gives
// 20040302130000001.
std::int64_t SampleInstance::AddHistory(const std::string& dbname, const HistoryEntry& entry) {
  char sequence[8];
  std::snprintf(sequence, sizeof sequence, "%03d", entry.sequence % 1000);
  std::string tablespaces;
  // Each name ends in a newline, the last one too; an empty list gives an empty string.
  for (const std::string& name : entry.tablespaces) tablespaces += name + "\n";
  Stmt insert(m_db->Handle(),
              "INSERT INTO history (dbname, node, operation, object, optype, status, device_type, "
              "object_part, end_time, first_log, last_log, backup_id, tbl_qualifier, tbl_name, "
              "location, comment, cmd_text, tablespaces, last_lsn, sqlcode, sqlstate, "
              "fetch_sqlcode) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
              "?, ?)");
  insert.Bind(1, Upper(dbname)).Bind(2, entry.partition);
  // The bind order has to follow the column list: the five codes take parameters 3 to 7 and the
  // twelve texts 8 to 19, which is why the numbers start at 20 below. A new column shifts all that
  // follow it.
  int index = 3;
  for (char code : {entry.operation, entry.object, entry.opType, entry.status, entry.deviceType}) {
    insert.Bind(index++, std::string(1, code));
  }
  for (const std::string& text :
       {entry.start + sequence, entry.end, entry.firstLog, entry.lastLog, entry.backupId,
        entry.tableQualifier, entry.tableName, entry.location, entry.comment, entry.commandText,
        tablespaces, entry.lastLsn}) {
    insert.Bind(index++, text);
  }
  insert.Bind(20, entry.sqlcode).Bind(21, entry.sqlstate).Bind(22, entry.fetchSqlcode);
  insert.Run();
  // The row id belongs to the last insert on this connection, so it is read before anything else
  // can insert.
  return sqlite3_last_insert_rowid(m_db->Handle());
}

void SampleInstance::AddTable(const SampleDatabase& database, const CatalogTable& table) {
  AddTables(database, {table});
}

void SampleInstance::AddTables(const SampleDatabase& database,
                               const std::vector<CatalogTable>& tables) {
  // Opens the catalog for this one statement and closes it again; passing many tables at once
  // avoids reopening the file for each.
  StandinCatalog(database.CatalogFile(), database.codepage).AddTables(tables);
}

// db2set and db2uext2 may be empty, which skips their links. A null workload selects the sample's
// own log files and archive entries.
SampleLayout BuildSample(const std::string& dir, const std::string& db2set, const std::string& db2uext2,
                         const Workload* workload) {
  SampleLayout layout{dir + "/db2inst1", "db2inst1", dir + "/db2srv1", "db2srv1", {}, nullptr};
  SampleInstance server(layout.serverHome, layout.serverInstance);
  // Replaces the 1208 that the constructor stored, so the server's code page matches that of its
  // database below.
  server.Set("codepage", "819");
  DatabaseOptions serverOptions;
  serverOptions.seed = 0x5EED0002;
  serverOptions.codeset = "ISO8859-1";
  serverOptions.codepage = 819;
  server.CreateDatabase("SAMPLE", serverOptions);

  SampleInstance client(layout.clientHome, layout.clientInstance);
  // The restore buffer size (4 KB pages) that every instance's
  // configuration holds; a TSM or vendor session asks for it when it opens.
  for (SampleInstance* instance : {&server, &client}) instance->SetDbmConfig(19, "u32", "1024");
  SampleDatabase sample = client.CreateDatabase("SAMPLE");
  layout.sample = sample;
  // Archived and active log files in the log path.
  std::string logPath = sample.Path(sample.partitions.front()) + "SQLOGDIR";
  // WriteSampleLog returns the name that is stored as the first active log file, in place of the
  // S0000000.LOG set by CreateDatabase.
  if (!workload) client.SetDbConfig("SAMPLE", 105, "str", WriteSampleLog(logPath), 13);
  const SampleTablespaceContent content = AddSampleTablespaces(client, sample);
  // Takes the content returned by AddSampleTablespaces, so the table spaces must be added first.
  WriteSampleBackups(layout.clientHome, sample, content);
  if (workload) layout.workload = std::make_shared<const WorkloadTruth>(InstallWorkload(client, sample, *workload));
  client.CatalogTcpipNode("SRVNODE", "dbhost.example.com", "50000", &server);
  client.CatalogRemoteDatabase("RSAMPLE", "SAMPLE", "SRVNODE");
  client.SetRegistry("DB2COMM", "TCPIP");
  server.SetRegistry("DB2COMM", "TCPIP");
  // Runs after CreateDatabase, since it reads the log path from the configuration. The home passed
  // is the one given to WriteSampleBackups, so the history's disk locations lie below the same
  // directory.
  AddSampleHistory(client, "SAMPLE", layout.clientHome, workload == nullptr);
  if (!db2set.empty()) {
    client.InstallDb2set(db2set);
    server.InstallDb2set(db2set);
  }
  if (!db2uext2.empty()) {
    // Must precede the copy below, which looks up the archive directory recorded here.
    client.InstallUserExit(db2uext2, layout.clientHome + "/userexit");
    // File 2 went to the archive through the user exit (as the history says).
    if (!workload) client.ArchiveThroughUserExit("SAMPLE", logPath + "/" + LogFileName(2));
  }
  return layout;
}

}  // namespace testkit
