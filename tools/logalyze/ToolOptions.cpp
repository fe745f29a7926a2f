/*
 * Checks option values for the two log tools and judges how a run ended. A bad option value is
 * thrown as ExceptionArgs, an incomplete run as a plain Exception.
 */
#include "logalyze/ToolOptions.h"

#include <string>

#include "foundation/ConverterManager.h"
#include "foundation/Exception.h"
#include "foundation/ExceptionArgs.h"
#include "foundation/SigHandler.h"
#include "foundation/UnicodeConverter.h"
#include "logalyze/ConsoleUIListener.h"
#include "reports/DB2DetLogReport.h"

void ToolOptions::SetOutputCodePage(DB2DetLogReport& report, const char* codepage, ConsoleUIListener* listener) {
  const std::string text = codepage != nullptr ? codepage : "";
  // Checked before anything is changed, so a refused code page leaves the report and the listener
  // as they were.
  if (ConverterManager::getInstance()->getConverter(text)->getConverter() == nullptr) {
    ExceptionArgs e("QEV0846E");
    e.AddParm(text);
    throw e;
  }
  report.SetOutputCodePage(text);
  if (listener != nullptr) listener->SetCodepage(text.c_str());
}

void ToolOptions::SetSQLGen(DB2DetLogReport& report, const char* mode) {
  report.SetSQLGen(mode);
  if (report.GetSQLGen() == fgNone) {
    ExceptionArgs e("QEV0847E");
    e.AddParm(mode != nullptr ? mode : "");
    throw e;
  }
}

void ToolOptions::FinishRun(const DB2LogReport& report) {
  // An interrupted run ends with QEV0995E even when operations were left out as well.
  if (g_bExitSignalReceived) throw Exception("QEV0995E");
  if (report.GetLeftOutCount() != 0) throw Exception("QEV0779E", std::to_string(report.GetLeftOutCount()).c_str());
}
