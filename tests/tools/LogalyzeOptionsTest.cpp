// logalyze's options: each option reaches its setter in command-line order,
// -h and -v stop the walk where they stand, and the combination checks
// refuse with their keys in their order.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ExceptionKey.h"
#include "foundation/Exception.h"
#include "foundation/ExceptionArgs.h"
#include "foundation/TextUtils.h"
#include "logalyze/LogalyzeOptions.h"
#include "reports/DB2DetLogReport.h"
#include "tabxlat/CommandLine.h"

namespace {

using qevtest::KeyOf;

// Parses and applies; checks too when the options ask for a run. The key of
// what was thrown ("" for none) and whether it was a usage error.
struct Applied {
  // Stays RUN when parsing or applying throws, since the assignment in ApplyArgs is then never
  // reached. Rows expecting a refusal therefore don't have their action compared.
  LogalyzeOptions::EAction action = LogalyzeOptions::RUN;
  std::string key;
  // Tells the two exception types apart: true for an ExceptionArgs, false for a plain Exception
  // and also when nothing was thrown.
  bool usage = false;
};

// The caller owns options and report because both are examined after the return, even when a throw
// has left them partly filled. The argument strings also belong to the caller: argv holds pointers
// into them and dies with this function, while the strings live on in the table row.
Applied ApplyArgs(const std::vector<std::string>& args, LogalyzeOptions& options, DB2DetLogReport& report) {
  // The first slot is the program name, as in a real argv, so the options start at index 1.
  std::vector<const char*> argv{"logalyze"};
  for (const auto& a : args) argv.push_back(a.c_str());
  Applied result;
  try {
    CommandLine cmd(static_cast<int>(argv.size()), argv.data(), LogalyzeOptions::c_szOptions, "-");
    result.action = options.Apply(cmd, report, nullptr);
    // HELP and VERSION skip the checks. For example "-V 3 -h" names no database, and checking it
    // would give QEV0321E, as the row with no arguments does.
    if (result.action == LogalyzeOptions::RUN) options.Check(report);
  } catch (ExceptionArgs& e) {
    // The first matching handler wins, so this one has to stand before the general one for usage
    // errors to be marked as such.
    result.key = e.GetKey();
    result.usage = true;
  } catch (Exception& e) {
    result.key = e.GetKey();
  }
  return result;
}

std::string U8(const icu::UnicodeString& text) {
  std::string out;
  return text.toUTF8String(out);
}

// One command line and its expected outcome. When key is set, action and check are ignored and
// just the key and the usage flag are compared.
struct Row {
  std::vector<std::string> args;
  LogalyzeOptions::EAction action;
  std::string key;  // "" = accepted
  bool usage;       // a usage error (the program prints the usage text)
  // Must be callable in accepted rows, because an empty std::function throws when called.
  std::function<void(const LogalyzeOptions&, DB2DetLogReport&)> check;
};

// Walks a table with accepted command lines first, then refused ones. The refused rows also fix
// precedence: "-P bad -u x" has a bad range and no database, and must report QEV0320E for the
// range rather than QEV0321E.
TEST(LogalyzeOptions, EachOptionReachesItsSetter) {
  using O = LogalyzeOptions;
  const auto none = [](const O&, DB2DetLogReport&) {};
  const std::vector<Row> rows = {
      {{"-d", "SAMPLE", "-u", "db2inst1", "-p", "pw", "-O", "0"}, O::RUN, "", false,
       [](const O& o, DB2DetLogReport&) {
         // EXPECT_STREQ compares the characters, not the pointers, and accepts null, so an unset
         // value fails the row without a crash.
         EXPECT_STREQ(o.GetDatabase(), "SAMPLE");
         EXPECT_STREQ(o.GetUser(), "db2inst1");
         EXPECT_STREQ(o.GetPassword(), "pw");
         EXPECT_STREQ(o.GetPartition(), "0");
       }},
      {{"-d", "S", "-a", "ud", "-V", "2", "-b", "2004/03/01 10:00", "-e", "20040302100000"}, O::RUN, "", false,
       [](const O&, DB2DetLogReport& r) {
         // The letters combine as bits, and equality also proves that the insert bit stays off.
         EXPECT_EQ(r.GetAction(), DB2LogReport::ACTION_UPDATE | DB2LogReport::ACTION_DELETE);
         EXPECT_EQ(r.GetVerbose(), 2);
         // The two times are written in different notations and lie one day apart, so this holds
         // only if both are read on the same scale.
         EXPECT_LT(r.GetBeginTime(), r.GetEndTime());
         EXPECT_NE(r.GetEndTime(), DB2LogReport::c_nOpenEndTime);
       }},
      {{"-d", "S", "-o", "APP", "-n", "ORDERS", "-t", "USERSPACE1", "-N", "IBMDEFAULTGROUP", "-T", "2", "-F", "5",
        "-U", "ALICE,BOB", "-l", "APP.ORDERS,APP.ITEMS"},
       O::RUN, "", false,
       [](const O&, DB2DetLogReport& r) {
         EXPECT_EQ(U8(r.GetOwner()), "APP");
         EXPECT_EQ(U8(r.GetTablename()), "ORDERS");
         EXPECT_EQ(U8(r.GetTablespace()), "USERSPACE1");
         EXPECT_EQ(U8(r.GetNodegroup()), "IBMDEFAULTGROUP");
         EXPECT_EQ(r.GetTID(), 2);
         EXPECT_EQ(r.GetFID(), 5);
         EXPECT_EQ(r.GetAuthIdList().size(), 2u);
         EXPECT_EQ(r.GetTableList().size(), 2u);
       }},
      {{"-d", "S", "-A", "-M", "-S", "-Z", "-r", "-g", "-s", "/tmp/sys", "-w", "/tmp/work", "-L", "/logs/a;/logs/b"},
       O::RUN, "", false,
       [](const O& o, DB2DetLogReport& r) {
         EXPECT_TRUE(r.IsAmnesic());
         EXPECT_TRUE(r.IsLiteMetaInfo());
         EXPECT_TRUE(r.IsSysIgnore());
         EXPECT_TRUE(r.IsEraseSysStorages());
         EXPECT_FALSE(r.IsReportPartial());
         // Here -g is followed directly by another option, while the next row gives it 12: its
         // value is optional.
         EXPECT_TRUE(r.IsLongOut());
         EXPECT_EQ(r.GetSysStoragePath(), "/tmp/sys");
         EXPECT_EQ(r.GetWorkPath(), "/tmp/work");
         // The log path list is kept as one string, separator included, unlike the backup paths of
         // -B, which are split at the semicolon.
         EXPECT_EQ(r.GetUserLogPath(), "/logs/a;/logs/b");
         EXPECT_TRUE(o.HasLogPaths());
         // Explicit log paths leave the system storages writable; the range given with -P in a
         // later row does not.
         EXPECT_FALSE(r.IsSysStgRO());
       }},
      {{"-d", "S", "-g", "12"}, O::RUN, "", false,
       [](const O&, DB2DetLogReport& r) { EXPECT_EQ(r.GetLongOutSize(), 12); }},
      {{"-d", "S", "-P", "3:A"}, O::RUN, "", false,
       [](const O& o, DB2DetLogReport& r) {
         EXPECT_EQ(r.GetLFIDs(), "3:A");
         EXPECT_TRUE(r.IsSysStgRO()) << "a log file range makes the system storages read-only";
         EXPECT_TRUE(o.HasActiveInLogRange());
       }},
      {{"-d", "S", "-D", "-q", "u", "-f", "/tmp/out/undo.sql", "-c", "10", "-G", "backward", "-x", "-B",
        "/bk1;/bk2", "-C", "ID", "-E", "7", "-R", "000000000123", "-i", "2:5"},
       O::RUN, "", false,
       [](const O&, DB2DetLogReport& r) {
         EXPECT_TRUE(r.GetDetail());
         // The direction letter becomes a number: u gives 2 here, and r gives 1 in the -Q row.
         EXPECT_EQ(r.GetSQLGen(), 2);
         EXPECT_EQ(r.GetSQLFileName(), "/tmp/out/undo.sql");
         EXPECT_EQ(r.GetCommitScope(), 10);
         EXPECT_EQ(r.GetReconstructionDirection(), 2);
         EXPECT_FALSE(r.GetDDLGeneration());
         EXPECT_EQ(r.GetBackupBasePaths(), (std::vector<std::string>{"/bk1", "/bk2"}));
         EXPECT_EQ(U8(r.GetColumnName()), "ID");
         EXPECT_EQ(U8(r.GetColumnValue()), "7");
         // "2:5" is split at the colon into 2 and 5. The bounds are accepted because this row has
         // both -D and -R; the rows lacking either one end in QEV0326E.
         EXPECT_EQ(r.GetLeftIndexBound(), 2);
         EXPECT_EQ(r.GetRightIndexBound(), 5);
         EXPECT_FALSE(r.GetURIDSet().empty());
       }},
      {{"-d", "S", "-Q", "-q", "r"}, O::RUN, "", false,
       [](const O& o, DB2DetLogReport& r) {
         EXPECT_TRUE(o.IsTwoPass());
         EXPECT_FALSE(r.GetDetail()) << "-Q runs the summary first";
         // -q is accepted without -D because -Q is present; with neither, the same option is
         // refused with QEV0324E.
         EXPECT_EQ(r.GetSQLGen(), 1);
       }},
      // -K and -Y together mean amnesic; each alone does not.
      {{"-d", "S", "-K", "-Y"}, O::RUN, "", false,
       [](const O&, DB2DetLogReport& r) {
         EXPECT_TRUE(r.GetNeverAccessBackups());
         EXPECT_TRUE(r.GetNeverAccessPageFiles());
         EXPECT_TRUE(r.IsAmnesic());
       }},
      {{"-d", "S", "-K"}, O::RUN, "", false, [](const O&, DB2DetLogReport& r) { EXPECT_FALSE(r.IsAmnesic()); }},
      {{"-d", "S", "-I", "L"}, O::RUN, "", false,
       [](const O& o, DB2DetLogReport& r) {
         EXPECT_TRUE(r.IsMetaInfPrint());
         EXPECT_FALSE(r.IsHistoryPrint());
         EXPECT_TRUE(o.IsCatalogPrint());
       }},
      {{"-d", "S", "-I", "HxL"}, O::RUN, "", false,
       [](const O&, DB2DetLogReport& r) {
         // The unknown x between H and L is passed over and does not end the reading, so the L
         // behind it still counts.
         EXPECT_TRUE(r.IsMetaInfPrint());
         EXPECT_TRUE(r.IsHistoryPrint());
       }},
      {{"-d", "S", "-I", "x"}, O::RUN, "", false,
       [](const O& o, DB2DetLogReport&) { EXPECT_FALSE(o.IsCatalogPrint() || o.IsHistoryPrint()); }},
      // -h and -v act where they stand: what follows is not applied, even a
      // value its setter would refuse; what precedes is.
      {{"-V", "3", "-h", "-V", "9"}, O::HELP, "", false,
       [](const O&, DB2DetLogReport& r) { EXPECT_EQ(r.GetVerbose(), 3); }},
      {{"-a", "i", "-v", "-a", "zz", "-d", "S"}, O::VERSION, "", false,
       [](const O& o, DB2DetLogReport& r) {
         EXPECT_EQ(r.GetAction(), DB2LogReport::ACTION_INSERT);
         // The -d behind -v was never applied, so the database is still null, and no check
         // complains about it.
         EXPECT_EQ(o.GetDatabase(), nullptr);
       }},
      // A value refused by its setter is the setter's plain exception.
      {{"-d", "S", "-V", "7"}, O::RUN, "QEV0138E", false, none},
      {{"-d", "S", "-a", "x"}, O::RUN, "QEV0130E", false, none},
      {{"-d", "S", "-b", "yesterday"}, O::RUN, "QEV0119E", false, none},
      {{"-d", "S", "-b", "20040302100000", "-e", "2004/03/01 10:00:00"}, O::RUN, "QEV0116E", false, none},
      // The parser's refusals: plain exceptions, no usage text.
      {{"-d"}, O::RUN, "QEV0192E", false, none},
      {{"-d", "S", "-j"}, O::RUN, "QEV0192E", false, none},
      {{"-d", "S", "stray"}, O::RUN, "QEV0192E", false, none},
      // The checks, in their order; each a usage error.
      {{}, O::RUN, "QEV0321E", true, none},
      {{"-P", "bad", "-u", "x"}, O::RUN, "QEV0320E", true, none},
      {{"-u", "x"}, O::RUN, "QEV0321E", true, none},
      {{"-d", "S", "-p", "pw"}, O::RUN, "QEV0330E", true, none},
      {{"-d", "S", "-C", "ID"}, O::RUN, "QEV0322E", true, none},
      {{"-d", "S", "-E", "7"}, O::RUN, "QEV0322E", true, none},
      {{"-d", "S", "-B", "/bk"}, O::RUN, "QEV0323E", true, none},
      {{"-d", "S", "-q", "r"}, O::RUN, "QEV0324E", true, none},
      {{"-d", "S", "-f", "x.sql"}, O::RUN, "QEV0325E", true, none},
      {{"-d", "S", "-D", "-i", "1:2"}, O::RUN, "QEV0326E", true, none},
      {{"-d", "S", "-R", "000000000123", "-i", "1:2"}, O::RUN, "QEV0326E", true, none},
      {{"-d", "S", "-G", "forward"}, O::RUN, "QEV0327E", true, none},
      {{"-d", "S", "-I", "L", "-D"}, O::RUN, "QEV0351E", true, none},
      {{"-d", "S", "-I", "H", "-Q"}, O::RUN, "QEV0351E", true, none},
  };
  for (const Row& row : rows) {
    std::string line;
    for (const auto& a : row.args) line += " " + a;
    // The trace lasts until the end of the iteration, so failures inside the row's check also show
    // the command line.
    SCOPED_TRACE("logalyze" + line);
    // Fresh objects for each row, so that no setting leaks from one command line into the next.
    LogalyzeOptions options;
    DB2DetLogReport report;
    const Applied applied = ApplyArgs(row.args, options, report);
    EXPECT_EQ(applied.key, row.key);
    EXPECT_EQ(applied.usage, row.usage);
    // Tests the expected key, not the actual one: if an accepted row is refused after all, its
    // check still runs on whatever was applied before the throw, and may add further failures.
    if (row.key.empty()) {
      EXPECT_EQ(applied.action, row.action);
      row.check(options, report);
    }
  }
}

}  // namespace
