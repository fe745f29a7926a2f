#ifndef QEV_FOUNDATION_TIMESTAMPS_H
#define QEV_FOUNDATION_TIMESTAMPS_H

#include <ctime>
#include <string>

// Packed times: signed 32-bit counts of seconds since 1970-01-01 00:00:00
// UTC, converted to and from text in the local time of the process. The
// functions return them in a long, always inside the 32-bit range.

// Unassigned; also the result of every failed conversion.
const long TIME_UNASSIGNED = -1;
// The open start and the open end of a time range.
const long TIME_BEGIN_UNIX_EPOCH = 0;
const long TIME_END_UNIX_EPOCH = 0x7fffffff;

// Text layouts 0 to 5, read by packtimestamp and written by tstamp2str:
// 0 DB2 external time stamp "yyyy-mm-dd-hh.mm.ss" (written as ctime text),
// 1 fourteen digits, 2 "yyyy/mm/dd hh:mm:ss", 3 "yyyy/mm/dd", 4 "hh:mm:ss",
// 5 CLI TIMESTAMP text "yyyy-mm-dd hh:mm:ss.ffffff".
enum { TS_LAYOUT_COUNT = 6 };

// Reads year, month, day, hour, minute and second in this order with the
// read format and converts them as local time; fields the text does not
// supply stay 0. The format may hold literal characters, blanks and the
// conversions %d and %u with an optional width; any other conversion fails.
// -1 when an argument is null, the format is refused, or the time is not a
// 32-bit packed value.
long packtimestamp(const char* text, const char* format);
long packtimestamp(const std::string& text, const std::string& format);
// -1 for a null text, a layout outside 0..5 or a text shorter than the
// layout's shortest text.
long packtimestamp(const char* text, int layout);
// Tries the layouts 5, 2, 0, 1, then 3 when the text holds '/', then 4 when
// it holds ':'.
long GiveMeTStampFromThisTextPlease(const char* text);

// "UNASSIGNED_TIME" for -1; the local time in the layout's written form; the
// empty text for a layout outside 0..5.
std::string tstamp2str(long time, int layout);
// Trace form: the two epoch names for 0 and 0x7fffffff, otherwise the value,
// "[", the layout-2 text and "]".
std::string TSStr(long time);
// "%04u/%02u/%02u" and "%02u:%02u:%02u" of the fields: the texts of layouts
// 3 and 4.
std::string DateText(unsigned year, unsigned month, unsigned day);
std::string ClockText(unsigned hour, unsigned minute, unsigned second);
// DB2 packed-decimal DATE (261), TIME (262) and TIMESTAMP (263) column
// values; the empty text for other field types.
std::string tstamp2str(const char* value, int fieldType);
// The same text into out (its room kept).
void tstamp2str(const char* value, int fieldType, std::string& out);
// localtime_r of a packed time; false where it fails. Answered from the
// thread's last local hour where it can: the hour is kept where its first
// and last seconds lie in it at the same offset from UTC, and taken anew
// when the TZ setting or the zone names tzset gave change.
bool ToLocal(long time, std::tm& tm);
// With fixed, the thread's answers keep the zone they find next without
// looking at the TZ setting again, until called again: for a thread that
// converts times without end while nothing sets the zone (the environment
// may not change beside threads reading it anyway).
void FixThreadZone(bool fixed);
// A duration: "h hour(s)  m minute(s)  s second(s)", zero parts left out.
std::string delta2str(int seconds);
// The fourteen digits in front of the last '.' of a file name as local time.
long GetTimestampFromFileName(const char* name);

#endif
