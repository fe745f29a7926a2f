// The quiesce-and-unload and load brackets around a table, as the DB2
// stand-in's journal records their calls, with failures arranged between
// the calls: whatever fails, the quiesce is reset.
#include <gtest/gtest.h>

#include <sqlutil.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "PageTestUtil.h"
#include "SampleEnv.h"
#include "SampleTablespaces.h"
#include "StandinState.h"
#include "db2access/DB2CLIConnection.h"
#include "db2access/DB2Tables.h"
#include "db2access/Table.h"
#include "foundation/ExceptionDataBase.h"

namespace {

// Opens STAFF in SAMPLE over a real DB2CLIConnection, while a second client of the same
// environment arranges call results and reads the journal. Each test drives the prepare and
// finalize methods of DB2Tables and compares the journalled calls, in order, with the strings
// below.
class Brackets : public ::testing::Test {
 protected:
  void SetUp() override {
    m_connection = std::make_unique<DB2CLIConnection>("SAMPLE", nullptr, nullptr);
    m_connection->Connect();
    m_client = m_env.Client();
    m_table = std::make_unique<DB2Tables>();
    ASSERT_TRUE(m_table->Open(m_connection.get(), icu::UnicodeString("DB2INST1"), icu::UnicodeString("STAFF")));
    // Connecting and opening may leave entries of their own; clearing comes last so that the tests
    // see just their own calls.
    testkit::ClearJournal(*m_client);
  }
  void TearDown() override {
    // The table goes first: it was opened with a raw pointer to the connection, and dropping it
    // inside a bracket still makes calls.
    m_table.reset();
    m_connection.reset();
  }

  // The utility calls of the journal, as "api args".
  std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    for (const testkit::JournalEntry& e : testkit::ReadJournal(*m_client)) {
      // Calls whose names start with sqlb are left out, so the expected lists hold the bracket's
      // own calls.
      if (e.api.rfind("sqlb", 0) == 0) continue;
      EXPECT_EQ(e.dbname, "SAMPLE");
      calls.push_back(e.api + " " + e.args);
    }
    return calls;
  }

  // Declared first and so destroyed last, after the client that was obtained from it.
  qevtest::SampleEnv m_env;
  std::unique_ptr<DB2CLIConnection> m_connection;
  std::unique_ptr<testkit::SampleInstance> m_client;
  std::unique_ptr<DB2Tables> m_table;
};

// Calls are compared as whole strings, so a changed argument fails a test just as a missing call
// does. Mode 2 sets the quiesce and mode 9 resets it.
const std::string kQuiesce = "sqluvqdp table=DB2INST1.STAFF mode=2";
const std::string kReset = "sqluvqdp table=DB2INST1.STAFF mode=9";
const std::string kUnload = "sqluvtun table=DB2INST1.STAFF action=0 args=0,0,0";
const std::string kUnloadEnd = "sqluvtun table=DB2INST1.STAFF action=9 args=0,0,0";
const std::string kLoad = "sqluvtld table=DB2INST1.STAFF action=0 value=82 args=0,0,0,0,0 request=none output";
const std::string kLoadEnd =
    "sqluvtld table=DB2INST1.STAFF action=2 value=82 args=0,0,0,0,0 request=L,1,Tessaquorinath output";
const std::string kLogQuery = "sqlurlog action=3 start=000000000000 end=FFFFFFFFFFFF size=256";

struct UnloadCase {
  const char* what;
  const char* api;  // the call that fails, or null
  // Selects which call of that api fails: the mode for sqluvqdp, the action for sqluvtun.
  int action;
  bool prepared, finalized;
  std::vector<std::string> calls;
};

TEST_F(Brackets, UnloadReleasesTheQuiesceWhateverFails) {
  // FinalizeUnload runs in each case, even after a failed prepare. When the unload itself fails,
  // the prepare resets the quiesce at once and the finalize resets it again, hence two resets in
  // that list.
  const UnloadCase cases[] = {
      {"both ends succeed", nullptr, 0, true, true, {kQuiesce, kUnload, kUnloadEnd, kReset}},
      {"quiesce fails", "sqluvqdp", 2, false, true, {kQuiesce, kUnloadEnd, kReset}},
      {"unload fails after the quiesce", "sqluvtun", 0, false, true, {kQuiesce, kUnload, kReset, kUnloadEnd, kReset}},
      {"unload end fails", "sqluvtun", 9, true, false, {kQuiesce, kUnload, kUnloadEnd, kReset}},
  };
  for (const UnloadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the failure of the case before, which would otherwise still apply to this one.
    m_client->Db().Exec("DELETE FROM arranged_results");
    if (c.api) testkit::ArrangeResult(*m_client, c.api, c.action, -3001);
    testkit::ClearJournal(*m_client);
    EXPECT_EQ(m_table->PrepareToUnload(), c.prepared);
    EXPECT_EQ(m_table->FinalizeUnload(), c.finalized);
    EXPECT_EQ(Calls(), c.calls);
  }
}

TEST_F(Brackets, LoadTakesTheLogPositionAndReleasesTheQuiesce) {
  testkit::SampleDatabase sample;
  sample.name = "SAMPLE";
  testkit::SetLogPositions(*m_client, sample, "000000000010", "00000ABC1234");
  // The log query asks for one more call once.
  testkit::ArrangeResult(*m_client, "sqlurlog", 3, SQLU_RLOG_REPEAT, 1);
  // The repeat result makes the prepare ask again, which accounts for two log queries in the list.
  // The load position is the second of the two positions set above.
  ASSERT_TRUE(m_table->PrepareToLoad());
  EXPECT_EQ(ToString(m_table->GetTable()->GetLoadLSN()), "00000ABC1234");
  ASSERT_TRUE(m_table->FinalizeLoad());
  EXPECT_EQ(Calls(), (std::vector<std::string>{kQuiesce, kLoad, kLogQuery, kLogQuery, kLoadEnd, kReset}));

  // A failed log query leaves the position and the result as they were.
  testkit::SetLogPositions(*m_client, sample, "000000000010", "000000FFFFFF");
  testkit::ArrangeResult(*m_client, "sqlurlog", 3, -2650, 1);
  testkit::ClearJournal(*m_client);
  ASSERT_TRUE(m_table->PrepareToLoad());
  EXPECT_EQ(ToString(m_table->GetTable()->GetLoadLSN()), "00000ABC1234");
  ASSERT_TRUE(m_table->FinalizeLoad());
  EXPECT_EQ(Calls(), (std::vector<std::string>{kQuiesce, kLoad, kLogQuery, kLoadEnd, kReset}));
}

TEST_F(Brackets, LoadFailuresBetweenTheCalls) {
  // The load refused after the quiesce: the quiesce is reset at once.
  testkit::ArrangeResult(*m_client, "sqluvtld", 0, -3002, 1);
  EXPECT_FALSE(m_table->PrepareToLoad());
  EXPECT_EQ(Calls(), (std::vector<std::string>{kQuiesce, kLoad, kReset}));

  // The load end warns: accepted; it fails: the quiesce is still reset,
  // then the error is thrown.
  struct Case {
    const char* what;
    int sqlcode;
    bool throws;
  } cases[] = {{"warning", 3107, false}, {"error", -3005, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Arranged for action 2, the load end, so the prepare that follows is not affected.
    testkit::ArrangeResult(*m_client, "sqluvtld", 2, c.sqlcode, 1);
    ASSERT_TRUE(m_table->PrepareToLoad());
    // Drops the prepare's calls so that the list below covers the finalize alone.
    testkit::ClearJournal(*m_client);
    if (c.throws) {
      try {
        m_table->FinalizeLoad();
        ADD_FAILURE() << "no exception";
      } catch (ExceptionDataBase& e) {
        EXPECT_EQ(e.GetSqlCode(), c.sqlcode);
      }
    } else {
      EXPECT_TRUE(m_table->FinalizeLoad());
    }
    // Also checked after the exception, which shows that the reset was sent before the error
    // reached the caller.
    EXPECT_EQ(Calls(), (std::vector<std::string>{kLoadEnd, kReset}));
  }
}

TEST_F(Brackets, ATableClosedInsideItsBracketReleasesIt) {
  ASSERT_TRUE(m_table->PrepareToUnload());
  // The caller fails between the ends and drops the table.
  EXPECT_TRUE(m_table->Close());
  ASSERT_TRUE(m_table->Open(m_connection.get(), icu::UnicodeString("DB2INST1"), icu::UnicodeString("STAFF")));
  ASSERT_TRUE(m_table->PrepareToLoad());
  // The second bracket is ended by the destructor, with no Close, and must send the same end and
  // reset calls.
  m_table.reset();
  std::vector<std::string> calls = Calls();
  // Log queries belong to taking the load position and not to the release tested here, so they are
  // removed before the comparison.
  calls.erase(std::remove(calls.begin(), calls.end(), kLogQuery), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{kQuiesce, kUnload, kUnloadEnd, kReset, kQuiesce, kLoad, kLoadEnd, kReset}));
}

}  // namespace
