// The two DB2 error checks: SQLCA results and CLI return codes.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlcli1.h>

#include <cstring>
#include <optional>
#include <string>

#include "SampleEnv.h"
#include "foundation/ExceptionDataBase.h"

namespace {

// Checks the two CheckError overloads of ExceptionDataBase, one fed by an SQLCA filled in memory,
// the other by return codes and handles of the DB2 CLI. The helper below builds an SQLCA with a
// valid eye catcher and length; the table of SqlcaCase rows and two separate tests pass it to the
// check, with message texts set through the client of SampleEnv where a case needs one. CliCheck
// connects to SAMPLE before each of its tests and gives failing statements to the other overload.
// SQLSTATE is handled as five bytes without a terminator throughout, so the helper needs at least
// five characters.
struct sqlca MakeSqlca(int sqlcode, const char* sqlstate) {
  struct sqlca ca;
  // A local struct starts with undefined bytes, so it is zeroed first; the fields not set below
  // then read as zero or empty.
  std::memset(&ca, 0, sizeof ca);
  std::memcpy(ca.sqlcaid, "SQLCA   ", 8);
  // InvalidSqlcaIsItsOwnError overwrites this length with 12 to get the structure refused, so it
  // must be right for the other tests.
  ca.sqlcabc = sizeof ca;
  ca.sqlcode = sqlcode;
  std::memcpy(ca.sqlstate, sqlstate, 5);
  return ca;
}

}  // namespace

// The state goes in with six characters, "42704X", and five come back. It is read with an explicit
// length because nothing here relies on a terminator.
TEST(ExceptionDataBase, KeepsCodeFiveStateCharactersAndTextThroughCopies) {
  ExceptionDataBase e(-204, "42704X", "SQL0204N  missing");
  EXPECT_EQ(e.GetKey(), "QEV0348E");
  EXPECT_EQ(e.GetSqlCode(), -204);
  EXPECT_EQ(std::string(e.GetSqlState(), 5), "42704");
  ExceptionDataBase copy(e);
  // Starts with another code and empty texts, so a member that the assignment below fails to copy
  // would show.
  ExceptionDataBase assigned(0, "", "");
  assigned = e;
  for (const ExceptionDataBase* x : {&copy, &assigned}) {
    EXPECT_EQ(x->GetSqlCode(), -204);
    EXPECT_EQ(std::string(x->GetSqlState(), 5), "42704");
    // The constructor took three values but only one counts as a parameter.
    ASSERT_EQ(x->GetParamCount(), 1);
  }
  EXPECT_NE(std::string(copy.GetErrorMessage()).find("SQL0204N  missing"), std::string::npos);
}

// An SQLCA result, with what the message call gives for its code (set in
// the instance), and what the check does.
struct SqlcaCase {
  const char* name;
  int sqlcode;
  // A set value of 0 differs from none: 0, -2 and -4 come with an empty text and lead to the
  // ThrowsNoText outcome for an error, while -1 and -3 come with a text that must reach the
  // exception.
  std::optional<int> messageResult;  // none: the built-in text
  std::string messageText;
  // ThrowsNoText runs the same assertions as Throws; it marks the rows where the exception has to
  // name the code itself, as in "SQLCODE -911".
  enum Outcome { Pass, Warn, Throws, ThrowsNoText } outcome;
  std::string expectedText;  // part of the message or exception text
};

// googletest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the parameter.
void PrintTo(const SqlcaCase& c, std::ostream* os) { *os << c.name; }

class SqlcaCheck : public ::testing::TestWithParam<SqlcaCase> {
 protected:
  qevtest::SampleEnv m_env;
};

TEST_P(SqlcaCheck, Outcome) {
  const SqlcaCase& c = GetParam();
  // Tests the optional and not the number in it, so WarningWithoutText really sets its result of
  // 0.
  if (c.messageResult) m_env.Client()->SetMessage(c.sqlcode, *c.messageResult, c.messageText);
  // The same state is used for success, warning and error, so only the code and the message result
  // decide the outcome.
  struct sqlca ca = MakeSqlca(c.sqlcode, "42704");
  // This marker shows whether a passing check leaves the caller's string alone.
  std::string message = "unchanged";
  switch (c.outcome) {
    case SqlcaCase::Pass:
      EXPECT_FALSE(ExceptionDataBase::CheckError(ca, message));
      EXPECT_EQ(message, "unchanged");
      break;
    case SqlcaCase::Warn:
      EXPECT_TRUE(ExceptionDataBase::CheckError(ca, message));
      EXPECT_NE(message.find(c.expectedText), std::string::npos) << message;
      break;
    case SqlcaCase::Throws:
    case SqlcaCase::ThrowsNoText:
      try {
        ExceptionDataBase::CheckError(ca, message);
        // FAIL records the failure and returns from the test; it throws nothing that the handler
        // below could catch.
        FAIL() << "no exception";
      } catch (ExceptionDataBase& e) {
        EXPECT_EQ(e.GetSqlCode(), c.sqlcode);
        EXPECT_EQ(std::string(e.GetSqlState(), 5), "42704");
        EXPECT_NE(std::string(e.GetErrorMessage()).find(c.expectedText), std::string::npos)
            << e.GetErrorMessage();
      }
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Results, SqlcaCheck,
    ::testing::Values(
        SqlcaCase{"Success", 0, std::nullopt, "", SqlcaCase::Pass, ""},
        SqlcaCase{"One", 1, std::nullopt, "", SqlcaCase::Pass, ""},
        SqlcaCase{"NoRow", 100, std::nullopt, "", SqlcaCase::Pass, ""},
        SqlcaCase{"Warning", 20, std::nullopt, "", SqlcaCase::Warn, "SQL0020W"},
        SqlcaCase{"WarningWithoutText", 21, 0, "", SqlcaCase::Pass, ""},
        SqlcaCase{"Error", -204, std::nullopt, "", SqlcaCase::Throws, "SQL0204N"},
        SqlcaCase{"ErrorMessageFileMissing", -204, -3, "message file missing", SqlcaCase::Throws,
                  "message file missing"},
        SqlcaCase{"ErrorNoMemory", -911, -1, "no memory", SqlcaCase::Throws, "no memory"},
        SqlcaCase{"ErrorWithoutText", -911, 0, "", SqlcaCase::ThrowsNoText, "SQLCODE -911"},
        SqlcaCase{"ErrorReportedAsNoError", -911, -2, "", SqlcaCase::ThrowsNoText, "SQLCODE -911"},
        SqlcaCase{"ErrorBadLineWidth", -911, -4, "", SqlcaCase::ThrowsNoText, "SQLCODE -911"}),
    [](const auto& info) { return std::string(info.param.name); });

// The code is -204, which a valid structure would turn into a database error; the wrong length has
// to be noticed before the code is used.
TEST(ExceptionDataBase, InvalidSqlcaIsItsOwnError) {
  qevtest::SampleEnv env;
  struct sqlca ca = MakeSqlca(-204, "42704");
  ca.sqlcabc = 12;
  try {
    ExceptionDataBase::CheckError(ca);
    FAIL() << "no exception";
  } catch (ExceptionDataBase&) {
    FAIL() << "not a database error";
  } catch (Exception& e) {
    EXPECT_EQ(e.GetKey(), "QEV0370E");
  }
}

TEST(ExceptionDataBase, LongTextKeepsNoMoreThanTheBuffer) {
  qevtest::SampleEnv env;
  // DB2 gives the full length of a text it had to cut.
  env.Client()->SetMessage(-901, 1500, std::string(1500, 'x'));
  struct sqlca ca = MakeSqlca(-901, "58004");
  try {
    ExceptionDataBase::CheckError(ca);
    FAIL() << "no exception";
  } catch (ExceptionDataBase& e) {
    std::string text(e.GetErrorMessage());
    // The two searches together fix the length of the run: at least 1023 characters and fewer than
    // 1024, as a buffer of 1024 bytes with a terminator holds.
    EXPECT_NE(text.find(std::string(1023, 'x')), std::string::npos);
    EXPECT_EQ(text.find(std::string(1024, 'x')), std::string::npos);
  }
}

// CLI return codes on real handles of the sample database.
class CliCheck : public ::testing::Test {
 protected:
  // A failed ASSERT returns at once and the test body is skipped, but TearDown still runs; that is
  // why the handles start at 0.
  void SetUp() override {
    struct sqlca ca;
    ASSERT_EQ(sqleBeginCtx(&m_ctx, SQL_CTX_BEGIN_ALL, nullptr, &ca), 0);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc), SQL_SUCCESS);
    ASSERT_EQ(SQLConnect(m_dbc, (SQLCHAR*)"SAMPLE", SQL_NTS, nullptr, SQL_NTS, nullptr, SQL_NTS),
              SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &m_stmt), SQL_SUCCESS);
  }
  void TearDown() override {
    struct sqlca ca;
    // Children go before their parents: the statement before its connection, and the connection
    // must be disconnected before its handle can be freed.
    SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
    SQLDisconnect(m_dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, m_env);
    sqleEndCtx(&m_ctx, SQL_CTX_END_ALL, nullptr, &ca);
  }
  SQLRETURN Exec(const char* sql) { return SQLExecDirect(m_stmt, (SQLCHAR*)sql, SQL_NTS); }

  // Built with the fixture, so before SetUp connects, and destroyed only after TearDown has
  // disconnected.
  qevtest::SampleEnv m_sample;
  void* m_ctx = nullptr;
  SQLHENV m_env = 0;
  SQLHDBC m_dbc = 0;
  SQLHSTMT m_stmt = 0;
};

TEST_F(CliCheck, SuccessPassesAndAWarningGivesItsText) {
  std::string message = "unchanged";
  EXPECT_FALSE(ExceptionDataBase::CheckError(SQL_SUCCESS, SQL_HANDLE_STMT, m_stmt, message));
  EXPECT_EQ(message, "unchanged");

  // A text longer than the buffer is a warning of SQLGetInfo.
  char name[4];
  // Four bytes hold three characters and the terminator, so a longer product name is cut and the
  // call reports SQL_SUCCESS_WITH_INFO.
  SQLRETURN rc = SQLGetInfo(m_dbc, SQL_DBMS_NAME, name, sizeof name, nullptr);
  ASSERT_EQ(rc, SQL_SUCCESS_WITH_INFO);
  EXPECT_TRUE(ExceptionDataBase::CheckError(rc, SQL_HANDLE_DBC, m_dbc, message));
  EXPECT_NE(message.find("01004"), std::string::npos) << message;
}

TEST_F(CliCheck, ErrorsAndEndOfDataThrowWithTheirRecord) {
  struct Case {
    const char* sql;
    int code;
    const char* state;
  } cases[] = {
      {"SELECT * FROM SYSIBM.NOSUCH", -204, "42704"},
      {"SELEKT 1", -104, "42601"},
  };
  for (const Case& c : cases) {
    SQLRETURN rc = Exec(c.sql);
    ASSERT_EQ(rc, SQL_ERROR) << c.sql;
    try {
      // The check must follow the failing call directly, because the next CLI call on the same
      // statement discards its diagnostic record.
      ExceptionDataBase::CheckError(rc, SQL_HANDLE_STMT, m_stmt);
      FAIL() << c.sql;
    } catch (ExceptionDataBase& e) {
      EXPECT_EQ(e.GetSqlCode(), c.code) << c.sql;
      EXPECT_EQ(std::string(e.GetSqlState(), 5), c.state) << c.sql;
    }
  }

  ASSERT_EQ(Exec("SELECT NAME FROM SYSIBM.SYSTABLES WHERE TID = 99"), SQL_SUCCESS);
  SQLRETURN rc = SQLFetch(m_stmt);
  ASSERT_EQ(rc, SQL_NO_DATA);
  EXPECT_THROW(ExceptionDataBase::CheckError(rc, SQL_HANDLE_STMT, m_stmt), ExceptionDataBase);
  // No call returned SQL_NEED_DATA here; the code is passed by hand to show that it throws as
  // well.
  EXPECT_THROW(ExceptionDataBase::CheckError(SQL_NEED_DATA, SQL_HANDLE_STMT, m_stmt),
               ExceptionDataBase);
}

TEST_F(CliCheck, ErrorWithoutDiagnosticRecordStillThrows) {
  // A fresh environment handle has no record.
  try {
    ExceptionDataBase::CheckError(SQL_ERROR, SQL_HANDLE_ENV, m_env);
    FAIL() << "no exception";
  } catch (ExceptionDataBase& e) {
    // With no record to read, the exception carries the substitute code -99999 and the general
    // state HY000.
    EXPECT_EQ(e.GetSqlCode(), -99999);
    EXPECT_EQ(std::string(e.GetSqlState(), 5), "HY000");
  }
}
