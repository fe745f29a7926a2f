// Log retrieval and the log cache: archived files fetched through the user
// exit and through a vendor library (standing in for TSM too), transfers
// that fail or end early, the arguments the user exit receives, eviction of
// the lowest-numbered fetched files, and the birthday that binds the cache
// to one database.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "LogFileFixtures.h"
#include "SampleEnv.h"
#include "SampleInstance.h"
#include "StandinState.h"
#include "TestUtil.h"
#include "db2access/DB2CLIConnection.h"
#include "foundation/TimeStamps.h"

using namespace logtest;
namespace fs = std::filesystem;

namespace {

// Runs DB2ArchiveLog over a chain of small generated log files and checks which records it reads,
// what it leaves in its cache and how it calls the user exit. All tests but the last build a
// Retrieval, which stages the files, prepares the environment and the instance, and resets the
// cache settings. Its helpers then put each file on the log path, in the user exit's archive or in
// the vendor store, and note in db.history how it was archived. The cache settings are static and
// the environment belongs to the process, so two Retrieval objects must not be alive at once.
const std::string kVendorLib = QEV_BINARY_DIR "/lib/libqevvendor.so";
const std::string kUserExit = QEV_BINARY_DIR "/bin/db2uext2";
// A cache base whose path a command interpreter would split and expand.
const char* kBaseName = "cache base; $(touch pwned) 'q'";

// One database with a chain of log files staged aside, an instance whose
// user exit archives to a directory of its own, and a vendor store.
struct Retrieval {
  // Declared first because the paths below are built from it. Members are destroyed in reverse
  // order, so the directory also outlives everything that uses it.
  qevtest::TempDir root;
  std::string staged = root / "staged";
  std::string logPath = root / "logpath";
  std::string base = root / kBaseName;
  std::string store = root / "store";
  std::string home = root / "home";
  qevtest::ScopedEnv homeEnv{"HOME", home.c_str()};
  qevtest::ScopedEnv instanceEnv{"DB2INSTANCE", "db2inst1"};
  qevtest::ScopedEnv storeEnv{"QEV_VENDOR_DIR", store.c_str()};
  qevtest::ScopedEnv codesEnv{"QEV_VENDOR_GET_CODES", nullptr};
  std::unique_ptr<testkit::SampleInstance> instance;
  FakeLogDatabase db;
  uint64_t fileSize = 0;

  explicit Retrieval(int files) {
    for (const std::string& d : {staged, logPath, base, store}) fs::create_directories(d);
    testkit::LogFileOptions o;
    o.pagesPerFile = 2;
    testkit::LogFileWriter w(staged, o);
    uint64_t prev = 0;
    for (int f = 0; f < files; ++f) {
      // Each file holds one transaction of three records with bodies of 60, 70 and 80 bytes. The
      // second argument of Body differs for each record: record 2 of file 1 gets 5.
      for (int r = 0; r < 3; ++r) {
        testkit::LogRecordFields fields;
        fields.urid = 0x100 + f;
        fields.prevLsn = prev;
        // The LSN is carried on to the next record, across file ends too, so the records of all
        // files form one chain.
        prev = w.Add(fields, Body(60 + 10 * r, static_cast<unsigned>(f * 3 + r))).lsn;
      }
      w.EndFile();
    }
    w.Finish();
    fileSize = fs::file_size(Staged(0));
    instance = std::make_unique<testkit::SampleInstance>(home);
    instance->InstallUserExit(kUserExit, root / "archive");
    // Settings left by an earlier test would carry over. The reset has to come before SetBase,
    // because it also drops the base.
    DB2ArchiveLog::Cache_ResetSettings();
    DB2ArchiveLog::Cache_SetBase(base.c_str());
    DB2ArchiveLog::SetUseUserExit(true);
    db.logPath = logPath;
    // The files are numbered from 0, so the head is the first number not staged: three files give
    // S0000003.LOG.
    db.logHead = testkit::LogFileName(static_cast<uint32_t>(files));
    db.instancePath = home + "/sqllib";
    // Counted in pages, and the same number as pagesPerFile above.
    db.logFileSize = "2";
  }
  ~Retrieval() { DB2ArchiveLog::Cache_ResetSettings(); }

  std::string Staged(int n) const { return staged + "/" + testkit::LogFileName(static_cast<uint32_t>(n)); }
  std::string Cache() const { return base + "/SAMPLE/NODE0000"; }
  std::string UserExitPath(int n) const { return Cache() + "/" + testkit::LogFileName(static_cast<uint32_t>(n)); }
  std::string VendorPath(int n) const {
    // Vendor and TSM files lie three directories deeper than those of the user exit: file 1 is
    // NODE0000/SAMPLE/C0000000/S0000001.LOG below the cache directory.
    return Cache() + "/NODE0000/SAMPLE/C0000000/" + testkit::LogFileName(static_cast<uint32_t>(n));
  }
  // Makes no history entry. The copy does not overwrite, so a second call for the same file
  // throws.
  void OnDisk(int n) { fs::copy_file(Staged(n), logPath + "/" + testkit::LogFileName(static_cast<uint32_t>(n))); }
  void ByUserExit(int n) {
    instance->ArchiveThroughUserExit("SAMPLE", Staged(n));
    db.history[static_cast<unsigned long>(n)] = {'U', ""};
  }
  void InStore(int n) {
    fs::create_directories(store + "/SAMPLE");
    char name[32];
    // File 1 becomes C0000000_S0000001.LOG, which is 21 characters and fits the buffer.
    std::snprintf(name, sizeof name, "C0000000_S%07d.LOG", n);
    fs::copy_file(Staged(n), store + "/SAMPLE/" + name, fs::copy_options::overwrite_existing);
  }
  void ByVendor(int n) {
    InStore(n);
    // The history letter is all that tells a vendor file from a TSM file here; ByTsm uses the same
    // store with 'A'.
    db.history[static_cast<unsigned long>(n)] = {'O', ""};
  }
  void ByTsm(int n) {
    InStore(n);
    db.history[static_cast<unsigned long>(n)] = {'A', ""};
  }
  // A user exit of our own: a script run in place of db2uext2.
  void UserExitScript(const std::string& body) {
    std::string path = root / "userexit.sh";
    qevtest::WriteFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    // Takes the place of the user exit that the constructor installed, so a case that needs the
    // file archived by db2uext2 must call ByUserExit before this.
    instance->InstallUserExit(path, root / "archive");
  }
  // The calls of the user exit: one argument list a call.
  std::vector<std::vector<std::string>> UserExitCalls() {
    std::vector<std::vector<std::string>> calls;
    db2standin::Stmt q(instance->Db().Handle(), "SELECT args FROM journal WHERE api = 'db2uext2' ORDER BY seq");
    while (q.Step()) {
      std::vector<std::string> args;
      std::string text = q.Text(0);
      size_t at = 0;
      // The arguments are stored as one text with a newline between them. Each piece is added
      // before the end is tested, so the last argument is kept although no newline follows it, and
      // an empty text gives one empty argument.
      for (;;) {
        size_t nl = text.find('\n', at);
        args.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
        if (nl == std::string::npos) break;
        at = nl + 1;
      }
      calls.push_back(args);
    }
    return calls;
  }
  // Every plain file below the cache directory, relative to it.
  std::set<std::string> CacheFiles() const {
    std::set<std::string> files;
    // Without this check the iterator would throw when no cache directory was made.
    if (!fs::exists(Cache())) return files;
    for (const auto& e : fs::recursive_directory_iterator(Cache()))
      if (!e.is_directory()) files.insert(fs::relative(e.path(), Cache()).string());
    return files;
  }
};

ReadOutcome ReadThrough(Retrieval& r, DB2ArchiveLog& log) {
  log.SetSysStoragePath(r.root.path());
  // Passing the database lets ReadAll open the log itself; a test that has already called Open
  // passes null instead.
  return ReadAll(log, &r.db);
}

TEST(LogRetrievalTest, ArchivedFilesAreFetchedIntoTheCache) {
  struct Case {
    const char* name;
    std::function<void(Retrieval&)> setUp;
    std::vector<int> files;                                  // files the records come from
    std::function<std::set<std::string>(Retrieval&)> cache;  // files below the cache directory afterwards
  };
  // Adds the two files the cache keeps for itself to the log files a case expects.
  auto fetched = [](std::initializer_list<std::string> names) {
    std::set<std::string> s(names);
    s.insert("birthday");
    s.insert("writechk");
    return s;
  };
  const Case cases[] = {
      {"through the user exit",
       [](Retrieval& r) {
         for (int n : {0, 1, 2}) r.ByUserExit(n);
       },
       {0, 1, 2},
       [&](Retrieval&) { return fetched({"S0000000.LOG", "S0000001.LOG", "S0000002.LOG"}); }},
      {"through the vendor library the first log archive method names",
       [](Retrieval& r) {
         // File 0 is read from the log path, so it is missing from the files expected in the
         // cache.
         r.OnDisk(0);
         for (int n : {1, 2}) r.ByVendor(n);
         r.db.archiveMethod = "VENDOR:" + kVendorLib;
       },
       {0, 1, 2},
       [&](Retrieval&) {
         return fetched({"NODE0000/SAMPLE/C0000000/S0000001.LOG", "NODE0000/SAMPLE/C0000000/S0000002.LOG"});
       }},
      {"from TSM through the instance's TSM library",
       [](Retrieval& r) {
         r.OnDisk(0);
         r.ByTsm(1);
         // Two ways of fetching in one chain: the TSM file lands in the nested directory, the user
         // exit's file directly in the cache directory.
         r.ByUserExit(2);
         r.instance->InstallTsmLibrary(kVendorLib);
       },
       {0, 1, 2},
       [&](Retrieval&) { return fetched({"NODE0000/SAMPLE/C0000000/S0000001.LOG", "S0000002.LOG"}); }},
      {"a 64-bit server takes the vendor library of the configuration file",
       [](Retrieval& r) {
         r.OnDisk(0);
         r.ByVendor(1);
         r.OnDisk(2);
         r.db.is64 = true;
         // No such library is ever created, so file 1 can arrive only through the library named in
         // the property below.
         r.db.archiveMethod = "VENDOR:" + r.root.path() + "/no64bit.so";
         r.db.properties["media.vendor.lib32"] = kVendorLib;
       },
       {0, 1, 2},
       [&](Retrieval&) { return fetched({"NODE0000/SAMPLE/C0000000/S0000001.LOG"}); }},
      {"a 64-bit server takes the 32-bit TSM library beside the 64-bit one",
       [](Retrieval& r) {
         r.OnDisk(0);
         r.ByTsm(1);
         r.OnDisk(2);
         r.db.is64 = true;
         fs::create_directories(r.root / "tsm/adsm64");
         fs::create_directories(r.root / "tsm/adsm");
         // The configured library is a plain text file that cannot be loaded; only the link in the
         // neighbouring adsm directory leads to a working one.
         qevtest::WriteFile(r.root / "tsm/adsm64/libApiDS.so", "not a library");
         fs::create_symlink(kVendorLib, r.root / "tsm/adsm/libApiDS.so");
         r.instance->InstallTsmLibrary(r.root / "tsm/adsm64/libApiDS.so");
       },
       {0, 1, 2},
       [&](Retrieval&) { return fetched({"NODE0000/SAMPLE/C0000000/S0000001.LOG"}); }},
      {"a first log archive method other than a vendor names no library",
       [](Retrieval& r) {
         r.OnDisk(0);
         r.ByVendor(1);
         r.OnDisk(2);
         // The path is that of a working vendor library, so file 1 would be fetched if the prefix
         // were ignored. Reading ends after file 0, although file 2 is on disk.
         r.db.archiveMethod = "DISK:" + kVendorLib;
       },
       {0}, [&](Retrieval&) { return fetched({}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Retrieval r(3);
    c.setUp(r);
    DB2ArchiveLog log;
    ReadOutcome got = ReadThrough(r, log);
    // Holds for the last case too: a file that cannot be fetched ends the reading without an
    // exception.
    EXPECT_EQ(got.key, "");
    EXPECT_EQ(FilesOf(got.records), c.files);
    EXPECT_EQ(r.CacheFiles(), c.cache(r));
    // What was fetched is the archived file itself.
    for (const SFileLog& f : log.GetFileList())
      if (!f.IsOnDisk() && fs::exists(f.m_strFilename)) {
        EXPECT_EQ(qevtest::ReadFile(f.m_strFilename), qevtest::ReadFile(r.Staged(static_cast<int>(f.m_nID))));
      }
    // The name of the cache base contains $(touch pwned), so a shell expanding it would create
    // this file in the working directory.
    EXPECT_FALSE(fs::exists("pwned"));
  }
}

TEST(LogRetrievalTest, TheUserExitGetsItsArgumentsUnchangedWithoutAShell) {
  Retrieval r(2);
  r.ByUserExit(0);
  r.ByUserExit(1);
  DB2ArchiveLog log;
  ReadOutcome got = ReadThrough(r, log);
  EXPECT_EQ(FilesOf(got.records), (std::vector<int>{0, 1}));
  auto calls = r.UserExitCalls();
  ASSERT_EQ(calls.size(), 2u);
  // The second call is the one for file 1.
  const std::vector<std::string>& a = calls[1];
  ASSERT_EQ(a.size(), 7u);
  EXPECT_EQ(a[0], "-OSLinux");
  EXPECT_EQ(a[1], "-RLSQL07022");
  EXPECT_EQ(a[2], "-RQRETRIEVE");
  EXPECT_EQ(a[3], "-NNNODE0000");
  EXPECT_EQ(a[4], "-DBSAMPLE");
  // The file is delivered into a directory of its own in the cache
  // directory, and moved into place once it is whole.
  std::string prefix = "-LP" + r.Cache() + "/.S0000001.LOG.";
  // The end of the directory name is not fixed, so only the part up to the last dot is compared.
  EXPECT_EQ(a[5].compare(0, prefix.size(), prefix), 0) << a[5];
  // The slash lets a user exit append the file name directly, as the script in halfWriter does.
  EXPECT_EQ(a[5].back(), '/');
  EXPECT_EQ(a[6], "-LNS0000001.LOG");
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(r.root / "pwned"));
}

TEST(LogRetrievalTest, AFailedOrCutTransferLeavesNoFile) {
  struct Case {
    const char* name;
    std::function<void(Retrieval&)> setUp;  // file 1 is the one to fetch
    std::function<std::string(Retrieval&)> path;
  };
  auto userExitFile = [](Retrieval& r) { return r.UserExitPath(1); };
  auto vendorFile = [](Retrieval& r) { return r.VendorPath(1); };
  // A user exit that writes the first part of file 1 where it was told to.
  auto halfWriter = [](Retrieval& r, int status) {
    r.ByUserExit(1);
    // The script takes the directory from -LP and the name from -LN and joins them, so the 9000
    // bytes land where a whole file is expected. The status is the caller's choice: with 0 only
    // the contents can show that the file was cut short.
    r.UserExitScript("for a in \"$@\"; do case \"$a\" in -LP*) d=\"${a#-LP}\";; -LN*) n=\"${a#-LN}\";; esac; done\n"
                     "head -c 9000 '" + r.Staged(1) + "' > \"$d$n\"\nexit " + std::to_string(status) + "\n");
  };
  const Case cases[] = {
      {"the vendor fails in the middle",
       [](Retrieval& r) {
         r.ByVendor(1);
         r.db.archiveMethod = "VENDOR:" + kVendorLib;
         // Must run after the Retrieval is built, because its codesEnv member sets up the same
         // variable.
         setenv("QEV_VENDOR_GET_CODES", "0,0,18", 1);
       },
       vendorFile},
      {"the vendor ends the media early",
       [](Retrieval& r) {
         r.ByVendor(1);
         r.db.archiveMethod = "VENDOR:" + kVendorLib;
         setenv("QEV_VENDOR_GET_CODES", "0,22", 1);
       },
       vendorFile},
      {"the vendor has no such object",
       [](Retrieval& r) {
         // The history names the vendor, but InStore is not called, so the store has nothing to
         // give.
         r.db.history[1] = {'O', ""};
         r.db.archiveMethod = "VENDOR:" + kVendorLib;
       },
       vendorFile},
      {"the user exit fails after writing part of the file", [&](Retrieval& r) { halfWriter(r, 4); }, userExitFile},
      {"the user exit succeeds after writing part of the file", [&](Retrieval& r) { halfWriter(r, 0); },
       userExitFile},
      {"the user exit succeeds without delivering the file",
       [](Retrieval& r) {
         r.ByUserExit(1);
         // The file is in the archive, yet the script reports success without writing anything, so
         // the status alone proves no delivery.
         r.UserExitScript("exit 0\n");
       },
       userExitFile},
      {"the user exit has not archived the file", [](Retrieval& r) { r.db.history[1] = {'U', ""}; }, userExitFile},
      {"the user exit delivers another file",
       [](Retrieval& r) {
         r.db.history[1] = {'U', ""};
         fs::create_directories(r.instance->UserExitArchive("SAMPLE"));
         // File 2 is put in the archive under the name of file 1. Name and status are then right,
         // and only the contents give the mistake away.
         fs::copy_file(r.Staged(2), r.instance->UserExitArchive("SAMPLE") + "/S0000001.LOG");
       },
       userExitFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Retrieval r(3);
    // With files 0 and 2 on disk the gap is exactly file 1. The reading has to stop there and must
    // not go on with file 2.
    r.OnDisk(0);
    r.OnDisk(2);
    c.setUp(r);
    DB2ArchiveLog log;
    ReadOutcome got = ReadThrough(r, log);
    EXPECT_EQ(got.key, "");
    EXPECT_EQ(FilesOf(got.records), (std::vector<int>{0}));
    // The failure is reported as a read error naming the place in the cache where the file was
    // expected, not as an exception.
    EXPECT_EQ(got.error, "Hole in archivelog at file \"" + c.path(r) + "\"");
    // Nothing but the cache's own files: no log file, no partial or
    // temporary file, no delivery directory.
    EXPECT_EQ(r.CacheFiles(), (std::set<std::string>{"birthday", "writechk"}));
    if (fs::exists(r.Cache())) {
      // CacheFiles leaves out directories, so an empty delivery directory would escape the check
      // above. Its name starts with a dot, which is what this looks for.
      for (const auto& e : fs::directory_iterator(r.Cache())) EXPECT_NE(e.path().filename().string()[0], '.');
    }
  }
}

TEST(LogRetrievalTest, EvictionRemovesTheLowestFetchedFilesFirst) {
  // A cache of ten files' size holds twelve fetched files; two more are to
  // be fetched.
  Retrieval r(14);
  for (int n = 0; n < 14; ++n) r.ByUserExit(n);
  fs::create_directories(r.Cache());
  // Copied straight into the cache, so the user exit is needed only for files 12 and 13.
  for (int n = 0; n < 12; ++n) fs::copy_file(r.Staged(n), r.UserExitPath(n));
  const long long f = static_cast<long long>(r.fileSize);
  DB2ArchiveLog::Cache_ChangeMaxFileSize(static_cast<unsigned long>(f));
  DB2ArchiveLog::Cache_ChangeSize(static_cast<unsigned long long>(10 * f));
  // The birthday of the cache is the database's.
  r.db.birthday = 1078131600;
  int32_t birthday = 1078131600;
  // The file holds the four bytes of the number in the machine's own order. Without a matching
  // birthday, Open would remove the twelve log files just placed.
  qevtest::WriteFile(r.Cache() + "/birthday", std::string(reinterpret_cast<char*>(&birthday), 4));

  DB2ArchiveLog log;
  log.SetSysStoragePath(r.root.path());
  ASSERT_TRUE(log.Open(r.db)) << log.GetError();
  // The balance is the cache size less room for one more file and less what is stored: 10 - 1 - 12
  // = -3 files.
  EXPECT_EQ(DB2ArchiveLog::Cache_GetBalance(), 10 * f - f - 12 * f);
  // The log is already open, so no database is passed.
  ReadOutcome got = ReadAll(log, nullptr);
  std::vector<int> all;
  for (int n = 0; n < 14; ++n) all.push_back(n);
  EXPECT_EQ(FilesOf(got.records), all);
  // Fetching file 12 evicted files 0 to 2, fetching 13 evicted file 3.
  std::set<std::string> want = {"birthday", "writechk"};
  for (int n = 4; n < 14; ++n) want.insert(testkit::LogFileName(static_cast<uint32_t>(n)));
  EXPECT_EQ(r.CacheFiles(), want);
  // From -3 files, evicting 0 to 2 brings the balance to 0 and storing file 12 takes it to -1.
  // Evicting file 3 and storing file 13 repeats the last step and ends at -1 again.
  EXPECT_EQ(DB2ArchiveLog::Cache_GetBalance(), -f);
  auto calls = r.UserExitCalls();
  // The files already in the cache are read without calling the user exit.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].back(), "-LNS0000012.LOG");
  EXPECT_EQ(calls[1].back(), "-LNS0000013.LOG");
}

TEST(LogRetrievalTest, TheBirthdayBindsTheCacheToOneDatabase) {
  struct Case {
    const char* name;
    std::string stored;  // bytes of the birthday file ("-": none)
    bool cleared;
  };
  // The other database is just one second younger, so the whole value has to be compared.
  const int32_t ours = 1078131600, other = 1078131601, zero = 0;
  auto bytes = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  const Case cases[] = {
      {"the same database", bytes(ours), false},
      {"another database", bytes(other), true},
      {"no birthday file", "-", true},
      {"a zero birthday", bytes(zero), true},
      {"a short birthday file", bytes(ours).substr(0, 2), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Retrieval r(1);
    // Replaces the S0000001.LOG set by the constructor, so that the head is file 0 and no earlier
    // file exists.
    r.db.logHead = "S0000000.LOG";
    r.db.birthday = ours;
    fs::create_directories(r.Cache() + "/NODE0000/SAMPLE/C0000000");
    // One log file directly in the cache directory, one in the vendor's subdirectory and one file
    // that is no log: clearing must tell them apart.
    for (const char* name : {"S0000009.LOG", "NODE0000/SAMPLE/C0000000/S0000008.LOG", "notes.txt"})
      qevtest::WriteFile(r.Cache() + "/" + name, "x");
    if (c.stored != "-") qevtest::WriteFile(r.Cache() + "/birthday", c.stored);

    DB2ArchiveLog log;
    log.SetSysStoragePath(r.root.path());
    ASSERT_TRUE(log.Open(r.db)) << log.GetError();
    EXPECT_EQ(log.GetBirthday(), ours);
    // Whatever was stored before, the file holds this database's birthday after Open.
    EXPECT_EQ(qevtest::ReadFile(r.Cache() + "/birthday"), bytes(ours));
    // Only the log files directly in the cache directory go.
    EXPECT_EQ(fs::exists(r.Cache() + "/S0000009.LOG"), !c.cleared);
    EXPECT_TRUE(fs::exists(r.Cache() + "/NODE0000/SAMPLE/C0000000/S0000008.LOG"));
    EXPECT_TRUE(fs::exists(r.Cache() + "/notes.txt"));
  }
}

TEST(LogRetrievalTest, CacheSettingsAndTheirDefaults) {
  Retrieval r(1);
  r.db.logHead = "S0000000.LOG";
  r.db.logFileSize = "250";
  // Drops the base set by the constructor, so that Open has to work out every setting itself.
  DB2ArchiveLog::Cache_ResetSettings();
  DB2ArchiveLog log;
  log.SetSysStoragePath(r.root / "sys");
  ASSERT_TRUE(log.Open(r.db));
  // Unset settings come from the database and the system-storage path.
  EXPECT_EQ(DB2ArchiveLog::Cache_GetMaxFileSize(), 250ul * 4096);
  // The default size is ten log files: 10 * 250 = 2500 pages of 4096 bytes.
  EXPECT_EQ(DB2ArchiveLog::Cache_GetSize(), 2500ull * 4096);
  EXPECT_EQ(log.GetCacheDir(), r.root / "sys/SAMPLE/NODE0000");
  // The cache is empty, so only the room kept for one file is taken off: 2500 - 250 = 2250 pages.
  EXPECT_EQ(DB2ArchiveLog::Cache_GetBalance(), 2250ll * 4096);
  EXPECT_EQ(ToString(DB2ArchiveLog::Cache_GetMode()), "cm_UseCache");
  // Changes move the free room by their difference.
  DB2ArchiveLog::Cache_ChangeSize(1000);
  DB2ArchiveLog::Cache_ChangeMaxFileSize(300);
  // Works out to 9216000 - 10239000 + 1023700 = 700, the new size less the new file size, as if
  // both had been set from the start.
  EXPECT_EQ(DB2ArchiveLog::Cache_GetBalance(), 2250ll * 4096 + (1000 - 2500ll * 4096) - (300 - 250ll * 4096));
  // A cache directory needs a base.
  DB2ArchiveLog::Cache_ResetSettings();
  try {
    log.Cache_ConstructPath();
    FAIL() << "no exception";
  } catch (Exception& e) {
    EXPECT_EQ(e.GetKey(), "QEV0181E");
  }
  // A user-exit target without a directory.
  try {
    // The name comes without a directory, so there is no place to deliver the file to.
    log.RetrieveFile("S0000001.LOG");
    FAIL() << "no exception";
  } catch (Exception& e) {
    EXPECT_EQ(e.GetKey(), "QEV0208E");
  }
}

TEST(LogRetrievalTest, TheSampleDatabaseIsBornWhenItsCatalogWas) {
  // Made before the connection, and therefore destroyed after it.
  qevtest::SampleEnv env;
  DB2CLIConnection conn("SAMPLE", nullptr, nullptr);
  conn.Connect();
  EXPECT_EQ(GetDBBirthday(conn), packtimestamp("2004-03-01 10:00:00.000000", 5));
  conn.Disconnect();
}

}  // namespace
