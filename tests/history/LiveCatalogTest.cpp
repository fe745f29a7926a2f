// Reading the live catalog: catalog time stamps, the column structure of a
// live table, a history entry of a live table, the alive-tables snapshot
// and the catalog-table structures, on the sample database.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HistoryFixture.h"
#include "HistoryTestUtil.h"
#include "SampleEnv.h"
#include "StandinCatalog.h"
#include "StandinState.h"
#include "TestUtil.h"
#include "history/ATCS.h"
#include "history/CatalogQueries.h"
#include "history/Completisator.h"
#include "history/STSPackage.h"

namespace {

using namespace historytest;

// Catalog time stamps come in the CLI's layout; anything else is an error,
// never the start of time.
TEST(CatalogTime, ReadsTheCliLayoutOnly) {
  qevtest::ScopedZone zone("UTC");
  EXPECT_EQ(CatalogTimestamp("2004-03-01 10:00:00.000000"), 1078135200);
  EXPECT_EQ(CatalogTimestamp("1970-01-01 00:00:00.000000"), 0);
  EXPECT_EQ(CatalogTimestamp("2038-01-19 03:14:07.999999"), 0x7fffffff);
  for (const char* bad : {"", "2004-03-01-10.00.00.000000", "2004-03-01 10:00:00", "not a time at all, really",
                          "2004-13-01 10:00:00.000000", "2004-03-00 10:00:00.000000", "2004-03-01 24:00:00.000000",
                          "2004-03-01 10:60:00.000000", "2004-03-01T10:00:00.000000", "2040-01-01 00:00:00.000000"}) {
    EXPECT_EQ(KeyOf([&] { CatalogTimestamp(bad); }), "QEV0443E") << bad;
  }
  EXPECT_EQ(KeyOf([&] { CatalogTimestamp(nullptr); }), "QEV0443E");
}

TEST(CatalogQueries, RefusedArguments) {
  std::vector<SDB2LogRecordDataField> v;
  EXPECT_EQ(KeyOf([&] { CopyTableStructure(nullptr, &v); }), "QEV0183E");
  EXPECT_EQ(KeyOf([&] { CopyTableStructure(&v, nullptr); }), "QEV0183E");
  const std::vector<SDB2LogRecordDataField> src = Cols({"A", "B"});
  CopyTableStructure(&v, &src);
  EXPECT_EQ(v.size(), 2u);
  Copy(v, v);
  EXPECT_EQ(v.size(), 2u);
}

// --- On the sample database ---

const char kUserTime[] = "2004-03-02 09:30:00.000000";

// A column as the catalog describes it, in one line: name, type name and
// size, nullability, code page, binary flag and constraints (name:kind:index).
std::string Describe(const SDB2LogRecordDataField& c) {
  std::string s = Utf8(c.getName()) + " " + Utf8(c.getTypeName()) + "(" + std::to_string(c.getLength()) + "," +
                  std::to_string(c.getScale()) + ")" + (c.isNullable() ? " null" : "") + " cp=" + c.getCodepage() +
                  (c.isBinary() ? " binary" : "");
  if (c.getGeneratedFlag() != ' ') s += std::string(" gen=") + c.getGeneratedFlag();
  if (c.isIdentity()) s += " identity";
  for (const SColConstraint& k : c.getColConstraints())
    s += " " + Utf8(k.getName()) + ":" + (k.getConstType() == ePKConstraint ? "P" : "U") + ":" +
         std::to_string(k.getConstIdx());
  return s;
}

std::vector<std::string> Describe(const std::vector<SDB2LogRecordDataField>& columns) {
  std::vector<std::string> v;
  for (const SDB2LogRecordDataField& c : columns) v.push_back(Describe(c));
  return v;
}

using Lines = std::vector<std::string>;

class LiveCatalog : public SampleDatabaseTest {
 protected:
  // The sample's catalog, to change it.
  testkit::StandinCatalog Catalog() { return testkit::StandinCatalog(m_env.Layout().sample.CatalogFile()); }
  void Sql(const std::string& sql) {
    db2standin::Db(m_env.Layout().sample.CatalogFile(), db2standin::Db::Mode::ReadWrite).Exec(sql);
  }
  Lines Structure(const char* creator, const char* name) {
    std::vector<SDB2LogRecordDataField> v = {Col("STALE")};
    GetAliveTableStructure(*m_connection, U(creator), U(name), &v);
    return Describe(v);
  }
};

TEST_F(LiveCatalog, TableStructures) {
  EXPECT_EQ(Structure("DB2INST1", "DEPARTMENT"),
            (Lines{"DEPTNO CHARACTER(3,0) cp=1208 SQL040302093000100:P:1", "DEPTNAME VARCHAR(36,0) cp=1208",
                   "MGRNO CHARACTER(6,0) null cp=1208", "ADMRDEPT CHARACTER(3,0) cp=1208"}));
  // An index that allows duplicates is no constraint; numbers have no code
  // page and count as binary.
  EXPECT_EQ(Structure("DB2INST1", "EMPLOYEE"),
            (Lines{"EMPNO CHARACTER(6,0) cp=1208 SQL040302093000200:P:1", "FIRSTNME VARCHAR(12,0) cp=1208",
                   "LASTNAME VARCHAR(15,0) cp=1208", "WORKDEPT CHARACTER(3,0) null cp=1208",
                   "HIREDATE DATE(4,0) null cp=0 binary", "SALARY DECIMAL(9,2) null cp=0 binary"}));
  // Key columns in key order; an INCLUDE column takes no part.
  EXPECT_EQ(Structure("DB2INST1", "ORDERLOG"),
            (Lines{"LOGID BIGINT(8,0) cp=0 binary XORDERLOG:U:2", "CODE CHARACTER(8,0) cp=1208 XORDERLOG:U:1",
                   "TEXT VARCHAR(100,0) null cp=1208"}));
  EXPECT_TRUE(Structure("DB2INST1", "NOSUCH").empty());
  EXPECT_TRUE(Structure("DB2INST1", "department").empty());
  EXPECT_TRUE(Structure("DB2INST1' OR '1'='1", "STAFF").empty());

  std::vector<SDB2LogRecordDataField> v;
  icu::UnicodeString unset;
  unset.setToBogus();
  EXPECT_EQ(KeyOf([&] { GetAliveTableStructure(*m_connection, U("DB2INST1"), U(""), &v); }), "QEV0183E");
  EXPECT_EQ(KeyOf([&] { GetAliveTableStructure(*m_connection, unset, U("STAFF"), &v); }), "QEV0183E");
  EXPECT_EQ(KeyOf([&] { GetAliveTableStructure(*m_connection, U("DB2INST1"), U("STAFF"), nullptr); }), "QEV0183E");
}

// Graphic types and DBCLOB take their code page from DBCSCODEPG, every
// other type from CODEPAGE; a code page "0" marks binary data.
TEST_F(LiveCatalog, CodePagesAndBinaryColumns) {
  Sql("UPDATE SYSCOLUMNS SET DBCSCODEPG = 1201 WHERE TBNAME = 'ALLTYPES' AND TYPENAME IN ('GRAPHIC', "
      "'VARGRAPHIC', 'LONG VARGRAPHIC', 'DBCLOB')");
  Sql("UPDATE SYSCOLUMNS SET DBCSCODEPG = 1202 WHERE TBNAME = 'ALLTYPES' AND TYPENAME IN ('CLOB', 'VARCHAR')");
  testkit::CatalogTable bits{"DB2INST1", "BITS", "T", 2, 40, "USERSPACE1", "USERSPACE1", "USERSPACE1", kUserTime};
  testkit::CatalogColumn raw;
  raw.name = "RAW";
  raw.typeName = "CHARACTER";
  raw.length = 8;
  raw.forBitData = true;
  testkit::CatalogColumn text = raw;
  text.name = "TEXT";
  text.forBitData = false;
  bits.columns = {raw, text};
  Catalog().AddTable(bits);

  std::vector<std::string> codepages;
  std::vector<SDB2LogRecordDataField> v;
  GetAliveTableStructure(*m_connection, U("DB2INST1"), U("ALLTYPES"), &v);
  for (const SDB2LogRecordDataField& c : v)
    codepages.push_back(Utf8(c.getTypeName()) + "=" + c.getCodepage() + (c.isBinary() ? "b" : ""));
  EXPECT_EQ(codepages,
            (Lines{"INTEGER=0b", "SMALLINT=0b", "DECIMAL=0b", "DOUBLE=0b", "REAL=0b", "BIGINT=0b",
                   "CHARACTER=1208", "VARCHAR=1208", "LONG VARCHAR=1208", "DATE=0b", "TIME=0b", "TIMESTAMP=0b",
                   "BLOB=0b", "CLOB=1208", "DATALINK=0b", "GRAPHIC=1201", "VARGRAPHIC=1201",
                   "LONG VARGRAPHIC=1201", "DBCLOB=1201"}));
  EXPECT_EQ(Structure("DB2INST1", "BITS"), (Lines{"RAW CHARACTER(8,0) null cp=0 binary", "TEXT CHARACTER(8,0) null cp=1208"}));
  EXPECT_EQ(ToString(v[0]), "\"C_INTEGER\" INTEGER NOT NULL");
}

// An index is joined to its key columns by schema and name: an index of
// the same name in another schema lends a table no key columns.
TEST_F(LiveCatalog, IndexesJoinBySchemaAndName) {
  testkit::StandinCatalog catalog = Catalog();
  testkit::CatalogTable one{"APP", "ONE", "T", 2, 41, "USERSPACE1", "USERSPACE1", "USERSPACE1", kUserTime};
  testkit::CatalogColumn a, b;
  a.name = "A";
  b.name = "B";
  one.columns = {a, b};
  testkit::CatalogTable two = one;
  two.name = "TWO";
  two.fid = 42;
  catalog.AddTables({one, two});
  catalog.AddIndex({"S1", "IX", "APP", "ONE", 'U', {{"A"}}, 0, kUserTime});
  catalog.AddIndex({"S2", "IX", "APP", "TWO", 'U', {{"B"}}, 0, kUserTime});
  EXPECT_EQ(Structure("APP", "ONE"), (Lines{"A INTEGER(4,0) null cp=0 binary IX:U:1", "B INTEGER(4,0) null cp=0 binary"}));
  EXPECT_EQ(Structure("APP", "TWO"), (Lines{"A INTEGER(4,0) null cp=0 binary", "B INTEGER(4,0) null cp=0 binary IX:U:1"}));

  ATCS snapshot;
  snapshot.Init(m_connection.get());
  ASSERT_NE(snapshot.Get(2, 41), nullptr);
  EXPECT_EQ(Describe(snapshot.Get(2, 41)->structure),
            (Lines{"A INTEGER(4,0) null cp=0 binary IX:U:1", "B INTEGER(4,0) null cp=0 binary"}));
  EXPECT_EQ(Describe(snapshot.Get(2, 42)->structure),
            (Lines{"A INTEGER(4,0) null cp=0 binary", "B INTEGER(4,0) null cp=0 binary IX:U:1"}));
}

TEST_F(LiveCatalog, HistoryEntryOfALiveTable) {
  qevtest::ScopedZone zone("UTC");
  HistoryEntry e;
  e.constraintName = U("stale");
  ASSERT_TRUE(GetHistoryEntryFromDB(*m_connection, U("DB2INST1"), U("ORDERS"), &e));
  EXPECT_EQ(e.action, ha_CreateTable);
  EXPECT_EQ(e.TID, 3);
  EXPECT_EQ(e.FID, 4);
  EXPECT_EQ(e.tstamp, CatalogTimestamp(kUserTime));
  EXPECT_EQ(Utf8(e.Tablespace) + "/" + Utf8(e.IndexTSpace) + "/" + Utf8(e.LongTSpace), "DMSSPACE1/DMSSPACE1/DMSSPACE1");
  EXPECT_EQ(e.structure.size(), 4u);
  EXPECT_TRUE(e.constraintName.isEmpty());
  EXPECT_EQ(e.URID, ZeroLSN);

  for (const char* name : {"VSTAFF", "NOSUCH"}) {  // a view is no table
    EXPECT_FALSE(GetHistoryEntryFromDB(*m_connection, U("DB2INST1"), U(name), &e)) << name;
    EXPECT_EQ(e.TID, -1);
    EXPECT_EQ(e.FID, -1);
    EXPECT_EQ(Utf8(e.Name), name);
  }
  EXPECT_TRUE(e.structure.empty());
  EXPECT_EQ(KeyOf([&] { GetHistoryEntryFromDB(*m_connection, U("DB2INST1"), U("ORDERS"), nullptr); }), "QEV0183E");

  Sql("UPDATE SYSTABLES SET CTIME = '2004-03-02' WHERE NAME = 'ORDERS'");
  EXPECT_EQ(KeyOf([&] { GetHistoryEntryFromDB(*m_connection, U("DB2INST1"), U("ORDERS"), &e); }), "QEV0443E");
}

TEST_F(LiveCatalog, Snapshot) {
  qevtest::ScopedZone zone("UTC");
  testkit::CatalogTablespace wide;
  wide.name = "WIDESPACE";
  wide.id = 7;
  wide.pageSize = 8192;
  wide.ngname = "GROUP_OF_18_CHARSX";
  Catalog().AddTablespace(wide);

  ATCS snapshot;
  snapshot.Init(m_connection.get());
  std::vector<std::string> tables;
  for (const auto& [id, e] : snapshot.Tables()) tables.push_back(ToString(id) + Utf8(e->Creator) + "." + Utf8(e->Name));
  EXPECT_EQ(tables, (Lines{"[0/2]SYSIBM.SYSTABLES", "[0/3]SYSIBM.SYSCOLUMNS", "[0/4]SYSIBM.SYSINDEXES",
                           "[0/5]SYSIBM.SYSINDEXCOLUSE", "[0/6]SYSIBM.SYSTABLESPACES", "[2/4]DB2INST1.DEPARTMENT",
                           "[2/5]DB2INST1.EMPLOYEE", "[2/6]DB2INST1.STAFF", "[3/4]DB2INST1.ORDERS",
                           "[3/5]DB2INST1.ALLTYPES", "[3/6]INV.PARTS", "[3/33]DB2INST1.ORDERLOG"}));
  const HistoryEntry* emp = snapshot.Get(TIDFID(2, 5));
  ASSERT_NE(emp, nullptr);
  EXPECT_EQ(emp->action, ha_CreateTable);
  EXPECT_EQ(emp->tstamp, CatalogTimestamp(kUserTime));
  EXPECT_EQ(Utf8(emp->Tablespace), "USERSPACE1");
  // The same columns as the single-table query gives.
  EXPECT_EQ(Describe(emp->structure), Structure("DB2INST1", "EMPLOYEE"));
  EXPECT_EQ(Describe(snapshot.Get(3, 33)->structure), Structure("DB2INST1", "ORDERLOG"));
  EXPECT_EQ(snapshot.Get(2, 7), nullptr);
  EXPECT_EQ(snapshot.Get(0, 0), nullptr);  // views are not tables

  std::vector<std::string> spaces;
  for (const auto& [id, ts] : snapshot.Tablespaces())
    spaces.push_back(std::to_string(ts->TSID) + " " + ts->Tbspace + " " + ts->NGName + " " + std::to_string(ts->PageSize));
  EXPECT_EQ(spaces, (Lines{"0 SYSCATSPACE IBMCATGROUP 4096", "1 TEMPSPACE1 IBMTEMPGROUP 4096",
                           "2 USERSPACE1 IBMDEFAULTGROUP 4096", "3 DMSSPACE1 IBMDEFAULTGROUP 4096",
                           "7 WIDESPACE GROUP_OF_18_CHARS 8192"}));
  EXPECT_EQ(snapshot.Get(3)->CTime, CatalogTimestamp("2004-03-01 10:00:00.000000"));
  EXPECT_EQ(snapshot.Get(9), nullptr);

  // A time stamp that cannot be read stops the snapshot with its key.
  Sql("UPDATE SYSTABLES SET CTIME = 'yesterday' WHERE NAME = 'STAFF'");
  EXPECT_EQ(KeyOf([&] { snapshot.Init(m_connection.get()); }), "QEV0443E");
  EXPECT_EQ(snapshot.Get(2, 6), nullptr);
}

// The catalog-table structures from the live catalog, kept in the file
// and read back from it; a file that cannot be read is replaced by a new
// load from the catalog.
TEST_F(LiveCatalog, CatalogTableStructures) {
  testkit::CatalogTable foreign{"OTHER", "SYSFOREIGN", "T", 0, 9, "SYSCATSPACE", "SYSCATSPACE", "SYSCATSPACE",
                                kUserTime};
  testkit::CatalogColumn x;
  x.name = "X";
  foreign.columns = {x};
  Catalog().AddTable(foreign);

  STSPackage live;
  ASSERT_TRUE(live.Load(*m_connection));
  std::vector<std::string> names;
  for (const STSRec& r : live.GetTables()) names.push_back(std::to_string(r.FID) + Utf8(r.Name));
  EXPECT_EQ(names, (Lines{"2SYSTABLES", "3SYSCOLUMNS", "4SYSINDEXES", "5SYSINDEXCOLUSE", "6SYSTABLESPACES",
                          "9SYSFOREIGN"}));
  // Each with the columns of the SYSIBM table of its name: none for a table
  // of another schema without one.
  EXPECT_EQ(Describe(live[U("SYSCOLUMNS")].structure), Structure("SYSIBM", "SYSCOLUMNS"));
  EXPECT_EQ(Utf8(live[U("SYSTABLES")].structure[0].getName()), "NAME");
  EXPECT_EQ(Utf8(live[U("SYSCOLUMNS")].structure[16].getName()), "TYPENAME");
  EXPECT_TRUE(live[U("SYSFOREIGN")].structure.empty());

  qevtest::TempDir dir;
  const std::string file = dir / "STSPkg.bin";
  qevtest::WriteFile(file, "");
  ScopedTrace trace;
  STSPackage p;
  ASSERT_FALSE(p.Load(file.c_str()));
  EXPECT_NE(trace.Text().find("cannot be read in full"), std::string::npos) << trace.Text();
  ASSERT_TRUE(p.Load(*m_connection));
  ASSERT_TRUE(p.Save(file.c_str()));
  STSPackage again;
  ASSERT_TRUE(again.Load(file.c_str()));
  ASSERT_EQ(again.GetTables().size(), live.GetTables().size());
  for (const STSRec& r : live.GetTables())
    EXPECT_EQ(Describe(again[r.Name].structure), Describe(r.structure)) << Utf8(r.Name);
}

// Chains of tables that live in the catalog are corked from it; a chain of
// a table that is gone stays as it came.
TEST_F(LiveCatalog, CorksFromAliveTables) {
  Completisator c;
  HistoryEntry orders = TableEvent(ha_AlterTable, 100, -1, -1, "DB2INST1", "ORDERS",
                                   {SDB2LogRecordDataField(), SDB2LogRecordDataField(), Col("ORDERED"), Col("AMOUNT")});
  HistoryEntry gone = TableEvent(ha_AlterTable, 110, -1, -1, "DB2INST1", "GONE", {SDB2LogRecordDataField(), Col("Z")});
  c.ProcessEntry(orders, 0);
  c.ProcessEntry(gone, 1);
  c.MakeCorksFromAliveTables(*m_connection);
  EXPECT_TRUE(c.NeedMoreCorks());
  c.Reanimate();
  const HistoryEntry* o = c.GetHERef(0);
  EXPECT_EQ(o->TID, 3);
  EXPECT_EQ(o->FID, 4);
  EXPECT_EQ(Utf8(o->Tablespace), "DMSSPACE1");
  ASSERT_EQ(o->old_structure.size(), 2u);
  EXPECT_EQ(Utf8(o->old_structure[1].getName()), "NOTE");
  EXPECT_EQ(o->structure.size(), 4u);
  const HistoryEntry* g = c.GetHERef(1);
  EXPECT_EQ(g->TID, -1);
  EXPECT_EQ(g->structure.size(), 2u);
  EXPECT_TRUE(g->old_structure.empty());
}

}  // namespace
