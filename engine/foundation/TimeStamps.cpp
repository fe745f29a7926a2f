#include "foundation/TimeStamps.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "foundation/Revisor.h"

QEV_REVISION(TimeStamps);

namespace {

struct Layout {
  const char* readFormat;
  size_t shortest;
};

const Layout c_layouts[TS_LAYOUT_COUNT] = {
    {"%04d-%02d-%02d-%02d.%02d.%02d", 19}, {"%04u%02u%02u%02u%02u%02u", 14},
    {"%04u/%02u/%02u %02u:%02u:%02u", 19}, {"%04u/%02u/%02u", 10},
    {"%02u:%02u:%02u", 8},                 {"%04d-%02d-%02d %02d:%02d:%02d", 26},
};

const int c_fields = 6;

// Scans the text with a scanf-like format that may only hold literal
// characters, white space, "%%" and the integer conversions %d and %u with
// an optional width. Returns the number of fields converted (as scanf does,
// stopping at the first mismatch), or -1 when the format holds anything else
// or more than six conversions, or a number does not fit an int. Written
// here instead of calling sscanf so that a format from outside can never
// make the scan write anywhere but the six fields.
int ScanFields(const char* text, const char* format, int (&fields)[c_fields]) {
  // Check the whole format first: a refused format converts nothing.
  int conversions = 0;
  for (const char* f = format; *f; ++f) {
    if (*f != '%') continue;
    ++f;
    if (*f == '%') continue;
    while (std::isdigit(static_cast<unsigned char>(*f))) ++f;
    if (*f != 'd' && *f != 'u') return -1;
    if (++conversions > c_fields) return -1;
  }

  const char* t = text;
  int count = 0;
  for (const char* f = format; *f; ++f) {
    unsigned char fc = static_cast<unsigned char>(*f);
    if (std::isspace(fc)) {
      while (std::isspace(static_cast<unsigned char>(*t))) ++t;
      continue;
    }
    if (fc != '%' || f[1] == '%') {
      if (fc == '%') {
        ++f;
        while (std::isspace(static_cast<unsigned char>(*t))) ++t;
      }
      if (*t != *f) return count;
      ++t;
      continue;
    }
    ++f;
    size_t width = 0;
    while (std::isdigit(static_cast<unsigned char>(*f))) {
      width = width * 10 + static_cast<size_t>(*f - '0');
      if (width > 64) width = 64;
      ++f;
    }
    if (width == 0) width = SIZE_MAX;
    while (std::isspace(static_cast<unsigned char>(*t))) ++t;
    size_t used = 0;
    bool negative = false;
    if ((*t == '-' || *t == '+') && used < width) {
      negative = *t == '-';
      ++t;
      ++used;
    }
    long long value = 0;
    size_t digits = 0;
    while (used < width && std::isdigit(static_cast<unsigned char>(*t))) {
      value = value * 10 + (*t - '0');
      if (value > INT_MAX) return -1;
      ++t;
      ++used;
      ++digits;
    }
    if (digits == 0) return count;
    fields[count++] = static_cast<int>(negative ? -value : value);
  }
  return count;
}

// Local broken-down time to a packed value; -1 when it cannot be represented
// in 32 bits.
long PackLocal(const int (&fields)[c_fields]) {
  // Field values far outside their ranges cannot make a 32-bit time; keep
  // them away from the int arithmetic of the C library.
  for (int value : fields) {
    if (value < -1000000 || value > 1000000) return -1;
  }
  std::tm tm{};
  tm.tm_year = fields[0] - 1900;
  tm.tm_mon = fields[1] - 1;
  tm.tm_mday = fields[2];
  tm.tm_hour = fields[3];
  tm.tm_min = fields[4];
  tm.tm_sec = fields[5];
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1) || t < INT32_MIN || t > INT32_MAX) return -1;
  return static_cast<long>(t);
}

// The thread's last local hour: its first second and the fields there, with
// the zone it was found in (the TZ setting and the zone names tzset gave).
struct LocalHour {
  bool known = false;
  long start = 0;
  std::tm at{};
  bool tzSet = false;
  std::string tz, name0, name1;
};
thread_local LocalHour t_hour;
thread_local bool t_zoneFixed = false;

bool SameZone(const LocalHour& hour) {
  const char* tz = std::getenv("TZ");
  const char* name0 = tzname[0] != nullptr ? tzname[0] : "";
  const char* name1 = tzname[1] != nullptr ? tzname[1] : "";
  return hour.tzSet == (tz != nullptr) && (tz == nullptr || hour.tz == tz) && hour.name0 == name0 &&
         hour.name1 == name1;
}

}  // namespace

bool ToLocal(long time, std::tm& tm) {
  LocalHour& hour = t_hour;
  if (hour.known && time >= hour.start && time - hour.start < 3600 && (t_zoneFixed || SameZone(hour))) {
    const long since = time - hour.start;
    tm = hour.at;
    tm.tm_min = static_cast<int>(since / 60);
    tm.tm_sec = static_cast<int>(since % 60);
    return true;
  }
  std::time_t t = static_cast<std::time_t>(time);
  if (localtime_r(&t, &tm) == nullptr) return false;
  // The hour is kept where its first and last seconds lie in it at the same
  // offset from UTC: the fields of any second of it are then the first's
  // with the minutes and seconds since (no change of zone rules, no leap
  // second inside).
  hour.known = false;
  const long start = time - tm.tm_min * 60L - tm.tm_sec;
  const std::time_t first = static_cast<std::time_t>(start);
  const std::time_t last = static_cast<std::time_t>(start + 3599);
  std::tm at{}, end{};
  if (localtime_r(&first, &at) == nullptr || localtime_r(&last, &end) == nullptr) return true;
  if (at.tm_gmtoff != tm.tm_gmtoff || end.tm_gmtoff != tm.tm_gmtoff || at.tm_hour != tm.tm_hour ||
      end.tm_hour != tm.tm_hour || at.tm_yday != tm.tm_yday || end.tm_yday != tm.tm_yday || at.tm_min != 0 ||
      at.tm_sec != 0 || end.tm_min != 59 || end.tm_sec != 59)
    return true;
  hour.start = start;
  hour.at = at;
  // localtime_r may have read the zone just now: its names as they stand.
  const char* tz = std::getenv("TZ");
  hour.tzSet = tz != nullptr;
  hour.tz = tz != nullptr ? tz : "";
  hour.name0 = tzname[0] != nullptr ? tzname[0] : "";
  hour.name1 = tzname[1] != nullptr ? tzname[1] : "";
  hour.known = true;
  return true;
}

void FixThreadZone(bool fixed) {
  t_zoneFixed = fixed;
  // The zone is looked at once more when fixed anew.
  t_hour.known = false;
}

namespace {

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  char buffer[128];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return std::string();
  return std::string(buffer, static_cast<size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
}

// The C library's ctime text without its newline, always with the English
// names whatever the process locale.
std::string CTimeText(const std::tm& tm) {
  static const char days[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char months[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int wday = tm.tm_wday >= 0 && tm.tm_wday < 7 ? tm.tm_wday : 0;
  int mon = tm.tm_mon >= 0 && tm.tm_mon < 12 ? tm.tm_mon : 0;
  return Printf("%.3s %.3s%3d %.2d:%.2d:%.2d %d", days[wday], months[mon], tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
}

unsigned Digits(unsigned char byte) { return (byte >> 4) * 10u + (byte & 0x0F); }

}  // namespace

long packtimestamp(const char* text, const char* format) {
  if (text == nullptr || format == nullptr) return -1;
  int fields[c_fields] = {0, 0, 0, 0, 0, 0};
  if (ScanFields(text, format, fields) < 0) return -1;
  return PackLocal(fields);
}

long packtimestamp(const std::string& text, const std::string& format) {
  return packtimestamp(text.c_str(), format.c_str());
}

long packtimestamp(const char* text, int layout) {
  if (text == nullptr || layout < 0 || layout >= TS_LAYOUT_COUNT) return -1;
  if (std::strlen(text) < c_layouts[layout].shortest) return -1;
  return packtimestamp(text, c_layouts[layout].readFormat);
}

long GiveMeTStampFromThisTextPlease(const char* text) {
  if (text == nullptr) return -1;
  for (int layout : {5, 2, 0, 1}) {
    long t = packtimestamp(text, layout);
    if (t != -1) return t;
  }
  if (std::strchr(text, '/') != nullptr) {
    long t = packtimestamp(text, 3);
    if (t != -1) return t;
  }
  if (std::strchr(text, ':') != nullptr) return packtimestamp(text, 4);
  return -1;
}

namespace {

// The number in decimal, zero-padded to at least width digits, as "%0*u"
// writes it (a wider number keeps all its digits), at to; returns the end.
char* PutPadded(char* to, unsigned value, unsigned width) {
  char digits[10];
  unsigned n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (; width > n; --width) *to++ = '0';
  while (n > 0) *to++ = digits[--n];
  return to;
}

// Three fields as "%0<width>u" each (the first of its width, the others
// of two digits), apart by the separator.
std::string ThreeFields(unsigned first, unsigned width, unsigned second, unsigned third, char separator) {
  char text[40];
  char* to = PutPadded(text, first, width);
  *to++ = separator;
  to = PutPadded(to, second, 2);
  *to++ = separator;
  to = PutPadded(to, third, 2);
  return std::string(text, to);
}

}  // namespace

std::string DateText(unsigned year, unsigned month, unsigned day) { return ThreeFields(year, 4, month, day, '/'); }

std::string ClockText(unsigned hour, unsigned minute, unsigned second) {
  return ThreeFields(hour, 2, minute, second, ':');
}

std::string tstamp2str(long time, int layout) {
  if (time == -1) return "UNASSIGNED_TIME";
  if (layout < 0 || layout >= TS_LAYOUT_COUNT) return std::string();
  std::tm tm;
  if (!ToLocal(time, tm)) return std::string();
  unsigned year = static_cast<unsigned>(tm.tm_year + 1900);
  unsigned mon = static_cast<unsigned>(tm.tm_mon + 1);
  unsigned day = static_cast<unsigned>(tm.tm_mday), hour = static_cast<unsigned>(tm.tm_hour);
  unsigned min = static_cast<unsigned>(tm.tm_min), sec = static_cast<unsigned>(tm.tm_sec);
  switch (layout) {
    case 0:
      return CTimeText(tm);
    case 1:
      return Printf("%04u%02u%02u%02u%02u%02u", year, mon, day, hour, min, sec);
    case 2:
      return Printf("%04u/%02u/%02u %02u:%02u:%02u", year, mon, day, hour, min, sec);
    case 3:
      return DateText(year, mon, day);
    case 4:
      return ClockText(hour, min, sec);
    default:
      // Digit by digit where no field is negative (one text for every
      // operation of a transaction); "%02d" of a negative field differs.
      if (tm.tm_year + 1900 >= 0 && tm.tm_mon >= 0 && tm.tm_mday >= 0 && tm.tm_hour >= 0 && tm.tm_min >= 0 &&
          tm.tm_sec >= 0)
        return ThreeFields(year, 4, mon, day, '-') + ' ' + ThreeFields(hour, 2, min, sec, ':') + ".000000";
      return Printf("%04d-%02d-%02d %02d:%02d:%02d.000000", tm.tm_year + 1900, tm.tm_mon + 1,
                    tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  }
}

std::string TSStr(long time) {
  if (time == TIME_BEGIN_UNIX_EPOCH) return "TIME_BEGIN_UNIX_EPOCH";
  if (time == TIME_END_UNIX_EPOCH) return "TIME_END_UNIX_EPOCH";
  return std::to_string(time) + "[" + tstamp2str(time, 2) + "]";
}

void tstamp2str(const char* value, int fieldType, std::string& out) {
  out.clear();
  if (value == nullptr) return;
  // Written digit by digit into a small buffer: every DATE, TIME and
  // TIMESTAMP value of a decoded row image passes here. A byte that is not
  // two decimal digits gives a wider field, as "%02u" would.
  const unsigned char* b = reinterpret_cast<const unsigned char*>(value);
  char text[64];
  char* to = text;
  switch (fieldType) {
    case 261:  // DATE: %04u-%02u-%02u
      to = PutPadded(to, Digits(b[0]) * 100 + Digits(b[1]), 4);
      *to++ = '-';
      to = PutPadded(to, Digits(b[2]), 2);
      *to++ = '-';
      to = PutPadded(to, Digits(b[3]), 2);
      break;
    case 262:  // TIME: %02u.%02u.%02u
      to = PutPadded(to, Digits(b[0]), 2);
      *to++ = '.';
      to = PutPadded(to, Digits(b[1]), 2);
      *to++ = '.';
      to = PutPadded(to, Digits(b[2]), 2);
      break;
    case 263: {  // TIMESTAMP: %04u-%02u-%02u-%02u.%02u.%02u.%06u
      const unsigned micro = Digits(b[7]) * 10000 + Digits(b[8]) * 100 + Digits(b[9]);
      to = PutPadded(to, Digits(b[0]) * 100 + Digits(b[1]), 4);
      for (int i = 2; i <= 6; ++i) {
        *to++ = i <= 4 ? '-' : '.';
        to = PutPadded(to, Digits(b[i]), 2);
      }
      *to++ = '.';
      to = PutPadded(to, micro, 6);
      break;
    }
    default:
      return;
  }
  out.assign(text, static_cast<size_t>(to - text));
}

std::string tstamp2str(const char* value, int fieldType) {
  std::string text;
  tstamp2str(value, fieldType, text);
  return text;
}

std::string delta2str(int seconds) {
  int minutes = seconds / 60;
  int hours = minutes / 60;
  int s = seconds % 60;
  int m = minutes % 60;
  std::string text;
  if (hours != 0) text += std::to_string(hours) + " hour(s)  ";
  if (m != 0) text += std::to_string(m) + " minute(s)  ";
  if (s != 0) text += std::to_string(s) + " second(s)";
  return text;
}

long GetTimestampFromFileName(const char* name) {
  if (name == nullptr) return -1;
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr || dot - name < 14) return -1;
  std::string digits(dot - 14, 14);
  int fields[c_fields] = {0, 0, 0, 0, 0, 0};
  if (ScanFields(digits.c_str(), "%4d%2d%2d%2d%2d%2d", fields) < c_fields) return -1;
  return PackLocal(fields);
}
