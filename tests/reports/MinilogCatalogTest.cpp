// The minilog catalog: the bytes of its store and version file, loading
// with and without the report's filters, entries whose files are gone,
// saves cut off at every step, and the minilog file names of any table name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ExceptionKey.h"
#include "FileSizeLimit.h"
#include "ReportRecorder.h"
#include "SummaryFixture.h"
#include "TestUtil.h"
#include "foundation/Exception.h"
#include "foundation/FileStorage.h"
#include "reports/DB2MinilogSet.h"
#include "reports/MinilogFiles.h"

namespace {

namespace fs = std::filesystem;
using icu::UnicodeString;

UnicodeString U(const char* utf8) { return UnicodeString::fromUTF8(utf8); }

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A minilog set that exposes its catalog and can be stopped inside a save.
class TestSet : public DB2MinilogSet {
 public:
  std::vector<SCatalogItem>& Catalog() { return m_catalog; }
  std::string stopAt;

 protected:
  void OnSaveStep(const char* step) override {
    if (stopAt == step) throw Exception("QEV0181E", step);
  }
};

SCatalogItem Employee() {
  return SCatalogItem("SAMPLE", 0, U("IBMDEFAULTGROUP"), U("USERSPACE1"), U("DB2INST1"), U("EMPLOYEE"), 2, 5,
                      "00000000A1B2", 1078905600, "00000000C3D4", 1078909200, 1078900000, 1078912800, 3, 1, 2, 4,
                      false);
}

class MinilogCatalogTest : public summary::SampleConnection {
 protected:
  void SetUp() override {
    SampleConnection::SetUp();
    dir = tmp / "minilogs";
    fs::create_directories(dir);
  }
  void Configure(TestSet& set) {
    set.SetConnection(connection.get());
    set.SetMinilogsPath(dir);
  }
  // Creates the minilog files of the entry, empty.
  void Touch(TestSet& set, const SCatalogItem& item) {
    const std::string name = set.MinilogName(item);
    fs::create_directories(fs::path(name).parent_path());
    FileStorage store;
    store.Open(name.c_str(), somCreate);
    store.Close();
  }
  std::vector<std::string> Tables(TestSet& set) {
    std::vector<std::string> out;
    for (const SCatalogItem& i : set.Catalog()) {
      std::string owner, table;
      out.push_back(i.GetTableOwner().toUTF8String(owner) + "." + i.GetTableName().toUTF8String(table) + "@" +
                    std::to_string(i.GetEndOfCoverageTS()));
    }
    return out;
  }

  qevtest::TempDir tmp;
  std::string dir;
};

// The worked example: one entry for SAMPLE's DB2INST1.EMPLOYEE, its record
// item by item and "mmver" byte by byte, and where its minilog lies.
TEST_F(MinilogCatalogTest, StoreRecordAndVersionFileOfTheWorkedExample) {
  TestSet set;
  Configure(set);
  set.Catalog().push_back(Employee());
  set.SaveCatalog();

  EXPECT_EQ(set.MinilogName(Employee()),
            dir + "/SAMPLE/NODE0000/IBMDEFAULTGROUP/USERSPACE1/DB2INST1.EMPLOYEE(2.5)");
  EXPECT_EQ(Bytes(dir + "/mmver"), std::string("\x05\x00\x00\x00", 4));

  // The record: time (the end of coverage), length, then 18 items.
  const std::string data = Bytes(dir + "/Catalog.mlg");
  int32_t header = 0, time = 0, length = 0, count = 0;
  std::memcpy(&header, data.data() + 8, 4);
  std::memcpy(&count, data.data() + 16, 4);
  std::memcpy(&time, data.data() + header, 4);
  std::memcpy(&length, data.data() + header + 4, 4);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(time, 1078912800);
  std::string expected;
  auto text = [&expected](const std::string& s) {
    const uint32_t n = static_cast<uint32_t>(s.size());
    expected.append(reinterpret_cast<const char*>(&n), 4).append(s);
  };
  auto number = [&expected](int32_t v) {
    const uint32_t n = 4;
    expected.append(reinterpret_cast<const char*>(&n), 4).append(reinterpret_cast<const char*>(&v), 4);
  };
  text("SAMPLE");
  number(0);
  text("IBMDEFAULTGROUP");
  text("USERSPACE1");
  text("DB2INST1");
  text("EMPLOYEE");
  number(2);
  number(5);
  text("00000000A1B2");
  number(1078905600);
  text("00000000C3D4");
  number(1078909200);
  number(1078900000);
  number(1078912800);
  for (int v : {3, 1, 2, 4}) number(v);
  ASSERT_EQ(length, static_cast<int32_t>(expected.size()));
  EXPECT_EQ(data.substr(header + 8, length), expected);
  EXPECT_FALSE(fs::exists(dir + "/Catalog.new.mlg"));

  // Read back, every field as it was.
  Touch(set, Employee());
  TestSet loaded;
  Configure(loaded);
  loaded.OpenCatalog(false);
  ASSERT_EQ(loaded.Catalog().size(), 1u);
  const SCatalogItem& e = loaded.Catalog()[0];
  EXPECT_EQ(e.GetTableSpace(), U("USERSPACE1"));
  EXPECT_EQ(e.GetFirstURID(), "00000000A1B2");
  EXPECT_EQ(e.GetLastTransactionTS(), 1078909200);
  EXPECT_EQ(e.GetBeginOfCoverageTS(), 1078900000);
  EXPECT_EQ(e.GetInserts() * 1000 + e.GetDeletes() * 100 + e.GetUpdates() * 10 + e.GetTransactions(), 3124);
  EXPECT_FALSE(e.IsInitialized());
  EXPECT_FALSE(loaded.GetRegenerate());
}

TEST_F(MinilogCatalogTest, NoUsableCatalogTurnsRegenerateOn) {
  struct Case {
    const char* name;
    std::string version;  // "" no mmver
    bool catalog;
  } cases[] = {
      {"empty directory", "", false},
      {"no version file", "", true},
      {"short version file", std::string("\x05\x00", 2), true},
      {"version 4", std::string("\x04\x00\x00\x00", 4), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (c.catalog) {
      TestSet writer;
      Configure(writer);
      writer.Catalog().push_back(Employee());
      writer.SaveCatalog();
      Touch(writer, Employee());
      fs::remove(dir + "/mmver");
    }
    if (!c.version.empty()) qevtest::WriteFile(dir + "/mmver", c.version);
    TestSet set;
    Configure(set);
    set.SetBeginDateTime(static_cast<time_t>(1000));
    set.OpenCatalog(false);
    EXPECT_TRUE(set.GetRegenerate());
    EXPECT_TRUE(set.Catalog().empty());
    EXPECT_EQ(set.GetBeginTime(), 1000);
  }
}

// A build with a filter that makes no new minilogs starts at the earliest
// end of coverage of the entries it selects; one that may make new ones
// keeps the begin time (a selected table without a minilog is covered from
// there), as do a build without a filter, with regenerate, and the loading
// for an SQL run. Entries of another database are loaded for a build but
// not selected.
TEST_F(MinilogCatalogTest, FiltersSelectEntriesAndMoveTheBeginTime) {
  {
    TestSet writer;
    Configure(writer);
    auto add = [&writer](const char* owner, const char* table, unsigned long fid, long end, const char* db) {
      SCatalogItem item = Employee();
      item.SetTableOwner(U(owner));
      item.SetTableName(U(table));
      item.SetFID(fid);
      item.SetEndOfCoverageTS(end);
      item.SetDataBase(db);
      writer.Catalog().push_back(item);
    };
    add("APP", "ORDERS", 4, 5000, "SAMPLE");
    add("APP", "CUSTOMER", 5, 3000, "SAMPLE");
    add("HR", "EMPNAME", 6, 1000, "SAMPLE");
    add("APP", "OTHER", 7, 500, "OTHERDB");
    writer.SaveCatalog();
    for (const SCatalogItem& i : writer.Catalog()) Touch(writer, i);
  }
  struct Case {
    const char* name;
    std::function<void(TestSet&)> options;
    bool selected;
    long begin;
    std::vector<std::string> tables;
  } cases[] = {
      {"owner filter, build", [](TestSet& s) { s.SetOwner("APP"); }, false, 7000,
       {"APP.ORDERS@5000", "APP.CUSTOMER@3000", "HR.EMPNAME@1000", "APP.OTHER@500"}},
      {"owner filter, build of existing minilogs only", [](TestSet& s) { s.SetOwner("APP"); s.SetNoNewMinilogs(true); },
       false, 3000, {"APP.ORDERS@5000", "APP.CUSTOMER@3000", "HR.EMPNAME@1000", "APP.OTHER@500"}},
      {"no filter, build", [](TestSet&) {}, false, 7000,
       {"APP.ORDERS@5000", "APP.CUSTOMER@3000", "HR.EMPNAME@1000", "APP.OTHER@500"}},
      {"owner filter, regenerate", [](TestSet& s) { s.SetOwner("APP"); s.SetRegenerate(true); }, false, 7000,
       {"APP.ORDERS@5000", "APP.CUSTOMER@3000", "HR.EMPNAME@1000", "APP.OTHER@500"}},
      {"table id filter, SQL run", [](TestSet& s) { s.SetFID(5); }, true, 7000, {"APP.CUSTOMER@3000"}},
      {"table list, SQL run", [](TestSet& s) { s.SetTableList("APP.ORDERS, HR.EMPNAME"); }, true, 7000,
       {"APP.ORDERS@5000", "HR.EMPNAME@1000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSet set;
    Configure(set);
    set.SetBeginDateTime(static_cast<time_t>(7000));
    c.options(set);
    set.OpenCatalog(c.selected);
    EXPECT_EQ(set.GetBeginTime(), c.begin);
    EXPECT_EQ(Tables(set), c.tables);
  }
}

// An entry whose files were moved away stays in the catalog with a warning
// naming it, and the next save keeps it.
TEST_F(MinilogCatalogTest, EntryWithoutItsFilesIsKeptAndWarned) {
  SCatalogItem orders = Employee();
  orders.SetTableName(U("ORDERS"));
  orders.SetFID(6);
  {
    TestSet writer;
    Configure(writer);
    writer.Catalog().push_back(Employee());
    writer.Catalog().push_back(orders);
    writer.SaveCatalog();
    Touch(writer, orders);
  }
  qevtest::ReportRecorder recorder;
  TestSet set;
  Configure(set);
  set.OpenCatalog(false);
  ASSERT_EQ(set.Catalog().size(), 2u);
  EXPECT_TRUE(set.Catalog()[0].IsMissing());
  EXPECT_FALSE(set.Catalog()[1].IsMissing());
  ASSERT_EQ(recorder.events.size(), 1u);
  EXPECT_EQ(recorder.events[0].key, "QEV0930W");
  EXPECT_EQ(recorder.events[0].level, 1);
  EXPECT_NE(recorder.events[0].text.find("DB2INST1.EMPLOYEE(2.5)"), std::string::npos) << recorder.events[0].text;
  set.SaveCatalog();

  TestSet again;
  Configure(again);
  again.OpenCatalog(false);
  EXPECT_EQ(Tables(again), (std::vector<std::string>{"DB2INST1.EMPLOYEE@1078912800", "DB2INST1.ORDERS@1078912800"}));
}

// A save stopped after any of its steps, or by a write that fails at any
// byte, leaves a catalog that loads: the previous one, or once the switch
// has begun, the new one; never a mixture, and "mmver" always 5.
TEST_F(MinilogCatalogTest, InterruptedSaveLeavesAReadableCatalog) {
  SCatalogItem orders = Employee();
  orders.SetTableName(U("ORDERS"));
  orders.SetFID(6);
  auto prepare = [&]() {
    fs::remove_all(dir);
    fs::create_directories(dir);
    TestSet writer;
    Configure(writer);
    writer.Catalog().push_back(Employee());
    writer.SaveCatalog();
    Touch(writer, Employee());
    Touch(writer, orders);
  };
  auto load = [&]() {
    TestSet set;
    Configure(set);
    set.OpenCatalog(false);
    EXPECT_FALSE(set.GetRegenerate());
    EXPECT_EQ(Bytes(dir + "/mmver"), std::string("\x05\x00\x00\x00", 4));
    return set.Catalog().size();
  };
  auto update = [&](TestSet& set) {
    Configure(set);
    set.OpenCatalog(false);
    set.Catalog().push_back(orders);
    set.SaveCatalog();
  };

  const struct {
    const char* step;
    size_t entries;
  } steps[] = {{"staged", 1}, {"version", 1}, {"switch", 2}, {"index", 2}, {"data", 2}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    prepare();
    TestSet set;
    set.stopAt = s.step;
    EXPECT_THROW(update(set), Exception);
    EXPECT_EQ(load(), s.entries);
    EXPECT_FALSE(fs::exists(dir + "/Catalog.sw.mlg"));
  }

  // A write that fails at any byte of the staged store.
  prepare();
  const uintmax_t full = fs::file_size(dir + "/Catalog.mlg") + 200;
  for (uintmax_t limit = 0; limit <= full; limit += 8) {
    SCOPED_TRACE(limit);
    prepare();
    bool failed = false;
    {
      qevtest::FileSizeLimit disk(limit);
      TestSet set;
      try {
        update(set);
      } catch (Exception&) {
        failed = true;
      }
    }
    EXPECT_EQ(load(), failed ? 1u : 2u);
    EXPECT_FALSE(fs::exists(dir + "/Catalog.new.mlg"));
  }
}

// Names become one path component each: '/' and '%' are encoded, a name of
// "." or ".." too; quotes, blanks and non-ASCII letters stay.
TEST_F(MinilogCatalogTest, MinilogNamesStayInTheirDirectory) {
  struct Case {
    const char* owner;
    const char* table;
    const char* tablespace;
    const char* file;
  } cases[] = {
      {"\"My \"\"Schema\"\"\"", "\"Tab/le ä\"", "USERSPACE1", "\"My \"\"Schema\"\"\".\"Tab%2Fle ä\"(2.5)"},
      {"APP", "../../etc", "..", "APP...%2F..%2Fetc(2.5)"},
      {"A%2F", "B", ".", "A%252F.B(2.5)"},
  };
  TestSet set;
  Configure(set);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    SCatalogItem item = Employee();
    item.SetTableOwner(U(c.owner));
    item.SetTableName(U(c.table));
    item.SetTableSpace(U(c.tablespace));
    const std::string name = set.MinilogName(item);
    const fs::path path(name);
    EXPECT_EQ(path.filename().string(), c.file);
    const std::string tablespace = path.parent_path().filename().string();
    EXPECT_TRUE(tablespace != "." && tablespace != ".." && tablespace.find('/') == std::string::npos) << tablespace;
    EXPECT_EQ(fs::weakly_canonical(path).string().rfind(fs::weakly_canonical(dir).string(), 0), 0u) << name;
  }
  EXPECT_EQ(DB2MinilogSet::EncodePathComponent(".."), "%2E%2E");
  EXPECT_EQ(DB2MinilogSet::EncodePathComponent("."), "%2E");
  EXPECT_EQ(DB2MinilogSet::EncodePathComponent(std::string("a\0b", 3)), "a%00b");
}

TEST_F(MinilogCatalogTest, DirectoryChecks) {
  TestSet set;
  Configure(set);
  EXPECT_EQ(qevtest::KeyOf([&] { set.CheckForSubTree(dir + "/none", {"A", "B"}); }), "QEV0148E");
  EXPECT_FALSE(fs::exists(dir + "/none"));
  set.CheckForSubTree(dir, {"A", "B"});
  EXPECT_TRUE(fs::exists(dir + "/A/B/writechk"));
  set.SetMinilogsPath(dir + "/A/B/writechk/sub");
  EXPECT_EQ(qevtest::KeyOf([&] { set.CheckForOutputDir(); }), "QEV0148E");
  EXPECT_EQ(set.GetLatestEndOfCoverageTS(), 0);
  set.Catalog().push_back(Employee());
  EXPECT_EQ(set.GetLatestEndOfCoverageTS(), 1078912800);
}

}  // namespace
