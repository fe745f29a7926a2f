#ifndef QEV_LOGALYZE_TOOLOPTIONS_H
#define QEV_LOGALYZE_TOOLOPTIONS_H

class ConsoleUIListener;
class DB2DetLogReport;
class DB2LogReport;

// What logalyze and mlogmgr do alike with their options and at the end of a
// run: a value that would make a run write nothing is refused as a usage
// error before anything runs, and a run that left something out ends with
// an error after all its output.
class ToolOptions {
 public:
  // -W: the code page of the text output, for the report and the console
  // listener (when there is one). A code page ICU does not know is refused
  // ("QEV0846E"): every line would read "<<UNDEFINED CONVERTOR>>".
  static void SetOutputCodePage(DB2DetLogReport& report, const char* codepage, ConsoleUIListener* listener);
  // -q: the SQL generation mode. A mode that names no output is refused
  // ("QEV0847E"); a longer text is the setter's own error.
  static void SetSQLGen(DB2DetLogReport& report, const char* mode);
  // The end of a run that completed its work: "QEV0995E" when a signal
  // stopped it, "QEV0779E" with the count when operations were left out of
  // its output (the report's footer or the run's warning "QEV0778W" said
  // so).
  static void FinishRun(const DB2LogReport& report);
};

#endif
