/*
 * Applies tabxlat's options and decides whether their combination makes sense. Apply sends values
 * to the translator or keeps them for the connection, and sets a flag for each option that Check
 * has to know about. Check reads only these flags, so it must run after Apply and before any work
 * starts. The destructor wipes the password kept here.
 */
#include "tabxlat/TabxlatOptions.h"

#include "backup/DB2ObjTranslator.h"
#include "foundation/ExceptionArgs.h"
#include "foundation/FileHelpers.h"
#include "foundation/Revisor.h"
#include "foundation/TextUtils.h"
#include "tabxlat/CommandLine.h"

QEV_REVISION(TabxlatOptions);

const char* const TabxlatOptions::c_szOptions = "b:B:d:e:f:F:hn:N:o:O:p?r:T:u:vw:X:L:";
const char* const TabxlatOptions::c_szLibraryName = "libpagexl.so";

TabxlatOptions::~TabxlatOptions() {
  WipeText(m_strPassword);
}

TabxlatOptions::EAction TabxlatOptions::Apply(const CommandLine& cmd, DB2ObjTranslator& translator) {
  for (int i = 0; i < cmd.GetSize(); ++i) {
    const char* key = cmd.GetKey(i);
    const char* value = cmd.GetParam(i);
    if (key == nullptr || value == nullptr) continue;
    const std::string text = value;
    switch (key[0]) {
      case 'b':
        translator.SetSourceTime(value);
        m_bTime = true;
        break;
      case 'B':
        // A repeated -B adds to the directories before it.
        SplitPathsStrBySemicolon(value, m_vBackupPaths, false, nullptr);
        translator.SetBackupBasePaths(m_vBackupPaths);
        break;
      case 'd':
        // A repeated -d, like a repeated -O, -p or -u, replaces the value before it.
        m_strDatabase = text;
        m_bDatabase = true;
        break;
      case 'e':
        translator.SetExportFormat(value);
        m_bExtract = true;
        break;
      case 'f':
        translator.SetOutputFileName(PathOption('f', value));
        m_bOutput = true;
        break;
      case 'F':
        translator.SetFID(text);
        m_bFID = true;
        break;
      // Returns at once, as -v does, so later options are not applied, and Main prints its texts
      // without calling Check.
      case 'h': return HELP;
      case 'n':
        translator.SetTablename(value);
        m_bTable = true;
        break;
      case 'N':
        translator.SetTargetNodeNumber(value);
        m_bTargetNode = true;
        break;
      case 'o':
        translator.SetOwner(rfill(text, 8, nullptr).c_str());
        m_bOwner = true;
        break;
      case 'O':
        m_strSourceNode = text;
        m_bSourceNode = true;
        break;
      case 'p':
        m_strPassword = text;
        m_bPassword = true;
        break;
      case 'r':
        translator.SetTargetDatabase(value);
        m_bTarget = true;
        break;
      case 'T':
        translator.SetTID(text);
        m_bTID = true;
        break;
      case 'u':
        m_strUser = text;
        m_bUser = true;
        break;
      case 'v': return VERSION;
      case 'w': translator.SetWorkPath(PathOption('w', value)); break;
      case 'X':
        translator.SetTranslationMap(value);
        m_bMap = true;
        break;
      case 'L':
        // The directory of the translation library: the library is its
        // file of the default name.
      {
        // "/opt/lib" and "/opt/lib/" both give "/opt/lib/libpagexl.so"; an empty value gives the
        // bare file name.
        const std::string library = (text.empty() || text.back() == '/' ? text : text + "/") + c_szLibraryName;
        translator.SetSLPath(library.c_str());
        break;
      }
      default: break;
    }
  }
  return RUN;
}

void TabxlatOptions::Check() const {
  // The rules are tested in order and the first broken one is thrown. Database and backup time are
  // needed by extract and recovery alike.
  if (!m_bDatabase) throw ExceptionArgs("QEV0321E");
  if (m_bPassword && !m_bUser) throw ExceptionArgs("QEV0330E");
  if (!m_bTime) throw ExceptionArgs("QEV0329E");
  if (m_bExtract) {
    if (!m_bOutput) throw ExceptionArgs("QEV0442E");
    // Comparing the flags refuses one without the other: -n alone fails, while both or neither
    // pass.
    if (m_bOwner != m_bTable) throw ExceptionArgs("QEV0331E");
    if (m_bFID != m_bTID) throw ExceptionArgs("QEV0332E");
    // The pairs are known to be complete here, so one flag of each stands for both. "-F 4 -T 2"
    // together with -X counts 2 and throws QEV0333E, -o with -n counts 1 and passes, and no
    // selection at all counts 0 and throws QEV0334E.
    const int ways = (m_bFID ? 1 : 0) + (m_bTable ? 1 : 0) + (m_bMap ? 1 : 0);
    if (ways >= 2) throw ExceptionArgs("QEV0333E");
    if (ways == 0) throw ExceptionArgs("QEV0334E");
    if (m_bTarget) throw ExceptionArgs("QEV0335E");
    if (m_bTargetNode) throw ExceptionArgs("QEV0336E");
  } else {
    // A recovery takes its tables from the translation map alone, so the options that select or
    // name the output of an extract are refused one by one.
    if (m_bFID) throw ExceptionArgs("QEV0337E");
    if (m_bTID) throw ExceptionArgs("QEV0338E");
    if (m_bOwner) throw ExceptionArgs("QEV0339E");
    if (m_bTable) throw ExceptionArgs("QEV0340E");
    if (m_bOutput) throw ExceptionArgs("QEV0341E");
    if (!m_bMap) throw ExceptionArgs("QEV0342E");
  }
}
