// The translation option file: the bytes of a worked example, item by item
// in the host's byte order; the sizes of an empty block and of one
// table-space entry; the readers mirror the writers; the file is created
// for its owner only under a name of its own run, and is gone when the run
// ends, by success or by a failure in the middle.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "backup/XlateLibOption.h"
#include "backup/XlateWorkFiles.h"
#include "foundation/Exception.h"

namespace fs = std::filesystem;

namespace {

// Expected bytes, built item by item in host order.
struct Bytes {
  std::string b;
  Bytes& U8(uint8_t v) { return Raw(&v, 1); }
  Bytes& U16(uint16_t v) { return Raw(&v, 2); }
  Bytes& U32(uint32_t v) { return Raw(&v, 4); }
  Bytes& U64(uint64_t v) { return Raw(&v, 8); }
  Bytes& Str(const std::string& s) {
    U32(static_cast<uint32_t>(s.size()));
    b += s;
    return *this;
  }
  Bytes& List(const std::vector<std::string>& l) {
    U32(static_cast<uint32_t>(l.size()));
    for (const auto& s : l) Str(s);
    return *this;
  }
  Bytes& Raw(const void* p, size_t n) {
    b.append(static_cast<const char*>(p), n);
    return *this;
  }
};

std::string Written(const XlateLibOption& option) {
  std::ostringstream out;
  out << option;
  return out.str();
}

XlateTablespaceMap Entry(uint32_t src, uint32_t tgt, XlateTablespaceMap::TableIds ids, const std::string& file) {
  XlateTablespaceMap e;
  e.SetTidSrc(src);
  e.SetTidTrg(tgt);
  e.SetPageSize(4096);
  e.SetExtentSize(2);
  e.SetTablesId(ids);
  e.SetOTFileName(file);
  return e;
}

// A recovery of two tables of table space 3 (into table space 5) and one
// of the SMS table space 2, from a TSM image into a database whose image is
// on disk.
void FillWorkedExample(XlateLibOption& o) {
  o.SetMediaTypeSrc('A');
  o.SetDBSeedSrc(0x5EED0001);
  o.SetLocalsSrc({"/opt/tsm/libtsm.a"});
  o.SetSessionsSrc(1);
  o.SetMediaTypeTgt('D');
  o.SetDBSeedTgt(0x5EED0002);
  o.SetLocalsTgt({"/backups/T.0.db2inst1.NODE0000.CATN0000.20040305100000.001", "/backups2/x.002"});
  o.SetBackupBufferSizeTgt(131072);
  SQLU_LSN lsn = ToLSN(0x0000123456ABull);
  o.SetCurrLSNTgt(lsn);
  const char log[] = {'L', 'O', 'G', 0, 1, 2};
  o.SetLogBufferTgt(sizeof log, log);
  o.SetTablespaceMap({Entry(3, 5, {{4, 40}, {33, 6}}, "/work/OT_3_1_a.TMP"), Entry(2, 2, {{5, 5}}, "")});
  o.SetSessions(1);
  o.SetInstPathSrc("/home/db2inst1/sqllib/");
  o.SetDB2VersionSrc("SQL08020");
  o.SetDBTypeSrc("0");
  o.SetInstanceSrc("db2inst1");
  o.SetDBNameSrc("SAMPLE");
  o.SetAliasSrc("SAMPLE");
  o.SetTimeSrc("20040301120000");
  o.SetRestBufSizeSrc(1024);
  o.SetTSMNodeNameSrc("NODE1");
  o.SetTSMPasswordSrc("tsm secret");
  o.SetTSMOwnerSrc("owner");
  o.SetTSMMgmtClassSrc("CLASS");
  o.SetNodeNumSrc(0);
  o.SetNodeNumTgt(2);
}

TEST(XlateOptionFile, WorkedExampleItemByItem) {
  XlateLibOption o;
  FillWorkedExample(o);
  Bytes e;
  e.U8('A').U32(0x5EED0001).List({"/opt/tsm/libtsm.a"}).U32(1);                   // 1-4
  e.U8('D').U32(0x5EED0002);                                                          // 5-6
  e.List({"/backups/T.0.db2inst1.NODE0000.CATN0000.20040305100000.001", "/backups2/x.002"});  // 7
  e.U32(131072);                                                                      // 8
  e.Raw("\x00\x00\x12\x34\x56\xAB", 6);                                               // 9: LSN as it is held
  e.U32(6).Raw("LOG\x00\x01\x02", 6);                                                 // 10-11
  e.U32(2);                                                                           // 12
  e.U32(3).U32(5).U32(4096).U32(2).U64(2).U16(4).U16(40).U16(33).U16(6).Str("/work/OT_3_1_a.TMP");  // 13
  e.U32(2).U32(2).U32(4096).U32(2).U64(1).U16(5).U16(5).Str("");
  e.U32(1);                                                                           // 14
  e.Str("/home/db2inst1/sqllib/").Str("SQL08020").Str("0").Str("db2inst1").Str("SAMPLE").Str("SAMPLE");
  e.Str("20040301120000").U32(1024);                                                  // 15-22
  e.Str("NODE1").Str("tsm secret").Str("owner").Str("CLASS").U32(0);                  // 23-27
  for (int i = 0; i < 7; ++i) e.Str("");                                              // 28-34
  e.U32(0);                                                                           // 35
  for (int i = 0; i < 4; ++i) e.Str("");                                              // 36-39
  e.U32(2);                                                                           // 40
  EXPECT_EQ(Written(o), e.b);

  // The pair count of a table-space entry is 64 bits in host order.
  const std::string bytes = Written(o);
  const size_t count = bytes.find(std::string("\x02\x00\x00\x00\x00\x00\x00\x00\x04\x00\x28\x00", 12));
  EXPECT_NE(count, std::string::npos);
}

TEST(XlateOptionFile, SizesOfTheParts) {
  XlateLibOption empty;
  EXPECT_EQ(Written(empty).size(), 148u);

  std::ostringstream entry;
  entry << Entry(3, 5, {{4, 40}, {33, 6}}, "OT_3_00001.TMP");
  EXPECT_EQ(entry.str().size(), 50u);

  std::ostringstream list;
  list << std::vector<std::string>{"/backups/"};
  EXPECT_EQ(list.str(), Bytes().U32(1).U32(9).b + "/backups/");
}

TEST(XlateOptionFile, ReadersMirrorTheWriters) {
  XlateLibOption o;
  FillWorkedExample(o);
  std::istringstream in(Written(o));
  XlateLibOption back;
  ASSERT_TRUE(in >> back);
  EXPECT_EQ(Written(back), Written(o));
  EXPECT_EQ(in.peek(), std::char_traits<char>::eof());

  // A damaged count does not make the reader allocate what the stream
  // does not hold.
  std::string cut = Written(o).substr(0, 5) + std::string("\xFF\xFF\xFF\x7F", 4) + "abc";
  std::istringstream damaged(cut);
  XlateLibOption nothing;
  EXPECT_FALSE(damaged >> nothing);
}

TEST(XlateOptionFile, FileIsTheRunsOwnAndGoesWithIt) {
  qevtest::TempDir work;
  XlateLibOption o;
  FillWorkedExample(o);
  std::string name, otName;
  {
    XlateWorkFiles files(work.path());
    XlateWorkFiles other(work.path());
    name = files.GetOptionFileName();
    EXPECT_NE(name, other.GetOptionFileName());
    EXPECT_EQ(fs::path(name).parent_path(), fs::path(work.path()));
    EXPECT_EQ(fs::path(name).filename().string().rfind("SH_OP_", 0), 0u);
    otName = files.ObjectTableFileName(3);
    EXPECT_NE(otName, other.ObjectTableFileName(3));
    EXPECT_EQ(fs::path(otName).filename().string().rfind("OT_3_", 0), 0u);
    qevtest::WriteFile(otName, "pages");
    files.Add(otName);

    files.WriteOption(o);
    EXPECT_EQ(qevtest::ReadFile(name), Written(o));
    struct stat st{};
    ASSERT_EQ(::lstat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(S_ISREG(st.st_mode));
  }
  EXPECT_FALSE(fs::exists(name));
  EXPECT_FALSE(fs::exists(otName));

  // A failure in the middle of a run: the files go all the same.
  try {
    XlateWorkFiles files(work.path());
    name = files.GetOptionFileName();
    files.WriteOption(o);
    throw std::runtime_error("restore failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(fs::exists(name));
  EXPECT_TRUE(fs::is_empty(work.path()));
}

TEST(XlateOptionFile, AWorkDirectoryThatCannotTakeItIsReported) {
  try {
    XlateWorkFiles files("/nonexistent/work");
    ADD_FAILURE() << "created";
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetKey(), "QEV0264E");
  }
}

}  // namespace
