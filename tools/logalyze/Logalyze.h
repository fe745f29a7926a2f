#ifndef QEV_LOGALYZE_LOGALYZE_H
#define QEV_LOGALYZE_LOGALYZE_H

class DB2CLIConnection;
class DB2DetLogReport;
class LogalyzeOptions;

// The logalyze program: reads its options, connects the detailed report to
// the database and runs the summary pass, the detailed pass, both, or the
// printouts of the log catalog and the table history. Report lines reach
// the console through the console listener.
class Logalyze {
 public:
  // The whole program; its exit code: 0 after a run, -h or -v, 1 after any
  // failure or an interrupted run.
  static int Main(int argc, const char* const* argv);

 private:
  // Connects and configures the report: the connection is created into
  // connection, which the caller deletes after the report.
  static void Connect(const LogalyzeOptions& options, DB2DetLogReport& report, DB2CLIConnection*& connection);
  // The run mode the options ask for.
  static void Run(const LogalyzeOptions& options, DB2DetLogReport& report);
};

#endif
