// The tracker's life cycle: storage paths, options and their reset, the
// erasing of a database's storages, the node directory check, the progress
// trace and the factory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>

#include "HistoryFixture.h"
#include "HistoryTestUtil.h"
#include "SampleEnv.h"
#include "TestUtil.h"
#include "foundation/FileHelpers.h"
#include "foundation/FileStorage.h"
#include "history/Archeologist.h"
#include "history/ArcheologistFactory.h"

namespace {

using namespace historytest;

// Exercises Archeologist against a sample database and a temporary directory: the paths it
// derives, what it creates and deletes on disk, the state Clear resets, the progress trace and the
// replaceable factory. Most trackers are built from the fixture's connection, a node number, a
// base path and a read-only flag; the tests then look at the disk through two stat helpers or
// compare the key of an expected failure. Storages lie under the base in a directory named after
// the database, with one subdirectory per node. The factory in use is shared state, so a test that
// replaces it has to put the default back.
bool IsDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// False for a missing path as well as for a directory, so a false result only says that no regular
// file has this name.
bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class Tracker : public SampleDatabaseTest {
 protected:
  std::string Base() const { return m_env.Dir() + "/sysstorage"; }
};

TEST_F(Tracker, StoragePaths) {
  // An empty base path falls back to sysstorage under the current directory.
  EXPECT_EQ(Archeologist(*m_connection, 0, "", false).GetStoragePath(false), "./sysstorage/SAMPLE/");
  // The node number is padded with zeros to at least four characters, the sign included: 12 gives
  // 0012, -1 gives -001, and 32767 keeps its five digits.
  struct Case {
    short node;
    const char* dir;
  } cases[] = {{0, "NODE0000/"}, {12, "NODE0012/"}, {32767, "NODE32767/"}, {-1, "NODE-001/"}};
  for (const Case& c : cases) {
    Archeologist a(*m_connection, c.node, "/var/qev", true);
    EXPECT_EQ(a.GetStoragePath(false), "/var/qev/SAMPLE/");
    EXPECT_EQ(a.GetStoragePath(true), std::string("/var/qev/SAMPLE/") + c.dir);
    EXPECT_EQ(a.GetNode(), c.node);
    EXPECT_TRUE(a.IsReadOnly());
  }
}

TEST_F(Tracker, WithoutConnectionNothingIsTouched) {
  qevtest::WriteFile(m_env.Dir() + "/keep", "x");
  // A tracker built without arguments has no connection and so no database name to confine a path
  // to; each call has to fail before it reaches the disk.
  Archeologist a;
  EXPECT_EQ(KeyOf([&] { a.EraseSysStorages(); }), "QEV0158E");
  EXPECT_EQ(KeyOf([&] { a.GetStoragePath(true); }), "QEV0158E");
  EXPECT_EQ(KeyOf([&] { a.MustBeConnected(); }), "QEV0158E");
  EXPECT_TRUE(IsFile(m_env.Dir() + "/keep"));
}

// Erasing removes the storages of every node of the database, and nothing
// beside them; a single file is removed only inside its directory.
TEST_F(Tracker, EraseAndKillFile) {
  // The tracker belongs to node 1, yet EraseSysStorages below must also remove the directory of
  // node 0.
  Archeologist a(*m_connection, 1, Base(), false);
  for (const char* dir : {"/SAMPLE/NODE0000", "/SAMPLE/NODE0001", "/OTHER/NODE0000"})
    ASSERT_TRUE(CreateDir(Base() + dir, nullptr));
  qevtest::WriteFile(Base() + "/SAMPLE/STSPkg.bin", "x");
  qevtest::WriteFile(Base() + "/SAMPLE/NODE0001/spltr", "x");
  qevtest::WriteFile(Base() + "/SAMPLE/NODE0001/keep", "x");
  qevtest::WriteFile(Base() + "/outside", "x");

  a.KillFile(true, "spltr");
  // Seen from SAMPLE/NODE0001, two levels up is the base, so this name would reach the existing
  // file "outside". Its survival shows that the name was not followed.
  a.KillFile(true, "../../outside");
  // A missing file is no error: an exception here would fail the test.
  a.KillFile(false, "no-such-file");
  EXPECT_FALSE(IsFile(Base() + "/SAMPLE/NODE0001/spltr"));
  EXPECT_TRUE(IsFile(Base() + "/SAMPLE/NODE0001/keep"));
  EXPECT_TRUE(IsFile(Base() + "/outside"));

  a.EraseSysStorages();
  EXPECT_FALSE(IsDir(Base() + "/SAMPLE"));
  EXPECT_TRUE(IsDir(Base() + "/OTHER/NODE0000"));
  EXPECT_TRUE(IsFile(Base() + "/outside"));
  a.EraseSysStorages();  // nothing left to erase
}

TEST_F(Tracker, NodeDirectoryCheck) {
  const std::string node = Base() + "/SAMPLE/NODE0003/";
  // Read-only and amnesic trackers only look.
  Archeologist readOnly(*m_connection, 3, Base(), true);
  readOnly.CheckForSysStorageDir();
  Archeologist amnesic(*m_connection, 3, Base(), false);
  amnesic.SetAmnesic(true);
  amnesic.CheckForSysStorageDir();
  // Has to be checked before the writer runs, since that one creates the directory.
  EXPECT_FALSE(IsDir(node));

  Archeologist writer(*m_connection, 3, Base(), false);
  writer.CheckForSysStorageDir();
  EXPECT_TRUE(IsFile(node + "writechk"));

  qevtest::WriteFile(m_env.Dir() + "/plain", "x");
  // The base is a regular file, so no directory can be made beneath it. Unlike withdrawn
  // permissions, this also holds for a privileged user.
  Archeologist blocked(*m_connection, 3, m_env.Dir() + "/plain", false);
  EXPECT_EQ(KeyOf([&] { blocked.CheckForSysStorageDir(); }), "QEV0283E");
}

// Clear closes the History and brings options and connection back to
// their initial values; the catalog-table structures survive.
TEST_F(Tracker, ClearResetsOptions) {
  qevtest::TempDir dir;
  HandMadeArcheologist a(*m_connection, dir.path());
  a.OpenHistory(dir.path());
  // Gives Clear something to drop: one stored record, and an index entry for the lookup further
  // down.
  a.Record(TableEvent(ha_CreateTable, 100, 2, 4, "S", "T", Cols({"A"})));
  a.SetStartALFID(-3);
  a.SetAmnesic(true);
  a.SetOptionX(true);
  EXPECT_EQ(a.GetStartALFID(), -3);
  a.Clear();
  EXPECT_EQ(a.History(), nullptr);
  EXPECT_EQ(a.GetConnection(), nullptr);
  EXPECT_EQ(a.GetNode(), -1);
  // Negative values such as -3 are ordinary settings, so the initial state is INT_MIN and not 0 or
  // -1.
  EXPECT_EQ(a.GetStartALFID(), INT_MIN);
  EXPECT_FALSE(a.GetAmnesic());
  EXPECT_FALSE(a.GetOptionX());
  EXPECT_FALSE(a.IsReadOnly());
  // The base path is the one setting checked here that Clear keeps, while the node and the
  // connection are lost.
  EXPECT_EQ(a.GetSysStoragePath(), dir.path());
  HistoryEntry e;
  EXPECT_EQ(a.GetHistoryEntry(e, 2, 4, 150), aret_NoDataFound);  // the index is gone too
  // The store was closed whole: it opens again with its record.
  FileStorage s;
  s.Open((dir.path() + "/History").c_str(), somReadOnly);
  EXPECT_EQ(s.GetNumRecords(), 1);
}

TEST_F(Tracker, ProgressTrace) {
  ScopedTrace trace;
  Archeologist a;
  a.ashow_Start();
  // The check returns true only when the name changes away from a real file. The first call leaves
  // the initial "?", the second repeats the name, and the third moves on and reports S0000001.LOG
  // with its 2 records.
  EXPECT_FALSE(a.ashow_Check("S0000001.LOG"));  // leaving "?" reports nothing
  EXPECT_FALSE(a.ashow_Check("S0000001.LOG"));
  EXPECT_TRUE(a.ashow_Check("S0000002.LOG"));
  // No further name follows S0000002.LOG, so its single record is reported only by the finish.
  a.ashow_Finish();
  const std::string text = trace.Text();
  EXPECT_NE(text.find("S0000001.LOG with 2 records proceed in "), std::string::npos) << text;
  EXPECT_NE(text.find("S0000002.LOG with 1 records proceed in "), std::string::npos) << text;
  EXPECT_EQ(text.find("? with"), std::string::npos) << text;
}

class CountingFactory : public ArcheologistFactory {
 public:
  Archeologist* Create(DB2CLIConnection& conn, short node, const std::string& path, bool readOnly) override {
    ++made;
    // The qualified call runs the base version; a plain Create would call this override again
    // without end. The altered path marks the trackers made here.
    return ArcheologistFactory::Create(conn, node, path + "/replaced", readOnly);
  }
  int made = 0;
};

TEST_F(Tracker, FactoryCanBeReplaced) {
  // The caller owns the tracker that Create returns, hence the unique_ptr.
  std::unique_ptr<Archeologist> a(ArcheologistFactory::Get().Create(*m_connection, 2, "/base", true));
  EXPECT_EQ(a->GetStoragePath(true), "/base/SAMPLE/NODE0002/");
  EXPECT_TRUE(a->IsReadOnly());

  CountingFactory counting;
  ArcheologistFactory::Replace(&counting);
  a.reset(ArcheologistFactory::Get().Create(*m_connection, 2, "/base", false));
  // Null brings the default factory back. This must happen before the local counting factory goes
  // out of scope, because Replace was given its address.
  ArcheologistFactory::Replace(nullptr);
  EXPECT_EQ(counting.made, 1);
  EXPECT_EQ(a->GetSysStoragePath(), "/base/replaced");
  a.reset(ArcheologistFactory::Get().Create(*m_connection, 2, "/base", false));
  // The count stays at 1, so this tracker no longer came through the replacement.
  EXPECT_EQ(counting.made, 1);
  EXPECT_EQ(a->GetSysStoragePath(), "/base");
}

}  // namespace
