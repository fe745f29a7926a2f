/*
 * Walks the parsed command line once, handing most values straight to setters of the report and
 * keeping here what the connection, the run mode or the later checks need. A combination cannot be
 * judged during the walk, because an option's partner may still follow, so Apply only raises flags
 * and Check reads them afterwards. Check therefore belongs after an Apply that returned RUN, and
 * with the same report, since it reads the log range back from it.
 */
#include "logalyze/LogalyzeOptions.h"

#include <cstring>
#include <vector>

#include "foundation/ExceptionArgs.h"
#include "foundation/FileHelpers.h"
#include "foundation/LogUtils.h"
#include "foundation/Revisor.h"
#include "foundation/TextUtils.h"
#include "logalyze/ConsoleUIListener.h"
#include "logalyze/ToolOptions.h"
#include "reports/DB2DetLogReport.h"
#include "tabxlat/CommandLine.h"

QEV_REVISION(LogalyzeOptions);

// A letter added here also needs a case in Apply, whose default branch drops an unhandled one
// without a message.
const char* const LogalyzeOptions::c_szOptions =
    "a:Ab:B:c:C:d:De:E:f:F:G:g+hi:I:Kl:L:Mm:N:n:o:O:P:p?q:QR:rs:St:T:u:U:vV:w:W:xYZ";

LogalyzeOptions::~LogalyzeOptions() {
  WipeText(m_strPassword);
}

LogalyzeOptions::EAction LogalyzeOptions::Apply(const CommandLine& cmd, DB2DetLogReport& report,
                                                ConsoleUIListener* listener) {
  for (int i = 0; i < cmd.GetSize(); ++i) {
    const char* key = cmd.GetKey(i);
    const char* value = cmd.GetParam(i);
    // A std::string must not be built from a null pointer, so an entry lacking its key or value is
    // passed over.
    if (key == nullptr || value == nullptr) continue;
    const std::string text = value;
    switch (key[0]) {
      case 'a': report.SetAction(text); break;
      case 'A': report.SetAmnesic(true); break;
      case 'b': report.SetBeginDateTime(text); break;
      case 'B': {
        std::vector<std::string> paths;
        SplitPathsStrBySemicolon(value, paths, false, nullptr);
        report.SetBackupBasePaths(paths);
        m_bBackupPaths = true;
        break;
      }
      case 'c': report.SetCommitScope(value); break;
      case 'C':
        report.SetColumnName(ToUnicode(text, nullptr));
        m_bColumnName = true;
        break;
      case 'd':
        m_strDatabase = text;
        m_bDatabase = true;
        break;
      case 'D':
        report.SetDetail(true);
        m_bDetail = true;
        break;
      case 'e': report.SetEndDateTime(text); break;
      case 'E':
        report.SetColumnValue(ToUnicode(text, nullptr));
        m_bColumnValue = true;
        break;
      case 'f':
        report.SetSQLFileName(PathOption('f', value));
        m_bSQLFile = true;
        break;
      case 'F': report.SetFID(text); break;
      case 'G':
        report.SetReconstructionDirection(value);
        m_bDirection = true;
        break;
      case 'g': report.SetLongOutSize(text); break;
      case 'h': return HELP;
      case 'i':
        report.SetIndexBounds(text);
        m_bIndexBounds = true;
        break;
      // The two letters are looked for independently, anywhere in the value: LH asks for both
      // printouts, L for one, and a value with neither sets nothing.
      case 'I':
        if (text.find('L') != std::string::npos) {
          report.SetMetaInfPrint(true);
          m_bCatalogPrint = true;
        }
        if (text.find('H') != std::string::npos) {
          report.SetHistoryPrint(true);
          m_bHistoryPrint = true;
        }
        break;
      case 'K':
        report.SetNeverAccessBackups(true);
        m_bNeverBackups = true;
        break;
      case 'l': report.SetTableList(value); break;
      case 'L':
        report.SetUserLogPath(PathOption('L', value));
        m_bLogPaths = true;
        break;
      case 'M': report.SetLiteMetaInfo(true); break;
      case 'm': report.SetLSNSet(text); break;
      case 'N': report.SetNodegroup(value); break;
      case 'n': report.SetTablename(value); break;
      case 'o': report.SetOwner(value); break;
      case 'O':
        m_strPartition = text;
        m_bPartition = true;
        break;
      case 'P':
        report.SetLFIDs(text);
        report.SetSysStgRO(true);
        m_bLogRange = true;
        // Assigned, not just raised: with several -P options the last one decides, so a value
        // without an A clears what an earlier one set. Logalyze::Connect refuses a remote database
        // while this is true.
        m_bActiveInLogRange = text.find('A') != std::string::npos;
        break;
      case 'p':
        m_strPassword = text;
        m_bPassword = true;
        break;
      case 'q':
        ToolOptions::SetSQLGen(report, value);
        m_bSQLGen = true;
        break;
      // Unlike -D, this leaves the report untouched; Logalyze::Run switches its detail off and on
      // around the two passes.
      case 'Q': m_bTwoPass = true; break;
      case 'R':
        report.SetURID(text);
        m_bURID = true;
        break;
      case 'r': report.SetReportPartial(false); break;
      case 's': report.SetSysStoragePath(text); break;
      case 'S': report.SetSysIgnore(true); break;
      case 't': report.SetTablespace(value); break;
      case 'T': report.SetTID(text); break;
      case 'u':
        m_strUser = text;
        m_bUser = true;
        break;
      case 'U': report.SetAuthIdList(value); break;
      case 'v': return VERSION;
      case 'V': report.SetVerbose(text); break;
      case 'w': report.SetWorkPath(PathOption('w', value)); break;
      case 'W': ToolOptions::SetOutputCodePage(report, value, listener); break;
      case 'x': report.SetDDLGeneration(false); break;
      case 'Y':
        report.SetNeverAccessPageFiles(true);
        m_bNeverPages = true;
        break;
      case 'Z': report.SetEraseSysStorages(true); break;
      default: break;  // the parser admits only the letters above
    }
  }
  return RUN;
}

void LogalyzeOptions::Check(DB2DetLogReport& report) const {
  // -Q counts as detail because its second pass prints with detail on, so -B, -q and -G are
  // accepted with either -D or -Q.
  const bool detail = m_bDetail || m_bTwoPass;
  if (m_bNeverBackups && m_bNeverPages) report.SetAmnesic(true);
  if (m_bLogRange && !IsLFIDsBoundsValid(report.GetLFIDs())) throw ExceptionArgs("QEV0320E");
  if (!m_bDatabase) throw ExceptionArgs("QEV0321E");
  if (m_bPassword && !m_bUser) throw ExceptionArgs("QEV0330E");
  // Unequal flags mean half of the pair is missing: -C alone fails just as -E alone does, while
  // both or neither pass.
  if (m_bColumnName != m_bColumnValue) throw ExceptionArgs("QEV0322E");
  if (m_bBackupPaths && !detail) throw ExceptionArgs("QEV0323E");
  if (m_bSQLGen && !detail) throw ExceptionArgs("QEV0324E");
  // As -q without detail has already failed above, -f gets through only with -q and one of -D or
  // -Q.
  if (m_bSQLFile && !m_bSQLGen) throw ExceptionArgs("QEV0325E");
  if (m_bIndexBounds && (!detail || !m_bURID)) throw ExceptionArgs("QEV0326E");
  if (m_bDirection && !detail) throw ExceptionArgs("QEV0327E");
  // -D replays the summary of an earlier run, -Q makes one: not both.
  if (m_bDetail && m_bTwoPass) throw ExceptionArgs("QEV0848E");
  if ((m_bCatalogPrint || m_bHistoryPrint) && detail) throw ExceptionArgs("QEV0351E");
}
