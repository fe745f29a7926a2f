// The log file list: which directories are searched in which order, which
// files make entries, how archived files are named, and how breaks in the
// chain of files show while reading.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "LogFileFixtures.h"
#include "SampleEnv.h"
#include "TestUtil.h"
#include "db2access/DB2CLIConnection.h"

using namespace logtest;
using testkit::LogFileOptions;
using testkit::LogFileWriter;
namespace fs = std::filesystem;

namespace {

// Directories of one case: a user log directory, the log path, a disk
// archive named by the history, and the system-storage path (cache base).
struct Dirs {
  // Each directory is a fresh temporary one, so a case starts with none of another case's files.
  // The chain of files is written elsewhere and copied in with Put, so a reader finds just what
  // the case placed.
  qevtest::TempDir user, logPath, archive, sys;
  std::string staged;  // where the chain of files was written
  // The list is expected to name a user exit file here even while it has not been fetched. Nothing
  // in these cases creates the directory.
  std::string Cache() const { return sys.path() + "/SAMPLE/NODE0000"; }
};

// One expected line of the file list. The number and the method are compared for each entry, the
// path just where one is given.
struct Entry {
  uint32_t id;
  std::string path;  // "" = not checked
  LogArchMethod method;
};

// The loop at the end of ListCases runs setUp before Open, compares list after it, then calls
// afterOpen and reads on to the end.
struct Case {
  const char* name;
  std::function<void(Dirs&, FakeLogDatabase&, DB2ArchiveLog&)> setUp;
  // Empty here means a null function. A function that returns an empty vector would instead demand
  // an empty file list.
  std::function<std::vector<Entry>(const Dirs&)> list;  // expected list after Open (empty: not checked)
  // An empty vector expects that no record at all came back, which is also the outcome when Open
  // itself throws.
  std::vector<int> files;                                // files the records come from
  const char* key;                                       // exception key, "" for none
  // Matched as a part of the text, not as the whole. With an empty key it is looked for in the
  // reader's error, otherwise in the exception's parameters.
  std::function<std::string(const Dirs&)> text;          // in the error text or exception parameters
  // Runs only if Open succeeded, so a case can change the disk behind a list that is already made.
  std::function<void(Dirs&)> afterOpen = nullptr;
};

// Five files S0000000.LOG .. S0000004.LOG of a healthy chain; hook may
// change a header.
void Stage(Dirs& d, LogFileOptions o = {}) {
  // Overrides the caller's page count. The other options, such as the first file number and the
  // header hook, are kept as given.
  o.pagesPerFile = 2;
  LogFileWriter w(d.staged, o);
  // Set outside the file loop, so the first record of a file points back to the last record of the
  // file before.
  uint64_t prev = 0;
  for (int f = 0; f < 5; ++f) {
    for (int r = 0; r < 3; ++r) {
      testkit::LogRecordFields fields;
      fields.urid = 0x100 + f;
      fields.prevLsn = prev;
      prev = w.Add(fields, Body(50 + 10 * r, static_cast<unsigned>(f * 3 + r))).lsn;
    }
    // Three records of 50, 60 and 70 body bytes end far inside the first page, so none runs on
    // into the next file. The files the records come from therefore show exactly which files were
    // read.
    w.EndFile();
  }
}

// copy_file throws if the staged file is missing or the target exists, so a wrong number stops the
// test instead of passing unseen. The same file may be put into several directories.
void Put(const Dirs& d, const std::string& dir, std::initializer_list<int> numbers) {
  for (int n : numbers) {
    std::string name = testkit::LogFileName(static_cast<uint32_t>(n));
    fs::copy_file(d.staged + "/" + name, dir + "/" + name);
  }
}

std::string P(const std::string& dir, int n) { return dir + "/" + testkit::LogFileName(static_cast<uint32_t>(n)); }

TEST(ArchiveLogListTest, ListCases) {
  const Case cases[] = {
      {"user directories, then the log path, then the history",
       [](Dirs& d, FakeLogDatabase& db, DB2ArchiveLog& log) {
         Stage(d);
         // File 1 also lies in the log path and file 3 also in the archive. The expected paths
         // show that the user directory wins both times.
         Put(d, d.user.path(), {1, 3});
         Put(d, d.logPath.path(), {0, 1, 2});
         Put(d, d.archive.path(), {3, 4});
         // Names the first active file. The list ends before it, so 5 here admits files 0 to 4.
         db.logHead = "S0000005.LOG";
         db.history[3] = {'D', P(d.archive.path(), 3)};
         db.history[4] = {'D', P(d.archive.path(), 4)};
         log.AddSearchPath(d.user.path());
       },
       [](const Dirs& d) {
         return std::vector<Entry>{{0, P(d.logPath.path(), 0), lam_NONE},
                                   {1, P(d.user.path(), 1), lam_NONE},
                                   {2, P(d.logPath.path(), 2), lam_NONE},
                                   {3, P(d.user.path(), 3), lam_NONE},
                                   {4, P(d.archive.path(), 4), lam_DISK}};
       },
       {0, 1, 2, 3, 4}, "", [](const Dirs&) { return std::string("No more files."); }},

      {"a log path equal to a user directory is searched once; active files are left out",
       [](Dirs& d, FakeLogDatabase& db, DB2ArchiveLog& log) {
         Stage(d);
         // Files 3 and 4 do exist here. The log head of 3 keeps them out, not their absence.
         Put(d, d.logPath.path(), {0, 1, 2, 3, 4});
         db.logHead = "S0000003.LOG";
         log.AddSearchPath(d.logPath.path());
       },
       [](const Dirs& d) {
         return std::vector<Entry>{{0, P(d.logPath.path(), 0), lam_NONE},
                                   {1, P(d.logPath.path(), 1), lam_NONE},
                                   {2, P(d.logPath.path(), 2), lam_NONE}};
       },
       {0, 1, 2}, "", [](const Dirs&) { return std::string("No more files."); }},

      {"names that are no log file names are passed over unread",
       [](Dirs& d, FakeLogDatabase& db, DB2ArchiveLog&) {
         Stage(d);
         Put(d, d.logPath.path(), {0, 1, 2});
         qevtest::WriteFile(d.logPath.path() + "/notes.txt", Body(9000, 4));
         // Begins with a complete log file name, so a check of the leading characters alone would
         // let it through.
         qevtest::WriteFile(d.logPath.path() + "/S0000001.LOG.bak", Body(9000, 5));
         qevtest::WriteFile(d.logPath.path() + "/SQLLPATH.TAG", Body(5000, 6));
         // A directory with the shape of a log file name: the name by itself must not make an
         // entry.
         fs::create_directory(d.logPath.path() + "/S0000009.LOG");
         db.logHead = "S0000003.LOG";
       },
       nullptr, {0, 1, 2}, "", [](const Dirs&) { return std::string("No more files."); }},

      {"missing file",
       [](Dirs& d, FakeLogDatabase& db, DB2ArchiveLog&) {
         Stage(d);
         Put(d, d.logPath.path(), {0, 1, 2});
         db.logHead = "S0000003.LOG";
       },
       nullptr, {0}, "",
       [](const Dirs& d) { return "missing file \"" + P(d.logPath.path(), 1) + "\""; },
       [](Dirs& d) { unlink(P(d.logPath.path(), 1).c_str()); }},

      {"hole in the archive",
       [](Dirs& d, FakeLogDatabase& db, DB2ArchiveLog&) {
         Stage(d);
         Put(d, d.logPath.path(), {0, 2});
         db.logHead = "S0000003.LOG";
         // File 1 is in none of the directories. The history entry still puts it on the list under
         // its cache path, so the hole shows while reading, after the records of file 0.
         db.history[1] = {'U', ""};
       },
       [](const Dirs& d) {
         return std::vector<Entry>{{0, P(d.logPath.path(), 0), lam_NONE},
                                   {1, P(d.Cache(), 1), lam_USEREXIT},
                                   {2, P(d.logPath.path(), 2), lam_NONE}};
       },
       {0}, "", [](const Dirs& d) { return "Hole in archivelog at file \"" + P(d.Cache(), 1) + "\""; }},

      {"an unfetched file at the very first open is passed over",
       [](Dirs& d, FakeLogDatabase& db, DB2ArchiveLog&) {
         Stage(d);
         Put(d, d.logPath.path(), {1, 2});
         db.logHead = "S0000003.LOG";
         // The same kind of entry as in the case before, but for the first file. No record has
         // been read yet, so reading starts at file 1 instead of ending in a hole.
         db.history[0] = {'U', ""};
       },
       nullptr, {1, 2}, "", [](const Dirs&) { return std::string("No more files."); }},

      {"a server below 8.2 is not asked for its history: missing files come from the user exit",
       [](Dirs& d, FakeLogDatabase& db, DB2ArchiveLog&) {
         Stage(d);
         Put(d, d.logPath.path(), {0, 2});
         db.logHead = "S0000003.LOG";
         // No history is set up in this case, yet the list must have an entry for file 1: the gap
         // between 0 and 2 is filled with a user exit entry.
         db.release = 1;
       },
       [](const Dirs& d) {
         return std::vector<Entry>{{0, "", lam_NONE}, {1, P(d.Cache(), 1), lam_USEREXIT}, {2, "", lam_NONE}};
       },
       {0}, "", [](const Dirs&) { return std::string("Hole in archivelog"); }},

      {"files kept in TSM and by a vendor library are named below the cache",
       [](Dirs& d, FakeLogDatabase& db, DB2ArchiveLog&) {
         Stage(d);
         Put(d, d.logPath.path(), {2});
         db.logHead = "S0000003.LOG";
         db.catalogNode = 3;
         db.history[0] = {'A', ""};
         db.history[1] = {'O', ""};
       },
       [](const Dirs& d) {
         // User exit files lie directly in the cache directory, while these two kinds get a
         // directory path of their own below it.
         std::string below = d.Cache() + "/NODE0000/SAMPLE/C0000003";
         return std::vector<Entry>{{0, P(below, 0), lam_TSM}, {1, P(below, 1), lam_VENDOR}, {2, "", lam_NONE}};
       },
       {2}, "", [](const Dirs&) { return std::string("No more files."); }},

      {"files out of sequence: a history disk file that is not there leaves a gap",
       [](Dirs& d, FakeLogDatabase& db, DB2ArchiveLog&) {
         Stage(d);
         Put(d, d.logPath.path(), {0, 2});
         db.logHead = "S0000003.LOG";
         // Nothing is put into the archive directory. Unlike a user exit file, this one gets no
         // entry, so the list goes from 0 to 2 and reading fails on the number check, not with a
         // hole.
         db.history[1] = {'D', d.archive.path() + "/S0000001.LOG"};
       },
       [](const Dirs&) { return std::vector<Entry>{{0, "", lam_NONE}, {2, "", lam_NONE}}; }, {0}, "QEV0202E",
       [](const Dirs& d) {
         return "break in filelist found at file '" + P(d.logPath.path(), 2) + "': ID=2, must be 1";
       }},

      {"files out of sequence: a file that does not continue its predecessor",
       [](Dirs& d, FakeLogDatabase& db, DB2ArchiveLog&) {
         LogFileOptions o;
         o.firstCid = 0x10000000;
         o.cidStep = 0x10;
         o.headerHook = [](uint32_t n, testkit::LogHeaderFields& a, testkit::LogHeaderFields& b) {
           // Both header copies are changed, so it does not matter which one the reader picks. The
           // value demanded in the message, 10000000, is the firstCid given to file 0: each file's
           // pid must repeat its predecessor's cid.
           if (n == 1) a.pid = b.pid = 0x0BADF00D;
         };
         Stage(d, o);
         Put(d, d.logPath.path(), {0, 1, 2});
         db.logHead = "S0000003.LOG";
       },
       nullptr, {0}, "QEV0202E",
       [](const Dirs& d) {
         return "break in filelist found at file '" + P(d.logPath.path(), 1) + "': pid=0badf00d, must be 10000000";
       }},

      {"file numbers out of sequence in a remote listing",
       [](Dirs& d, FakeLogDatabase&, DB2ArchiveLog& log) {
         LogFileOptions o;
         // The five files are numbered 5 to 9. With 5 and 7 copied, the number after 5 must be 6,
         // and the break is reported before any record comes back.
         o.firstFile = 5;
         Stage(d, o);
         fs::copy_file(d.staged + "/S0000005.LOG", d.user.path() + "/S0000005.LOG");
         fs::copy_file(d.staged + "/S0000007.LOG", d.user.path() + "/S0000007.LOG");
         log.AddSearchPath(d.user.path());
         log.SetOptionX(true);
       },
       nullptr, {}, "QEV0202E",
       [](const Dirs& d) {
         return "break in filelist found at file '" + P(d.user.path(), 7) + "': ID=7, must be 6";
       }},

      {"a header from another log",
       [](Dirs& d, FakeLogDatabase& db, DB2ArchiveLog&) {
         LogFileOptions o;
         o.headerHook = [](uint32_t n, testkit::LogHeaderFields& a, testkit::LogHeaderFields& b) {
           // Changed in both copies again. The damage is in the second file, yet the case expects
           // no records, not even those of file 0.
           if (n == 1) a.extnum = b.extnum = 9;
         };
         Stage(d, o);
         Put(d, d.logPath.path(), {0, 1, 2});
         db.logHead = "S0000003.LOG";
       },
       nullptr, {}, "QEV0201E", [](const Dirs& d) { return P(d.logPath.path(), 1); }},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This switch and the cache base below are static and outlive the reader, so they are set anew
    // for each case.
    DB2ArchiveLog::SetUseUserExit(true);
    Dirs d;
    d.staged = d.sys.path() + "/staged";
    fs::create_directory(d.staged);
    DB2ArchiveLog::Cache_SetBase(d.sys.path().c_str());
    FakeLogDatabase db;
    db.logPath = d.logPath.path();
    DB2ArchiveLog log;
    log.SetSysStoragePath(d.sys.path());
    c.setUp(d, db, log);

    ReadOutcome got;
    try {
      got.opened = log.Open(db);
      if (got.opened && c.list) {
        std::vector<Entry> want = c.list(d);
        const auto& have = log.GetFileList();
        // Guards the indexing below. A failure here leaves the whole test, so the cases after it
        // do not run.
        ASSERT_EQ(have.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
          EXPECT_EQ(have[i].m_nID, want[i].id) << i;
          if (!want[i].path.empty()) {
            EXPECT_EQ(have[i].m_strFilename, want[i].path) << i;
          }
          EXPECT_EQ(have[i].m_Method, want[i].method) << i;
        }
      }
      if (!got.opened) {
        got.error = log.GetError();
      } else {
        if (c.afterOpen) c.afterOpen(d);
        // The log is already open, so no database is passed. An exception thrown while reading
        // arrives in the outcome's key, whereas one from Open is caught below; both end up in got.
        ReadOutcome rest = ReadAll(log, nullptr);
        got.records = rest.records;
        got.error = rest.error;
        got.key = rest.key;
        got.message = rest.message;
      }
    } catch (Exception& e) {
      got.key = e.GetKey();
      got.message = ParamText(e);
    }
    DB2ArchiveLog::SetUseUserExit(true);

    EXPECT_EQ(FilesOf(got.records), c.files);
    EXPECT_EQ(got.key, c.key);
    std::string where = *c.key ? got.message : got.error;
    EXPECT_NE(where.find(c.text(d)), std::string::npos) << where;
  }
}

TEST(ArchiveLogListTest, SearchPathsAreNormalisedAndKeptOnce) {
  qevtest::TempDir a, b;
  DB2ArchiveLog log;
  // The string splits at the semicolons into five pieces: a, b, a again and two empty ones. After
  // blanks are trimmed and the repeated and empty pieces dropped, a and b remain, in the order
  // given.
  log.SetUserLogPath((" " + a.path() + " ; " + b.path() + " ;" + a.path() + ";;").c_str());
  EXPECT_FALSE(log.AddSearchPath(b.path()));
  EXPECT_FALSE(log.AddSearchPath(""));
  ASSERT_EQ(log.GetSearchPaths().size(), 2u);
  EXPECT_EQ(log.GetSearchPaths()[0], a.path());
  EXPECT_EQ(log.GetSearchPaths()[1], b.path());
}

TEST(ArchiveLogListTest, AnEmptyRemoteListingOpensAndEndsAtOnce) {
  DB2ArchiveLog::SetUseUserExit(true);
  FakeLogDatabase db;
  DB2ArchiveLog log;
  // Neither a search path nor a log path is set, so there is nothing to list. That counts as a
  // normal end, not as a failed Open.
  log.SetOptionX(true);
  ReadOutcome got = ReadAll(log, &db);
  DB2ArchiveLog::SetUseUserExit(true);
  EXPECT_TRUE(got.opened);
  EXPECT_TRUE(got.records.empty());
  EXPECT_EQ(got.error, "No more files.");
}

TEST(ArchiveLogListTest, AFirstActiveLogNameThatIsNoLogFileNameIsRefused) {
  qevtest::TempDir sys;
  DB2ArchiveLog::Cache_SetBase(sys.path().c_str());
  FakeLogDatabase db;
  db.logPath = sys.path();
  db.logHead = "SQLOGCTL.LFH";
  DB2ArchiveLog log;
  log.SetSysStoragePath(sys.path());
  try {
    log.Open(db);
    FAIL() << "no exception";
  } catch (Exception& e) {
    EXPECT_EQ(e.GetKey(), "QEV0177E");
  }
}

TEST(ArchiveLogListTest, TheSampleDatabaseLogIsReadThroughItsConnection) {
  qevtest::SampleEnv env;
  qevtest::TempDir sys;
  DB2ArchiveLog::SetUseUserExit(true);
  DB2ArchiveLog::Cache_SetBase(sys.path().c_str());
  DB2CLIConnection conn("SAMPLE", nullptr, nullptr);
  conn.Connect();
  DB2ArchiveLog log;
  log.SetSysStoragePath(sys.path());
  ASSERT_TRUE(log.Open(conn)) << log.GetError();
  // Log head 3 means that files 0, 1 and 2 are listed, which the size check below confirms.
  EXPECT_EQ(log.GetLogHeadFilename(), "S0000003.LOG");
  ASSERT_EQ(log.GetFileList().size(), 3u);
  EXPECT_EQ(log.GetFileList()[0].m_strFilename,
            env.Layout().clientHome + "/db2inst1/NODE0000/SQL00001/SQLOGDIR/S0000000.LOG");
  ReadOutcome got = ReadAll(log, nullptr);
  EXPECT_EQ(got.error, "No more files.");
  EXPECT_EQ(FilesOf(got.records), (std::vector<int>{0, 1, 2}));
  ASSERT_EQ(got.records.size(), 12u);
  EXPECT_EQ(got.records[1].type, 0x84);
  EXPECT_EQ(got.records[1].prev, got.records[0].lsn);
  log.Close();

  // Without file 2 in the log path the history names it: archived through
  // the user exit, fetched into the cache.
  std::string logPath = env.Layout().clientHome + "/db2inst1/NODE0000/SQL00001/SQLOGDIR/";
  std::string cached = sys.path() + "/SAMPLE/NODE0000/S0000002.LOG";
  ASSERT_EQ(unlink((logPath + "S0000002.LOG").c_str()), 0);
  // The same reader is opened again on the same connection, so its list must be built afresh from
  // what the log path now holds.
  ASSERT_TRUE(log.Open(conn)) << log.GetError();
  ASSERT_EQ(log.GetFileList().size(), 3u);
  EXPECT_EQ(log.GetFileList()[2].m_strFilename, cached);
  EXPECT_EQ(log.GetFileList()[2].m_Method, lam_USEREXIT);
  got = ReadAll(log, nullptr);
  EXPECT_EQ(FilesOf(got.records), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(got.error, "No more files.");
  // Compares the fetched copy byte for byte with the user exit's archive, so a partial fetch would
  // show.
  EXPECT_TRUE(qevtest::ReadFile(cached) ==
              qevtest::ReadFile(env.Layout().clientHome + "/userexit/SAMPLE/NODE0000/S0000002.LOG"));
  log.Close();

  // Neither in the cache nor in the user exit's archive: a hole.
  ASSERT_EQ(unlink(cached.c_str()), 0);
  ASSERT_EQ(unlink((env.Layout().clientHome + "/userexit/SAMPLE/NODE0000/S0000002.LOG").c_str()), 0);
  ASSERT_TRUE(log.Open(conn)) << log.GetError();
  got = ReadAll(log, nullptr);
  // Files 0 and 1 still come back whole before the hole ends reading, and Open itself succeeds.
  EXPECT_EQ(FilesOf(got.records), (std::vector<int>{0, 1}));
  EXPECT_EQ(got.error, "Hole in archivelog at file \"" + cached + "\"");
  conn.Disconnect();
}

}  // namespace
