// Live table spaces on the sample database: identity and sizes from the
// table-space query, containers from the container query, the range map
// and control blocks from the table-space file, and queries that are
// closed on every path.
#include <gtest/gtest.h>

#include <sqlutil.h>

#include <filesystem>
#include <memory>

#include "PageTestUtil.h"
#include "SampleEnv.h"
#include "SampleTablespaces.h"
#include "StandinState.h"
#include "db2access/DB2CLIConnection.h"
#include "db2access/DB2Page.h"
#include "db2access/DB2Tablespace.h"
#include "foundation/ExceptionDataBase.h"

namespace fs = std::filesystem;

namespace {

class LiveTablespace : public ::testing::Test {
 protected:
  void SetUp() override {
    m_connection = std::make_unique<DB2CLIConnection>("SAMPLE", nullptr, nullptr);
    m_connection->Connect();
    m_client = m_env.Client();
  }
  void TearDown() override { m_connection.reset(); }

  // The journal's table-space query calls, in order.
  std::vector<std::string> Queries() {
    std::vector<std::string> calls;
    for (const testkit::JournalEntry& e : testkit::ReadJournal(*m_client))
      if (e.api.rfind("sqlb", 0) == 0) calls.push_back(e.api);
    return calls;
  }

  qevtest::SampleEnv m_env;
  std::unique_ptr<DB2CLIConnection> m_connection;
  std::unique_ptr<testkit::SampleInstance> m_client;
};

TEST_F(LiveTablespace, OpenByIdentifierAndByName) {
  struct Case {
    const char* name;
    unsigned short tid;
    int type, pageSize, extentSize, containers;
    const char* firstContainer;  // relative to the database directory
    int tables;
  } cases[] = {
      {"USERSPACE1", 2, 1, 4096, 2, 2, "USERSPACE1.C0", 3},
      {"DMSSPACE1", 3, 2, 4096, 2, 3, "DMSSPACE1.C0", 4},
  };
  for (const Case& c : cases) {
    for (bool byName : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (byName ? " by name" : " by identifier"));
      DB2Tablespace tbs;
      ASSERT_TRUE(byName ? tbs.Open(m_connection.get(), icu::UnicodeString(c.name)) : tbs.Open(m_connection.get(), c.tid));
      EXPECT_EQ(tbs.GetTID(), c.tid);
      EXPECT_EQ(tbs.GetTalespaceName(), icu::UnicodeString(c.name));
      EXPECT_EQ(tbs.GetType(), c.type);
      EXPECT_EQ(tbs.GetPageSize(), c.pageSize);
      EXPECT_EQ(tbs.GetExtentSize(), c.extentSize);
      ASSERT_EQ(tbs.GetContainers(), c.containers);
      ASSERT_NE(tbs.GetContainer(0), nullptr);
      EXPECT_EQ(std::string(tbs.GetContainer(0)->name), m_connection->GetDatabasePath() + c.firstContainer);
      EXPECT_EQ(tbs.GetContainer(static_cast<unsigned short>(c.containers)), nullptr);
      EXPECT_EQ(tbs.GetTablespaceTable(), c.tables);
      EXPECT_EQ(tbs.GetConnection(), m_connection.get());
    }
  }
}

TEST_F(LiveTablespace, MapAndControlBlocksComeFromTheTablespaceFileOnce) {
  DB2Tablespace tbs;
  ASSERT_TRUE(tbs.Open(m_connection.get(), 3));
  // The control blocks are loaded with the map on first use.
  SQLB_POOLCONT_CB cb;
  ASSERT_TRUE(tbs.GetContPool(2, cb));
  EXPECT_EQ(std::string(cb.path), m_connection->GetDatabasePath() + "DMSSPACE1.C2");
  EXPECT_EQ(cb.page0Offset, 4096u);
  EXPECT_FALSE(tbs.GetContPool(3, cb));
  std::vector<TBS_RANGE*>* map = tbs.GetTbsMap();
  ASSERT_EQ(map->size(), 1u);
  EXPECT_EQ(map->front()->containers, (std::vector<uint32_t>{0, 1, 2}));
  // A second use does not read the file again.
  fs::remove(m_connection->GetDatabasePath() + "SQLSPCS.1");
  EXPECT_EQ(tbs.GetTbsMap(), map);
  EXPECT_EQ(map->size(), 1u);

  // Pool page 1, the object table's extent map, read and written through
  // the map: extent 0 lies in container 0.
  std::vector<FILE*> files;
  for (unsigned short i = 0; i < 3; ++i) files.push_back(std::fopen(tbs.GetContainer(i)->name, "rb"));
  DB2Page page;
  ASSERT_TRUE(tbs.ReadDMSTbsPage(1, &page, files));
  EXPECT_EQ(page.GetHeader()->poolPageNum, 1u);
  EXPECT_EQ(page.GetObjectId(), 0xFFFF);
  EXPECT_FALSE(tbs.ReadDMSTbsPage(1000000, &page, files));  // beyond the map
  for (FILE* f : files) std::fclose(f);

  // The SMS table space has no map and places no page.
  DB2Tablespace sms;
  ASSERT_TRUE(sms.Open(m_connection.get(), 2));
  uint32_t contPage = 7, cont = 7;
  EXPECT_FALSE(sms.CalcPageAddress(1, contPage, cont));
  EXPECT_EQ(contPage, 7u);
}

TEST_F(LiveTablespace, BlockOfAnotherTablespaceGivesAnEmptyMap) {
  // The block at identifier 3 names table space 9.
  const std::string file = m_connection->GetDatabasePath() + "SQLSPCS.1";
  testkit::Bytes bytes = testkit::ReadBytes(file);
  testkit::PutU16(bytes, 3 * 65536 + 8, 9);
  testkit::WriteBytes(file, bytes);
  DB2Tablespace tbs;
  ASSERT_TRUE(tbs.Open(m_connection.get(), 3));
  EXPECT_TRUE(tbs.GetTbsMap()->empty());
  SQLB_POOLCONT_CB cb;
  EXPECT_FALSE(tbs.GetContPool(0, cb));
}

TEST_F(LiveTablespace, UnknownNamesAndMissingConnections) {
  DB2Tablespace tbs;
  EXPECT_THROW_KEY(tbs.GetType(), "QEV0158E");
  // Names compare exactly: another letter case is another name.
  testkit::ClearJournal(*m_client);
  EXPECT_THROW_KEY(tbs.Open(m_connection.get(), icu::UnicodeString("dmsspace1")), "QEV0159E");
  EXPECT_EQ(Queries(), (std::vector<std::string>{"sqlbotsq", "sqlbctsq"}));
  EXPECT_FALSE(tbs.Open(nullptr, icu::UnicodeString("DMSSPACE1")));
  EXPECT_THROW_KEY(tbs.Open(nullptr, 3), "QEV0158E");
  try {
    tbs.Open(m_connection.get(), 42);
    ADD_FAILURE() << "table space 42 opened";
  } catch (ExceptionDataBase& e) {
    EXPECT_EQ(e.GetSqlCode(), SQLB_RC_TBS_NOT_FOUND);
  }
  // A table space without containers does not open; its query is closed.
  m_client->Db().Exec("DELETE FROM containers WHERE tid = 2");
  testkit::ClearJournal(*m_client);
  EXPECT_FALSE(tbs.Open(m_connection.get(), 2));
  EXPECT_EQ(Queries(), (std::vector<std::string>{"sqlbotcq", "sqlbctcq"}));
  // Every query opened by a successful open is closed too.
  testkit::ClearJournal(*m_client);
  ASSERT_TRUE(tbs.Open(m_connection.get(), icu::UnicodeString("DMSSPACE1")));
  EXPECT_EQ(Queries(), (std::vector<std::string>{"sqlbotsq", "sqlbctsq", "sqlbotcq", "sqlbctcq"}));
}

TEST_F(LiveTablespace, CopiesShareTheTablespaceButNotTheContainerQuery) {
  DB2Tablespace tbs;
  ASSERT_TRUE(tbs.Open(m_connection.get(), 3));
  tbs.GetTbsMap();
  DB2Tablespace copy(tbs);
  EXPECT_EQ(copy.GetTID(), 3);
  EXPECT_EQ(copy.GetConnection(), m_connection.get());
  EXPECT_EQ(copy.GetContainer(0), nullptr);
  ASSERT_EQ(copy.GetTbsMap()->size(), 1u);
  EXPECT_NE(copy.GetTbsMap()->front(), tbs.GetTbsMap()->front());
  DB2Tablespace other;
  ASSERT_TRUE(other.Open(m_connection.get(), 2));
  other = tbs;
  EXPECT_EQ(other.GetTID(), 3);
  EXPECT_NE(other.GetContainer(0), nullptr);  // its own query result stays
  other.Reset();
  EXPECT_EQ(other.GetConnection(), nullptr);
  EXPECT_EQ(other.GetContainer(0), nullptr);
}

}  // namespace
