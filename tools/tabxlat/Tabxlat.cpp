/*
 * Runs one extract or recovery from the command line to the exit code. Main prepares the
 * application, applies the options to a translator, has their combination checked and then calls
 * Connect and Run, which work on that same translator. Connect has to come first, since it gives
 * the translator its connection and configures it. Failures reach Main's handlers as exceptions
 * and become a message on standard error.
 */
#include "tabxlat/Tabxlat.h"

#include <sql.h>
#include <unicode/ustream.h>

#include <iostream>
#include <new>
#include <stdexcept>

#include "backup/DB2ObjTranslator.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/BLConfig.h"
#include "foundation/BoundLogger.h"
#include "foundation/Exception.h"
#include "foundation/ExceptionArgs.h"
#include "foundation/QEVApplication.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"
#include "tabxlat/CommandLine.h"
#include "tabxlat/TabxlatOptions.h"

QEV_REVISION(Tabxlat);


int Tabxlat::Main(int argc, const char* const* argv) {
  try {
    // Done ahead of the main try block, whose handlers rely on the application for their texts. A
    // failure here ends the program before the trace is started.
    QEVApplication* app = QEVApplication::getInstance(argc > 0 ? argv[0] : "tabxlat");
    app->GetResourceBundle();
  } catch (Exception& e) {
    std::cerr << e.GetErrorMessage() << std::endl;
    return 1;
  }

  // Starts as failure, so the handlers need not touch it; only a branch that completes sets 0.
  int rc = 1;
  DB2CLIConnection* connection = nullptr;
  {
    DB2ObjTranslator translator;
    Reg.Clear(true);
    Reg.WriteDateTime();
    BLConf.Dump(Reg);
    BoundLogger bl("::main", "argc=%d", argc);
    try {
      CommandLine cmd(argc, argv, TabxlatOptions::c_szOptions, "-");
      cmd.Dump(Reg);
      TabxlatOptions options;
      switch (options.Apply(cmd, translator)) {
        case TabxlatOptions::HELP:
          PrintResourceText(std::cout, "versionOX");
          PrintResourceText(std::cout, "usageOX");
          PrintResourceText(std::cout, "helpOX");
          rc = 0;
          break;
        case TabxlatOptions::VERSION:
          PrintResourceText(std::cout, "versionOX");
          rc = 0;
          break;
        case TabxlatOptions::RUN:
          options.Check();
          Connect(options, translator, connection);
          Run(options, translator);
          Reg.WriteDateTime();
          rc = 0;
          break;
      }
    } catch (ExceptionArgs& e) {
      // Flushing standard output first keeps text already printed ahead of the error message. Of
      // the handlers, this one alone adds the usage text.
      std::cout.flush();
      std::cerr << e.GetErrorMessage() << "\n";
      PrintResourceText(std::cerr, "usageOX");
    } catch (Exception& e) {
      std::cout.flush();
      std::cerr << e.GetErrorMessage() << std::endl;
    } catch (const std::bad_alloc&) {
      std::cout.flush();
      std::cerr << Exception("QEV0181E", __FILE_NAME__, __LINE__).GetErrorMessage() << std::endl;
    } catch (const std::exception& e) {
      std::cout.flush();
      std::cerr << "tabxlat: " << e.what() << std::endl;
    }
    bl.SetValue_int(rc);
  }
  // The translator (above) is gone before the connection it borrowed.
  delete connection;
  return rc;
}

void Tabxlat::Connect(const TabxlatOptions& options, DB2ObjTranslator& translator, DB2CLIConnection*& connection) {
  BoundLogger bl("Tabxlat::Connect", "%s", options.GetDatabase());
  sqleSetTypeCtx(SQL_CTX_MULTI_MANUAL);
  // Stored through Main's reference before Attach, so Main deletes the object even when a later
  // step throws.
  connection = new DB2CLIConnection(options.GetDatabase(), options.GetUser(), options.GetPassword());
  if (options.GetSourceNode() != nullptr) connection->SetNodeNumber(options.GetSourceNode());
  connection->Attach();
  if (connection->IsRemote()) throw ExceptionArgs("QEV0373E");
  translator.SetConnection(connection);
  translator.PreConfigure();
  // Source and target have to be the same node. With current node 0 and target 1, QEV0376E is
  // thrown carrying 0 and then 1.
  const int current = connection->GetCurrentNodeNumber();
  const int target = translator.GetTargetNodeNumber();
  if (target != current) {
    ExceptionArgs e("QEV0376E");
    e.AddParm(current).AddParm(target);
    throw e;
  }
}

void Tabxlat::Run(const TabxlatOptions& options, DB2ObjTranslator& translator) {
  BoundLogger bl("Tabxlat::Run", "%p", static_cast<void*>(&translator));
  // Relies on Check having passed: an extract then has an output name and one way of selecting
  // tables, a recovery has its translation map.
  if (options.IsExtract()) {
    translator.Open();
    translator.Extract(false);
    translator.Close();
  } else if (!translator.Recover()) {
    // A restore that did not succeed recovered nothing.
    throw Exception("QEV0274E", translator.GetRestoreRC());
  }
}
