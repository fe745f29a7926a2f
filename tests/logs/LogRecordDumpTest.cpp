// The trace printout of log records, against golden texts.
#include <gtest/gtest.h>

#include "LogTestUtil.h"

using namespace logtest;
using testkit::LogRecordBuilder;
namespace T = testkit::LogType;

namespace {

// Each call writes to a trace file of its own, so the text holds this one record and nothing of
// earlier dumps.
std::string DumpOf(const DB2LogRecord& r) {
  TraceFile trace;
  r.Dump(trace.reg());
  return trace.Text();
}

}  // namespace

// Size 72 is the 20-byte header plus the 52 bytes (0x34) that the hex lines show. The body has two
// halves of 26 bytes, each opening with component 01 and function 78, which is 120. The bytes 05
// 2A 01 00 at offset 8 are the RID, low byte first: 0x12A05.
TEST(LogRecordDumpTest, UpdateRecord) {
  DB2LogRecord r;
  Normal(r, LogRecordBuilder::Update({3, 17, 0x12A05}, LogRecordBuilder::HeaderOnlyImage(),
                                     LogRecordBuilder::HeaderOnlyImage()));
  EXPECT_EQ(DumpOf(r),
            "DB2LogRecord::Dump(...) {\n"
            "    m_nSize : 72\n"
            "    m_nType : Normal\n"
            "    m_nFlag : 0 - \n"
            "    m_LSN: 000000002000\n"
            "    m_PrevTranLSN: 000000000FF0\n"
            "    m_URID: 000000001000\n"
            "    Component : DMS Log Record\n"
            "    Function  : IF_UPDATE_RECORD\n"
            "    tablespace id: 3\n"
            "    table id     : 17\n"
            "    RID          : 12a05\n"
            "    00000000: 01 78 03 00 11 00 00 00 05 2A 01 00 08 00 00 00 | .x.......*......\n"
            "    00000010: 00 00 00 00 08 00 01 00 00 00 01 78 03 00 11 00 | ...........x....\n"
            "    00000020: 00 00 05 2A 01 00 08 00 00 00 00 00 00 00 08 00 | ...*............\n"
            "    00000030: 01 00 00 00                                     | ....            \n"
            "}\n"
            "\n");
}

// A compensation record with the propagatable flag has a 32-byte header, so 32 + 10 gives size 42.
// The object pair 3/9 is stored at offset 2 and the DAT pair 3/17 at offset 6, yet the dump prints
// the DAT pair first. Flag 3 is the bits 1 and 2, whose names are joined by a comma.
TEST(LogRecordDumpTest, PropagatableCompensationOfADataObjectRecord) {
  DB2LogRecord r;
  Decode(r, Header(T::kCompensation, 3), LogRecordBuilder::ObjectRecord(4, 101, 3, 9, 3, 17));
  EXPECT_EQ(DumpOf(r),
            "DB2LogRecord::Dump(...) {\n"
            "    m_nSize : 42\n"
            "    m_nType : Compensation\n"
            "    m_nFlag : 3 - Redo Always, Propagatable\n"
            "    m_LSN: 000000002000\n"
            "    m_PrevTranLSN: 000000000FF0\n"
            "    m_URID: 000000001000\n"
            "    m_CompensationLSN: 000000000C0C\n"
            "    m_PropagatableLSN: 000000000D0D\n"
            "    Component : DOM Log Record\n"
            "    Function  : IF_CREATE_TABLE\n"
            "    DAT tablespace id: 3\n"
            "    DAT table id     : 17\n"
            "    Object tablespace id: 3\n"
            "    Object table id     : 9\n"
            "    00000000: 04 65 03 00 09 00 03 00 11 00                   | .e........      \n"
            "}\n"
            "\n");
}

TEST(LogRecordDumpTest, CommitRecord) {
  // The dump prints the timestamp in local time, so the zone is fixed to keep the golden text the
  // same on every machine.
  qevtest::ScopedZone utc("UTC");
  DB2LogRecord r;
  // The body takes 18 bytes: the time 00 CA 9A 3B, low byte first 0x3B9ACA00 = 1000000000, four
  // zero bytes, the length 08 00 and eight characters. Without the propagatable flag, here 2, the
  // dump would show an empty Auth Id.
  Decode(r, Header(T::kNormalCommit, 2), LogRecordBuilder::CommitBody(0x84, 1000000000, "DB2INST1"));
  EXPECT_EQ(DumpOf(r),
            "DB2LogRecord::Dump(...) {\n"
            "    m_nSize : 38\n"
            "    m_nType : Normal commit\n"
            "    m_nFlag : 2 - Propagatable\n"
            "    m_LSN: 000000002000\n"
            "    m_PrevTranLSN: 000000000FF0\n"
            "    m_URID: 000000001000\n"
            "    Timestamp : 2001/09/09 01:46:40\n"
            "    Auth Id: DB2INST1\n"
            "    00000000: 00 CA 9A 3B 00 00 00 00 08 00 44 42 32 49 4E 53 | ...;......DB2INS\n"
            "    00000010: 54 31                                           | T1              \n"
            "}\n"
            "\n");
}

TEST(LogRecordDumpTest, SectionsByTypeAndComponent) {
  // present and absent are plain substrings of the dump. A trailing newline pins the end of a
  // line, while the bare "tablespace id" rules out the DAT and object lines as well. Codes without
  // a name print as hex#decimal, such as 86#134. In the LOB row the bytes 10 27 00 00 are 0x2710 =
  // 10000, and 00 10 00 00 are 4096.
  struct Case {
    const char* name;
    uint16_t type, flags;
    Bytes body;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"compensation without propagatable flag", T::kCompensation, 1, {1, 102, 0, 0, 0, 0},
       {"m_CompensationLSN: 000000000C0C\n", "Function  : IF_ADD_COLUMNS\n"},
       {"m_PropagatableLSN", "tablespace id"}},
      {"backout free", T::kBackoutFree, 0, {1, 118}, {"m_CompensationLSN: 000000000C0C\n"}, {"Component"}},
      {"type without name", 0x86, 0x81, {1},
       {"m_nType : Unknown Type: 86#134\n", "m_nFlag : 129 - Redo Always, Conditionally Recoverable\n",
        "Unknown record format\n"},
       {"Component"}},
      {"backup end takes the datalink section", T::kBackupEnd, 0, {7, 0x22, 0, 0},
       {"Component : Unknown 7#7\n", "Function : Unlink file\n"}, {"Timestamp"}},
      {"datalink record", 0x61, 0, {8, 0x30}, {"Component : Datalink Manager Log Record\n", "Function : Unknown 30#48\n"},
       {}},
      {"normal record without body", T::kNormal, 0, {}, {"Component : Unknown 0#0\n", "Component : Unknown 0#0\n}\n"},
       {"00000000:"}},
      {"abort", T::kNormalAbort, 0, LogRecordBuilder::AbortBody(), {"Auth Id: \n"}, {"Timestamp"}},
      {"forget without time", T::kForgetV7, 0, {}, {"Timestamp : UNASSIGNED_TIME\n", "Auth Id: \n"}, {}},
      {"long-field record", T::kNormal, 0,
       LogRecordBuilder::ObjectRecord(3, 0x71, 2, 4, 6, 8, {0x10, 0x00, 0x05, 0x00, 0x01, 0x00}),
       {"Component : Long Field Manager Log Record\n", "Function : Add\n", "DAT tablespace id: 6\n",
        "DAT table id     : 8\n", "Object tablespace id: 2\n", "Object table id     : 4\n",
        "Length (sectors)      : 16\n", "File offset (sectors) : 5\n"},
       {}},
      {"LOB record", T::kRedo, 0,
       LogRecordBuilder::ObjectRecord(5, 0x55, 2, 4, 6, 8,
                                      {0xAB, 0, 0x10, 0x27, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0}),
       {"Component : LOB Field Manager Log Record\n", "Function : Unknown 55#85\n", "Object type         : ab\n",
        "Data length         : 10000\n", "Byte offset         : 4096\n"},
       {}},
      {"data-manager function without identifiers", T::kUndo, 0, {1, 128, 3, 0, 4, 0},
       {"Function  : IF_INIT_TABLE\n"}, {"tablespace id"}},
      {"unknown data-manager function", T::kNormal, 0, {1, 200}, {"Function  : Unknown c8#200\n"}, {}},
      {"unknown component", T::kNormal, 0, {9, 1}, {"Component : Unknown 9#9\n"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DB2LogRecord r;
    Decode(r, Header(c.type, c.flags), c.body);
    const std::string text = DumpOf(r);
    // The whole dump goes into the failure message, since a missing substring alone would not show
    // what was printed in its place.
    for (const std::string& line : c.present) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    for (const std::string& line : c.absent) EXPECT_EQ(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

// Component 3 keeps the DAT tablespace id at offset 6, beyond this four-byte body, so Dump throws
// before it is done. The nesting level must be back at 0 even then, or whatever is traced next
// would start at the wrong depth.
TEST(LogRecordDumpTest, ShortRecordLeavesTheTraceLevelAsItWas) {
  DB2LogRecord r;
  Normal(r, {3, 0x71, 1, 0});
  TraceFile trace;
  EXPECT_EQ(KeyOf([&] { r.Dump(trace.reg()); }), "QEV0127E");
  EXPECT_EQ(trace.reg().GetLevel(), 0);
}

// There are two layouts: the row record lists RID, LSNs, component, function and table, the commit
// gets a short line. RID 0x0203 prints in decimal as 515, and type 0x4E as 78 followed by its
// character N. The commit's type 0x84 is written as that raw byte, and its size is 20 + 11 = 31.
TEST(LogRecordDumpTest, SummaryLine) {
  qevtest::TempDir dir;
  const std::string path = dir / "trace";
  Reg.WriteTo(path.c_str(), nullptr);
  DB2LogRecord r;
  Normal(r, LogRecordBuilder::Delete({3, 17, 0x0203}, SmallRow(1, "a")));
  r.PrintRecordToRegistrator();
  Decode(r, Header(T::kNormalCommit), LogRecordBuilder::CommitBody(0x84, 1, "A"));
  r.PrintRecordToRegistrator();
  // Reg is global, so it is pointed away from the file before the file is read and before other
  // tests trace.
  Reg.WriteTo("", nullptr);
  EXPECT_EQ(qevtest::ReadFile(path),
            "Size=55 \tType=78 \tN \tRID=515 \tPTLSN=000000000FF0 \tURID=000000001000 \tCLSN=000000000000 "
            "\tPLSN=000000000000 \tCID=1 \tFnID=106 \tTID=3 \tFID=17 \n"
            "Size = 31 \tType = 132 \t\x84 \tURID=000000001000\n");
}
