// The detailed report's own options: defaults, the setters' accepted and
// refused forms with their keys, the default output names, the trace dump
// and the clean-up of the cache directories.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "DetReportFixture.h"
#include "ExceptionKey.h"
#include "TestUtil.h"
#include "TraceFile.h"
#include "foundation/FileHelpers.h"

namespace {

using namespace detreport;
using qevtest::KeyOf;
using qevtest::TempDir;

// The getters are read straight after construction, with no setter, work path or open step before
// them, so the values come from the constructor alone.
TEST(DetLogReportOptions, NewReportHasTheDefaults) {
  TestReport r;
  EXPECT_FALSE(r.GetDetail());
  EXPECT_EQ(r.GetSQLGen(), fgNone);
  EXPECT_EQ(r.GetCommitScope(), 1);
  EXPECT_EQ(r.GetReconstructionDirection(), 0);
  EXPECT_TRUE(r.GetDDLGeneration());
  EXPECT_TRUE(r.GetUseDetailStorage());
  EXPECT_FALSE(r.GetNeverAccessBackups());
  EXPECT_FALSE(r.GetNeverAccessPageFiles());
  EXPECT_EQ(r.GetMaxLiteralLength(), 32672);
  EXPECT_TRUE(r.GetColumnName().isEmpty());
  EXPECT_TRUE(r.GetColumnValue().isEmpty());
  EXPECT_TRUE(r.GetConstantNames().empty());
  EXPECT_TRUE(r.GetBackupBasePaths().empty());
  EXPECT_TRUE(r.GetLobBackupDir().empty());
  // Opening the long-data stores belongs to the open step; a report that was merely constructed
  // must not have them open.
  EXPECT_FALSE(r.LongStoresOpen());
  // Inherited options keep the summary report's defaults.
  EXPECT_EQ(r.GetAction(), 7);
  EXPECT_EQ(r.GetLongOutSize(), -1);
}

// The match is exact and case-sensitive: "R" and "du" select no output, just as "x" and the empty
// text do, and raise nothing. A longer text such as "redo" is refused with an exception instead.
TEST(DetLogReportOptions, SQLGenerationModes) {
  const struct {
    const char* text;
    FileGen mode;
  } accepted[] = {{"r", fgRedoSQL}, {"u", fgUndoSQL}, {"rd", fgRedoCSV}, {"ud", fgUndoCSV},
                  {"x", fgNone},    {"", fgNone},     {"R", fgNone},     {"du", fgNone}};
  for (const auto& c : accepted) {
    TestReport r;
    // Starting from a mode other than fgNone shows that the rows expecting fgNone really reset the
    // mode and don't just leave it untouched.
    r.SetSQLGen(fgUndoSQL);
    r.SetSQLGen(c.text);
    EXPECT_EQ(r.GetSQLGen(), c.mode) << c.text;
  }
  TestReport r;
  r.SetSQLGen(fgRedoCSV);
  // A refused text must leave the mode set before it, here fgRedoCSV.
  EXPECT_EQ(KeyOf([&] { r.SetSQLGen("redo"); }), "QEV0110E");
  EXPECT_EQ(r.GetSQLGen(), fgRedoCSV);
  // A null pointer is accepted and clears the mode, unlike the refused text above.
  r.SetSQLGen(static_cast<const char*>(nullptr));
  EXPECT_EQ(r.GetSQLGen(), fgNone);
}

TEST(DetLogReportOptions, CommitScopeAndReconstructionDirection) {
  const struct {
    const char* text;
    int scope;  // 0: refused
  } scopes[] = {{"3", 3}, {"12x", 12}, {"-5", -5}, {" 7", 7}, {"0", 0}, {"abc", 0}, {"", 0}};
  for (const auto& c : scopes) {
    TestReport r;
    // 9 appears in no row, so finding it afterwards proves that a refused text kept the earlier
    // scope.
    r.SetCommitScope(9);
    EXPECT_EQ(KeyOf([&] { r.SetCommitScope(c.text); }), c.scope ? "" : "QEV0112E") << c.text;
    EXPECT_EQ(r.GetCommitScope(), c.scope ? c.scope : 9) << c.text;
  }
  const struct {
    const char* text;
    int direction;
    const char* key;
  } directions[] = {{"forward", 1, ""}, {"f", 1, ""}, {"back", 2, ""}, {"auto", 0, "QEV0144E"},
                    {"", 0, "QEV0144E"}, {"F", 0, "QEV0144E"}};
  for (const auto& c : directions) {
    TestReport r;
    // The refused rows expect 0 after this call, so a refused direction falls back to 0, whereas a
    // refused commit scope keeps its old value.
    r.SetReconstructionDirection("b");
    EXPECT_EQ(KeyOf([&] { r.SetReconstructionDirection(c.text); }), c.key) << c.text;
    EXPECT_EQ(r.GetReconstructionDirection(), c.direction) << c.text;
  }
}

TEST(DetLogReportOptions, OutputFileNamesByMode) {
  // Indexed by the numeric value of FileGen, which the loop casts from 0 to 4; renumbering the
  // enum would break this pairing.
  const char* const names[] = {"", "/work/redo.sql", "/work/undo.sql", "/work/redo.csv", "/work/undo.csv"};
  for (int mode = 0; mode <= 4; ++mode) {
    TestReport r;
    r.SetWorkPath("/work");
    r.SetSQLGen(static_cast<FileGen>(mode));
    EXPECT_EQ(r.GetSQLFileName(), names[mode]) << mode;
    // The path is the directory part of the file name: "/work/redo.sql" gives "/work", while the
    // empty name of mode 0 gives ".".
    EXPECT_EQ(r.GetSQLFilePath(), mode ? "/work" : ".") << mode;
    // Built once: a later mode or work path changes neither.
    r.SetSQLGen(fgUndoCSV);
    r.SetWorkPath("/other");
    // Mode 0 is the telling case: the path stays "." although an output mode and a work path are
    // both set by now.
    EXPECT_EQ(r.GetSQLFilePath(), mode ? "/work" : ".") << mode;
  }
  TestReport named;
  named.SetSQLFileName("out.sql");
  EXPECT_EQ(named.GetSQLFileName(), "out.sql");
  EXPECT_EQ(named.GetSQLFilePath(), ".");
  TestReport odd;
  // The setter takes an out-of-range mode without complaint; the exception comes when a default
  // name has to be built from it.
  odd.SetSQLGen(static_cast<FileGen>(9));
  EXPECT_EQ(KeyOf([&] { odd.GetSQLFileName(); }), "QEV0181E");
}

TEST(DetLogReportOptions, SettersKeepWhatTheyAreGiven) {
  TestReport r;
  // Each value set here differs from the default, so a setter that did nothing would be noticed.
  r.SetDetail(true);
  r.SetDDLGeneration(false);
  r.SetUseDetailStorage(false);
  r.SetNeverAccessBackups(true);
  r.SetNeverAccessPageFiles(true);
  r.SetColumnName(u"NAME");
  // The quote must come back single, as no SQL escaping is applied when the value is stored.
  r.SetColumnValue(u"O'Brien");
  r.SetBackupBasePaths({"/b1", "/b2"});
  r.SetConstantNames(u"NG", u"TS", u"OWNER", u"TAB");
  // The second call replaces the four names; appending them would give eight.
  r.SetConstantNames(u"NG2", u"TS2", u"OWNER2", u"TAB2");
  EXPECT_TRUE(r.GetDetail());
  EXPECT_FALSE(r.GetDDLGeneration());
  EXPECT_FALSE(r.GetUseDetailStorage());
  EXPECT_TRUE(r.GetNeverAccessBackups());
  EXPECT_TRUE(r.GetNeverAccessPageFiles());
  EXPECT_EQ(U8(r.GetColumnName()), "NAME");
  EXPECT_EQ(U8(r.GetColumnValue()), "O'Brien");
  EXPECT_EQ(r.GetBackupBasePaths(), (std::vector<std::string>{"/b1", "/b2"}));
  ASSERT_EQ(r.GetConstantNames().size(), 4u);
  EXPECT_EQ(U8(r.GetConstantNames()[0]), "NG2");
  EXPECT_EQ(U8(r.GetConstantNames()[3]), "TAB2");
}

TEST(DetLogReportOptions, DumpWritesItsFrame) {
  qevtest::TraceFile trace;
  TestReport r;
  r.Dump(trace.reg());
  // The whole text is compared, so a line added to the dump between the braces has to be added
  // here too.
  EXPECT_EQ(trace.Text(), "DetLogReport::Dump(...) {\n} DetLogReport::Dump returns nothing\n");
}

TEST(DetLogReportOptions, CleanUpRemovesTheCacheDirectories) {
  TempDir work;
  TestReport r;
  r.SetWorkPath(work.path());
  // TestReport writes the directory straight into the member, because this test skips the open
  // step that would otherwise fill it.
  r.SetLobBackupDir(work / "LONG/DB/LOBBCKP");
  // The slot and page caches of the row reconstruction lie below the log
  // cache path (<work>/cache by default), older ones below the work path.
  for (const char* dir : {"cachedbackups/sub", "edatcachedir", "LONG/DB/LOBBCKP/x", "cache/cachedbackups/DB/1/[2].[4]",
                          "cache/edatcachedir/DB"}) {
    ASSERT_TRUE(CreateDir(work / dir, nullptr));
    // Every directory gets a file, some of them in nested levels, so the removal has to be
    // recursive to succeed.
    qevtest::WriteFile(work / dir + "/f", "data");
  }
  // A link inside a cache is removed, not what it points to.
  qevtest::WriteFile(work / "keep", "kept");
  ASSERT_EQ(symlink((work / "keep").c_str(), (work / "edatcachedir/link").c_str()), 0);
  // Each cache exists both below the work path and below <work>/cache, and one call has to clear
  // both places.
  EXPECT_TRUE(r.DeleteCachedSlots());
  EXPECT_TRUE(r.DeleteEDatCasheDir());
  EXPECT_TRUE(r.DeleteCachedLBData());
  for (const char* dir : {"cachedbackups", "edatcachedir", "LONG/DB/LOBBCKP", "cache/cachedbackups", "cache/edatcachedir"})
    EXPECT_FALSE(DirectoryExists((work / dir).c_str())) << dir;
  // The parents of the removed directories must survive, since the clean-up covers the caches
  // themselves and not what holds them.
  EXPECT_TRUE(DirectoryExists((work / "cache").c_str()));
  EXPECT_TRUE(DirectoryExists((work / "LONG/DB").c_str()));
  EXPECT_EQ(qevtest::ReadFile(work / "keep"), "kept");
  // Nothing left to remove is success too.
  EXPECT_TRUE(r.DeleteCachedSlots());
}

}  // namespace
