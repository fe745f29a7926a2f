// The stand-in's SYSIBM catalog of the sample database through the engine's
// own statement layer: the catalog-history statements run as they stand,
// timestamps come back in the CLI's layout, and SYSCOLUMNS describes the
// catalog tables with the columns at the positions logged rows are read by.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "SampleEnv.h"
#include "db2access/DB2CLIConnection.h"
#include "db2access/DB2SQLStatement.h"

namespace {

using Rows = std::vector<std::string>;

// Sends catalog queries through a real DB2CLIConnection and DB2SQLStatement and compares the
// answers as plain strings. Each test gets its own sample environment and a connection to SAMPLE
// opened in SetUp. A query goes through Run, or through a statement the test prepares itself, and
// then through Fetch, which turns every row into one '|'-joined string. Expected rows are written
// the same way, by hand or with Join, and Field takes a single column back out.
class CatalogStatements : public ::testing::Test {
 protected:
  void SetUp() override {
    m_connection = std::make_unique<DB2CLIConnection>("SAMPLE", nullptr, nullptr);
    m_connection->Connect();
  }
  void TearDown() override { m_connection.reset(); }

  // Runs a statement text with text parameters; every row with its columns
  // joined by '|'.
  Rows Run(const std::string& text, std::vector<std::string> args = {}) {
    DB2SQLStatement statement(*m_connection);
    statement.Prepare(text);
    // Parameter markers count from 1 while args counts from 0. The bound texts belong to args,
    // which lives until Run returns, so the pointers stay valid through Execute and Fetch.
    for (size_t i = 0; i < args.size(); ++i) statement.BindParam(static_cast<unsigned short>(i + 1), args[i].c_str());
    statement.Execute();
    return Fetch(statement);
  }
  // Expects a statement that has already been executed, and reads it to its last row. It is
  // separate from Run so that LookupsByIdentifier can bind typed values itself and still get rows
  // in the same form.
  static Rows Fetch(DB2SQLStatement& statement) {
    Rows rows;
    while (statement.FetchRow()) {
      std::string row;
      // Result columns are numbered from 1. The separator depends on k and not on the text so far,
      // so an empty first column still keeps its place: "" and "A" give "|A".
      for (int k = 1; k <= statement.GetNumCols(); ++k) {
        row += (k > 1 ? "|" : "") + std::string(statement[static_cast<unsigned short>(k)]);
      }
      rows.push_back(row);
    }
    // Ends the finished result before the caller binds new values and executes the same statement
    // again, as the loops in LookupsByIdentifier do.
    statement.Finish();
    return rows;
  }
  // For queries without ORDER BY, whose row order SQL leaves open. The expected lists must then be
  // written in byte order, as std::sort leaves them.
  static Rows Sorted(Rows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // Declared before the connection, so the environment is there before SetUp connects and is
  // destroyed only after TearDown has dropped the connection.
  qevtest::SampleEnv m_env;
  std::unique_ptr<DB2CLIConnection> m_connection;
};

// Creation times expected in the results. The SYSIBM tables carry kCatalog and the user tables
// kUser, but all four table spaces carry kCatalog, USERSPACE1 and DMSSPACE1 included.
const char* kCatalog = "2004-03-01 10:00:00.000000";
const char* kUser = "2004-03-02 09:30:00.000000";

// Field i (from 0) of a row joined by '|'.
std::string Field(const std::string& row, size_t i) {
  size_t at = 0;
  // Each step moves just past the next '|': for field 1 of "0|NAME" the bar is at 1, so the field
  // starts at 2. The row must have more than i fields, because a failed find gives npos, and npos
  // + 1 wraps to 0, the first field again. For the last field the length is larger than what
  // remains, and substr cuts it at the end of the row.
  for (; i > 0; --i) at = row.find('|', at) + 1;
  return row.substr(at, row.find('|', at) - at);
}

// The separator depends on the text gathered so far, so the first part must not be empty. Later
// empty parts keep their place: "a", "", "b" give "a||b".
std::string Join(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "|") + p;
  return out;
}

TEST_F(CatalogStatements, CatalogTablesOfTableSpaceZero) {
  EXPECT_EQ(Run(" SELECT FID, NAME FROM SYSIBM.SYSTABLES WHERE TID = 0 AND FID > 0 ORDER BY FID"),
            (Rows{"2|SYSTABLES", "3|SYSCOLUMNS", "4|SYSINDEXES", "5|SYSINDEXCOLUSE", "6|SYSTABLESPACES"}));
}

TEST_F(CatalogStatements, SnapshotQueries) {
  // Key columns of every index; INCLUDE columns are left out, a 'D' index
  // is there for the reader to skip.
  EXPECT_EQ(Sorted(Run("SELECT  A.TBCREATOR, A.TBNAME, B.COLNAME, A.UNIQUERULE, B.INDNAME, B.COLSEQ FROM  "
                       "SYSIBM.SYSINDEXES A,  SYSIBM.SYSINDEXCOLUSE B WHERE  A.NAME=B.INDNAME AND B.COLORDER<>'I'")),
            (Rows{"DB2INST1|DEPARTMENT|DEPTNO|P|SQL040302093000100|1", "DB2INST1|EMPLOYEE|EMPNO|P|SQL040302093000200|1",
                  "DB2INST1|EMPLOYEE|WORKDEPT|D|XEMP2|1", "DB2INST1|ORDERLOG|CODE|U|XORDERLOG|1",
                  "DB2INST1|ORDERLOG|LOGID|U|XORDERLOG|2", "DB2INST1|ORDERS|ORDERNO|P|SQL040302093000300|1"}));

  // Each row has 18 fields. The checks below use field 2 (creator), 3 (table name) and 8 (COLNO),
  // so a change to the select list moves those indexes and the expected rows too.
  const Rows joined = Run(
      "SELECT  A.TID, A.FID, A.CREATOR, A.NAME, A.CTIME,  A.TBSPACE, A.INDEX_TBSPACE, A.LONG_TBSPACE,  B.COLNO, "
      "B.NAME, B.TYPENAME, B.NULLS, B.LENGTH, B.SCALE,  B.GENERATED, B.CODEPAGE, B.DBCSCODEPG, B.IDENTITY FROM  "
      "SYSIBM.SYSTABLES A,  SYSIBM.SYSCOLUMNS B WHERE  A.TYPE = 'T'  AND A.CREATOR = B.TBCREATOR  AND A.NAME = "
      "B.TBNAME ORDER BY  A.CREATOR, A.NAME, B.COLNO");
  // 117 columns of the five catalog tables and 46 of the seven user tables;
  // each table's run of rows starts at column 0 (views are not joined).
  EXPECT_EQ(joined.size(), 163u);
  std::vector<std::string> firsts;
  for (const std::string& row : joined) {
    // Compared as text, so "10" does not count as a column 0. One entry per table results, in the
    // query's order of creator and name: DB2INST1, then INV, then SYSIBM.
    if (Field(row, 8) == "0") firsts.push_back(Field(row, 2) + "." + Field(row, 3));
  }
  EXPECT_EQ(firsts, (Rows{"DB2INST1.ALLTYPES", "DB2INST1.DEPARTMENT", "DB2INST1.EMPLOYEE", "DB2INST1.ORDERLOG",
                          "DB2INST1.ORDERS", "DB2INST1.STAFF", "INV.PARTS", "SYSIBM.SYSCOLUMNS", "SYSIBM.SYSINDEXCOLUSE",
                          "SYSIBM.SYSINDEXES", "SYSIBM.SYSTABLES", "SYSIBM.SYSTABLESPACES"}));
  // Complete rows for a few kinds of column: a DECIMAL has its precision in LENGTH (9) and its
  // digits after the point in SCALE (2), and VARGRAPHIC shows 1200 in both code page fields.
  // GENERATED is a single blank here, not an empty string.
  const Rows spots = {
      Join({"2", "5", "DB2INST1", "EMPLOYEE", kUser, "USERSPACE1", "USERSPACE1", "USERSPACE1", "5", "SALARY", "DECIMAL",
            "Y", "9", "2", " ", "0", "0", "N"}),
      Join({"3", "5", "DB2INST1", "ALLTYPES", kUser, "DMSSPACE1", "DMSSPACE1", "DMSSPACE1", "16", "C_VARGRAPHIC",
            "VARGRAPHIC", "Y", "10", "0", " ", "1200", "1200", "N"}),
      Join({"0", "3", "SYSIBM", "SYSCOLUMNS", kCatalog, "SYSCATSPACE", "SYSCATSPACE", "SYSCATSPACE", "0", "NAME",
            "VARCHAR", "N", "128", "0", " ", "1208", "0", "N"}),
      Join({"0", "2", "SYSIBM", "SYSTABLES", kCatalog, "SYSCATSPACE", "SYSCATSPACE", "SYSCATSPACE", "3", "CTIME",
            "TIMESTAMP", "N", "10", "0", " ", "0", "0", "N"}),
  };
  // Looks for each row anywhere in the result; its position is not checked.
  for (const std::string& spot : spots) {
    EXPECT_NE(std::find(joined.begin(), joined.end(), spot), joined.end()) << spot;
  }

  EXPECT_EQ(Run("SELECT  TBSPACEID, CREATE_TIME, PAGESIZE, TBSPACE, NGNAME FROM  SYSIBM.SYSTABLESPACES ORDER BY  "
                "TBSPACEID"),
            (Rows{Join({"0", kCatalog, "4096", "SYSCATSPACE", "IBMCATGROUP"}),
                  Join({"1", kCatalog, "4096", "TEMPSPACE1", "IBMTEMPGROUP"}),
                  Join({"2", kCatalog, "4096", "USERSPACE1", "IBMDEFAULTGROUP"}),
                  Join({"3", kCatalog, "4096", "DMSSPACE1", "IBMDEFAULTGROUP"})}));
}
TEST_F(CatalogStatements, SingleTableQueries) {
  const char* constraints =
      "SELECT  B.COLNAME, A.UNIQUERULE, B.INDNAME, B.COLSEQ FROM  SYSIBM.SYSINDEXES A,  SYSIBM.SYSINDEXCOLUSE B "
      "WHERE  A.TBCREATOR = ? AND  A.TBNAME = ? AND  A.NAME=B.INDNAME AND B.COLORDER<>'I'";
  EXPECT_EQ(Sorted(Run(constraints, {"DB2INST1", "EMPLOYEE"})),
            (Rows{"EMPNO|P|SQL040302093000200|1", "WORKDEPT|D|XEMP2|1"}));
  EXPECT_EQ(Sorted(Run(constraints, {"DB2INST1", "ORDERLOG"})), (Rows{"CODE|U|XORDERLOG|1", "LOGID|U|XORDERLOG|2"}));
  // STAFF has no key columns to report, and the answer is an empty result, not an error.
  EXPECT_EQ(Run(constraints, {"DB2INST1", "STAFF"}), Rows{});

  const char* columns =
      "SELECT NAME, TYPENAME, NULLS, LENGTH, SCALE, GENERATED, COLNO, CODEPAGE, DBCSCODEPG, IDENTITY FROM "
      "SYSIBM.SYSCOLUMNS WHERE  TBCREATOR = ? AND TBNAME = ? ORDER BY COLNO";
  EXPECT_EQ(Run(columns, {"DB2INST1", "DEPARTMENT"}),
            (Rows{"DEPTNO|CHARACTER|N|3|0| |0|1208|0|N", "DEPTNAME|VARCHAR|N|36|0| |1|1208|0|N",
                  "MGRNO|CHARACTER|Y|6|0| |2|1208|0|N", "ADMRDEPT|CHARACTER|N|3|0| |3|1208|0|N"}));
  EXPECT_EQ(Run(columns, {"DB2INST1", "NOSUCH"}), Rows{});

  // The TYPE = 'T' condition is what keeps the view VSTAFF from being found by its name below.
  const char* entry =
      "SELECT TID, FID, CTIME, TBSPACE, INDEX_TBSPACE, LONG_TBSPACE FROM SYSIBM.SYSTABLES WHERE TYPE = 'T' AND "
      "CREATOR = ? AND NAME = ?";
  EXPECT_EQ(Run(entry, {"DB2INST1", "ORDERS"}), (Rows{Join({"3", "4", kUser, "DMSSPACE1", "DMSSPACE1", "DMSSPACE1"})}));
  EXPECT_EQ(Run(entry, {"DB2INST1", "VSTAFF"}), Rows{}) << "a view";
}

// The parser reads logged catalog rows by column position: SYSCOLUMNS must
// give each catalog table these columns at these places.
TEST_F(CatalogStatements, CatalogColumnsAtTheirLoggedPositions) {
  // Pairs of a zero-based position and the column name expected there. Positions not listed are
  // not compared by name, but the check for gaps covers every row.
  struct Case {
    const char* table;
    std::vector<std::pair<int, const char*>> columns;
  } cases[] = {
      {"SYSTABLES",
       {{0, "NAME"}, {1, "CREATOR"}, {8, "FID"}, {9, "TID"}, {22, "TBSPACE"}, {23, "INDEX_TBSPACE"},
        {24, "LONG_TBSPACE"}}},
      {"SYSCOLUMNS",
       {{0, "NAME"}, {1, "TBNAME"}, {2, "TBCREATOR"}, {5, "NULLS"}, {6, "CODEPAGE"}, {7, "DBCSCODEPG"},
        {8, "LENGTH"}, {9, "SCALE"}, {10, "COLNO"}, {16, "TYPENAME"}, {29, "GENERATED"}, {35, "IDENTITY"}}},
      {"SYSTABLESPACES", {{0, "TBSPACE"}, {1, "DEFINER"}, {3, "TBSPACEID"}, {11, "NGNAME"}, {13, "PAGESIZE"}}},
      {"SYSINDEXES", {{0, "NAME"}, {1, "CREATOR"}, {2, "TBNAME"}, {3, "TBCREATOR"}, {5, "UNIQUERULE"}}},
      {"SYSINDEXCOLUSE", {{0, "INDSCHEMA"}, {1, "INDNAME"}, {2, "COLNAME"}, {3, "COLSEQ"}, {4, "COLORDER"}}},
  };
  for (const Case& c : cases) {
    const Rows rows = Run("SELECT COLNO, NAME FROM SYSIBM.SYSCOLUMNS WHERE TBCREATOR = 'SYSIBM' AND TBNAME = ? "
                          "ORDER BY COLNO",
                          {c.table});
    ASSERT_FALSE(rows.empty()) << c.table;
    // COLNO has to equal the row's index. Only then does rows[position] below stand for the column
    // logged at that position.
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(Field(rows[i], 0), std::to_string(i)) << c.table << " has gaps";
    for (const auto& [position, name] : c.columns) {
      // Guards the indexing on the next line; a table with too few columns ends the test here
      // instead of reading past the vector.
      ASSERT_LT(static_cast<size_t>(position), rows.size()) << c.table;
      EXPECT_EQ(Field(rows[static_cast<size_t>(position)], 1), name) << c.table << " " << position;
    }
  }
}

TEST_F(CatalogStatements, LookupsByIdentifier) {
  // One statement object serves three different texts in turn, each prepared over the one before.
  DB2SQLStatement statement(*m_connection);
  statement.Prepare(" SELECT RTRIM(CREATOR), NAME, CTIME FROM SYSIBM.SYSTABLES WHERE TID=? AND FID=? AND TYPE='T'");
  struct Table {
    unsigned short tid, fid;
    Rows rows;
  } tables[] = {{3, 33, {Join({"DB2INST1", "ORDERLOG", kUser})}},
                {0, 3, {Join({"SYSIBM", "SYSCOLUMNS", kCatalog})}},
                {0, 0, {}}};  // SYSDUMMY1 and VSTAFF are views
  for (Table& t : tables) {
    // Identifiers are bound as unsigned short here, not as text as in Run. Each table has its own
    // variables, so both markers are bound again before every Execute.
    statement.BindParam(1, &t.tid);
    statement.BindParam(2, &t.fid);
    statement.Execute();
    EXPECT_EQ(Fetch(statement), t.rows) << t.tid << "/" << t.fid;
  }

  statement.Prepare(" SELECT NGNAME, TBSPACE, CREATE_TIME FROM SYSIBM.SYSTABLESPACES WHERE TBSPACEID=?");
  struct Space {
    unsigned short tid;
    Rows rows;
  } spaces[] = {{3, {Join({"IBMDEFAULTGROUP", "DMSSPACE1", kCatalog})}},
                {0, {Join({"IBMCATGROUP", "SYSCATSPACE", kCatalog})}},
                {9, {}}};
  for (Space& s : spaces) {
    statement.BindParam(1, &s.tid);
    statement.Execute();
    EXPECT_EQ(Fetch(statement), s.rows) << s.tid;
  }

  statement.Prepare("SELECT PAGESIZE FROM SYSIBM.SYSTABLESPACES WHERE TBSPACEID = ?");
  // The same TBSPACEID column compared with an int parameter, where the lookup above bound an
  // unsigned short.
  int tid = 2;
  statement.BindParam(1, &tid);
  statement.Execute();
  EXPECT_EQ(Fetch(statement), Rows{"4096"});
}

}  // namespace
