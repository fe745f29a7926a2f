// Packed time stamps: every text layout read and written in a zone without
// daylight saving time and in one with it, the special values, DB2's
// packed-decimal column values, durations and file-name stamps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>

#include "TestUtil.h"
#include "foundation/TimeStamps.h"

namespace {

// One time zone for the texts, with the packed values of two local times:
// 2005-10-28 19:53:44 (summer time in Berlin) and 2005-01-15 12:00:00
// (winter time).
struct Zone {
  const char* tz;
  long summer;    // 2005-10-28 19:53:44 local
  long winter;    // 2005-01-15 12:00:00 local
  long midnight;  // 2005-10-28 00:00:00 local
  const char* epochText;
  const char* endText;
};

const Zone c_utc = {"UTC", 1130529224, 1105790400, 1130457600, "1970/01/01 00:00:00", "2038/01/19 03:14:07"};
const Zone c_berlin = {"Europe/Berlin", 1130529224 - 7200, 1105790400 - 3600, 1130457600 - 7200,
                       "1970/01/01 01:00:00", "2038/01/19 04:14:07"};

// The parameter prints as its zone name: test names hold the printout, and
// the bytes of the struct (pointers among them) differ from run to run.
void PrintTo(const Zone& zone, std::ostream* os) { *os << zone.tz; }

using qevtest::ScopedZone;

class TimeStamps : public ::testing::TestWithParam<Zone> {
 protected:
  ScopedZone m_zone{GetParam().tz};
};

TEST_P(TimeStamps, EveryLayoutReadsLocalTime) {
  const Zone& z = GetParam();
  struct Case {
    int layout;
    const char* text;
    long expected;
  } cases[] = {
      {0, "2005-10-28-19.53.44", z.summer},
      {0, "2005-10-28-19.53.44.123456", z.summer},  // DB2 text with microseconds
      {0, "2005-01-15-12.00.00", z.winter},
      {1, "20051028195344", z.summer},
      {1, "20050115120000", z.winter},
      {2, "2005/10/28 19:53:44", z.summer},
      {2, "2005/01/15 12:00:00", z.winter},
      {3, "2005/10/28", z.midnight},
      {5, "2005-10-28 19:53:44.000000", z.summer},
      {5, "2005-01-15 12:00:00.999999", z.winter},
      // a text that matches only its leading fields still gives a time
      {1, "2005102819x344", z.summer - 53 * 60 - 44},
      // too short for the layout
      {1, "2005102819534", -1},
      {5, "2005-10-28 19:53:44", -1},
      {0, "2005-10-28-19.53", -1},
      {3, "2005/10/2", -1},
      // layouts that do not exist
      {6, "2005-10-28-19.53.44", -1},
      {-1, "2005-10-28-19.53.44", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(packtimestamp(c.text, c.layout), c.expected) << c.layout << " " << c.text;
  EXPECT_EQ(packtimestamp(static_cast<const char*>(nullptr), 0), -1);
}

TEST_P(TimeStamps, EveryLayoutWritesLocalTime) {
  const Zone& z = GetParam();
  const char* written[TS_LAYOUT_COUNT] = {
      "Fri Oct 28 19:53:44 2005", "20051028195344", "2005/10/28 19:53:44",
      "2005/10/28",               "19:53:44",       "2005-10-28 19:53:44.000000",
  };
  for (int layout = 0; layout < TS_LAYOUT_COUNT; ++layout) {
    EXPECT_EQ(tstamp2str(z.summer, layout), written[layout]) << layout;
  }
  EXPECT_EQ(tstamp2str(z.winter, 0), "Sat Jan 15 12:00:00 2005");
  EXPECT_EQ(tstamp2str(z.winter + 86400 * 20, 0), "Fri Feb  4 12:00:00 2005");  // ctime pads the day
  EXPECT_EQ(tstamp2str(z.summer, 7), "");
  EXPECT_EQ(tstamp2str(z.summer, -1), "");

  // What is written in the layouts that carry a whole time reads back.
  for (int layout : {1, 2, 5}) {
    EXPECT_EQ(packtimestamp(tstamp2str(z.winter, layout).c_str(), layout), z.winter) << layout;
  }
}

// The layout with microseconds as printf writes the local fields, at the
// ends of the years of four digits and beyond them.
TEST_P(TimeStamps, MicrosecondLayoutAsPrintfWritesIt) {
  const Zone& z = GetParam();
  for (long time : {0L, 1L, z.summer, z.winter, 951868799L, 0x7fffffffL, -1000000000L, -62135596800L,
                    -62135596800L - 86400L * 400, -62167219200L - 1L, 253402300799L, 253402300800L + 86400L * 2,
                    -99999999999L, 999999999999L}) {
    std::tm tm{};
    const std::time_t t = static_cast<std::time_t>(time);
    ASSERT_NE(localtime_r(&t, &tm), nullptr) << time;
    char expected[128];
    std::snprintf(expected, sizeof expected, "%04d-%02d-%02d %02d:%02d:%02d.000000", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    EXPECT_EQ(tstamp2str(time, 5), expected) << time;
  }
}

TEST_P(TimeStamps, OpenStartOpenEndAndUnassigned) {
  const Zone& z = GetParam();
  for (int layout = -1; layout <= 7; ++layout) EXPECT_EQ(tstamp2str(-1, layout), "UNASSIGNED_TIME") << layout;
  EXPECT_EQ(TSStr(-1), "-1[UNASSIGNED_TIME]");
  EXPECT_EQ(TSStr(TIME_BEGIN_UNIX_EPOCH), "TIME_BEGIN_UNIX_EPOCH");
  EXPECT_EQ(TSStr(TIME_END_UNIX_EPOCH), "TIME_END_UNIX_EPOCH");
  EXPECT_EQ(TSStr(z.summer), std::to_string(z.summer) + "[2005/10/28 19:53:44]");
  // As plain values the bounds are ordinary local times.
  EXPECT_EQ(tstamp2str(0L, 2), z.epochText);
  EXPECT_EQ(tstamp2str(0x7fffffff, 2), z.endText);
  // The open end is the last time a packed value holds; one second later
  // cannot be packed.
  std::string end = z.endText;  // "2038/01/19 hh:14:07"
  EXPECT_EQ(packtimestamp(end.c_str(), 2), 0x7fffffff);
  end[end.size() - 1] = '8';
  EXPECT_EQ(packtimestamp(end.c_str(), 2), -1);
}

TEST_P(TimeStamps, TryingEveryLayout) {
  const Zone& z = GetParam();
  EXPECT_EQ(GiveMeTStampFromThisTextPlease("2005-10-28 19:53:44.000000"), z.summer);
  EXPECT_EQ(GiveMeTStampFromThisTextPlease("2005/10/28 19:53:44"), z.summer);
  EXPECT_EQ(GiveMeTStampFromThisTextPlease("20051028195344"), z.summer);
  EXPECT_EQ(GiveMeTStampFromThisTextPlease("2005/10/28"), z.midnight);
  EXPECT_EQ(GiveMeTStampFromThisTextPlease("short"), -1);
  EXPECT_EQ(GiveMeTStampFromThisTextPlease(nullptr), -1);
}

TEST_P(TimeStamps, FileNameStamps) {
  const Zone& z = GetParam();
  EXPECT_EQ(GetTimestampFromFileName("SAMPLE.0.db2inst1.NODE0000.CATN0000.20051028195344.001"), z.summer);
  EXPECT_EQ(GetTimestampFromFileName("20051028195344.log"), z.summer);
  EXPECT_EQ(GetTimestampFromFileName("20051028195344"), -1);      // no '.'
  EXPECT_EQ(GetTimestampFromFileName("2005102819534.log"), -1);   // 13 characters before it
  EXPECT_EQ(GetTimestampFromFileName("x2005102819ab44.log"), -1); // fewer than six fields
  EXPECT_EQ(GetTimestampFromFileName(nullptr), -1);
}

INSTANTIATE_TEST_SUITE_P(Zones, TimeStamps, ::testing::Values(c_utc, c_berlin),
                         [](const ::testing::TestParamInfo<Zone>& info) {
                           return std::string(info.param.tz[0] == 'U' ? "UTC" : "Berlin");
                         });

TEST(TimeStampFormats, OnlyIntegerConversionsAreScanned) {
  ScopedZone utc("UTC");
  EXPECT_EQ(packtimestamp("20051028", "%4d%2d%2d"), 1130457600);
  EXPECT_EQ(packtimestamp(std::string("2005-10-28"), std::string("%4u-%2u-%2u")), 1130457600);
  EXPECT_EQ(packtimestamp("2005 10 28", "%d %d %d"), 1130457600);
  EXPECT_EQ(packtimestamp("100% 2005", "100%% %d"), 1104537600 - 86400 * 32);  // 2005-00-00: 2004-11-30
  // Anything that could write elsewhere than the six fields is refused.
  for (const char* format : {"%s", "%ld", "%n%d", "%c", "%d%d%d%d%d%d%d", "%*d", "%"}) {
    EXPECT_EQ(packtimestamp("2005 10 28 1 2 3 4", format), -1) << format;
  }
  EXPECT_EQ(packtimestamp(nullptr, "%d"), -1);
  EXPECT_EQ(packtimestamp("2005", static_cast<const char*>(nullptr)), -1);
  // Numbers that no time can hold are refused rather than overflowed.
  EXPECT_EQ(packtimestamp("99999999999", "%d"), -1);
}

TEST(TimeStampFormats, PackedDecimalColumnValues) {
  const char date[] = {'\x20', '\x05', '\x10', '\x28'};
  const char time[] = {'\x19', '\x53', '\x44'};
  const char stamp[] = {'\x20', '\x05', '\x10', '\x28', '\x19', '\x53', '\x44', '\x12', '\x34', '\x56'};
  const char odd[] = {'\x20', '\x05', '\x1A', '\x28'};  // a half-byte above 9 counts with its value
  EXPECT_EQ(tstamp2str(date, 261), "2005-10-28");
  EXPECT_EQ(tstamp2str(time, 262), "19.53.44");
  EXPECT_EQ(tstamp2str(stamp, 263), "2005-10-28-19.53.44.123456");
  EXPECT_EQ(tstamp2str(odd, 261), "2005-20-28");
  EXPECT_EQ(tstamp2str(date, 264), "");
  EXPECT_EQ(tstamp2str(static_cast<const char*>(nullptr), 261), "");
  // Into a string of the caller: its text is replaced.
  std::string out = "left from before, longer than a stamp";
  tstamp2str(stamp, 263, out);
  EXPECT_EQ(out, "2005-10-28-19.53.44.123456");
  tstamp2str(time, 262, out);
  EXPECT_EQ(out, "19.53.44");
  tstamp2str(date, 264, out);
  EXPECT_EQ(out, "");
}

// Every byte value in every place, half-bytes above 9 included (a field then
// takes more digits than its width), reads as the printf layouts of the
// three types give it.
TEST(TimeStampFormats, PackedDecimalAnyByteAsPrintf) {
  auto digits = [](unsigned char b) { return (b >> 4) * 10u + (b & 0x0Fu); };
  auto printed = [&](const unsigned char* b, int type) {
    char text[96];
    const unsigned year = digits(b[0]) * 100 + digits(b[1]);
    if (type == 261) std::snprintf(text, sizeof text, "%04u-%02u-%02u", year, digits(b[2]), digits(b[3]));
    if (type == 262) std::snprintf(text, sizeof text, "%02u.%02u.%02u", digits(b[0]), digits(b[1]), digits(b[2]));
    if (type == 263)
      std::snprintf(text, sizeof text, "%04u-%02u-%02u-%02u.%02u.%02u.%06u", year, digits(b[2]), digits(b[3]),
                    digits(b[4]), digits(b[5]), digits(b[6]), digits(b[7]) * 10000 + digits(b[8]) * 100 + digits(b[9]));
    return std::string(text);
  };
  const unsigned char base[10] = {0x20, 0x05, 0x10, 0x28, 0x19, 0x53, 0x44, 0x12, 0x34, 0x56};
  for (int type : {261, 262, 263}) {
    const int places = type == 261 ? 4 : type == 262 ? 3 : 10;
    for (int place = 0; place < places; ++place) {
      for (int value = 0; value < 256; ++value) {
        unsigned char b[10];
        std::memcpy(b, base, sizeof b);
        b[place] = static_cast<unsigned char>(value);
        ASSERT_EQ(tstamp2str(reinterpret_cast<const char*>(b), type), printed(b, type))
            << "type " << type << " place " << place << " value " << value;
      }
    }
  }
  const unsigned char top[10] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (int type : {261, 262, 263}) EXPECT_EQ(tstamp2str(reinterpret_cast<const char*>(top), type), printed(top, type));
}

TEST(TimeStampFormats, Durations) {
  struct Case {
    int seconds;
    const char* text;
  } cases[] = {
      {0, ""},
      {59, "59 second(s)"},
      {60, "1 minute(s)  "},
      {3600, "1 hour(s)  "},
      {3665, "1 hour(s)  1 minute(s)  5 second(s)"},
      {3725, "1 hour(s)  2 minute(s)  5 second(s)"},
      {90061, "25 hour(s)  1 minute(s)  1 second(s)"},
  };
  for (const Case& c : cases) EXPECT_EQ(delta2str(c.seconds), c.text) << c.seconds;
}

}  // namespace

namespace {

// The fields of a local time, as text for a comparison.
std::string Fields(const std::tm& tm) {
  char text[160];
  std::snprintf(text, sizeof text, "%d-%d-%d %d:%d:%d wday %d yday %d dst %d off %ld %s", tm.tm_year, tm.tm_mon,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday, tm.tm_yday, tm.tm_isdst, tm.tm_gmtoff,
                tm.tm_zone != nullptr ? tm.tm_zone : "");
  return text;
}

// ToLocal's answers for the seconds from..to by step equal localtime_r's.
void ExpectLocalTimes(long from, long to, long step, const char* tz) {
  for (long t = from; t <= to; t += step) {
    std::tm cached{}, direct{};
    const time_t tt = static_cast<time_t>(t);
    ASSERT_TRUE(ToLocal(t, cached)) << tz << " " << t;
    ASSERT_NE(localtime_r(&tt, &direct), nullptr);
    ASSERT_EQ(Fields(cached), Fields(direct)) << tz << " " << t;
  }
}

}  // namespace

// Local times read one after another, as a report reads its commit times,
// answer as the C library does: in zones with daylight saving time, with a
// half-hour offset, with a change of half an hour, with leap seconds, when
// the zone is set anew between two readings, and with the zone fixed.
TEST(TimeStampLocal, KeptHoursAnswerAsTheCLibrary) {
  const long y2004 = 1072915200, y2006 = 1136073600;
  for (const char* tz : {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata", "Australia/Lord_Howe",
                         "right/UTC"}) {
    if (std::string(tz) != "UTC" && !std::ifstream(std::string("/usr/share/zoneinfo/") + tz)) continue;
    ScopedZone zone(tz);
    ExpectLocalTimes(y2004, y2006, 997, tz);
    // Second by second over the end of 2005 (a leap second) and over the
    // changes of Berlin's offset in 2005.
    ExpectLocalTimes(y2006 - 7200, y2006 + 7200, 1, tz);
    ExpectLocalTimes(1111885200 - 5400, 1111885200 + 5400, 1, tz);
    ExpectLocalTimes(1130634000 - 5400, 1130634000 + 5400, 1, tz);
    FixThreadZone(true);
    ExpectLocalTimes(y2004, y2006, 7919, tz);
    FixThreadZone(false);
  }
  // The same second in one zone, then in another set anew.
  {
    ScopedZone berlin("Europe/Berlin");
    ExpectLocalTimes(1130529224, 1130529224, 1, "Europe/Berlin");
  }
  ScopedZone newYork("America/New_York");
  ExpectLocalTimes(1130529224, 1130529224, 1, "America/New_York");
}
