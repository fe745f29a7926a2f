// Connections against sample instances: what each kind of alias settles,
// partitions, contexts across threads, configuration and registry values.
#include <gtest/gtest.h>

#include <sqlcli1.h>

#include <memory>
#include <string>
#include <thread>

#include "SampleEnv.h"
#include "db2access/DB2CLIConnection.h"
#include "db2access/DB2SQLStatement.h"
#include "foundation/BLConfig.h"
#include "foundation/ConfigFile.h"
#include "foundation/ConverterManager.h"
#include "foundation/ExceptionDataBase.h"
#include "foundation/Registrator.h"

namespace {

using qevtest::SampleEnv;

// Nodes and databases beyond the standard sample, for the scenarios.
void AddScenarioEntries(SampleEnv& env) {
  // LOCNODE leads back to the client's own instance, under a host name in mixed case. LSAMPLE is
  // therefore catalogued as remote, yet the RemoteLocalhost row expects it to settle as not
  // remote, with a path under the client's home.
  auto client = env.Client();
  client->CatalogTcpipNode("LOCNODE", "LocalHost", "50000", client.get());
  client->CatalogRemoteDatabase("LSAMPLE", "SAMPLE", "LOCNODE");
  auto server = env.Server();
  testkit::DatabaseOptions options;
  options.seed = 0x5EED0003;
  // SALES gets no entry in the client's directory, so it can be reached only by naming SRVNODE. It
  // is expected in SQL00002, behind the server's sample database in SQL00001.
  server->CreateDatabase("SALES", options);
}

// One row of the attachment table: an alias, what is arranged before attaching, and each value the
// connection must report afterwards.
struct Scenario {
  const char* name;
  const char* alias;
  void (*setup)(SampleEnv&);
  int partition;         // -1: none selected
  const char* nodeName;  // set before attaching, or null
  // What the attachment settles.
  std::string expAlias;
  // Empty whenever the alias is not catalogued, even for SALES, which does exist on the server.
  std::string expDatabase;
  std::string expInstance;
  // The node the alias or the caller names; without one, the instance name stands here.
  std::string expNode;
  // Does not follow from the node name alone: LSAMPLE has node LOCNODE and SALES is reached
  // through SRVNODE, and both expect false.
  bool expRemote;
  bool expCatalogued;
  int expCurrent;
  // 0 when the attachment's reply is too short to tell the count; an unpartitioned instance gives
  // 1.
  short expCount;
  // -1 when the attached instance has no such database. SALES expects 0 although it is
  // uncatalogued, because the server holds it.
  short expCatalog;
  std::string expCodeset;
  std::string expPlatform;
  std::string expPath;  // {client} and {server} stand for the homes
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// Stands in for a missing setup, so the test can call the pointer without checking it for null.
void None(SampleEnv&) {}
void ThreePartitions(SampleEnv& env) { env.Client()->SetPartitions({0, 1, 2}); }
// Cuts the attachment's reply short: with eight tokens the partition number and platform still
// arrive, but the partition count stays 0.
void EightTokens(SampleEnv& env) { env.Client()->Set("attach_tokens", "8"); }
// With four tokens the platform is missing too, the current partition stays -1 and no database
// path can be given. The code set is still expected.
void FourTokens(SampleEnv& env) { env.Client()->Set("attach_tokens", "4"); }
void WindowsServer(SampleEnv& env) { env.Client()->Set("platform", "DB2/NT"); }

// Unquoted aliases are folded to upper case, while quotes are stripped and keep the case, so
// "sample" in quotes is not found. Two quotes with nothing between them stay as they are. In the
// Partitioned row, partition 2 of {0, 1, 2} gives current 2, count 3 and a path through NODE0002.
// The path of the DB2/NT row has no instance directory.
const Scenario kScenarios[] = {
    {"LocalAlias", "sample", None, -1, nullptr, "SAMPLE", "SAMPLE", "db2inst1", "db2inst1", false,
     true, 0, 1, 0, "UTF-8", "DB2/LINUX", "{client}/db2inst1/NODE0000/SQL00001/"},
    {"RemoteHost", "RSAMPLE", None, -1, nullptr, "RSAMPLE", "SAMPLE", "db2srv1", "SRVNODE", true,
     true, 0, 1, 0, "ISO8859-1", "DB2/LINUX", "{server}/db2srv1/NODE0000/SQL00001/"},
    {"RemoteLocalhost", "lsample", None, -1, nullptr, "LSAMPLE", "SAMPLE", "db2inst1", "LOCNODE",
     false, true, 0, 1, 0, "UTF-8", "DB2/LINUX", "{client}/db2inst1/NODE0000/SQL00001/"},
    {"Uncatalogued", "nosuch", None, -1, nullptr, "NOSUCH", "", "db2inst1", "db2inst1", false,
     false, 0, 1, -1, "", "DB2/LINUX", ""},
    {"UncataloguedThroughNode", "SALES", None, -1, "SRVNODE", "SALES", "", "db2srv1", "SRVNODE",
     false, false, 0, 1, 0, "", "DB2/LINUX", "{server}/db2srv1/NODE0000/SQL00002/"},
    {"QuotedAlias", "\"SAMPLE\"", None, -1, nullptr, "SAMPLE", "SAMPLE", "db2inst1", "db2inst1",
     false, true, 0, 1, 0, "UTF-8", "DB2/LINUX", "{client}/db2inst1/NODE0000/SQL00001/"},
    {"QuotedKeepsCase", "\"sample\"", None, -1, nullptr, "sample", "", "db2inst1", "db2inst1",
     false, false, 0, 1, -1, "", "DB2/LINUX", ""},
    {"TwoQuotesOnly", "\"\"", None, -1, nullptr, "\"\"", "", "db2inst1", "db2inst1", false, false,
     0, 1, -1, "", "DB2/LINUX", ""},
    {"Partitioned", "SAMPLE", ThreePartitions, 2, nullptr, "SAMPLE", "SAMPLE", "db2inst1",
     "db2inst1", false, true, 2, 3, 0, "UTF-8", "DB2/LINUX",
     "{client}/db2inst1/NODE0002/SQL00001/"},
    {"EightTokens", "SAMPLE", EightTokens, -1, nullptr, "SAMPLE", "SAMPLE", "db2inst1",
     "db2inst1", false, true, 0, 0, 0, "UTF-8", "DB2/LINUX",
     "{client}/db2inst1/NODE0000/SQL00001/"},
    {"FourTokens", "SAMPLE", FourTokens, -1, nullptr, "SAMPLE", "SAMPLE", "db2inst1", "db2inst1",
     false, true, -1, 0, 0, "UTF-8", "", ""},
    {"WindowsServer", "SAMPLE", WindowsServer, -1, nullptr, "SAMPLE", "SAMPLE", "db2inst1",
     "db2inst1", false, true, 0, 1, 0, "UTF-8", "DB2/NT", "{client}/NODE0000/SQL00001/"},
};

// Puts the homes of this run into an expected path, since they are known only once the sample
// environment exists. Text without a placeholder, such as the empty path, comes back unchanged.
std::string Expand(std::string text, const SampleEnv& env) {
  // Naming the pair type in the first element settles the type of the list; the second element
  // converts to it.
  for (const auto& [key, value] :
       {std::pair<std::string, std::string>{"{client}", env.Layout().clientHome},
        {"{server}", env.Layout().serverHome}}) {
    auto at = text.find(key);
    // Replaces the first occurrence only, which is enough because an expected path holds at most
    // one placeholder.
    if (at != std::string::npos) text.replace(at, key.size(), value);
  }
  return text;
}

// GoogleTest builds a new fixture for each row, so the settings and directory entries of one
// scenario do not reach the next.
class ConnectionScenario : public ::testing::TestWithParam<Scenario> {
 protected:
  SampleEnv m_env;
};

TEST_P(ConnectionScenario, AttachSettles) {
  const Scenario& s = GetParam();
  AddScenarioEntries(m_env);
  // The setup has to come before Attach, because partitions, tokens and platform are read from the
  // instance's answer.
  s.setup(m_env);

  DB2CLIConnection connection(s.alias, nullptr, nullptr);
  // The partition and the node decide where Attach goes, so both are chosen before it.
  if (s.partition >= 0) connection.SetNodeNumber(s.partition);
  if (s.nodeName) {
    std::string node = s.nodeName;
    connection.SetNodeName(node);
  }
  connection.Attach();

  EXPECT_TRUE(connection.IsAttached());
  EXPECT_EQ(std::string(connection.GetDatabaseAlias()), s.expAlias);
  EXPECT_EQ(std::string(connection.GetDatabase()), s.expDatabase);
  EXPECT_EQ(connection.GetInstance(), s.expInstance);
  EXPECT_EQ(connection.GetNodeName(), s.expNode);
  EXPECT_EQ(connection.IsRemote(), s.expRemote);
  EXPECT_EQ(connection.IsCatalogued(), s.expCatalogued);
  EXPECT_EQ(connection.GetCurrentNodeNumber(), s.expCurrent);
  EXPECT_EQ(connection.GetPartitionCount(), s.expCount);
  // A count of 0, where the reply did not tell, must read as not partitioned, just like a count of
  // 1.
  EXPECT_EQ(connection.IsPartitioned(), s.expCount > 1);
  EXPECT_EQ(connection.GetCatalogNodeNumber(), s.expCatalog);
  EXPECT_EQ(connection.GetCodeset(), s.expCodeset);
  // The signature comes back apart from the tokens, so it is the same in every row, even where the
  // reply is cut to four tokens.
  EXPECT_EQ(connection.GetDBMVersionString(), "SQL08020");
  EXPECT_EQ(connection.GetDBMPlatform(), s.expPlatform);
  EXPECT_EQ(connection.GetDatabasePath(), Expand(s.expPath, m_env));
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Aliases, ConnectionScenario, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

class Connection : public ::testing::Test {
 protected:
  SampleEnv m_env;
};

// Two databases with different seeds and code sets show that each value comes from the connected
// database and is not left over from the previous round. The converter reports ISO-8859-1 where
// the attachment reports ISO8859-1.
TEST_F(Connection, ConnectsLocallyAndRemotelyAndReadsTheSeed) {
  struct Case {
    const char* alias;
    std::uint32_t seed;
    const char* codeset;
  } cases[] = {{"SAMPLE", 0x5EED0001, "UTF-8"}, {"RSAMPLE", 0x5EED0002, "ISO-8859-1"}};
  for (const Case& c : cases) {
    DB2CLIConnection connection(c.alias, "tester", "secret");
    connection.Connect();
    connection.Connect();  // once only
    EXPECT_TRUE(connection.IsConnected()) << c.alias;
    EXPECT_EQ(connection.GetDatabaseSeed(), c.seed) << c.alias;
    EXPECT_EQ(connection.getConverter()->getCodeset(), c.codeset) << c.alias;
    // The database's code set becomes the process's database converter.
    EXPECT_EQ(ConverterManager::getInstance()->getConverter(ConverterManager::DATABASE)->getCodeset(),
              c.codeset);
    unsigned int longest = 0;
    connection.GetInfo(SQL_MAX_CHAR_LITERAL_LEN, longest);
    EXPECT_GT(longest, 0u);
    // Disconnecting has to end the attachment as well as the connection.
    connection.Disconnect();
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_FALSE(connection.IsAttached());
  }
  // The converter belongs to the process and the last round left it at ISO-8859-1, so it is put
  // back for the tests that follow.
  ConverterManager::getInstance()->setAlias(ConverterManager::DATABASE, "UTF-8");

  DB2CLIConnection never("SAMPLE", nullptr, nullptr);
  never.Disconnect();  // nothing to do
  EXPECT_FALSE(never.IsConnected());
}

// Attaching with this alias succeeds, as the Uncatalogued row shows; it is Connect that needs the
// database to exist.
TEST_F(Connection, UnknownDatabaseFailsToConnect) {
  DB2CLIConnection connection("NOSUCH", nullptr, nullptr);
  try {
    connection.Connect();
    // FAIL records the failure and returns from the test, so it is not caught by the handler
    // below.
    FAIL() << "connected";
  } catch (ExceptionDataBase& e) {
    EXPECT_EQ(e.GetSqlCode(), -1013);
  }
  EXPECT_FALSE(connection.IsConnected());
}

// The seed is read from a file in the database directory, so an attachment that settles the path
// is enough; no connection is made.
TEST_F(Connection, SeedFileMissingOrShort) {
  DB2CLIConnection connection("SAMPLE", nullptr, nullptr);
  connection.Attach();
  // The path ends with a slash, so the file name is appended directly.
  std::string seedFile = connection.GetDatabasePath() + "SQLDBCON";
  // 39 bytes are too few to hold the seed. The read must fail with a message naming the file and
  // not return a value from a partial read.
  qevtest::WriteFile(seedFile, std::string(39, '\0'));
  try {
    connection.GetDatabaseSeed();
    FAIL() << "seed read from a short file";
  } catch (Exception& e) {
    EXPECT_EQ(e.GetKey(), "QEV0258E");
    EXPECT_NE(std::string(e.GetErrorMessage()).find(seedFile), std::string::npos);
  }
  std::remove(seedFile.c_str());
  EXPECT_THROW(connection.GetDatabaseSeed(), Exception);
}

// Leading digits are read and the rest is ignored, so "3x" selects 3. Text without a leading
// digit, "x3" or empty, gives QEV0313E. 999 is the highest number accepted: 1000 gives QEV0315E,
// and so does a twenty-digit number, which must not wrap into the range.
TEST_F(Connection, PartitionNumbers) {
  struct Case {
    const char* text;
    int selected;         // expected selection, when accepted
    const char* failure;  // expected key, or null
  } cases[] = {{"3x", 3, nullptr}, {"0", 0, nullptr}, {"999", 999, nullptr},
               {"x3", -1, "QEV0313E"}, {"", -1, "QEV0313E"}, {"1000", -1, "QEV0315E"},
               {"99999999999999999999", -1, "QEV0315E"}};
  for (const Case& c : cases) {
    // A new connection for each text, so that -1 after a refusal shows that nothing was selected.
    DB2CLIConnection connection("SAMPLE", nullptr, nullptr);
    if (c.failure) {
      try {
        connection.SetNodeNumber(c.text);
        FAIL() << c.text;
      } catch (Exception& e) {
        EXPECT_EQ(e.GetKey(), c.failure) << c.text;
      }
      EXPECT_EQ(connection.GetNodeNumber(), -1) << c.text;
    } else {
      connection.SetNodeNumber(c.text);
      EXPECT_EQ(connection.GetNodeNumber(), c.selected) << c.text;
    }
  }

  DB2CLIConnection connection("SAMPLE", nullptr, nullptr);
  // The cast picks the overload that takes text. A null text must be accepted without an
  // exception.
  connection.SetNodeNumber(static_cast<const char*>(nullptr));
  connection.SetNodeNumber(-1);  // accepted before an attachment
  EXPECT_EQ(connection.GetNodeNumber(), -1);
  connection.Attach();
  // With no partition selected, the attachment lands on partition 0, which is also the catalog
  // partition of the sample.
  EXPECT_TRUE(connection.IsCatalogNode());
  try {
    connection.SetNodeNumber(-1);
    FAIL() << "-1 accepted after the attachment";
  } catch (Exception& e) {
    EXPECT_EQ(e.GetKey(), "QEV0314E");
  }
}

// The refusal comes from SetNodeName itself, before any attachment. SALES, which is not
// catalogued, may be given a node in the scenario table.
TEST_F(Connection, NodeNameIsRefusedForALocalCataloguedAlias) {
  DB2CLIConnection connection("SAMPLE", nullptr, nullptr);
  std::string node = "SRVNODE";
  try {
    connection.SetNodeName(node);
    FAIL() << "node name accepted";
  } catch (Exception& e) {
    EXPECT_EQ(e.GetKey(), "QEV0350E");
    EXPECT_NE(std::string(e.GetErrorMessage()).find("SAMPLE"), std::string::npos);
  }
}

TEST_F(Connection, PartitionedAttachmentGoesToTheChosenPartition) {
  m_env.Client()->SetPartitions({0, 1, 2});
  DB2CLIConnection connection("SAMPLE", nullptr, nullptr);
  connection.SetNodeNumber(1);
  connection.Attach();
  EXPECT_EQ(connection.GetCurrentNodeNumber(), 1);
  // The current partition is 1 while the catalog partition is 0.
  EXPECT_FALSE(connection.IsCatalogNode());
  char tokens[80] = {};
  char signature[8] = {};
  int length = connection.QueryAttach(tokens, signature);
  // The returned length marks the end of the reply, in which each token is followed by a 0xFF
  // byte.
  std::string reply(tokens, static_cast<std::size_t>(length));
  EXPECT_EQ(std::count(reply.begin(), reply.end(), '\xFF'), 9);
  // Looks for the token 1, the current partition, directly followed by the token 3, the partition
  // count. The literal is split because a hex escape takes in every hex digit after it: "\xFF1"
  // would be one escape and not a byte and a digit.
  EXPECT_NE(reply.find("\xFF" "1\xFF" "3\xFF"), std::string::npos);
  // The signature fills its eight bytes with no room for a terminator, so the length must be
  // given.
  EXPECT_EQ(std::string(signature, 8), "SQL08020");

  // A partition the instance does not have is refused by the attachment.
  DB2CLIConnection other("SAMPLE", nullptr, nullptr);
  // 7 lies within 0 to 999, so selecting it succeeds.
  other.SetNodeNumber(7);
  EXPECT_THROW(other.Attach(), ExceptionDataBase);
}

TEST_F(Connection, QueryAttachWithoutAnAttachmentFails) {
  DB2CLIConnection connection("SAMPLE", nullptr, nullptr);
  char tokens[80];
  char signature[8];
  try {
    connection.QueryAttach(tokens, signature);
    FAIL() << "no attachment reported";
  } catch (ExceptionDataBase& e) {
    EXPECT_EQ(e.GetSqlCode(), -1427);
  }
  connection.Attach();
  connection.Detach();
  connection.Detach();  // -1427 is tolerated here
  EXPECT_FALSE(connection.IsAttached());
}

// The digits of the signature split two, two and one: SQL08015 gives version 8, release 1, level
// 5. The 64-bit answer comes from the platform name.
TEST_F(Connection, VersionAndPlatformFromTheServer) {
  struct Case {
    const char* signature;
    const char* platform;
    int version, release, level;
    bool is64;
  } cases[] = {{"SQL07020", "DB2/LINUXX8664", 7, 2, 0, true},
               {"SQL08015", "DB2/AIX64", 8, 1, 5, true},
               {"SQL08020", "DB2/LINUXPPC", 8, 2, 0, true},
               {"SQL08020", "DB2/LINUX", 8, 2, 0, false}};
  for (const Case& c : cases) {
    auto client = m_env.Client();
    // The settings stay in the sample between rounds, so each round overwrites both.
    client->Set("signature", c.signature).Set("platform", c.platform);
    DB2CLIConnection connection("SAMPLE", nullptr, nullptr);
    connection.Attach();
    EXPECT_EQ(connection.GetDBMVersion(), c.version) << c.signature;
    EXPECT_EQ(connection.GetDBMRelease(), c.release) << c.signature;
    EXPECT_EQ(connection.GetDBMLevel(), c.level) << c.signature;
    EXPECT_EQ(connection.IsDBMPlatform64Bit(), c.is64) << c.platform;
    EXPECT_FALSE(connection.IsDBMPlatformWindows());
  }
  DB2CLIConnection unattached("SAMPLE", nullptr, nullptr);
  // Without an attachment the version is -1 and no exception is raised.
  EXPECT_EQ(unattached.GetDBMVersion(), -1);
}

// ---------------------------------------------------------------- contexts

TEST_F(Connection, CurrentConnectionFollowsTheContexts) {
  // Holds only if earlier tests left no connection's context on this thread.
  EXPECT_EQ(DB2CLIConnection::GetCurrent(), nullptr);
  DB2CLIConnection first("SAMPLE", nullptr, nullptr);
  EXPECT_EQ(DB2CLIConnection::GetCurrent(), &first);
  // Constructing a connection makes its context the thread's current one, displacing the one
  // before it.
  DB2CLIConnection second("RSAMPLE", nullptr, nullptr);
  EXPECT_EQ(DB2CLIConnection::GetCurrent(), &second);
  EXPECT_FALSE(first.IsCurrentContext());
  first.AttachToContext();
  EXPECT_EQ(DB2CLIConnection::GetCurrent(), &first);
  EXPECT_TRUE(first.IsCurrentContext());
  first.DetachFromContext();
  second.DetachFromContext();  // not current: nothing happens
  EXPECT_EQ(DB2CLIConnection::GetCurrent(), nullptr);

  // A context of no connection.
  std::thread([] {
    struct sqlca ca;
    void* ctx = nullptr;
    // Begins a context through the DB2 API and attaches it to this new thread. GetCurrent must
    // then report null, because no connection owns that context.
    ASSERT_EQ(sqleBeginCtx(&ctx, SQL_CTX_BEGIN_ALL, nullptr, &ca), 0);
    EXPECT_EQ(DB2CLIConnection::GetCurrent(), nullptr);
    sqleEndCtx(&ctx, SQL_CTX_END_ALL, nullptr, &ca);
  }).join();
}

// The connection changes threads twice. Each thread has to detach from the context before it ends,
// or the next one could not take it over.
TEST_F(Connection, HandedFromOneThreadToAnother) {
  std::unique_ptr<DB2CLIConnection> connection;
  std::thread([&] {
    connection = std::make_unique<DB2CLIConnection>("SAMPLE", nullptr, nullptr);
    connection->Connect();
    connection->DetachFromContext();
    EXPECT_EQ(DB2CLIConnection::GetCurrent(), nullptr);
  }).join();

  std::string name;
  std::thread([&] {
    {
      DB2SQLStatement statement(*connection);
      statement.Execute("SELECT NAME FROM SYSIBM.SYSTABLES WHERE TID = 2 AND FID = 6");
      // A failed ASSERT returns from the lambda only; the name then stays empty and the comparison
      // after the join fails.
      ASSERT_TRUE(statement.FetchRow());
      name = statement[1];
      statement.Finish();
      // Running the statement made the connection's context current on this thread, with no
      // explicit AttachToContext.
      EXPECT_EQ(DB2CLIConnection::GetCurrent(), connection.get());
    }
    // Done with it (the statement's end used the context too).
    connection->DetachFromContext();
  }).join();
  EXPECT_EQ(name, "STAFF");
  connection.reset();  // the destructor takes the context over
}

// This thread keeps the context for the whole test. The other thread meets two different refusals:
// -1444 when the statement tries to take the context over, and -1442 when the CLI is called
// without it.
TEST_F(Connection, CallsAreRefusedWhileAnotherThreadHoldsTheContext) {
  DB2CLIConnection connection("SAMPLE", nullptr, nullptr);
  connection.Connect();  // current on this thread

  std::thread([&] {
    // Through the engine: taking the context over fails.
    DB2SQLStatement statement(connection);
    try {
      statement.Prepare("SELECT NAME FROM SYSIBM.SYSTABLES");
      FAIL() << "context taken from another thread";
    } catch (ExceptionDataBase& e) {
      EXPECT_EQ(e.GetSqlCode(), -1444);
    }
    // Straight to the CLI: a call on the connection is refused.
    SQLHSTMT handle = SQL_NULL_HSTMT;
    // Allocating the handle succeeds even here; the refusal comes with the first call that needs
    // the connection.
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, connection.GetConnectionHandle(), &handle),
              SQL_SUCCESS);
    SQLRETURN rc = SQLExecDirect(handle, (SQLCHAR*)"SELECT NAME FROM SYSIBM.SYSTABLES", SQL_NTS);
    EXPECT_EQ(rc, SQL_ERROR);
    try {
      ExceptionDataBase::CheckError(rc, SQL_HANDLE_STMT, handle);
    } catch (ExceptionDataBase& e) {
      EXPECT_EQ(e.GetSqlCode(), -1442);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, handle);
  }).join();

  // The refused attempts must leave the connection usable on the thread that holds its context.
  DB2SQLStatement statement(connection);
  statement.Execute("SELECT COUNT(*) FROM SYSIBM.SYSTABLES");
  EXPECT_TRUE(statement.FetchRow());
}

// ----------------------------------------------------------- configuration

TEST_F(Connection, ConfigurationValuesAsText) {
  auto client = m_env.Client();
  DB2CLIConnection connection("SAMPLE", nullptr, nullptr);
  struct Case {
    int token;
    const char* type;
    const char* value;
    const char* text;
  } cases[] = {
      {23, "u16", "0", "OFF"},      {23, "u16", "1", "RECOVERY"}, {23, "u16", "2", "CAPTURE"},
      {23, "u16", "7", ""},         {24, "u16", "0", "OFF"},      {24, "u16", "3", "ON"},
      {503, "u16", "1", "ON"},      {120, "str", "IBM-850", "IBM-850"},
      {822, "str", "DISK:/arch/", "DISK:/arch/"},
      {999, "u16", "1", ""},  // not a token of the text map: nothing is read
  };
  for (const Case& c : cases) {
    client->SetDbConfig("SAMPLE", c.token, c.type, c.value);
    EXPECT_EQ(connection.GetDBConfig(c.token), c.text) << c.token << "=" << c.value;
  }
  client->SetDbConfig("SAMPLE", 92, "u32", "70000");
  EXPECT_EQ(connection.GetDBConfig_Uint32(92), 70000u);
  // A value wider than the reader's type is read without overrunning it.
  EXPECT_EQ(connection.GetDBConfig_Uint16(92), static_cast<std::uint16_t>(70000));
  // The value is declared 243 bytes wide and one byte goes to the terminator, so 242 of the 300
  // characters come back.
  client->SetDbConfig("SAMPLE", 103, "str", std::string(300, 'p'), 243);
  EXPECT_EQ(connection.GetDBConfig_Str(103), std::string(242, 'p'));

  char buffer[16] = {};
  // Reading into a buffer passes an unknown token on and raises the error, whereas the text reader
  // above answers 999 with an empty text.
  EXPECT_THROW(connection.GetDBConfig(4242, buffer), ExceptionDataBase);

  client->SetDbmConfig(19, "str", "/dbpath", 215);
  // The buffer must be at least as wide as the declared 215 bytes.
  char path[256] = {};
  connection.GetDBMConfig(19, path);
  EXPECT_STREQ(path, "/dbpath");
}

// One setting other than OFF among tokens 23, 24 and 822 makes the database recoverable. Token 822
// counts from SQL08020 on, so the same DISK value gives true there and false under SQL08010.
TEST_F(Connection, Recoverability) {
  struct Case {
    const char* signature;
    const char* logRetain;
    const char* userExit;
    const char* archive;
    bool recoverable;
  } cases[] = {
      {"SQL08020", "0", "0", "OFF", false},
      {"SQL08020", "1", "0", "OFF", true},
      {"SQL08020", "0", "1", "OFF", true},
      {"SQL08020", "0", "0", "DISK:/arch/", true},
      {"SQL08010", "0", "0", "DISK:/arch/", false},  // before 8.2 the method is not read
      {"SQL08020", "9", "0", "OFF", true},           // an unknown mode is not "OFF"
  };
  for (const Case& c : cases) {
    auto client = m_env.Client();
    // The version decides whether token 822 is read, so the signature is set before the
    // attachment.
    client->Set("signature", c.signature);
    client->SetDbConfig("SAMPLE", 23, "u16", c.logRetain);
    client->SetDbConfig("SAMPLE", 24, "u16", c.userExit);
    client->SetDbConfig("SAMPLE", 822, "str", c.archive, 253);
    DB2CLIConnection connection("SAMPLE", nullptr, nullptr);
    connection.Attach();
    EXPECT_EQ(connection.IsRecoverable(), c.recoverable)
        << c.signature << " " << c.logRetain << " " << c.userExit << " " << c.archive;
  }
}

// Three outcomes are kept apart: the value, an empty string for a variable that is not set, and
// null when there is no answer.
TEST_F(Connection, RegistryValuesThroughDb2set) {
  m_env.Client()->SetRegistry("DB2_EXAMPLE", "a value with blanks");
  struct Case {
    const char* name;
    const char* value;  // null: no answer
  } cases[] = {
      {"DB2COMM", "TCPIP"},
      {"db2comm", "TCPIP"},
      {"DB2_EXAMPLE", "a value with blanks"},
      {"DB2_NOT_SET", ""},  // the program ends with a failure status
      {"", nullptr},
      {"DB2COMM;touch x", nullptr},  // not a registry name: never run
      {"$(id)", nullptr},
      {"DB2 COMM", nullptr},
  };
  for (const Case& c : cases) {
    // The caller owns the returned string, so it goes into a unique_ptr.
    std::unique_ptr<std::string> value(DB2CLIConnection::GetRegistry(c.name));
    if (!c.value) {
      EXPECT_EQ(value, nullptr) << c.name;
    } else {
      ASSERT_NE(value, nullptr) << c.name;
      EXPECT_EQ(*value, c.value) << c.name;
    }
  }
  qevtest::TempDir empty;
  // With an empty home there is no instance to ask, so even DB2COMM, which is set, gives null and
  // not an empty string.
  qevtest::ScopedEnv home("HOME", empty.path().c_str());
  EXPECT_EQ(std::unique_ptr<std::string>(DB2CLIConnection::GetRegistry("DB2COMM")), nullptr);
}

TEST_F(Connection, InstancePathAndDefaultInstance) {
  // The marker text shows whether the argument was written: it is replaced on success and must
  // survive the failure below.
  std::string path = "unchanged";
  EXPECT_TRUE(DB2CLIConnection::GetInstancePath(path));
  EXPECT_EQ(path, m_env.Layout().clientHome + "/sqllib");
  {
    qevtest::ScopedEnv home("HOME", nullptr);
    path = "unchanged";
    EXPECT_FALSE(DB2CLIConnection::GetInstancePath(path));
    EXPECT_EQ(path, "unchanged");
  }
  // Not used by name; while it exists, its context is the current one on this thread.
  DB2CLIConnection connection("SAMPLE", nullptr, nullptr);
  EXPECT_EQ(DB2CLIConnection::GetDefaultInstance(), "db2inst1");
}

// For a remote alias the instance section carries the node name SRVNODE and not the instance
// db2srv1, while DBNAME is the real database name SAMPLE and not the alias RSAMPLE.
TEST_F(Connection, ConfigurationSectionsOfInstanceAndDatabase) {
  struct Case {
    const char* alias;
    const char* instanceLevel;  // the node name: instance, or node of a remote alias
    const char* database;
  } cases[] = {{"SAMPLE", "db2inst1", "SAMPLE"}, {"RSAMPLE", "SRVNODE", "SAMPLE"}};
  for (const Case& c : cases) {
    DB2CLIConnection connection(c.alias, nullptr, nullptr);
    ConfigFile* instance = connection.GetInstanceConfiguration();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(connection.GetInstanceConfiguration(), instance);  // kept
    std::string value;
    EXPECT_TRUE(instance->GetProperty(value, "DB2INSTANCE", nullptr, false));
    EXPECT_EQ(value, c.instanceLevel);
    ConfigFile* database = connection.GetDatabaseConfiguration();
    ASSERT_NE(database, nullptr);
    // Nothing here called Attach: asking for the database section attaches when needed.
    EXPECT_TRUE(connection.IsAttached());
    EXPECT_TRUE(database->GetProperty(value, "DBNAME", nullptr, false));
    EXPECT_EQ(value, c.database);
    database->GetProperty(value, "DATA_DIR", nullptr, true);
    // The data directory is kept apart by instance or node and then by database, for example
    // db2inst1/SAMPLE and SRVNODE/SAMPLE.
    EXPECT_NE(value.find(std::string(c.instanceLevel) + "/" + c.database), std::string::npos)
        << value;
  }
}

TEST_F(Connection, PasswordNeverReachesTheTrace) {
  qevtest::TempDir dir;
  std::string trace = dir / "trace.txt";
  Reg.WriteTo(trace.c_str(), nullptr);
  // Tracing is switched on before the connection is built, so the constructor's output is searched
  // as well.
  BLConf.SetAll(true);
  {
    DB2CLIConnection connection("SAMPLE", "tester", "pa55word");
    connection.Connect();
    connection.Dump(Reg);
    DB2SQLStatement statement(connection);
    statement.Execute("SELECT NAME FROM SYSIBM.SYSTABLES");
    statement.FetchRow();
    statement.Dump(Reg);
    // The connection still holds the real password, so its absence from the trace is not due to
    // its having been lost.
    EXPECT_STREQ(connection.GetPassword(), "pa55word");
  }
  // Read after the block has closed, so that whatever the destructors trace is included.
  std::string text = qevtest::ReadFile(trace);
  // The trace settings are global and the file lies in a temporary directory, so they are reset
  // before the checks and before that directory goes away.
  BLConf.reset();
  Reg.Clear(false);
  Reg.WriteTo(nullptr, nullptr);
  // Finding the connect call and the user name proves that the trace was written; without that, a
  // missing password would show nothing.
  EXPECT_NE(text.find("DB2CLIConnection::Connect"), std::string::npos);
  EXPECT_NE(text.find("tester"), std::string::npos);
  EXPECT_EQ(text.find("pa55word"), std::string::npos);
}

}  // namespace
