/*
 * Runs one report from option parsing to exit code inside RunToolMain, which supplies the listener
 * and the connection variable and turns exceptions into messages and exit code 1. Options are
 * applied, then checked, and only then is the database contacted, so a bad combination fails
 * without a connection. One report object passes through all these steps, and Connect has to
 * configure it before Run opens it.
 */
#include "logalyze/Logalyze.h"

#include <sql.h>
#include <unicode/ustream.h>

#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "db2access/DB2CLIConnection.h"
#include "foundation/BLConfig.h"
#include "foundation/BoundLogger.h"
#include "foundation/Exception.h"
#include "foundation/ExceptionArgs.h"
#include "foundation/QEVApplication.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "foundation/UIDirector.h"
#include "logalyze/ConsoleUIListener.h"
#include "logalyze/ToolMain.h"
#include "logalyze/LogalyzeOptions.h"
#include "logalyze/ToolOptions.h"
#include "reports/DB2DetLogReport.h"
#include "tabxlat/CommandLine.h"

QEV_REVISION(Logalyze);

int Logalyze::Main(int argc, const char* const* argv) {
  return RunToolMain(argc, argv, "logalyze", "usageLA", [&](ConsoleUIListener& listener,
                                                            DB2CLIConnection*& connection) {
    CommandLine cmd(argc, argv, LogalyzeOptions::c_szOptions, "-");
    cmd.Dump(Reg);
    LogalyzeOptions options;
    // Local to this body, so on return or on an exception the report is destroyed before
    // RunToolMain deletes the connection it was given.
    DB2DetLogReport report;
    // Help and version return before Check, so -h works without the -d that Check demands.
    switch (options.Apply(cmd, report, &listener)) {
      case LogalyzeOptions::HELP:
        PrintResourceText(std::cout, "versionLA");
        PrintResourceText(std::cout, "usageLA");
        PrintResourceText(std::cout, "helpLA");
        return 0;
      case LogalyzeOptions::VERSION:
        PrintResourceText(std::cout, "versionLA");
        return 0;
      case LogalyzeOptions::RUN:
        break;
    }
    options.Check(report);
    Connect(options, report, connection);
    Run(options, report);
    Reg.WriteDateTime();
    // The report and the script are whole; what they lack is said last.
    ToolOptions::FinishRun(report);
    return 0;
  });
}

void Logalyze::Connect(const LogalyzeOptions& options, DB2DetLogReport& report, DB2CLIConnection*& connection) {
  BoundLogger bl("Logalyze::Connect", "%s", options.GetDatabase());
  sqleSetTypeCtx(SQL_CTX_MULTI_MANUAL);
  // Stored in the caller's variable before Attach runs: if Attach or a later check throws,
  // RunToolMain still deletes it.
  connection = new DB2CLIConnection(options.GetDatabase(), options.GetUser(), options.GetPassword());
  if (options.GetPartition() != nullptr) connection->SetNodeNumber(options.GetPartition());
  connection->Attach();
  if (connection->IsRemote()) {
    Reg.Write("%s (alias for %s) is the remote database. we must set OptionX\n", connection->GetDatabaseAlias(),
              connection->GetDatabase());
    if (!options.HasLogPaths()) throw ExceptionArgs("QEV0347E");
    if (options.HasActiveInLogRange()) throw Exception("QEV0346E");
    if (!options.HasBackupPaths()) report.SetNeverAccessBackups(true);
    report.SetNeverAccessPageFiles(true);
    report.SetOptionX();
  } else {
    Reg.Write("%s (alias for %s) is the local database\n", connection->GetDatabaseAlias(), connection->GetDatabase());
  }
  report.SetConnection(connection);
  report.PreConfigure();
}

void Logalyze::Run(const LogalyzeOptions& options, DB2DetLogReport& report) {
  BoundLogger bl("Logalyze::Run", "%p", static_cast<void*>(&report));
  // Check refuses -I printouts together with -D or -Q, so testing them first cannot hide a
  // two-pass run.
  if (options.IsCatalogPrint() || options.IsHistoryPrint()) {
    report.Open();
    if (options.IsCatalogPrint()) report.PrintCatalog();
    if (options.IsHistoryPrint()) report.PrintHistory();
    report.Close();
  } else if (options.IsTwoPass()) {
    // Both passes print through the same report, first without detail and then with it; SoftClose
    // and SoftOpen part them, and the full Close comes only after the second.
    report.SetDetail(false);
    report.SetCatalogCheckAhead(true);
    report.Open();
    report.Print();
    report.SoftClose();
    report.SetDetail(true);
    report.SoftOpen();
    report.Print();
    report.Close();
  } else {
    report.Open();
    report.Print();
    report.Close();
  }
}
