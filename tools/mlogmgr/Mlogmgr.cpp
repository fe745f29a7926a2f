/*
 * Turns one mlogmgr command line into one run over a DB2MinilogSet. Main works inside a callback
 * of RunToolMain, which hands it the console listener and a connection pointer. Apply passes
 * option values to the set or keeps them in Options, where Run finds what it needs to choose its
 * path. Run creates the connection, gives it to the set and then lists, generates SQL or builds.
 * Errors leave these steps as exceptions.
 */
#include "mlogmgr/Mlogmgr.h"

#include <sql.h>
#include <unicode/ustream.h>

#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "db2access/DB2CLIConnection.h"
#include "foundation/BLConfig.h"
#include "foundation/BoundLogger.h"
#include "foundation/Exception.h"
#include "foundation/ExceptionArgs.h"
#include "foundation/FileHelpers.h"
#include "foundation/QEVApplication.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/UIDirector.h"
#include "logalyze/ConsoleUIListener.h"
#include "logalyze/ToolMain.h"
#include "logalyze/ToolOptions.h"
#include "reports/DB2MinilogSet.h"
#include "tabxlat/CommandLine.h"

QEV_REVISION(Mlogmgr);

const char* const Mlogmgr::c_szOptions = "b:B:c:d:e:f:F:G:IhkKl:L:Mm:n:N:o:O:p?Pq:rs:St:T:u:vw:W:YZ";

namespace {

enum class Action { kRun, kHelp, kVersion };

// What the command line asks for besides the minilog set's options.
struct Options {
  std::string database, user, password, partition;
  // These tell an option that was not given from one given with an empty value: Run passes null to
  // the connection for a missing user or password.
  bool hasDatabase = false, hasUser = false, hasPassword = false, hasPartition = false;
  bool backupPaths = false, sql = false, info = false, neverBackups = false, logPaths = false,
       neverPageFiles = false;
  std::vector<std::string> backups;

  ~Options() {
    // The password leaves no copy behind in memory given back to the heap.
    volatile char* p = password.data();
    // Through a volatile pointer the compiler may not drop these writes as dead stores.
    for (size_t i = 0; i < password.size(); ++i) p[i] = '\0';
  }
};

// Options take effect in command-line order, and the first -h or -v ends the walk: "-v -h" asks
// for the version, while a refused value ahead of -h throws before -h is seen.
Action Apply(const CommandLine& cmd, DB2MinilogSet& set, Options& o, ConsoleUIListener& listener) {
  for (int i = 0; i < cmd.GetSize(); ++i) {
    const char* key = cmd.GetKey(i);
    const char* value = cmd.GetParam(i);
    // Flags pass this check too, because the value stored for them is szNotParam and not null.
    if (key == nullptr || value == nullptr) continue;
    const std::string text = value;
    switch (key[0]) {
      case 'b':
        // A begin time also asks for regeneration, just as -r does.
        set.SetBeginDateTime(text);
        set.SetRegenerate(true);
        break;
      case 'B':
        // Paths of a second -B add to those of the first.
        SplitPathsStrBySemicolon(value, o.backups, false, nullptr);
        set.SetBackupBasePaths(o.backups);
        o.backupPaths = true;
        break;
      case 'c': set.SetCommitScope(value); break;
      case 'd':
        o.database = text;
        o.hasDatabase = true;
        break;
      case 'e': set.SetEndDateTime(text); break;
      case 'f': set.SetSQLFileName(PathOption('f', value)); break;
      case 'F': set.SetFID(text); break;
      case 'G': set.SetReconstructionDirection(value); break;
      case 'h': return Action::kHelp;
      case 'I': o.info = true; break;
      case 'k': set.SetNoNewMinilogs(true); break;
      case 'K':
        set.SetNeverAccessBackups(true);
        o.neverBackups = true;
        break;
      case 'l': set.SetTableList(value); break;
      case 'L':
        set.SetUserLogPath(PathOption('L', value));
        o.logPaths = true;
        break;
      case 'M': set.SetLiteMetaInfo(true); break;
      case 'm': set.SetMinilogsPath(text); break;
      case 'n': set.SetTablename(value); break;
      case 'N': set.SetNodegroup(value); break;
      case 'o': set.SetOwner(value); break;
      case 'O':
        o.partition = text;
        o.hasPartition = true;
        break;
      case 'p':
        o.password = text;
        o.hasPassword = true;
        break;
      case 'P': set.SetPrepareRecords(true); break;
      case 'q':
        ToolOptions::SetSQLGen(set, value);
        o.sql = true;
        break;
      case 'r': set.SetRegenerate(true); break;
      case 's': set.SetSysStoragePath(text); break;
      case 'S': set.SetSysIgnore(true); break;
      case 't': set.SetTablespace(value); break;
      case 'T': set.SetTID(text); break;
      case 'u':
        o.user = text;
        o.hasUser = true;
        break;
      case 'v': return Action::kVersion;
      case 'w': set.SetWorkPath(PathOption('w', value)); break;
      case 'W': ToolOptions::SetOutputCodePage(set, value, &listener); break;
      case 'Y':
        set.SetNeverAccessPageFiles(true);
        o.neverPageFiles = true;
        break;
      case 'Z': set.SetEraseSysStorages(true); break;
      default: break;
    }
  }
  return Action::kRun;
}

void Run(DB2MinilogSet& set, Options& o, DB2CLIConnection*& connection) {
  // The catalog is kept per database: a listing needs one as much as a
  // build does.
  if (!o.hasDatabase) throw ExceptionArgs("QEV0321E");
  // Checked before the first DB2 call, so this usage error costs no connection.
  if (o.hasPassword && !o.hasUser) throw ExceptionArgs("QEV0330E");
  // Comes before the connection is created, because DB2 expects the context type to be set ahead
  // of other work in the process. With this type the application manages its contexts itself.
  sqleSetTypeCtx(SQL_CTX_MULTI_MANUAL);
  // Stored through the caller's reference before Attach, so the caller holds the object even when
  // a later step throws.
  connection = new DB2CLIConnection(o.database.c_str(), o.hasUser ? o.user.c_str() : nullptr,
                                    o.hasPassword ? o.password.c_str() : nullptr);
  if (o.hasPartition) connection->SetNodeNumber(o.partition.c_str());
  connection->Attach();
  // On a remote instance the log path has to come from -L, and page files are ruled out. Backups
  // are ruled out as well unless -B names where they are.
  if (connection->IsRemote()) {
    if (!o.logPaths) throw ExceptionArgs("QEV0347E");
    if (!o.backupPaths) set.SetNeverAccessBackups(true);
    set.SetNeverAccessPageFiles(true);
    set.SetOptionX();
  }
  set.SetConnection(connection);
  // Runs once the options, the remote settings and the connection are all in the set.
  set.PreConfigure();
  // -I wins over -q: the listing returns here, before any script or build is started.
  if (o.info) {
    connection->Connect();
    set.CheckCatalogDir();
    set.OpenCatalog(true);
    set.PrintInfo();
    return;
  }
  // With both -K and -Y given, -P is switched off wherever it stood on the command line.
  if (o.neverBackups && o.neverPageFiles) set.SetPrepareRecords(false);
  if (o.sql) {
    set.Open(true);
    set.GenerateSQL();
    set.Close(false);
  } else {
    set.Open(false);
    set.Build();
    set.Close(true);
  }
}

}  // namespace

int Mlogmgr::Main(int argc, const char* const* argv) {
  return RunToolMain(argc, argv, "mlogmgr", "usageMM", [&](ConsoleUIListener& listener,
                                                           DB2CLIConnection*& connection) {
    CommandLine cmd(argc, argv, c_szOptions, "-");
    cmd.Dump(Reg);
    // Local to the callback, so the set is destroyed on return or throw, while the connection it
    // was given is still reachable through the caller's pointer.
    DB2MinilogSet set;
    Options options;
    switch (Apply(cmd, set, options, listener)) {
      case Action::kHelp:
        PrintResourceText(std::cout, "versionMM");
        PrintResourceText(std::cout, "usageMM");
        PrintResourceText(std::cout, "helpMM");
        return 0;
      case Action::kVersion:
        PrintResourceText(std::cout, "versionMM");
        return 0;
      case Action::kRun:
        break;
    }
    Run(set, options, connection);
    Reg.WriteDateTime();
    // A build stopped by a signal saved what it finished; the run still did
    // not complete. Scripts are whole; what they lack is said last.
    ToolOptions::FinishRun(set);
    return 0;
  });
}
