// SQL statements on the sample database: parameter markers of each bound
// type, null values, fetch errors and the catalog queries of the table and
// table-space code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SampleEnv.h"
#include "db2access/DB2CLIConnection.h"
#include "db2access/DB2SQLStatement.h"
#include "foundation/ExceptionDataBase.h"

namespace {

// Every test starts with an open connection to the sample database. Statements are locals of the
// test body, so they are gone before TearDown drops the connection they were made on.
class Statement : public ::testing::Test {
 protected:
  void SetUp() override {
    m_connection = std::make_unique<DB2CLIConnection>("SAMPLE", nullptr, nullptr);
    m_connection->Connect();
  }
  void TearDown() override { m_connection.reset(); }

  // Every row of the current result, columns 1..n joined by '|'.
  static std::vector<std::string> AllRows(DB2SQLStatement& statement) {
    // Reads the result to its end, so a following FetchRow finds nothing. Columns count from 1,
    // and a null column shows up as an empty text between the bars.
    std::vector<std::string> rows;
    while (statement.FetchRow()) {
      std::string row;
      for (int k = 1; k <= statement.GetNumCols(); ++k) {
        if (k > 1) row += "|";
        row += statement[static_cast<unsigned short>(k)];
      }
      rows.push_back(row);
    }
    return rows;
  }

  qevtest::SampleEnv m_env;
  std::unique_ptr<DB2CLIConnection> m_connection;
};

using Rows = std::vector<std::string>;

TEST_F(Statement, TableNameByIdentifiers) {
  DB2SQLStatement statement(*m_connection);
  statement.Prepare("SELECT CREATOR, NAME FROM SYSIBM.SYSTABLES WHERE TID=? AND FID=? AND TYPE='T'");
  struct Case {
    unsigned short tid, fid;
    Rows rows;
  } cases[] = {{2, 5, {"DB2INST1|EMPLOYEE"}}, {0, 2, {"SYSIBM|SYSTABLES"}}, {9, 9, {}}};
  // The cases are not const because the address of each number is bound, not its value. The
  // variable has to live until Execute has run.
  for (Case& c : cases) {
    statement.BindParam(1, &c.tid);
    statement.BindParam(2, &c.fid);
    statement.Execute();
    EXPECT_EQ(AllRows(statement), c.rows) << c.tid << "/" << c.fid;
    // Ends the result so that the same prepared statement can be bound and executed again in the
    // next round.
    statement.Finish();
  }
}

TEST_F(Statement, IdentifiersByName) {
  DB2SQLStatement statement(*m_connection);
  statement.Prepare("SELECT FID, TBSPACE FROM SYSIBM.SYSTABLES WHERE CREATOR=? AND NAME=? AND TYPE='T'");
  // Names are matched exactly, so lower-case staff finds nothing. In the last case the quotes are
  // part of the bound value and are compared as text; they cannot change the condition. The view
  // is kept out by the type in the WHERE clause.
  struct Case {
    const char* schema;
    const char* name;
    Rows rows;
  } cases[] = {{"DB2INST1", "STAFF", {"6|USERSPACE1"}},
               {"SYSIBM", "SYSTABLES", {"2|SYSCATSPACE"}},
               {"DB2INST1", "VSTAFF", {}},  // a view
               {"DB2INST1", "staff", {}},
               {"DB2INST1' OR '1'='1", "STAFF", {}}};
  for (const Case& c : cases) {
    statement.BindParam(1, c.schema);
    statement.BindParam(2, c.name);
    statement.Execute();
    EXPECT_EQ(AllRows(statement), c.rows) << c.schema << "." << c.name;
    statement.Finish();
  }
}

TEST_F(Statement, TablesOfATableSpace) {
  DB2SQLStatement statement(*m_connection);
  statement.Prepare("SELECT COUNT(*) FROM SYSIBM.SYSTABLES WHERE TID=? AND TYPE='T'");
  // COUNT gives one row even for a table space without tables, so the last case expects the text 0
  // and not an empty result.
  struct Case {
    unsigned short tid;
    const char* count;
  } cases[] = {{2, "3"}, {0, "5"}, {7, "0"}};
  for (Case& c : cases) {
    statement.BindParam(1, &c.tid);
    statement.Execute();
    ASSERT_TRUE(statement.FetchRow());
    EXPECT_STREQ(statement[1], c.count) << c.tid;
    EXPECT_FALSE(statement.FetchRow());
    statement.Finish();
  }
}

TEST_F(Statement, IntegerParameterReadAtExecution) {
  DB2SQLStatement statement(*m_connection);
  statement.Prepare("SELECT NAME FROM SYSIBM.SYSTABLES WHERE TID = 2 AND FID >= ? ORDER BY FID");
  // With the value at binding, 5, EMPLOYEE and STAFF would come back; with 6, the value at
  // execution, only STAFF does. That is how the test tells the two apart.
  int fid = 5;
  statement.BindParam(1, &fid);
  fid = 6;  // the value at execution counts
  statement.Execute();
  EXPECT_EQ(AllRows(statement), (Rows{"STAFF"}));
  statement.Finish();
  fid = 4;
  statement.BindParam(1, &fid);
  statement.Execute();
  EXPECT_EQ(AllRows(statement), (Rows{"DEPARTMENT", "EMPLOYEE", "STAFF"}));
  statement.Finish();
}

TEST_F(Statement, ColumnsLabelsAndNulls) {
  DB2SQLStatement statement(*m_connection);
  // The view has no index table space, which supplies the null. The GROUP BY is needed because
  // plain columns stand next to COUNT(*).
  statement.Execute(
      "SELECT NAME, INDEX_TBSPACE, TID, CTIME, COUNT(*) FROM SYSIBM.SYSTABLES "
      "WHERE NAME = 'VSTAFF' GROUP BY NAME, INDEX_TBSPACE, TID, CTIME");
  ASSERT_EQ(statement.GetNumCols(), 5);
  EXPECT_STREQ(statement.GetColumnLabel(0), "");  // column 0 is never a result column
  EXPECT_STREQ(statement.GetColumnLabel(1), "NAME");
  EXPECT_EQ(statement.GetColumnLabelLength(1), 4);
  EXPECT_STREQ(statement.GetColumnLabel(5), "5");  // an expression is labelled by position
  EXPECT_EQ(statement.GetColumnType(1), SQL_VARCHAR);
  EXPECT_EQ(statement.GetColumnType(3), SQL_SMALLINT);
  EXPECT_EQ(statement.GetColumnType(4), SQL_TYPE_TIMESTAMP);
  EXPECT_EQ(statement.getName(1), icu::UnicodeString("NAME"));

  ASSERT_TRUE(statement.FetchRow());
  EXPECT_STREQ(statement[1], "VSTAFF");
  // A null reads as empty text through both ways of access, so these calls alone cannot tell it
  // from an empty string.
  EXPECT_STREQ(statement[2], "");  // null
  EXPECT_EQ(statement.getValue(2), icu::UnicodeString());
  EXPECT_STREQ(statement[3], "0");
  EXPECT_STREQ(statement[4], "2004-03-02 09:30:00.000000");
  std::string value;
  statement.GetData(1, value);
  EXPECT_EQ(value, "VSTAFF");
  EXPECT_EQ(statement.getValue(1), icu::UnicodeString("VSTAFF"));
  EXPECT_FALSE(statement.FetchRow());
  // The result has five columns. Reading a value beyond them throws, whereas asking for the label
  // of column 0 merely gives an empty text.
  EXPECT_THROW(statement[6], Exception);
  statement.Finish();

  // Finish drops the columns; executing again binds them again.
  statement.Prepare("SELECT NAME FROM SYSIBM.SYSTABLES WHERE FID = 2");
  statement.Execute();
  ASSERT_EQ(statement.GetNumCols(), 1);
  EXPECT_EQ(AllRows(statement), (Rows{"SYSTABLES"}));
}

TEST_F(Statement, StatementWithoutResultColumns) {
  DB2SQLStatement statement(*m_connection);
  statement.Execute("CREATE TEMP TABLE T (A INTEGER)");
  EXPECT_EQ(statement.GetNumCols(), 0);
  EXPECT_STREQ(statement.GetColumnLabel(0), "");
  // A statement that yields no result set has no rows to fetch, and that is reported as false, not
  // as an error.
  EXPECT_FALSE(statement.FetchRow());
  statement.Finish();

  statement.Prepare("INSERT INTO T (A) VALUES (?)");
  for (int a : {1, 2, 3}) {
    // The address bound is that of the loop variable, which is a new object in each pass, so the
    // marker has to be bound again every time. The sum 1 + 2 + 3 = 6 shows that each execution
    // took its own value.
    statement.BindParam(1, &a);
    statement.Execute();
    statement.Finish();
  }
  statement.Execute("SELECT SUM(A) FROM T");
  EXPECT_EQ(AllRows(statement), (Rows{"6"}));
}

TEST_F(Statement, CurrentSchemaIsTheConnectionsUser) {
  DB2CLIConnection named("SAMPLE", "tester", "pw");
  named.Connect();
  // The named user becomes the schema in upper case, tester giving TESTER, while the connection
  // made without a user falls back to DB2INST1. A statement belongs to the connection it was built
  // on.
  for (auto* connection : {m_connection.get(), &named}) {
    DB2SQLStatement statement(*connection);
    statement.Execute("SELECT CURRENT SCHEMA FROM SYSIBM.SYSDUMMY1");
    ASSERT_TRUE(statement.FetchRow());
    EXPECT_STREQ(statement[1], connection == &named ? "TESTER" : "DB2INST1");
  }
}

TEST_F(Statement, ErrorsThrowAndLeaveTheStatementUsable) {
  DB2SQLStatement statement(*m_connection);
  struct Case {
    const char* sql;
    int code;
  } cases[] = {{"SELECT * FROM SYSIBM.NOSUCH", -204},
               {"SELECT NOSUCH FROM SYSIBM.SYSTABLES", -206},
               {"SELEKT 1", -104}};
  // One statement object goes through all three failures and is then used for a valid query, so a
  // failed Prepare must leave nothing behind that blocks the next one.
  for (const Case& c : cases) {
    try {
      statement.Prepare(c.sql);
      FAIL() << c.sql;
    } catch (ExceptionDataBase& e) {
      EXPECT_EQ(e.GetSqlCode(), c.code) << c.sql;
    }
  }
  statement.Execute("SELECT COUNT(*) FROM SYSIBM.SYSTABLES");
  EXPECT_EQ(AllRows(statement), (Rows{"14"}));
}

TEST_F(Statement, FetchErrorIsNotTheEndOfTheRows) {
  DB2SQLStatement statement(*m_connection);
  // The inner expression is the smallest 64-bit integer, whose absolute value does not fit in 64
  // bits. The row with FID 4 is fine and the one with FID 5 fails during the fetch, after a good
  // row has been delivered.
  statement.Execute(
      "SELECT CASE WHEN FID = 5 THEN abs(-9223372036854775807 - 1) ELSE FID END "
      "FROM SYSIBM.SYSTABLES WHERE TID = 2");
  ASSERT_TRUE(statement.FetchRow());
  EXPECT_STREQ(statement[1], "4");
  try {
    statement.FetchRow();
    FAIL() << "the failing row ended the result quietly";
  } catch (ExceptionDataBase& e) {
    EXPECT_EQ(e.GetSqlCode(), -802);
    // The length is given because an SQLSTATE is five characters, and the comparison then does not
    // rely on a terminator after them.
    EXPECT_EQ(std::string(e.GetSqlState(), 5), "22003");
  }
  statement.Finish();
}

TEST_F(Statement, ValueLongerThanTheBufferIsAnError) {
  DB2SQLStatement statement(*m_connection);
  // The precision in the format repeats the character, giving a value of exactly that many bytes.
  // The limit lies between 4091 and 4092, so both sides of it are tested, and 10000 lies well
  // beyond it.
  struct Case {
    int length;
    bool fits;
  } cases[] = {{4091, true}, {4092, false}, {10000, false}};
  for (const Case& c : cases) {
    statement.Execute("SELECT printf('%." + std::to_string(c.length) + "c', 'x')");
    if (c.fits) {
      ASSERT_TRUE(statement.FetchRow());
      EXPECT_EQ(std::string(statement[1]).size(), static_cast<std::size_t>(c.length));
    } else {
      try {
        statement.FetchRow();
        FAIL() << c.length << " bytes handed on cut";
      } catch (ExceptionDataBase& e) {
        // SQLSTATE 01004 means that a text was cut on the right, which is only a warning by its
        // class. The statement raises it as an exception so that no shortened value is taken for
        // the whole one.
        EXPECT_EQ(std::string(e.GetSqlState(), 5), "01004") << c.length;
      }
    }
    statement.Finish();
  }
}

TEST_F(Statement, CommitAndRollbackEndTheTransaction) {
  // There is no check beyond the calls themselves: the test fails if either throws when no work is
  // pending.
  m_connection->Commit();
  m_connection->Rollback();
}

}  // namespace
