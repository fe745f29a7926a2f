// The structures of the catalog tables in their file "STSPkg.bin": a round
// trip byte for byte, files that cannot be read in full (the caller then
// loads the live catalog), damaged bodies, and the lookups by identifier
// and name.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "HistoryFixture.h"
#include "HistoryTestUtil.h"
#include "TestUtil.h"
#include "history/STSPackage.h"

namespace {

using namespace historytest;

// The file form of the records: the body's length word, then the body.
std::string FileOf(const std::vector<STSRec>& records) {
  Block body;
  for (const STSRec& r : records) r.Pack(body);
  return Int4(static_cast<int32_t>(body.GetSize())) + BytesOf(body);
}

std::vector<STSRec> CatalogRecords() {
  STSRec tables(2, U("SYSTABLES"));
  tables.structure = {Column("NAME", "VARCHAR", 128, 0, false, ' ', false, false, {SColConstraint(ePKConstraint, U("PK"), 2)}),
                      Column("CREATOR", "CHARACTER", 8, 0, false, ' ', false, false, {SColConstraint(ePKConstraint, U("PK"), 1)}),
                      Column("FID", "SMALLINT", 2, 0, false)};
  STSRec columns(3, U("SYSCOLUMNS"));
  columns.structure = {Column("NAME", "VARCHAR", 128, 0, false)};
  STSRec other(7, U("SYSPLAN"));  // no structure
  return {tables, columns, other};
}

class PackageFile : public ::testing::Test {
 protected:
  std::string Path(const char* name = "STSPkg.bin") { return m_dir / name; }
  qevtest::TempDir m_dir;
};

TEST_F(PackageFile, RoundTripByteForByte) {
  const std::string bytes = FileOf(CatalogRecords());
  // The first record: length word, FID item, name item.
  EXPECT_EQ(bytes.substr(4, 8 + 4 + 9), Int4(4) + Int4(2) + Int4(9) + "SYSTABLES");
  qevtest::WriteFile(Path(), bytes);

  STSPackage p;
  ASSERT_TRUE(p.Load(Path().c_str()));
  EXPECT_TRUE(p.HasData());
  ASSERT_EQ(p.GetTables().size(), 3u);
  const STSRec& t = p[U("SYSTABLES")];
  EXPECT_EQ(t.FID, 2);
  ASSERT_EQ(t.structure.size(), 3u);
  EXPECT_EQ(Utf8(t.structure[1].getName()), "CREATOR");
  EXPECT_EQ(t.structure[1].getTypeCode(), 256);
  ASSERT_EQ(t.structure[1].getColConstraints().size(), 1u);
  EXPECT_EQ(t.structure[1].getColConstraints()[0].getConstIdx(), 1);
  EXPECT_TRUE(p[7]->structure.empty());

  ASSERT_TRUE(p.Save(Path("copy").c_str()));
  EXPECT_EQ(qevtest::ReadFile(Path("copy")), bytes);
}

// What cannot be read in full is no package: the caller loads the live
// catalog instead. A previous content does not survive the attempt.
TEST_F(PackageFile, UnreadableFileGivesFalse) {
  const std::string good = FileOf(CatalogRecords());
  struct Case {
    const char* what;
    const char* bytes;  // null: no file
    size_t size;
  } cases[] = {
      {"missing", nullptr, 0},
      {"zero-length", "", 0},
      {"part of the length word", good.data(), 3},
      {"body cut short", good.data(), good.size() - 1},
      {"length word only", good.data(), 4},
  };
  for (const Case& c : cases) {
    std::remove(Path().c_str());
    if (c.bytes) qevtest::WriteFile(Path(), std::string(c.bytes, c.size));
    STSPackage p;
    qevtest::WriteFile(Path("good"), good);
    ASSERT_TRUE(p.Load(Path("good").c_str()));
    EXPECT_FALSE(p.Load(Path().c_str())) << c.what;
    EXPECT_FALSE(p.HasData()) << c.what;
    EXPECT_TRUE(p.GetTables().empty()) << c.what;
  }
}

TEST_F(PackageFile, FourZeroBytesAreAnEmptyPackage) {
  qevtest::WriteFile(Path(), std::string(4, '\0'));
  STSPackage p;
  ASSERT_TRUE(p.Load(Path().c_str()));
  EXPECT_TRUE(p.HasData());
  EXPECT_TRUE(p.GetTables().empty());
  EXPECT_EQ(KeyOf([&] { p[U("SYSTABLES")]; }), "QEV0441E");
  ASSERT_TRUE(p.Save(Path("copy").c_str()));
  EXPECT_EQ(qevtest::ReadFile(Path("copy")), std::string(4, '\0'));
}

// A body whose items do not make whole records is refused with the block's
// keys and leaves no package behind.
TEST_F(PackageFile, DamagedBodyIsRefused) {
  const std::string body = FileOf(CatalogRecords()).substr(4);
  struct Case {
    const char* what;
    std::string body;
    const char* key;
  } cases[] = {
      {"a record without its name", Int4(4) + Int4(2), "QEV0188E"},
      {"an identifier of three bytes", Int4(3) + std::string(3, '\0') + body, "QEV0191E"},
      {"an item longer than the body", Int4(4) + Int4(2) + Int4(1000) + "SYS", "QEV0189E"},
      {"a column count beyond the body", Int4(4) + Int4(2) + Int4(1) + "X" + Int4(4) + Int4(100000), "QEV0680E"},
  };
  for (const Case& c : cases) {
    qevtest::WriteFile(Path(), Int4(static_cast<int32_t>(c.body.size())) + c.body);
    STSPackage p;
    EXPECT_EQ(KeyOf([&] { p.Load(Path().c_str()); }), c.key) << c.what;
    EXPECT_FALSE(p.HasData()) << c.what;
    EXPECT_TRUE(p.GetTables().empty()) << c.what;
  }
}

TEST_F(PackageFile, SaveWithoutDataWritesNothing) {
  STSPackage p;
  EXPECT_FALSE(p.Save(Path().c_str()));
  struct stat st;
  EXPECT_NE(stat(Path().c_str(), &st), 0);
  // Nor when the file cannot be written.
  qevtest::WriteFile(Path("good"), FileOf(CatalogRecords()));
  ASSERT_TRUE(p.Load(Path("good").c_str()));
  EXPECT_FALSE(p.Save((m_dir / "no/such/dir/STSPkg.bin").c_str()));
}

TEST_F(PackageFile, Lookups) {
  std::vector<STSRec> records = CatalogRecords();
  records.push_back(STSRec(2, U("SYSDUP")));      // the identifier again
  records.push_back(STSRec(9, U("SYSCOLUMNS")));  // the name again
  qevtest::WriteFile(Path(), FileOf(records));
  STSPackage p;
  ASSERT_TRUE(p.Load(Path().c_str()));
  // The first record in file order wins.
  EXPECT_EQ(Utf8(p[2]->Name), "SYSTABLES");
  EXPECT_EQ(p[U("SYSCOLUMNS")].FID, 3);
  EXPECT_EQ(p[U("SYSDUP")].FID, 2);
  // Names compare exactly.
  for (const char* name : {"SYSTABLES ", "systables", "SYS", ""})
    EXPECT_EQ(KeyOf([&] { p[U(name)]; }), "QEV0441E") << "'" << name << "'";
  try {
    p[99];
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetKey(), "QEV0440E");
    ASSERT_EQ(e.GetParamCount(), 1);
    EXPECT_EQ(Utf8(e.GetParam(0).getString()), "99");
  }
  // A second load replaces the first.
  qevtest::WriteFile(Path("one"), FileOf({STSRec(4, U("SYSINDEXES"))}));
  ASSERT_TRUE(p.Load(Path("one").c_str()));
  ASSERT_EQ(p.GetTables().size(), 1u);
  EXPECT_EQ(KeyOf([&] { p[2]; }), "QEV0440E");
}

}  // namespace
