#ifndef QEV_FOUNDATION_DB2UTILS_H
#define QEV_FOUNDATION_DB2UTILS_H

#include <cstdarg>
#include <string>

// Small helpers used when pages are recognised as DB2 pages, and printf-style
// formatting into a std::string.

// The page checks test the consistency bits of a page.
bool ConsistBits();
// The low four bits of the object-type byte are 0-5 or 14.
bool CompareObjectType(unsigned char objectType);

// printf-style formatting; texts longer than 4,095 characters are cut.
std::string format_str(const char* fmt, va_list& args);
std::string format_str(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Appends "tid: <thread> <tag>: <text>" to the calling thread's own debug
// file "c:/pagexl_<thread>.log" (relative to the working directory); nothing
// is written when the file cannot be opened.
void Trace(const char* tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

#endif
