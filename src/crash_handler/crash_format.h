// Crash report texts built without the heap or locks, so that a signal handler may use them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::crash {

struct CivilTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// The calendar date and time of a count of seconds since 1970-01-01 00:00:00 (proleptic
// Gregorian calendar; times before 1970 count backwards).
CivilTime CivilFromEpoch(int64_t seconds);

// Writes "<folder>qv_<program>_YYYYMMDD_HHMMSS.dmp" into out (NUL-terminated); a suffix above 0
// goes before the extension as "_<suffix>". folder ends in '/'. False, with out empty, when the
// path needs capacity bytes or more.
bool FormatReportPath(char* out, size_t capacity, const char* folder, const char* program, const CivilTime& time,
                      int suffix);

// Decimal and hexadecimal ("0x" and lower-case digits) forms of a number; out needs 24 bytes.
// Both return the length written (without the NUL).
size_t FormatDecimal(char* out, int64_t value);
size_t FormatHex(char* out, uint64_t value);

// The thread id that a /proc/self/task entry names; false for "." , ".." and other names.
bool ParseThreadId(const char* name, int& tid);

// Short name of a fatal signal ("SIGSEGV"), or "signal" for others.
const char* SignalName(int signal);

}  // namespace qv::crash
