// The DB2 client stand-in's own rules: contexts and the codes they give,
// and the db2set program.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <sql.h>
#include <sqlcli1.h>
#include <sqlenv.h>
#include <sqlutil.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "SampleEnv.h"

extern char** environ;

namespace {

int Code(const struct sqlca& ca) { return ca.sqlcode; }

class Contexts : public ::testing::Test {
 protected:
  qevtest::SampleEnv m_env;
};

TEST_F(Contexts, EachMisuseHasItsCode) {
  struct sqlca ca;
  // Starts out non-null, so the null check below shows that the call cleared it.
  void* current = &ca;
  sqleGetCurrentCtx(&current, nullptr, &ca);
  EXPECT_EQ(Code(ca), -1442) << "no context current";
  EXPECT_EQ(current, nullptr);

  // Manual multi-context mode: a call needs a current context.
  char instance[9];
  // Nine bytes hold the eight characters of db2inst1 and the null that EXPECT_STREQ needs.
  sqlegins_api(instance, &ca);
  EXPECT_EQ(Code(ca), -1445);

  void* mine = nullptr;
  // SQL_CTX_BEGIN_ALL creates the context and attaches it too, which is why the next call works
  // without an attach.
  ASSERT_EQ(sqleBeginCtx(&mine, SQL_CTX_BEGIN_ALL, nullptr, &ca), 0);
  sqlegins_api(instance, &ca);
  EXPECT_EQ(Code(ca), 0);
  EXPECT_STREQ(instance, "db2inst1");

  void* second = nullptr;
  sqleBeginCtx(&second, SQL_CTX_BEGIN_ALL, nullptr, &ca);
  EXPECT_EQ(Code(ca), -1443) << "the thread has a context already";
  // SQL_CTX_CREATE_ONLY leaves the new context unattached, so it succeeds while mine stays
  // current.
  ASSERT_EQ(sqleBeginCtx(&second, SQL_CTX_CREATE_ONLY, nullptr, &ca), 0);
  sqleAttachToCtx(second, nullptr, &ca);
  EXPECT_EQ(Code(ca), -1443);
  sqleDetachFromCtx(second, nullptr, &ca);
  EXPECT_EQ(Code(ca), -1442) << "not current on this thread";

  // Another thread cannot take a context this thread holds, nor end it.
  std::thread([&] {
    struct sqlca other;
    sqleAttachToCtx(mine, nullptr, &other);
    EXPECT_EQ(Code(other), -1444);
    // sqleEndCtx nulls the pointer it is given when it succeeds, so a copy keeps mine intact for
    // the steps after the join.
    void* victim = mine;
    sqleEndCtx(&victim, SQL_CTX_END_ALL, nullptr, &other);
    EXPECT_EQ(Code(other), -1444);
    // The free one it can.
    ASSERT_EQ(sqleAttachToCtx(second, nullptr, &other), 0);
    // The context must be free again before this thread ends, or the main thread could not end it
    // below.
    ASSERT_EQ(sqleDetachFromCtx(second, nullptr, &other), 0);
  }).join();

  // The address of a plain int is valid memory but was never handed out by sqleBeginCtx.
  int bogus = 0;
  sqleAttachToCtx(&bogus, nullptr, &ca);
  EXPECT_EQ(Code(ca), -1441);

  ASSERT_EQ(sqleEndCtx(&second, SQL_CTX_END_ALL, nullptr, &ca), 0);
  EXPECT_EQ(second, nullptr);
  ASSERT_EQ(sqleEndCtx(&mine, SQL_CTX_END_ALL, nullptr, &ca), 0);
  sqleGetCurrentCtx(&current, nullptr, &ca);
  EXPECT_EQ(Code(ca), -1442) << "ending the current context detaches it";
}

// Runs db2set with one argument; returns its exit status and first line.
std::pair<int, std::string> RunDb2set(const std::string& program, const std::string& name) {
  int ends[2];
  if (pipe(ends) != 0) return {-1, ""};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, ends[0]);
  std::string arg = name;
  char* argv[] = {const_cast<char*>("db2set"), arg.data(), nullptr};
  pid_t child;
  int rc = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write end before reading, or read would never report the end of
  // the output.
  close(ends[1]);
  std::string out;
  char buffer[256];
  ssize_t n;
  while ((n = read(ends[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  close(ends[0]);
  // Checked only after both pipe ends are closed, so a failed spawn leaks no descriptor; with no
  // writer left, the loop above ended at once.
  if (rc != 0) return {-1, ""};
  int status = 0;
  // Waiting comes after the pipe is drained: a child blocked on a full pipe would never exit.
  waitpid(child, &status, 0);
  // Without a newline, find gives npos and substr keeps the whole output. A child ended by a
  // signal reports -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out.substr(0, out.find('\n'))};
}

TEST(Db2set, PrintsOneValueAndRefusesOtherNames) {
  qevtest::SampleEnv env;
  std::string program = env.Layout().clientHome + "/sqllib/adm/db2set";
  struct Case {
    const char* name;
    int status;
    const char* line;
  } cases[] = {{"DB2COMM", 0, "TCPIP"},
               {"db2comm", 0, "TCPIP"},
               {"DB2_UNSET", 1, "DBI1303W  Variable not set."},
               {"DB2COMM=NONE", 2, ""},
               {"-all", 2, ""},
               {"", 2, ""}};
  for (const Case& c : cases) {
    auto [status, line] = RunDb2set(program, c.name);
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(line, c.line) << c.name;
  }
}

// Several threads, each with its own context and connection, read the log
// (each read is journalled) and the database configuration and connect
// anew at once: every call answers without waiting on another's handles.
TEST_F(Contexts, ThreadsReadTheLogAndTheConfigurationAtOnce) {
  constexpr int kThreads = 4, kRounds = 20;
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      struct sqlca ca;
      void* context = nullptr;
      if (sqleBeginCtx(&context, SQL_CTX_BEGIN_ALL, nullptr, &ca) != 0) {
        ++failed;
        return;
      }
      SQLHANDLE env = SQL_NULL_HANDLE, dbc = SQL_NULL_HANDLE;
      SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
      for (int round = 0; round < kRounds; ++round) {
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        SQLCHAR alias[] = "SAMPLE";
        // The round goes on after a failed connect, so the counter counts failed steps, not failed
        // rounds.
        if (SQLConnect(dbc, alias, SQL_NTS, nullptr, 0, nullptr, 0) != SQL_SUCCESS) ++failed;
        SQLU_LSN start{}, end{};
        SQLU_RLOG_INFO info{};
        if (sqlurlog_api(SQLU_RLOG_QUERY, &start, &end, nullptr, 0, &info, &ca) < 0) ++failed;
        char logPath[256] = {};
        struct sqlfupd item = {SQLF_DBTN_LOGPATH, logPath};
        char database[] = "SAMPLE";
        if (sqlfxdb(database, 1, &item, &ca) != 0) ++failed;
        // CLI refuses to free a connection handle that is still connected, so the disconnect comes
        // first.
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
      }
      SQLFreeHandle(SQL_HANDLE_ENV, env);
      sqleEndCtx(&context, SQL_CTX_END_ALL, nullptr, &ca);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
}

}  // namespace
