#ifndef QEV_TABXLAT_TABXLAT_H
#define QEV_TABXLAT_TABXLAT_H

class DB2CLIConnection;
class DB2ObjTranslator;
class TabxlatOptions;

// The tabxlat program: extracts tables of a backup image into IXF or DEL
// files (-e), or recovers table objects of a backup image into a target
// database under translated ids (-X without -e). It shows no report
// events: only the version, usage and help texts and error messages.
class Tabxlat {
 public:
  // The whole program; its exit code: 0 after a run, -h or -v, 1 after any
  // failure, a restore that did not succeed included.
  static int Main(int argc, const char* const* argv);

 private:
  // Connects to the source database and configures the translator; the
  // connection is created into connection, which the caller deletes.
  static void Connect(const TabxlatOptions& options, DB2ObjTranslator& translator, DB2CLIConnection*& connection);
  static void Run(const TabxlatOptions& options, DB2ObjTranslator& translator);
};

#endif
