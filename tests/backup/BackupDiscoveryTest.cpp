// Finding backup images: the session file names DB2 gives disk backups and
// their parser, the scan of backup directories that groups session files
// into images, images opened from their session files, and the images the
// sample's recovery history lists (disk, TSM and vendor library).
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "BackupTestUtil.h"
#include "ExceptionKey.h"
#include "SampleBackups.h"
#include "SampleEnv.h"
#include "SampleTablespaces.h"
#include "TableRows.h"
#include "backup/BackupFileNames.h"
#include "backup/BackupManager.h"
#include "backup/ParsedBackupFName.h"
#include "db2access/DB2CLIConnection.h"
#include "db2access/DB2RecHistory.h"
#include "db2access/DB2Tables.h"
#include "foundation/Registrator.h"

namespace fs = std::filesystem;
using namespace backuptest;

namespace {

// Expected times go through testkit's conversion of the timestamp digits, so they are compared
// with an image's or a name's time as seconds and not as text.
long Local(const char* timestamp) { return static_cast<long>(testkit::LocalSeconds(timestamp)); }

TEST(BackupFileNames, ParseTable) {
  // Each row is an accepted name and the fields it must split into.
  // "/d/e/DB.3.inst.NODE0003.CATN0001.20040229235959.012" gives alias DB, type 3, node 3, catalog
  // node 1 and sequence 12. The alias may itself hold a dot, as in "A.B", and the sequence need
  // not have three digits.
  const struct Case {
    const char* name;
    const char* alias;
    short type, node, catalogNode, sequence;
    const char* instance;
    const char* directory;
    const char* time;
  } cases[] = {
      {"/bk/SAMPLE.0.db2inst1.NODE0000.CATN0000.20050621153915.001", "SAMPLE", 0, 0, 0, 1, "db2inst1", "/bk/",
       "20050621153915"},
      {"/x/A.B.0.inst.NODE0000.CATN0000.20050621153915.001", "A.B", 0, 0, 0, 1, "inst", "/x/", "20050621153915"},
      {"/d/e/DB.3.inst.NODE0003.CATN0001.20040229235959.012", "DB", 3, 3, 1, 12, "inst", "/d/e/",
       "20040229235959"},
      {"relative/SAMPLE.0.i.NODE0002.CATN0000.20050621153915.3", "SAMPLE", 0, 2, 0, 3, "i", "relative/",
       "20050621153915"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedBackupFName name(c.name);
    // A failed ASSERT leaves the whole test and not just this round, so the refused names below
    // are then not checked either.
    ASSERT_TRUE(name.IsParsed());
    EXPECT_EQ(name.GetPath(), c.name);
    EXPECT_EQ(name.GetAlias(), c.alias);
    EXPECT_EQ(name.GetType(), c.type);
    EXPECT_EQ(name.GetInstance(), c.instance);
    EXPECT_EQ(name.GetNode(), c.node);
    EXPECT_EQ(name.GetCatalogNode(), c.catalogNode);
    EXPECT_EQ(name.GetSequence(), c.sequence);
    EXPECT_EQ(name.GetDirectory(), c.directory);
    EXPECT_EQ(name.GetTimestamp(), Local(c.time));
  }
  // Refused: no directory part, a node or catalog node field without its
  // word, a sequence, type or time that is no number, a missing field, an
  // empty alias, foreign names.
  for (const char* refused : {"SAMPLE.0.db2inst1.NODE0000.CATN0000.20050621153915.001",
                              "/bk/SAMPLE.0.db2inst1.NOD0000.CATN0000.20050621153915.001",
                              "/bk/SAMPLE.0.db2inst1.NODE0000.CAT0000.20050621153915.001",
                              "/bk/SAMPLE.0.db2inst1.NODE0000.CATN0000.20050621153915.00a",
                              "/bk/SAMPLE.X.db2inst1.NODE0000.CATN0000.20050621153915.001",
                              "/bk/SAMPLE.0.db2inst1.NODE0000.CATN0000.2005062115391x.001",
                              "/bk/SAMPLE.0.db2inst1.NODE0000.CATN0000.20050621153915",
                              "/bk/.0.db2inst1.NODE0000.CATN0000.20050621153915.001",
                              "/bk/S0000001.LOG",
                              "/bk/readme.txt",
                              "/bk/"}) {
    ParsedBackupFName name(refused);
    EXPECT_FALSE(name.IsParsed()) << refused;
    EXPECT_TRUE(name.GetPath().empty()) << "nothing is kept of a refused name";
  }

  // A copy is the same name; Reset forgets it.
  ParsedBackupFName name(cases[0].name);
  // The copy is made before Reset, so its alias shows that the fields came along. After Reset the
  // numbers are -1 and not 0, because 0 is a valid node; the time falls back to 0.
  ParsedBackupFName copy = name;
  EXPECT_EQ(copy.GetAlias(), "SAMPLE");
  copy.Reset();
  EXPECT_FALSE(copy.IsParsed());
  EXPECT_EQ(copy.GetNode(), -1);
  EXPECT_EQ(copy.GetSequence(), -1);
  EXPECT_EQ(copy.GetTimestamp(), 0);
}

// The helpers return a sum of bits for the parts they found: 4 for a directory, 2 for a name, 1
// for an extension. "/a/b" gives 4 + 2 = 6, "a.b" gives 2 + 1 = 3, and an empty text gives 0.
TEST(BackupFileNames, PathAndExtensionHelpers) {
  const struct {
    const char* path;
    int bits;
    const char* dir;
    const char* rest;
  } paths[] = {{"/a/b", 6, "/a/", "b"}, {"b", 2, "", "b"}, {"/a/", 6, "/", "a/"}, {"/", 4, "/", ""}, {"", 0, "", ""}};
  // UnlinkPath cuts the directory off its first argument in place, so each round works on a copy.
  // A slash at the very end does not separate: "/a/" becomes directory "/" and rest "a/". Only the
  // lone "/" is a directory with nothing behind it.
  for (const auto& c : paths) {
    std::string path = c.path, dir;
    EXPECT_EQ(UnlinkPath(path, dir), c.bits) << c.path;
    EXPECT_EQ(dir, c.dir) << c.path;
    EXPECT_EQ(path, c.rest) << c.path;
  }
  // The last dot separates, except where it is the first character: ".hidden" is a name without an
  // extension. "a." still counts as having one (bits 3) although its text is empty, so the bits
  // tell apart what the empty string cannot.
  const struct {
    const char* name;
    int bits;
    const char* rest;
    const char* ext;
  } exts[] = {{"a.b", 3, "a", "b"}, {"a.b.c", 3, "a.b", "c"}, {".hidden", 2, ".hidden", ""},
              {"plain", 2, "plain", ""}, {"a.", 3, "a", ""}, {"", 0, "", ""}};
  for (const auto& c : exts) {
    std::string name = c.name, ext;
    EXPECT_EQ(UnlinkExt(name, ext), c.bits) << c.name;
    EXPECT_EQ(name, c.rest) << c.name;
    EXPECT_EQ(ext, c.ext) << c.name;
  }
  // The outputs start with leftover text, because ParseFName has to overwrite what a caller's
  // strings held before.
  std::string dir = "x", name, ext = "y";
  EXPECT_EQ(ParseFName("/d/x.tar.gz", dir, name, ext), 7);
  EXPECT_EQ(dir, "/d/");
  EXPECT_EQ(name, "x.tar");
  EXPECT_EQ(ext, "gz");
  // The trailing slash stays with the name here as it does in UnlinkPath, so this is directory
  // plus name, 4 + 2, and not a directory alone.
  EXPECT_EQ(ParseFName("/d/", dir, name, ext), 6);
  EXPECT_EQ(ParseFName("noext", dir, name, ext), 2);
  // The call before found a directory in "/d/"; a name without one must clear that result and not
  // leave it standing.
  EXPECT_TRUE(dir.empty());

  // Leading blanks and a sign are accepted and so is the empty text, but a blank behind the digits
  // or a blank alone is not. A caller that needs a digit to be present has to test for the empty
  // text itself.
  for (const char* numeric : {"", "12", " 12", "+3", "-1", "0010"}) EXPECT_TRUE(IsNumeric(numeric)) << numeric;
  for (const char* text : {"12 ", "a", "1a", " "}) EXPECT_FALSE(IsNumeric(text)) << text;
  // With a word as second argument the text must begin with it, and the digits behind it are read
  // as decimal: "NODE0012" is 12. A different word gives -1, which no node number can be mistaken
  // for. The other form takes a start and a length, so characters 3 to 5 of "abc123def" give 123.
  EXPECT_EQ(GetNumber("NODE0012", "NODE"), 12);
  EXPECT_EQ(GetNumber("NOD0012", "NODE"), -1);
  EXPECT_EQ(GetNumber("abc123def", 3, 3), 123);
  // Sessions are ordered by what follows the dot, whatever directory they lie in: "/b/X.001" comes
  // before "/a/X.002". Equal names must compare false both ways, as a sort requires of its
  // ordering.
  EXPECT_TRUE(CompareSession("/b/X.001", "/a/X.002"));
  EXPECT_FALSE(CompareSession("/a/X.010", "/b/X.002"));
  EXPECT_FALSE(CompareSession("nodot", "nodot"));
}

// Session file names (their contents do not matter to the scan) in two base
// paths, with a subdirectory, a foreign file and an unusable base path.
TEST(BackupFileNames, ScanGroupsSessionsOfTwoBasePathsIntoImages) {
  qevtest::TempDir dir;
  const std::string a = dir / "a", b = dir / "b";
  fs::create_directories(a + "/sub");
  fs::create_directories(b);
  const std::string t1 = "20050621153915", t2 = "20050621153916";
  auto touch = [](const std::string& path) { std::ofstream(path) << "x"; };
  // Each of the four names after this one differs from it in a field that matters to grouping: s2
  // in the sequence (and the base path), later in the second, other in the alias, node1 in the
  // node.
  const std::string s1 = a + "/SAMPLE.0.db2inst1.NODE0000.CATN0000." + t1 + ".001";
  const std::string s2 = b + "/SAMPLE.0.db2inst1.NODE0000.CATN0000." + t1 + ".002";
  const std::string later = a + "/SAMPLE.0.db2inst1.NODE0000.CATN0000." + t2 + ".001";
  const std::string other = a + "/OTHER.0.db2inst1.NODE0000.CATN0000." + t1 + ".001";
  const std::string node1 = b + "/SAMPLE.0.db2inst1.NODE0001.CATN0000." + t1 + ".001";
  for (const std::string& f : {s1, s2, later, other, node1}) touch(f);
  // By its name this would be session 3 of the first image. It appears in none of the expected
  // groups, which shows that the scan stays in the base path itself.
  touch(a + "/sub/SAMPLE.0.db2inst1.NODE0000.CATN0000." + t1 + ".003");
  touch(a + "/notes.txt");

  // The missing directory stands between the two real ones, so a scan that gave up there would
  // lose the files of b. An empty alias and a node of -1 switch the respective filter off.
  auto scan = [&](const std::string& alias, short node, short catalogNode) {
    std::vector<std::vector<std::string>> groups;
    DB2BackupImage::ScanBackupFiles(groups, {a, dir / "missing", b}, alias, node, catalogNode);
    return groups;
  };
  using Groups = std::vector<std::vector<std::string>>;
  // Groups come in order of time and the files within one in order of sequence, so s1 and s2 join
  // across the two directories while later, one second on, forms its own image.
  EXPECT_EQ(scan("SAMPLE", 0, 0), (Groups{{s1, s2}, {later}}));
  EXPECT_EQ(scan("SAMPLE", 1, -1), (Groups{{node1}}));
  // The names written above carry catalog node 0, so asking for 1 yields no groups at all, not a
  // group that is empty.
  EXPECT_EQ(scan("SAMPLE", -1, 1), Groups{});
  // Without a database filter the files of one second share a group; of two
  // with the same sequence the later found stands first.
  EXPECT_EQ(scan("", -1, -1), (Groups{{node1, s1, other, s2}, {later}}));

  // The parsed form holds the same files.
  std::vector<std::vector<ParsedBackupFName>> parsed;
  DB2BackupImage::ScanBackupFiles(parsed, {a, b}, "OTHER", -1, -1);
  // Both sizes are asserted before the indexing below, which would otherwise read outside an empty
  // vector.
  ASSERT_EQ(parsed.size(), 1u);
  ASSERT_EQ(parsed[0].size(), 1u);
  EXPECT_EQ(parsed[0][0].GetAlias(), "OTHER");

  // An unreadable session file is passed over (a process that may read
  // everything reads it).
  if (geteuid() != 0) {
    chmod(s2.c_str(), 0);
    // s1 remains a group of its own: the scan does not judge whether an image is complete. That is
    // left to Open, which refuses a set with a session missing.
    EXPECT_EQ(scan("SAMPLE", 0, 0), (Groups{{s1}, {later}}));
    chmod(s2.c_str(), 0644);
  }

  // ScanSubTree at depth 1 collects the subdirectory's files only.
  std::vector<std::string> files;
  ScanSubTree(a, 1, files);
  EXPECT_EQ(files, (std::vector<std::string>{a + "/sub/SAMPLE.0.db2inst1.NODE0000.CATN0000." + t1 + ".003"}));
}

// A written backup of `sessions` sessions, spread over the directories.
std::vector<std::string> WriteBackup(const std::vector<std::string>& dirs, const std::string& alias,
                                     const std::string& timestamp, uint32_t sessions) {
  testkit::MediaHeaderSpec h = Header(false, timestamp);
  // The header holds the alias twice, as the database's and as the client's, and both are set so
  // that the two agree with the file name.
  h.alias = h.clientAlias = alias;
  testkit::BackupImageWriter writer(h, 16 * 1024);
  writer.AddInitialData({});
  // Six objects of 9000 bytes are 54000 bytes of data, more than three buffers of 16 KiB (49152),
  // so there is enough to spread over three sessions. Each object has its own fill byte.
  for (int i = 0; i < 6; ++i) {
    testkit::BackupObjectSpec o;
    o.type = testkit::BackupLayout::kLogBuffer;
    o.data = Bytes(9000, static_cast<uint8_t>(i));
    writer.Add(o);
  }
  // The tail closes the backup, so it is added after the last object and before the sessions are
  // written.
  writer.AddTail();
  return writer.WriteDisk(dirs, sessions);
}

TEST(BackupImageDiscovery, OpenedFromItsSessionFiles) {
  qevtest::TempDir dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  const std::vector<std::string> files = WriteBackup({dir / "a", dir / "b"}, "SAMPLE", "20050621153915", 3);
  ASSERT_EQ(files.size(), 3u);
  // Sessions 3, 1, 2: Open has to find the order itself, and Locations is later compared with the
  // unshuffled list.
  const std::vector<std::string> shuffled = {files[2], files[0], files[1]};

  // The same object is opened again and again below, after successes and after failures, so each
  // Open must stand on its own and not lean on what the last one left.
  DB2BackupImage image;
  ASSERT_TRUE(image.Open(shuffled, "SAMPLE"));
  EXPECT_EQ(image.Locations(), files) << "sessions in order";
  EXPECT_EQ(image.GetSessions(), 3u);
  EXPECT_EQ(image.GetStartTimestamp(), Local("20050621153915"));
  // An image opened from session files reports the largest signed 32-bit value as its end time;
  // images from the recovery history are given an end time by their entry.
  EXPECT_EQ(image.GetEndTimestamp(), 0x7fffffff);
  EXPECT_EQ(image.GetMediaType(), 'D');
  EXPECT_EQ(image.GetDatabase(), "SAMPLE");
  EXPECT_EQ(image.GetInstance(), "db2inst1");
  EXPECT_EQ(image.GetType(), 0);
  EXPECT_EQ(image.GetMode(), 0);
  EXPECT_EQ(Walk(image).rc, 22) << "the image reads through its three sessions";
  EXPECT_TRUE(image.Open(shuffled, nullptr)) << "no alias: any database";
  EXPECT_TRUE(image.Open(shuffled, ""));

  // The trace is switched on for this one call and off again before the file is read. The result
  // waits in a variable, so that a failing check cannot leave the global Reg writing into a
  // directory about to be removed.
  Reg.WriteTo((dir / "trace").c_str(), nullptr);
  // Sessions 1 and 2 leave no gap in the names, so the missing third can be noticed only from what
  // the files contain.
  const bool opened = image.Open({files[0], files[1]}, "SAMPLE");
  Reg.WriteTo(nullptr, nullptr);
  EXPECT_FALSE(opened);
  EXPECT_NE(qevtest::ReadFile(dir / "trace").find("Missing backup sessions\n"), std::string::npos);
  EXPECT_FALSE(image.Open({files[1], files[2]}, "SAMPLE")) << "no session .001";
  EXPECT_FALSE(image.Open(shuffled, "OTHER")) << "another database's headers";
  EXPECT_FALSE(image.Open(std::vector<std::string>{}, "SAMPLE"));
  // A session file of another backup time among them.
  const std::vector<std::string> other = WriteBackup({dir / "b"}, "SAMPLE", "20050621153916", 1);
  // The new name claims second 15 while the header inside was written for second 16, so name and
  // contents contradict each other.
  const std::string renamed = dir / "b/SAMPLE.0.db2inst1.NODE0000.CATN0000.20050621153915.009";
  fs::rename(other[0], renamed);
  EXPECT_FALSE(image.Open({files[0], files[1], files[2], renamed}, "SAMPLE"));

  // Built from a list of paths: identity from the first name, the files as
  // its sessions.
  DB2BackupImage named(shuffled);
  EXPECT_EQ(named.GetDatabase(), "SAMPLE");
  EXPECT_EQ(named.Locations(), files);
  EXPECT_EQ(Walk(named).rc, 22);
  // A constructor has no result to return, so it reports a bad name by throwing, where Open
  // answers false. KeyOf yields the key of that exception.
  EXPECT_EQ(qevtest::KeyOf([&] {
              DB2BackupImage bad(std::vector<std::string>{dir / "a/SAMPLE.5.i.NODE0000.CATN0000.20050621153915.001"});
            }),
            "QEV0248E");
  // An empty list is no error for the constructor, though Open refuses one; the image merely has
  // no locations.
  EXPECT_TRUE(DB2BackupImage(std::vector<std::string>{}).Locations().empty());
}

TEST(BackupImageDiscovery, HistoryEntriesGiveModeAndGranularity) {
  HistoryData entry;
  // The object part is the 14-digit start time followed by the three-digit sequence 001. The start
  // time checked below is made from the first 14 digits.
  entry.m_strObjectPart = "20040303090000001";
  entry.m_strEndTime = "20040303090500";
  entry.m_cObject = 'D';
  entry.m_cDeviceType = 'a';
  entry.m_strLocation = "";
  entry.m_vTablespaces = {"SYSCATSPACE", "USERSPACE1"};
  const struct {
    char optype;
    unsigned char mode, granularity;
  } cases[] = {{'F', 0, 0}, {'N', 1, 0}, {'I', 0, 16}, {'O', 1, 16}, {'D', 0, 48}, {'E', 1, 48}};
  for (const auto& c : cases) {
    entry.m_cOptype = c.optype;
    DB2BackupImage image;
    ASSERT_TRUE(image.Open({entry}, "db2inst1", "SAMPLE", 0, 0)) << c.optype;
    EXPECT_EQ(image.GetMode(), c.mode) << c.optype;
    EXPECT_EQ(image.GetGranularity(), c.granularity) << c.optype;
    EXPECT_EQ(image.GetMediaType(), 'A') << "device types count in either case";
    EXPECT_EQ(image.GetStartTimestamp(), Local("20040303090000"));
    EXPECT_EQ(image.GetTablespaceNames().size(), 2u);
  }
  // An unknown operation type throws, while an empty list of entries merely returns false; callers
  // have to handle both.
  entry.m_cOptype = 'X';
  DB2BackupImage image;
  EXPECT_EQ(qevtest::KeyOf([&] { image.Open({entry}, "db2inst1", "SAMPLE", 0, 0); }), "QEV0212E");
  EXPECT_FALSE(image.Open(std::vector<HistoryData>{}, "db2inst1", "SAMPLE", 0, 0));
}

// The sample's history: the offline backup in two sessions on disk, the
// online one on disk, one in TSM and an incremental one through a vendor
// library.
TEST(BackupImageDiscovery, ImagesOfTheSampleRecoveryHistory) {
  // Declared first and so destroyed last: the connection and the manager below work on the sample
  // this sets up.
  qevtest::SampleEnv env;
  DB2CLIConnection connection("SAMPLE", nullptr, nullptr);
  connection.Connect();
  BackupManager manager;
  ASSERT_TRUE(manager.AddLocation(&connection, true, BackupManager::MODE_ANY));
  // The manager keeps the images and the test only borrows the pointers, so they are used while
  // the manager lives and are not deleted here.
  const std::vector<DB2BackupImage*>& images = manager.GetImages();
  // The exact count also bounds the loop below, which indexes the four expected rows by image.
  ASSERT_EQ(images.size(), 4u);
  const std::string home = env.Layout().clientHome;
  // Rows are in order of start time, the order in which the manager must deliver the images. The
  // TSM image has one location that is an empty string, so it still counts as one session.
  const struct {
    const char* start;
    char media;
    unsigned char mode, granularity;
    std::vector<std::string> locations;
  } expected[] = {
      {testkit::kSampleOfflineBackup, 'D', 0, 0,
       {home + "/backups/SAMPLE.0.db2inst1.NODE0000.CATN0000.20040301120000.001",
        home + "/backups2/SAMPLE.0.db2inst1.NODE0000.CATN0000.20040301120000.002"}},
      {testkit::kSampleOnlineBackup, 'D', 1, 0, {home + "/backups/SAMPLE.0.db2inst1.NODE0000.CATN0000.20040302113000.001"}},
      {"20040302130000", 'A', 1, 0, {""}},
      {"20040303090000", 'O', 0, 16, {"/opt/vendor/lib/libbackup.so"}},
  };
  for (size_t i = 0; i < images.size(); ++i) {
    SCOPED_TRACE(expected[i].start);
    DB2BackupImage& image = *images[i];
    EXPECT_EQ(image.GetStartTimestamp(), Local(expected[i].start));
    EXPECT_EQ(image.GetMediaType(), expected[i].media);
    EXPECT_EQ(image.GetMode(), expected[i].mode);
    EXPECT_EQ(image.GetGranularity(), expected[i].granularity);
    EXPECT_EQ(image.Locations(), expected[i].locations);
    EXPECT_EQ(image.GetSessions(), expected[i].locations.size());
    EXPECT_EQ(image.GetDatabase(), "SAMPLE");
    EXPECT_EQ(image.GetInstance(), "db2inst1");
    EXPECT_EQ(image.GetTablespaceNames().size(), 3u);
  }
  // The disk image found through the history reads like any other.
  DB2Tables table;
  ASSERT_TRUE(table.Open(images[0], icu::UnicodeString("DB2INST1"), icu::UnicodeString("STAFF")));
  EXPECT_EQ(qevtest::TableRows(table).size(), 35u);

  // The recovery history hands out the same images, by mode.
  DB2RecHistory history("SAMPLE");
  std::vector<DB2BackupImage> all, offline;
  // GetBackups uses the attachment of the current context, so both calls come before it. Once the
  // context is detached further down, the same request throws.
  connection.Attach();
  connection.AttachToContext();
  EXPECT_TRUE(history.GetBackups(all, DB2RecHistory::BACKUP_ALL));
  ASSERT_EQ(all.size(), 4u);
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].Locations(), expected[i].locations);
  EXPECT_TRUE(history.GetBackups(offline, DB2RecHistory::BACKUP_OFFLINE));
  // Of the four images only the first and the last have mode 0, so the vendor library's image is
  // at index 1 here and not at 3.
  ASSERT_EQ(offline.size(), 2u);
  EXPECT_EQ(offline[1].GetMediaType(), 'O');
  connection.DetachFromContext();
  EXPECT_EQ(qevtest::KeyOf([&] { history.GetBackups(all, DB2RecHistory::BACKUP_ALL); }), "QEV0210E");
}

}  // namespace
