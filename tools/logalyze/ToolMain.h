#ifndef QEV_LOGALYZE_TOOLMAIN_H
#define QEV_LOGALYZE_TOOLMAIN_H

// What logalyze and mlogmgr share around their run: the application object
// and its bundle, the console listener, the trace's start, and the handling
// of failures (the usage text after a usage error only; exit code 1). The
// connection the run creates is deleted after everything the run built.
#include <unicode/ustream.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iostream>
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
#include "foundation/UIDirector.h"
#include "logalyze/ConsoleUIListener.h"
#include "tabxlat/CommandLine.h"

// Runs the tool's body and returns its exit code: the body's, or 1 after a
// failure. name is the program's name for argv[0] and for the C++ library's
// own failures; usageKey the bundle key of its usage text.
inline int RunToolMain(int argc, const char* const* argv, const char* name, const char* usageKey,
                       const std::function<int(ConsoleUIListener&, DB2CLIConnection*&)>& body) {
  // A report runs to hundreds of megabytes in lines of a hundred bytes: into
  // a file or a pipe it goes in large blocks (stdio's default is a block of
  // 4 KB). A terminal keeps its line buffering. Messages to stderr flush
  // stdout first (ConsoleUIListener::status and the failures below), so that
  // both keep their order where they meet.
  if (isatty(STDOUT_FILENO) == 0) {
    static char buffer[256 * 1024];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  }
  try {
    QEVApplication* app = QEVApplication::getInstance(argc > 0 ? argv[0] : name);
    app->GetResourceBundle();
  } catch (Exception& e) {
    std::cout.flush();
    std::cerr << e.GetErrorMessage() << std::endl;
    return 1;
  }

  ConsoleUIListener listener;
  UIDirector::addListener(&listener);

  Reg.Clear(true);
  Reg.WriteDateTime();
  BLConf.Dump(Reg);

  int rc = 1;
  {
    BoundLogger bl("::main", "argc=%d", argc);
    DB2CLIConnection* connection = nullptr;
    try {
      rc = body(listener, connection);
    } catch (ExceptionArgs& e) {
      std::cout.flush();
      std::cerr << e.GetErrorMessage() << "\n";
      PrintResourceText(std::cerr, usageKey);
    } catch (Exception& e) {
      std::cout.flush();
      std::cerr << e.GetErrorMessage() << std::endl;
    } catch (const std::bad_alloc&) {
      std::cout.flush();
      std::cerr << Exception("QEV0181E", __FILE_NAME__, __LINE__).GetErrorMessage() << std::endl;
    } catch (const std::exception& e) {
      // A failure of the C++ library (file system, conversions): its own text.
      std::cout.flush();
      std::cerr << name << ": " << e.what() << std::endl;
    }
    delete connection;
    bl.SetValue_int(rc);
  }
  UIDirector::removeListener(&listener);
  return rc;
}

#endif
